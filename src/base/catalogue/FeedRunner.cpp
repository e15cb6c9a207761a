#include "base/catalogue/FeedRunner.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/net/FetchEngine.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>

namespace {

// A summary feed of 30 days is about 10 MB: room for more, but a runaway
// answer stops here.
constexpr qint64 kFeedMaxBytes = 16 * 1024 * 1024;
constexpr qint64 kPushMaxMessageBytes = 1024 * 1024;
constexpr int kFetchTimeoutS = 30;
constexpr int kWatchEveryS = 5;
constexpr int kPingEveryS = 60;
constexpr qint64 kMaxRetryS = 10 * 60;
constexpr qint64 kMaxReconnectS = 60;

QString key(int feed)
{
    return QString::fromLatin1(kCatalogueFeeds[feed].key);
}

QString name(int feed)
{
    return QString::fromUtf8(kCatalogueFeeds[feed].name);
}

} // namespace

FeedRunner::FeedRunner(const QString &databasePath, QObject *parent)
    : QObject(parent), m_ingest(new ReportIngest(databasePath))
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
    if (!m_ingest->open())
        Q_EMIT databaseFailed(m_ingest->error());

    m_engine = new FetchEngine(this);
    connect(m_engine, &FetchEngine::finished, this, &FeedRunner::fetched);
    const qint64 t = now();
    for (size_t i = 0; i < m_polls.size(); ++i) {
        Poll &p = m_polls[i];
        const CatalogueFeed &feed = kCatalogueFeeds[p.feed];
        p.watch = m_watchdog.addSource(key(p.feed), name(p.feed), scaled(feed.intervalS), t);
        p.timer = new QTimer(this);
        p.timer->setSingleShot(true);
        const int index = int(i);
        connect(p.timer, &QTimer::timeout, this, [this, index] { poll(index); });
        // Every source is asked at once: the catalogue fills at start.
        schedule(p, 0);
    }

    if (m_pushFeed >= 0) {
        m_pushWatch = m_watchdog.addSource(key(m_pushFeed), name(m_pushFeed),
                                           scaled(kCatalogueFeeds[m_pushFeed].intervalS), t);
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingMessageSize(kPushMaxMessageBytes);
        connect(m_socket, &QWebSocket::connected, this, &FeedRunner::pushUp);
        connect(m_socket, &QWebSocket::disconnected, this, &FeedRunner::pushDown);
        connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                pushDown();
        });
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

    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(int(scaled(kWatchEveryS)));
    connect(m_watchTimer, &QTimer::timeout, this, &FeedRunner::watch);
    m_watchTimer->start();
    watch();
}

void FeedRunner::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    for (Poll &p : m_polls) {
        if (p.timer)
            p.timer->stop();
        if (p.fetch && m_engine)
            m_engine->cancel(p.fetch);
        p.fetch = 0;
    }
    if (m_watchTimer)
        m_watchTimer->stop();
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    if (m_pingTimer)
        m_pingTimer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void FeedRunner::schedule(Poll &p, qint64 delayMs)
{
    if (m_stopped || p.resting)
        return;
    p.timer->start(int(std::max<qint64>(0, delayMs)));
}

void FeedRunner::poll(int index)
{
    Poll &p = m_polls[size_t(index)];
    if (m_stopped || p.resting || p.fetch)
        return;
    FetchRequest request;
    request.url = p.url;
    request.timeoutMs = int(scaled(kFetchTimeoutS));
    request.maxBytes = kFeedMaxBytes;
    // Ask only for what changed: the sources answer 304 when nothing did.
    if (!p.etag.isEmpty())
        request.headers.append({QByteArrayLiteral("If-None-Match"), p.etag});
    if (!p.lastModified.isEmpty())
        request.headers.append({QByteArrayLiteral("If-Modified-Since"), p.lastModified});
    p.lastTryMs = now();
    p.fetch = m_engine->start(request);
}

void FeedRunner::fetched(quint64 id, const FetchResult &result)
{
    auto it = std::find_if(m_polls.begin(), m_polls.end(), [id](const Poll &p) { return p.fetch == id; });
    if (it == m_polls.end())
        return;
    Poll &p = *it;
    p.fetch = 0;
    const CatalogueFeed &feed = kCatalogueFeeds[p.feed];
    bool good = result.notModified;
    if (result.ok) {
        // Validators only of an answer that was read: a refused answer must
        // come again in full.
        good = deliver(key(p.feed), result.body);
        if (good) {
            p.etag = result.etag;
            p.lastModified = result.lastModified;
        }
    } else if (!result.notModified && p.errors == 0) {
        // The first failure of a run of them; the watchdog tells of longer ones.
        Q_EMIT watchdogNotice(QStringLiteral("[目录] ") + name(p.feed) + QStringLiteral(" 获取失败: ") + result.error,
                              false);
    }
    p.errors = good ? 0 : p.errors + 1;
    answered(p.watch, good);
    const qint64 interval = scaled(feed.intervalS);
    schedule(p, good ? interval : retryDelayMs(interval, p.errors));
}

bool FeedRunner::deliver(const QString &source, const QByteArray &bytes)
{
    ParseContext context;
    context.nowMs = now();
    context.linkBase = m_linkBase;
    const IngestOutcome outcome = m_ingest->ingest(source, bytes, context);
    Q_EMIT ingested(outcome);
    return outcome.good;
}

void FeedRunner::setPollResting(bool resting)
{
    for (Poll &p : m_polls) {
        if (key(p.feed) != QLatin1String("emscfeed") || p.resting == resting)
            continue;
        p.resting = resting;
        m_watchdog.setResting(p.watch, resting, now());
        if (resting) {
            p.timer->stop();
        } else if (!p.fetch) {
            // Polls resume on their own schedule: a push that comes and goes
            // does not make the feed asked more often than its interval.
            const qint64 interval = scaled(kCatalogueFeeds[p.feed].intervalS);
            schedule(p, p.lastTryMs + (p.errors ? retryDelayMs(interval, p.errors) : interval) - now());
        }
    }
}

void FeedRunner::openPush()
{
    if (m_stopped)
        return;
    m_socket->open(QNetworkRequest(m_pushUrl));
}

void FeedRunner::pushUp()
{
    m_pushOpen = true;
    m_pushFailures = 0;
    m_pongAwaited = false;
    answered(m_pushWatch, true);
    m_watchdog.setResting(m_pushWatch, true, now());
    setPollResting(true);
    m_pingTimer->start();
    watch();
    Q_EMIT pushConnected(true);
}

void FeedRunner::pushDown()
{
    if (m_stopped || m_reconnectTimer->isActive())
        return;
    const bool wasOpen = m_pushOpen;
    m_pushOpen = false;
    m_pingTimer->stop();
    if (wasOpen) {
        m_watchdog.setResting(m_pushWatch, false, now());
        setPollResting(false);
    } else {
        answered(m_pushWatch, false);
    }
    m_reconnectTimer->start(int(reconnectDelayMs(m_pushFailures) / 1000 * m_msPerSecond));
    ++m_pushFailures;
    watch();
    if (wasOpen)
        Q_EMIT pushConnected(false);
}

void FeedRunner::pingPush()
{
    // No answer to the last ping: the connection is dead without knowing it.
    if (m_pongAwaited) {
        m_socket->abort();
        return;
    }
    m_pongAwaited = true;
    m_socket->ping();
}

void FeedRunner::pushMessage(const QString &text)
{
    deliver(key(m_pushFeed), text.toUtf8());
    answered(m_pushWatch, true);
}

void FeedRunner::answered(int watch, bool good)
{
    m_watchdog.answered(watch, good, now());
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
        changed = m_lastStates[i].health != after[i].health || m_lastStates[i].lastGoodMs != after[i].lastGoodMs;
    if (changed) {
        m_lastStates = after;
        Q_EMIT statesChanged(after);
    }
}
