// The main window's handlers of the quick-report list and the China map page.
#include "ui/Unit1.h"

#include "china/ChinaPagesFeature.h"

// Collects the quick-report and China-map controls of the main window into one ChinaPagesControls
// record and hands it to a new ChinaPagesFeature. Each handler below only forwards its event to
// one method of that object. Every handler dereferences m_china, so CreateChinaPagesFeature must
// run before any of these events can arrive.
void TForm1::CreateChinaPagesFeature()
{
    ChinaPagesControls c;
    c.infoRefresh = Button_Info_Refresh;
    c.infoMonitor = CheckBox_Info_Monitor;
    c.infoTimer = Timer_Info_Refresh;
    c.infoPlaySound = CheckBox_Info_PlaySound;
    c.infoMapSize = Edit_Info_MapSize;
    c.infoPrimed = CheckBox_Info;
    c.infoView = WebBrowser_Info;
    c.infoPageText = Memo_TempHtml;
    c.infoPlayAlarm = Button_PlaySoundinfo;
    c.mapRefresh = Button_CEM_Refresh;
    c.mapView = WebBrowser2;
    c.mapTemplate = Memo_WebPageMb;
    m_china = new ChinaPagesFeature(c, this, m_alarms, this);
}

void TForm1::Button_Info_RefreshClick()
{
    m_china->refreshQuickReport();
}

void TForm1::Edit_Info_MapSizeChange()
{
    m_china->quickReportSizeChanged();
}

void TForm1::WebBrowser_InfoDownloadComplete()
{
    m_china->quickReportViewLoaded();
}

void TForm1::Button_LoadMbClick()
{
    m_china->loadMapTemplate();
}

void TForm1::Button_CEM_RefreshClick()
{
    m_china->refreshMap();
}

void TForm1::WebBrowser2DownloadComplete()
{
    m_china->mapViewLoaded();
}
