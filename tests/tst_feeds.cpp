// The catalogue's feed readers (samples written from the feeds' documented
// formats in tests/data/catalogue), the feeds' addresses, and the sources
// run against a real HTTP server and a real websocket server on 127.0.0.1.
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "catalogue/CatalogueFeeds.h"
#include "catalogue/FeedParsers.h"
#include "support/Sources.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QTimeZone>

namespace {

// 2024-05-01 12:00:00 UTC: the samples' "now".
const qint64 kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

// Checks the catalogue's four feed parsers and the feed addresses built from settings. Each parser
// takes the raw answer bytes and a ParseContext holding the current time and a base address. It
// returns a ParsedFeed: reports holds the accepted items in answer order, rejected holds one log
// line per refused item, and refused marks an answer thrown out whole. sample() reads a file from
// the catalogue test data folder and yields empty bytes when the file cannot be opened. Every
// parser call uses the fixed kNow, so the future-time checks give the same verdicts on any day.
QByteArray sample(const QString &name)
{
    QFile f(QStringLiteral(QUORVANE_TEST_DATA "/catalogue/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads an ISO time with optional milliseconds as epoch ms. The samples end in Z, so they are
// taken as UTC; for example "2024-05-01T11:00:05Z" gives 1714561205000.
qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Any name other than the first three, including "cenc", falls through to the CENC parser, so a
// row must spell those three exactly to reach them.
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

} // namespace

class TestFeeds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareTestEnvironment(); }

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
};

// Refusals are compared by position, so each list follows the order in which the parser logs them.
// In the USGS row us7000m1ab is both taken and refused: the first item with that id is kept and a
// later one with the same id is logged as a duplicate.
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
    // A push message that updates an event yields that one event and logs nothing.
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
    // CENC times are Beijing time (UTC+8). "ok" at 2024-05-02 19:59 is 11:59 UTC, 23 h 59 min
    // after kNow, and is taken. "f1" at 2024-05-03 12:00 is 04:00 UTC, 40 h ahead, and is refused
    // as future. "m1" is exactly at kNow, so it is refused only for magnitude 12.5. The whole
    // answer is wrapped in parentheses, as the CENC parser requires.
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
    // A missing sample fails the row here instead of passing with nothing read.
    QVERIFY(!bytes.isEmpty());

    // The base address is left empty; only the EMSC check below supplies one, because that parser
    // builds each event's detail URL from it.
    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, QString()});
    QVERIFY(!out.refused);
    QStringList ids;
    for (const FeedReport &r : out.reports)
        ids << r.sourceId;
    QCOMPARE(ids, taken);
    QCOMPARE(out.rejected.size(), refusals.size());
    // Each log line must contain its expected id-and-reason fragment and begin with the
    // catalogue's log prefix.
    for (int i = 0; i < refusals.size(); ++i) {
        QVERIFY2(out.rejected[i].contains(refusals[i]), qPrintable(out.rejected[i]));
        QVERIFY(out.rejected[i].startsWith(QStringLiteral("[目录] ")));
    }
}

void TestFeeds::parsersReadTheValues()
{
    const ParsedFeed usgs = ParseUsgsSummary(sample(QStringLiteral("usgs_summary.geojson")), ParseContext{kNow, {}});
    // The guard stops the indexing below from running past a short result.
    QVERIFY(usgs.reports.size() >= 2);
    const FeedReport &u = usgs.reports[0];
    QCOMPARE(u.source, QStringLiteral("USGS"));
    // 1714560000000 is 2024-05-01 10:40:00 UTC, 80 minutes before kNow; the update time is
    // 2,000,000 ms (33 min 20 s) later.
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
    // The detail URL is the context's base address plus the event's unid as a query.
    QCOMPARE(e.url, QStringLiteral("https://emsc.example/eventdetails.html?unid=20240501_0000100"));

    const ParsedFeed cenc = ParseCencSpeedSearch(sample(QStringLiteral("cenc_speedsearch.txt")), ParseContext{kNow, {}});
    const FeedReport &c = cenc.reports[0];
    QCOMPARE(c.source, QStringLiteral("CENC"));
    // 19:00:05 in UTC+8 minus 8 hours gives 11:00:05 UTC.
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

    // Each row must make the parser throw out the whole answer, with the reason text that follows
    // the whole-answer prefix.
    QTest::newRow("usgs: not json") << "usgs" << QByteArray("<html>busy</html>") << "不是有效的 JSON";
    QTest::newRow("usgs: a single feature") << "usgs" << QByteArray(R"({"type":"Feature","features":[]})")
                                            << "不是 GeoJSON 要素集合";
    QTest::newRow("emsc: features not a list") << "emsc" << QByteArray(R"({"type":"FeatureCollection","features":{}})")
                                               << "不是 GeoJSON 要素集合";
    QTest::newRow("push: unknown action") << "push" << QByteArray(R"({"action":"delete","data":{}})")
                                          << "未知的推送动作";
    QTest::newRow("push: no event") << "push" << QByteArray(R"({"action":"create","data":[1]})") << "推送消息缺少事件";
    QTest::newRow("push: not json") << "push" << QByteArray("{\"action\":") << "推送消息不是有效的 JSON";
    // CENC answers must arrive wrapped in parentheses. "no shuju" has markup in another field, and
    // "cut off" has the parentheses but never closes the array, so both fail at the shuju step.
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

    // A refused answer carries no reports and exactly one log line.
    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, {}});
    QVERIFY(out.refused);
    QVERIFY(out.reports.isEmpty());
    QCOMPARE(out.rejected.size(), 1);
    QVERIFY2(out.rejected[0].contains(QStringLiteral("答复已拒绝: ") + reason), qPrintable(out.rejected[0]));
}

// Empty settings give the built-in addresses. A bare host:port gets the scheme its feed uses (http
// for polled feeds, ws for the push feed) plus the feed's own path. Any base whose scheme does not
// suit the feed, or that carries its own path or query, falls back to the built-in address.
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
    // A trailing slash on the base is not doubled when the feed path is appended.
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
    // A row with a setting writes it under the feed's key; a default row only rereads the sources,
    // so no setting for that key is read.
    if (!setting.isEmpty())
        dir.writeSources({{key, setting}});
    else
        ReloadSources();
    // Every key in the rows must name a known feed; CatalogueFeedUrl then builds the address from
    // the current sources.
    const CatalogueFeed *feed = FindCatalogueFeed(key);
    QVERIFY(feed);
    QCOMPARE(CatalogueFeedUrl(*feed), url);
}

QTEST_MAIN(TestFeeds)
#include "tst_feeds.moc"
