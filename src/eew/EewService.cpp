/*
 * Connects the engine, the early-warning window, the presenter and the record panel on the
 * user-interface side. The constructor creates the engine and presenter as children, plus a
 * parentless window deleted in the destructor. It routes the engine's signals to the presenter
 * (warnings), the log and the record list. reloadSettings runs at construction, on sheet setting
 * changes and before a drill, pushing settings and home to the window and engine. start and
 * playDrill each prepare the window, request the base map and start the engine. Record and
 * show-again requests go only to a running engine, whose reports reply is replayed through a fresh
 * EewBook to rebuild the warning.
 */
#include "eew/EewService.h"

#include "base/catalogue/CatalogueSettings.h"
#include "base/eew/EewEngine.h"
#include "base/eew/EewSettingsFile.h"
#include "base/net/AppDir.h"
#include "catalogue/CataloguePage.h"
#include "eew/EewBaseMap.h"
#include "eew/EewPresenter.h"
#include "eew/EewRecordPanel.h"
#include "eew/EewWindow.h"
#include "support/MainShell.h"

#include <QDateTime>
#include <QDir>

namespace {
// The most rows asked of the engine at each refresh.
constexpr int kRecordRows = 200;
} // namespace

EewService::EewService(MainShell *shell, EewAlarmPort *port, const QString &databasePath, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_port(port)
    , m_engine(new EewEngine(databasePath, this))
    , m_window(new EewWindow)
    , m_presenter(new EewPresenter(m_window, port, this))
{
    // The province of an epicentre, from the base map's provinces; called on
    // the engine's thread (the map's data is shared read-only). Until the map
    // is read the national network's report is shown.
    m_engine->setProvinceLookup([](double lat, double lon) {
        const std::shared_ptr<const EewBaseMapData> map = EewBaseMap::instance().data();
        return map ? map->provinceAt(lat, lon) : QString();
    });
    connect(m_engine, &EewEngine::warningChanged, m_presenter, &EewPresenter::warningChanged);
    connect(m_engine, &EewEngine::logLine, this, &EewService::log);
    connect(m_engine, &EewEngine::databaseFailed, this,
            [this](const QString &error) { log(QStringLiteral("[预警] 无法打开预警记录: ") + error); });
    // Any change in the record asks for a fresh list, which comes back through records to
    // recordsArrived.
    connect(m_engine, &EewEngine::recordChanged, this, &EewService::refreshRecords);
    connect(m_engine, &EewEngine::records, this, &EewService::recordsArrived);
    connect(m_engine, &EewEngine::warningReports, this, &EewService::warningReports);
    reloadSettings();
}

void EewService::prepareWindow()
{
    // Only the first call prepares; start and playDrill may both call it.
    if (m_prepared)
        return;
    m_prepared = true;
    // Ready before the first warning: laid out, drawn once, its native window made.
    m_window->prepare();
}

EewService::~EewService()
{
    // Not a QObject child of this service, so it is deleted here.
    delete m_window;
}

bool EewService::started() const
{
    return m_engine->running();
}

void EewService::setTimeScale(int msPerSecond)
{
    m_engine->setTimeScale(msPerSecond);
}

void EewService::log(const QString &line)
{
    // Without a shell, log lines are dropped.
    if (m_shell)
        m_shell->AppendLog(line);
}

void EewService::reloadSettings()
{
    QStringList problems;
    // Problems are logged line by line; the loaded settings replace the old ones either way.
    m_settings = LoadEewSettings(ConfigReadPath(QStringLiteral("catalogue.ini")), &problems);
    for (const QString &line : std::as_const(problems))
        log(line);
    const CatalogueSettings catalogue = CatalogueSettings::load();
    // Reset first, so a home removed from the catalogue also clears the one held here.
    m_home = EewHome();
    if (catalogue.home) {
        m_home.set = true;
        m_home.lat = catalogue.home->lat;
        m_home.lon = catalogue.home->lon;
    }
    // The window needs the home for its map marker; the engine needs it for the countdown.
    m_window->setHome(m_home);
    m_engine->setSettings(m_settings);
    m_engine->setHome(m_home);
}

void EewService::start()
{
    // Does nothing when already running or when the warnings are disabled in settings.
    if (started() || !m_settings.enabled)
        return;
    QDir().mkpath(DataPath(QStringLiteral("temp")));
    prepareWindow();
    // Called once the main window is up: the base map is read meanwhile.
    EewBaseMap::instance().requestLoad();
    m_engine->start(m_settings, m_home);
    refreshRecords();
}

void EewService::attachSheet(CataloguePage *page)
{
    // The page owns the panel. m_panel is a QPointer and becomes null if the page deletes it,
    // hence the null checks below.
    m_panel = new EewRecordPanel(page);
    // A few rows under the catalogue's table; the table keeps the room.
    m_panel->setMaximumHeight(170);
    page->addPanel(m_panel);
    connect(m_panel, &EewRecordPanel::drillRequested, this, &EewService::playDrill);
    connect(m_panel, &EewRecordPanel::showRequested, this, &EewService::showAgain);
    connect(page, &CataloguePage::settingsChanged, this, &EewService::reloadSettings);
}

void EewService::playDrill()
{
    // Settings are read first so the drill uses the home as it is now.
    reloadSettings();
    if (!m_home.set) {
        if (m_panel)
            m_panel->setNote(QStringLiteral("请先设定住地, 演练在住地附近进行."));
        return;
    }
    // Unlike start(), this path does not check m_settings.enabled, so a drill runs even with the
    // warnings disabled.
    if (!started()) {
        prepareWindow();
        EewBaseMap::instance().requestLoad();
        m_engine->start(m_settings, m_home);
    }
    if (m_panel)
        m_panel->setNote(QStringLiteral("演练开始: 住地东北约 80 公里, M6.0, 三报."));
    m_engine->playDrill();
}

void EewService::refreshRecords()
{
    // With the engine stopped nothing is requested, and the list keeps its rows.
    if (started())
        m_engine->requestRecords(kRecordRows, m_settings.showTraining);
}

void EewService::recordsArrived(const QList<EewRecordRow> &rows)
{
    if (m_panel)
        m_panel->setRows(rows);
    // Emitted even when no panel is attached.
    Q_EMIT recordsShown(int(rows.size()));
}

void EewService::showAgain(const QString &warningId)
{
    // The reply arrives through the engine's warningReports signal.
    if (started())
        m_engine->requestWarningReports(warningId);
}

bool EewService::warningFromReports(const QList<EewReport> &reports, const EewHome &home,
                                    const EewSettings &settings, EewWarning *warning)
{
    // A fresh book, separate from the engine's, so replaying a record leaves the live state
    // untouched.
    EewBook book;
    EewSettings shown = settings;
    // Training is turned on for the replay whatever the user's own setting.
    shown.showTraining = true;
    book.setSettings(shown);
    book.setHome(home);
    book.setProvinceLookup([](double lat, double lon) {
        const std::shared_ptr<const EewBaseMapData> map = EewBaseMap::instance().data();
        return map ? map->provinceAt(lat, lon) : QString();
    });
    bool any = false;
    for (const EewReport &r : reports) {
        // A report without a receive time is placed at its origin time.
        const qint64 at = r.receivedMs ? r.receivedMs : r.originMs;
        const EewBook::Outcome out = book.add(r, at, 0);
        // Each outcome that is not ignored overwrites the result, so the last usable report wins.
        // Example: three reports with the third ignored yield the warning as of the second.
        if (out.kind != EewBook::Outcome::Ignored) {
            *warning = out.warning;
            any = true;
        }
    }
    return any;
}

// The window shows a recorded warning as it stood at its last report, for
// the home as it is now, without sound.
void EewService::warningReports(const QString &warningId, const QList<EewReport> &reports)
{
    EewWarning warning;
    if (!warningFromReports(reports, m_home, m_settings, &warning))
        return;
    // The id requested is put on the rebuilt warning so the window and list match it.
    warning.warningId = warningId;
    m_presenter->showAgain(warning);
}

EewRecordPanel *EewService::recordPanel() const
{
    return m_panel;
}
