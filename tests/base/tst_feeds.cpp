// The catalogue's feed readers (samples written from the feeds' documented
// formats in tests/data/catalogue), the feeds' addresses, and the sources
// run against a real HTTP server and a real websocket server on 127.0.0.1.
#include "BaseEnvironment.h"
#include "FeedSamples.h"
#include "LoopbackServer.h"
#include "PushServer.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/catalogue/FeedParsers.h"
#include "base/catalogue/FeedRunner.h"
#include "base/catalogue/SourceWatchdog.h"
#include "base/net/Sources.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// 2024-05-01 12:00:00 UTC: the samples' "now".
const qint64 kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

QByteArray sample(const QString &name)
{
    QFile f(QStringLiteral(QUORVANE_TEST_DATA "/catalogue/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

FeedParser parserNamed(const QString &name)
{
    if (name == QLatin1String("usgs"))
        return ParseUsgsSummary;
    if (name == QLatin1String("emsc"))
        return ParseEmscFdsn;
    if (name == QLatin1String("push"))
        return ParseEmscPush;
    return ParseCencSpeedSearch;
}

const QString kUsgsPath = QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson");
const QString kEmscPath = QStringLiteral("/fdsnws/event/1/query");
const QString kCencPath = QStringLiteral("/ajax/speedsearch");
// Nothing listens here: a fetch or a connection fails at once.
const QString kDeadHost = QStringLiteral("127.0.0.1:1");
// Milliseconds per second of the sources' schedule in these tests: 60 s is 0.6 s.
constexpr int kFast = 10;
constexpr qint64 kMinute = 60 * 1000;

// A websocket peer that opens the connection and then says nothing more, not
// even the answer to a ping: a connection that died somewhere on the way
// without either end hearing of it.
class SilentPushServer : public QObject
{
public:
    SilentPushServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *c = m_server.nextPendingConnection()) {
                c->setParent(this);
                ++connections;
                connect(c, &QTcpSocket::readyRead, c, [c] {
                    if (c->property("open").toBool()) {
                        c->readAll();   // pings and all, never answered
                        return;
                    }
                    const QByteArray request = c->peek(c->bytesAvailable());
                    if (!request.contains("\r\n\r\n"))
                        return;
                    c->readAll();
                    const QByteArray key = headerOf(request, "sec-websocket-key");
                    const QByteArray accept =
                        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                            .toBase64();
                    c->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
                    c->setProperty("open", true);
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    int connections = 0;

private:
    static QByteArray headerOf(const QByteArray &request, const QByteArray &name)
    {
        for (const QByteArray &line : request.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    QTcpServer m_server;
};

int outcomesOf(const QSignalSpy &spy, const QString &key)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.at(0).value<IngestOutcome>().key == key ? 1 : 0;
    return n;
}

SourceState stateOf(const QList<SourceState> &states, const QString &key)
{
    for (const SourceState &s : states) {
        if (s.key == key)
            return s;
    }
    return {};
}

} // namespace

class TestFeeds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareBaseTestEnvironment(); }

    // Which items of an answer are taken, and one log line per refused one
    // naming its id and why.
    void parsersTakeGoodItemsAndLogEachBadOne_data();
    void parsersTakeGoodItemsAndLogEachBadOne();
    // The values read from one good item of each format.
    void parsersReadTheValues();
    void parsersRefuseUnexpectedAnswersWhole_data();
    void parsersRefuseUnexpectedAnswersWhole();
    void feedBasesComeFromSettings_data();
    void feedBasesComeFromSettings();

    void retryAndReconnectDelays_data();
    void retryAndReconnectDelays();
    // The validators of the last answer go out with the next request, and a
    // 304 is a good answer that stores nothing.
    void notModifiedIsHonoured();
    // An answer past the size cap is dropped, stored nowhere, and the source
    // is tried again later.
    void feedOverTheSizeCapIsDropped();
    // The push: messages are stored, the poll of the same source rests while
    // it is connected and runs while it is not, and it reconnects.
    void pushReconnectsAndPollingCoversTheGaps();
    // A push that stops answering pings is given up and opened again.
    void silentPushIsDroppedAndOpenedAgain();
    void watchdogStates();
};

void TestFeeds::parsersTakeGoodItemsAndLogEachBadOne_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("refusals");   // "<id> ... <reason>" fragments, one line each

    QTest::newRow("usgs summary") << "usgs" << sample(QStringLiteral("usgs_summary.geojson"))
                                  << QStringList{"us7000m1ab", "ak0245"}
                                  << QStringList{"us_badlat 已拒绝: 纬度超出范围", "us_badlon 已拒绝: 经度超出范围",
                                                 "us_nullmag 已拒绝: 震级不是数字", "us_textmag 已拒绝: 震级不是数字",
                                                 "us_future 已拒绝: 发震时间在未来", "us_baddepth 已拒绝: 深度不是数字",
                                                 "us7000m1ab 已拒绝: 事件编号重复"};
    QTest::newRow("emsc fdsn") << "emsc" << sample(QStringLiteral("emsc_fdsn.json"))
                               << QStringList{"20240501_0000100", "20240501_0000101"}
                               << QStringList{"20240501_0000102 已拒绝: 震级不是数字",
                                              "20240501_0000103 已拒绝: 纬度超出范围",
                                              "20240501_0000104 已拒绝: 发震时间无效"};
    QTest::newRow("emsc push update") << "push" << sample(QStringLiteral("emsc_push_update.json"))
                                      << QStringList{"20240501_0000100"} << QStringList{};
    QTest::newRow("emsc push, bad item")
        << "push"
        << QByteArray(R"({"action":"create","data":{"type":"Feature","id":"x1","properties":{"unid":"x1","time":"2024-05-01T11:00:00Z","lat":95,"lon":1,"mag":5}}})")
        << QStringList{} << QStringList{"x1 已拒绝: 纬度超出范围"};
    QTest::newRow("cenc, markup in other fields")
        << "cenc" << sample(QStringLiteral("cenc_speedsearch.txt"))
        << QStringList{"CC20240501190005.00", "CC20240501180000.00"}
        << QStringList{"CC_badmag 已拒绝: 震级不是数字", "CC_nolat 已拒绝: 纬度不是数字",
                       "CC_nanlon 已拒绝: 经度不是数字", "CC_badtime 已拒绝: 发震时间无效"};
    QTest::newRow("cenc, future and magnitude out of range")
        << "cenc"
        << QByteArray(R"(({"shuju":[{"CATA_ID":"f1","O_TIME":"2024-05-03 12:00:00","EPI_LAT":"30","EPI_LON":"100","M":"3"},)"
                      R"({"CATA_ID":"m1","O_TIME":"2024-05-01 12:00:00","EPI_LAT":"30","EPI_LON":"100","M":"12.5"},)"
                      R"({"CATA_ID":"ok","O_TIME":"2024-05-02 19:59:00","EPI_LAT":"30","EPI_LON":"100","M":"3"}]}))")
        << QStringList{"ok"} << QStringList{"f1 已拒绝: 发震时间在未来", "m1 已拒绝: 震级超出范围"};
}

void TestFeeds::parsersTakeGoodItemsAndLogEachBadOne()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, refusals);
    QVERIFY(!bytes.isEmpty());

    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, QString()});
    QVERIFY(!out.refused);
    QStringList ids;
    for (const FeedReport &r : out.reports)
        ids << r.sourceId;
    QCOMPARE(ids, taken);
    QCOMPARE(out.rejected.size(), refusals.size());
    for (int i = 0; i < refusals.size(); ++i) {
        QVERIFY2(out.rejected[i].contains(refusals[i]), qPrintable(out.rejected[i]));
        QVERIFY(out.rejected[i].startsWith(QStringLiteral("[目录] ")));
    }
}

void TestFeeds::parsersReadTheValues()
{
    const ParsedFeed usgs = ParseUsgsSummary(sample(QStringLiteral("usgs_summary.geojson")), ParseContext{kNow, {}});
    QVERIFY(usgs.reports.size() >= 2);
    const FeedReport &u = usgs.reports[0];
    QCOMPARE(u.source, QStringLiteral("USGS"));
    QCOMPARE(u.timeMs, qint64(1714560000000));
    QCOMPARE(u.updatedMs, qint64(1714562000000));
    QCOMPARE(u.lat, 38.2);
    QCOMPARE(u.lon, 142.3);
    QCOMPARE(u.depthKm, 10.5);
    QCOMPARE(u.mag, 6.1);
    QCOMPARE(u.magType, QStringLiteral("mww"));
    QCOMPARE(u.place, QStringLiteral("95 km E of Ishinomaki, Japan"));
    QCOMPARE(u.status, QStringLiteral("reviewed"));
    QCOMPARE(u.tsunami, 1);
    QCOMPARE(u.url, QStringLiteral("https://earthquake.usgs.gov/earthquakes/eventpage/us7000m1ab"));
    QCOMPARE(usgs.reports[1].depthKm, -1.2);   // above sea level: a real value

    const ParsedFeed emsc = ParseEmscFdsn(sample(QStringLiteral("emsc_fdsn.json")),
                                          ParseContext{kNow, QStringLiteral("https://emsc.example")});
    const FeedReport &e = emsc.reports[0];
    QCOMPARE(e.source, QStringLiteral("EMSC"));
    QCOMPARE(e.timeMs, utc("2024-05-01T10:40:20.500Z"));
    QCOMPARE(e.updatedMs, utc("2024-05-01T10:55:00.123Z"));
    QCOMPARE(e.depthKm, 15.0);   // down, as the properties give it
    QCOMPARE(e.mag, 6.0);
    QCOMPARE(e.magType, QStringLiteral("mw"));
    QCOMPARE(e.place, QStringLiteral("NEAR EAST COAST OF HONSHU, JAPAN"));
    QCOMPARE(e.url, QStringLiteral("https://emsc.example/eventdetails.html?unid=20240501_0000100"));

    const ParsedFeed cenc = ParseCencSpeedSearch(sample(QStringLiteral("cenc_speedsearch.txt")), ParseContext{kNow, {}});
    const FeedReport &c = cenc.reports[0];
    QCOMPARE(c.source, QStringLiteral("CENC"));
    QCOMPARE(c.timeMs, utc("2024-05-01T11:00:05Z"));   // 19:00:05 Beijing time
    QCOMPARE(c.lat, 30.5);
    QCOMPARE(c.lon, 103.0);
    QCOMPARE(c.depthKm, 10.0);
    QCOMPARE(c.mag, 4.8);
    QCOMPARE(c.placeZh, QStringLiteral("四川雅安市芦山县"));
    QCOMPARE(cenc.reports[1].mag, 3.2);          // spaces around a number
    QVERIFY(std::isnan(cenc.reports[1].depthKm));   // empty: not given
}

void TestFeeds::parsersRefuseUnexpectedAnswersWhole_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    QTest::newRow("usgs: not json") << "usgs" << QByteArray("<html>busy</html>") << "不是有效的 JSON";
    QTest::newRow("usgs: a single feature") << "usgs" << QByteArray(R"({"type":"Feature","features":[]})")
                                            << "不是 GeoJSON 要素集合";
    QTest::newRow("emsc: features not a list") << "emsc" << QByteArray(R"({"type":"FeatureCollection","features":{}})")
                                               << "不是 GeoJSON 要素集合";
    QTest::newRow("push: unknown action") << "push" << QByteArray(R"({"action":"delete","data":{}})")
                                          << "未知的推送动作";
    QTest::newRow("push: no event") << "push" << QByteArray(R"({"action":"create","data":[1]})") << "推送消息缺少事件";
    QTest::newRow("push: not json") << "push" << QByteArray("{\"action\":") << "推送消息不是有效的 JSON";
    QTest::newRow("cenc: no parentheses") << "cenc" << QByteArray(R"({"shuju":[]})") << "不是括号包裹的 JSON";
    QTest::newRow("cenc: no shuju") << "cenc" << QByteArray(R"(({"num":0,"page":"<b>"}))") << "找不到可读的 shuju 数组";
    QTest::newRow("cenc: shuju not a list") << "cenc" << QByteArray(R"(({"shuju":"none"}))") << "找不到可读的 shuju 数组";
    QTest::newRow("cenc: shuju cut off") << "cenc" << QByteArray(R"(({"shuju":[{"CATA_ID":"a","M":"3"}))")
                                         << "找不到可读的 shuju 数组";
}

void TestFeeds::parsersRefuseUnexpectedAnswersWhole()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, {}});
    QVERIFY(out.refused);
    QVERIFY(out.reports.isEmpty());
    QCOMPARE(out.rejected.size(), 1);
    QVERIFY2(out.rejected[0].contains(QStringLiteral("答复已拒绝: ") + reason), qPrintable(out.rejected[0]));
}

void TestFeeds::feedBasesComeFromSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("url");

    QTest::newRow("usgs default") << "usgsfeed" << ""
                                  << "https://earthquake.usgs.gov/earthquakes/feed/v1.0/summary/2.5_day.geojson";
    QTest::newRow("emsc default") << "emscfeed" << ""
                                  << "https://www.seismicportal.eu/fdsnws/event/1/query?limit=100&format=json";
    QTest::newRow("push default") << "emscpush" << "" << "wss://www.seismicportal.eu/standing_order/websocket";
    QTest::newRow("cenc default") << "cencfeed" << "" << "https://www.ceic.ac.cn/ajax/speedsearch?num=1";
    QTest::newRow("bare host is http") << "cencfeed" << "127.0.0.1:18090" << "http://127.0.0.1:18090/ajax/speedsearch?num=1";
    QTest::newRow("bare host is ws") << "emscpush" << "127.0.0.1:18091" << "ws://127.0.0.1:18091/standing_order/websocket";
    QTest::newRow("https base, slash") << "usgsfeed" << "https://mirror.example:8443/"
                                       << "https://mirror.example:8443/earthquakes/feed/v1.0/summary/2.5_day.geojson";
    QTest::newRow("ws scheme for a poll") << "emscfeed" << "ws://127.0.0.1:1"
                                          << "https://www.seismicportal.eu/fdsnws/event/1/query?limit=100&format=json";
    QTest::newRow("file scheme") << "usgsfeed" << "file:///etc"
                                 << "https://earthquake.usgs.gov/earthquakes/feed/v1.0/summary/2.5_day.geojson";
    QTest::newRow("a path in the base") << "cencfeed" << "http://127.0.0.1:1/x?y=1"
                                        << "https://www.ceic.ac.cn/ajax/speedsearch?num=1";
}

void TestFeeds::feedBasesComeFromSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, setting);
    QFETCH(QString, url);

    TestProgramDir dir;
    if (!setting.isEmpty())
        dir.writeSources({{key, setting}});
    else
        ReloadSources();
    const CatalogueFeed *feed = FindCatalogueFeed(key);
    QVERIFY(feed);
    QCOMPARE(CatalogueFeedUrl(*feed), url);
}

void TestFeeds::retryAndReconnectDelays_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("retryMs");       // a 60 s source
    QTest::addColumn<qint64>("reconnectMs");
    QTest::newRow("0") << 0 << qint64(60000) << qint64(1000);
    QTest::newRow("1") << 1 << qint64(120000) << qint64(2000);
    QTest::newRow("2") << 2 << qint64(240000) << qint64(4000);
    QTest::newRow("3") << 3 << qint64(480000) << qint64(8000);
    QTest::newRow("4") << 4 << qint64(600000) << qint64(16000);
    QTest::newRow("6") << 6 << qint64(600000) << qint64(60000);
    QTest::newRow("40") << 40 << qint64(600000) << qint64(60000);
}

void TestFeeds::retryAndReconnectDelays()
{
    QFETCH(int, failures);
    QFETCH(qint64, retryMs);
    QFETCH(qint64, reconnectMs);
    QCOMPARE(FeedRunner::retryDelayMs(60000, failures), retryMs);
    QCOMPARE(FeedRunner::reconnectDelayMs(failures), reconnectMs);
}

void TestFeeds::notModifiedIsHonoured()
{
    TestProgramDir dir;
    LoopbackServer server;
    QVERIFY(server.listen());
    dir.writeSources({{"usgsfeed", server.baseUrl()}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", kDeadHost}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    LoopbackServer::Response answer;
    answer.headers = {{"Content-Type", "application/json"}, {"ETag", "\"v1\""},
                      {"Last-Modified", "Wed, 01 May 2024 11:00:00 GMT"}};
    answer.body = UsgsSummary({SampleQuake{"us1", now - kMinute, 10, 10, 4.0}});
    server.setResponse(kUsgsPath, answer);

    FeedRunner runner(dir.filePath(QStringLiteral("c.sqlite")));
    runner.setTimeScale(kFast);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    QSignalSpy states(&runner, &FeedRunner::statesChanged);
    runner.start();
    QTRY_COMPARE(outcomesOf(ingested, "usgsfeed"), 1);
    QCOMPARE(server.lastHeader("if-none-match"), QByteArray());
    QVERIFY(server.lastQuery(kUsgsPath).isEmpty());   // nothing added to defeat caches

    LoopbackServer::Response notModified;
    notModified.status = 304;
    server.setResponse(kUsgsPath, notModified);
    const qint64 firstGood = stateOf(states.last().at(0).value<QList<SourceState>>(), "usgsfeed").lastGoodMs;
    QTRY_VERIFY(server.requestCount(kUsgsPath) >= 3);
    QCOMPARE(server.lastHeader("if-none-match"), QByteArray("\"v1\""));
    QCOMPARE(server.lastHeader("if-modified-since"), QByteArray("Wed, 01 May 2024 11:00:00 GMT"));
    QVERIFY(server.lastQuery(kUsgsPath).isEmpty());
    QCOMPARE(outcomesOf(ingested, "usgsfeed"), 1);   // nothing to read
    // ... and the source counts as answering.
    QTRY_VERIFY(stateOf(states.last().at(0).value<QList<SourceState>>(), "usgsfeed").lastGoodMs > firstGood);
    QCOMPARE(int(stateOf(states.last().at(0).value<QList<SourceState>>(), "usgsfeed").health), int(SourceState::Ok));
}

void TestFeeds::feedOverTheSizeCapIsDropped()
{
    TestProgramDir dir;
    LoopbackServer server;
    QVERIFY(server.listen());
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", server.baseUrl()}});
    // A valid start, then bytes without end.
    LoopbackServer::Response endless;
    endless.body = CencSpeedSearch({SampleQuake{"cc1", QDateTime::currentMSecsSinceEpoch(), 30, 100, 5.0}}).chopped(2)
        + QByteArray(64 * 1024, ' ');
    endless.chunkBytes = 64 * 1024;
    endless.endless = true;
    server.setResponse(kCencPath, endless);

    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    FeedRunner runner(path);
    runner.setTimeScale(50);   // a fetch may take 1.5 s: time for 16 MB here
    QSignalSpy notices(&runner, &FeedRunner::watchdogNotice);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    runner.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(kCencPath) >= 2, 20000);   // tried again
    QString line;
    for (const QList<QVariant> &args : notices) {
        if (args.at(0).toString().contains(QStringLiteral("中国地震台网 获取失败")))
            line = args.at(0).toString();
    }
    QVERIFY2(line.contains(QStringLiteral("数据过大")), qPrintable(line));
    QCOMPARE(outcomesOf(ingested, "cencfeed"), 0);
    QTRY_COMPARE(server.openStreams(), 0);
}

void TestFeeds::pushReconnectsAndPollingCoversTheGaps()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    PushServer push;
    QVERIFY(push.listen());
    const quint16 pushPort = push.port();
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", http.baseUrl()}, {"emscpush", push.host()},
                      {"cencfeed", kDeadHost}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    http.setBody(kEmscPath, EmscFdsn({SampleQuake{"em1", now - kMinute, 40, 20, 4.0}}), "application/json");

    FeedRunner runner(dir.filePath(QStringLiteral("c.sqlite")));
    runner.setTimeScale(kFast);
    QSignalSpy connected(&runner, &FeedRunner::pushConnected);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    QSignalSpy states(&runner, &FeedRunner::statesChanged);
    runner.start();
    QTRY_COMPARE(connected.size(), 1);
    QVERIFY(connected.last().at(0).toBool());
    QTRY_COMPARE(http.requestCount(kEmscPath), 1);   // the catalogue fills at start

    // A pushed quake is stored.
    QTRY_VERIFY(push.client());
    push.client()->sendTextMessage(QString::fromUtf8(
        EmscPushMessage("create", SampleQuake{"em2", now - kMinute, -20, -70, 5.0})));
    QTRY_COMPARE(outcomesOf(ingested, "emscpush"), 1);
    QCOMPARE(ingested.last().at(0).value<IngestOutcome>().changed.size(), 1);

    // While connected the poll rests: two pings answered take longer than
    // the poll's interval.
    auto pushGood = [&] { return stateOf(states.last().at(0).value<QList<SourceState>>(), "emscpush").lastGoodMs; };
    const qint64 before = pushGood();
    QTRY_VERIFY(pushGood() > before);
    const qint64 once = pushGood();
    QTRY_VERIFY(pushGood() > once);
    QCOMPARE(http.requestCount(kEmscPath), 1);

    // The push goes away: the poll runs while it is down, and the socket
    // comes back when the server does.
    push.close();
    push.client()->close();
    QTRY_COMPARE(connected.size(), 2);
    QVERIFY(!connected.last().at(0).toBool());
    QTRY_VERIFY(http.requestCount(kEmscPath) >= 3);
    const int connections = push.connections;
    QVERIFY(push.listen(pushPort));
    QTRY_COMPARE(connected.size(), 3);
    QVERIFY(connected.last().at(0).toBool());
    QCOMPARE(push.connections, connections + 1);
    // An update over the new connection revises the stored report.
    QTRY_VERIFY(push.client());
    push.client()->sendTextMessage(QString::fromUtf8(
        EmscPushMessage("update", SampleQuake{"em2", now - kMinute, -20, -70, 5.3, "X", "automatic", now})));
    QTRY_COMPARE(outcomesOf(ingested, "emscpush"), 2);
    QCOMPARE(ingested.last().at(0).value<IngestOutcome>().changed.size(), 1);
}

void TestFeeds::silentPushIsDroppedAndOpenedAgain()
{
    TestProgramDir dir;
    SilentPushServer push;
    QVERIFY(push.listen());
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost}, {"emscpush", push.host()},
                      {"cencfeed", kDeadHost}});
    FeedRunner runner(dir.filePath(QStringLiteral("c.sqlite")));
    runner.setTimeScale(kFast);
    QSignalSpy connected(&runner, &FeedRunner::pushConnected);
    runner.start();
    QTRY_COMPARE(connected.size(), 1);
    QVERIFY(connected.last().at(0).toBool());

    // A ping goes out, the next one finds it unanswered: down, and up again
    // over a new connection.
    QTRY_VERIFY(connected.size() >= 3);
    QVERIFY(!connected.at(1).at(0).toBool());
    QVERIFY(connected.at(2).at(0).toBool());
    QVERIFY(push.connections >= 2);
}

void TestFeeds::watchdogStates()
{
    SourceWatchdog w;
    const int a = w.addSource("a", "A", 60000, 0);
    QVERIFY(w.check(60000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Ok));
    QVERIFY(w.check(91000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Late));   // over 1.5 intervals
    w.answered(a, true, 100000);
    w.answered(a, false, 160000);
    QVERIFY(w.check(160000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Late));   // the last try failed
    QCOMPARE(w.state(a).lastGoodMs, qint64(100000));
    auto changes = w.check(280000);   // three intervals without a good answer
    QCOMPARE(changes.size(), 1);
    QVERIFY(changes[0].outage);
    QCOMPARE(int(w.state(a).health), int(SourceState::Failed));
    QVERIFY(w.check(900000).isEmpty());   // once per outage
    w.answered(a, true, 910000);
    changes = w.check(910000);
    QCOMPARE(changes.size(), 1);
    QVERIFY(!changes[0].outage);
    // Resting is fine however long it lasts; silence counts from its end.
    w.setResting(a, true, 920000);
    QVERIFY(w.check(5000000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Ok));
    w.setResting(a, false, 5000000);
    QVERIFY(w.check(5100000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Late));
}

QTEST_MAIN(TestFeeds)
#include "tst_feeds.moc"
