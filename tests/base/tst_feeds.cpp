// The catalogue's feed readers (samples written from the feeds' documented
// formats in tests/data/catalogue), the feeds' addresses, and the sources
// run against a real HTTP server and a real websocket server on 127.0.0.1.
#include "BaseEnvironment.h"
#include "FeedSamples.h"
#include "LoopbackServer.h"
#include "PushServer.h"
#include "SourceStates.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/catalogue/FeedParsers.h"
#include "base/catalogue/FeedRunner.h"
#include "base/catalogue/SourceWatchdog.h"
#include "base/net/FeedPolls.h"
#include "base/net/Sources.h"
#include "base/text/FeedInput.h"
#include "base/text/FeedText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// 2024-05-01 12:00:00 UTC: the samples' "now".
const qint64 kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

// Reads one sample from the test data's catalogue directory. A file that cannot be opened gives an
// empty array; the data-driven tests check for that before parsing, so a lost sample fails loudly
// instead of parsing nothing.
QByteArray sample(const QString &name)
{
    QFile f(QStringLiteral(QUORVANE_TEST_DATA "/catalogue/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parses ISO 8601 text with milliseconds into ms since the epoch. The samples end in Z and so are
// read as UTC: "2024-05-01T11:00:05Z" is kNow less 3 595 000 ms.
qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Maps a row's parser column to its parse function. Any name other than usgs, emsc or push selects
// the CENC reader, so a misspelt name quietly tests CENC.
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

// The paths the loopback servers answer on. They must equal the path the runner appends to each
// configured base, which is the one shown in the defaults of feedBasesComeFromSettings.
const QString kUsgsPath = QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson");
const QString kEmscPath = QStringLiteral("/fdsnws/event/1/query");
const QString kCencPath = QStringLiteral("/ajax/speedsearch");
// Nothing listens here: a fetch or a connection fails at once.
const QString kDeadHost = QStringLiteral("127.0.0.1:1");
// Milliseconds per second of the sources' schedule in these tests: 60 s is 0.6 s.
constexpr int kFast = 10;
// One minute in ms. Sample origin times are placed a few minutes before now so that they fall
// inside the window the parsers accept.
constexpr qint64 kMinute = 60 * 1000;

// A websocket peer written on a bare TCP server, so that it can misbehave
// as no websocket library would. It answers the upgrade and then does what
// its mode says; it notes when each connection came and when the client
// hung up.
class RawPushServer : public QObject
{
public:
    // Fixed per server at construction. Every mode acts once the upgrade request has fully
    // arrived; NotFound answers the request itself, and the others act after answering it.
    enum Mode {
        // Says nothing more, not even the answer to a ping: a connection that
        // died somewhere on the way without either end hearing of it.
        Silent,
        // Closes at once, politely, with a reason of its own.
        CloseAfterHandshake,
        // Sends a text frame that is not UTF-8 and waits.
        InvalidUtf8,
        // Announces a text frame of 100 MB, sends 64 KB of it and waits.
        HugeFrame,
        // Refuses the upgrade with 404 and keeps the connection open.
        NotFound,
    };

    // The clock starts with the object, so every entry in times is ms since construction. Each
    // accepted socket is given this object as parent, so Qt deletes the sockets with the server.
    explicit RawPushServer(Mode mode) : m_mode(mode)
    {
        m_clock.start();
        // One newConnection signal may stand for several clients, so the loop drains them all.
        // Each is counted and timestamped before any of its bytes are read.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *c = m_server.nextPendingConnection()) {
                c->setParent(this);
                ++connections;
                times << m_clock.elapsed();
                // Counts every disconnect, whichever end started it. unproductivePushBacksOff uses
                // this count to see that each try's connection was ended.
                connect(c, &QTcpSocket::disconnected, this, [this] { ++hangUps; });
                connect(c, &QTcpSocket::readyRead, this, [this, c] { read(c); });
            }
        });
    }
    // Listens on the loopback address on a port the system picks. host() only gives a usable port
    // after this succeeds.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    // Host and port with no scheme. The sources setting turns a bare host into a ws URL for the
    // push, as the "bare host is ws" row shows.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    // Connections accepted so far, counted in the connection handler.
    int connections = 0;
    int hangUps = 0;
    QList<qint64> times;   // ms since the server was made, one per connection

private:
    // A socket stays in the HTTP upgrade until it is marked open. peek leaves the bytes buffered,
    // so a request split over several reads is answered once, only after its blank line arrives.
    void read(QTcpSocket *c)
    {
        // After the upgrade, every frame the client sends is read and dropped, pings included. No
        // pong or other frame ever goes back.
        if (c->property("open").toBool()) {
            c->readAll();   // pings and all, never answered
            return;
        }
        const QByteArray request = c->peek(c->bytesAvailable());
        if (!request.contains("\r\n\r\n"))
            return;
        c->readAll();
        // NotFound answers before any key is read and never marks the socket open. The connection
        // therefore stays up as plain HTTP, under a keep-alive header.
        if (m_mode == NotFound) {
            c->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
                     "Connection: keep-alive\r\n\r\nNot Found");
            return;
        }
        // The accept value is the base64 SHA-1 of the client's key joined to the websocket
        // protocol's fixed GUID. A client checks this value, so without it the handshake would
        // fail before any mode could act.
        const QByteArray key = headerOf(request, "sec-websocket-key");
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        c->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
        // The socket is marked open before the mode's frames go out, so anything the client sends
        // afterwards takes the discard path above.
        c->setProperty("open", true);
        switch (m_mode) {
        case Silent:
            break;
        case CloseAfterHandshake: {
            const QByteArray reason = "<b>bye</b>\n[x]";
            // Builds a close frame. 0x88 is FIN plus the close opcode, and the length byte counts
            // the two status bytes 0x03e8 (1000) plus the 14-byte reason, 16 in all, which fits
            // the 7-bit length. The reason's line break lets the test check that the strip shows
            // it on one line.
            c->write(QByteArray("\x88") + char(2 + reason.size()) + QByteArray("\x03\xe8", 2) + reason);
            c->disconnectFromHost();
            break;
        }
        case InvalidUtf8:
            // A final text frame with a 4-byte payload that is not valid UTF-8. The data row
            // expects the client to end the connection with 1007.
            c->write(QByteArray("\x81\x04\xff\xfe\xc0\x80", 6));
            break;
        case NotFound:
            break;
        case HugeFrame: {
            // A length byte of 0x7f means an 8-byte big-endian length follows. The loop writes 104
            // 857 600 (100 MiB) most significant byte first, but only 64 KB of payload follow, so
            // the client must act on the announced size (1009) rather than wait for the bytes.
            QByteArray header("\x81\x7f", 2);
            const quint64 size = 100ull * 1024 * 1024;
            for (int i = 7; i >= 0; --i)
                header += char((size >> (8 * i)) & 0xff);
            c->write(header + QByteArray(64 * 1024, 'x'));
            break;
        }
        }
    }

    // Finds one header by name, ignoring case; the name must be passed in lower case. Lines are
    // split on LF and trimmed, which drops the CR of each CRLF. The first match wins, and an
    // absent header gives an empty array.
    static QByteArray headerOf(const QByteArray &request, const QByteArray &name)
    {
        for (const QByteArray &line : request.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    Mode m_mode;
    QTcpServer m_server;
    QElapsedTimer m_clock;
};

// One answer of `parser` ("usgs", "emsc", "push", "cenc") with one report,
// each field a piece of JSON text as a hostile server would send it; fields
// not given get good values. Names: id, time, lat, lon, depth, mag, place.
QByteArray hostileAnswer(const QString &parser, QHash<QByteArray, QByteArray> f)
{
    // A field given in f replaces the good value word for word. It can therefore carry any JSON
    // text, even an extra member, as the "mag named twice" row does with 4,"mag":5.
    const auto take = [&f](const char *name, const QByteArray &good) {
        return f.contains(name) ? f.value(name) : good;
    };
    const QByteArray id = take("id", "\"h1\"");
    const QByteArray lat = take("lat", "20");
    const QByteArray lon = take("lon", "10");
    const QByteArray depth = take("depth", "10");
    const QByteArray mag = take("mag", "5");
    const QByteArray place = take("place", "\"P\"");
    // USGS puts the coordinates in the geometry in the order lon, lat, depth, and gives time as an
    // epoch number. The default time is one minute before kNow.
    if (parser == QLatin1String("usgs")) {
        const QByteArray time = take("time", QByteArray::number(kNow - kMinute));
        return R"({"type":"FeatureCollection","features":[{"type":"Feature","id":)" + id
            + R"(,"properties":{"mag":)" + mag + R"(,"place":)" + place + R"(,"time":)" + time
            + R"(},"geometry":{"type":"Point","coordinates":[)" + lon + "," + lat + "," + depth + "]}}]}";
    }
    if (parser == QLatin1String("cenc")) {
        // CENC times are Beijing local text, so "2024-05-01 19:59:00" is 11:59 UTC, one minute
        // before kNow. The answer is wrapped in parentheses, and its page member carries markup
        // that the reader must skip.
        const QByteArray time = take("time", "\"2024-05-01 19:59:00\"");
        return R"(({"page":"<a href="/x">1</a>","shuju":[{"CATA_ID":)" + id + R"(,"O_TIME":)" + time
            + R"(,"EPI_LAT":)" + lat + R"(,"EPI_LON":)" + lon + R"(,"EPI_DEPTH":)" + depth + R"(,"M":)" + mag
            + R"(,"LOCATION_C":)" + place + "}]})";
    }
    // EMSC gives time as ISO text and the id in unid; the feature's own id is always "f", so it is
    // not the id the reports carry. A push wraps the feature in an action message, and the FDSN
    // answer wraps it in a collection.
    const QByteArray time = take("time", "\"2024-05-01T11:59:00Z\"");
    const QByteArray feature = R"({"type":"Feature","id":"f","properties":{"unid":)" + id + R"(,"time":)" + time
        + R"(,"lat":)" + lat + R"(,"lon":)" + lon + R"(,"depth":)" + depth + R"(,"mag":)" + mag
        + R"(,"flynn_region":)" + place + "}}";
    if (parser == QLatin1String("push"))
        return R"({"action":"create","data":)" + feature + "}";
    return R"({"type":"FeatureCollection","features":[)" + feature + "]}";
}

// Brackets `depth` deep around an empty list.
QByteArray deepList(int depth)
{
    // A depth of 3 gives "[[[]]]". The rows go up to a million levels, to check that deep nesting
    // is refused rather than followed.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Counts the ingested signals whose first argument is an IngestOutcome for the given source key.
// That is the number of answers from that source that reached the catalogue.
int outcomesOf(const QSignalSpy &spy, const QString &key)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.at(0).value<IngestOutcome>().key == key ? 1 : 0;
    return n;
}


} // namespace

// Runs data-driven tests of the parsers and text cleaning, then the runner against loopback HTTP
// and websocket servers, with time scaled by setTimeScale so that schedule minutes pass in
// fractions of a second.
class TestFeeds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Feed text reaches the log, the notice and the speech as one line.
    void singleLineText_data();
    void singleLineText();
    // QTest runs initTestCase once before the first test function, whatever its place in this
    // list.
    void initTestCase() { PrepareBaseTestEnvironment(); }

    // Which items of an answer are taken, and one log line per refused one
    // naming its id and why.
    void parsersTakeGoodItemsAndLogEachBadOne_data();
    void parsersTakeGoodItemsAndLogEachBadOne();
    // The values read from one good item of each format.
    void parsersReadTheValues();
    // An answer of the wrong shape is refused whole, with a single log line giving the reason.
    void parsersRefuseUnexpectedAnswersWhole_data();
    void parsersRefuseUnexpectedAnswersWhole();
    // A summary answer gives the same reports and the same log lines however
    // it is spelled: whether the one pass over its bytes reads it, or the
    // whole document is built (an escaped slash in a member no one reads
    // makes the reader build it).
    void summarySpellingsReadTheSame_data();
    void summarySpellingsReadTheSame();
    // The quick reports as the service sends them and as other tools keep
    // them: an object or the list alone, with or without parentheses.
    void cencReadsEveryWrapping_data();
    void cencReadsEveryWrapping();
    // The feeds are live: origin times far from now are broken values.
    void originTimesOutsideTheWindowAreRefused_data();
    void originTimesOutsideTheWindowAreRefused();
    // Text values as they enter: no NUL, no lone surrogate, one line.
    void feedInputText_data();
    void feedInputText();
    // What hostile servers send: text arrives as the same characters (less
    // the folded ones), values out of range are refused with one line.
    void hostileInput_data();
    void hostileInput();
    // The URL each feed key resolves to from the sources setting: defaults, bare hosts, and bases
    // that are not used because of their scheme or path.
    void feedBasesComeFromSettings_data();
    void feedBasesComeFromSettings();

    // The poll retry and push reconnect delays for a given number of consecutive failures.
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
    // A push peer that gives nothing (refuses the upgrade, closes right
    // after it, sends what cannot be read or more than the cap) is tried
    // again after 1, 2, 4 ... s, and the strip says it failed and why.
    void unproductivePushBacksOff_data();
    void unproductivePushBacksOff();
    // A connection that delivered a message or stayed up a minute starts
    // the back-off afresh; a handshake alone does not.
    void pushBackOffStartsAfreshAfterAGoodConnection_data();
    void pushBackOffStartsAfreshAfterAGoodConnection();
    // A quick-report list kept without parentheses is read from a real server.
    void cencPlainListIsStored();
    // Stopping the polls ends every wait and hangs up every running fetch;
    // none of them is due or answers afterwards.
    void stoppedPollsDropWaitsAndFetches();
    // The health of one source as good answers, failed tries and resting come in.
    void watchdogStates();
    void watchdogNextCheck();
};

void TestFeeds::parsersTakeGoodItemsAndLogEachBadOne_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("refusals");   // "<id> ... <reason>" fragments, one line each

    // The refusals are listed in the order the parser logs them. The duplicate id is refused only
    // after its first copy was taken, which is why us7000m1ab appears in both lists.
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
    // A latitude of 95 refuses the push's one report. The message itself is still a good answer,
    // so the refusal is a log line and refused stays false.
    QTest::newRow("emsc push, bad item")
        << "push"
        << QByteArray(R"({"action":"create","data":{"type":"Feature","id":"x1","properties":{"unid":"x1","time":"2024-05-01T11:00:00Z","lat":95,"lon":1,"mag":5}}})")
        << QStringList{} << QStringList{"x1 已拒绝: 纬度超出范围"};
    QTest::newRow("cenc, markup in other fields")
        << "cenc" << sample(QStringLiteral("cenc_speedsearch.txt"))
        << QStringList{"CC20240501190005.00", "CC20240501180000.00"}
        << QStringList{"CC_badmag 已拒绝: 震级不是数字", "CC_nolat 已拒绝: 纬度不是数字",
                       "CC_nanlon 已拒绝: 经度不是数字", "CC_badtime 已拒绝: 发震时间无效"};
    // In Beijing time, f1 is 04:00 UTC on 3 May, 40 h ahead of kNow. m1 is eight hours old but has
    // magnitude 12.5. ok is 12:09 UTC, nine minutes ahead, which is inside the allowance that
    // originTimesOutsideTheWindowAreRefused shows.
    QTest::newRow("cenc, future and magnitude out of range")
        << "cenc"
        << QByteArray(R"(({"shuju":[{"CATA_ID":"f1","O_TIME":"2024-05-03 12:00:00","EPI_LAT":"30","EPI_LON":"100","M":"3"},)"
                      R"({"CATA_ID":"m1","O_TIME":"2024-05-01 12:00:00","EPI_LAT":"30","EPI_LON":"100","M":"12.5"},)"
                      R"({"CATA_ID":"ok","O_TIME":"2024-05-01 20:09:00","EPI_LAT":"30","EPI_LON":"100","M":"3"}]}))")
        << QStringList{"ok"} << QStringList{"f1 已拒绝: 发震时间在未来", "m1 已拒绝: 震级超出范围"};
}

void TestFeeds::parsersTakeGoodItemsAndLogEachBadOne()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, refusals);
    QVERIFY(!bytes.isEmpty());

    // The second member of ParseContext is the base that the EMSC reader builds event links from,
    // as parsersReadTheValues shows. The other readers do not use it here.
    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, QString()});
    // refused marks an answer rejected whole. Refusing single items must leave it false, with the
    // reasons in rejected instead.
    QVERIFY(!out.refused);
    QStringList ids;
    for (const FeedReport &r : out.reports)
        ids << r.sourceId;
    QCOMPARE(ids, taken);
    QCOMPARE(out.rejected.size(), refusals.size());
    // The refusals are compared by position, so their order matters. Each must also begin with the
    // catalogue prefix, so that it reads as one of the catalogue's log lines.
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
    // 1714560000000 is 2024-05-01 10:40:00 UTC, 80 minutes before kNow.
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
    // The EMSC time keeps its milliseconds: both the origin time and the update time are compared
    // to the ms.
    QCOMPARE(e.timeMs, utc("2024-05-01T10:40:20.500Z"));
    QCOMPARE(e.updatedMs, utc("2024-05-01T10:55:00.123Z"));
    QCOMPARE(e.depthKm, 15.0);   // down, as the properties give it
    QCOMPARE(e.mag, 6.0);
    QCOMPARE(e.magType, QStringLiteral("mw"));
    QCOMPARE(e.place, QStringLiteral("NEAR EAST COAST OF HONSHU, JAPAN"));
    // The link is the context base plus eventdetails.html with the unid, which is why the base was
    // passed.
    QCOMPARE(e.url, QStringLiteral("https://emsc.example/eventdetails.html?unid=20240501_0000100"));

    const ParsedFeed cenc = ParseCencSpeedSearch(sample(QStringLiteral("cenc_speedsearch.txt")), ParseContext{kNow, {}});
    const FeedReport &c = cenc.reports[0];
    QCOMPARE(c.source, QStringLiteral("CENC"));
    // CENC origin times are Beijing time, UTC+8, so 19:00:05 in the file is read as 11:00:05 UTC.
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

    // Each row is one answer that must be refused as a whole. The reason column is matched after
    // the "答复已拒绝: " prefix.
    QTest::newRow("usgs: not json") << "usgs" << QByteArray("<html>busy</html>") << "不是有效的 JSON";
    QTest::newRow("usgs: a single feature") << "usgs" << QByteArray(R"({"type":"Feature","features":[]})")
                                            << "不是 GeoJSON 要素集合";
    QTest::newRow("emsc: features not a list") << "emsc" << QByteArray(R"({"type":"FeatureCollection","features":{}})")
                                               << "不是 GeoJSON 要素集合";
    QTest::newRow("push: unknown action") << "push" << QByteArray(R"({"action":"delete","data":{}})")
                                          << "未知的推送动作";
    QTest::newRow("push: no event") << "push" << QByteArray(R"({"action":"create","data":[1]})") << "推送消息缺少事件";
    QTest::newRow("push: not json") << "push" << QByteArray("{\"action\":") << "推送消息不是有效的 JSON";
    QTest::newRow("cenc: a page") << "cenc" << QByteArray("<html>维护中</html>") << "不是 JSON 对象或数组";
    QTest::newRow("cenc: a page in parentheses") << "cenc" << QByteArray("(<p>{\"shuju\":[]}</p>)")
                                                 << "不是 JSON 对象或数组";
    QTest::newRow("cenc: a string") << "cenc" << QByteArray(R"("{\"shuju\":[]}")") << "不是 JSON 对象或数组";
    QTest::newRow("cenc: a number") << "cenc" << QByteArray("(42)") << "不是 JSON 对象或数组";
    QTest::newRow("cenc: object not closed") << "cenc" << QByteArray(R"(({"shuju":[])") << "不是 JSON 对象或数组";
    QTest::newRow("cenc: object then junk") << "cenc" << QByteArray(R"({"shuju":[]}x)") << "不是 JSON 对象或数组";
    QTest::newRow("cenc: list not json") << "cenc" << QByteArray(R"([{"CATA_ID":}])") << "不是有效的 JSON";
    QTest::newRow("cenc: two lists") << "cenc" << QByteArray("([] [])") << "不是有效的 JSON";
    QTest::newRow("cenc: no shuju") << "cenc" << QByteArray(R"(({"num":0,"page":"<b>"}))") << "找不到可读的 shuju 数组";
    QTest::newRow("cenc: shuju not a list") << "cenc" << QByteArray(R"(({"shuju":"none"}))") << "找不到可读的 shuju 数组";
    QTest::newRow("cenc: shuju cut off") << "cenc" << QByteArray(R"(({"shuju":[{"CATA_ID":"a","M":"3"}))")
                                         << "找不到可读的 shuju 数组";
    // Nesting far deeper than any feed's is refused at once, whole (a
    // parser that followed it would run out of stack).
    QTest::newRow("usgs: a number past any double")
        << "usgs" << hostileAnswer("usgs", {{"mag", "1e999"}}) << "不是有效的 JSON (illegal number";
    QTest::newRow("usgs: deep") << "usgs" << deepList(1000000) << "不是有效的 JSON";
    QTest::newRow("emsc: deep in a feature")
        << "emsc" << (R"({"type":"FeatureCollection","features":[{"properties":{"mag":)" + deepList(200000) + "}}]}")
        << "不是有效的 JSON";
    QTest::newRow("push: deep") << "push" << (R"({"action":"create","data":)" + deepList(200000) + "}")
                                << "推送消息不是有效的 JSON";
    // For CENC, a deep value under shuju is reported as no readable shuju array, while a deep bare
    // list is reported as invalid JSON.
    QTest::newRow("cenc: deep shuju") << "cenc" << ("({\"shuju\":" + deepList(1000000) + "})")
                                      << "找不到可读的 shuju 数组";
    QTest::newRow("cenc: deep list") << "cenc" << deepList(1000000) << "不是有效的 JSON";
}

void TestFeeds::parsersRefuseUnexpectedAnswersWhole()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    // Every row must give exactly one line, the answer-refused prefix followed by the reason, and
    // keep no reports.
    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, {}});
    QVERIFY(out.refused);
    QVERIFY(out.reports.isEmpty());
    QCOMPARE(out.rejected.size(), 1);
    QVERIFY2(out.rejected[0].contains(QStringLiteral("答复已拒绝: ") + reason), qPrintable(out.rejected[0]));
}

void TestFeeds::summarySpellingsReadTheSame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("reports");

    // Builds five quakes that differ in place text, status and update time, so that both reading
    // paths meet non-ASCII, astral and empty strings.
    QList<SampleQuake> quakes;
    const char *places[] = {"Somewhere", "Volcán de Fuego, Guatemala", "四川雅安市芦山县", "A \U0001F600 B", ""};
    for (int i = 0; i < 5; ++i) {
        // For i = 2 this gives id us2, an origin three minutes before kNow, latitude -5.5,
        // longitude 48.5 and magnitude 4.5. Odd i are reviewed with an update 12 345 ms after the
        // origin; even i are automatic with 0.
        SampleQuake q{QStringLiteral("us%1").arg(i), kNow - (i + 1) * kMinute, -40.0 + i * 17.25, 170.5 - i * 61, 2.5 + i};
        q.place = QString::fromUtf8(places[i]);
        q.status = i % 2 ? QStringLiteral("reviewed") : QStringLiteral("automatic");
        q.updatedMs = i % 2 ? q.timeMs + 12345 : 0;
        quakes.append(q);
    }
    const QByteArray summary = UsgsSummary(quakes);
    // A count of -1 means the number of reports is not checked; only the two ways of reading must
    // agree.
    QTest::newRow("the agency's sample") << sample(QStringLiteral("usgs_summary.geojson")) << -1;
    QTest::newRow("texts beyond ASCII") << summary << 5;
    // The same summary rewritten by Qt's JSON writer with indentation and line breaks, which the
    // single pass must skip as whitespace.
    QTest::newRow("indented") << QJsonDocument::fromJson(summary).toJson(QJsonDocument::Indented) << 5;
    // No features, but nested metadata with every JSON value kind that the scanner must step over.
    // Leading and trailing blanks are allowed, and the result is 0 reports.
    QTest::newRow("members in another order, more of them")
        << QByteArray(R"( {"features":[],"metadata":{"a":[1,{"b":null,"c":[true,false,-0.5e-3]}],"type":"x"},)"
                      R"("bbox":[],"type":"FeatureCollection"} )")
        << 0;
    struct Value {
        const char *name;
        QHash<QByteArray, QByteArray> fields;
        int reports;
    };
    // Each row changes one field of an otherwise good USGS answer. Most bad values drop only that
    // report; the invalid UTF-8 row refuses the whole answer, which also gives 0 reports.
    const QList<Value> values{
        {"mag as text", {{"mag", "\"4.5\""}}, 0},
        {"mag true", {{"mag", "true"}}, 0},
        {"mag in exponent form", {{"mag", "0.45E1"}}, 1},
        {"mag past a double's digits", {{"mag", "4.50000000000000000000001"}}, 1},
        {"mag named twice", {{"mag", "4,\"mag\":5"}}, 1},
        {"time null", {{"time", "null"}}, 0},
        {"time as text", {{"time", "\"2024-05-01T12:00:00Z\""}}, 0},
        {"time with a fraction", {{"time", QByteArray::number(kNow - kMinute) + ".0"}}, 1},
        {"time past 64 bits", {{"time", "99999999999999999999"}}, 0},
        {"id a number", {{"id", "17"}}, 0},
        {"id null", {{"id", "null"}}, 0},
        {"place a number", {{"place", "42"}}, 1},
        {"place a list", {{"place", "[\"P\"]"}}, 1},
        {"place with an escape", {{"place", R"("A\u00e9\/B")"}}, 1},
        {"place opening with a byte order mark", {{"place", "\"\xEF\xBB\xBFP\""}}, 1},
        {"place with a byte order mark inside", {{"place", "\"\xC3\xA9\xEF\xBB\xBFP\""}}, 1},
        {"place with DEL, U+FFFE and U+2028 unescaped", {{"place", "\"A\x7F\xEF\xBF\xBE\xE2\x80\xA8" "B\""}}, 1},
        {"place with a surrogate in UTF-8", {{"place", "\"A\xED\xA0\x80" "B\""}}, -1},
        {"place not UTF-8: the answer refused", {{"place", "\"A\xC3" "\x28" "B\""}}, 0},
        {"lat minus zero", {{"lat", "-0"}}, 1},
        {"depth null", {{"depth", "null"}}, 1},
        {"depth as text", {{"depth", "\"10\""}}, 0},
    };
    for (const Value &v : values)
        QTest::addRow("%s", v.name) << hostileAnswer(QStringLiteral("usgs"), v.fields) << v.reports;
}

void TestFeeds::summarySpellingsReadTheSame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, reports);
    QVERIFY(bytes.contains('{'));
    // built gets a "note" member holding an escaped slash, inserted as the first member of the
    // outer object; per the slot's note, this makes the reader build the whole document. bytes is
    // left as it is for the single pass. For example, {"type":... becomes {"note":"\/","type":...
    QByteArray built = bytes;
    built.replace(built.indexOf('{'), 1, R"({"note":"\/",)");

    const ParsedFeed scanned = ParseUsgsSummary(bytes, ParseContext{kNow, {}});
    const ParsedFeed whole = ParseUsgsSummary(built, ParseContext{kNow, {}});
    QCOMPARE(scanned.refused, whole.refused);
    // A refused answer's line says where the reader stopped, and that can differ between the two
    // ways of reading, so only the number of lines is compared.
    if (scanned.refused) {
        // Said in its own words: where the reader stopped.
        QCOMPARE(scanned.rejected.size(), 1);
        QCOMPARE(whole.rejected.size(), 1);
    } else {
        QCOMPARE(scanned.rejected, whole.rejected);
    }
    if (reports >= 0)
        QCOMPARE(scanned.reports.size(), reports);
    QCOMPARE(scanned.reports.size(), whole.reports.size());
    for (int i = 0; i < scanned.reports.size(); ++i) {
        const FeedReport &a = scanned.reports[i];
        const FeedReport &b = whole.reports[i];
        QCOMPARE(a.source, b.source);
        QCOMPARE(a.sourceId, b.sourceId);
        QCOMPARE(a.timeMs, b.timeMs);
        QCOMPARE(a.lat, b.lat);
        QCOMPARE(a.lon, b.lon);
        // NaN never equals itself, so a depth that was not given is compared by whether it is NaN,
        // and the values only when it is not.
        QCOMPARE(std::isnan(a.depthKm), std::isnan(b.depthKm));
        if (!std::isnan(a.depthKm))
            QCOMPARE(a.depthKm, b.depthKm);
        QCOMPARE(a.mag, b.mag);
        QCOMPARE(a.magType, b.magType);
        QCOMPARE(a.place, b.place);
        // QCOMPARE treats a null QString and an empty one as equal, so null-ness is checked
        // separately. An absent place and an empty place must read the same both ways.
        QCOMPARE(a.place.isNull(), b.place.isNull());
        QCOMPARE(a.url, b.url);
        QCOMPARE(a.status, b.status);
        QCOMPARE(a.tsunami, b.tsunami);
        QCOMPARE(a.updatedMs, b.updatedMs);
    }
}

void TestFeeds::cencReadsEveryWrapping_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("taken");

    // cc1 is five minutes and cc2 nine minutes before kNow. They are generated in every wrapping
    // the reader must accept.
    const QList<SampleQuake> quakes{SampleQuake{"cc1", kNow - 5 * kMinute, 30.5, 103, 4.8, QStringLiteral("四川雅安市芦山县")},
                                    SampleQuake{"cc2", kNow - 9 * kMinute, 23.9, 121.6, 3.2, QStringLiteral("台湾花莲县海域")}};
    const QStringList both{"cc1", "cc2"};
    QTest::newRow("as the service sends it") << CencSpeedSearch(quakes, CencForm::Service) << both;
    QTest::newRow("plain object") << CencSpeedSearch(quakes, CencForm::Object) << both;
    QTest::newRow("plain object in parentheses") << "(" + CencSpeedSearch(quakes, CencForm::Object) + ")" << both;
    QTest::newRow("list alone") << CencSpeedSearch(quakes, CencForm::List) << both;
    QTest::newRow("list in parentheses") << CencSpeedSearch(quakes, CencForm::ListInParentheses) << both;
    // An empty list with surrounding blanks and CRLF is a good answer with nothing taken, not a
    // refusal.
    QTest::newRow("empty list") << QByteArray(" [ ]\r\n") << QStringList{};
    const QByteArray file = sample(QStringLiteral("cenc_speedsearch.txt")).trimmed();
    const QStringList fileIds{"CC20240501190005.00", "CC20240501180000.00"};
    QTest::newRow("file as sent") << file << fileIds;
    // The file is trimmed first so that its parentheses are its first and last bytes.
    // mid(1).chopped(1) then removes them, leaving the bare object.
    QTest::newRow("file without parentheses") << file.mid(1).chopped(1) << fileIds;
}

void TestFeeds::cencReadsEveryWrapping()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, taken);
    const ParsedFeed out = ParseCencSpeedSearch(bytes, ParseContext{kNow, {}});
    QVERIFY2(!out.refused, qPrintable(out.rejected.join(QLatin1Char('\n'))));
    QStringList ids;
    for (const FeedReport &r : out.reports)
        ids << r.sourceId;
    QCOMPARE(ids, taken);
    // The values are checked only when cc1 comes first, which holds for the generated rows but not
    // for the file rows or the empty list.
    if (!out.reports.isEmpty() && out.reports[0].sourceId == QLatin1String("cc1")) {
        QCOMPARE(out.reports[0].timeMs, kNow - 5 * kMinute);
        QCOMPARE(out.reports[0].mag, 4.8);
        QCOMPARE(out.reports[0].placeZh, QStringLiteral("四川雅安市芦山县"));
    }
}

void TestFeeds::originTimesOutsideTheWindowAreRefused_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");   // empty: taken

    // Builds a one-quake USGS summary with origin time t. Each row then moves t against kNow to
    // find the edges of the window.
    const auto usgs = [](qint64 t) { return UsgsSummary({SampleQuake{"t1", t, 10, 10, 5}}); };
    const qint64 year1950 = QDateTime(QDate(1950, 6, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    const qint64 day = 24 * 60 * kMinute;
    // Origins 0 and -1 ms fall in 1970 and 1969. The refusal prints the rejected time in UTC to
    // the second, so a maintainer can see which value was read.
    QTest::newRow("usgs 0") << "usgs" << usgs(0) << "t1 已拒绝: 发震时间过旧 (1970-01-01 00:00:00 UTC)";
    QTest::newRow("usgs -1") << "usgs" << usgs(-1) << "t1 已拒绝: 发震时间过旧 (1969-12-31 23:59:59 UTC)";
    QTest::newRow("usgs 1950") << "usgs" << usgs(year1950) << "t1 已拒绝: 发震时间过旧 (1950-06-01";
    // 23 h past kNow prints as 2024-05-02 11:00:00 UTC.
    QTest::newRow("usgs +23 h") << "usgs" << usgs(kNow + 23 * 60 * kMinute)
                                << "t1 已拒绝: 发震时间在未来 (2024-05-02 11:00:00 UTC)";
    QTest::newRow("usgs +11 min") << "usgs" << usgs(kNow + 11 * kMinute) << "t1 已拒绝: 发震时间在未来";
    // Nine minutes ahead is kept and eleven minutes ahead is refused, so the future allowance lies
    // between them. Likewise 59 days back is kept and 61 days back is refused.
    QTest::newRow("usgs +9 min: a clock a little ahead") << "usgs" << usgs(kNow + 9 * kMinute) << "";
    QTest::newRow("usgs 59 days ago") << "usgs" << usgs(kNow - 59 * day) << "";
    QTest::newRow("usgs 61 days ago") << "usgs" << usgs(kNow - 61 * day) << "t1 已拒绝: 发震时间过旧";
    // 1e300 ms is no date at all, so the reason is an invalid time rather than too old or too far
    // ahead.
    QTest::newRow("usgs 1e300") << "usgs" << hostileAnswer("usgs", {{"id", "\"t1\""}, {"time", "1e300"}})
                                << "t1 已拒绝: 发震时间无效";
    // Origin 0 UTC is written by CencSpeedSearch as 08:00 Beijing time and read back as 1970-01-01
    // 00:00:00 UTC, as the row name says.
    QTest::newRow("cenc 1970-01-01 08:00 Beijing")
        << "cenc" << CencSpeedSearch({SampleQuake{"t1", 0, 30, 100, 5}}) << "t1 已拒绝: 发震时间过旧 (1970-01-01 00:00:00 UTC)";
    QTest::newRow("cenc +23 h") << "cenc" << CencSpeedSearch({SampleQuake{"t1", kNow + 23 * 60 * kMinute, 30, 100, 5}})
                                << "t1 已拒绝: 发震时间在未来";
    QTest::newRow("emsc 1 ms") << "emsc" << EmscFdsn({SampleQuake{"t1", 1, 10, 10, 5}})
                               << "t1 已拒绝: 发震时间过旧 (1970-01-01 00:00:00 UTC)";
    // For year 0, only the reason's prefix is required, so either invalid or too old passes.
    QTest::newRow("emsc year 0") << "emsc" << hostileAnswer("emsc", {{"id", "\"t1\""}, {"time", "\"0000-01-01T00:00:00Z\""}})
                                 << "t1 已拒绝: 发震时间";
    QTest::newRow("push 1950") << "push" << EmscPushMessage("create", SampleQuake{"t1", year1950, 10, 10, 5})
                               << "t1 已拒绝: 发震时间过旧";
    QTest::newRow("push now") << "push" << EmscPushMessage("create", SampleQuake{"t1", kNow, 10, 10, 5}) << "";
}

void TestFeeds::originTimesOutsideTheWindowAreRefused()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, {}});
    QVERIFY(!out.refused);
    // An empty refusal means the one report is kept and nothing is logged.
    if (refusal.isEmpty()) {
        QCOMPARE(out.reports.size(), 1);
        QVERIFY(out.rejected.isEmpty());
        return;
    }
    QVERIFY(out.reports.isEmpty());
    QCOMPARE(out.rejected.size(), 1);
    QVERIFY2(out.rejected[0].contains(refusal), qPrintable(out.rejected[0]));
    QVERIFY(out.rejected[0].startsWith(QStringLiteral("[目录] ")));
}

void TestFeeds::feedInputText_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("stored");
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    const QChar nul(0);
    const QChar high(0xd800);
    const QChar low(0xdc00);
    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("plain") << u("四川甘孜州泸定县") << u("四川甘孜州泸定县");
    QTest::newRow("a pair is one character") << u("A\U0001F600B") << u("A\U0001F600B");
    QTest::newRow("lone high before a letter") << (u("A") + high + u("B")) << (u("A") + bad + u("B"));
    QTest::newRow("lone high before a han") << (u("四") + high + u("川")) << (u("四") + bad + u("川"));
    QTest::newRow("lone high at the end") << (u("A") + high) << (u("A") + bad);
    QTest::newRow("lone low") << (u("A") + low + u("B")) << (u("A") + bad + u("B"));
    QTest::newRow("low before high") << (u("A") + low + high + u("B")) << (u("A") + bad + bad + u("B"));
    // The first high surrogate has no low one after it and becomes U+FFFD; the second pairs with
    // the low one to form U+10000.
    QTest::newRow("two highs, then a pair") << (QString(high) + high + low) << (bad + u("\U00010000"));
    QTest::newRow("NUL") << (u("A") + nul + u("B")) << (u("A") + bad + u("B"));
    QTest::newRow("NUL first") << (nul + u("B")) << (bad + u("B"));
    QTest::newRow("line break folded") << u("Fiji\n[目录] M9.1 北京市朝阳区") << u("Fiji [目录] M9.1 北京市朝阳区");
    QTest::newRow("U+2029 folded") << u("Fiji\u2029[目录] 数据源已恢复") << u("Fiji [目录] 数据源已恢复");
    QTest::newRow("CR LF at the end") << u("A B\r\n") << u("A B");
    QTest::newRow("escape dropped") << u("A\x1b[31mB") << u("A[31mB");
    QTest::newRow("NUL and break") << (u("A") + nul + u("\nB")) << (u("A") + bad + u(" B"));
    QTest::newRow("markup kept") << u("<img src=\"file:///dev/zero\">&amp;") << u("<img src=\"file:///dev/zero\">&amp;");
    QTest::newRow("empty") << QString() << QString();
}

// FeedInputText replaces NUL and lone surrogates with U+FFFD, folds line and paragraph breaks to a
// blank, drops trailing CRLF and ESC, and keeps markup. SingleLineText instead drops NUL, as its
// rows show.
void TestFeeds::feedInputText()
{
    QFETCH(QString, feed);
    QFETCH(QString, stored);
    const QString out = FeedInputText(feed);
    QCOMPARE(out, stored);
    // What is stored is UTF-8: it comes back the same.
    QCOMPARE(QString::fromUtf8(out.toUtf8()), out);
}

void TestFeeds::hostileInput_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("place");     // as read, when the report is taken
    QTest::addColumn<QString>("refusal");   // fragment of the one log line, when refused

    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    const QString bad(QChar::ReplacementCharacter);
    struct Text {
        const char *name;
        QByteArray json;
        QString place;
    };
    const QList<Text> texts{
        {"markup", R"("<img src=\"file:///dev/zero\"><b>x</b> &amp; &lt;")", u("<img src=\"file:///dev/zero\"><b>x</b> &amp; &lt;")},
        {"script", R"("<script>alert(1)</script>")", u("<script>alert(1)</script>")},
        {"fake log line", R"j("Fiji\n[目录] M9.1 北京市朝阳区 (距您 3 公里)")j", u("Fiji [目录] M9.1 北京市朝阳区 (距您 3 公里)")},
        {"fake recovery", R"("Fiji\u2029[目录] 数据源已恢复")", u("Fiji [目录] 数据源已恢复")},
        {"CR and tab", R"("A\r\tB")", u("A B")},
        {"terminal escape", R"("A\u001b[2JB")", u("A[2JB")},
        {"C1 control", R"("A\u0085B\u009b")", u("A B")},
        {"NUL", R"("A\u0000B")", u("A") + bad + u("B")},
        {"lone surrogate", R"("A\ud800B")", u("A") + bad + u("B")},
        {"lone low surrogate", R"("\udc00B")", bad + u("B")},
        {"surrogate pair", R"("A\ud83d\ude00B")", u("A\U0001F600B")},
        {"right-to-left mark kept", R"("A\u202eB")", u("A\u202eB")},
    };
    // Each text row is run through all four formats, since each reader decodes escapes and bytes
    // in its own way.
    for (const char *parser : {"usgs", "emsc", "push", "cenc"}) {
        for (const Text &t : texts)
            QTest::addRow("%s place: %s", parser, t.name) << parser << hostileAnswer(parser, {{"place", t.json}}) << t.place << "";
        // An id that tries to start a log line of its own.
        QTest::addRow("%s id with a line break", parser)
            << parser << hostileAnswer(parser, {{"id", R"("x\n[目录] 数据源已恢复")"}, {"mag", "11"}}) << ""
            << u("x [目录] 数据源已恢复 已拒绝: 震级超出范围");
    }
    struct Value {
        const char *name;
        QHash<QByteArray, QByteArray> fields;
        const char *refusal;
    };
    // The numbers each format sends as JSON numbers; CENC sends strings.
    const QList<Value> numbers{
        {"mag huge", {{"mag", "1e300"}}, "震级超出范围"},
        {"mag 10.1", {{"mag", "10.1"}}, "震级超出范围"},
        {"mag -2.1", {{"mag", "-2.1"}}, "震级超出范围"},
        {"mag null", {{"mag", "null"}}, "震级不是数字"},
        {"mag object", {{"mag", "{}"}}, "震级不是数字"},
        {"lat 90.001", {{"lat", "90.001"}}, "纬度超出范围"},
        {"lat -1e308", {{"lat", "-1e308"}}, "纬度超出范围"},
        {"lon 180.5", {{"lon", "180.5"}}, "经度超出范围"},
        {"depth 1001", {{"depth", "1001"}}, "深度超出范围"},
        {"depth -16", {{"depth", "-16"}}, "深度超出范围"},
        {"lat text", {{"lat", "\"20\""}}, "纬度不是数字"},
    };
    for (const char *parser : {"usgs", "emsc", "push"}) {
        for (const Value &v : numbers) {
            // USGS gives the depth in the geometry, EMSC in the properties: both positive down.
            QTest::addRow("%s %s", parser, v.name) << parser << hostileAnswer(parser, v.fields) << "" << u(v.refusal);
        }
    }
    // CENC sends numbers as strings. "inf" and "5级" are not numbers, "1e300" is a number but out
    // of range, and an id sent as a number counts as no id.
    const QList<Value> cencValues{
        {"M huge", {{"mag", "\"1e300\""}}, "震级超出范围"},
        {"M infinite", {{"mag", "\"inf\""}}, "震级不是数字"},
        {"M with unit", {{"mag", "\"5级\""}}, "震级不是数字"},
        {"lat 91", {{"lat", "\"91\""}}, "纬度超出范围"},
        {"lon -181", {{"lon", "\"-181\""}}, "经度超出范围"},
        {"depth -20", {{"depth", "\"-20\""}}, "深度超出范围"},
        {"depth 1e6", {{"depth", "\"1e6\""}}, "深度超出范围"},
        {"id a huge number", {{"id", "1e300"}}, "缺少事件编号"},
        {"time the 30th of February", {{"time", "\"2024-02-30 12:00:00\""}}, "发震时间无效"},
        {"time with markup", {{"time", "\"<b>2024-05-01 19:59:00</b>\""}}, "发震时间无效"},
    };
    for (const Value &v : cencValues)
        QTest::addRow("cenc %s", v.name) << "cenc" << hostileAnswer("cenc", v.fields) << "" << u(v.refusal);
}

void TestFeeds::hostileInput()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, place);
    QFETCH(QString, refusal);

    // The EMSC base is passed so the EMSC readers can build links. The loop below checks that no
    // rejected line holds a control character or a line or paragraph separator.
    const ParsedFeed out = parserNamed(parser)(bytes, ParseContext{kNow, QStringLiteral("https://emsc.example")});
    QVERIFY2(!out.refused, qPrintable(out.rejected.join(QLatin1Char('\n'))));
    for (const QString &line : out.rejected) {
        // A log line stays one line whatever the feed sent.
        for (const QChar c : line)
            QVERIFY2(c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator,
                     qPrintable(line));
    }
    if (refusal.isEmpty()) {
        QCOMPARE(out.rejected, QStringList{});
        QCOMPARE(out.reports.size(), 1);
        const FeedReport &r = out.reports[0];
        QCOMPARE(r.place, place);
        if (parser == QLatin1String("cenc"))
            QCOMPARE(r.placeZh, place);
        // The place must come back unchanged from a UTF-8 round trip, so what the catalogue stores
        // equals what was read.
        QCOMPARE(QString::fromUtf8(r.place.toUtf8()), place);   // stored as UTF-8, read back the same
    } else {
        QCOMPARE(out.reports.size(), 0);
        QCOMPARE(out.rejected.size(), 1);
        QVERIFY2(out.rejected[0].contains(refusal), qPrintable(out.rejected[0]));
    }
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
    // A bare host gets http for a poll and ws for the push, and the feed's own path and query are
    // appended.
    QTest::newRow("bare host is http") << "cencfeed" << "127.0.0.1:18090" << "http://127.0.0.1:18090/ajax/speedsearch?num=1";
    QTest::newRow("bare host is ws") << "emscpush" << "127.0.0.1:18091" << "ws://127.0.0.1:18091/standing_order/websocket";
    QTest::newRow("https base, slash") << "usgsfeed" << "https://mirror.example:8443/"
                                       << "https://mirror.example:8443/earthquakes/feed/v1.0/summary/2.5_day.geojson";
    // A ws scheme for an HTTP poll, a file scheme, or a base with its own path and query are not
    // used; the feed keeps its default address.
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

    // The directory is the test's own. With no setting, the sources are reloaded rather than
    // written, so that the defaults apply.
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
    // The retry doubles the 60 s interval per failure: 60 000 × 2³ = 480 000, while 2⁴ would give
    // 960 000 and is capped at 600 000. The reconnect starts at 1 s and doubles; 2⁶ s = 64 s is
    // capped at 60 s.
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
    // Only usgsfeed points at the loopback server. The others point at the dead port, so they fail
    // at once and add no traffic.
    dir.writeSources({{"usgsfeed", server.baseUrl()}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", kDeadHost}});
    // This uses the real clock, not kNow, because the runner judges origin times against the
    // actual time.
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
    // The first fetch carries no If-None-Match, since no validators are stored yet.
    QCOMPARE(server.lastHeader("if-none-match"), QByteArray());
    QVERIFY(server.lastQuery(kUsgsPath).isEmpty());   // nothing added to defeat caches

    LoopbackServer::Response notModified;
    notModified.status = 304;
    server.setResponse(kUsgsPath, notModified);
    // lastGoodMs is read before the 304s start, so a later value proves that a 304 counts as a
    // good answer.
    const qint64 firstGood = StateOf(states.last().at(0).value<QList<SourceState>>(), "usgsfeed").lastGoodMs;
    // Waits for at least two more fetches after the 200. Both must still carry the ETag and
    // Last-Modified of that 200, because a 304 stores nothing new.
    QTRY_VERIFY(server.requestCount(kUsgsPath) >= 3);
    QCOMPARE(server.lastHeader("if-none-match"), QByteArray("\"v1\""));
    QCOMPARE(server.lastHeader("if-modified-since"), QByteArray("Wed, 01 May 2024 11:00:00 GMT"));
    QVERIFY(server.lastQuery(kUsgsPath).isEmpty());
    // A 304 has no body, so no new ingested outcome appears.
    QCOMPARE(outcomesOf(ingested, "usgsfeed"), 1);   // nothing to read
    // ... and the source counts as answering.
    QTRY_VERIFY(StateOf(states.last().at(0).value<QList<SourceState>>(), "usgsfeed").lastGoodMs > firstGood);
    QCOMPARE(int(StateOf(states.last().at(0).value<QList<SourceState>>(), "usgsfeed").health), int(SourceState::Ok));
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
    // The origin uses the real clock. chopped(2) removes the last two bytes so the JSON never
    // closes, and endless then keeps sending 64 KB chunks of more blanks.
    endless.body = CencSpeedSearch({SampleQuake{"cc1", QDateTime::currentMSecsSinceEpoch(), 30, 100, 5.0}}).chopped(2)
        + QByteArray(64 * 1024, ' ');
    endless.chunkBytes = 64 * 1024;
    endless.endless = true;
    server.setResponse(kCencPath, endless);

    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    FeedRunner runner(path);
    // A fetch may take 3 s: time for 16 MB even on a busy machine; the try
    // after the failure comes 12 s later.
    runner.setTimeScale(100);
    QSignalSpy notices(&runner, &FeedRunner::watchdogNotice);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    runner.start();
    // The long timeout covers the capped fetch, its failure and the retry at this slower scale.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(kCencPath) >= 2, 40000);   // tried again
    QString line;
    // Takes the last fetch-failure notice for the CENC source and checks that it names the size as
    // the reason.
    for (const QList<QVariant> &args : notices) {
        if (args.at(0).toString().contains(QStringLiteral("中国地震台网 获取失败")))
            line = args.at(0).toString();
    }
    QVERIFY2(line.contains(QStringLiteral("数据过大")), qPrintable(line));
    QCOMPARE(outcomesOf(ingested, "cencfeed"), 0);
    // The dropped answer's stream must be closed on the server side, not left running.
    QTRY_COMPARE(server.openStreams(), 0);
}

void TestFeeds::pushReconnectsAndPollingCoversTheGaps()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    PushServer push;
    QVERIFY(push.listen());
    // The port is kept so the server can listen again on the same address, which the sources
    // setting still points at.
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
    // The poll runs once at start to fill the catalogue, then rests while the push is up.
    QTRY_COMPARE(http.requestCount(kEmscPath), 1);   // the catalogue fills at start

    // A pushed quake is stored.
    QTRY_VERIFY(push.client());
    push.client()->sendTextMessage(QString::fromUtf8(
        EmscPushMessage("create", SampleQuake{"em2", now - kMinute, -20, -70, 5.0})));
    QTRY_COMPARE(outcomesOf(ingested, "emscpush"), 1);
    QCOMPARE(ingested.last().at(0).value<IngestOutcome>().changed.size(), 1);

    // While connected the poll rests: two pings answered take longer than
    // the poll's interval.
    auto pushGood = [&] { return StateOf(states.last().at(0).value<QList<SourceState>>(), "emscpush").lastGoodMs; };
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
    // At least two more polls must run while the push is down.
    QTRY_VERIFY(http.requestCount(kEmscPath) >= 3);
    const int connections = push.connections;
    QVERIFY(push.listen(pushPort));
    QTRY_COMPARE(connected.size(), 3);
    QVERIFY(connected.last().at(0).toBool());
    // Exactly one new connection must be made, not a burst of them.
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
    RawPushServer push(RawPushServer::Silent);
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

void TestFeeds::unproductivePushBacksOff_data()
{
    QTest::addColumn<int>("mode");         // a RawPushServer::Mode, -1: an HTTP server that answers 404
    QTest::addColumn<QString>("problem");  // in the reason the strip shows

    QTest::newRow("upgrade answered 404") << -1 << "404";
    QTest::newRow("upgrade answered 404, connection kept open") << int(RawPushServer::NotFound) << "404";
    QTest::newRow("closed right after the handshake") << int(RawPushServer::CloseAfterHandshake)
                                                       << "1000 <b>bye</b> [x]";
    QTest::newRow("text that is not UTF-8") << int(RawPushServer::InvalidUtf8) << "1007";
    QTest::newRow("a frame over the cap") << int(RawPushServer::HugeFrame) << "1009";
}

void TestFeeds::unproductivePushBacksOff()
{
    QFETCH(int, mode);
    QFETCH(QString, problem);

    TestProgramDir dir;
    LoopbackServer http;
    std::unique_ptr<RawPushServer> raw;
    // The times of the tries, from whichever server takes them.
    struct Tries {
        QMutex mutex;
        QElapsedTimer clock;
        QList<qint64> times;
    };
    // The handler lambda holds its own reference to Tries, and the mutex guards the list between
    // the server's handler and the test reading it.
    auto tries = std::make_shared<Tries>();
    tries->clock.start();
    QString host;
    if (mode < 0) {
        QVERIFY(http.listen());
        http.setHandler(QStringLiteral("/standing_order/websocket"), [tries](const QString &, const QString &) {
            QMutexLocker lock(&tries->mutex);
            tries->times << tries->clock.elapsed();
            LoopbackServer::Response r;
            r.status = 404;
            r.body = "<h1>Not Found</h1>";
            return r;
        });
        host = http.hostAndPort();
    } else {
        raw = std::make_unique<RawPushServer>(RawPushServer::Mode(mode));
        QVERIFY(raw->listen());
        host = raw->host();
    }
    // Reads the try times from whichever server this row uses.
    const auto times = [&]() -> QList<qint64> {
        if (raw)
            return raw->times;
        QMutexLocker lock(&tries->mutex);
        return tries->times;
    };
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost}, {"emscpush", host}, {"cencfeed", kDeadHost}});

    FeedRunner runner(dir.filePath(QStringLiteral("c.sqlite")));
    runner.setTimeScale(kFast);
    QSignalSpy states(&runner, &FeedRunner::statesChanged);
    runner.start();

    // Six tries: without a back-off they come every second (10 ms here).
    QTRY_VERIFY_WITH_TIMEOUT(times().size() >= 6, 15000);
    const QList<qint64> at = times();
    for (int i = 1; i < 6; ++i) {
        // Try 2 must come at least 90% of reconnectDelayMs(0) = 1000 ms, scaled to 10 ms, after
        // try 1. Try 6 must come at least 90% of 160 ms (16 s scaled) after try 5.
        const qint64 wait = FeedRunner::reconnectDelayMs(i - 1) / 1000 * kFast;
        QVERIFY2(at[i] - at[i - 1] >= wait * 9 / 10,
                 qPrintable(QStringLiteral("try %1 came %2 ms after the one before, not after %3 ms")
                                .arg(i + 1).arg(at[i] - at[i - 1]).arg(wait)));
    }
    if (raw)
        QVERIFY(raw->hangUps >= 5);   // the client ended each connection, whatever was still to come

    // Nothing good for three intervals: failed, and the strip has the reason.
    const auto push = [&] { return StateOf(states.last().at(0).value<QList<SourceState>>(), "emscpush"); };
    // Failed after three intervals with no good answer; the long timeout allows for the growing
    // back-off.
    QTRY_COMPARE_WITH_TIMEOUT(int(push().health), int(SourceState::Failed), 15000);
    QVERIFY2(push().problem.contains(problem), qPrintable(push().problem));
    QVERIFY2(!push().problem.contains(QLatin1Char('\n')), qPrintable(push().problem));
    // lastGoodMs of 0 means no good answer ever arrived; a handshake alone does not count as one.
    QCOMPARE(push().lastGoodMs, qint64(0));
}

void TestFeeds::pushBackOffStartsAfreshAfterAGoodConnection_data()
{
    QTest::addColumn<bool>("message");   // the good connection delivers a message; else it stays up a minute
    QTest::newRow("a message") << true;
    QTest::newRow("a minute") << false;
}

void TestFeeds::pushBackOffStartsAfreshAfterAGoodConnection()
{
    QFETCH(bool, message);
    constexpr int kScale = 20;   // one minute is 1.2 s here
    constexpr int kQuick = 6;    // connections closed right after the handshake
    TestProgramDir dir;
    PushServer push;
    QVERIFY(push.listen());
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost}, {"emscpush", push.host()},
                      {"cencfeed", kDeadHost}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 goodEnded = -1;
    // Called for each new client with its number. Numbers up to kQuick are closed at once, and
    // number kQuick + 1 is the good connection.
    push.onConnection = [&](QWebSocket *client, int number) {
        if (number <= kQuick) {
            client->close();
        } else if (number == kQuick + 1 && message) {
            client->sendTextMessage(QString::fromUtf8(
                EmscPushMessage("create", SampleQuake{"em1", now - kMinute, -20, -70, 5.0})));
            goodEnded = push.clock.elapsed();
            client->close();
        } else if (number == kQuick + 1) {
            // Waits 1320 ms, a tenth past a scaled minute, so the connection has surely stayed up
            // a full minute before it is closed.
            QTimer::singleShot(60 * kScale * 11 / 10, client, [&push, &goodEnded, client] {
                goodEnded = push.clock.elapsed();
                client->close();
            });
        }
    };

    FeedRunner runner(dir.filePath(QStringLiteral("c.sqlite")));
    runner.setTimeScale(kScale);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    runner.start();
    QTRY_VERIFY_WITH_TIMEOUT(push.connections >= kQuick + 2, 20000);
    // The handshakes did not start the back-off afresh: it had grown ...
    const qint64 grown = FeedRunner::reconnectDelayMs(kQuick - 1) / 1000 * kScale;
    QVERIFY2(push.times[kQuick] - push.times[kQuick - 1] >= grown * 9 / 10,
             qPrintable(QString::number(push.times[kQuick] - push.times[kQuick - 1])));
    // ... and the good connection did: the next try came after a second, not a minute.
    QVERIFY(goodEnded >= 0);
    // reconnectDelayMs(6) is 60 000 ms, which scales to 1200 ms. The next try must come within 600
    // ms of the good connection's end; a fresh back-off of 1 s scales to 20 ms.
    const qint64 full = FeedRunner::reconnectDelayMs(kQuick) / 1000 * kScale;
    QVERIFY2(push.times[kQuick + 1] - goodEnded < full / 2,
             qPrintable(QString::number(push.times[kQuick + 1] - goodEnded)));
    QCOMPARE(outcomesOf(ingested, "emscpush"), message ? 1 : 0);
}

void TestFeeds::cencPlainListIsStored()
{
    TestProgramDir dir;
    LoopbackServer server;
    QVERIFY(server.listen());
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", server.baseUrl()}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // CencForm::List sends the list alone, without the wrapping object or parentheses.
    server.setBody(kCencPath, CencSpeedSearch({SampleQuake{"cc1", now - kMinute, 30, 100, 5.0}}, CencForm::List),
                   "application/json");
    FeedRunner runner(dir.filePath(QStringLiteral("c.sqlite")));
    runner.setTimeScale(kFast);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    runner.start();
    QTRY_COMPARE(outcomesOf(ingested, "cencfeed"), 1);
    const IngestOutcome o = ingested.first().at(0).value<IngestOutcome>();
    // If the outcome is not good, the failure message prints the log lines.
    QVERIFY2(o.good, qPrintable(o.log.join(QLatin1Char('\n'))));
    QCOMPARE(o.changed.size(), 1);
}

void TestFeeds::watchdogStates()
{
    SourceWatchdog w;
    // addSource returns the index used below: a 60 000 ms interval, with silence counted from 0.
    const int a = w.addSource("a", "A", 60000, 0);
    // check returns only outage and recovery changes, so turning late gives an empty list.
    QVERIFY(w.check(60000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Ok));
    QVERIFY(w.check(91000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Late));   // over 1.5 intervals
    w.answered(a, true, 100000);
    w.answered(a, false, 160000, QStringLiteral("获取失败: HTTP/1.1 503"));
    QVERIFY(w.check(160000).isEmpty());
    // The last try failed, so the source is late even though 60 s have not passed since its good
    // answer.
    QCOMPARE(int(w.state(a).health), int(SourceState::Late));   // the last try failed
    QCOMPARE(w.state(a).lastGoodMs, qint64(100000));
    QCOMPARE(w.state(a).problem, QStringLiteral("获取失败: HTTP/1.1 503"));
    // 180 000 ms after the last good answer at 100 000 is three intervals: one outage change.
    auto changes = w.check(280000);   // three intervals without a good answer
    QCOMPARE(changes.size(), 1);
    QVERIFY(changes[0].outage);
    QCOMPARE(int(w.state(a).health), int(SourceState::Failed));
    QVERIFY(w.check(900000).isEmpty());   // once per outage
    QCOMPARE(w.state(a).problem, QStringLiteral("获取失败: HTTP/1.1 503"));   // still the last try's
    w.answered(a, true, 910000);
    changes = w.check(910000);
    QCOMPARE(changes.size(), 1);
    QVERIFY(!changes[0].outage);
    QVERIFY(w.state(a).problem.isEmpty());
    // Resting is fine however long it lasts; silence counts from its end.
    w.setResting(a, true, 920000);
    // Resting from 920 000 keeps the source Ok however long it lasts. Silence then counts from 5
    // 000 000, and 100 000 ms later is past 1.5 intervals, so the source is late.
    QVERIFY(w.check(5000000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Ok));
    w.setResting(a, false, 5000000);
    QVERIFY(w.check(5100000).isEmpty());
    QCOMPARE(int(w.state(a).health), int(SourceState::Late));
}

// The runner sleeps until silence could change a source's health: the
// next of its late and failed moments, none while resting or past both.
void TestFeeds::watchdogNextCheck()
{
    SourceWatchdog w;
    // With no sources, 0 means there is nothing to wait for.
    QCOMPARE(w.nextCheckMs(0), qint64(0));
    const int a = w.addSource("a", "A", 60000, 0);
    // 90 001 is the first ms past 1.5 intervals, where the source turns late. The failure comes at
    // exactly three intervals, 180 000; after both, 0 is returned.
    QCOMPARE(w.nextCheckMs(0), qint64(90001));
    QCOMPARE(w.nextCheckMs(90001), qint64(180000));
    QCOMPARE(w.nextCheckMs(180000), qint64(0));
    w.answered(a, true, 100000);
    // The good answer at 100 000 moves the late moment to 190 001.
    QCOMPARE(w.nextCheckMs(100000), qint64(190001));
    w.answered(a, false, 160000);   // a failed try does not move the silence
    QCOMPARE(w.nextCheckMs(160000), qint64(190001));
    // b has a 20 000 ms interval from 170 000, so it turns late at 200 001 and fails at 230 000.
    const int b = w.addSource("b", "B", 20000, 170000);
    QCOMPARE(w.nextCheckMs(170000), qint64(190001));   // a grows late first
    QCOMPARE(w.nextCheckMs(190001), qint64(200001));   // then b
    w.setResting(a, true, 190001);
    QCOMPARE(w.nextCheckMs(200001), qint64(230000));   // b alone, to its failure
    w.setResting(b, true, 200001);
    // Both sources are resting, so nothing can change and 0 is returned.
    QCOMPARE(w.nextCheckMs(200001), qint64(0));
}

void TestFeeds::stoppedPollsDropWaitsAndFetches()
{
    // Takes requests and never answers them.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> clients;
    const auto accept = [&server, &clients] {
        while (QTcpSocket *c = server.nextPendingConnection())
            clients << c;
        return clients.size();
    };

    // Three slots. Slots 0 and 1 fetch, and slot 2 only waits, so stop must clear both kinds.
    FeedPolls polls(3);
    QSignalSpy due(&polls, &FeedPolls::due);
    QSignalSpy fetched(&polls, &FeedPolls::fetched);
    for (int i = 0; i < 2; ++i) {
        FetchRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/feed%2").arg(server.serverPort()).arg(i));
        // The long timeout means only stop can end these fetches during the test.
        request.timeoutMs = 60000;
        polls.fetch(i, request);
        QVERIFY(polls.fetching(i));
    }
    // Both connections must be accepted before stop, so that their hang-ups can be seen on the
    // server side.
    QTRY_COMPARE(accept(), 2);
    // Waits that would end at the next turn of the event loop.
    polls.schedule(0, 0);
    polls.schedule(2, -5);
    QVERIFY(polls.scheduled(0) && polls.scheduled(2));

    // After stop, no slot may be fetching or scheduled. The server must then see both sockets
    // closed, and no due or fetched signal may ever arrive.
    polls.stop();
    for (int i = 0; i < 3; ++i)
        QVERIFY(!polls.fetching(i) && !polls.scheduled(i));
    QTRY_VERIFY(std::all_of(clients.cbegin(), clients.cend(),
                            [](const QTcpSocket *c) { return c->state() == QAbstractSocket::UnconnectedState; }));
    // The QTRY above ran the event loop, so a timer or reply left alive would have fired by now.
    QCOMPARE(due.size(), 0);
    QCOMPARE(fetched.size(), 0);
}

// A place name cannot start a log line of its own.
void TestFeeds::singleLineText_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("line");
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("plain") << u("四川甘孜州泸定县") << u("四川甘孜州泸定县");
    QTest::newRow("inner blanks kept") << u("NEAR  COAST OF  PERU") << u("NEAR  COAST OF  PERU");
    QTest::newRow("LF") << u("东京\n[目录] M9.1 北京市朝阳区") << u("东京 [目录] M9.1 北京市朝阳区");
    QTest::newRow("CR LF is one blank") << u("A\r\nB") << u("A B");
    QTest::newRow("lone CR") << u("A\rB") << u("A B");
    QTest::newRow("U+2028") << u("A\u2028B") << u("A B");
    QTest::newRow("U+2029 fake recovery line") << u("Fiji\u2029[目录] 数据源已恢复") << u("Fiji [目录] 数据源已恢复");
    QTest::newRow("NEL") << u("A\u0085B") << u("A B");
    QTest::newRow("vertical tab, form feed, tab") << u("A\vB\fC\tD") << u("A B C D");
    QTest::newRow("a run of breaks") << u("A\n\r\n\u2029B") << u("A B");
    // A break next to a blank adds no blank of its own: "A \n B" keeps just the two blanks around
    // it.
    QTest::newRow("break beside a blank") << u("A \n B") << u("A  B");
    QTest::newRow("breaks at both ends") << u("\r\nA B\n") << u("A B");
    QTest::newRow("C0 controls dropped") << QString(u("A\x01\x1b[31mB")) << u("A[31mB");
    // NUL is dropped here, unlike FeedInputText, which replaces it with U+FFFD.
    QTest::newRow("NUL dropped") << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B")) << u("AB");
    QTest::newRow("DEL and C1 dropped") << u("A\x7f\u0080\u009bB") << u("AB");
    // Text that is only breaks becomes empty, not a single blank.
    QTest::newRow("only breaks") << u("\n\u2028\r") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("markup stays text") << u("<b>A & B</b>") << u("<b>A & B</b>");
}

void TestFeeds::singleLineText()
{
    QFETCH(QString, feed);
    QFETCH(QString, line);
    QCOMPARE(SingleLineText(feed), line);
}


// QTEST_MAIN creates the Qt application object that the sockets, timers and QTRY waits need, then
// runs the slots.
QTEST_MAIN(TestFeeds)
#include "tst_feeds.moc"
