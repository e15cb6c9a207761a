#pragma once

#include "support/MainShell.h"
#include "ui/Unit1_Controls.h"

#include <QWidget>

#include <functional>
#include <memory>

class AfterFirstPaint;
class TrayIntegration;
class AppMessageHook;
class TForm2;
class QEvent;

class MonitorFeature;
class ChinaPagesFeature;
class ReplayFeature;
class ReferenceFeature;
class CatalogueService;
class AlarmOutput;
class EewAlarmPort;
class EewService;

// The main window. Its controls come from Form1Controls; its handlers are
// thin and call into the feature code, one file of handlers per feature
// (Unit1.cpp holds the shell's own: start-up, clock, tray, hiding, exit).
class TForm1 : public QWidget, public Form1Controls, public MainShell
{
    Q_OBJECT

public:
    // When the start-up work the window's first picture does not need runs:
    // with the rest of FormCreate, or once the window is first painted (the
    // program's own start, so that the window shows sooner).
    enum class StartOrder { AllAtOnce, WindowFirst };

    // Builds the window and runs FormCreate. The big map window is handed in
    // later (it is created after the main window). Every alarm of the window's
    // features leaves through `alarms` (the desktop's outputs when none is
    // given; a test gives one that records); its log lines go to this
    // window's monitor log.
    explicit TForm1(QWidget *parent = nullptr, StartOrder order = StartOrder::AllAtOnce);
    explicit TForm1(AlarmOutput *alarms, QWidget *parent = nullptr, StartOrder order = StartOrder::AllAtOnce);
    ~TForm1() override;

    void setBigMapWindow(TForm2 *form) { m_form2 = form; }
    TForm2 *bigMapWindow() const { return m_form2; }

    TrayIntegration *trayIcon() const { return CoolTrayIcon1; }
    // The live earthquake catalogue, made and started by the program's entry
    // point and handed in once the window is built: the catalogue's sheet
    // shows its database and its sources' health. Windows without one (the
    // tests') show the database under the program folder.
    void setCatalogueService(CatalogueService *service);
    CatalogueService *catalogueService() const { return m_catalogue; }
    AlarmOutput *alarmOutput() const { return m_alarms; }
    // The early warnings, made with the catalogue (the entry point starts them).
    EewService *earlyWarnings() const { return m_eew; }

    // MainShell
    void SetStatusText(const QString &text) override;
    QString StatusText() const override;
    QString StatusClockText() const override;
    void AppendLog(const QString &line) override;
    void ShowTrayBalloon(const QString &text) override;

    // --- shell ------------------------------------------------------------
    void FormCreate();
    // The part of FormCreate that the window's first picture does not need:
    // the tray icon, the China map template, the cached space-weather
    // pictures, the desktop entries and the catalogue's start.
    void FormCreateRest();
    // Runs `job` once the window's first picture is on screen (WindowFirst),
    // or at once.
    void RunAfterFirstPaint(std::function<void()> job);
    void FormDestroy();
    void Timer_SysTemTimer();
    void CloseMeClick();
    void ShowMEClick();
    void HideMEClick();
    // Shows the window from hidden or minimised, raises and activates it (a
    // tray click, "显示窗口", a second start of the program).
    void BringToFront();
    // The start with the session: the window is not shown but goes where
    // hiding puts it, into the tray, or minimised when there is none.
    void StartInBackground();
    void CoolTrayIcon1Click();
    void Button1Click();
    // The application-wide hook: sets `handled` to drop the event.
    void ApplicationEvents1Message(QObject *target, QEvent *event, bool &handled);

    // --- monitoring (Unit1_Monitor.cpp) -------------------------------------
    void Button_1_RefreshClick();
    void Button_2_RefreshClick();
    void Button_3_RefreshClick();
    void Button_1_CheckClick();
    void Button_2_CheckClick();
    void Button_3_CheckClick();
    void CheckBox_1_MonitorClick();
    void CheckBox_2_MonitorClick();
    void CheckBox_3_MonitorClick();
    void CheckBox_Info_MonitorClick();
    void Timer_1_RefreshTimer();
    void Timer_2_RefreshTimer();
    void Timer_3_RefreshTimer();
    void Timer_Info_RefreshTimer();
    void Button_PlaySound1Click();
    void Button_PlaySound2Click();
    void Button_PlaySound3Click();
    void Button_PlaySoundinfoClick();
    void Edit_2_MapSize2Change();
    void Edit_3_MapSize2Change();

    // --- China pages (Unit1_China.cpp) --------------------------------------
    void Button_Info_RefreshClick();
    void Edit_Info_MapSizeChange();
    void WebBrowser_InfoDownloadComplete();
    void Button_LoadMbClick();
    void Button_CEM_RefreshClick();
    void WebBrowser2DownloadComplete();

    // --- replay (Unit1_Replay.cpp) ------------------------------------------
    void Button_1_RPlayClick();
    void Button5Click();
    void Button_1_HistoryPalyClick();
    void Button12Click();
    void Button_1_StopPlayClick();
    void Button_PaiXuClick();
    void ListBox_ImagesListClick();
    void ComboBoxClassChange();
    void DateTimePicker1Change();

    // --- reference views (Unit1_Reference.cpp) ------------------------------
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button6Click();
    void Button10Click();
    void Button_Button_1_BigMapClick();
    void N3Click();

    // --- web links (Unit1_Links.cpp) ------------------------------------------
    void AboutmeClick();
    void Button2Click();
    void Button11Click();
    void Label6Click();
    void Image1Click();
    void Label10Click();
    void Label11Click();
    void Label12Click();
    void Label13Click();
    void Label15Click();
    void Label14Click();
    void Label16Click();
    void Button4Click();
    void Label21Click();
    void Label22Click();
    void Label7Click();
    void Label20Click();
    void Label23Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    // The clock runs only while the window can be seen.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void WireShellHandlers();
    void WireFeatureHandlers();
    // Each feature file creates its feature object here (called once, from
    // the constructor, before FormCreate).
    void CreateMonitorFeature();
    void CreateChinaPagesFeature();
    void CreateReplayFeature();
    void CreateReferenceFeature();
    // Where the desktop services tell the user what they could not do (a
    // link without a browser, alarms without a sound device).
    void WireDesktopReports();
    void LoadCachedSpaceWeatherPictures();
    void makeEarlyWarnings();

    TrayIntegration *CoolTrayIcon1 = nullptr;
    AppMessageHook *ApplicationEvents1 = nullptr;
    TForm2 *m_form2 = nullptr;

    AlarmOutput *m_alarms = nullptr;
    MonitorFeature *m_monitor = nullptr;
    ChinaPagesFeature *m_china = nullptr;
    ReplayFeature *m_replay = nullptr;
    ReferenceFeature *m_reference = nullptr;
    CatalogueService *m_catalogue = nullptr;
    StartOrder m_startOrder = StartOrder::AllAtOnce;
    AfterFirstPaint *m_afterFirstPaint = nullptr; // WindowFirst: the work after the first picture
    std::unique_ptr<EewAlarmPort> m_eewPort;
    EewService *m_eew = nullptr;
};
