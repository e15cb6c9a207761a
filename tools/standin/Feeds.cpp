/*
 * Builds earthquake feed bodies in the shapes of the USGS day summary, EMSC features and queries,
 * and a CENC speed-search answer, all from one quake catalogue. Each agency's view shifts time,
 * place, depth and magnitude by fixed per-quake offsets taken from hashes, so the same quake
 * always looks the same. A quake counts as revised once reviseMs has passed since its origin, and
 * that changes its magnitude, status and update time. Conditional::answer wraps a body with ETag
 * and Last-Modified validators, answers 304 when they match and gzips on request. FeedPush polls
 * the catalogue every 250 ms and pushes a "create" message for each new quake and an "update"
 * message once it becomes revised, treating whatever the catalogue held at construction as already
 * sent.
 */
#include "Feeds.h"

#include <QCryptographicHash>
#include <QJsonArray>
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

constexpr qint64 kDayMs = 24 * 3600 * 1000LL;

// A fixed number in [-1, 1) per quake and purpose, so that every answer shows
// the same quake the same way.
double jitter(const Quake &q, int salt)
{
    // The salt changes the hash seed, so each purpose gets its own offset for the same quake. For
    // example, h % 20001 = 15000 gives 0.5 and h % 20001 = 0 gives -1.0.
    const quint32 h = quint32(qHash(q.id, size_t(salt) * 2654435761u));
    return (h % 20001) / 10000.0 - 1.0;
}

double round1(double v)
{
    // For example, 4.26 becomes 42.6, which rounds to 43 and gives 4.3.
    return std::round(v * 10.0) / 10.0;
}

double round3(double v)
{
    return std::round(v * 1000.0) / 1000.0;
}

qint64 originMs(const Quake &q)
{
    return q.time.toMSecsSinceEpoch();
}

bool revised(const Quake &q, qint64 nowMs, qint64 reviseMs)
{
    // The test is inclusive. With reviseMs = 600000, a quake becomes revised exactly 600000 ms
    // after its origin.
    return nowMs >= originMs(q) + reviseMs;
}

// Each agency's view of a quake.
struct View {
    qint64 timeMs;
    double lat;
    double lon;
    double depth;
    double mag;
    // The time this agency last changed its report, which the feeds write as the update time.
    qint64 updatedMs;
    bool reviewed;
};

// Before revision the magnitude is 0.2 lower but never below 2.5, so M3.0 shows 2.8 and M2.6 shows
// 2.5. The update time is then origin + 40 s. After revision the true magnitude shows, with update
// time origin + reviseMs. Depth is always 0 to 8 km deeper than the catalogue's.
View usgsView(const Quake &q, qint64 nowMs, qint64 reviseMs)
{
    const bool done = revised(q, nowMs, reviseMs);
    return View{originMs(q) + qint64(jitter(q, 1) * 2500), round3(q.latitude + jitter(q, 2) * 0.15),
                round3(q.longitude + jitter(q, 3) * 0.15), round3(q.depthKm + jitter(q, 4) * 4 + 4),
                round1(done ? q.magnitude : std::max(2.5, q.magnitude - 0.2)),
                originMs(q) + (done ? reviseMs : 40 * 1000), done};
}

View emscView(const Quake &q, qint64 nowMs, qint64 reviseMs)
{
    const bool done = revised(q, nowMs, reviseMs);
    // Whole tenths of a second, as this feed writes its times.
    const qint64 time = (originMs(q) + qint64(jitter(q, 5) * 3000)) / 100 * 100;
    // The magnitude is 0.1 low before revision and 0.1 high after. Depth is whole kilometres,
    // never under 2. The revised update time is origin + 1.1 × reviseMs, e.g. 660000 ms for
    // reviseMs 600000, or origin + 70 s before revision.
    return View{time, round3(q.latitude + jitter(q, 6) * 0.1), round3(q.longitude + jitter(q, 7) * 0.1),
                std::round(std::max(2.0, q.depthKm + jitter(q, 8) * 5)),
                round1(done ? q.magnitude + 0.1 : q.magnitude - 0.1),
                originMs(q) + (done ? reviseMs * 11 / 10 : 70 * 1000), done};
}

// Only usgsDay applies this filter, so the EMSC and CENC answers still list small domestic quakes.
bool inUsgs(const Quake &q)
{
    // Small quakes inside China are not in the world feed.
    return !q.domestic || q.magnitude >= 3.5;
}

const char *const kDirections[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                   "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};

QString usgsPlace(const Quake &q)
{
    // The distance runs from 3 to 83 km, e.g. jitter 0 gives 43 km. For the direction, jitter 1.0
    // gives index 16, and % 16 folds that back to "N".
    const int km = 3 + int((jitter(q, 9) + 1) * 40);
    const int direction = int((jitter(q, 10) + 1) * 8) % 16;
    return QStringLiteral("%1 km %2 of %3").arg(km).arg(QLatin1String(kDirections[direction]), q.town);
}

QString beijing(qint64 ms)
{
    // A fixed +8 hour offset with no daylight saving, so the result does not depend on the host's
    // zone.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(8 * 3600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale keeps day and month names in English whatever the system locale is.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

QDateTime parseHttpDate(const QByteArray &text)
{
    QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(text).trimmed(),
                                          QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // The parsed wall time is taken as UTC. Text that does not match the format gives an invalid
    // QDateTime, which the caller checks.
    t.setTimeZone(QTimeZone::utc());
    return t;
}

quint32 crc32(const QByteArray &data)
{
    // The 256-entry table is built once, on the first call, and reused for every later checksum.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The all-ones start value and the final inversion frame the result that the gzip trailer
    // stores.
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendLe32(QByteArray &out, quint32 v)
{
    // Least significant byte first, e.g. 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

namespace Feeds {

QString isoTime(qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    // Only tenths of a second are written, so a time ending in 987 ms ends ".9Z".
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + QString::number((ms % 1000) / 100) + QLatin1Char('Z');
}

QString usgsId(const Quake &q)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The id holds four base-36 digits of a seeded hash, lowest digit first, so distinct quakes
    // can share an id. For example, h = 37 gives "11" and then "00".
    quint32 h = quint32(qHash(q.id, 77u));
    QString id = QStringLiteral("us7000");
    for (int i = 0; i < 4; ++i) {
        id += QLatin1Char(digits[h % 36]);
        h /= 36;
    }
    return id;
}

QString emscId(const Quake &q)
{
    // The date comes from the quake's own time spec, followed by a three-digit number from 100 to
    // 999.
    return q.time.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_0000")
        + QString::number(100 + quint32(qHash(q.id, 31u)) % 900);
}

QByteArray usgsDay(const QList<Quake> &quakes, qint64 nowMs, qint64 reviseMs, const QString &base)
{
    QJsonArray features;
    qint64 generated = 0;
    for (const Quake &q : quakes) {
        if (!inUsgs(q) || originMs(q) < nowMs - kDayMs || originMs(q) > nowMs)
            continue;
        const View v = usgsView(q, nowMs, reviseMs);
        const QString id = usgsId(q);
        generated = std::max(generated, v.updatedMs);
        const QString place = usgsPlace(q);
        // Some derived fields: alert turns yellow at M6.5, tsunami is 1 only for non-domestic M7+
        // quakes, and sig = round(mag² × 12), so M5.0 gives 300. code drops the first two
        // characters, so "us70001100" becomes "70001100".
        QJsonObject p{
            {QStringLiteral("mag"), v.mag},
            {QStringLiteral("place"), place},
            {QStringLiteral("time"), v.timeMs},
            {QStringLiteral("updated"), v.updatedMs},
            {QStringLiteral("tz"), QJsonValue::Null},
            {QStringLiteral("url"), base + QStringLiteral("/earthquakes/eventpage/") + id},
            {QStringLiteral("detail"), base + QStringLiteral("/earthquakes/feed/v1.0/detail/") + id
                                           + QStringLiteral(".geojson")},
            {QStringLiteral("felt"), QJsonValue::Null},
            {QStringLiteral("cdi"), QJsonValue::Null},
            {QStringLiteral("mmi"), QJsonValue::Null},
            {QStringLiteral("alert"), v.mag >= 6.5 ? QJsonValue(QStringLiteral("yellow")) : QJsonValue::Null},
            {QStringLiteral("status"), v.reviewed ? QStringLiteral("reviewed") : QStringLiteral("automatic")},
            {QStringLiteral("tsunami"), v.mag >= 7.0 && !q.domestic ? 1 : 0},
            {QStringLiteral("sig"), int(std::round(v.mag * v.mag * 12))},
            {QStringLiteral("net"), QStringLiteral("us")},
            {QStringLiteral("code"), id.mid(2)},
            {QStringLiteral("ids"), QLatin1Char(',') + id + QLatin1Char(',')},
            {QStringLiteral("sources"), QStringLiteral(",us,")},
            {QStringLiteral("types"), QStringLiteral(",origin,phase-data,")},
            {QStringLiteral("nst"), QJsonValue::Null},
            {QStringLiteral("dmin"), round3(1 + jitter(q, 11))},
            {QStringLiteral("rms"), round3(0.7 + jitter(q, 12) * 0.3)},
            {QStringLiteral("gap"), int(40 + jitter(q, 13) * 30)},
            {QStringLiteral("magType"), v.mag >= 5.5 ? QStringLiteral("mww") : QStringLiteral("mb")},
            {QStringLiteral("type"), QStringLiteral("earthquake")},
            {QStringLiteral("title"), QStringLiteral("M %1 - %2").arg(v.mag, 0, 'f', 1).arg(place)},
        };
        // The coordinates follow GeoJSON order: longitude, latitude, then depth.
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("properties"), p},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                         {QStringLiteral("coordinates"), QJsonArray{v.lon, v.lat, v.depth}}}},
            {QStringLiteral("id"), id},
        });
    }
    const QJsonObject metadata{
        {QStringLiteral("generated"), generated},
        {QStringLiteral("url"), base + QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson")},
        {QStringLiteral("title"), QStringLiteral("USGS Magnitude 2.5+ Earthquakes, Past Day")},
        {QStringLiteral("status"), 200},
        {QStringLiteral("api"), QStringLiteral("1.10.3")},
        {QStringLiteral("count"), features.size()},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                     {QStringLiteral("metadata"), metadata},
                                     {QStringLiteral("features"), features}})
        .toJson(QJsonDocument::Compact);
}

// Depth is positive in the properties but negative in the coordinates. auth names CENC for
// domestic quakes.
static QJsonObject emscFeatureObject(const Quake &q, qint64 nowMs, qint64 reviseMs)
{
    const View v = emscView(q, nowMs, reviseMs);
    const QString unid = emscId(q);
    const QJsonObject p{
        {QStringLiteral("source_id"), QString::number(1600000 + quint32(qHash(q.id, 5u)) % 100000)},
        {QStringLiteral("source_catalog"), QStringLiteral("EMSC-RTS")},
        {QStringLiteral("lastupdate"), isoTime(v.updatedMs)},
        {QStringLiteral("time"), isoTime(v.timeMs)},
        {QStringLiteral("flynn_region"), q.region},
        {QStringLiteral("lat"), v.lat},
        {QStringLiteral("lon"), v.lon},
        {QStringLiteral("depth"), v.depth},
        {QStringLiteral("evtype"), QStringLiteral("ke")},
        {QStringLiteral("auth"), q.domestic ? QStringLiteral("CENC") : QStringLiteral("EMSC")},
        {QStringLiteral("mag"), v.mag},
        {QStringLiteral("magtype"), v.mag >= 5.5 ? QStringLiteral("mw") : QStringLiteral("m")},
        {QStringLiteral("unid"), unid},
    };
    return QJsonObject{
        {QStringLiteral("geometry"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                     {QStringLiteral("coordinates"), QJsonArray{v.lon, v.lat, -v.depth}}}},
        {QStringLiteral("type"), QStringLiteral("Feature")},
        {QStringLiteral("id"), unid},
        {QStringLiteral("properties"), p},
    };
}

QByteArray emscFeature(const Quake &q, qint64 nowMs, qint64 reviseMs)
{
    return QJsonDocument(emscFeatureObject(q, nowMs, reviseMs)).toJson(QJsonDocument::Compact);
}

// Catalogue order is kept. Quakes with a future origin are skipped, and collection stops at limit,
// so a limit of 0 or less gives an empty list. totalCount reports the number returned, not the
// catalogue size.
QByteArray emscQuery(const QList<Quake> &quakes, qint64 nowMs, qint64 reviseMs, int limit)
{
    QJsonArray features;
    for (const Quake &q : quakes) {
        if (features.size() >= limit)
            break;
        if (originMs(q) <= nowMs)
            features.append(emscFeatureObject(q, nowMs, reviseMs));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                     {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("totalCount"),
                                                                               features.size()}}},
                                     {QStringLiteral("features"), features}})
        .toJson(QJsonDocument::Compact);
}

// Items are numbered 400001 upward in catalogue order. Every value is a string. SAVE_TIME is eight
// minutes after the origin, in Beijing time.
QByteArray cencSpeedSearch(const QList<Quake> &quakes, qint64 nowMs)
{
    QJsonArray items;
    int n = 0;
    for (const Quake &q : quakes) {
        if (originMs(q) < nowMs - kDayMs || originMs(q) > nowMs)
            continue;
        const QString time = beijing(originMs(q));
        items.append(QJsonObject{
            {QStringLiteral("id"), QString::number(400000 + (++n))},
            {QStringLiteral("CATA_ID"), q.id},
            {QStringLiteral("SAVE_TIME"), beijing(originMs(q) + 8 * 60 * 1000)},
            {QStringLiteral("O_TIME"), time},
            {QStringLiteral("EPI_LAT"), QString::number(q.latitude, 'f', 2)},
            {QStringLiteral("EPI_LON"), QString::number(q.longitude, 'f', 2)},
            {QStringLiteral("EPI_DEPTH"), QString::number(q.depthKm)},
            {QStringLiteral("AUTO_FLAG"), QStringLiteral("M")},
            {QStringLiteral("EQ_TYPE"), QStringLiteral("M")},
            {QStringLiteral("O_TIME_FRA"), QStringLiteral("0")},
            {QStringLiteral("M"), QString::number(q.magnitude, 'f', 1)},
            {QStringLiteral("M_MS"), QStringLiteral("0")},
            {QStringLiteral("M_ML"), QStringLiteral("0")},
            {QStringLiteral("LOCATION_C"), q.place},
            {QStringLiteral("LOCATION_S"), QStringLiteral("")},
            {QStringLiteral("IS_DEL"), QStringLiteral("")},
            {QStringLiteral("NEW_DID"), q.id.left(16)},
        });
    }
    // The site's answer: a JSON object in parentheses, with its list page's
    // pager pasted in raw (unescaped quotes and a line break), which no JSON
    // reader takes.
    const QByteArray list = QJsonDocument(items).toJson(QJsonDocument::Compact);
    // The pager repeats the item count inside its span.
    const QByteArray pager = "<div class=\"pager\"><a href=\"javascript:void(0)\" onclick=\"page(1)\">1</a>\n"
                             "<span>共" + QByteArray::number(items.size()).append("条</span></div>");
    return "({\"shuju\":" + list + ",\"jieguo\":\"ok\",\"page\":\"" + pager + "\",\"num\":"
        + QByteArray::number(items.size()) + "})";
}

QByteArray gzip(const QByteArray &data)
{
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte header,
    // the raw deflate data and a 4-byte checksum.
    const QByteArray z = qCompress(data, 6);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // This drops the 4-byte length and the 2-byte header from the front and the 4-byte checksum
    // from the end, leaving the raw deflate data.
    out += z.mid(6, z.size() - 10);
    // The trailer holds the checksum of the uncompressed data and then its size modulo 2^32, both
    // little-endian.
    appendLe32(out, crc32(data));
    appendLe32(out, quint32(data.size()));
    return out;
}

LoopbackServer::Response Conditional::answer(const QByteArray &body, const QByteArray &type,
                                             const QByteArray &ifNoneMatch, const QByteArray &ifModifiedSince,
                                             const QByteArray &acceptEncoding)
{
    QByteArray etag;
    QDateTime lastModified;
    {
        // Comparing and updating under one lock keeps the body, ETag and Last-Modified together
        // when several threads answer at once. The copies taken here keep the header pair
        // consistent after unlocking.
        QMutexLocker lock(&m_mutex);
        if (body != m_body) {
            m_body = body;
            // The ETag is the first 20 hex characters of the body's SHA-1, in quotes. It and
            // Last-Modified change only when a different body arrives, so Last-Modified is the
            // time of the first call that sees the new body.
            m_etag = '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(20) + '"';
            // Whole seconds, as the header carries them.
            m_lastModified = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
        }
        etag = m_etag;
        lastModified = m_lastModified;
    }
    LoopbackServer::Response r;
    r.headers.append(qMakePair(QByteArray("ETag"), etag));
    r.headers.append(qMakePair(QByteArray("Last-Modified"), httpDate(lastModified)));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=60")));
    bool unchanged = false;
    // If-None-Match takes precedence, and If-Modified-Since is ignored when it is present. Any
    // listed tag matches when it is the exact ETag, "*" or its weak W/ form. For example, `W/"x",
    // "y"` matches when the ETag is "y".
    if (!ifNoneMatch.isEmpty()) {
        for (const QByteArray &tag : ifNoneMatch.split(',')) {
            const QByteArray t = tag.trimmed();
            unchanged = unchanged || t == etag || t == "*" || t == "W/" + etag;
        }
    } else if (!ifModifiedSince.isEmpty()) {
        const QDateTime since = parseHttpDate(ifModifiedSince);
        // Both times are whole seconds, so a date equal to Last-Modified counts as unchanged. An
        // unparsable date gets the full answer.
        unchanged = since.isValid() && lastModified <= since;
    }
    if (unchanged) {
        // The 304 keeps ETag, Last-Modified and Cache-Control but carries no body or Content-Type.
        r.status = 304;
        return r;
    }
    r.headers.append(qMakePair(QByteArray("Content-Type"), type));
    // Any Accept-Encoding containing the text "gzip" gets the compressed body.
    if (acceptEncoding.contains("gzip")) {
        r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        r.body = gzip(body);
    } else {
        r.body = body;
    }
    return r;
}

} // namespace Feeds

// Every quake already in the catalogue goes into m_created, and those already past reviseMs also
// go into m_revised, so check() pushes only later events. The timer starts here, before listen is
// called.
FeedPush::FeedPush(Catalogue *catalogue, qint64 reviseMs, bool verbose, QObject *parent)
    : QObject(parent)
    , m_catalogue(catalogue)
    , m_reviseMs(reviseMs)
    , m_verbose(verbose)
    , m_server(new QWebSocketServer(QStringLiteral("quorvane-standin"), QWebSocketServer::NonSecureMode, this))
{
    // What is known at start is history: only what happens later is pushed.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Quake &q : m_catalogue->snapshot()) {
        m_created.insert(q.id);
        if (revised(q, now, m_reviseMs))
            m_revised.insert(q.id);
    }
    connect(m_server, &QWebSocketServer::newConnection, this, &FeedPush::onNewConnection);
    m_tick.setInterval(250);
    connect(&m_tick, &QTimer::timeout, this, &FeedPush::check);
    m_tick.start();
}

FeedPush::~FeedPush()
{
    // Open sockets are aborted without a closing handshake before the server and clients, all
    // children of this object, are destroyed.
    for (QWebSocket *client : std::as_const(m_clients))
        client->abort();
}

bool FeedPush::listen(quint16 port)
{
    // Only the loopback address is bound. Port 0 lets the system pick a port, which port()
    // reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FeedPush::port() const
{
    return m_server->serverPort();
}

void FeedPush::onNewConnection()
{
    // Every pending connection is taken, not just one per signal.
    while (QWebSocket *client = m_server->nextPendingConnection()) {
        client->setParent(this);
        // Other paths are closed with a policy-violation code and never join m_clients, so they
        // receive no pushes.
        if (client->requestUrl().path() != QLatin1String("/standing_order/websocket")) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            client->deleteLater();
            continue;
        }
        connect(client, &QWebSocket::disconnected, this, &FeedPush::onDisconnected);
        m_clients.append(client);
        if (m_verbose) {
            std::printf("[emscpush] client connected (%lld)\n", static_cast<long long>(m_clients.size()));
            std::fflush(stdout);
        }
    }
}

void FeedPush::onDisconnected()
{
    // The socket is removed from the list before deleteLater, so send() never reaches a socket
    // that is being deleted.
    auto *client = qobject_cast<QWebSocket *>(sender());
    m_clients.removeAll(client);
    if (client)
        client->deleteLater();
}

void FeedPush::check()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<Quake> quakes = m_catalogue->snapshot();
    // Oldest first, as they happened.
    for (auto it = quakes.crbegin(); it != quakes.crend(); ++it) {
        const Quake &q = *it;
        // A quake first seen when it is already past reviseMs gets "create" and then "update" in
        // the same tick.
        if (!m_created.contains(q.id)) {
            m_created.insert(q.id);
            send("create", q, now);
        }
        if (!m_revised.contains(q.id) && revised(q, now, m_reviseMs)) {
            m_revised.insert(q.id);
            send("update", q, now);
        }
    }
}

void FeedPush::send(const char *action, const Quake &q, qint64 nowMs)
{
    // The message is {"action":…,"data":…}, where data is the EMSC feature as of now, so an update
    // carries the revised magnitude and update time.
    const QByteArray message = "{\"action\":\"" + QByteArray(action) + "\",\"data\":"
        + Feeds::emscFeature(q, nowMs, m_reviseMs) + '}';
    for (QWebSocket *client : std::as_const(m_clients))
        client->sendTextMessage(QString::fromUtf8(message));
    if (m_verbose) {
        std::printf("[emscpush] %s %s to %lld client(s)\n", action, qPrintable(Feeds::emscId(q)),
                    static_cast<long long>(m_clients.size()));
        std::fflush(stdout);
    }
}
