#include "base/catalogue/FeedRunner.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/net/FeedPolls.h"
#include "base/text/FeedInput.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>
#include <limits>

namespace {

// A summary feed of 30 days is about 10 MB: room for more, but a runaway
// answer stops here.
constexpr qint64 kFeedMaxBytes = 16 * 1024 * 1024;
constexpr qint64 kPushMaxMessageBytes = 1024 * 1024;
// A frame is read whole before its message is measured: the frame is capped
// as well, so a peer that announces a huge frame is dropped at its header.
constexpr qint64 kPushMaxFrameBytes = kPushMaxMessageBytes;
// A push connection that stayed up this long was a good one.
constexpr int kPushHeldS = 60;
constexpr int kProblemChars = 200;
constexpr int kFetchTimeoutS = 30;
constexpr int kPingEveryS = 60;
constexpr qint64 kMaxRetryS = 10 * 60;
constexpr qint64 kMaxReconnectS = 60;
// Push messages kept while the database takes none: beyond this the oldest
// go (the poll brings their quakes again once the push is given up).
constexpr qint64 kMaxPendingPushBytes = 32 * 1024 * 1024;
constexpr int kPushRetryS = 2;
constexpr int kNamesRetryS = 10;

QString key(int feed)
{
    return QString::fromLatin1(kCatalogueFeeds[feed].key);
}

QString name(int feed)
{
    return QString::fromUtf8(kCatalogueFeeds[feed].name);
}

// Why a try failed, for the strip: error texts carry what a peer sent
// (reason phrases, close reasons), so one short line of plain text.
QString problemText(const QString &text)
{
    return FeedInputText(text).left(kProblemChars);
}

} // namespace

FeedRunner::FeedRunner(const QString &databasePath, const CatalogueSettings &settings, QObject *parent)
    : QObject(parent), m_ingest(new ReportIngest(databasePath, settings))
{
    m_linkBase = FeedBase(Source::EmscFeed);
    for (int i = 0; i < kCatalogueFeedCount; ++i) {
        if (kCatalogueFeeds[i].push) {
            m_pushFeed = i;
            m_pushUrl = QUrl(CatalogueFeedUrl(kCatalogueFeeds[i]));
        } else {
            Poll p;
            p.feed = i;
            p.url = QUrl(CatalogueFeedUrl(kCatalogueFeeds[i]));
            m_polls.push_back(p);
        }
    }
}

FeedRunner::~FeedRunner()
{
    stop();
    delete m_ingest;
}

void FeedRunner::setSettings(const CatalogueSettings &settings)
{
    m_ingest->setSettings(settings);
}

qint64 FeedRunner::retryDelayMs(qint64 intervalMs, int errors)
{
    qint64 delay = intervalMs;
    for (int i = 0; i < errors && delay < kMaxRetryS * 1000; ++i)
        delay *= 2;
    return std::min(delay, std::max(intervalMs, kMaxRetryS * 1000));
}

qint64 FeedRunner::reconnectDelayMs(int failures)
{
    qint64 seconds = 1;
    for (int i = 0; i < failures && seconds < kMaxReconnectS; ++i)
        seconds *= 2;
    return std::min(seconds, kMaxReconnectS) * 1000;
}

qint64 FeedRunner::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void FeedRunner::start()
{
    const bool opened = m_ingest->open();
    if (m_ingest->databaseNotice().action != CatalogueDatabaseNotice::Opened)
        Q_EMIT databaseNotice(m_ingest->databaseNotice());
    if (!opened)
        Q_EMIT databaseFailed(m_ingest->error());

    m_partTimer = new QTimer(this);
    m_partTimer->setSingleShot(true);
    m_partTimer->setInterval(0);
    connect(m_partTimer, &QTimer::timeout, this, &FeedRunner::storeNextPart);
    m_pushRetryTimer = new QTimer(this);
    m_pushRetryTimer->setSingleShot(true);
    connect(m_pushRetryTimer, &QTimer::timeout, this, &FeedRunner::flushPush);
    m_namesTimer = new QTimer(this);
    m_namesTimer->setSingleShot(true);
    connect(m_namesTimer, &QTimer::timeout, this, &FeedRunner::fillNames);
    if (m_ingest->namesPending())
        m_namesTimer->start(0);

    m_feedPolls = new FeedPolls(int(m_polls.size()), this);
    connect(m_feedPolls, &FeedPolls::due, this, &FeedRunner::poll);
    connect(m_feedPolls, &FeedPolls::fetched, this, &FeedRunner::fetched);
    const qint64 t = now();
    for (size_t i = 0; i < m_polls.size(); ++i) {
        Poll &p = m_polls[i];
        const CatalogueFeed &feed = kCatalogueFeeds[p.feed];
        p.watch = m_watchdog.addSource(key(p.feed), name(p.feed), scaled(feed.intervalS), t);
        // Every source is asked at once: the catalogue fills at start.
        schedule(int(i), 0);
    }

    if (m_pushFeed >= 0) {
        m_pushWatch = m_watchdog.addSource(key(m_pushFeed), name(m_pushFeed),
                                           scaled(kCatalogueFeeds[m_pushFeed].intervalS), t);
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingFrameSize(kPushMaxFrameBytes);
        m_socket->setMaxAllowedIncomingMessageSize(kPushMaxMessageBytes);
        connect(m_socket, &QWebSocket::connected, this, &FeedRunner::pushUp);
        connect(m_socket, &QWebSocket::disconnected, this, &FeedRunner::pushDown);
        connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                &FeedRunner::pushError);
        connect(m_socket, &QWebSocket::textMessageReceived, this, &FeedRunner::pushMessage);
        connect(m_socket, &QWebSocket::pong, this, [this] {
            m_pongAwaited = false;
            answered(m_pushWatch, true);
        });
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setSingleShot(true);
        connect(m_reconnectTimer, &QTimer::timeout, this, &FeedRunner::openPush);
        m_pingTimer = new QTimer(this);
        m_pingTimer->setInterval(int(scaled(kPingEveryS)));
        connect(m_pingTimer, &QTimer::timeout, this, &FeedRunner::pingPush);
        openPush();
    }

    // The sources' health is looked at again only when silence could have
    // changed it: with answers coming in time the timer never fires.
    m_watchTimer = new QTimer(this);
    m_watchTimer->setSingleShot(true);
    connect(m_watchTimer, &QTimer::timeout, this, &FeedRunner::watch);
    watch();
}

void FeedRunner::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_feedPolls)
        m_feedPolls->stop();
    if (m_watchTimer)
        m_watchTimer->stop();
    if (m_partTimer)
        m_partTimer->stop();
    if (m_pushRetryTimer)
        m_pushRetryTimer->stop();
    if (m_namesTimer)
        m_namesTimer->stop();
    m_jobs.clear();
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    if (m_pingTimer)
        m_pingTimer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void FeedRunner::schedule(int index, qint64 delayMs)
{
    if (m_stopped || m_polls[size_t(index)].resting)
        return;
    m_feedPolls->schedule(index, delayMs);
}

void FeedRunner::poll(int index)
{
    Poll &p = m_polls[size_t(index)];
    if (m_stopped || p.resting || m_feedPolls->fetching(index) || p.storing)
        return;
    FetchRequest request;
    request.url = p.url;
    request.timeoutMs = int(scaled(kFetchTimeoutS));
    request.maxBytes = kFeedMaxBytes;
    // Ask only for what changed: the sources answer 304 when nothing did.
    request.headers = ConditionalHeaders(p.etag, p.lastModified);
    p.lastTryMs = now();
    m_feedPolls->fetch(index, request);
}

void FeedRunner::fetched(int index, const FetchResult &result)
{
    Poll &p = m_polls[size_t(index)];
    if (!result.ok) {
        QString problem;
        if (!result.notModified) {
            problem = QStringLiteral("获取失败: ") + result.error;
            // The first failure of a run of them; the watchdog tells of longer ones.
            if (p.errors == 0)
                Q_EMIT watchdogNotice(QStringLiteral("[目录] ") + name(p.feed) + QLatin1Char(' ')
                                          + problemText(problem),
                                      false);
        }
        polled(index, result.notModified, {}, {}, problem);
        return;
    }
    Job job;
    job.poll = index;
    IngestOutcome outcome = m_ingest->read(key(p.feed), result.body, context(), &job.answer);
    if (!outcome.good || job.answer.done()) {
        Q_EMIT ingested(outcome);
        polled(index, outcome.good, result.etag, result.lastModified,
               outcome.good ? QString() : QStringLiteral("答复未被接受 (见监测日志)"));
        return;
    }
    // Stored in parts from the event loop; the source is asked again once
    // its answer is stored.
    job.log = outcome.log;
    job.etag = result.etag;
    job.lastModified = result.lastModified;
    p.storing = true;
    m_jobs.push_back(std::move(job));
    m_partTimer->start();
}

void FeedRunner::polled(int index, bool good, const QByteArray &etag, const QByteArray &lastModified,
                        const QString &problem)
{
    Poll &p = m_polls[size_t(index)];
    if (good && !etag.isNull())
        p.etag = etag;
    if (good && !lastModified.isNull())
        p.lastModified = lastModified;
    // Validators only of an answer that was read and stored: a refused
    // answer, or one the database did not take, must come again in full.
    p.errors = good ? 0 : p.errors + 1;
    answered(p.watch, good, problemText(problem));
    const qint64 interval = scaled(kCatalogueFeeds[p.feed].intervalS);
    schedule(index, good ? interval : retryDelayMs(interval, p.errors));
}

void FeedRunner::storeNextPart()
{
    if (m_stopped || m_jobs.empty())
        return;
    Job &job = m_jobs.front();
    IngestOutcome outcome = m_ingest->storePart(job.answer, kReportsPerPart);
    outcome.log = job.log + outcome.log;
    job.log.clear();
    Q_EMIT ingested(outcome);
    if (job.answer.done()) {
        const int index = job.poll;
        m_polls[size_t(index)].storing = false;
        const bool good = !job.answer.failed;
        const QByteArray etag = job.etag;
        const QByteArray lastModified = job.lastModified;
        m_jobs.pop_front();
        polled(index, good, etag, lastModified, good ? QString() : QStringLiteral("答复未被数据库接受"));
    }
    if (!m_jobs.empty())
        m_partTimer->start();
}

ParseContext FeedRunner::context() const
{
    ParseContext context;
    context.nowMs = now();
    context.linkBase = m_linkBase;
    return context;
}

void FeedRunner::fillNames()
{
    if (m_stopped)
        return;
    if (!m_ingest->fillNames()) {
        m_namesTimer->start(int(scaled(kNamesRetryS)));
        return;
    }
    if (m_ingest->namesPending())
        m_namesTimer->start(0);
    else
        Q_EMIT namesFilled();
}

void FeedRunner::setPollResting(bool resting)
{
    for (size_t i = 0; i < m_polls.size(); ++i) {
        Poll &p = m_polls[i];
        if (key(p.feed) != QLatin1String("emscfeed") || p.resting == resting)
            continue;
        p.resting = resting;
        m_watchdog.setResting(p.watch, resting, now());
        watch();
        if (resting) {
            m_feedPolls->unschedule(int(i));
        } else if (!m_feedPolls->fetching(int(i))) {
            // Polls resume on their own schedule: a push that comes and goes
            // does not make the feed asked more often than its interval.
            const qint64 interval = scaled(kCatalogueFeeds[p.feed].intervalS);
            schedule(int(i), p.lastTryMs + (p.errors ? retryDelayMs(interval, p.errors) : interval) - now());
        }
    }
}

void FeedRunner::openPush()
{
    if (m_stopped)
        return;
    m_pushProblem.clear();
    m_socket->open(QNetworkRequest(m_pushUrl));
}

void FeedRunner::pushUp()
{
    m_pushOpen = true;
    m_pushUpMs = now();
    m_pushDelivered = false;
    setPollResting(true);
    m_pingTimer->start();
    // The handshake alone is no answer: the pong to this ping is, or a message.
    m_pongAwaited = false;
    pingPush();
    watch();
    Q_EMIT pushConnected(true);
}

void FeedRunner::pushError()
{
    // The first error of a try is its cause; later ones follow from it.
    if (m_pushProblem.isEmpty())
        m_pushProblem = m_socket->errorString();
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        pushDown();
    } else if (!m_pushOpen) {
        // A refused upgrade leaves the connection open for as long as the
        // server likes: the try ends here.
        m_socket->abort();
        pushDown();
    }
}

void FeedRunner::pushDown()
{
    if (m_stopped || m_reconnectTimer->isActive())
        return;
    const bool wasOpen = m_pushOpen;
    m_pushOpen = false;
    m_pingTimer->stop();
    QString problem;
    if (wasOpen) {
        const QString reason = m_socket->closeReason();
        problem = QStringLiteral("连接已关闭 (%1%2)")
                      .arg(int(m_socket->closeCode()))
                      .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
        if (!m_pushProblem.isEmpty())
            problem += QStringLiteral(": ") + m_pushProblem;
        // A connection that brought a message or held a minute was a good
        // one: the back-off starts afresh.
        if (m_pushDelivered || now() - m_pushUpMs >= scaled(kPushHeldS))
            m_pushFailures = 0;
        setPollResting(false);
    } else {
        problem = QStringLiteral("连接失败: ") + (m_pushProblem.isEmpty() ? m_socket->errorString() : m_pushProblem);
    }
    m_reconnectTimer->start(int(reconnectDelayMs(m_pushFailures) / 1000 * m_msPerSecond));
    ++m_pushFailures;
    answered(m_pushWatch, false, problemText(problem));
    if (wasOpen)
        Q_EMIT pushConnected(false);
}

void FeedRunner::pingPush()
{
    // No answer to the last ping: the connection is dead without knowing it.
    if (m_pongAwaited) {
        m_pushProblem = QStringLiteral("ping 没有回应");
        m_socket->abort();
        return;
    }
    m_pongAwaited = true;
    m_socket->ping();
}

void FeedRunner::pushMessage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (!m_pendingPush.isEmpty()) {
        // Behind the ones still waiting, so that revisions keep their order.
        m_pendingPush.append(bytes);
        m_pendingPushBytes += bytes.size();
        while (m_pendingPushBytes > kMaxPendingPushBytes && m_pendingPush.size() > 1)
            m_pendingPushBytes -= m_pendingPush.takeFirst().size();
        pushDelivered(true);
        return;
    }
    const IngestOutcome outcome = m_ingest->ingest(key(m_pushFeed), bytes, context());
    Q_EMIT ingested(outcome);
    if (outcome.writeFailed) {
        // Read but not stored: kept and written later, while the watchdog
        // shows that the source's writes fail.
        m_pendingPush.append(bytes);
        m_pendingPushBytes += bytes.size();
        m_watchdog.setWriteFailing(m_pushWatch, true);
        m_pushRetryTimer->start(int(scaled(kPushRetryS)));
    }
    pushDelivered(outcome.good || outcome.writeFailed);
}

// A message read counts as a good answer and makes the connection a
// productive one (the reconnect back-off starts afresh after it).
void FeedRunner::pushDelivered(bool good)
{
    if (good) {
        m_pushDelivered = true;
        m_pushFailures = 0;
    }
    answered(m_pushWatch, good, good ? QString() : QStringLiteral("推送消息未被接受 (见监测日志)"));
}

void FeedRunner::flushPush()
{
    while (!m_stopped && !m_pendingPush.isEmpty()) {
        // Stored now, read with the clock of now: the quake's age decides
        // whether it still alarms.
        const IngestOutcome outcome = m_ingest->ingest(key(m_pushFeed), m_pendingPush.first(), context());
        if (outcome.writeFailed) {
            if (!outcome.log.isEmpty())
                Q_EMIT ingested(outcome);
            m_pushRetryTimer->start(int(scaled(kPushRetryS)));
            return;
        }
        m_pendingPushBytes -= m_pendingPush.takeFirst().size();
        Q_EMIT ingested(outcome);
    }
    m_watchdog.setWriteFailing(m_pushWatch, false);
    watch();
}

void FeedRunner::answered(int watch, bool good, const QString &problem)
{
    m_watchdog.answered(watch, good, now(), problem);
    this->watch();
}

void FeedRunner::watch()
{
    for (const SourceWatchdog::Change &c : m_watchdog.check(now())) {
        const SourceState &s = m_watchdog.state(c.source);
        if (c.outage) {
            const qint64 minutes = std::max<qint64>(1, 3 * m_watchdog.intervalMs(c.source) / m_msPerSecond / 60);
            Q_EMIT watchdogNotice(QStringLiteral("[目录] %1 数据源中断: %2 分钟没有有效答复").arg(s.name).arg(minutes),
                                  true);
        } else {
            Q_EMIT watchdogNotice(QStringLiteral("[目录] %1 数据源已恢复").arg(s.name), false);
        }
    }
    const QList<SourceState> after = m_watchdog.states();
    bool changed = after.size() != m_lastStates.size();
    for (int i = 0; !changed && i < after.size(); ++i)
        changed = m_lastStates[i].health != after[i].health || m_lastStates[i].lastGoodMs != after[i].lastGoodMs
            || m_lastStates[i].problem != after[i].problem;
    if (changed) {
        m_lastStates = after;
        Q_EMIT statesChanged(after);
    }
    if (!m_watchTimer)
        return;
    const qint64 next = m_watchdog.nextCheckMs(now());
    if (m_stopped || next == 0)
        m_watchTimer->stop();
    else
        m_watchTimer->start(int(std::min<qint64>(next - now(), std::numeric_limits<int>::max())));
}
