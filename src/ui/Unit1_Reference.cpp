// The main window's handlers of the reference views: space-weather pictures,
// weather pages, the big map window and the map picture save.
#include "ui/Unit1.h"

#include "reference/ReferenceFeature.h"
#include "reference/Unit_BigMap.h"

void TForm1::CreateReferenceFeature()
{
    ReferenceControls controls;
    controls.Image_DiCi = Image_DiCi;
    controls.Image_HeiZi = Image_HeiZi;
    controls.Image_FuShe = Image_FuShe;
    controls.WebBrowser3 = WebBrowser3;
    controls.Image_1_Map = Image_1_Map;
    controls.PopupMenu_JieTu = PopupMenu_JieTu;
    m_reference = new ReferenceFeature(controls, this, this);
}

void TForm1::Button7Click()
{
    m_reference->refreshSpaceWeather(ReferenceFeature::SpaceWeather::GeomagneticDst);
}

void TForm1::Button8Click()
{
    m_reference->refreshSpaceWeather(ReferenceFeature::SpaceWeather::Sunspots);
}

void TForm1::Button9Click()
{
    m_reference->refreshSpaceWeather(ReferenceFeature::SpaceWeather::SolarFlux);
}

void TForm1::Button6Click()
{
    m_reference->openWeatherPage(ReferenceFeature::WeatherPage::Forecast);
}

void TForm1::Button10Click()
{
    m_reference->openWeatherPage(ReferenceFeature::WeatherPage::SatelliteCloud);
}

void TForm1::Button_Button_1_BigMapClick()
{
    ReferenceFeature::showBigMap(bigMapWindow());
}

void TForm1::N3Click()
{
    m_reference->saveMapPicture();
}
