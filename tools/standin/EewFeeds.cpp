#include "EewFeeds.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutexLocker>
#include <QTimeZone>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>
#include <cstdio>

namespace {

const char *const kAgencies[] = {"sc", "fj", "cenc", "cq", "cwa", "jma"};

QString localTime(qint64 ms, bool japan)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone((japan ? 9 : 8) * 3600));
    return t.toString(japan ? QStringLiteral("yyyy/MM/dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A point `km` away from (lat, lon) towards `bearingDeg`.
void offset(double lat, double lon, double km, double bearingDeg, double *outLat, double *outLon)
{
    constexpr double kRad = M_PI / 180.0;
    const double d = km / 6371.0;
    const double b = bearingDeg * kRad;
    const double la = lat * kRad;
    const double lo = lon * kRad;
    const double la2 = std::asin(std::sin(la) * std::cos(d) + std::cos(la) * std::sin(d) * std::cos(b));
    const double lo2 = lo + std::atan2(std::sin(b) * std::sin(d) * std::cos(la), std::cos(d) - std::sin(la) * std::sin(la2));
    *outLat = std::round(la2 / kRad * 1000) / 1000;
    *outLon = std::round(std::remainder(lo2 / kRad, 360.0) * 1000) / 1000;
}

} // namespace

EewFeeds::EewFeeds(const Options &options, QObject *parent)
    : QObject(parent), m_options(options), m_http(std::make_unique<LoopbackServer>()),
      m_server(new QWebSocketServer(QStringLiteral("eewpush"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &EewFeeds::onNewConnection);
    for (const char *a : kAgencies) {
        const QString agency = QLatin1String(a);
        m_http->setHandler(QStringLiteral("/%1_eew.json").arg(agency), [this, agency](const QString &, const QString &) {
            LoopbackServer::Response r;
            QMutexLocker lock(&m_mutex);
            r.headers.append({QByteArrayLiteral("Date"),
                              QLocale::c()
                                  .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                  .toLatin1()});
            if (!m_latest.contains(agency)) {
                r.status = 404;
                r.body = "no report yet";
                return r;
            }
            const QByteArray etag = m_etags.value(agency);
            r.headers.append({QByteArrayLiteral("ETag"), etag});
            // The request being answered is the server's last one.
            if (m_http->lastHeader("if-none-match") == etag) {
                r.status = 304;
                return r;
            }
            r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
            r.body = m_latest.value(agency);
            return r;
        });
    }
    m_scenarioClock.setSingleShot(true);
    connect(&m_scenarioClock, &QTimer::timeout, this, &EewFeeds::startScenario);
    m_tick.setInterval(100);
    connect(&m_tick, &QTimer::timeout, this, &EewFeeds::tick);
    seedLatest();
    m_heartbeat.setInterval(60 * 1000);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        for (QWebSocket *c : std::as_const(m_clients))
            heartbeat(c);
    });
}

EewFeeds::~EewFeeds() = default;

bool EewFeeds::listen(quint16 httpPort, quint16 pushPort)
{
    if (!m_http->listen(httpPort) || !m_server->listen(QHostAddress::LocalHost, pushPort))
        return false;
    m_scenarioClock.start(m_options.firstAfterS * 1000);
    m_tick.start();
    m_heartbeat.start();
    return true;
}

QString EewFeeds::httpBase() const
{
    return m_http->baseUrl();
}

QString EewFeeds::pushBase() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_server->serverPort());
}

QStringList EewFeeds::httpPaths() const
{
    QStringList paths;
    for (const char *a : kAgencies)
        paths << QStringLiteral("/%1_eew.json").arg(QLatin1String(a));
    return paths;
}

QByteArray EewFeeds::message(const Report &r, bool typed)
{
    const bool japan = r.agency == QLatin1String("jma");
    QJsonObject o;
    if (typed)
        o.insert(QStringLiteral("type"), r.agency + QStringLiteral("_eew"));
    if (japan) {
        o.insert(QStringLiteral("EventID"), r.eventId);
        o.insert(QStringLiteral("Serial"), r.num);
        o.insert(QStringLiteral("AnnouncedTime"), localTime(r.originMs + 5000 + r.num * 3000, true));
        o.insert(QStringLiteral("Hypocenter"), r.place);
        o.insert(QStringLiteral("isTraining"), r.isTraining);
        o.insert(QStringLiteral("isAssumption"), false);
        o.insert(QStringLiteral("MaxIntensity"), QStringLiteral("4"));
    } else {
        // Sichuan's and Fujian's feeds number the reports "<id>_<n>" and spell the magnitude their way.
        const bool provincial = r.agency == QLatin1String("sc") || r.agency == QLatin1String("fj");
        o.insert(QStringLiteral("EventID"), provincial ? r.eventId + QStringLiteral("_%1").arg(r.num) : r.eventId);
        o.insert(QStringLiteral("ReportNum"), r.num);
        o.insert(QStringLiteral("ReportTime"), localTime(r.originMs + 5000 + r.num * 3000, false));
        o.insert(QStringLiteral("HypoCenter"), r.place);
        o.insert(QStringLiteral("MaxIntensity"), std::round((r.mag * 1.3 - 0.3) * 10) / 10);
    }
    o.insert(QStringLiteral("OriginTime"), localTime(r.originMs, japan));
    o.insert(QStringLiteral("Latitude"), r.lat);
    o.insert(QStringLiteral("Longitude"), r.lon);
    o.insert(r.agency == QLatin1String("cenc") ? QStringLiteral("Magnitude") : QStringLiteral("Magunitude"), r.mag);
    o.insert(QStringLiteral("Depth"), r.depthKm > 0 ? QJsonValue(r.depthKm) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("isFinal"), r.isFinal);
    o.insert(QStringLiteral("isCancel"), r.isCancel);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QList<EewFeeds::Step> EewFeeds::scenario(int index, qint64 startMs) const
{
    QList<Step> steps;
    const QString id = QDateTime::fromMSecsSinceEpoch(startMs, QTimeZone(8 * 3600)).toString(QStringLiteral("yyyyMMddHHmmss"));
    Report r;
    r.originMs = startMs - 4000;
    switch (index % 5) {
    case 0: {
        // Three reports of one quake, 60 km from the place, growing.
        offset(m_options.lat, m_options.lon, 60, 300, &r.lat, &r.lon);
        r.agency = QStringLiteral("sc");
        r.eventId = id + QStringLiteral(".0001");
        r.place = QStringLiteral("四川演示地点附近");
        const double mags[] = {5.1, 5.6, 5.8};
        for (int i = 0; i < 3; ++i) {
            Report x = r;
            x.num = i + 1;
            x.mag = mags[i];
            x.depthKm = i == 0 ? 0 : 12;
            x.isFinal = i == 2;
            steps.append({qint64(i) * 3000, x});
        }
        break;
    }
    case 1: {
        // One quake, two agencies: Sichuan's bureau first, the national network 2 s later.
        offset(m_options.lat, m_options.lon, 120, 200, &r.lat, &r.lon);
        r.agency = QStringLiteral("sc");
        r.eventId = id + QStringLiteral(".0002");
        r.place = QStringLiteral("四川演示地点南部");
        r.mag = 4.9;
        steps.append({0, r});
        Report c = r;
        c.agency = QStringLiteral("cenc");
        c.eventId = id + QStringLiteral(".0002");
        c.originMs += 1000;
        c.lat += 0.04;
        c.mag = 5.0;
        c.place = QStringLiteral("四川某地");
        steps.append({2000, c});
        Report c2 = c;
        c2.num = 2;
        c2.mag = 5.2;
        steps.append({5000, c2});
        break;
    }
    case 2: {
        // A Japanese report and its cancel.
        r.agency = QStringLiteral("jma");
        r.eventId = id;
        r.lat = 35.7;
        r.lon = 140.1;
        r.depthKm = 50;
        r.mag = 4.5;
        r.place = QStringLiteral("千葉県北西部");
        steps.append({0, r});
        Report x = r;
        x.num = 2;
        x.isCancel = true;
        steps.append({4000, x});
        break;
    }
    case 3:
        // A training report.
        r.agency = QStringLiteral("jma");
        r.eventId = id + QStringLiteral("9");
        r.lat = 33.0;
        r.lon = 135.0;
        r.depthKm = 20;
        r.mag = 7.0;
        r.place = QStringLiteral("紀伊半島沖（訓練）");
        r.isTraining = true;
        steps.append({0, r});
        break;
    default:
        // A stale report: the quake was ten minutes ago.
        offset(m_options.lat, m_options.lon, 90, 60, &r.lat, &r.lon);
        r.agency = QStringLiteral("cenc");
        r.eventId = id + QStringLiteral(".0005");
        r.originMs = startMs - 10 * 60 * 1000;
        r.mag = 4.2;
        r.place = QStringLiteral("四川演示地点东北（迟到）");
        steps.append({0, r});
        break;
    }
    return steps;
}

void EewFeeds::startScenario()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Step &s : scenario(m_next++, now))
        m_pending.append({now + s.atMs, s.report});
    if (m_options.everyS > 0)
        m_scenarioClock.start(m_options.everyS * 1000);
    tick();
}

void EewFeeds::tick()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (!m_pending.isEmpty() && m_pending.first().first <= now)
        publish(m_pending.takeFirst().second);
}

void EewFeeds::setLatest(const Report &r)
{
    const QByteArray body = message(r, false);
    QMutexLocker lock(&m_mutex);
    m_latest.insert(r.agency, body);
    m_etags.insert(r.agency, '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(16) + '"');
}

// The real endpoints always answer their feed's last report, on a quiet day
// one from days ago: each feed starts with one, three days old, away from
// the scenarios' place. It is not sent on the socket.
void EewFeeds::seedLatest()
{
    const qint64 origin = QDateTime::currentMSecsSinceEpoch() - 3 * 24 * 3600 * 1000LL;
    int n = 0;
    for (const char *a : kAgencies) {
        Report r;
        r.agency = QLatin1String(a);
        r.originMs = origin + n * 3600 * 1000LL;
        r.eventId = QDateTime::fromMSecsSinceEpoch(r.originMs, QTimeZone(8 * 3600)).toString(QStringLiteral("yyyyMMddHHmmss"))
            + QStringLiteral(".%1").arg(++n, 4, 10, QLatin1Char('0'));
        r.mag = 3.1;
        r.isFinal = true;
        if (r.agency == QLatin1String("jma")) {
            r.lat = 36.1;
            r.lon = 139.9;
            r.depthKm = 40;
            r.place = QStringLiteral("茨城県南部");
        } else {
            offset(m_options.lat, m_options.lon, 400, 45 * n, &r.lat, &r.lon);
            r.place = QStringLiteral("演示地点远处（三天前）");
        }
        setLatest(r);
    }
}

void EewFeeds::publish(const Report &r)
{
    const QByteArray typed = message(r, true);
    setLatest(r);
    if (m_options.verbose) {
        std::printf("eew: %s\n", typed.constData());
        std::fflush(stdout);
    }
    for (QWebSocket *c : std::as_const(m_clients))
        c->sendTextMessage(QString::fromUtf8(typed));
}

void EewFeeds::heartbeat(QWebSocket *client)
{
    static int id = 0;
    client->sendTextMessage(QStringLiteral(R"({"type":"heartbeat","ver":22,"id":"%1","timestamp":%2})")
                                .arg(++id)
                                .arg(QDateTime::currentMSecsSinceEpoch()));
}

void EewFeeds::onNewConnection()
{
    while (QWebSocket *c = m_server->nextPendingConnection()) {
        if (c->requestUrl().path() != QLatin1String("/all_eew")) {
            c->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            c->deleteLater();
            continue;
        }
        c->setParent(this);
        m_clients.append(c);
        connect(c, &QWebSocket::textMessageReceived, c, [c](const QString &text) {
            if (text.trimmed() == QLatin1String("ping"))
                c->sendTextMessage(QStringLiteral(R"({"type":"pong","timestamp":%1})").arg(QDateTime::currentMSecsSinceEpoch()));
        });
        connect(c, &QWebSocket::disconnected, this, [this, c] {
            m_clients.removeAll(c);
            c->deleteLater();
        });
        heartbeat(c);
    }
}
