/*
 * Receives the feed runner's results on the user-interface thread and turns them into log lines,
 * change signals, source states and alarms. start() creates the FeedRunner once, moves it to
 * m_thread and starts it through a queued call, so its fetching and database work run on that
 * thread. The destructor stops the thread, which deletes the runner there. m_states is filled in
 * the constructor in feed-table order, and statesArrived only overwrites entries by key, so that
 * order never changes.
 */
#include "catalogue/CatalogueService.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/catalogue/FeedRunner.h"
#include "base/net/AppDir.h"
#include "platform/desktop/PopupNotice.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/desktop/SpeechQueue.h"
#include "support/MainShell.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <cmath>

namespace {
const char kAlarmSound[] = "Sound/BaoJing.WAV";
} // namespace

CatalogueService::CatalogueService(MainShell *shell, QObject *parent)
    : QObject(parent), m_shell(shell), m_speech(new SpeechQueue(this))
{
    m_thread.setObjectName(QStringLiteral("catalogue"));
    // One state per feed, keyed and named from the feed table, so the strip shows every source
    // before the runner reports any.
    for (int i = 0; i < kCatalogueFeedCount; ++i) {
        SourceState s;
        s.key = QString::fromLatin1(kCatalogueFeeds[i].key);
        s.name = QString::fromUtf8(kCatalogueFeeds[i].name);
        m_states.append(s);
    }
}

CatalogueService::~CatalogueService()
{
    // The runner is deleted on its own thread as the thread ends (its
    // database connection belongs to that thread).
    m_thread.quit();
    m_thread.wait();
}

QString CatalogueService::databasePath() const
{
    return DataPath(QStringLiteral("temp/catalogue.sqlite"));
}

void CatalogueService::start()
{
    if (m_runner)
        return;
    QDir().mkpath(DataPath(QStringLiteral("temp")));
    m_runner = new FeedRunner(databasePath());
    // The scale is copied here once: setTimeScale after start() does not reach the runner.
    m_runner->setTimeScale(m_msPerSecond);
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    connect(m_runner, &FeedRunner::ingested, this, &CatalogueService::ingested);
    connect(m_runner, &FeedRunner::statesChanged, this, &CatalogueService::statesArrived);
    connect(m_runner, &FeedRunner::watchdogNotice, this, &CatalogueService::watchdogNotice);
    connect(m_runner, &FeedRunner::databaseFailed, this, &CatalogueService::databaseFailed);
    m_thread.start();
    // Queued, so FeedRunner::start runs on m_thread once its event loop is going, not on this
    // thread.
    QMetaObject::invokeMethod(m_runner, &FeedRunner::start, Qt::QueuedConnection);
}

void CatalogueService::ingested(const IngestOutcome &outcome)
{
    for (const QString &line : outcome.log)
        m_shell->AppendLog(line);
    if (!outcome.changed.isEmpty())
        Q_EMIT catalogueChanged();
    for (const AlarmNotice &notice : outcome.alarms)
        alarm(notice);
}

void CatalogueService::statesArrived(const QList<SourceState> &states)
{
    // The runner lists the polled sources, then the push; the strip lists
    // them in the table's order.
    for (const SourceState &s : states) {
        // A reported state whose key is not in the table is dropped.
        for (SourceState &mine : m_states) {
            if (mine.key == s.key)
                mine = s;
        }
    }
    Q_EMIT sourceStatesChanged();
}

void CatalogueService::watchdogNotice(const QString &line, bool balloon)
{
    m_shell->AppendLog(line);
    // The balloon leaves out the line's first word, up to its first space; with no space, indexOf
    // gives -1 and the whole line shows.
    if (balloon)
        m_shell->ShowTrayBalloon(line.mid(line.indexOf(QLatin1Char(' ')) + 1));
}

void CatalogueService::databaseFailed(const QString &error)
{
    m_shell->AppendLog(QStringLiteral("[目录] 无法打开地震目录数据库: ") + error);
}

QString CatalogueService::alarmLine(const AlarmNotice &n)
{
    QString line = QStringLiteral("[目录] M%1 %2 %3")
                       .arg(QString::number(n.mag, 'f', 1), n.place,
                            QDateTime::fromMSecsSinceEpoch(n.timeMs, QTimeZone(8 * 3600))
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // NaN means no home is set; otherwise e.g. 123.6 km rounds to " (距您 124 公里)".
    if (!std::isnan(n.distanceKm))
        line += QStringLiteral(" (距您 %1 公里)").arg(qRound64(n.distanceKm));
    return line;
}

QString CatalogueService::spokenText(const AlarmNotice &n)
{
    return n.place + QStringLiteral("发生") + QString::number(n.mag, 'f', 1) + QStringLiteral("级地震");
}

void CatalogueService::alarm(const AlarmNotice &notice)
{
    const QString line = alarmLine(notice);
    PlaySoundAsync(ContentPath(QLatin1String(kAlarmSound)));
    // mid(5) drops the five characters of the "[目录] " prefix.
    ShowPopUp(QStringLiteral("提示:"), line.mid(5));
    m_shell->AppendLog(line);
    m_speech->say(notice.eventId, spokenText(notice));
    Q_EMIT eventAlarmed(notice.eventId);
}
