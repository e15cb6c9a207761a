// The merging of reports into events and the values an event shows (pure
// rules, by a table of cases), the alarm rules, and the catalogue database on
// real SQLite files in a temporary program folder: the store against the pure
// rules, the ingest, its settings, write failures, a broken file and the
// Chinese names of older databases.
#include "BaseEnvironment.h"
#include "FeedSamples.h"
#include "SourceStates.h"

#include "base/catalogue/AlarmRules.h"
#include "base/catalogue/CatalogueStore.h"
#include "base/catalogue/FeedParsers.h"
#include "base/catalogue/FeedRunner.h"
#include "base/catalogue/MergeRules.h"
#include "base/catalogue/ReportIngest.h"
#include "base/regions/Regions.h"
#include "LoopbackServer.h"
#include "PushServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <cmath>
#include <csignal>
#include <thread>
#include <sys/resource.h>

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

FeedReport named(FeedReport r, const QString &placeZh)
{
    r.placeZh = placeZh;
    r.place = placeZh;
    return r;
}

FeedReport reviewed(FeedReport r)
{
    r.status = QStringLiteral("reviewed");
    return r;
}

FeedReport revisedAt(FeedReport r, qint64 updatedMs)
{
    r.updatedMs = updatedMs;
    return r;
}

// Reports folded into events by the pure rules alone, as the store does it:
// each report joins the event ChooseEvent picks among the events so far (as
// they show), or makes one; each event shows what ShowEvent chooses.
struct Folded {
    QList<int> eventOf;                  // per report, the index of its event
    QList<QList<StoredReport>> reports;  // per event
    QList<ShownEvent> shown;             // per event
};

Folded fold(const QList<FeedReport> &reports)
{
    Folded f;
    QList<MergeCandidate> candidates;
    for (const FeedReport &r : reports) {
        const qint64 id = ChooseEvent(r, candidates);
        int at = int(id) - 1;
        if (id == 0) {
            at = int(f.reports.size());
            f.reports.append(QList<StoredReport>());
            f.shown.append(ShownEvent());
            candidates.append(MergeCandidate());
        }
        f.reports[at].append(StoredReport{r, r.timeMs});
        f.shown[at] = ShowEvent(f.reports[at]);
        const CatalogueEventValues &v = f.shown[at].values;
        candidates[at] = MergeCandidate{at + 1, v.timeMs, v.lat, v.lon, v.mag, SourceMask(v.sources)};
        f.eventOf.append(at);
    }
    return f;
}

// Holds the database's write lock from another connection on a thread of its
// own, as another program would, until released.
class WriteLockHolder : public QThread
{
public:
    explicit WriteLockHolder(const QString &path) : m_path(path) {}
    ~WriteLockHolder() override
    {
        release();
        wait();
    }
    // Starts the thread and returns once the lock is held.
    bool hold()
    {
        start();
        m_held.acquire();
        return m_ok;
    }
    void release()
    {
        if (isRunning() && !m_released) {
            m_released = true;
            m_release.release();
        }
    }

protected:
    void run() override
    {
        const QString name = QStringLiteral("lock-holder");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            QSqlQuery q(db);
            m_ok = db.open() && q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            m_held.release();
            m_release.acquire();
            q.exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    QString m_path;
    QSemaphore m_held;
    QSemaphore m_release;
    bool m_ok = false;
    bool m_released = false;
};

// A file size limit for the process, as a full disk: writes past it fail.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);   // the write fails instead of ending the process
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        if (m_lifted)
            return;
        m_lifted = true;
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_lifted = false;
};

int outcomesOf(const QSignalSpy &spy, const QString &key)
{
    int n = 0;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).value<IngestOutcome>().key == key)
            ++n;
    }
    return n;
}

SourceState stateOf(const QSignalSpy &states, const QString &key)
{
    return states.isEmpty() ? SourceState() : StateOf(states.last().at(0).value<QList<SourceState>>(), key);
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

    // Reports in, events and their shown values out: the merge decision and
    // the choice of what an event shows, with no database.
    void reportsMakeEvents_data();
    void reportsMakeEvents();
    // The store's indexed merge and its shown values against the pure rules,
    // for reports crowded into a few minutes and a few hundred kilometres.
    void storeFollowsThePureRules();
    void updateChangesTheEventAndKeepsHistory();
    void alarmRules_data();
    void alarmRules();
    // The ingest: one alarm per event across the sources, again only when it
    // grows, quakes older than the alarm window never, and nothing again
    // after a restart.
    void alarmsOncePerEventAcrossSources();
    void oldQuakesAreShownButNeverAlarmed();
    void catalogueSurvivesRestartWithoutAlarmingAgain();
    // The Chinese name reaches the database and the alarm; the agency's
    // own text stays.
    void everyEventGetsItsChineseName();
    void settingsReachTheIngestWhenSet();
    void badSettingsFallBackWithOneLineNamingTheKey_data();
    void badSettingsFallBackWithOneLineNamingTheKey();
    void badInputStoresNoRow();
    // An older database gets its Chinese names in steps, readable meanwhile.
    void olderDatabaseGetsChineseNamesInSteps();
    void brokenDatabaseIsKeptAndANewOneMade();
    // A write lock held by another program is waited for.
    void writeWaitsForAnotherWriter();
    // Push messages the database does not take are kept and written later,
    // and the push is not shown as good meanwhile.
    void pushReportsSurviveWriteFailures_data();
    void pushReportsSurviveWriteFailures();
    // A big answer is stored in parts; a push message goes between them.
    void bigAnswerLetsThePushThrough();
    // A lone surrogate or a NUL in a feed's text is stored as U+FFFD, with
    // every character around it; line breaks do not reach the file.
    void feedTextIsStoredWhole();
    // Every value of a report goes into the file as it was read (what a feed
    // leaves out as NULL, an empty text as '') and comes back the same: a
    // new store shows the event as the rules do, and the report offered
    // again is no change.
    void storedValuesReadBackUnchanged_data();
    void storedValuesReadBackUnchanged();
};

void TestCatalogue::reportsMakeEvents_data()
{
    QTest::addColumn<QList<FeedReport>>("reports");
    QTest::addColumn<QList<int>>("eventOf");     // per report, its event
    QTest::addColumn<QString>("shownId");        // the report the first event shows
    QTest::addColumn<QString>("placeZh");        // the first event's
    QTest::addColumn<bool>("inChina");
    QTest::addColumn<QString>("sources");

    const qint64 t = 1714560000000;
    const double km = 1 / 111.195;   // degrees of latitude per km on the mean sphere
    const FeedReport us = report("USGS", "us", t, 10.0, 120.0, 5.0);
    auto other = [&](const char *source, int dtS, double northKm, double dMag) {
        return report(source, "x2", t + dtS * 1000, 10.0 + northKm * km, 120.0, 5.0 + dMag);
    };
    const QString philippines = Regions::chineseRegionName(10.0, 120.0);
    QVERIFY(!philippines.isEmpty());
    // The borders of one quake.
    QTest::newRow("close in all") << QList<FeedReport>{us, other("EMSC", 20, 30, 0.3)} << QList<int>{0, 0} << "x2"
                                  << philippines << false << "EMSC,USGS";
    QTest::newRow("60 s, 99 km, 1.0 apart") << QList<FeedReport>{us, other("EMSC", 60, 99, 1.0)} << QList<int>{0, 0}
                                            << "x2" << philippines << false << "EMSC,USGS";
    QTest::newRow("61 s apart") << QList<FeedReport>{us, other("EMSC", 61, 0, 0)} << QList<int>{0, 1} << "us"
                                << philippines << false << "USGS";
    QTest::newRow("101 km apart") << QList<FeedReport>{us, other("EMSC", 0, 101, 0)} << QList<int>{0, 1} << "us"
                                  << philippines << false << "USGS";
    QTest::newRow("magnitudes 1.1 apart") << QList<FeedReport>{us, other("EMSC", 0, 0, 1.1)} << QList<int>{0, 1}
                                          << "us" << philippines << false << "USGS";
    QTest::newRow("same source, other id") << QList<FeedReport>{us, other("USGS", 5, 5, 0.1)} << QList<int>{0, 1}
                                           << "us" << philippines << false << "USGS";
    // Of two events it may join, a report joins the nearer.
    QTest::newRow("the nearer of two") << QList<FeedReport>{us, report("USGS", "us2", t + 30000, 10.5, 120.0, 5.0),
                                                            report("EMSC", "em", t + 25000, 10.4, 120.0, 5.0)}
                                       << QList<int>{0, 1, 1} << "us" << philippines << false << "USGS";

    // Which report an event shows: Lushan, Sichuan.
    const FeedReport lushan = report("USGS", "us", t, 30.30, 102.95, 5.0);
    const FeedReport emsc = revisedAt(report("EMSC", "em", t + 3000, 30.35, 103.00, 5.2), t + 600000);
    const FeedReport cenc = named(report("CENC", "cc", t + 1000, 30.28, 102.90, 4.9), "四川雅安市芦山县");
    QTest::newRow("newest revision without reviewed or CENC") << QList<FeedReport>{lushan, emsc} << QList<int>{0, 0}
                                                               << "em" << "四川" << true << "EMSC,USGS";
    QTest::newRow("reviewed USGS over a newer EMSC") << QList<FeedReport>{reviewed(lushan), emsc}
                                                     << QList<int>{0, 0} << "us" << "四川" << true << "EMSC,USGS";
    QTest::newRow("CENC in China over reviewed USGS") << QList<FeedReport>{reviewed(lushan), emsc, cenc}
                                                      << QList<int>{0, 0, 0} << "cc" << "四川雅安市芦山县" << true
                                                      << "CENC,EMSC,USGS";
    QTest::newRow("CENC first, then the others") << QList<FeedReport>{cenc, emsc, reviewed(lushan)}
                                                 << QList<int>{0, 0, 0} << "cc" << "四川雅安市芦山县" << true
                                                 << "CENC,EMSC,USGS";
    // Abroad: CENC's name, the reviewed USGS report's values.
    const FeedReport japanUs = reviewed(report("USGS", "usj", t, 38.2, 142.3, 6.1));
    const FeedReport japanCenc = named(report("CENC", "ccj", t, 38.3, 142.4, 6.3), "日本本州东岸近海");
    const FeedReport japanEmsc = revisedAt(report("EMSC", "emj", t, 38.25, 142.35, 6.0), t + 900000);
    QTest::newRow("CENC abroad: reviewed USGS") << QList<FeedReport>{japanCenc, japanUs, japanEmsc}
                                                << QList<int>{0, 0, 0} << "usj" << "日本本州东岸近海" << false
                                                << "CENC,EMSC,USGS";

    // Chinese names where no CENC report gives one, and what is in China.
    QTest::newRow("USGS only, 150 km off Honshu") << QList<FeedReport>{report("USGS", "u", t, 38.30, 142.70, 6.0)}
                                                  << QList<int>{0} << "u" << "日本本州东岸近海" << false << "USGS";
    QTest::newRow("EMSC only, Tajikistan") << QList<FeedReport>{report("EMSC", "e", t, 38.56, 68.78, 5.0)}
                                           << QList<int>{0} << "e" << "塔吉克斯坦" << false << "EMSC";
    QTest::newRow("EMSC only, southern Xinjiang") << QList<FeedReport>{report("EMSC", "e", t, 41.30, 80.20, 5.0)}
                                                  << QList<int>{0} << "e" << "新疆南部" << true << "EMSC";
    QTest::newRow("USGS only, off Jiangsu") << QList<FeedReport>{report("USGS", "u", t, 33.06, 121.37, 5.0)}
                                            << QList<int>{0} << "u" << "江苏附近海域" << true << "USGS";
    const FeedReport jiangsu = named(report("CENC", "cj", t, 33.06, 121.37, 5.0), "江苏盐城市东台市海域");
    QTest::newRow("CENC off Jiangsu, with USGS") << QList<FeedReport>{report("USGS", "u", t + 2000, 33.10, 121.50, 5.2),
                                                                      jiangsu}
                                                 << QList<int>{0, 0} << "cj" << "江苏盐城市东台市海域" << true
                                                 << "CENC,USGS";
    // CENC's name puts it in China where the point alone would not.
    QTest::newRow("CENC in the South China Sea") << QList<FeedReport>{named(report("CENC", "cs", t, 15.0, 115.0, 5.0),
                                                                            "南海海域")}
                                                 << QList<int>{0} << "cs" << "南海海域" << true << "CENC";
}

void TestCatalogue::reportsMakeEvents()
{
    QFETCH(QList<FeedReport>, reports);
    QFETCH(QList<int>, eventOf);
    QFETCH(QString, shownId);
    QFETCH(QString, placeZh);
    QFETCH(bool, inChina);
    QFETCH(QString, sources);

    const Folded f = fold(reports);
    QCOMPARE(f.eventOf, eventOf);
    const ShownEvent &e = f.shown.first();
    const FeedReport &shown = f.reports.first().at(e.shownReport).report;
    QCOMPARE(shown.sourceId, shownId);
    QCOMPARE(e.values.timeMs, shown.timeMs);
    QCOMPARE(e.values.lat, shown.lat);
    QCOMPARE(e.values.mag, shown.mag);
    QCOMPARE(e.values.place, shown.place);   // the agency's own text
    QCOMPARE(e.values.placeZh, placeZh);
    QCOMPARE(e.values.inChina, inChina);
    QCOMPARE(e.values.sources, sources);
}

void TestCatalogue::storeFollowsThePureRules()
{
    TestProgramDir dir;
    CatalogueStore store(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY2(store.open(), qPrintable(store.error()));
    // 600 reports of three sources within three minutes and about 3 degrees:
    // many may join several events, and events move as reports join them.
    QRandomGenerator random(7);
    const qint64 t = 1714560000000;
    const char *sources[] = {"USGS", "EMSC", "CENC"};
    QList<FeedReport> reports;
    for (int i = 0; i < 600; ++i) {
        FeedReport r = report(sources[random.bounded(3)], QStringLiteral("r%1").arg(i),
                              t + random.bounded(180000), 29.0 + random.bounded(3.0), 102.0 + random.bounded(3.0),
                              3.0 + random.bounded(30) / 10.0);
        r.updatedMs = r.timeMs + random.bounded(100000);
        reports.append(r);
    }
    // Stored in batches as answers come, and one at a time as push messages.
    QList<MergeCandidate> events;   // as the store shows them
    QHash<qint64, QList<StoredReport>> reportsOf;
    for (int i = 0; i < reports.size(); ++i) {
        const FeedReport &r = reports[i];
        const bool batchStart = i % 100 == 0;
        if (batchStart) {
            QVERIFY(store.begin());
            QVERIFY(store.preload(reports.mid(i, 100)));
        }
        const qint64 expected = ChooseEvent(r, events);
        const CatalogueStore::Stored s = store.store(r, r.timeMs);
        QVERIFY2(s.eventId, qPrintable(store.error()));
        if (expected)
            QCOMPARE(s.eventId, expected);
        else
            QVERIFY(!reportsOf.contains(s.eventId));
        reportsOf[s.eventId].append(StoredReport{r, r.timeMs});
        const EventRow *e = store.batchEvent(s.eventId);
        QVERIFY(e);
        const MergeCandidate c{e->id, e->timeMs, e->lat, e->lon, e->mag, SourceMask(e->sources)};
        bool found = false;
        for (MergeCandidate &m : events) {
            if (m.id == c.id) {
                m = c;
                found = true;
            }
        }
        if (!found)
            events.append(c);
        if (i % 100 == 99) {
            QVERIFY(store.commit());
            store.dropCache();
        }
    }
    QVERIFY(events.size() > 100 && events.size() < 500);   // merged, and not all into a few
    // What the file holds is what the pure rules show.
    for (auto it = reportsOf.cbegin(); it != reportsOf.cend(); ++it) {
        const ShownEvent shown = ShowEvent(it.value());
        const std::optional<EventRow> e = store.event(it.key());
        QVERIFY(e);
        QCOMPARE(e->timeMs, shown.values.timeMs);
        QCOMPARE(e->lat, shown.values.lat);
        QCOMPARE(e->mag, shown.values.mag);
        QCOMPARE(e->sources, shown.values.sources);
        QCOMPARE(e->placeZh, shown.values.placeZh);
        QCOMPARE(e->inChina, shown.values.inChina);
        QCOMPARE(e->updatedMs, shown.updatedMs);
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
    QCOMPARE(store.event(id)->magType, QStringLiteral("mww"));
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
    QTest::addColumn<int>("ageMin");           // how long ago the quake happened
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("alarms");

    const int none = int(AlarmRule::None), near = int(AlarmRule::NearHome), china = int(AlarmRule::China),
              anywhere = int(AlarmRule::Anywhere);
    // Japan, abroad: only the anywhere rule.
    QTest::newRow("abroad 5.9") << 5.9 << 38.2 << 142.3 << true << none << 0.0 << 2 << none << false;
    QTest::newRow("abroad 6.0") << 6.0 << 38.2 << 142.3 << true << none << 0.0 << 2 << anywhere << true;
    // Xinjiang, in China, far from home.
    QTest::newRow("China 4.4") << 4.4 << 41.0 << 85.0 << true << none << 0.0 << 2 << none << false;
    QTest::newRow("China 4.5") << 4.5 << 41.0 << 85.0 << true << none << 0.0 << 2 << china << true;
    QTest::newRow("China 6.2 is anywhere") << 6.2 << 41.0 << 85.0 << true << none << 0.0 << 2 << anywhere << true;
    // China's waters: off Jiangsu.
    QTest::newRow("off Jiangsu 4.5") << 4.5 << 33.06 << 121.37 << true << none << 0.0 << 2 << china << true;
    QTest::newRow("150 km off Honshu 4.5") << 4.5 << 38.30 << 142.70 << true << none << 0.0 << 2 << none << false;
    // Lushan, 120 km from home.
    QTest::newRow("near 2.9") << 2.9 << 30.3 << 102.95 << true << none << 0.0 << 2 << none << false;
    QTest::newRow("near 3.0") << 3.0 << 30.3 << 102.95 << true << none << 0.0 << 2 << near << true;
    QTest::newRow("near 3.0, no home") << 3.0 << 30.3 << 102.95 << false << none << 0.0 << 2 << none << false;
    QTest::newRow("near 4.6 is China") << 4.6 << 30.3 << 102.95 << true << none << 0.0 << 2 << china << true;
    // Again only when stricter or 0.5 stronger.
    QTest::newRow("same rule, +0.4") << 3.4 << 30.3 << 102.95 << true << near << 3.0 << 2 << near << false;
    QTest::newRow("same rule, +0.5") << 3.5 << 30.3 << 102.95 << true << near << 3.0 << 2 << near << true;
    QTest::newRow("into China, +0.2") << 4.5 << 30.3 << 102.95 << true << near << 4.3 << 2 << china << true;
    QTest::newRow("into anywhere, +0.1") << 6.0 << 41.0 << 85.0 << true << china << 5.9 << 2 << anywhere << true;
    QTest::newRow("weaker after an alarm") << 5.6 << 41.0 << 85.0 << true << anywhere << 6.0 << 2 << china << false;
    QTest::newRow("home moved away, +0.3") << 3.3 << 30.3 << 102.95 << false << near << 3.0 << 2 << none << false;
    // The alarm window (30 minutes): older quakes never alarm.
    QTest::newRow("30 min old") << 6.5 << 38.2 << 142.3 << true << none << 0.0 << 30 << anywhere << true;
    QTest::newRow("31 min old") << 6.5 << 38.2 << 142.3 << true << none << 0.0 << 31 << anywhere << false;
    QTest::newRow("52 hours old") << 6.2 << 45.0 << -28.0 << true << none << 0.0 << 52 * 60 << anywhere << false;
    QTest::newRow("old, now stricter") << 6.0 << 41.0 << 85.0 << true << china << 5.9 << 45 << anywhere << false;
    QTest::newRow("old, +0.5") << 6.5 << 38.2 << 142.3 << true << anywhere << 6.0 << 45 << anywhere << false;
    QTest::newRow("a minute in the future") << 6.5 << 38.2 << 142.3 << true << none << 0.0 << -1 << anywhere << true;
}

void TestCatalogue::alarmRules()
{
    QFETCH(double, mag);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, withHome);
    QFETCH(int, alarmedRule);
    QFETCH(double, alarmedMag);
    QFETCH(int, ageMin);
    QFETCH(int, rule);
    QFETCH(bool, alarms);

    CatalogueSettings settings;
    if (withHome)
        settings.home = GeoPoint{30.67, 104.07};   // Chengdu
    const AlarmRule matched = MatchingRule(AlarmSubject{mag, lat, lon, Regions::inChina(lat, lon)}, settings);
    QCOMPARE(int(matched), rule);
    QCOMPARE(ShouldAlarm(matched, mag, AlarmRule(alarmedRule), alarmedMag, ageMin * kMinute, settings), alarms);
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
    QCOMPARE(a.alarms[0].place, QStringLiteral("四川"));   // before CENC names it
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

void TestCatalogue::oldQuakesAreShownButNeverAlarmed()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SampleQuake old{"us_old", now - 120 * kMinute, 38.2, 142.3, 6.5};
    SampleQuake fresh{"us_new", now - 5 * kMinute, -20.0, -70.0, 6.2};

    IngestOutcome o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 2);
    QCOMPARE(o.alarms.size(), 1);
    QCOMPARE(o.alarms[0].mag, 6.2);
    const qint64 freshId = o.alarms[0].eventId;

    // A later answer brings a quake 52 hours old for the first time: shown,
    // not alarmed.
    const SampleQuake late{"us_late", now - 52 * 60 * kMinute, 45.0, -28.0, 6.2};
    o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh, late}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 1);
    QVERIFY(o.alarms.isEmpty());
    QCOMPARE(scalar(path, "SELECT count(*) FROM events").toInt(), 3);
    QCOMPARE(scalar(path, "SELECT count(*) FROM events WHERE alarmed_rule IS NOT NULL").toInt(), 1);

    // Revisions: +0.2 is quiet; the old quake's +0.6 too; +0.5 over the
    // alarmed magnitude of the young one alarms.
    fresh.mag = 6.4;
    fresh.updatedMs = now;
    old.mag = 7.1;
    old.updatedMs = now;
    o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh, late}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 2);
    QCOMPARE(o.alarms.size(), 0);
    fresh.mag = 6.7;
    fresh.updatedMs = now + 1000;
    o = ingest.ingest("usgsfeed", UsgsSummary({old, fresh, late}), ParseContext{now, {}});
    QCOMPARE(alarmedIds(o), QList<qint64>{freshId});

    // A shorter window set by the user.
    CatalogueSettings settings;
    settings.alarmWindowMin = 3;
    ingest.setSettings(settings);
    const SampleQuake fourMinutes{"us_4", now - 4 * kMinute, 10.0, -40.0, 6.6};
    const SampleQuake twoMinutes{"us_2", now - 2 * kMinute, -10.0, -40.0, 6.6};
    o = ingest.ingest("usgsfeed", UsgsSummary({fourMinutes, twoMinutes}), ParseContext{now, {}});
    QCOMPARE(o.changed.size(), 2);
    QCOMPARE(o.alarms.size(), 1);
    QCOMPARE(o.alarms[0].timeMs, twoMinutes.timeMs);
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
    QVERIFY(!second.namesPending());
    const IngestOutcome o = second.ingest("usgsfeed", UsgsSummary({quake, other}), ParseContext{now + kMinute, {}});
    QVERIFY(o.good);
    QVERIFY(o.changed.isEmpty());
    QVERIFY(o.alarms.isEmpty());
    QCOMPARE(scalar(path, "SELECT count(*) FROM events").toInt(), 2);
    QCOMPARE(scalar(path, "SELECT mag FROM events WHERE alarmed_rule IS NOT NULL").toDouble(), 6.6);
}

void TestCatalogue::everyEventGetsItsChineseName()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const SampleQuake honshu{"us1", now - 3 * kMinute, 38.30, 142.70, 6.4, "150 km E of Ishinomaki, Japan"};
    const SampleQuake tajik{"em1", now - 4 * kMinute, 38.56, 68.78, 6.1, "TAJIKISTAN"};
    const SampleQuake jiangsu{"cc1", now - 5 * kMinute, 33.06, 121.37, 4.6, QStringLiteral("江苏盐城市东台市海域")};
    const IngestOutcome u = ingest.ingest("usgsfeed", UsgsSummary({honshu}), ParseContext{now, {}});
    const IngestOutcome e = ingest.ingest("emscfeed", EmscFdsn({tajik}), ParseContext{now, {}});
    const IngestOutcome c = ingest.ingest("cencfeed", CencSpeedSearch({jiangsu}), ParseContext{now, {}});
    QCOMPARE(u.alarms.size(), 1);
    QCOMPARE(u.alarms[0].place, QStringLiteral("日本本州东岸近海"));
    QCOMPARE(e.alarms.size(), 1);
    QCOMPARE(e.alarms[0].place, QStringLiteral("塔吉克斯坦"));
    // CENC's own name, and the China rule (4.5) for a quake at sea.
    QCOMPARE(c.alarms.size(), 1);
    QCOMPARE(c.alarms[0].place, QStringLiteral("江苏盐城市东台市海域"));
    QCOMPARE(int(c.alarms[0].rule), int(AlarmRule::China));

    auto column = [&path](const char *column, qint64 id) {
        return scalar(path, QStringLiteral("SELECT %1 FROM events WHERE id=%2").arg(QLatin1String(column)).arg(id));
    };
    QCOMPARE(column("place_zh", u.changed[0]).toString(), QStringLiteral("日本本州东岸近海"));
    QCOMPARE(column("place", u.changed[0]).toString(), honshu.place);
    QCOMPARE(column("in_china", u.changed[0]).toInt(), 0);
    QCOMPARE(column("place", e.changed[0]).toString(), tajik.place);
    QCOMPARE(column("in_china", c.changed[0]).toInt(), 1);
}

void TestCatalogue::settingsReachTheIngestWhenSet()
{
    TestProgramDir dir;
    ReportIngest ingest(dir.filePath(QStringLiteral("c.sqlite")));
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Small quakes near Tokyo: they alarm once the home set there reaches
    // the ingest. One already known is not judged anew.
    const SampleQuake a{"a", now - kMinute, 35.6, 139.8, 3.4};
    const SampleQuake b{"b", now - kMinute, 35.9, 140.1, 3.1};
    const SampleQuake c{"c", now - kMinute, 35.7, 139.9, 3.2};
    QVERIFY(ingest.ingest("usgsfeed", UsgsSummary({a}), ParseContext{now, {}}).alarms.isEmpty());

    // The file alone is not read on every answer.
    CatalogueSettings settings = CatalogueSettings::load();
    settings.home = GeoPoint{35.68, 139.76};
    QVERIFY(settings.save());
    QVERIFY(ingest.ingest("usgsfeed", UsgsSummary({a, b}), ParseContext{now, {}}).alarms.isEmpty());

    ingest.setSettings(CatalogueSettings::load());
    const IngestOutcome o = ingest.ingest("usgsfeed", UsgsSummary({a, b, c}), ParseContext{now, {}});
    QCOMPARE(o.alarms.size(), 1);
    QCOMPARE(o.alarms[0].mag, 3.2);
    QCOMPARE(o.alarms[0].distanceKm, DistanceKm(*settings.home, GeoPoint{35.7, 139.9}));
}

void TestCatalogue::badSettingsFallBackWithOneLineNamingTheKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("taken");   // what the settings hold after loading
    QTest::addColumn<bool>("logged");

    QTest::newRow("negative threshold") << "alarm/anywhere_min_mag" << "-1" << 6.0 << true;
    QTest::newRow("junk") << "alarm/china_min_mag" << "four" << 4.5 << true;
    QTest::newRow("not finite") << "alarm/near_min_mag" << "inf" << 3.0 << true;
    QTest::newRow("radius too large") << "alarm/near_radius_km" << "50000" << 300.0 << true;
    QTest::newRow("window of none") << "alarm/window_min" << "0" << 30.0 << true;
    QTest::newRow("good threshold") << "alarm/anywhere_min_mag" << "5.5" << 5.5 << false;
    QTest::newRow("good window") << "alarm/window_min" << "60" << 60.0 << false;
    QTest::newRow("empty") << "alarm/anywhere_min_mag" << "" << 6.0 << true;
}

void TestCatalogue::badSettingsFallBackWithOneLineNamingTheKey()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(double, taken);
    QFETCH(bool, logged);

    TestProgramDir dir;
    QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("catalogue.ini")),
                          QStringLiteral("[%1]\n%2=%3\n")
                              .arg(key.section('/', 0, 0), key.section('/', 1), value)
                              .toUtf8()));
    QStringList problems;
    const CatalogueSettings s = CatalogueSettings::load(&problems);
    const QHash<QString, double> values{{"alarm/anywhere_min_mag", s.anywhereMinMag},
                                        {"alarm/china_min_mag", s.chinaMinMag},
                                        {"alarm/near_min_mag", s.nearMinMag},
                                        {"alarm/near_radius_km", s.nearRadiusKm},
                                        {"alarm/window_min", s.alarmWindowMin}};
    QCOMPARE(values.value(key), taken);
    QCOMPARE(problems.size(), logged ? 1 : 0);
    if (logged) {
        QVERIFY2(problems[0].contains(key), qPrintable(problems[0]));
        QVERIFY(problems[0].startsWith(QStringLiteral("[目录] ")));
    }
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

void TestCatalogue::olderDatabaseGetsChineseNamesInSteps()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // 1,200 events as an older program left them: no Chinese name but
    // CENC's, "in China" by land alone.
    {
        ReportIngest ingest(path);
        QVERIFY(ingest.open());
        QList<SampleQuake> quakes;
        for (int i = 0; i < 1200; ++i)
            quakes.append(SampleQuake{QStringLiteral("us%1").arg(i), now - i * kMinute, 38.30, 142.70, 4.0});
        quakes.append(SampleQuake{"usj", now - 3000 * kMinute, 33.06, 121.37, 4.0});
        QVERIFY(ingest.ingest("usgsfeed", UsgsSummary(quakes), ParseContext{now, {}}).good);
        QVERIFY(ingest.ingest("cencfeed",
                              CencSpeedSearch({SampleQuake{"cc", now - 3000 * kMinute, 33.06, 121.37, 4.0,
                                                           QStringLiteral("江苏盐城市东台市海域")}}),
                              ParseContext{now, {}})
                    .good);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("UPDATE events SET place_zh='', in_china=0"));
        QVERIFY(q.exec("PRAGMA user_version=0"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    QVERIFY(ingest.namesPending());
    int steps = 0;
    while (ingest.namesPending()) {
        QVERIFY(ingest.fillNames());
        ++steps;
        // Between steps the file is readable and part of it named.
        if (ingest.namesPending())
            QVERIFY(scalar(path, "SELECT count(*) FROM events WHERE place_zh<>''").toInt() > 0);
    }
    QCOMPARE(steps, 3);
    QCOMPARE(scalar(path, "SELECT count(*) FROM events WHERE place_zh='日本本州东岸近海'").toInt(), 1200);
    QCOMPARE(scalar(path, "SELECT place_zh FROM events WHERE sources='CENC,USGS'").toString(),
             QStringLiteral("江苏盐城市东台市海域"));
    QCOMPARE(scalar(path, "SELECT in_china FROM events WHERE sources='CENC,USGS'").toInt(), 1);
    QCOMPARE(scalar(path, "PRAGMA user_version").toInt(), 1);
    // The alarm state is the ingest's, untouched by the names.
    QCOMPARE(scalar(path, "SELECT count(*) FROM events").toInt(), 1201);
    ReportIngest again(path);
    QVERIFY(again.open());
    QVERIFY(!again.namesPending());
}

void TestCatalogue::brokenDatabaseIsKeptAndANewOneMade()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("temp/catalogue.sqlite"));
    const QByteArray junk = QByteArray("this is no database, but it is the user's file\n").repeated(200);
    QVERIFY(WriteTestFile(path, junk));

    FeedRunner runner(path);
    QSignalSpy notices(&runner, &FeedRunner::databaseNotice);
    QSignalSpy failed(&runner, &FeedRunner::databaseFailed);
    runner.start();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(failed.size(), 0);
    const CatalogueDatabaseNotice notice = notices.first().at(0).value<CatalogueDatabaseNotice>();
    QCOMPARE(int(notice.action), int(CatalogueDatabaseNotice::Replaced));
    QCOMPARE(notice.path, path);
    QVERIFY(notice.keptAs.startsWith(path + ".broken-"));
    QCOMPARE(ReadTestFile(notice.keptAs), junk);   // untouched
    QVERIFY(notice.text().contains(path));
    QVERIFY(notice.text().contains(notice.keptAs));
    QCOMPARE(scalar(path, "SELECT count(*) FROM events").toInt(), 0);   // a sound new one
    runner.stop();

    // A file that cannot be opened at all is not moved.
    TestProgramDir other;
    const QString folder = other.filePath(QStringLiteral("temp/catalogue.sqlite"));
    QVERIFY(QDir().mkpath(folder));
    ReportIngest ingest(folder);
    QVERIFY(!ingest.open());
    QCOMPARE(int(ingest.databaseNotice().action), int(CatalogueDatabaseNotice::Unavailable));
    QVERIFY(ingest.databaseNotice().text().contains(folder));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestCatalogue::writeWaitsForAnotherWriter()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(ingest.ingest("usgsfeed", UsgsSummary({SampleQuake{"a", now - kMinute, 10, 10, 5}}), ParseContext{now, {}})
                .good);
    // The other writer lets go after a moment, well within the busy time-out.
    WriteLockHolder other(path);
    QVERIFY(other.hold());
    std::thread letGo([&other] {
        QThread::msleep(300);   // the other program's own work
        other.release();
    });
    const IngestOutcome o =
        ingest.ingest("usgsfeed", UsgsSummary({SampleQuake{"b", now - kMinute, 20, 10, 5}}), ParseContext{now, {}});
    letGo.join();
    QVERIFY2(o.good, qPrintable(o.log.join('\n')));
    QVERIFY(!o.writeFailed);
    QCOMPARE(scalar(path, "SELECT count(*) FROM reports").toInt(), 2);
}

void TestCatalogue::pushReportsSurviveWriteFailures_data()
{
    QTest::addColumn<bool>("diskFull");   // else another program holds the write lock
    QTest::newRow("write lock held") << false;
    QTest::newRow("disk full") << true;
}

void TestCatalogue::pushReportsSurviveWriteFailures()
{
    QFETCH(bool, diskFull);
    TestProgramDir dir;
    PushServer push;
    QVERIFY(push.listen());
    const QString dead = QStringLiteral("127.0.0.1:1");
    dir.writeSources({{"usgsfeed", dead}, {"emscfeed", dead}, {"emscpush", push.host()}, {"cencfeed", dead}});
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    FeedRunner runner(path);
    runner.setTimeScale(10);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    QSignalSpy states(&runner, &FeedRunner::statesChanged);
    runner.start();
    QTRY_VERIFY(push.client());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto send = [&push, now](int i) {
        push.client()->sendTextMessage(QString::fromUtf8(EmscPushMessage(
            "create", SampleQuake{QStringLiteral("em%1").arg(i), now - kMinute, -40.0 + i, 170.0, 5.0})));
    };
    send(0);
    QTRY_COMPARE(outcomesOf(ingested, "emscpush"), 1);
    QTRY_COMPARE(int(stateOf(states, "emscpush").health), int(SourceState::Ok));

    std::unique_ptr<WriteLockHolder> lock;
    std::unique_ptr<FileSizeLimit> limit;
    if (diskFull) {
        limit = std::make_unique<FileSizeLimit>(1);
    } else {
        lock = std::make_unique<WriteLockHolder>(path);
        QVERIFY(lock->hold());
    }
    for (int i = 1; i <= 5; ++i)
        send(i);
    // The first one fails (after the busy time-out when locked) and is kept;
    // the push is not good while its reports wait.
    QTRY_VERIFY_WITH_TIMEOUT(!ingested.isEmpty() && ingested.last().at(0).value<IngestOutcome>().writeFailed, 15000);
    QTRY_COMPARE(int(stateOf(states, "emscpush").health), int(SourceState::Late));
    QCOMPARE(ingested.last().at(0).value<IngestOutcome>().log.filter("数据库写入失败").size(), 1);
    if (limit)
        limit->lift();
    if (lock)
        lock->release();
    QTRY_COMPARE_WITH_TIMEOUT(scalar(path, "SELECT count(*) FROM reports").toInt(), 6, 30000);
    QTRY_COMPARE(int(stateOf(states, "emscpush").health), int(SourceState::Ok));
    QCOMPARE(scalar(path, "SELECT group_concat(source_id) FROM (SELECT source_id FROM reports ORDER BY id)").toString(),
             QStringLiteral("em0,em1,em2,em3,em4,em5"));
    runner.stop();
}

void TestCatalogue::bigAnswerLetsThePushThrough()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    PushServer push;
    QVERIFY(push.listen());
    const QString dead = QStringLiteral("127.0.0.1:1");
    dir.writeSources({{"usgsfeed", http.baseUrl()}, {"emscfeed", dead}, {"emscpush", push.host()}, {"cencfeed", dead}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // An aftershock sequence: 6,000 reports within one minute.
    QList<SampleQuake> quakes;
    for (int i = 0; i < 6000; ++i)
        quakes.append(SampleQuake{QStringLiteral("us%1").arg(i), now - 2 * kMinute + i * 10, 30.0 + (i % 100) * 0.01,
                                  103.0 + (i / 100) * 0.01, 3.0});
    http.setBody("/earthquakes/feed/v1.0/summary/2.5_day.geojson", UsgsSummary(quakes), "application/json");

    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    FeedRunner runner(path);
    QSignalSpy ingested(&runner, &FeedRunner::ingested);
    // The push message goes out as soon as the answer's first part is in.
    bool sent = false;
    connect(&runner, &FeedRunner::ingested, this, [&](const IngestOutcome &o) {
        if (o.key == QLatin1String("usgsfeed") && !sent && push.client()) {
            sent = true;
            push.client()->sendTextMessage(QString::fromUtf8(
                EmscPushMessage("create", SampleQuake{"em1", now - kMinute, -30.0, -70.0, 5.0})));
        }
    });
    runner.start();
    QTRY_VERIFY(push.client());
    QTRY_VERIFY_WITH_TIMEOUT(scalar(path, "SELECT count(*) FROM reports").toInt() == 6001, 30000);
    QVERIFY(sent);
    QStringList order;
    int usgsReports = 0;
    for (const QList<QVariant> &args : ingested) {
        const IngestOutcome o = args.at(0).value<IngestOutcome>();
        QVERIFY(o.good);
        order << o.key;
        if (o.key == QLatin1String("usgsfeed"))
            usgsReports += o.reports;
    }
    QCOMPARE(usgsReports, 6000);
    QCOMPARE(order.count("usgsfeed"), 6000 / FeedRunner::kReportsPerPart);
    // The push message was stored before the answer's last part.
    QVERIFY2(order.indexOf("emscpush") < order.lastIndexOf("usgsfeed"), qPrintable(order.join(' ')));
    runner.stop();
}

void TestCatalogue::feedTextIsStoredWhole()
{
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    ReportIngest ingest(path);
    QVERIFY(ingest.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray answer = UsgsSummary({SampleQuake{"us1", now - kMinute, 10, 10, 4, QStringLiteral("PLACE1")},
                                     SampleQuake{"us2", now - kMinute, -30, -70, 4, QStringLiteral("PLACE2")}});
    answer.replace("PLACE1", R"(A\ud800BC)").replace("PLACE2", R"(北\u0000京\n[目录] M9.1)");
    const IngestOutcome o = ingest.ingest("usgsfeed", answer, ParseContext{now, {}});
    QVERIFY(o.good);
    QCOMPARE(o.reports, 2);
    const QString bad(QChar::ReplacementCharacter);
    QCOMPARE(scalar(path, "SELECT place FROM reports WHERE source_id='us1'").toString(), "A" + bad + "BC");
    QCOMPARE(scalar(path, "SELECT place FROM events WHERE place LIKE 'A%'").toString(), "A" + bad + "BC");
    QCOMPARE(scalar(path, "SELECT place FROM reports WHERE source_id='us2'").toString(),
             QStringLiteral("北") + bad + QStringLiteral("京 [目录] M9.1"));
}

void TestCatalogue::storedValuesReadBackUnchanged_data()
{
    QTest::addColumn<FeedReport>("given");
    const qint64 t = 1714560000000;
    FeedReport full = report(QStringLiteral("USGS"), QStringLiteral("us1"), t, 30.5, 103.25, 5.1);
    full.depthKm = 12.5;
    full.magType = QStringLiteral("mww");
    full.place = QStringLiteral("10 km N of Somewhere");
    full.url = QStringLiteral("https://quakes.example/us1?a=1&b=2");
    full.status = QStringLiteral("reviewed");
    full.tsunami = 1;
    full.updatedMs = t + 90000;
    QTest::newRow("every value given") << full;
    FeedReport bare = report(QStringLiteral("EMSC"), QStringLiteral("em1"), t, -33.0, -70.5, 4.0);
    bare.updatedMs = 0;
    QTest::newRow("values a feed leaves out") << bare;
    FeedReport wide = report(QStringLiteral("CENC"), QStringLiteral("cc:1 'x'"), t, 31.0, 103.4, 6.0);
    wide.placeZh = QStringLiteral("四川阿坝州汶川县");
    wide.place = QStringLiteral("𝄞 \"quoted\" 'single' %_ é");
    wide.depthKm = 0;
    wide.tsunami = 0;
    wide.mag = -1.5;
    QTest::newRow("texts beyond ASCII, zero and negative values") << wide;
}

void TestCatalogue::storedValuesReadBackUnchanged()
{
    QFETCH(FeedReport, given);
    TestProgramDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    qint64 eventId = 0;
    {
        CatalogueStore store(path);
        QVERIFY2(store.open(), qPrintable(store.error()));
        QVERIFY(store.begin());
        const CatalogueStore::Stored s = store.store(given, given.timeMs);
        QVERIFY2(s.eventId && s.changed, qPrintable(store.error()));
        QVERIFY(store.commit());
        eventId = s.eventId;
    }
    const auto peek = [&path](const char *sql) { return scalar(path, QString::fromUtf8(sql)); };
    QCOMPARE(peek("SELECT typeof(depth_km) FROM reports").toString(),
             std::isnan(given.depthKm) ? QStringLiteral("null") : QStringLiteral("real"));
    QCOMPARE(peek("SELECT typeof(tsunami) FROM reports").toString(),
             given.tsunami < 0 ? QStringLiteral("null") : QStringLiteral("integer"));
    QCOMPARE(peek("SELECT typeof(updated_ms) FROM reports").toString(),
             given.updatedMs ? QStringLiteral("integer") : QStringLiteral("null"));
    QCOMPARE(peek("SELECT typeof(place) || typeof(place_zh) || typeof(url) || typeof(status) FROM reports").toString(),
             QStringLiteral("texttexttexttext"));
    QCOMPARE(peek("SELECT typeof(time_ms) || typeof(lat) || typeof(in_china) FROM events").toString(),
             QStringLiteral("integerrealinteger"));
    QCOMPARE(peek("SELECT place FROM reports").toString(), given.place);
    QCOMPARE(peek("SELECT source_id FROM reports").toString(), given.sourceId);
    QCOMPARE(peek("SELECT lon FROM reports").toDouble(), given.lon);
    QCOMPARE(peek("SELECT mag FROM events").toDouble(), given.mag);

    CatalogueStore store(path);
    QVERIFY2(store.open(), qPrintable(store.error()));
    const std::optional<EventRow> e = store.event(eventId);
    QVERIFY(e);
    const CatalogueEventValues shown = ShowEvent({StoredReport{given, given.timeMs}}).values;
    QCOMPARE(e->timeMs, shown.timeMs);
    QCOMPARE(e->lat, shown.lat);
    QCOMPARE(e->lon, shown.lon);
    QCOMPARE(std::isnan(e->depthKm), std::isnan(shown.depthKm));
    if (!std::isnan(shown.depthKm))
        QCOMPARE(e->depthKm, shown.depthKm);
    QCOMPARE(e->mag, shown.mag);
    QCOMPARE(e->magType, shown.magType);
    QCOMPARE(e->place, shown.place);
    QCOMPARE(e->placeZh, shown.placeZh);
    QCOMPARE(e->url, shown.url);
    QCOMPARE(e->inChina, shown.inChina);
    QCOMPARE(e->sources, shown.sources);
    QCOMPARE(e->updatedMs, given.updatedMs);
    QCOMPARE(e->firstSeenMs, given.timeMs);
    QVERIFY(store.begin());
    QVERIFY(store.preload({given}));
    const CatalogueStore::Stored again = store.store(given, given.timeMs + kMinute);
    QCOMPARE(again.eventId, eventId);
    QVERIFY(!again.changed);
    QVERIFY(store.commit());
    QCOMPARE(peek("SELECT count(*) FROM report_history").toInt(), 0);
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
