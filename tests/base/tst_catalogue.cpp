// The catalogue database, the merging of reports into events, the China
// outline and the alarm rules, on real SQLite files in a temporary program
// folder.
#include "FeedSamples.h"
#include "BaseEnvironment.h"

#include "base/catalogue/AlarmRules.h"
#include "base/catalogue/CatalogueStore.h"
#include "base/catalogue/ChinaOutline.h"
#include "base/catalogue/FeedParsers.h"
#include "base/catalogue/ReportIngest.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

constexpr qint64 kMinute = 60 * 1000;

FeedReport report(const QString &source, const QString &id, qint64 timeMs, double lat, double lon, double mag)
{
    FeedReport r;
    r.source = source;
    r.sourceId = id;
    r.timeMs = timeMs;
    r.lat = lat;
    r.lon = lon;
    r.mag = mag;
    r.updatedMs = timeMs;
    return r;
}

// One number from the file, read on a connection of the test's own.
QVariant scalar(const QString &path, const QString &sql)
{
    QVariant out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                out = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return out;
}

QList<qint64> alarmedIds(const IngestOutcome &o)
{
    QList<qint64> ids;
    for (const AlarmNotice &n : o.alarms)
        ids << n.eventId;
    return ids;
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareBaseTestEnvironment(); }

    void chinaOutline_data();
    void chinaOutline();
    // Two reports of different sources: one event or two.
    void reportsMergeIntoOneEvent_data();
    void reportsMergeIntoOneEvent();
    // Which report an event shows.
    void eventShowsTheBestReport_data();
    void eventShowsTheBestReport();
    void updateChangesTheEventAndKeepsHistory();
    void alarmRules_data();
    void alarmRules();
    // The ingest step: no flood on a source's first answer, one alarm per event
    // across the sources, again only when it grows, and nothing again after
    // a restart.
    void alarmsOncePerEventAcrossSources();
    void noFloodOnFirstAnswerThenAlarmsAgainOnlyWhenStronger();
    void catalogueSurvivesRestartWithoutAlarmingAgain();
    void homeIsReadAnewForEachAnswer();
    void badInputStoresNoRow();
};

void TestCatalogue::chinaOutline_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("inside");
    QTest::newRow("Beijing") << 39.90 << 116.40 << true;
    QTest::newRow("Lhasa") << 29.65 << 91.10 << true;
    QTest::newRow("Urumqi") << 43.80 << 87.60 << true;
    QTest::newRow("Harbin") << 45.75 << 126.65 << true;
    QTest::newRow("Lushan, Sichuan") << 30.30 << 102.95 << true;
    QTest::newRow("Haikou, Hainan") << 19.90 << 110.30 << true;
    QTest::newRow("Taichung, Taiwan") << 24.15 << 120.70 << true;
    QTest::newRow("Tokyo") << 35.70 << 139.70 << false;
    QTest::newRow("Seoul") << 37.55 << 126.99 << false;
    QTest::newRow("Pyongyang") << 39.03 << 125.75 << false;
    QTest::newRow("Ulaanbaatar") << 47.90 << 106.90 << false;
    QTest::newRow("Hanoi") << 21.03 << 105.85 << false;
    QTest::newRow("Kathmandu") << 27.70 << 85.30 << false;
    QTest::newRow("Yellow Sea") << 35.00 << 123.00 << false;
    QTest::newRow("Manila") << 14.60 << 120.98 << false;
}

void TestCatalogue::chinaOutline()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, inside);
    QCOMPARE(InChina(lat, lon), inside);
}

void TestCatalogue::reportsMergeIntoOneEvent_data()
{
    QTest::addColumn<int>("dtSeconds");
    QTest::addColumn<double>("northKm");
    QTest::addColumn<double>("dMag");
    QTest::addColumn<QString>("secondSource");
    QTest::addColumn<bool>("merged");

    QTest::newRow("close in all") << 20 << 30.0 << 0.3 << "EMSC" << true;
    QTest::newRow("60 s, 99 km, 1.0 apart") << 60 << 99.0 << 1.0 << "EMSC" << true;
    QTest::newRow("earlier by 60 s") << -60 << 0.0 << -0.5 << "CENC" << true;
    QTest::newRow("61 s apart") << 61 << 0.0 << 0.0 << "EMSC" << false;
    QTest::newRow("101 km apart") << 0 << 101.0 << 0.0 << "EMSC" << false;
    QTest::newRow("magnitudes 1.1 apart") << 0 << 0.0 << 1.1 << "EMSC" << false;
    QTest::newRow("same source, other id") << 5 << 5.0 << 0.1 << "USGS" << false;
}

void TestCatalogue::reportsMergeIntoOneEvent()
{
    QFETCH(int, dtSeconds);
    QFETCH(double, northKm);
    QFETCH(double, dMag);
    QFETCH(QString, secondSource);
    QFETCH(bool, merged);

    TestProgramDir dir;
    CatalogueStore store(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY2(store.open(), qPrintable(store.error()));
    const qint64 t = 1714560000000;
    const auto a = store.store(report("USGS", "us1", t, 10.0, 120.0, 5.0), t);
    const double dLat = northKm / 111.195;   // km per degree on the mean sphere
    const auto b = store.store(report(secondSource, "x2", t + dtSeconds * 1000, 10.0 + dLat, 120.0, 5.0 + dMag), t);
    QVERIFY(a.eventId && b.eventId);
    QCOMPARE(a.eventId == b.eventId, merged);
    QCOMPARE(store.eventCount(), merged ? 1 : 2);
    QCOMPARE(store.reportCount(), 2);
    if (merged)
        QCOMPARE(store.event(a.eventId)->sources, secondSource + QStringLiteral(",USGS"));   // sorted
}

void TestCatalogue::eventShowsTheBestReport_data()
{
    QTest::addColumn<QList<FeedReport>>("reports");
    QTest::addColumn<QString>("shownId");
    QTest::addColumn<bool>("inChina");

    const qint64 t = 1714560000000;
    FeedReport usgs = report("USGS", "us", t, 30.30, 102.95, 5.0);
    FeedReport reviewed = usgs;
    reviewed.status = "reviewed";
    FeedReport emsc = report("EMSC", "em", t + 3000, 30.35, 103.00, 5.2);
    emsc.updatedMs = t + 600000;   // revised last
    FeedReport cenc = report("CENC", "cc", t + 1000, 30.28, 102.90, 4.9);
    cenc.placeZh = QStringLiteral("四川雅安市芦山县");
    FeedReport japanUsgs = report("USGS", "usj", t, 38.2, 142.3, 6.1);
    japanUsgs.status = "reviewed";
    FeedReport japanCenc = report("CENC", "ccj", t, 38.3, 142.4, 6.3);
    japanCenc.placeZh = QStringLiteral("日本本州东岸近海");
    FeedReport japanEmsc = report("EMSC", "emj", t, 38.25, 142.35, 6.0);
    japanEmsc.updatedMs = t + 900000;

    QTest::newRow("newest revision without reviewed or China") << QList<FeedReport>{usgs, emsc} << "em" << true;
    QTest::newRow("reviewed USGS over a newer EMSC") << QList<FeedReport>{reviewed, emsc} << "us" << true;
    QTest::newRow("CENC in China over reviewed USGS") << QList<FeedReport>{reviewed, emsc, cenc} << "cc" << true;
    QTest::newRow("CENC first, then the others") << QList<FeedReport>{cenc, emsc, reviewed} << "cc" << true;
    QTest::newRow("CENC abroad: reviewed USGS") << QList<FeedReport>{japanCenc, japanUsgs, japanEmsc} << "usj" << false;
}

void TestCatalogue::eventShowsTheBestReport()
{
    QFETCH(QList<FeedReport>, reports);
    QFETCH(QString, shownId);
    QFETCH(bool, inChina);

    TestProgramDir dir;
    CatalogueStore store(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY(store.open());
    qint64 id = 0;
    for (const FeedReport &r : reports) {
        const auto s = store.store(r, r.timeMs);
        QVERIFY(s.eventId);
        QVERIFY(id == 0 || id == s.eventId);
        id = s.eventId;
    }
    const FeedReport *shown = nullptr;
    for (const FeedReport &r : reports) {
        if (r.sourceId == shownId)
            shown = &r;
    }
    QVERIFY(shown);
    const EventRow e = *store.event(id);
    QCOMPARE(e.mag, shown->mag);
    QCOMPARE(e.lat, shown->lat);
    QCOMPARE(e.timeMs, shown->timeMs);
    QCOMPARE(e.inChina, inChina);
    // The Chinese place comes from whichever source gives one.
    for (const FeedReport &r : reports) {
        if (!r.placeZh.isEmpty())
            QCOMPARE(e.placeZh, r.placeZh);
    }
}

void TestCatalogue::updateChangesTheEventAndKeepsHistory()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    CatalogueStore store(path);
    QVERIFY(store.open());
    const qint64 t = 1714560000000;
    FeedReport r = report("USGS", "us1", t, 38.2, 142.3, 5.8);
    const qint64 id = store.store(r, t).eventId;
    QVERIFY(!store.store(r, t + kMinute).changed);   // the same again: nothing to do

    r.mag = 6.4;
    r.magType = "mww";
    r.updatedMs = t + 10 * kMinute;
    const auto s = store.store(r, t + 10 * kMinute);
    QVERIFY(s.changed);
    QCOMPARE(s.eventId, id);
    QCOMPARE(store.event(id)->mag, 6.4);
    QCOMPARE(store.eventCount(), 1);
    QCOMPARE(store.reportCount(), 1);
    QCOMPARE(scalar(path, "SELECT count(*) FROM report_history").toInt(), 1);
    QCOMPARE(scalar(path, "SELECT mag FROM report_history").toDouble(), 5.8);
    QCOMPARE(scalar(path, "SELECT changed_ms FROM report_history").toLongLong(), t + 10 * kMinute);
    QCOMPARE(scalar(path, "PRAGMA journal_mode").toString(), QStringLiteral("wal"));

    // A revision far off in time (further than a batch looks for known
    // reports) is still the same report, in a batch of others.
    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    const qint64 later = t + 3 * 24 * 60 * kMinute;
    const IngestOutcome o = ingest.ingest(
        "usgsfeed", UsgsSummary({SampleQuake{"us1", later, 38.2, 142.3, 6.4}, SampleQuake{"us2", later, -5, 100, 5}}),
        ParseContext{later, {}});
    QVERIFY(o.good);
    QCOMPARE(o.changed.size(), 2);
    QCOMPARE(o.changed.first(), id);
    QCOMPARE(scalar(path, "SELECT count(*) FROM reports").toInt(), 2);
    QCOMPARE(scalar(path, "SELECT count(*) FROM events").toInt(), 2);
    QCOMPARE(scalar(path, "SELECT time_ms FROM events WHERE id=" + QString::number(id)).toLongLong(), later);
    QCOMPARE(scalar(path, "SELECT count(*) FROM report_history").toInt(), 2);
}

void TestCatalogue::alarmRules_data()
{
    QTest::addColumn<double>("mag");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("withHome");        // home in Chengdu, radius 300 km
    QTest::addColumn<int>("alarmedRule");      // what it alarmed with before
    QTest::addColumn<double>("alarmedMag");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("alarms");

    const int none = int(AlarmRule::None), near = int(AlarmRule::NearHome), china = int(AlarmRule::China),
              anywhere = int(AlarmRule::Anywhere);
    // Japan, abroad: only the anywhere rule.
    QTest::newRow("abroad 5.9") << 5.9 << 38.2 << 142.3 << true << none << 0.0 << none << false;
    QTest::newRow("abroad 6.0") << 6.0 << 38.2 << 142.3 << true << none << 0.0 << anywhere << true;
    // Xinjiang, in China, far from home.
    QTest::newRow("China 4.4") << 4.4 << 41.0 << 85.0 << true << none << 0.0 << none << false;
    QTest::newRow("China 4.5") << 4.5 << 41.0 << 85.0 << true << none << 0.0 << china << true;
    QTest::newRow("China 6.2 is anywhere") << 6.2 << 41.0 << 85.0 << true << none << 0.0 << anywhere << true;
    // Lushan, 120 km from home.
    QTest::newRow("near 2.9") << 2.9 << 30.3 << 102.95 << true << none << 0.0 << none << false;
    QTest::newRow("near 3.0") << 3.0 << 30.3 << 102.95 << true << none << 0.0 << near << true;
    QTest::newRow("near 3.0, no home") << 3.0 << 30.3 << 102.95 << false << none << 0.0 << none << false;
    QTest::newRow("near 4.6 is China") << 4.6 << 30.3 << 102.95 << true << none << 0.0 << china << true;
    // Again only when stricter or 0.5 stronger.
    QTest::newRow("same rule, +0.4") << 3.4 << 30.3 << 102.95 << true << near << 3.0 << near << false;
    QTest::newRow("same rule, +0.5") << 3.5 << 30.3 << 102.95 << true << near << 3.0 << near << true;
    QTest::newRow("into China, +0.2") << 4.5 << 30.3 << 102.95 << true << near << 4.3 << china << true;
    QTest::newRow("into anywhere, +0.1") << 6.0 << 41.0 << 85.0 << true << china << 5.9 << anywhere << true;
    QTest::newRow("weaker after an alarm") << 5.6 << 41.0 << 85.0 << true << anywhere << 6.0 << china << false;
    QTest::newRow("home moved away, +0.3") << 3.3 << 30.3 << 102.95 << false << near << 3.0 << none << false;
}

void TestCatalogue::alarmRules()
{
    QFETCH(double, mag);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, withHome);
    QFETCH(int, alarmedRule);
    QFETCH(double, alarmedMag);
    QFETCH(int, rule);
    QFETCH(bool, alarms);

    CatalogueSettings settings;
    if (withHome)
        settings.home = GeoPoint{30.67, 104.07};   // Chengdu
    const AlarmRule matched = MatchingRule(AlarmSubject{mag, lat, lon, InChina(lat, lon)}, settings);
    QCOMPARE(int(matched), rule);
    QCOMPARE(ShouldAlarm(matched, mag, AlarmRule(alarmedRule), alarmedMag, settings), alarms);
}

void TestCatalogue::alarmsOncePerEventAcrossSources()
{
    TestProgramDir dir;
    ReportIngest ingest(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const SampleQuake usgs{"us1", now - 3 * kMinute, 30.30, 102.95, 4.8};
    const SampleQuake emsc{"em1", now - 3 * kMinute + 8000, 30.40, 103.05, 5.0};
    const SampleQuake cenc{"cc1", now - 3 * kMinute + 2000, 30.28, 102.90, 4.9, QStringLiteral("四川雅安市芦山县")};
    const ParseContext context{now, {}};

    const IngestOutcome a = ingest.ingest("emscfeed", EmscFdsn({emsc}), context);
    const IngestOutcome b = ingest.ingest("usgsfeed", UsgsSummary({usgs}), context);
    const IngestOutcome c = ingest.ingest("cencfeed", CencSpeedSearch({cenc}), context);
    QVERIFY(a.good && b.good && c.good);
    QCOMPARE(a.alarms.size(), 1);
    QCOMPARE(b.alarms.size() + c.alarms.size(), 0);
    QCOMPARE(a.changed, b.changed);
    QCOMPARE(b.changed, c.changed);

    CatalogueStore store(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY(store.open());
    const EventRow e = *store.event(a.changed.first());
    QCOMPARE(e.sources, QStringLiteral("CENC,EMSC,USGS"));
    QCOMPARE(e.mag, 4.9);   // CENC's, the epicentre being in China
    QCOMPARE(e.placeZh, QStringLiteral("四川雅安市芦山县"));
    QCOMPARE(int(e.alarmedRule), int(AlarmRule::China));
}

void TestCatalogue::noFloodOnFirstAnswerThenAlarmsAgainOnlyWhenStronger()
{
    TestProgramDir dir;
    ReportIngest ingest(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SampleQuake old{"us_old", now - 120 * kMinute, 38.2, 142.3, 6.5};
    SampleQuake fresh{"us_new", now - 5 * kMinute, -20.0, -70.0, 6.2};

    // The source's first answer: the old quake is stored silently.
    IngestOutcome o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 2);
    QCOMPARE(o.alarms.size(), 1);
    QCOMPARE(o.alarms[0].mag, 6.2);
    const qint64 freshId = o.alarms[0].eventId;

    // Later answers: an old quake seen for the first time does alarm.
    SampleQuake late{"us_late", now - 180 * kMinute, 51.0, 160.0, 6.8};
    o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh, late}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 1);
    QCOMPARE(o.alarms.size(), 1);
    QCOMPARE(o.alarms[0].mag, 6.8);

    // Revisions: +0.2 is quiet; +0.5 over the alarmed magnitude alarms; the
    // old quake's revision is measured against what it was marked with.
    fresh.mag = 6.4;
    fresh.updatedMs = now;
    old.mag = 6.8;
    old.updatedMs = now;
    o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh, late}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 2);
    QCOMPARE(o.alarms.size(), 0);
    fresh.mag = 6.7;
    fresh.updatedMs = now + 1000;
    o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh, late}), ParseContext{now, {}});
    QCOMPARE(alarmedIds(o), QList<qint64>{freshId});
}

void TestCatalogue::catalogueSurvivesRestartWithoutAlarmingAgain()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("temp/catalogue.sqlite"));
    QDir().mkpath(dir.filePath(QStringLiteral("temp")));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const SampleQuake quake{"us1", now - 2 * kMinute, 38.2, 142.3, 6.6};
    const SampleQuake other{"us2", now - 4 * kMinute, -33.0, -72.0, 5.1};
    {
        ReportIngest first(path);
        QVERIFY(first.open());
        QCOMPARE(first.ingest("usgsfeed", UsgsSummary({quake, other}), ParseContext{now, {}}).alarms.size(), 1);
    }
    // A new run: the same answer is known, young as the quake is.
    ReportIngest second(path);
    QVERIFY(second.open());
    const IngestOutcome o = second.ingest("usgsfeed", UsgsSummary({quake, other}), ParseContext{now + kMinute, {}});
    QVERIFY(o.good);
    QVERIFY(o.changed.isEmpty());
    QVERIFY(o.alarms.isEmpty());
    QCOMPARE(scalar(path, "SELECT count(*) FROM events").toInt(), 2);
    QCOMPARE(scalar(path, "SELECT mag FROM events WHERE alarmed_rule IS NOT NULL").toDouble(), 6.6);
}

void TestCatalogue::homeIsReadAnewForEachAnswer()
{
    TestProgramDir dir;
    ReportIngest ingest(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Small quakes near Tokyo: they alarm once the home is set there. One
    // already known is not judged anew: moving the home alarms nothing old.
    const SampleQuake a{"a", now - kMinute, 35.6, 139.8, 3.4};
    const SampleQuake b{"b", now - kMinute, 35.9, 140.1, 3.1};
    QVERIFY(ingest.ingest("usgsfeed", UsgsSummary({a}), ParseContext{now, {}}).alarms.isEmpty());

    CatalogueSettings settings = CatalogueSettings::load();
    settings.home = GeoPoint{35.68, 139.76};
    QVERIFY(settings.save());
    const IngestOutcome o = ingest.ingest("usgsfeed", UsgsSummary({a, b}), ParseContext{now, {}});
    QCOMPARE(o.alarms.size(), 1);
    QCOMPARE(o.alarms[0].mag, 3.1);
    QCOMPARE(o.alarms[0].distanceKm, DistanceKm(*settings.home, GeoPoint{35.9, 140.1}));
}

void TestCatalogue::badInputStoresNoRow()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SampleQuake nanLat{"nan", now - kMinute, std::nan(""), 10, 5};
    SampleQuake future{"future", now + 25 * 60 * kMinute, 10, 10, 5};
    SampleQuake good{"good", now - kMinute, 10, 10, 5};
    // QJsonDocument writes NaN as null: a coordinate that is not a number.
    IngestOutcome o = ingest.ingest("usgsfeed", UsgsSummary({nanLat, future, good, good}), ParseContext{now, {}});
    QVERIFY(o.good);
    QCOMPARE(o.reports, 1);
    QCOMPARE(o.log.size(), 3);
    // The same bad items in the next answer are not logged again.
    o = ingest.ingest("usgsfeed", UsgsSummary({nanLat, future, good, good}), ParseContext{now, {}});
    QCOMPARE(o.log.size(), 0);
    o = ingest.ingest("cencfeed", "<html>维护中</html>", ParseContext{now, {}});
    QVERIFY(!o.good);
    QCOMPARE(o.log.size(), 1);
    QCOMPARE(scalar(path, "SELECT group_concat(source_id) FROM reports").toString(), QStringLiteral("good"));
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
