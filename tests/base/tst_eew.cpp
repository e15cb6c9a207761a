// The early warnings' engine: the feed readers on the real samples and on bad
// input, the travel-time table, the expected intensity, the report rules, the
// countdown and the settings.
#include "LoopbackServer.h"
#include "BaseEnvironment.h"

#include "base/eew/EewIntensity.h"
#include "base/eew/EewParsers.h"
#include "base/eew/EewRules.h"
#include "base/eew/EewSettingsFile.h"
#include "base/eew/EewStore.h"
#include "base/eew/EewEngine.h"
#include "base/eew/EewFeedRunner.h"
#include "base/eew/EewFeeds.h"
#include "base/net/Sources.h"
#include "base/eew/TravelTimes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QWebSocket>
#include <QElapsedTimer>
#include <QWebSocketServer>

#include <cmath>

namespace {

// Tests the early-warning engine from raw bytes up to the running feeds. It covers the feed and
// websocket parsers on recorded samples and on broken input, the travel-time table, the expected
// intensity, and the book that merges reports into warnings. It also covers the alarm and speech
// rules, the countdown and clock-offset estimate, settings and feed addresses, and the SQLite
// record. Last come the feed runner and engine against loopback HTTP and websocket servers. The
// helpers below build reports, messages and samples that the data-driven tests feed through QTest
// rows. The runner tests share a time scale of kFast milliseconds per runner second, so waits of
// minutes play out in a few seconds. kSamples is the directory of recorded feed messages that
// sample() searches by name prefix.
const QString kSamples = QStringLiteral(QUORVANE_TEST_DATA "/eew-samples/");

qint64 utc(const char *iso)
{
    // An ISO string without an offset parses as local time; setTimeZone then keeps the wall-clock
    // fields and relabels them as UTC, so "2026-08-28T05:13:34" means 05:13:34 UTC on any machine.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return t.toMSecsSinceEpoch();
}

// A clock after every sample.
const qint64 kNow = utc("2026-09-01T00:00:00");

// Reads a recorded sample whose file name starts with `name`, so the tests need not know each
// file's full name or extension.
QByteArray sample(const QString &name)
{
    const QDir dir(kSamples);
    // The name plus '*' is a glob, so "wolfx-sc_eew" matches any file that begins with it.
    const QStringList files = dir.entryList({name + QLatin1Char('*')}, QDir::Files);
    // Zero matches or several ambiguous ones give an empty array, and so does a file that will not
    // open; samplesParse checks for an empty result, so a missing sample fails loudly there.
    if (files.size() != 1)
        return QByteArray();
    QFile f(dir.filePath(files.first()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A body that is not a JSON object comes back as an empty object, so scWith then builds a report
// from nothing but the changed field.
QJsonObject sampleObject(const QString &name)
{
    return QJsonDocument::fromJson(sample(name)).object();
}

QByteArray json(const QJsonObject &o)
{
    // Compact output keeps each message on one line, as the socket and the endpoints send it.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The Sichuan sample with one field changed (or removed when `value` is undefined).
QByteArray scWith(const QString &key, const QJsonValue &value)
{
    // Starting from a valid sample means each bad-input row differs from an accepted report in
    // exactly one field, so a refusal can only come from that field.
    QJsonObject o = sampleObject(QStringLiteral("wolfx-sc_eew"));
    // An undefined value stands for "drop the key"; that is how the "no event id" style rows
    // remove a field.
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return json(o);
}

// Builds a bare report for the rules' tests; anything not set here keeps EewReport's defaults.
EewReport quake(const QString &agency, const QString &id, int num, qint64 originMs, double lat, double lon,
                double mag)
{
    EewReport r;
    r.agency = agency;
    r.eventId = id;
    r.reportNum = num;
    r.originMs = originMs;
    r.lat = lat;
    r.lon = lon;
    r.magnitude = mag;
    // A known 10 km depth and a non-empty place, so the travel times and the book's "keeps the
    // place" checks always have something to work on.
    r.depthKm = 10;
    r.place = QStringLiteral("某地");
    return r;
}

// Provinces by rough boxes, enough for the rules' tests.
QString testProvince(double lat, double lon)
{
    // The boxes are tried in order and the first hit wins. The Sichuan and Chongqing boxes meet at
    // longitude 105.5 without overlapping, so (29.2, 105.2) is Sichuan and (29.5, 106.5) is
    // Chongqing.
    if (lat > 26 && lat < 34 && lon > 97 && lon < 105.5)
        return QStringLiteral("四川省");
    if (lat > 28 && lat < 32.5 && lon >= 105.5 && lon < 110)
        return QStringLiteral("重庆市");
    if (lat > 23.5 && lat < 28.3 && lon > 115.8 && lon < 120.5)
        return QStringLiteral("福建省");
    if (lat > 21.8 && lat < 25.4 && lon > 120.5 && lon < 122.1)
        return QStringLiteral("台湾省");
    if (lat > 35 && lat < 49 && lon > 73 && lon < 96)
        return QStringLiteral("新疆维吾尔自治区");
    // Any remaining point in the broad box gets 河北省, which the intensity zones treat as
    // EasternStrong. The cut-out north of 30° and east of 129° keeps such points out of it.
    if (lat > 18 && lat < 54 && lon > 73 && lon < 135 && !(lat > 30 && lon > 129))
        return QStringLiteral("河北省");
    // An empty province, e.g. for (35.7, 140.1), lets the rules fall back to coordinates.
    return QString();
}

// A report as the websocket carries it, made from a few values; times in
// Beijing time as the feeds give them.
QByteArray pushReport(const QString &agency, const QString &eventId, int num, qint64 originMs, double lat,
                      double lon, double mag, const QString &place, bool training = false, bool cancel = false)
{
    // Japan's feed: UTC+9 with slashes.
    const bool japan = agency == QLatin1String("jma");
    // Japan's feed writes its times in UTC+9 with slashes, the others in UTC+8 with dashes. For
    // example, 2026-09-01T00:00Z becomes "2026/09/01 09:00:00" for jma and "2026-09-01 08:00:00"
    // otherwise.
    const QDateTime origin = QDateTime::fromMSecsSinceEpoch(originMs, QTimeZone((japan ? 9 : 8) * 3600));
    const QString format = japan ? QStringLiteral("yyyy/MM/dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The "_num" suffix on EventID and the misspelt "Magunitude" copy the real feed. The runner
    // test expects the parser to strip the suffix, so "20261214A_1" arrives as event "20261214A".
    // ReportTime is set 5 s after the origin, so the issue time never precedes the origin.
    QJsonObject o{{QStringLiteral("type"), agency + QStringLiteral("_eew")},
                  {QStringLiteral("EventID"), eventId + QStringLiteral("_%1").arg(num)},
                  {QStringLiteral("ReportNum"), num},
                  {QStringLiteral("OriginTime"), origin.toString(format)},
                  {QStringLiteral("ReportTime"), origin.addSecs(5).toString(format)},
                  {QStringLiteral("HypoCenter"), place},
                  {QStringLiteral("Latitude"), lat},
                  {QStringLiteral("Longitude"), lon},
                  {QStringLiteral("Magunitude"), mag},
                  {QStringLiteral("Depth"), 10.0},
                  {QStringLiteral("isTraining"), training},
                  {QStringLiteral("isCancel"), cancel}};
    // The same `type` field that ParseEewMessage requires, so these bytes take the websocket path.
    return json(o);
}

// A websocket server on 127.0.0.1 that keeps its clients and what they said.
class EewPushServer : public QObject
{
public:
    // Each accepted socket is parented to this object so it lives as long as the test's server.
    // Its request path is recorded, so the number of entries in `paths` counts how often the
    // runner has opened the socket. Each text message it sends goes into `heard`.
    EewPushServer() : m_server(QStringLiteral("eewpush"), QWebSocketServer::NonSecureMode)
    {
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // The loop drains every pending connection, because a reconnect can queue more than
            // one before the signal is handled.
            while (QWebSocket *c = m_server.nextPendingConnection()) {
                c->setParent(this);
                clients << c;
                paths << c->requestUrl().path();
                connect(c, &QWebSocket::textMessageReceived, this, [this](const QString &t) { heard << t; });
            }
        });
    }
    // Port 0 by default, so the system picks a free port; base() then reads it back.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    // This string is written as the "eewpush" setting, so the runner connects here instead of its
    // default address.
    QString base() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Returns the newest socket that is still connected. The search runs from the end because
    // earlier sockets were closed by reconnects, and QPointer turns deleted ones to null, which is
    // why each entry is checked.
    QWebSocket *client() const
    {
        for (int i = int(clients.size()) - 1; i >= 0; --i) {
            if (clients[i] && clients[i]->state() == QAbstractSocket::ConnectedState)
                return clients[i];
        }
        return nullptr;
    }
    // With no connected client the message is silently dropped, so tests wait for
    // connectionChanged before sending.
    void send(const QByteArray &message)
    {
        if (QWebSocket *c = client())
            c->sendTextMessage(QString::fromUtf8(message));
    }

    // Guarded pointers, so the list stays usable after the runner closes a socket and Qt deletes
    // it.
    QList<QPointer<QWebSocket>> clients;
    // One entry per opened connection, in order; a reconnect adds another "/all_eew".
    QStringList paths;
    // Text the runner sent, e.g. "ping"; count() on it gives how many pings went out.
    QStringList heard;

private:
    QWebSocketServer m_server;
};

// The six polled endpoints, listed in the order of the feed table's first six feeds;
// endpointRequests sums their hits.
const QStringList kEndpoints{QStringLiteral("/sc_eew.json"), QStringLiteral("/fj_eew.json"),
                             QStringLiteral("/cenc_eew.json"), QStringLiteral("/cq_eew.json"),
                             QStringLiteral("/cwa_eew.json"), QStringLiteral("/jma_eew.json")};

// The endpoints answer the real samples (Chongqing's: none yet).
void serveSamples(LoopbackServer &http)
{
    // Five endpoints answer a recorded sample. Chongqing has none and answers 404, so every
    // polling round includes one failing endpoint the runner has to survive.
    for (const char *agency : {"sc", "fj", "cenc", "cwa", "jma"}) {
        http.setBody(QStringLiteral("/%1_eew.json").arg(QLatin1String(agency)),
                     sample(QStringLiteral("wolfx-%1_eew").arg(QLatin1String(agency))), "application/json");
    }
    http.setStatus(QStringLiteral("/cq_eew.json"), 404);
}

// One full polling round adds six, so "before + 2 * 6" means at least two more rounds.
int endpointRequests(const LoopbackServer &http)
{
    int n = 0;
    for (const QString &path : kEndpoints)
        n += http.requestCount(path);
    return n;
}

// Turns each warningChanged emission into its EewWarning argument, in emission order.
QList<EewWarning> warningsOf(const QSignalSpy &spy)
{
    QList<EewWarning> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).value<EewWarning>();
    return out;
}

// At 20 ms per second, the runner's 90 s quiet period lasts 1.8 s and a 16 s back-off lasts 320
// ms.
constexpr int kFast = 20;   // ms per second of the runner's schedule

} // namespace

// Lets QList<EewReport> be a QTest column, as bookRules_data needs.
Q_DECLARE_METATYPE(QList<EewReport>)

class TestEew : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests, so every test sees the same prepared base environment.
    void initTestCase() { PrepareBaseTestEnvironment(); }

    void samplesParse_data();
    void samplesParse();
    void websocketMessages_data();
    void websocketMessages();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void epicentralIntensity_data();
    void epicentralIntensity();
    void placeTextStaysPlain_data();
    void placeTextStaysPlain();

    void travelTimesMatchPublishedValues_data();
    void travelTimesMatchPublishedValues();
    void travelTimesGrowWithDistance();

    void intensityZone_data();
    void intensityZone();
    void expectedIntensity_data();
    void expectedIntensity();
    void intensityDegree_data();
    void intensityDegree();

    void sameQuake_data();
    void sameQuake();
    void preferredAgency_data();
    void preferredAgency();
    void bookRules_data();
    void bookRules();
    void alarmDecision_data();
    void alarmDecision();
    void speakAgainOnlyWhenTheDegreeRises();
    void drillScenario();

    void countdownWithShiftedClock_data();
    void countdownWithShiftedClock();
    void clockOffsetEstimate_data();
    void clockOffsetEstimate();

    void settings_data();
    void settings();

    void feedAddressesComeFromSettings_data();
    void feedAddressesComeFromSettings();
    void recordKeepsEveryReport();
    void pushIsTheMainPathAndPollsCatchUp();
    void quietPushIsPingedAndReopened();
    void closeAfterHandshakeBacksOff();
    void dateHeadersSetTheClockWithoutHeartbeats();
    void drillPlaysThroughTheEngine();
};

// --- parsers ---------------------------------------------------------------

void TestEew::samplesParse_data()
{
    // Each row describes one recorded sample and what its report must contain once parsed.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("agency");
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<int>("reportNum");
    QTest::addColumn<qint64>("originMs");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("depth");   // NaN: unknown
    QTest::addColumn<double>("mag");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("maxIntensity");
    QTest::addColumn<QString>("flags");  // f final, c cancel, t training, a assumption

    // NaN marks "depth unknown". Since NaN equals nothing, samplesParse compares depthKnown() with
    // isfinite instead of comparing depths.
    const double unknown = std::nan("");
    // Misspelt magnitude, "_2" suffix, depth 0.0 = unknown, UTC+8.
    QTest::newRow("sichuan") << "wolfx-sc_eew" << "sc" << "202608281313.0001" << 2 << utc("2026-08-28T05:13:34")
                             << 29.239 << 105.227 << unknown << 5.2 << "四川内江市隆昌市" << "7.1" << "";
    // Depth null, the magnitude spelt right.
    QTest::newRow("cenc") << "wolfx-cenc_eew" << "cenc" << "202608290607.0001" << 3 << utc("2026-08-28T22:07:28")
                          << 42.2 << 80.502 << unknown << 4.0 << "新疆阿克苏地区温宿县" << "5.1" << "";
    // No depth, no intensity, "_1".
    QTest::newRow("fujian") << "wolfx-fj_eew" << "fj" << "20241027182139" << 1 << utc("2024-10-27T10:21:43")
                            << 23.92 << 121.8 << unknown << 5.8 << "台湾花莲县附近海域" << "" << "";
    // The quake's number in "ID", intensity as a string.
    QTest::newRow("taiwan") << "wolfx-cwa_eew" << "cwa" << "1150064" << 1 << utc("2026-08-28T02:21:04") << 21.99
                            << 120.65 << 10.0 << 4.5 << "恆春半島近海" << "3" << "";
    // "Serial", slashes and UTC+9, "Hypocenter"; the place named in Chinese.
    QTest::newRow("japan") << "wolfx-jma_eew" << "jma" << "20240719211116" << 1 << utc("2024-07-19T12:11:05")
                           << 35.7 << 140.1 << 70.0 << 3.5 << "日本本州东岸近海" << "2" << "";
}

// Each sample is parsed twice and must give the same report both times. The first pass treats it
// as an HTTP body whose agency is known from the endpoint; the second treats it as a websocket
// message that names its feed in "type".
void TestEew::samplesParse()
{
    QFETCH(QString, file);
    QFETCH(QString, agency);
    const QByteArray bytes = sample(file);
    QVERIFY2(!bytes.isEmpty(), qPrintable(file));

    // Over HTTP, and as the websocket carries it (with "type").
    QJsonObject o = QJsonDocument::fromJson(bytes).object();
    // Without "type" a websocket message is refused, as the "no type" row of websocketMessages
    // shows.
    o.insert(QStringLiteral("type"), agency + QStringLiteral("_eew"));
    // kNow lies after every sample, so neither path refuses a sample as being from the future.
    const QList<EewParsed> results{ParseEewFeed(agency, bytes, kNow), ParseEewMessage(json(o), kNow)};
    for (const EewParsed &p : results) {
        QCOMPARE(p.kind, EewParsed::Report);
        // A clean sample must produce neither a refusal reason nor a note; notes report fields
        // dropped from an otherwise good report, as epicentralIntensity shows.
        QVERIFY2(p.reason.isEmpty(), qPrintable(p.reason));
        QVERIFY2(p.note.isEmpty(), qPrintable(p.note));
        const EewReport &r = p.report;
        QCOMPARE(r.agency, agency);
        QTEST(r.eventId, "eventId");
        QTEST(r.reportNum, "reportNum");
        QTEST(r.originMs, "originMs");
        QTEST(r.lat, "lat");
        QTEST(r.lon, "lon");
        // QFETCH inside the loop body declares a fresh local on each pass, which is allowed.
        QFETCH(double, depth);
        QCOMPARE(r.depthKnown(), std::isfinite(depth));
        if (std::isfinite(depth))
            QCOMPARE(r.depthKm, depth);
        QTEST(r.magnitude, "mag");
        QTEST(r.place, "place");
        QTEST(r.maxIntensity, "maxIntensity");
        QFETCH(QString, flags);
        QCOMPARE(r.isFinal, flags.contains(QLatin1Char('f')));
        QCOMPARE(r.isCancel, flags.contains(QLatin1Char('c')));
        QCOMPARE(r.isTraining, flags.contains(QLatin1Char('t')));
        QCOMPARE(r.isAssumption, flags.contains(QLatin1Char('a')));
        // The issue time may equal the origin but never come before it.
        QVERIFY(r.issuedMs >= r.originMs);
    }
}

void TestEew::websocketMessages_data()
{
    // serverMs is the timestamp a heartbeat or pong carries, or 0 when it carries none that can be
    // used.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("serverMs");

    // A recorded heartbeat; its timestamp must come through unchanged as serverMs, since these
    // feed the clock-offset estimate.
    QTest::newRow("heartbeat sample") << sample(QStringLiteral("wolfx-ws-heartbeat-2026")) << int(EewParsed::Heartbeat)
                                      << qint64(1788008050926);
    // The observed pair, one message after the other.
    const QJsonArray pair = QJsonDocument::fromJson(sample(QStringLiteral("wolfx-ws-heartbeat-and-pong"))).array();
    // The first half of a recorded heartbeat-then-pong pair, as two separate messages.
    QTest::newRow("observed heartbeat") << json(pair.at(0).toObject()) << int(EewParsed::Heartbeat)
                                        << qint64(1787241213884);
    // Pongs carry a timestamp too and are read the same way.
    QTest::newRow("observed pong") << json(pair.at(1).toObject()) << int(EewParsed::Pong) << qint64(1787241234570);
    // A pong without a timestamp is still a pong; only serverMs is 0.
    QTest::newRow("pong without time") << QByteArray(R"({"type":"pong"})") << int(EewParsed::Pong) << qint64(0);
    // A timestamp far out of range is dropped to 0, but the message still counts as a heartbeat.
    QTest::newRow("heartbeat with absurd time") << QByteArray(R"({"type":"heartbeat","timestamp":1e300})")
                                                << int(EewParsed::Heartbeat) << qint64(0);
    // A non-numeric timestamp is treated the same way as an absent one.
    QTest::newRow("heartbeat with text time") << QByteArray(R"({"type":"heartbeat","timestamp":"x"})")
                                              << int(EewParsed::Heartbeat) << qint64(0);
    // Catalogue lists share the socket; they are ignored, not refused, so they leave no refusal
    // line in the log.
    QTest::newRow("cenc list") << QByteArray(R"({"type":"cenc_eqlist","No1":{}})") << int(EewParsed::Ignored)
                               << qint64(0);
    QTest::newRow("jma list") << QByteArray(R"({"type":"jma_eqlist"})") << int(EewParsed::Ignored) << qint64(0);
    // An unknown feed type is refused instead of being parsed as some agency's report.
    QTest::newRow("junk type") << QByteArray(R"({"type":"xx_eew"})") << int(EewParsed::Refused) << qint64(0);
    // A valid HTTP body is refused on the socket because it lacks "type".
    QTest::newRow("no type") << sample(QStringLiteral("wolfx-sc_eew")) << int(EewParsed::Refused) << qint64(0);
    QTest::newRow("type a number") << QByteArray(R"({"type":5})") << int(EewParsed::Refused) << qint64(0);
    // Bare text, even the word the runner itself sends as a ping, is not JSON and is refused.
    QTest::newRow("not json") << QByteArray("pong") << int(EewParsed::Refused) << qint64(0);
    // Valid JSON that is not an object is refused.
    QTest::newRow("array") << QByteArray("[1,2]") << int(EewParsed::Refused) << qint64(0);
}

// Every message is parsed against the same clock kNow, so only the message decides the kind.
void TestEew::websocketMessages()
{
    QFETCH(QByteArray, message);
    const EewParsed p = ParseEewMessage(message, kNow);
    QTEST(int(p.kind), "kind");
    QTEST(p.serverMs, "serverMs");
    if (p.kind == EewParsed::Refused) {
        // Refusal reasons go straight into the log, so they must carry the "[预警] " prefix and fit
        // on one line.
        QVERIFY(p.reason.startsWith(QStringLiteral("[预警] ")));
        QVERIFY(!p.reason.contains(QLatin1Char('\n')));
    }
}

void TestEew::badInputIsRefused_data()
{
    // `why` is a fragment that the refusal reason must contain, which pins down which check
    // refused the report.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");   // a part of the log line

    // An undefined value makes scWith remove the key entirely.
    const QJsonValue gone(QJsonValue::Undefined);
    QTest::newRow("no event id") << scWith(QStringLiteral("EventID"), gone) << "事件编号";
    // Once the "_3" suffix is taken off, nothing is left of the event id.
    QTest::newRow("event id only a suffix") << scWith(QStringLiteral("EventID"), QStringLiteral("_3")) << "事件编号";
    // A line break in the id is refused rather than passed on into log lines.
    QTest::newRow("event id with a line break") << scWith(QStringLiteral("EventID"), QStringLiteral("a\nb"))
                                                << "事件编号";
    // A 200-digit id is refused as too long.
    QTest::newRow("event id too long") << scWith(QStringLiteral("EventID"), QString(200, QLatin1Char('9')))
                                       << "事件编号";
    // The report number is required.
    QTest::newRow("no report number") << scWith(QStringLiteral("ReportNum"), gone) << "报数";
    // The report number must be a positive whole number; 0, 2.5 and 1e20 are all refused.
    QTest::newRow("report number 0") << scWith(QStringLiteral("ReportNum"), 0) << "报数";
    QTest::newRow("report number 2.5") << scWith(QStringLiteral("ReportNum"), 2.5) << "报数";
    QTest::newRow("report number huge") << scWith(QStringLiteral("ReportNum"), 1e20) << "报数";
    // Coordinates are required and must lie within ±90° and ±180°.
    QTest::newRow("no latitude") << scWith(QStringLiteral("Latitude"), gone) << "纬度";
    QTest::newRow("latitude 91") << scWith(QStringLiteral("Latitude"), 91) << "纬度";
    // 1e308 is finite but far out of range.
    QTest::newRow("latitude huge") << scWith(QStringLiteral("Latitude"), 1e308) << "纬度";
    // A number sent as text is refused even though it would convert cleanly.
    QTest::newRow("latitude as text") << scWith(QStringLiteral("Latitude"), QStringLiteral("29.2")) << "纬度";
    QTest::newRow("longitude -181") << scWith(QStringLiteral("Longitude"), -181) << "经度";
    // Depth must be non-negative and below 5000 km, and a string is refused even when it holds
    // digits.
    QTest::newRow("depth negative") << scWith(QStringLiteral("Depth"), -5) << "深度";
    QTest::newRow("depth 5000") << scWith(QStringLiteral("Depth"), 5000) << "深度";
    QTest::newRow("depth as text") << scWith(QStringLiteral("Depth"), QStringLiteral("10")) << "深度";
    // Magnitude must lie in a plausible range and is required, under the feed's own misspelt key.
    QTest::newRow("magnitude 11") << scWith(QStringLiteral("Magunitude"), 11) << "震级";
    QTest::newRow("magnitude negative") << scWith(QStringLiteral("Magunitude"), -1) << "震级";
    QTest::newRow("no magnitude") << scWith(QStringLiteral("Magunitude"), gone) << "震级";
    // Text that does not parse as a time is refused.
    QTest::newRow("origin junk") << scWith(QStringLiteral("OriginTime"), QStringLiteral("yesterday")) << "发震时间";
    // 30 February does not exist, so the parser must not roll it over into March.
    QTest::newRow("origin 30 February") << scWith(QStringLiteral("OriginTime"), QStringLiteral("2026-02-30 10:00:00"))
                                        << "发震时间";
    // Compared with kNow, 2030 is in the future.
    QTest::newRow("origin in the future") << scWith(QStringLiteral("OriginTime"),
                                                    QStringLiteral("2030-01-01 00:00:00"))
                                          << "未来";
    // A time in 1999 is refused as too early.
    QTest::newRow("origin 1999") << scWith(QStringLiteral("OriginTime"), QStringLiteral("1999-12-31 08:00:00"))
                                 << "过早";
    // Flags must be JSON booleans.
    QTest::newRow("flag as text") << scWith(QStringLiteral("isFinal"), QStringLiteral("yes")) << "标志";
    // The place must be a string.
    QTest::newRow("place a number") << scWith(QStringLiteral("HypoCenter"), 5) << "地名";
    // A place with only whitespace in it counts as empty.
    QTest::newRow("place empty") << scWith(QStringLiteral("HypoCenter"), QStringLiteral(" \n ")) << "地名";
    // A message whose "type" names a different feed than the one asked for is refused.
    QTest::newRow("other feed's type") << scWith(QStringLiteral("type"), QStringLiteral("jma_eew")) << "类型";
    // A busy page in HTML instead of JSON.
    QTest::newRow("not json") << QByteArray("<html>busy</html>") << "JSON";
    // 512 KiB of spaces followed by "{}" is valid JSON, so this row can only be refused for its
    // size.
    QTest::newRow("huge") << QByteArray(512 * 1024, ' ') + "{}" << "过大";
}

// Every bad input is fed in as the "sc" endpoint, so each reason must begin with "[预警] sc " and
// fit on one line.
void TestEew::badInputIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const EewParsed p = ParseEewFeed(QStringLiteral("sc"), bytes, kNow);
    QCOMPARE(p.kind, EewParsed::Refused);
    QVERIFY2(p.reason.contains(why), qPrintable(p.reason));
    QVERIFY(p.reason.startsWith(QStringLiteral("[预警] sc ")));
    QVERIFY(!p.reason.contains(QLatin1Char('\n')));
}

void TestEew::epicentralIntensity_data()
{
    // `shown` is the intensity as stored on the report, and `noted` says whether dropping it left
    // a note.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("noted");

    // Numbers are kept as text, and a whole number shows without ".0".
    QTest::newRow("number") << QJsonValue(7.1) << "7.1" << false;
    QTest::newRow("whole number") << QJsonValue(6) << "6" << false;
    QTest::newRow("string") << QJsonValue(QStringLiteral("3")) << "3" << false;
    // Lower and upper grades are kept with their suffixes.
    QTest::newRow("lower 5") << QJsonValue(QStringLiteral("5弱")) << "5弱" << false;
    QTest::newRow("upper 6") << QJsonValue(QStringLiteral("6強")) << "6強" << false;
    // "Unknown" and null are dropped quietly, as an ordinary absence.
    QTest::newRow("unknown") << QJsonValue(QStringLiteral("不明")) << "" << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "" << false;
    // 13 is out of range, markup is not an intensity, and an object is the wrong type; each is
    // dropped with a note.
    QTest::newRow("13") << QJsonValue(13) << "" << true;
    QTest::newRow("markup") << QJsonValue(QStringLiteral("<b>7</b>")) << "" << true;
    QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << "" << true;
}

// A bad epicentral intensity never costs the warning itself; the report is still accepted.
void TestEew::epicentralIntensity()
{
    // A bad intensity is dropped with a note; the warning stays.
    QFETCH(QJsonValue, value);
    const EewParsed p = ParseEewFeed(QStringLiteral("sc"), scWith(QStringLiteral("MaxIntensity"), value), kNow);
    QCOMPARE(p.kind, EewParsed::Report);
    QTEST(p.report.maxIntensity, "shown");
    QTEST(!p.note.isEmpty(), "noted");
}

void TestEew::placeTextStaysPlain_data()
{
    // `plain` is what both EewPlainText and the parser must turn `raw` into.
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("plain");

    QTest::newRow("as is") << "四川内江市隆昌市" << "四川内江市隆昌市";
    // CR, LF and the Unicode line separator each become a single space.
    QTest::newRow("line breaks") << "四川\r\n内江\u2028市" << "四川 内江 市";
    // The control bytes are removed with at most one space left, and what follows the escape byte
    // stays as ordinary text, so nothing reaches a terminal as a command.
    QTest::newRow("controls") << QStringLiteral("a\x01\x1b[31mb\x7f") << "a [31mb";
    // The right-to-left override is removed, so the place text cannot reorder the text shown
    // around it.
    QTest::newRow("direction override") << "\u202e市江内" << "市江内";
    // Markup is kept literally, so wherever the place is shown it must be shown as plain text.
    QTest::newRow("markup stays text") << "<b>千葉</b><img src=x>" << "<b>千葉</b><img src=x>";
    // Runs of spaces and tabs fold to one space, and the ends are trimmed.
    QTest::newRow("spaces folded") << "  a \t  b  " << "a b";
    // Cut to 80 characters.
    QTest::newRow("long") << QString(300, QChar(0x5730)) << QString(80, QChar(0x5730));
}

// Checks the helper directly and through the parser, so the parser cannot skip the cleaning.
void TestEew::placeTextStaysPlain()
{
    QFETCH(QString, raw);
    QTEST(EewPlainText(raw), "plain");
    // Through the parser too.
    const EewParsed p = ParseEewFeed(QStringLiteral("sc"), scWith(QStringLiteral("HypoCenter"), raw), kNow);
    QCOMPARE(p.kind, EewParsed::Report);
    QTEST(p.report.place, "plain");
}

// --- travel times ----------------------------------------------------------

void TestEew::travelTimesMatchPublishedValues_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("s");
    // The test allows expected × tolerance + 0.05 s; at 100 km that is ±0.73 s on P (17 s) and
    // ±1.21 s on S (29 s).
    QTest::addColumn<double>("tolerance");   // fraction

    // Published first arrivals for a source 10 km deep.
    QTest::newRow("10 km deep, 100 km") << 10.0 << 100.0 << 17.0 << 29.0 << 0.04;
    // At 500 km the rows expect about 70 s for P and 123 s for S.
    QTest::newRow("10 km deep, 500 km") << 10.0 << 500.0 << 70.0 << 123.0 << 0.04;
    // Unknown depth counts as 10 km.
    QTest::newRow("unknown depth, 100 km") << std::nan("") << 100.0 << 17.0 << 29.0 << 0.04;
    // Straight up from the source: depth over the crust's speeds.
    QTest::newRow("right above a 10 km source") << 10.0 << 0.0 << 10 / 5.8 << 10 / 3.46 << 0.01;
    // The expected times assume a layer boundary at 20 km depth: 20 km at 5.8/3.46 km/s, then 10
    // km at 6.5/3.85 km/s. That gives P ≈ 3.45 + 1.54 = 4.99 s and S ≈ 5.78 + 2.60 = 8.38 s.
    QTest::newRow("right above a 30 km source") << 30.0 << 0.0 << 20 / 5.8 + 10 / 6.5 << 20 / 3.46 + 10 / 3.85
                                                << 0.01;
    // Direct wave in the upper crust of a surface source.
    QTest::newRow("surface source, 40 km") << 0.0 << 40.0 << 40 / 5.8 << 40 / 3.46 << 0.01;
    // ak135 at 1000 km from a shallow source (about 9 degrees).
    QTest::newRow("10 km deep, 1000 km") << 10.0 << 1000.0 << 130.0 << 231.0 << 0.03;
}

// Both P and S must match the expected values within the row's tolerance.
void TestEew::travelTimesMatchPublishedValues()
{
    QFETCH(double, depth);
    QFETCH(double, distance);
    QFETCH(double, p);
    QFETCH(double, s);
    QFETCH(double, tolerance);
    const TravelTime t = EewTravelTimes(depth, distance);
    QVERIFY2(std::fabs(t.pSeconds - p) <= p * tolerance + 0.05, qPrintable(QString::number(t.pSeconds)));
    QVERIFY2(std::fabs(t.sSeconds - s) <= s * tolerance + 0.05, qPrintable(QString::number(t.sSeconds)));
}

void TestEew::travelTimesGrowWithDistance()
{
    // Sweeps 141 depths from 0 to 700 km and every whole kilometre out to 3200 km, so a dip or a
    // jump anywhere in the table is caught.
    for (double depth = 0; depth <= 700; depth += 5) {
        // Distance 0 is the starting point each later kilometre is compared with.
        TravelTime before = EewTravelTimes(depth, 0);
        for (double x = 1; x <= 3200; x += 1) {
            const TravelTime t = EewTravelTimes(depth, x);
            // Times may never fall as the distance grows, and S must always arrive strictly after
            // P.
            if (t.pSeconds < before.pSeconds || t.sSeconds < before.sSeconds || t.sSeconds <= t.pSeconds)
                QFAIL(qPrintable(QStringLiteral("depth %1 km, %2 km: P %3 S %4 after P %5 S %6")
                                     .arg(depth).arg(x).arg(t.pSeconds).arg(t.sSeconds)
                                     .arg(before.pSeconds).arg(before.sSeconds)));
            // A first arrival's slope is its ray's slowness at the surface, at most
            // that of the top layer (give or take the table's rounding).
            if (t.pSeconds - before.pSeconds > 1.0 / 5.8 + 0.02 || t.sSeconds - before.sSeconds > 1.0 / 3.46 + 0.02)
                QFAIL(qPrintable(QStringLiteral("depth %1 km, %2 km: P %3 S %4 grows too fast after P %5 S %6")
                                     .arg(depth).arg(x).arg(t.pSeconds).arg(t.sSeconds)
                                     .arg(before.pSeconds).arg(before.sSeconds)));
            // Each kilometre is compared with the one before, not with the origin, so a single bad
            // step shows up.
            before = t;
        }
    }
}

// --- intensity -------------------------------------------------------------

void TestEew::intensityZone_data()
{
    // The province picks the zone, and the longitude splits the provinces that straddle the
    // plateau's edge.
    QTest::addColumn<QString>("province");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zone");

    QTest::newRow("Xinjiang") << "新疆维吾尔自治区" << 80.5 << int(IntensityZone::Xinjiang);
    QTest::newRow("Tibet") << "西藏自治区" << 90.0 << int(IntensityZone::QinghaiTibet);
    QTest::newRow("Qinghai") << "青海省" << 97.0 << int(IntensityZone::QinghaiTibet);
    // Sichuan at 101° E falls in the plateau zone, while its basin at 105.2° E is EasternStrong.
    QTest::newRow("western Sichuan") << "四川省" << 101.0 << int(IntensityZone::QinghaiTibet);
    QTest::newRow("Sichuan basin") << "四川省" << 105.2 << int(IntensityZone::EasternStrong);
    QTest::newRow("western Yunnan") << "云南省" << 99.9 << int(IntensityZone::QinghaiTibet);
    QTest::newRow("eastern Yunnan") << "云南省" << 103.5 << int(IntensityZone::EasternStrong);
    QTest::newRow("southern Gansu west") << "甘肃省" << 102.5 << int(IntensityZone::QinghaiTibet);
    QTest::newRow("Hebei") << "河北省" << 118.0 << int(IntensityZone::EasternStrong);
    QTest::newRow("Fujian") << "福建省" << 118.0 << int(IntensityZone::ModerateStrong);
    QTest::newRow("Guangdong") << "广东省" << 113.0 << int(IntensityZone::ModerateStrong);
    // An empty or unrecognised province falls back to ModerateStrong, whatever the longitude.
    QTest::newRow("outside China") << "" << 140.0 << int(IntensityZone::ModerateStrong);
    QTest::newRow("unknown name") << "某某省" << 100.0 << int(IntensityZone::ModerateStrong);
}

void TestEew::intensityZone()
{
    QFETCH(QString, province);
    QFETCH(double, lon);
    QTEST(int(EewIntensityZone(province, lon)), "zone");
}

void TestEew::expectedIntensity_data()
{
    QTest::addColumn<double>("mag");
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("zone");
    QTest::addColumn<double>("intensity");

    // Worked by hand from I = A + B*M + C*lg(R + R0).
    QTest::newRow("moderate M5.2 57 km") << 5.2 << 57.0 << int(IntensityZone::ModerateStrong) << 4.4;
    // For the eastern zone the distance given is hypocentral: √(80² + 10²) ≈ 80.6 km for a 10 km
    // depth.
    QTest::newRow("eastern M6.0 80 km, 10 deep") << 6.0 << std::hypot(80.0, 10.0)
                                                 << int(IntensityZone::EasternStrong) << 4.9;
    // Each zone has its own coefficients, so the same kind of case gives a different value per
    // zone.
    QTest::newRow("Xinjiang M7.0 100 km") << 7.0 << 100.0 << int(IntensityZone::Xinjiang) << 5.8;
    QTest::newRow("plateau M6.5 30 km") << 6.5 << 30.0 << int(IntensityZone::QinghaiTibet) << 6.4;
    QTest::newRow("moderate M5.0 200 km") << 5.0 << 200.0 << int(IntensityZone::ModerateStrong) << 2.7;
    // An M9.5 at zero distance would exceed the scale, so the result is clamped to 12.
    QTest::newRow("clamped at 12") << 9.5 << 0.0 << int(IntensityZone::EasternStrong) << 12.0;
    // A tiny quake 3000 km away would come out negative, so the result is clamped to 0.
    QTest::newRow("clamped at 0") << 1.0 << 3000.0 << int(IntensityZone::ModerateStrong) << 0.0;
    // An unknown magnitude (NaN) gives 0 instead of NaN, so later degree lookups stay defined.
    QTest::newRow("magnitude unknown") << std::nan("") << 10.0 << int(IntensityZone::ModerateStrong) << 0.0;
}

// The expected values carry one decimal and QTEST compares doubles almost exactly, so these rows
// hold only if the result is given to a tenth.
void TestEew::expectedIntensity()
{
    QFETCH(double, mag);
    QFETCH(double, distance);
    QFETCH(int, zone);
    QTEST(EewExpectedIntensity(mag, distance, IntensityZone(zone)), "intensity");
}

void TestEew::intensityDegree_data()
{
    QTest::addColumn<double>("intensity");
    QTest::addColumn<int>("degree");
    QTest::addColumn<QString>("roman");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("colour");

    // Even intensity 0 maps to degree 1, so the roman numerals, words and colours never need a
    // degree 0.
    QTest::newRow("0") << 0.0 << 1 << "I" << "无感" << "#9aa8b8";
    QTest::newRow("2.4") << 2.4 << 2 << "II" << "微有感" << "#7890b0";
    // 2.4 gives degree 2 but 2.5 gives degree 3, so degrees round half up.
    QTest::newRow("2.5") << 2.5 << 3 << "III" << "少有感" << "#0062f5";
    QTest::newRow("4.0") << 4.0 << 4 << "IV" << "多有感" << "#2de161";
    QTest::newRow("5.2") << 5.2 << 5 << "V" << "惊醒" << "#1cac5d";
    QTest::newRow("6.4") << 6.4 << 6 << "VI" << "惊慌" << "#ffbd2b";
    QTest::newRow("7.1") << 7.1 << 7 << "VII" << "房屋损坏" << "#ff992b";
    QTest::newRow("8.0") << 8.0 << 8 << "VIII" << "建筑物破坏" << "#fa5151";
    QTest::newRow("9.0") << 9.0 << 9 << "IX" << "建筑物普遍破坏" << "#f4440d";
    QTest::newRow("10.0") << 10.0 << 10 << "X" << "建筑物普遍摧毁" << "#ff000d";
    QTest::newRow("11.0") << 11.0 << 11 << "XI" << "毁灭" << "#c20007";
    QTest::newRow("12.0") << 12.0 << 12 << "XII" << "山川易景" << "#fd2fc2";
}

// The degree from the first call then keys the numeral, the words and the colour.
void TestEew::intensityDegree()
{
    QFETCH(double, intensity);
    const int degree = EewIntensityDegree(intensity);
    QTEST(degree, "degree");
    QTEST(EewRomanDegree(degree), "roman");
    QTEST(EewIntensityWords(degree), "words");
    QTEST(EewIntensityColour(degree), "colour");
}

// --- report rules ----------------------------------------------------------

void TestEew::sameQuake_data()
{
    QTest::addColumn<EewReport>("a");
    QTest::addColumn<EewReport>("b");
    QTest::addColumn<bool>("same");

    // From the rows: two reports are one quake when they come from different agencies, lie within
    // 30 s inclusive and well under about 110 km apart, and their magnitudes differ by at most
    // 1.0.
    const qint64 t = utc("2026-08-28T05:13:34");
    const EewReport sc = quake(QStringLiteral("sc"), QStringLiteral("1"), 1, t, 29.24, 105.23, 5.2);
    // 3 s and about 9 km apart, with magnitudes 0.2 apart, so they are the same quake.
    QTest::newRow("two agencies, close") << sc << quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t + 3000, 29.3,
                                                        105.3, 5.0) << true;
    // Exactly 30 s apart still joins.
    QTest::newRow("30 s apart") << sc << quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t + 30000, 29.24,
                                               105.23, 5.2) << true;
    // 31 s apart, here with the second report earlier, is too far apart in time.
    QTest::newRow("31 s apart") << sc << quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t - 31000, 29.24,
                                               105.23, 5.2) << false;
    // One degree of latitude, about 111 km, is too far apart in space.
    QTest::newRow("about 110 km apart") << sc << quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t, 30.23,
                                                       105.23, 5.2) << false;
    // A magnitude difference of exactly 1.0 still joins, while 1.1 does not.
    QTest::newRow("magnitudes 1.0 apart") << sc << quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t, 29.24,
                                                         105.23, 6.2) << true;
    QTest::newRow("magnitudes 1.1 apart") << sc << quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t, 29.24,
                                                         105.23, 4.1) << false;
    // Two events from the same agency never merge; that agency's own event ids keep them apart.
    QTest::newRow("same agency") << sc << quake(QStringLiteral("sc"), QStringLiteral("2"), 1, t, 29.24, 105.23, 5.2)
                                 << false;
    EewReport drill = quake(QStringLiteral("cenc"), QStringLiteral("X"), 1, t, 29.24, 105.23, 5.2);
    drill.isDrill = true;
    // A drill report never joins a real quake, even when everything else matches.
    QTest::newRow("a drill never joins") << sc << drill << false;
}

// Both argument orders are checked, so the rule has to be symmetric.
void TestEew::sameQuake()
{
    QFETCH(EewReport, a);
    QFETCH(EewReport, b);
    QTEST(EewSameQuake(a, b), "same");
    QTEST(EewSameQuake(b, a), "same");
}

void TestEew::preferredAgency_data()
{
    QTest::addColumn<QString>("province");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("agency");

    // Inside a province with its own bureau, that bureau's report is preferred.
    QTest::newRow("Sichuan") << "四川省" << 29.2 << 105.2 << "sc";
    QTest::newRow("Fujian") << "福建省" << 25.0 << 118.0 << "fj";
    QTest::newRow("Chongqing") << "重庆市" << 29.5 << 106.5 << "cq";
    QTest::newRow("Taiwan") << "台湾省" << 23.9 << 121.6 << "cwa";
    QTest::newRow("Xinjiang") << "新疆维吾尔自治区" << 42.2 << 80.5 << "cenc";
    // Without a province, coordinates decide: Japan and Okinawa prefer jma, and elsewhere CENC is
    // preferred.
    QTest::newRow("Japan") << "" << 35.7 << 140.1 << "jma";
    QTest::newRow("Okinawa") << "" << 26.3 << 127.8 << "jma";
    QTest::newRow("Nepal") << "" << 28.2 << 84.7 << "cenc";
    // Sea off Taiwan without a province goes to CENC, so cwa is preferred only through the
    // province name.
    QTest::newRow("sea off Taiwan, no province") << "" << 22.0 << 120.6 << "cenc";
}

void TestEew::preferredAgency()
{
    QFETCH(QString, province);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QTEST(EewPreferredAgency(province, lat, lon), "agency");
}

void TestEew::bookRules_data()
{
    QTest::addColumn<QList<EewReport>>("reports");
    // One letter per report, in the order the reports are added.
    QTest::addColumn<QString>("outcomes");   // per report: S shown, H hidden, I ignored
    QTest::addColumn<QString>("shownAgency");
    QTest::addColumn<int>("shownNum");
    // `others` counts other agencies' reports joined to the shown warning, and `count` counts
    // every report taken in by it.
    QTest::addColumn<int>("others");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<bool>("showTraining");

    // Reports are dated 10 s before kNow, so none counts as stale unless a row shifts it with dt.
    const qint64 t = kNow - 10000;
    const auto r = [t](const char *agency, const char *id, int num, double lat, double lon, double mag,
                       qint64 dt = 0) {
        return quake(QString::fromLatin1(agency), QString::fromLatin1(id), num, t + dt, lat, lon, mag);
    };
    // Sets exactly one of the three flags and clears the other two, so rows never mix flags by
    // accident.
    const auto flagged = [](EewReport x, char flag) {
        x.isCancel = flag == 'c';
        x.isFinal = flag == 'f';
        x.isTraining = flag == 't';
        return x;
    };

    // Three reports of one event update a single warning: all are shown, the last one is
    // displayed, and reportCount reaches 3.
    QTest::newRow("updates replace in place") << QList<EewReport>{r("sc", "A", 1, 29.2, 105.2, 4.8),
                                                                  r("sc", "A", 2, 29.25, 105.2, 5.1),
                                                                  r("sc", "A", 3, 29.25, 105.2, 5.2)}
                                              << "SSS" << "sc" << 3 << 0 << 3 << int(EewWarning::Active) << 1 << false;
    // Report 1 after report 2 is older and the second report 2 is a repeat, so both are ignored
    // and reportCount stays 1.
    QTest::newRow("older and repeated reports ignored")
        << QList<EewReport>{r("sc", "A", 2, 29.2, 105.2, 4.8), r("sc", "A", 1, 29.2, 105.2, 4.7),
                            r("sc", "A", 2, 29.2, 105.2, 4.8)}
        << "SII" << "sc" << 2 << 0 << 1 << int(EewWarning::Active) << 1 << false;
    // CENC comes first and is shown; Sichuan's report then takes over display because the point
    // lies in Sichuan. CENC's update is still counted but does not take display back, giving
    // shownNum 1 from sc, one other, and count 3.
    QTest::newRow("two agencies in Sichuan: Sichuan's shown")
        << QList<EewReport>{r("cenc", "C", 1, 29.3, 105.3, 5.0, 2000), r("sc", "A", 1, 29.2, 105.2, 5.2),
                            r("cenc", "C", 2, 29.3, 105.3, 5.1, 2000)}
        << "SSS" << "sc" << 1 << 1 << 3 << int(EewWarning::Active) << 1 << false;
    // Sichuan is first here, but a point in Xinjiang prefers CENC, so CENC's later report takes
    // over.
    QTest::newRow("two agencies in Xinjiang: CENC shown")
        << QList<EewReport>{r("sc", "A", 1, 42.2, 80.5, 5.2), r("cenc", "C", 1, 42.25, 80.5, 5.0, 1000)}
        << "SS" << "cenc" << 1 << 1 << 2 << int(EewWarning::Active) << 1 << false;
    // A point in Taiwan prefers cwa over Fujian's bureau.
    QTest::newRow("Taiwan: CWA shown over Fujian")
        << QList<EewReport>{r("fj", "F", 1, 23.9, 121.6, 5.8), r("cwa", "W", 1, 23.95, 121.6, 6.0)}
        << "SS" << "cwa" << 1 << 1 << 2 << int(EewWarning::Active) << 1 << false;
    // Two degrees of latitude apart, about 222 km, makes two separate warnings; the last outcome
    // is CENC's new one.
    QTest::newRow("too far apart: two warnings")
        << QList<EewReport>{r("sc", "A", 1, 29.2, 105.2, 5.2), r("cenc", "C", 1, 31.2, 105.2, 5.2)}
        << "SS" << "cenc" << 1 << 0 << 1 << int(EewWarning::Active) << 2 << false;
    // A cancel moves the warning to Cancelled and still counts as a report.
    QTest::newRow("cancel") << QList<EewReport>{r("jma", "J", 1, 35.7, 140.1, 3.5),
                                                flagged(r("jma", "J", 2, 35.7, 140.1, 3.5), 'c')}
                            << "SS" << "jma" << 2 << 0 << 2 << int(EewWarning::Cancelled) << 1 << false;
    // A cancel that carries nothing but the event id: no position, no magnitude, no place.
    EewReport bareCancel = flagged(r("jma", "J", 2, 0, 0, 0), 'c');
    bareCancel.lat = bareCancel.lon = bareCancel.magnitude = std::nan("");
    bareCancel.place.clear();
    QTest::newRow("cancel without place keeps the place")
        << QList<EewReport>{r("jma", "J", 1, 35.7, 140.1, 3.5), bareCancel}
        << "SS" << "jma" << 2 << 0 << 2 << int(EewWarning::Cancelled) << 1 << false;
    // Cancelling an event the book never saw has nothing to change, so it is ignored and `last`
    // keeps the default Outcome, which has an empty agency, report 0 and state Active.
    QTest::newRow("cancel of an unknown quake") << QList<EewReport>{bareCancel} << "I" << "" << 0 << 0 << 0
                                                << int(EewWarning::Active) << 0 << false;
    QTest::newRow("final") << QList<EewReport>{r("fj", "F", 1, 25.0, 118.0, 4.0),
                                               flagged(r("fj", "F", 2, 25.0, 118.0, 4.1), 'f')}
                           << "SS" << "fj" << 2 << 0 << 2 << int(EewWarning::Final) << 1 << false;
    // An origin 6 min 10 s before kNow is past the freshness limit: the warning is booked and
    // counted, but hidden.
    QTest::newRow("stale when it came: recorded, not shown")
        << QList<EewReport>{r("sc", "S", 1, 29.2, 105.2, 5.0, -6 * 60 * 1000)} << "H" << "sc" << 1 << 0 << 1
        << int(EewWarning::Active) << 1 << false;
    // Training reports are hidden by default and shown only when showTraining is set.
    QTest::newRow("training hidden") << QList<EewReport>{flagged(r("jma", "T", 1, 35.7, 140.1, 6.5), 't')} << "H"
                                     << "jma" << 1 << 0 << 1 << int(EewWarning::Active) << 1 << false;
    QTest::newRow("training shown when drills asked") << QList<EewReport>{flagged(r("jma", "T", 1, 35.7, 140.1, 6.5), 't')}
                                                      << "S" << "jma" << 1 << 0 << 1 << int(EewWarning::Active) << 1
                                                      << true;
}

// Chengdu is home and testProvince stands in for the province lookup, so the preferred-agency
// rules see the provinces the rows expect.
void TestEew::bookRules()
{
    QFETCH(QList<EewReport>, reports);
    QFETCH(QString, outcomes);
    QFETCH(bool, showTraining);
    EewBook book;
    EewSettings settings;
    settings.showTraining = showTraining;
    book.setSettings(settings);
    book.setHome(EewHome{true, 30.57, 104.07});   // Chengdu
    book.setProvinceLookup(testProvince);
    EewBook::Outcome last;
    for (int i = 0; i < reports.size(); ++i) {
        // Each report is added at time kNow with a clock offset of 0.
        const EewBook::Outcome o = book.add(reports[i], kNow, 0);
        // This mapping relies on Outcome's kinds being ordered Shown, Hidden, Ignored.
        const char kinds[] = {'S', 'H', 'I'};
        QCOMPARE(kinds[o.kind], outcomes.at(i).toLatin1());
        if (o.kind == EewBook::Outcome::Ignored) {
            // Ignored reports leave a log reason and do not replace `last`.
            QVERIFY(o.reason.startsWith(QStringLiteral("[预警] ")));
        } else {
            last = o;
        }
    }
    QTEST(book.size(), "warnings");
    QTEST(last.warning.report.agency, "shownAgency");
    QTEST(last.warning.report.reportNum, "shownNum");
    QTEST(int(last.warning.others.size()), "others");
    QTEST(last.warning.reportCount, "count");
    QTEST(int(last.warning.state), "state");
    // Whatever was shown must keep a finite latitude and a non-empty place, even after a cancel
    // that carried neither.
    if (last.kind != EewBook::Outcome::Ignored) {
        QVERIFY(std::isfinite(last.warning.report.lat));
        QVERIFY(!last.warning.report.place.isEmpty());
    }
}

void TestEew::alarmDecision_data()
{
    QTest::addColumn<EewReport>("report");
    QTest::addColumn<bool>("hasHome");
    QTest::addColumn<qint64>("nowAfterOriginMs");
    QTest::addColumn<int>("alarm");
    QTest::addColumn<int>("reason");

    // Home: Chengdu (30.57, 104.07).
    const qint64 t = kNow;
    // About 40 km from home with magnitude 4.0; close enough to alarm at the default settings.
    const EewReport near = quake(QStringLiteral("sc"), QStringLiteral("1"), 1, t, 30.9, 104.3, 4.0);     // ~40 km
    // About 190 km away but M6.5, so it is strong enough to alarm at home.
    const EewReport farBig = quake(QStringLiteral("sc"), QStringLiteral("2"), 1, t, 29.2, 105.2, 6.5);   // ~190 km
    // About 400 km away and M4.5: beyond the default 200 km and too weak at home, so it stays
    // silent.
    const EewReport farSmall = quake(QStringLiteral("cenc"), QStringLiteral("3"), 1, t, 27.0, 103.0, 4.5);
    // Close to home, but jma is not among the default alarm agencies.
    const EewReport japan = quake(QStringLiteral("jma"), QStringLiteral("4"), 1, t, 31.0, 104.5, 6.0);
    // The same near quake flagged as training.
    EewReport training = near;
    training.isTraining = true;
    // A drill from jma: drills alarm no matter which agency sends them.
    EewReport drill = near;
    drill.agency = QStringLiteral("jma");
    drill.isDrill = true;

    QTest::newRow("near home") << near << true << qint64(5000) << int(EewWarning::SoundAndVoice)
                               << int(EewWarning::NotQuiet);
    QTest::newRow("strong enough though farther") << farBig << true << qint64(5000) << int(EewWarning::SoundAndVoice)
                                                  << int(EewWarning::NotQuiet);
    QTest::newRow("far and weak: silent") << farSmall << true << qint64(5000) << int(EewWarning::Silent)
                                          << int(EewWarning::BelowThreshold);
    QTest::newRow("agency not chosen") << japan << true << qint64(5000) << int(EewWarning::Silent)
                                       << int(EewWarning::AgencyNotChosen);
    QTest::newRow("training never alarms") << training << true << qint64(5000) << int(EewWarning::Silent)
                                           << int(EewWarning::Training);
    QTest::newRow("drill alarms by any agency") << drill << true << qint64(5000) << int(EewWarning::SoundAndVoice)
                                                << int(EewWarning::NotQuiet);
    // Without a home there is no distance, so there is no alarm.
    QTest::newRow("no home") << near << false << qint64(5000) << int(EewWarning::Silent) << int(EewWarning::NoHome);
    // S at ~40 km arrives after ~12 s; 73 s after the origin it passed more than 60 s ago.
    QTest::newRow("S passed home 60 s ago") << near << true << qint64(73000) << int(EewWarning::Silent)
                                            << int(EewWarning::Stale);
    // S reaches home about 12 s after the origin. At 73 s it passed 61 s ago, just over the 60 s
    // limit; at 62 s it passed 50 s ago and still alarms.
    QTest::newRow("S passed home 50 s ago") << near << true << qint64(62000) << int(EewWarning::SoundAndVoice)
                                            << int(EewWarning::NotQuiet);
    QTest::newRow("origin over 5 min old") << farBig << true << qint64(301000) << int(EewWarning::Silent)
                                           << int(EewWarning::Stale);
    // A 5-minute-old origin is Stale even without a home, so staleness is judged before the
    // missing home.
    QTest::newRow("origin over 5 min old, no home") << farBig << false << qint64(301000) << int(EewWarning::Silent)
                                                    << int(EewWarning::Stale);
}

// EewHomeFor works out the distance, intensity and arrival at home; EewDecideAlarm then rules on
// it.
void TestEew::alarmDecision()
{
    QFETCH(EewReport, report);
    QFETCH(bool, hasHome);
    QFETCH(qint64, nowAfterOriginMs);
    const EewHome home{hasHome, 30.57, 104.07};
    const EewHomeResult result = EewHomeFor(report, home, testProvince(report.lat, report.lon));
    QCOMPARE(result.hasHome, hasHome);
    // The second argument is a one-element list holding the report's own agency; EewSettings()
    // supplies the default alarm agencies, the minimum degree and the distance.
    const EewAlarmDecision d = EewDecideAlarm(report, {report.agency}, result, EewSettings(),
                                              report.originMs + nowAfterOriginMs);
    QTEST(int(d.alarm), "alarm");
    QTEST(int(d.reason), "reason");
}

void TestEew::speakAgainOnlyWhenTheDegreeRises()
{
    // With nothing spoken yet the warning always speaks; after that it speaks again only when the
    // new degree is higher than the one last spoken.
    QVERIFY(EewSpeakAgain(false, 0, 3));
    QVERIFY(!EewSpeakAgain(true, 5, 5));
    QVERIFY(!EewSpeakAgain(true, 5, 4));
    QVERIFY(EewSpeakAgain(true, 5, 6));

    // Through the book: three updates of a quake near home; only the first
    // and the one that raises the degree by one speak.
    EewBook book;
    // The same near-home setup as bookRules, without settings, so the defaults apply.
    book.setHome(EewHome{true, 30.57, 104.07});
    book.setProvinceLookup(testProvince);
    // The origin 3 s before kNow keeps every update fresh.
    const qint64 t = kNow - 3000;
    QList<bool> spoken;
    QList<int> degrees;
    // Magnitudes 4.9, 5.1, 6.0 and 5.0: a small rise, a rise large enough for a new degree, then a
    // fall.
    for (const auto &[num, mag] : QList<QPair<int, double>>{{1, 4.9}, {2, 5.1}, {3, 6.0}, {4, 5.0}}) {
        const EewBook::Outcome o = book.add(quake(QStringLiteral("sc"), QStringLiteral("A"), num, t, 30.9, 104.3, mag),
                                            kNow, 0);
        QCOMPARE(o.kind, EewBook::Outcome::Shown);
        QCOMPARE(o.warning.isNew, num == 1);
        spoken << o.warning.speak;
        degrees << o.warning.home.degree;
    }
    // Checks the premise first: 5.1 must not raise the degree by one, while 6.0 must. Without
    // this, the spoken pattern below would prove nothing.
    QVERIFY2(degrees[1] < degrees[0] + 1 && degrees[2] >= degrees[0] + 1,
             qPrintable(QStringLiteral("%1 %2 %3").arg(degrees[0]).arg(degrees[1]).arg(degrees[2])));
    // Only the first report and the one that raises the degree speak.
    QCOMPARE(spoken, (QList<bool>{true, false, true, false}));
    // A cancel of a spoken warning is spoken.
    EewReport cancel = quake(QStringLiteral("sc"), QStringLiteral("A"), 5, t, 30.9, 104.3, 6.0);
    // Report 5 cancels a warning that has already been spoken.
    cancel.isCancel = true;
    const EewBook::Outcome o = book.add(cancel, kNow, 0);
    QCOMPARE(o.warning.state, EewWarning::Cancelled);
    // The cancel is spoken as well, so a voiced alarm is always followed by a voiced cancel.
    QVERIFY(o.warning.speak);
}

void TestEew::drillScenario()
{
    // Chengdu, the same home the other rule tests use.
    const EewHome home{true, 30.57, 104.07};
    const qint64 start = kNow;
    // Each step pairs a time offset from `start` with the report to play at that moment.
    const QList<QPair<qint64, EewReport>> steps = EewDrillScenario(home, start);
    QCOMPARE(steps.size(), 3);
    EewBook book;
    book.setHome(home);
    book.setProvinceLookup(testProvince);
    for (int i = 0; i < steps.size(); ++i) {
        const EewReport &r = steps[i].second;
        QVERIFY(r.isDrill);
        QCOMPARE(r.reportNum, i + 1);
        QCOMPARE(r.depthKm, 10.0);
        // Every drill report lies within 1 km of 80 km from home.
        QVERIFY(std::fabs(EewDistanceKm(r.lat, r.lon, home.lat, home.lon) - 80) < 1);
        // Each step is added at its own scheduled time, so countdowns are measured when the step
        // plays.
        const EewBook::Outcome o = book.add(r, start + steps[i].first, 0);
        QCOMPARE(o.kind, EewBook::Outcome::Shown);
        QVERIFY(o.warning.isDrill);
        QCOMPARE(o.warning.alarm, EewWarning::SoundAndVoice);
        // More than 5 s of warning remain at every step.
        QVERIFY(EewCountdownSeconds(o.warning.home.sArrivalMs, start + steps[i].first, 0) > 5);
    }
    // The scenario ends at M6.0.
    QCOMPARE(steps.last().second.magnitude, 6.0);
    // All three steps update one warning instead of opening new ones.
    QCOMPARE(book.size(), 1);
}

// --- countdown -------------------------------------------------------------

void TestEew::countdownWithShiftedClock_data()
{
    QTest::addColumn<qint64>("offsetMs");    // the feed's clock minus this machine's
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("notable");

    // S arrives at T + 20 s on the feed's clock; this machine reads T + 5 s.
    QTest::newRow("clocks agree") << qint64(0) << 15.0 << false;
    // Countdown = 20 − 5 − offset/1000; a machine 3 s slow gives 20 − 5 − 3 = 12 s.
    QTest::newRow("machine 3 s slow") << qint64(3000) << 12.0 << true;
    QTest::newRow("machine 3 s fast") << qint64(-3000) << 18.0 << true;
    // Offsets of 1.5 s and 2 s are not flagged, while 3 s is, so the flag's threshold lies above 2
    // s and at most 3 s.
    QTest::newRow("machine 1.5 s slow") << qint64(1500) << 13.5 << false;
    QTest::newRow("machine 2 s slow") << qint64(2000) << 13.0 << false;
    // A minute slow gives −45 s: S already passed by the feed's clock. The value is negative, not
    // clamped.
    QTest::newRow("machine a minute slow") << qint64(60000) << -45.0 << true;
}

void TestEew::countdownWithShiftedClock()
{
    QFETCH(qint64, offsetMs);
    const qint64 t = kNow;
    // The arrival is on the feed's clock and the current time on this machine's; the offset
    // bridges the two.
    QTEST(EewCountdownSeconds(t + 20000, t + 5000, offsetMs), "seconds");
    QTEST(EewClockOffsetNotable(offsetMs), "notable");
}

void TestEew::clockOffsetEstimate_data()
{
    QTest::addColumn<QList<EewClockSample>>("samples");
    QTest::addColumn<qint64>("offset");

    // Each sample holds the server's time, this machine's time, and whether it came from a Date
    // header; its offset is server minus local.
    const qint64 t = kNow;
    // No samples give an offset of 0.
    QTest::newRow("none") << QList<EewClockSample>{} << qint64(0);
    QTest::newRow("one heartbeat") << QList<EewClockSample>{{t + 3000, t, false}} << qint64(3000);
    // The offsets are 3000, 8000 and 2000 ms; their median is 3000, so one outlier cannot move the
    // estimate.
    QTest::newRow("median of heartbeats") << QList<EewClockSample>{{t + 3000, t, false}, {t + 9000, t + 1000, false},
                                                                   {t + 4000, t + 2000, false}}
                                          << qint64(3000);
    // A Date header stands for the middle of its second.
    QTest::newRow("date headers only") << QList<EewClockSample>{{t - 5000, t, true}} << qint64(-4500);
    // A Date header alone gives −5000 + 500 = −4500 ms. Once any heartbeat exists, the headers are
    // ignored and the heartbeat's 300 ms wins.
    QTest::newRow("heartbeats win over dates") << QList<EewClockSample>{{t - 5000, t, true}, {t + 300, t, false}}
                                               << qint64(300);
}

void TestEew::clockOffsetEstimate()
{
    QFETCH(QList<EewClockSample>, samples);
    QTEST(EewEstimateClockOffset(samples), "offset");
}

// --- settings --------------------------------------------------------------

void TestEew::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("minDegree");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("agencies");
    QTest::addColumn<bool>("showTraining");
    QTest::addColumn<QString>("loggedKeys");

    // Without a file the defaults hold: minimum degree 3, 200 km, the five Chinese agencies, and
    // no training.
    QTest::newRow("no file") << QByteArray() << 3 << 200.0 << "sc,fj,cenc,cq,cwa" << false << "";
    // Every key set to a valid value, with the agency list quoted.
    QTest::newRow("all set") << QByteArray("[eew]\nalarm_min_degree=5\nalarm_distance_km=50\n"
                                           "alarm_agencies=\"cenc,jma\"\nshow_training=true\n")
                             << 5 << 50.0 << "cenc,jma" << true << "";
    // Degree 13 is out of range and 3.5 is not whole; either falls back to 3 and logs the key.
    QTest::newRow("degree out of range") << QByteArray("[eew]\nalarm_min_degree=13\n") << 3 << 200.0
                                         << "sc,fj,cenc,cq,cwa" << false << "alarm_min_degree";
    QTest::newRow("degree not whole") << QByteArray("[eew]\nalarm_min_degree=3.5\n") << 3 << 200.0
                                      << "sc,fj,cenc,cq,cwa" << false << "alarm_min_degree";
    // Each bad key is logged separately, in file order, and each falls back on its own.
    QTest::newRow("distance negative, training junk")
        << QByteArray("[eew]\nalarm_distance_km=-1\nshow_training=maybe\n") << 3 << 200.0 << "sc,fj,cenc,cq,cwa"
        << false << "alarm_distance_km,show_training";
    // A distance that is not a number falls back to 200 km.
    QTest::newRow("distance not a number") << QByteArray("[eew]\nalarm_distance_km=far\n") << 3 << 200.0
                                           << "sc,fj,cenc,cq,cwa" << false << "alarm_distance_km";
    // One unknown agency rejects the whole list, and the defaults come back instead of "sc" alone.
    QTest::newRow("unknown agency") << QByteArray("[eew]\nalarm_agencies=sc,usgs\n") << 3 << 200.0
                                    << "sc,fj,cenc,cq,cwa" << false << "alarm_agencies";
    // A single known agency is accepted.
    QTest::newRow("one agency") << QByteArray("[eew]\nalarm_agencies=jma\n") << 3 << 200.0 << "jma" << false << "";
    // An empty list is accepted and means no agency alarms; it is not treated as missing.
    QTest::newRow("no agency alarms") << QByteArray("[eew]\nalarm_agencies=\n") << 3 << 200.0 << "" << false << "";
}

void TestEew::settings()
{
    QFETCH(QByteArray, ini);
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.ini"));
    // The "no file" row writes nothing, so the load runs on a file that does not exist.
    if (!ini.isEmpty())
        QVERIFY(WriteTestFile(path, ini));
    QStringList log;
    const EewSettings s = LoadEewSettings(path, &log);
    QTEST(s.alarmMinDegree, "minDegree");
    QTEST(s.alarmDistanceKm, "distance");
    QTEST(s.alarmAgencies.join(QLatin1Char(',')), "agencies");
    QTEST(s.showTraining, "showTraining");
    QFETCH(QString, loggedKeys);
    // The expected keys, split into a list; an empty string gives an empty list.
    const QStringList keys = loggedKeys.isEmpty() ? QStringList() : loggedKeys.split(QLatin1Char(','));
    // Exactly one log line per bad key, and line i must name "eew/" + keys[i].
    QCOMPARE(log.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(log[i].contains(QStringLiteral("eew/") + keys[i]), qPrintable(log[i]));

    // What is saved reads back the same.
    QVERIFY(SaveEewSettings(path, s));
    // Reloading what was saved must log nothing and reproduce every value, the empty agency list
    // included.
    QStringList again;
    const EewSettings back = LoadEewSettings(path, &again);
    QVERIFY2(again.isEmpty(), qPrintable(again.join(QLatin1Char('\n'))));
    QCOMPARE(back.alarmAgencies, s.alarmAgencies);
    QCOMPARE(back.alarmMinDegree, s.alarmMinDegree);
    QCOMPARE(back.alarmDistanceKm, s.alarmDistanceKm);
    QCOMPARE(back.showTraining, s.showTraining);
}

// --- addresses -------------------------------------------------------------

void TestEew::feedAddressesComeFromSettings_data()
{
    QTest::addColumn<QString>("key");       // sources.ini key
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("feed");          // index in the feed table
    QTest::addColumn<QString>("url");

    // Index 5 of the feed table is Japan's endpoint and 6 the websocket; index 0 is Sichuan's
    // endpoint.
    const int jma = 5;
    const int push = 6;
    // With no setting, each feed keeps its built-in address.
    QTest::newRow("http default") << "eewfeed" << "" << jma << "https://api.wolfx.jp/jma_eew.json";
    QTest::newRow("push default") << "eewpush" << "" << push << "wss://ws-api.wolfx.jp/all_eew";
    QTest::newRow("bare host is http") << "eewfeed" << "127.0.0.1:18089" << 0 << "http://127.0.0.1:18089/sc_eew.json";
    QTest::newRow("bare host is ws") << "eewpush" << "127.0.0.1:18090" << push << "ws://127.0.0.1:18090/all_eew";
    // A scheme that does not fit the feed makes the setting unusable, and the default is used.
    QTest::newRow("ws scheme for the endpoints") << "eewfeed" << "ws://127.0.0.1:1" << jma
                                                 << "https://api.wolfx.jp/jma_eew.json";
    QTest::newRow("http scheme for the socket") << "eewpush" << "http://127.0.0.1:1" << push
                                                << "wss://ws-api.wolfx.jp/all_eew";
    // A base with a path or a user name is also rejected in favour of the default.
    QTest::newRow("a path in the base") << "eewfeed" << "http://127.0.0.1:1/x" << jma
                                        << "https://api.wolfx.jp/jma_eew.json";
    QTest::newRow("user in the base") << "eewpush" << "ws://me@127.0.0.1:1" << push << "wss://ws-api.wolfx.jp/all_eew";
}

void TestEew::feedAddressesComeFromSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, setting);
    QFETCH(int, feed);
    TestProgramDir dir;
    // A setting is written only for rows that have one; otherwise the sources are reloaded, so the
    // addresses read come from this row's directory.
    if (!setting.isEmpty())
        dir.writeSources({{key, setting}});
    else
        ReloadSources();
    // Guards the index before kEewFeeds is read.
    QVERIFY(feed < kEewFeedCount);
    QTEST(EewFeedUrl(kEewFeeds[feed]), "url");
}

// --- record ----------------------------------------------------------------

void TestEew::recordKeepsEveryReport()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.sqlite"));
    // A fresh database file in the test's own directory.
    EewStore store(path);
    QVERIFY2(store.open(), qPrintable(store.error()));

    EewBook book;
    book.setHome(EewHome{true, 30.57, 104.07});
    book.setProvinceLookup(testProvince);
    // The origin 4 s before kNow; each report is added and received at kNow.
    const qint64 t = kNow - 4000;
    QList<EewReport> sent;
    // Sichuan's reports 1 and 2 of one quake, then CENC's report, which joins the same warning.
    sent << quake(QStringLiteral("sc"), QStringLiteral("A"), 1, t, 30.9, 104.3, 5.0)
         << quake(QStringLiteral("sc"), QStringLiteral("A"), 2, t, 30.9, 104.3, 5.4)
         << quake(QStringLiteral("cenc"), QStringLiteral("C"), 1, t + 1000, 30.95, 104.3, 5.2);
    // A training quake in Japan, booked but hidden.
    EewReport training = quake(QStringLiteral("jma"), QStringLiteral("T"), 1, t, 35.7, 140.1, 6.0);
    training.isTraining = true;
    sent << training;
    EewWarning last;
    // The loop works on a copy, so setting receivedMs leaves the entries in `sent` unchanged.
    for (EewReport r : sent) {
        r.receivedMs = kNow;
        const EewBook::Outcome o = book.add(r, kNow, 0);
        QVERIFY(o.kind != EewBook::Outcome::Ignored);
        // Every report is stored along with the warning it produced.
        QVERIFY2(store.store(r, o.warning), qPrintable(store.error()));
        // `last` keeps the Sichuan warning in its final state; the training report's warning is
        // stored but not kept here.
        if (r.agency != QLatin1String("jma"))
            last = o.warning;
    }
    // Kept once.
    QVERIFY(store.store(sent[0], last));

    // The default listing leaves out the training warning, so only one row remains.
    const QList<EewRecordRow> rows = store.records();
    QCOMPARE(rows.size(), 1);
    const EewRecordRow &row = rows.first();
    // A warning's id joins the shown agency and its event id.
    QCOMPARE(row.warningId, QStringLiteral("sc|A"));
    QCOMPARE(row.agency, QStringLiteral("sc"));
    // The magnitude is that of Sichuan's latest report, 5.4, not CENC's 5.2.
    QCOMPARE(row.magnitude, 5.4);
    // Three reports, because the repeat of sent[0] was kept only once.
    QCOMPARE(row.reports, 3);
    QCOMPARE(row.intensity, last.home.intensity);
    QCOMPARE(row.degree, last.home.degree);
    // S at about 43 km reaches home about 12.5 s after the origin, 8.5 s after the first report.
    QVERIFY2(std::fabs(row.warningSeconds - (last.home.sArrivalMs - kNow) / 1000.0) < 1e-6,
             qPrintable(QString::number(row.warningSeconds)));
    // About 8.5 s of warning, between 6 and 11.
    QVERIFY(row.warningSeconds > 6 && row.warningSeconds < 11);
    // Asking to include training warnings brings the count to 2.
    QCOMPARE(store.records(200, true).size(), 2);

    // Every report behind the warning, oldest first: Sichuan 1, Sichuan 2, then CENC.
    const QList<EewReport> kept = store.reports(QStringLiteral("sc|A"));
    QVERIFY2(store.error().isEmpty(), qPrintable(store.error()));
    // Three, not four: storing sent[0] a second time did not add a row.
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept[1].reportNum, 2);
    QCOMPARE(kept[2].agency, QStringLiteral("cenc"));
    QCOMPARE(kept[0].depthKm, 10.0);

    // The catalogue's event of the same quake finds it.
    const std::optional<EewRecordRow> match = store.warningFor(t + 20000, 30.8, 104.2, 5.6);
    // A catalogue event 20 s later and about 15 km away, of M5.6, matches the warning.
    QVERIFY(match.has_value());
    QCOMPARE(match->warningId, QStringLiteral("sc|A"));
    // 90 s later no longer matches in time, and 33.0° N, about 270 km away, no longer matches in
    // space.
    QVERIFY(!store.warningFor(t + 90000, 30.8, 104.2, 5.6).has_value());
    QVERIFY(!store.warningFor(t, 33.0, 104.2, 5.6).has_value());

    // Another connection (the catalogue's) sees the tables in the same file.
    EewStore again(path);
    // A second store on the same file opens it and reads the same row.
    QVERIFY(again.open());
    QCOMPARE(again.records().size(), 1);
}

// --- the runner against real servers ----------------------------------------

void TestEew::pushIsTheMainPathAndPollsCatchUp()
{
    // Both the endpoints and the socket point at loopback servers written into this test's
    // sources.
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    serveSamples(http);
    EewPushServer push;
    QVERIFY(push.listen());
    dir.writeSources({{QStringLiteral("eewfeed"), http.baseUrl()}, {QStringLiteral("eewpush"), push.base()}});

    // Each runner gets its own database in the test directory.
    EewFeedRunner runner(dir.filePath(QStringLiteral("catalogue.sqlite")));
    // Runner timers run at kFast, so its 5 s polling interval takes 100 ms.
    runner.setTimeScale(kFast);
    runner.setProvinceLookup(testProvince);
    runner.setHome(true, 30.57, 104.07);
    QSignalSpy warnings(&runner, &EewFeedRunner::warningChanged);
    QSignalSpy connection(&runner, &EewFeedRunner::connectionChanged);
    QSignalSpy offsets(&runner, &EewFeedRunner::clockOffsetChanged);
    QSignalSpy records(&runner, &EewFeedRunner::recordChanged);
    QSignalSpy log(&runner, &EewFeedRunner::logLine);
    // start() returns at once; everything after it is checked with QTRY, which spins the event
    // loop.
    runner.start();

    // The first connectionChanged must be a connect, on the socket's "/all_eew" path.
    QTRY_COMPARE(connection.size(), 1);
    QCOMPARE(connection.first().first().toBool(), true);
    QCOMPARE(push.paths, QStringList{QStringLiteral("/all_eew")});
    // The catch-up round asks every endpoint; the old samples are recorded, not shown.
    for (const QString &path : kEndpoints)
        QTRY_VERIFY2(http.requestCount(path) >= 1, qPrintable(path));
    // The five samples are old, so they are recorded but none becomes a shown warning.
    QTRY_COMPARE(records.size(), 5);
    // Nothing is shown from the catch-up round.
    QCOMPARE(warnings.size(), 0);

    // A heartbeat is answered, and sets the clock: the feed runs 5 s ahead.
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 5000;
    // The heartbeat's timestamp is 5 s ahead of this machine, as if the feed's clock ran fast.
    push.send(QByteArray(R"({"type":"heartbeat","ver":22,"id":"1","timestamp":)") + QByteArray::number(ahead) + "}");
    // A heartbeat must be answered with a "ping".
    QTRY_VERIFY(push.heard.contains(QStringLiteral("ping")));
    QTRY_VERIFY(!offsets.isEmpty());
    // The published offset must come within 1 s of the 5 s that was set.
    QVERIFY2(std::llabs(offsets.last().first().toLongLong() - 5000) < 1000,
             qPrintable(QString::number(offsets.last().first().toLongLong())));
    // A pong and a catalogue list must not produce warnings; the next check expects the quake to
    // give the first one.
    push.send(R"({"type":"pong","timestamp":)" + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 5000) + "}");
    push.send(R"({"type":"cenc_eqlist","No1":{"type":"automatic"}})");

    // A new quake near home, on the feed's clock.
    const qint64 origin = QDateTime::currentMSecsSinceEpoch() + 5000 - 3000;
    // The origin is 3 s before the feed's own now, so it is fresh on the feed's clock even though
    // it lies 2 s ahead of this machine.
    push.send(pushReport(QStringLiteral("sc"), QStringLiteral("20261214A"), 1, origin, 30.9, 104.3, 5.0,
                         QStringLiteral("四川成都市彭州市")));
    QTRY_COMPARE(warnings.size(), 1);
    EewWarning w = warningsOf(warnings).last();
    QCOMPARE(w.report.agency, QStringLiteral("sc"));
    QCOMPARE(w.report.eventId, QStringLiteral("20261214A"));
    QVERIFY(w.isNew);
    QCOMPARE(w.alarm, EewWarning::SoundAndVoice);
    QVERIFY(w.speak);
    // The warning carries the estimated offset, so its countdown is computed on the feed's clock.
    QVERIFY(std::llabs(w.clockOffsetMs - 5000) < 1000);
    const double countdown = EewCountdownSeconds(w.home.sArrivalMs, QDateTime::currentMSecsSinceEpoch(),
                                                 w.clockOffsetMs);
    // S at about 43 km arrives about 12.5 s after the origin, so fewer than 11 s remain by now.
    QVERIFY2(countdown > 0 && countdown < 11, qPrintable(QString::number(countdown)));

    // The same report again is ignored with a line; the next one updates.
    push.send(pushReport(QStringLiteral("sc"), QStringLiteral("20261214A"), 1, origin, 30.9, 104.3, 5.0,
                         QStringLiteral("四川成都市彭州市")));
    // The duplicate leaves an "ignored" log line and no new warning.
    QTRY_VERIFY(std::any_of(log.begin(), log.end(),
                            [](const QList<QVariant> &a) { return a.first().toString().contains(QStringLiteral("已忽略")); }));
    push.send(pushReport(QStringLiteral("sc"), QStringLiteral("20261214A"), 2, origin, 30.9, 104.3, 5.3,
                         QStringLiteral("四川成都市彭州市")));
    // Report 2 updates the same warning instead of opening a new one.
    QTRY_COMPARE(warnings.size(), 2);
    w = warningsOf(warnings).last();
    QVERIFY(!w.isNew);
    QCOMPARE(w.report.reportNum, 2);
    QCOMPARE(w.report.magnitude, 5.3);
    // CENC's report of the same quake joins it; Sichuan's stays shown.
    push.send(pushReport(QStringLiteral("cenc"), QStringLiteral("20261214C"), 1, origin + 1000, 30.92, 104.31, 5.1,
                         QStringLiteral("四川彭州")));
    // CENC's report 1 s later and about 2 km away joins the warning; Sichuan stays shown because
    // home lies in Sichuan.
    QTRY_COMPARE(warnings.size(), 3);
    w = warningsOf(warnings).last();
    QCOMPARE(w.report.agency, QStringLiteral("sc"));
    QCOMPARE(w.others.size(), 1);
    QCOMPARE(w.reportCount, 3);

    // The socket drops: the endpoints are asked every 5 s until it is back.
    const int before = endpointRequests(http);
    // Japan's quake is placed on its endpoint before the socket drops, so only polling can deliver
    // it.
    http.setBody(QStringLiteral("/jma_eew.json"),
                 pushReport(QStringLiteral("jma"), QStringLiteral("20261214J"), 1, origin, 35.7, 140.1, 6.8,
                            QStringLiteral("千葉県北西部")),
                 "application/json");
    // Closing from the server side counts as a drop for the runner.
    push.client()->close();
    QTRY_VERIFY(connection.size() >= 2);
    QCOMPARE(connection.at(1).first().toBool(), false);
    // Japan's quake arrives through the endpoint: shown, silent (agency not chosen).
    QTRY_VERIFY(warningsOf(warnings).last().report.agency == QLatin1String("jma"));
    w = warningsOf(warnings).last();
    // Shown but silent, because jma is not among the default alarm agencies.
    QCOMPARE(w.alarm, EewWarning::Silent);
    QCOMPARE(w.quietReason, EewWarning::AgencyNotChosen);
    // At least two more full rounds of all six endpoints while the socket is down.
    QTRY_VERIFY(endpointRequests(http) >= before + 2 * 6);
    QTRY_VERIFY(connection.size() >= 3);
    QCOMPARE(connection.last().first().toBool(), true);
    // Exactly two connections: the runner reconnected once.
    QCOMPARE(push.paths.size(), 2);
    runner.stop();
}

void TestEew::quietPushIsPingedAndReopened()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    serveSamples(http);
    EewPushServer push;
    QVERIFY(push.listen());
    dir.writeSources({{QStringLiteral("eewfeed"), http.baseUrl()}, {QStringLiteral("eewpush"), push.base()}});

    EewFeedRunner runner(dir.filePath(QStringLiteral("catalogue.sqlite")));
    // At kFast the 90 s silence takes about 1.8 s, well within the 10 s timeouts below.
    runner.setTimeScale(kFast);
    QSignalSpy connection(&runner, &EewFeedRunner::connectionChanged);
    runner.start();
    // Connected once; from here the server sends nothing.
    QTRY_COMPARE(connection.size(), 1);
    // Nothing comes for 90 s: a ping; no pong after it: the socket is opened anew.
    QTRY_VERIFY_WITH_TIMEOUT(push.heard.contains(QStringLiteral("ping")), 10000);
    // No pong came after the ping, so the socket is opened again: a second path and a disconnect
    // plus reconnect, giving at least three connectionChanged.
    QTRY_VERIFY_WITH_TIMEOUT(push.paths.size() >= 2, 10000);
    QTRY_VERIFY(connection.size() >= 3);

    // A pong in time keeps the connection.
    const int opened = int(push.paths.size());
    // Counts the pings so far, so the next one can be told apart.
    const int pings = int(push.heard.count(QStringLiteral("ping")));
    QTRY_VERIFY_WITH_TIMEOUT(push.heard.count(QStringLiteral("ping")) > pings, 10000);
    // Answers the newest ping in time.
    push.send(R"({"type":"pong"})");
    // A later ping proves the connection lived on, and the unchanged `paths` proves it was never
    // reopened.
    QTRY_VERIFY_WITH_TIMEOUT(push.heard.count(QStringLiteral("ping")) > pings + 1, 10000);
    QCOMPARE(push.paths.size(), opened);

    // An oversized message closes the socket; it is opened again.
    push.send(QByteArray(300 * 1024, 'x'));
    // A 300 KiB message is refused by closing the socket, and the runner opens a new one.
    QTRY_VERIFY_WITH_TIMEOUT(push.paths.size() > opened, 10000);
    runner.stop();
}

// A peer that closes every connection right after the handshake is tried
// again after 1, 2, 4 ... s like a failed try: the handshake alone does not
// start the back-off afresh.
void TestEew::closeAfterHandshakeBacksOff()
{
    TestProgramDir dir;
    // A bare server that closes every connection right after accepting it.
    QWebSocketServer server(QStringLiteral("eewpush"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> opened;
    // Records the elapsed time of each opening, so the gaps between tries can be measured.
    connect(&server, &QWebSocketServer::newConnection, &server, [&server, &opened, &clock] {
        while (QWebSocket *c = server.nextPendingConnection()) {
            opened << clock.elapsed();
            c->setParent(&server);
            c->close();
        }
    });
    // Nothing is expected to answer on port 1, so only the socket matters here.
    dir.writeSources({{QStringLiteral("eewfeed"), QStringLiteral("127.0.0.1:1")},
                      {QStringLiteral("eewpush"), QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())}});
    EewFeedRunner runner(dir.filePath(QStringLiteral("catalogue.sqlite")));
    runner.setTimeScale(kFast);
    runner.start();
    // Six openings mean the back-off has doubled several times.
    QTRY_VERIFY_WITH_TIMEOUT(opened.size() >= 6, 20000);
    runner.stop();
    // The waits before tries 5 and 6 are 8 and 16 s of the runner's clock
    // (1 s each if the handshake reset the back-off); only how long they are
    // at least is checked, with room for coarse timers firing a little early.
    QVERIFY2(opened[4] - opened[3] >= 8 * kFast * 3 / 4, qPrintable(QString::number(opened[4] - opened[3])));
    // 8 × 20 × 3/4 = 120 ms and 16 × 20 × 3/4 = 240 ms of wall time; a back-off reset by the
    // handshake would give only 20 ms gaps.
    QVERIFY2(opened[5] - opened[4] >= 16 * kFast * 3 / 4, qPrintable(QString::number(opened[5] - opened[4])));
}

void TestEew::dateHeadersSetTheClockWithoutHeartbeats()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    // The server's clock 20 s ahead, in whole seconds.
    http.setHandler(QStringLiteral("/cenc_eew.json"), [](const QString &, const QString &) {
        // Every answer carries a Date header 20 s ahead of this machine.
        LoopbackServer::Response r;
        // addSecs keeps whole seconds from the current time, and the header drops the
        // milliseconds, so the header lags the true server time by up to 1 s.
        const QDateTime server = QDateTime::currentDateTimeUtc().addSecs(20);
        r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        // The C locale keeps the day and month names in English, as HTTP dates require, on any
        // system locale.
        r.headers.append({QByteArrayLiteral("Date"),
                          QLocale::c().toString(server, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1()});
        // A real sample body, so the poll succeeds and its Date header is used.
        r.body = sample(QStringLiteral("wolfx-cenc_eew"));
        return r;
    });
    // No websocket: the endpoints carry everything.
    dir.writeSources({{QStringLiteral("eewfeed"), http.baseUrl()}, {QStringLiteral("eewpush"), QStringLiteral("127.0.0.1:1")}});
    // Only the endpoints can reach the runner here, so the offset can come only from Date headers.
    EewFeedRunner runner(dir.filePath(QStringLiteral("catalogue.sqlite")));
    runner.setTimeScale(kFast);
    QSignalSpy offsets(&runner, &EewFeedRunner::clockOffsetChanged);
    runner.start();
    QTRY_VERIFY(!offsets.isEmpty());
    const qint64 offset = offsets.last().first().toLongLong();
    // Reading the header as the middle of its second keeps the estimate within 1 s of 20 000 ms.
    QVERIFY2(std::llabs(offset - 20000) <= 1000, qPrintable(QString::number(offset)));
    // A 20 s offset is far above the notable threshold.
    QVERIFY(EewClockOffsetNotable(offset));
    // Polled again and again while the socket cannot open.
    QTRY_VERIFY(http.requestCount(QStringLiteral("/cenc_eew.json")) >= 3);
    // At least three polls have shown that polling keeps going while the socket cannot open.
    runner.stop();
}

void TestEew::drillPlaysThroughTheEngine()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    dir.writeSources({{QStringLiteral("eewfeed"), http.baseUrl()}, {QStringLiteral("eewpush"), QStringLiteral("127.0.0.1:1")}});
    // The engine runs its work on a worker thread; its setters and requests must cross into it.
    EewEngine engine(dir.filePath(QStringLiteral("catalogue.sqlite")));
    // The same kFast time scale as the runner tests, so the drill's steps play out quickly.
    engine.setTimeScale(kFast);
    engine.setProvinceLookup(testProvince);
    QSignalSpy warnings(&engine, &EewEngine::warningChanged);
    QSignalSpy rows(&engine, &EewEngine::records);
    QSignalSpy log(&engine, &EewEngine::logLine);
    // Without a home the drill has nowhere to play.
    engine.start(EewSettings(), EewHome());
    // Without a home the drill is refused with a log line naming the residence, and no warning is
    // emitted.
    engine.playDrill();
    QTRY_VERIFY(std::any_of(log.begin(), log.end(),
                            [](const QList<QVariant> &a) { return a.first().toString().contains(QStringLiteral("住地")); }));
    QCOMPARE(warnings.size(), 0);
    // The home and the settings reach the worker thread.
    EewSettings settings;
    // An empty alarm list still lets the drill alarm, which shows that the new settings reached
    // the worker and that drills do not depend on the agency list.
    settings.alarmAgencies.clear();
    engine.setSettings(settings);
    // With a home set, the drill can be placed 80 km from it.
    engine.setHome(EewHome{true, 30.57, 104.07});
    engine.playDrill();
    // The drill's three steps arrive as three warnings.
    QTRY_COMPARE(warnings.size(), 3);
    const QList<EewWarning> w = warningsOf(warnings);
    for (const EewWarning &x : w) {
        QVERIFY(x.isDrill);
        QCOMPARE(x.alarm, EewWarning::SoundAndVoice);
        // All three steps update one warning id.
        QCOMPARE(x.warningId, w.first().warningId);
    }
    // The first step speaks.
    QVERIFY(w[0].speak);
    // The last step is Final.
    QCOMPARE(w[2].state, EewWarning::Final);
    // Drills are not recorded.
    engine.requestRecords();
    // Records are answered asynchronously through the `records` signal.
    QTRY_COMPARE(rows.size(), 1);
    // The drill left no rows, even though it ran through the whole engine.
    QCOMPARE(rows.first().first().value<QList<EewRecordRow>>().size(), 0);
}

// A core application without a GUI; its event loop is what the QTRY macros spin while waiting.
QTEST_GUILESS_MAIN(TestEew)
#include "tst_eew.moc"
