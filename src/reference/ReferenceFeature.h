#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class BrowserView;
class MainShell;
class PictureBox;
class QMenu;
class QWidget;
class TForm2;

// The controls of the main window that the reference views work on.
struct ReferenceControls {
    // Space-weather pictures, in the order of ReferenceFeature::SpaceWeather.
    PictureBox *Image_DiCi = nullptr;
    PictureBox *Image_HeiZi = nullptr;
    PictureBox *Image_FuShe = nullptr;
    // The view of the weather pages.
    BrowserView *WebBrowser3 = nullptr;
    // The station 1 map, whose right-click menu saves a capture of it.
    PictureBox *Image_1_Map = nullptr;
    QMenu *PopupMenu_JieTu = nullptr;
};

// The save dialog of the map picture: given the dialog's title, filter and
// the folder it opens in, it returns the file name the user chose, or an
// empty text when cancelled. Tests answer the dialog here; an empty hook
// restores the real dialog.
using SavePictureDialogHook =
    std::function<QString(const QString &title, const QString &filter, const QString &folder)>;
void SetSavePictureDialogHook(SavePictureDialogHook hook);

// Background data beside the earthquake views: three space-weather pictures
// fetched on demand, two local weather pages, the big map window and the
// save of the station 1 map as a picture. Nothing here takes part in
// monitoring.
class ReferenceFeature : public QObject
{
    Q_OBJECT

public:
    enum class SpaceWeather { GeomagneticDst, Sunspots, SolarFlux };
    enum class WeatherPage { Forecast, SatelliteCloud };

    ReferenceFeature(const ReferenceControls &controls, MainShell *shell, QObject *parent = nullptr);

    // Fetches one space-weather picture into its cache file and shows it.
    void refreshSpaceWeather(SpaceWeather picture);

    // Shows one of the local weather pages in the weather view.
    void openWeatherPage(WeatherPage page);

    // Shows the big map window, or brings it to the front.
    static void showBigMap(TForm2 *window);

    // Captures the station 1 map with its overlays and copies the capture
    // to a file the user chooses.
    void saveMapPicture();

private:
    PictureBox *spaceWeatherImage(SpaceWeather picture) const;
    void showMapMenu(const QPoint &pos);

    ReferenceControls m_controls;
    MainShell *m_shell;
};
