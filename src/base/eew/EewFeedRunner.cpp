#include "base/eew/EewFeedRunner.h"

#include "base/eew/EewFeeds.h"
#include "base/eew/EewParsers.h"
#include "base/eew/EewStore.h"
#include "base/catalogue/FeedRunner.h"
#include "base/net/FeedPolls.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QWebSocket>

#include <algorithm>

namespace {

// A report is a few hundred bytes; the feeds' lists tens of kilobytes.
constexpr qint64 kFeedMaxBytes = 256 * 1024;
constexpr qint64 kPushMaxMessageBytes = 256 * 1024;
constexpr qint64 kPushMaxFrameBytes = 256 * 1024;
constexpr int kPollEveryS = 5;
constexpr int kFetchTimeoutS = 10;
constexpr int kQuietS = 90;        // nothing heard: ping
constexpr int kPongWaitS = 15;     // no pong within this: reconnect
constexpr int kPushHeldS = 60;     // a connection up this long counts as a good one
constexpr int kExpireEveryS = 60;
constexpr int kClockSamples = 16;
constexpr qint64 kOffsetStepMs = 100;

// The server's clock from an HTTP Date header ("Sun, 06 Nov 1994 08:49:37 GMT"), 0 when absent.
qint64 dateHeaderMs(const QByteArray &date)
{
    if (date.isEmpty())
        return 0;
    QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(date).trimmed(),
                                          QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!t.isValid())
        return 0;
    t.setTimeZone(QTimeZone::utc());
    return t.toMSecsSinceEpoch();
}

} // namespace

EewFeedRunner::EewFeedRunner(const QString &databasePath, QObject *parent)
    : QObject(parent), m_store(std::make_unique<EewStore>(databasePath))
{
    for (int i = 0; i < kEewFeedCount; ++i) {
        if (kEewFeeds[i].push) {
            m_pushUrl = QUrl(EewFeedUrl(kEewFeeds[i]));
        } else {
            Poll p;
            p.feed = i;
            p.url = QUrl(EewFeedUrl(kEewFeeds[i]));
            m_polls.push_back(p);
        }
    }
}

EewFeedRunner::~EewFeedRunner()
{
    stop();
}

qint64 EewFeedRunner::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void EewFeedRunner::start()
{
    m_storeOpen = m_store->open();
    if (!m_storeOpen)
        Q_EMIT databaseFailed(m_store->error());

    m_feedPolls = new FeedPolls(int(m_polls.size()), this);
    connect(m_feedPolls, &FeedPolls::due, this, &EewFeedRunner::poll);
    connect(m_feedPolls, &FeedPolls::fetched, this, &EewFeedRunner::fetched);

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(kPushMaxMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kPushMaxFrameBytes);
    connect(m_socket, &QWebSocket::connected, this, &EewFeedRunner::pushUp);
    connect(m_socket, &QWebSocket::disconnected, this, &EewFeedRunner::pushDown);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            pushDown();
        } else if (!m_pushOpen) {
            // A refused upgrade leaves the connection open for as long as the
            // server likes: the try ends here.
            m_socket->abort();
            pushDown();
        }
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &EewFeedRunner::pushMessage);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this] {
        // The feed speaks text only; a binary message is still a sign of life.
        m_lastHeardMs = now();
    });
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &EewFeedRunner::openPush);
    // The silence of the socket is looked at when it could call for a ping
    // or a reconnection, not on a fixed beat: on a live connection that is
    // once a minute or so, whatever the heartbeat.
    m_quietTimer = new QTimer(this);
    m_quietTimer->setSingleShot(true);
    connect(m_quietTimer, &QTimer::timeout, this, &EewFeedRunner::quietCheck);
    m_expireTimer = new QTimer(this);
    m_expireTimer->setInterval(int(scaled(kExpireEveryS)));
    connect(m_expireTimer, &QTimer::timeout, this, [this] { m_book.expire(now()); });
    m_expireTimer->start();
    m_drillTimer = new QTimer(this);
    m_drillTimer->setSingleShot(true);
    connect(m_drillTimer, &QTimer::timeout, this, &EewFeedRunner::drillStep);

    // Until the socket is up the endpoints are the path.
    pollAll();
    openPush();
}

void EewFeedRunner::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_feedPolls)
        m_feedPolls->stop();
    for (QTimer *t : {m_reconnectTimer, m_quietTimer, m_expireTimer, m_drillTimer}) {
        if (t)
            t->stop();
    }
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void EewFeedRunner::setSettings(const EewSettings &settings)
{
    m_book.setSettings(settings);
}

void EewFeedRunner::setHome(bool set, double lat, double lon)
{
    m_home = EewHome{set, lat, lon};
    m_book.setHome(m_home);
}

void EewFeedRunner::schedule(int index, qint64 delayMs)
{
    if (m_stopped)
        return;
    m_feedPolls->schedule(index, delayMs);
}

void EewFeedRunner::pollAll()
{
    for (size_t i = 0; i < m_polls.size(); ++i) {
        if (!m_feedPolls->fetching(int(i)))
            schedule(int(i), 0);
    }
}

void EewFeedRunner::poll(int index)
{
    Poll &p = m_polls[size_t(index)];
    if (m_stopped || m_feedPolls->fetching(index))
        return;
    FetchRequest request;
    request.url = p.url;
    request.timeoutMs = int(scaled(kFetchTimeoutS));
    request.maxBytes = kFeedMaxBytes;
    request.headers = ConditionalHeaders(p.etag, p.lastModified);
    m_feedPolls->fetch(index, request);
}

void EewFeedRunner::fetched(int index, const FetchResult &result)
{
    Poll &p = m_polls[size_t(index)];
    const QString agency = QString::fromLatin1(kEewFeeds[p.feed].key);
    const qint64 received = now();
    if (const qint64 server = dateHeaderMs(result.date))
        addClockSample(server, received, true);

    bool good = result.notModified;
    if (result.ok) {
        good = true;
        if (result.body != p.lastBody) {
            p.lastBody = result.body;
            const EewParsed parsed = ParseEewFeed(agency, result.body, received + m_offsetMs);
            if (parsed.kind == EewParsed::Report) {
                if (!parsed.note.isEmpty())
                    Q_EMIT logLine(parsed.note);
                EewReport r = parsed.report;
                r.receivedMs = received;
                handleReport(r, false);
            } else if (parsed.kind == EewParsed::Refused) {
                Q_EMIT logLine(parsed.reason);
                good = false;
            }
        }
        if (good) {
            p.etag = result.etag;
            p.lastModified = result.lastModified;
        }
    } else if (!result.notModified && p.errors == 0) {
        Q_EMIT logLine(QStringLiteral("[预警] %1 获取失败: %2").arg(EewAgencyName(agency), result.error));
    }
    p.errors = good ? 0 : p.errors + 1;
    // While the socket is up one round is enough; it catches up after a (re)connection.
    if (m_pushOpen && p.errors == 0)
        return;
    const qint64 interval = scaled(kPollEveryS);
    schedule(index, good ? interval : FeedRunner::retryDelayMs(interval, p.errors));
}

void EewFeedRunner::openPush()
{
    if (m_stopped)
        return;
    m_socket->open(QNetworkRequest(m_pushUrl));
}

void EewFeedRunner::pushUp()
{
    m_pushOpen = true;
    // A handshake alone does not make the connection a good one: a peer that
    // closes right after it is tried again no sooner than any failed try.
    m_pushDelivered = false;
    m_pushUpMs = now();
    m_pingSent = false;
    m_lastHeardMs = now();
    m_quietTimer->start(int(std::max<qint64>(1, scaled(kQuietS))));
    // Whatever came while the socket was away.
    pollAll();
    Q_EMIT connectionChanged(true);
}

void EewFeedRunner::pushDown()
{
    if (m_stopped || m_reconnectTimer->isActive())
        return;
    const bool wasOpen = m_pushOpen;
    m_pushOpen = false;
    m_quietTimer->stop();
    // The endpoints carry the warnings until the socket is back.
    for (size_t i = 0; i < m_polls.size(); ++i) {
        if (!m_feedPolls->fetching(int(i)) && !m_feedPolls->scheduled(int(i)))
            schedule(int(i), 0);
    }
    // A connection that delivered a message or stayed up a minute starts the
    // back-off afresh.
    if (wasOpen && (m_pushDelivered || now() - m_pushUpMs >= scaled(kPushHeldS)))
        m_pushFailures = 0;
    m_reconnectTimer->start(int(FeedRunner::reconnectDelayMs(m_pushFailures) / 1000 * m_msPerSecond));
    ++m_pushFailures;
    if (wasOpen) {
        Q_EMIT logLine(QStringLiteral("[预警] 推送连接已断开，改为轮询"));
        Q_EMIT connectionChanged(false);
    }
}

void EewFeedRunner::quietCheck()
{
    if (!m_pushOpen)
        return;
    const qint64 quiet = now() - m_lastHeardMs;
    if (m_pingSent && quiet >= scaled(kQuietS + kPongWaitS)) {
        // The connection died without either end hearing of it.
        m_pingSent = false;
        m_socket->abort();
        return;
    }
    if (!m_pingSent && quiet >= scaled(kQuietS)) {
        m_pingSent = true;
        m_socket->sendTextMessage(QStringLiteral("ping"));
    }
    // Whatever was heard since the last look moves the next one on.
    const qint64 due = m_lastHeardMs + scaled(m_pingSent ? kQuietS + kPongWaitS : kQuietS);
    m_quietTimer->start(int(std::max<qint64>(1, due - now())));
}

void EewFeedRunner::pushMessage(const QString &text)
{
    const qint64 received = now();
    m_lastHeardMs = received;
    m_pingSent = false;
    const EewParsed parsed = ParseEewMessage(text.toUtf8(), received + m_offsetMs);
    switch (parsed.kind) {
    case EewParsed::Report: {
        m_pushDelivered = true;
        if (!parsed.note.isEmpty())
            Q_EMIT logLine(parsed.note);
        EewReport r = parsed.report;
        r.receivedMs = received;
        handleReport(r, true);
        break;
    }
    case EewParsed::Heartbeat:
        if (parsed.serverMs)
            addClockSample(parsed.serverMs, received, false);
        // The server counts the client alive by its answers.
        m_socket->sendTextMessage(QStringLiteral("ping"));
        break;
    case EewParsed::Pong:
        if (parsed.serverMs)
            addClockSample(parsed.serverMs, received, false);
        break;
    case EewParsed::Ignored:
        break;
    case EewParsed::Refused:
        Q_EMIT logLine(parsed.reason);
        break;
    }
}

void EewFeedRunner::handleReport(const EewReport &report, bool fromPush)
{
    // Switched off: the feeds are read (the clock stays right) but nothing is shown or kept; the drill still plays.
    if (!m_book.settings().enabled && !report.isDrill)
        return;
    const EewBook::Outcome o = m_book.add(report, now(), m_offsetMs);
    if (o.kind == EewBook::Outcome::Ignored) {
        // The endpoints repeat what the socket brought: only the socket's own
        // repeats are worth a line.
        if (fromPush)
            Q_EMIT logLine(o.reason);
        return;
    }
    if (!report.isDrill && m_storeOpen) {
        if (m_store->store(report, o.warning))
            Q_EMIT recordChanged();
        else
            Q_EMIT logLine(QStringLiteral("[预警] 记录失败: ") + m_store->error());
    }
    if (o.kind == EewBook::Outcome::Shown)
        Q_EMIT warningChanged(o.warning);
}

void EewFeedRunner::addClockSample(qint64 serverMs, qint64 localMs, bool wholeSeconds)
{
    m_clock.append(EewClockSample{serverMs, localMs, wholeSeconds});
    while (m_clock.size() > kClockSamples)
        m_clock.removeFirst();
    const qint64 offset = EewEstimateClockOffset(m_clock);
    if (std::llabs(offset - m_offsetMs) > kOffsetStepMs) {
        m_offsetMs = offset;
        Q_EMIT clockOffsetChanged(offset);
    }
}

void EewFeedRunner::playDrill()
{
    if (!m_home.set) {
        Q_EMIT logLine(QStringLiteral("[预警] 演练需要先设置住地"));
        return;
    }
    m_drillStartMs = now();
    m_drill = EewDrillScenario(m_home, m_drillStartMs + m_offsetMs);
    drillStep();
}

void EewFeedRunner::drillStep()
{
    if (m_drill.isEmpty() || m_stopped)
        return;
    const QPair<qint64, EewReport> step = m_drill.takeFirst();
    EewReport r = step.second;
    r.receivedMs = now();
    handleReport(r, false);
    if (!m_drill.isEmpty()) {
        const qint64 due = m_drillStartMs + m_drill.first().first * m_msPerSecond / 1000;
        m_drillTimer->start(int(std::max<qint64>(0, due - now())));
    }
}

void EewFeedRunner::requestRecords(int limit, bool withTraining)
{
    Q_EMIT records(m_storeOpen ? m_store->records(limit, withTraining) : QList<EewRecordRow>());
}

void EewFeedRunner::requestWarningReports(const QString &warningId)
{
    Q_EMIT warningReports(warningId, m_storeOpen ? m_store->reports(warningId) : QList<EewReport>());
}
