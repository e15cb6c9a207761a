/*
 * The main window's shell: the constructor builds the controls, tray icon and application-wide
 * event hook, creates the four feature objects, wires every handler and only then runs FormCreate,
 * so handlers are already connected when start-up sets values. FormCreate does what the first
 * picture needs; FormCreateRest runs at once for AllAtOnce or is queued on AfterFirstPaint for
 * WindowFirst. The catalogue service is handed in later through setCatalogueService, which also
 * makes the early warnings. Teardown follows a fixed order: the hook goes first, then the tray
 * icon, then the early-warning service ahead of the port it raises alarms through.
 */
#include "ui/Unit1.h"

#include "services/TrayIntegration.h"
#include "services/Unit_Shortcuts.h"
#include "alarm/AlarmOutput.h"
#include "base/net/AppDir.h"
#include "base/net/Sources.h"
#include "catalogue/CatalogueService.h"
#include "platform/controls/AfterFirstPaint.h"
#include "eew/EewAlarmPort.h"
#include "eew/EewService.h"
#include "platform/controls/AppMessageHook.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/ClickLabel.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/FocusKeeper.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "platform/controls/Timer.h"
#include "platform/desktop/DesktopIntegration.h"
#include "services/TrayIntegration.h"
#include "services/Unit_Shortcuts.h"
#include "support/ClockText.h"
#include "support/PictureCheck.h"
#include "support/Unit_Function.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {
const QString kFirstStatus = QStringLiteral("Tellorin不是预测软件仅供参考和学习.");
} // namespace

// Passing no alarm output makes the other constructor create one of its own.
TForm1::TForm1(QWidget *parent, StartOrder order)
    : TForm1(nullptr, parent, order)
{
}

TForm1::TForm1(AlarmOutput *alarms, QWidget *parent, StartOrder order)
    : QWidget(parent)
    , m_alarms(alarms ? alarms : new AlarmOutput(this))
    , m_startOrder(order)
{
    // Done before any feature is created or wired below.
    m_alarms->setShell(this);
    setObjectName(QStringLiteral("Form1"));
    // Only WindowFirst gets an AfterFirstPaint; for AllAtOnce the pointer stays null, and
    // FormCreate and RunAfterFirstPaint then run their work at once.
    if (m_startOrder == StartOrder::WindowFirst)
        m_afterFirstPaint = new AfterFirstPaint(this);
    BuildForm1Controls(this, *this, m_afterFirstPaint);
    // Refreshes and playback disable the button clicked; the keyboard stays.
    new FocusKeeper(this);
    setWindowTitle(QStringLiteral("Quorvane"));
    // Opens centred on the desktop.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // size() is the size BuildForm1Controls gave. Example: an 800x600 frame on an available
        // area of 1920x1040 at the origin is centred on (959, 519), so its top-left lands at (560,
        // 220).
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Made after BuildForm1Controls, because it takes PopupMenu1 as its menu; FormDestroy deletes
    // it explicitly.
    CoolTrayIcon1 = new TrayIntegration(this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setMenu(PopupMenu1);
    // Every application event passes through ApplicationEvents1Message; setting `handled` there
    // drops the event.
    ApplicationEvents1 = new AppMessageHook(
        [this](QObject *target, QEvent *event, bool &handled) { ApplicationEvents1Message(target, event, handled); },
        this);

    // The features exist before any wiring, since the handlers connected below call into them.
    CreateMonitorFeature();
    CreateChinaPagesFeature();
    CreateReplayFeature();
    CreateReferenceFeature();
    WireDesktopReports();
    WireShellHandlers();
    WireFeatureHandlers();

    // An error thrown inside FormCreate is caught by RunGuarded instead of leaving the
    // constructor.
    RunGuarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The hook must not see the events of our own teardown.
    delete ApplicationEvents1;
    ApplicationEvents1 = nullptr;
    // Deletes the tray icon.
    FormDestroy();
    // Before the alarm port it raises its alarms through.
    delete m_eew;
    // m_eewPort is a member destroyed after this body, while Qt children are deleted later in
    // ~QObject, so the service would otherwise outlive its port.
    m_eew = nullptr;
}

// --- MainShell ----------------------------------------------------------------

void TForm1::SetStatusText(const QString &text)
{
    // Panel 0 holds the status line and panel 2 the clock, which Timer_SysTemTimer writes.
    StatusBar1->setPanelText(0, text);
}

QString TForm1::StatusText() const
{
    return StatusBar1->panelText(0);
}

QString TForm1::StatusClockText() const
{
    return StatusBar1->panelText(2);
}

void TForm1::AppendLog(const QString &line)
{
    // Lines from the three browser views also arrive here through their logLine signal.
    Memo_MonitorLog->appendPlainText(line);
}

void TForm1::ShowTrayBalloon(const QString &text)
{
    CoolTrayIcon1->showBalloon(text);
}

// --- start-up and end -------------------------------------------------------------

void TForm1::FormCreate()
{
    // The date handler is already connected, so a date that differs from the picker's current one
    // runs DateTimePicker1Change here.
    DateTimePicker1->setDate(QDate::currentDate());
    // The title gets the version field's text appended; the tray hint below copies the result.
    setWindowTitle(windowTitle() + Edit_Ver->text());
    // Runs before the DataPath and CachePath calls of this start-up.
    InitAppDir();

    // Notices shown by the desktop carry the program's icon.
    QApplication::setWindowIcon(windowIcon());
    CoolTrayIcon1->setHint(windowTitle());
    CoolTrayIcon1->setIcon(windowIcon());

    // mkpath also makes missing parent folders and succeeds when the folder already exists; its
    // result is not checked.
    QDir().mkpath(DataPath(QStringLiteral("temp")));

    WebBrowser_Info->setSilent(true);
    WebBrowser2->setSilent(true);
    WebBrowser3->setSilent(true);
    // The quick report's own style is no valid CSS: it reads in the view's
    // default text, which is made the size that style means (its 50 pixel
    // columns hold four Chinese characters at 12 pixels).
    WebBrowser_Info->setDefaultText(12, 10);
    // Map tiles and the weather pages' frames come from the network; the
    // quick report needs nothing remote.
    WebBrowser2->setRemoteContent(true);
    WebBrowser3->setRemoteContent(true);
    // The identity's version part is the version field with "Ver " removed and trimmed: "Ver x "
    // gives "x".
    BrowserView::SetTileIdentity("Quorvane/" + Edit_Ver->text().remove(QStringLiteral("Ver ")).trimmed().toUtf8(),
                                 (SourceBase(Source::Publisher) + QLatin1Char('/')).toUtf8());

    // Overwrites whatever the status panel held.
    SetStatusText(kFirstStatus);

    // Queued work runs outside the constructor's RunGuarded, so it is wrapped in its own.
    if (m_afterFirstPaint)
        m_afterFirstPaint->add([this] { RunGuarded([this] { FormCreateRest(); }); });
    else
        FormCreateRest();
}

void TForm1::FormCreateRest()
{
    // Until this runs the tray icon is hidden, so HideMEClick minimises rather than hiding.
    CoolTrayIcon1->setVisible(true);

    // Runs the map template load as a click on its button would.
    ClickFromCode(Button_LoadMb);
    LoadCachedSpaceWeatherPictures();

    // An installed program's menu entry comes with its package.
    const QString entryProblem = InstallDesktopEntries(RunningProgramLaunch(), QStringLiteral("Tellorin"),
                                                       !CurrentAppFolders().packagedMenuEntry);
    // An empty text means nothing to report; any other text is logged.
    if (!entryProblem.isEmpty())
        AppendLog(entryProblem);
}

void TForm1::RunAfterFirstPaint(std::function<void()> job)
{
    // Without an AfterFirstPaint the job runs before this call returns.
    if (m_afterFirstPaint)
        m_afterFirstPaint->add(std::move(job));
    else
        job();
}

void TForm1::setCatalogueService(CatalogueService *service)
{
    // `service` must not be null: it is dereferenced on the next line.
    m_catalogue = service;
    CataloguePage1->setDatabasePath(m_catalogue->databasePath());
    connect(m_catalogue, &CatalogueService::catalogueChanged, CataloguePage1, &CataloguePage::refresh);
    connect(CataloguePage1, &CataloguePage::settingsChanged, m_catalogue, &CatalogueService::reloadSettings);
    connect(m_catalogue, &CatalogueService::databaseNoticeChanged, this,
            [this] { CataloguePage1->setDatabaseNotice(m_catalogue->databaseNotice()); });
    // The signal reports only later changes, so the current notice is shown now.
    CataloguePage1->setDatabaseNotice(m_catalogue->databaseNotice());
    connect(m_catalogue, &CatalogueService::sourceStatesChanged, this,
            [this] { CataloguePage1->setSourceStates(m_catalogue->sourceStates()); });
    makeEarlyWarnings();
}

// The early warnings share the catalogue's database and home, and the
// window's alarm output; the entry point starts them with the catalogue.
void TForm1::makeEarlyWarnings()
{
    // The port is owned by m_eewPort; the service it is handed to is deleted explicitly in the
    // destructor.
    m_eewPort = std::make_unique<EewOutputPort>(m_alarms);
    m_eew = new EewService(this, m_eewPort.get(), m_catalogue->databasePath(), this);
    m_eew->attachSheet(CataloguePage1);
}

void TForm1::LoadCachedSpaceWeatherPictures()
{
    // Each cached picture file under the cache path, with the picture box it fills.
    const struct {
        const char *file;
        PictureBox *image;
    } caches[] = {
        {"temp/DiCi.png", Image_DiCi},
        {"temp/HeiZi.png", Image_HeiZi},
        {"temp/FuShe.png", Image_FuShe},
    };
    for (const auto &cache : caches) {
        const QString path = CachePath(QString::fromLatin1(cache.file));
        // A missing cache file is skipped without a report.
        if (!QFileInfo::exists(path))
            continue;
        // A broken cache file is reported, and start-up goes on with the next.
        RunGuarded([path, image = cache.image] { image->setPicture(LoadPicture(path, "png")); });
    }
}

void TForm1::FormDestroy()
{
    // Nulled so that nothing deleted later reaches the icon through this pointer.
    delete CoolTrayIcon1;
    CoolTrayIcon1 = nullptr;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Accepting alone would close only this window; quit ends the event loop for all of them.
    event->accept();
    // Closing the main window ends the program, also when other windows
    // (the big map) are open.
    QCoreApplication::quit();
}

// --- clock, tray and window visibility ----------------------------------------

void TForm1::Timer_SysTemTimer()
{
    // The clock text is rebuilt from the current time on each tick.
    StatusBar1->setPanelText(2, ClockText(QDateTime::currentDateTime()));
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restarted on every show, because hideEvent stops it.
    Timer_SysTem->setEnabled(true);
    // Fills the clock at once instead of leaving stale text until the first tick.
    Timer_SysTemTimer();
}

void TForm1::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden in the tray the program may run for days: no wake-up twice a
    // second for a clock nobody sees.
    Timer_SysTem->setEnabled(false);
}

void TForm1::CoolTrayIcon1Click()
{
    // The tray click goes through the ShowME action, taking the same path as the menu entry.
    ShowME->trigger();
}

void TForm1::ShowMEClick()
{
    BringToFront();
}

void TForm1::BringToFront()
{
    // Showing from hidden or minimised and raising are left to the desktop integration.
    DesktopIntegration::instance().bringToFront(this);
}

void TForm1::HideMEClick()
{
    // Without a tray nothing could bring a hidden window back: minimise it,
    // and keep its taskbar button.
    if (!CoolTrayIcon1->isVisible()) {
        // The early return also keeps the taskbar button.
        showMinimized();
        return;
    }
    // The button stays hidden for the rest of the run, even after the window is shown again.
    HideTaskbarButton();
    hide();
}

void TForm1::StartInBackground()
{
    // Starting in the background takes the same path as a hide request, so the tray check above
    // applies.
    HideMEClick();
}

void TForm1::Button1Click()
{
    // Button1 acts as the HideME action does.
    HideME->trigger();
}

void TForm1::CloseMeClick()
{
    close();
}

void TForm1::ApplicationEvents1Message(QObject *target, QEvent *event, bool &handled)
{
    // Only right-button presses, releases and double clicks, plus context-menu events, go on;
    // every other event returns with `handled` untouched.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::RightButton)
            return;
        break;
    case QEvent::ContextMenu:
        break;
    default:
        return;
    }
    // Targets that are not widgets are never dropped.
    if (!target->isWidgetType())
        return;
    const auto *widget = static_cast<QWidget *>(target);
    // The browser views never open their own right-click menu.
    if (WebBrowser_Info->isAncestorOf(widget))
        handled = true;
    // The checks are independent and only ever set `handled` to true, never back to false.
    if (WebBrowser2->isAncestorOf(widget))
        handled = true;
    if (WebBrowser3->isAncestorOf(widget))
        handled = true;
}

// --- wiring ---------------------------------------------------------------------

void TForm1::WireShellHandlers()
{
    // The clock tick runs under RunGuarded, so an error in it is caught instead of leaving the
    // timer's slot.
    connect(Timer_SysTem, &Timer::timeout, this, [this] { RunGuarded([this] { Timer_SysTemTimer(); }); });
    ConnectHandler(CloseMe, &QAction::triggered, this, &TForm1::CloseMeClick);
    ConnectHandler(ShowME, &QAction::triggered, this, &TForm1::ShowMEClick);
    ConnectHandler(HideME, &QAction::triggered, this, &TForm1::HideMEClick);
    ConnectHandler(CoolTrayIcon1, &TrayIntegration::clicked, this, &TForm1::CoolTrayIcon1Click);
    ConnectClickHandler(Button1, this, &TForm1::Button1Click);
}

void TForm1::WireFeatureHandlers()
{
    // Monitoring.
    ConnectClickHandler(Button_1_Refresh, this, &TForm1::Button_1_RefreshClick);
    ConnectClickHandler(Button_2_Refresh, this, &TForm1::Button_2_RefreshClick);
    ConnectClickHandler(Button_3_Refresh, this, &TForm1::Button_3_RefreshClick);
    ConnectClickHandler(Button_1_Check, this, &TForm1::Button_1_CheckClick);
    ConnectClickHandler(Button_2_Check, this, &TForm1::Button_2_CheckClick);
    ConnectClickHandler(Button_3_Check, this, &TForm1::Button_3_CheckClick);
    ConnectCheckHandler(CheckBox_1_Monitor, this, &TForm1::CheckBox_1_MonitorClick);
    ConnectCheckHandler(CheckBox_2_Monitor, this, &TForm1::CheckBox_2_MonitorClick);
    ConnectCheckHandler(CheckBox_3_Monitor, this, &TForm1::CheckBox_3_MonitorClick);
    ConnectCheckHandler(CheckBox_Info_Monitor, this, &TForm1::CheckBox_Info_MonitorClick);
    ConnectHandler(Timer_1_Refresh, &Timer::timeout, this, &TForm1::Timer_1_RefreshTimer);
    ConnectHandler(Timer_2_Refresh, &Timer::timeout, this, &TForm1::Timer_2_RefreshTimer);
    ConnectHandler(Timer_3_Refresh, &Timer::timeout, this, &TForm1::Timer_3_RefreshTimer);
    ConnectHandler(Timer_Info_Refresh, &Timer::timeout, this, &TForm1::Timer_Info_RefreshTimer);
    ConnectClickHandler(Button_PlaySound1, this, &TForm1::Button_PlaySound1Click);
    ConnectClickHandler(Button_PlaySound2, this, &TForm1::Button_PlaySound2Click);
    ConnectClickHandler(Button_PlaySound3, this, &TForm1::Button_PlaySound3Click);
    ConnectClickHandler(Button_PlaySoundinfo, this, &TForm1::Button_PlaySoundinfoClick);
    ConnectHandler(Edit_2_MapSize2, &QLineEdit::textChanged, this, &TForm1::Edit_2_MapSize2Change);
    ConnectHandler(Edit_3_MapSize2, &QLineEdit::textChanged, this, &TForm1::Edit_3_MapSize2Change);

    // China pages.
    ConnectClickHandler(Button_Info_Refresh, this, &TForm1::Button_Info_RefreshClick);
    ConnectHandler(Edit_Info_MapSize, &QLineEdit::textChanged, this, &TForm1::Edit_Info_MapSizeChange);
    ConnectHandler(WebBrowser_Info, &BrowserView::downloadComplete, this, &TForm1::WebBrowser_InfoDownloadComplete);
    ConnectClickHandler(Button_LoadMb, this, &TForm1::Button_LoadMbClick);
    ConnectClickHandler(Button_CEM_Refresh, this, &TForm1::Button_CEM_RefreshClick);
    ConnectHandler(WebBrowser2, &BrowserView::downloadComplete, this, &TForm1::WebBrowser2DownloadComplete);
    // All three views send their log lines to the monitor log.
    for (BrowserView *view : {WebBrowser_Info, WebBrowser2, WebBrowser3})
        connect(view, &BrowserView::logLine, this, &TForm1::AppendLog);

    // Replay.
    ConnectClickHandler(Button_1_RPlay, this, &TForm1::Button_1_RPlayClick);
    ConnectClickHandler(Button5, this, &TForm1::Button5Click);
    ConnectClickHandler(Button_1_HistoryPaly, this, &TForm1::Button_1_HistoryPalyClick);
    ConnectClickHandler(Button12, this, &TForm1::Button12Click);
    ConnectClickHandler(Button_1_StopPlay, this, &TForm1::Button_1_StopPlayClick);
    ConnectClickHandler(Button_PaiXu, this, &TForm1::Button_PaiXuClick);
    // Selection by mouse or arrow keys, and a click on the entry already selected.
    ConnectHandler(ListBox_ImagesList, &QListWidget::currentRowChanged, this, &TForm1::ListBox_ImagesListClick);
    // A click that changes the selection emits both signals, so ListBox_ImagesListClick can run
    // twice for one click.
    ConnectHandler(ListBox_ImagesList, &QListWidget::itemClicked, this, &TForm1::ListBox_ImagesListClick);
    ConnectHandler(ComboBoxClass, &QComboBox::currentIndexChanged, this, &TForm1::ComboBoxClassChange);
    ConnectHandler(DateTimePicker1, &QDateEdit::dateChanged, this, &TForm1::DateTimePicker1Change);

    // Reference views.
    ConnectClickHandler(Button7, this, &TForm1::Button7Click);
    ConnectClickHandler(Button8, this, &TForm1::Button8Click);
    ConnectClickHandler(Button9, this, &TForm1::Button9Click);
    ConnectClickHandler(Button6, this, &TForm1::Button6Click);
    ConnectClickHandler(Button10, this, &TForm1::Button10Click);
    ConnectClickHandler(Button_Button_1_BigMap, this, &TForm1::Button_Button_1_BigMapClick);
    ConnectHandler(N3, &QAction::triggered, this, &TForm1::N3Click);

    // Web links.
    ConnectHandler(Aboutme, &QAction::triggered, this, &TForm1::AboutmeClick);
    ConnectClickHandler(Button2, this, &TForm1::Button2Click);
    ConnectClickHandler(Button11, this, &TForm1::Button11Click);
    ConnectClickHandler(Button4, this, &TForm1::Button4Click);
    ConnectHandler(Image1, &PictureBox::clicked, this, &TForm1::Image1Click);
    // Each link label paired with its handler, connected in the loop below to the label's clicked
    // signal.
    const struct {
        ClickLabel *label;
        void (TForm1::*handler)();
    } links[] = {
        {Label6, &TForm1::Label6Click},   {Label10, &TForm1::Label10Click}, {Label11, &TForm1::Label11Click},
        {Label12, &TForm1::Label12Click}, {Label13, &TForm1::Label13Click}, {Label14, &TForm1::Label14Click},
        {Label15, &TForm1::Label15Click}, {Label16, &TForm1::Label16Click}, {Label21, &TForm1::Label21Click},
        {Label22, &TForm1::Label22Click}, {Label7, &TForm1::Label7Click},   {Label20, &TForm1::Label20Click},
        {Label23, &TForm1::Label23Click},
    };
    for (const auto &link : links)
        ConnectHandler(link.label, &ClickLabel::clicked, this, link.handler);
}
