// The live catalogue's costs, each figure the median of several runs. Not a
// test: run it by hand on an idle machine, under an X display
// (bench/catalogue.sh builds it and starts a virtual one).
//
//   catalogue_bench [--runs N] [--answers | --week]
//   (--answers: only the rows of storing big answers; --week: only the
//   week answer's two rows. Under callgrind, --toggle-collect=*storeWeekNew*
//   or *storeWeekAgain* counts the instructions of one of them alone.)
//
// Everything runs in this process with the program's own classes: the
// service with its worker thread, a real HTTP server and a real websocket
// server on 127.0.0.1, real SQLite files in a fresh folder per run.
#include "BenchSupport.h"
#include "FeedSamples.h"
#include "LoopbackServer.h"
#include "RecordingAlarmOutput.h"
#include "TestEnvironment.h"

#include "catalogue/CatalogueService.h"
#include "base/catalogue/ReportIngest.h"
#include "base/catalogue/FeedParsers.h"
#include "platform/desktop/SpeechQueue.h"
#include "platform/desktop/SoundPlayer.h"
#include "base/net/FetchEngine.h"
#include "support/MainShell.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QString kUsgsPath = QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson");
const QString kDeadHost = QStringLiteral("127.0.0.1:1");
constexpr qint64 kMinute = 60 * 1000;

void row(const char *item, const std::vector<double> &values, const char *unit, const char *target, bool met)
{
    std::printf("| %-58s | %8.2f | %-5s | %-10s | %4d |\n", item, median(values), unit,
                (QByteArray(target) + (met ? "" : " MISSED")).constData(), int(values.size()));
    std::fflush(stdout);
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return qQNaN();
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return qQNaN();
}

class QuietShell : public MainShell
{
public:
    void SetStatusText(const QString &) override {}
    QString StatusText() const override { return {}; }
    QString StatusClockText() const override { return {}; }
    void AppendLog(const QString &line) override
    {
        if (onLog)
            onLog(line);
    }
    void ShowTrayBalloon(const QString &) override {}
    std::function<void(const QString &)> onLog;
};

// 10,000 quakes over 30 days, spread over the globe, in the summary format
// (about 1 KB each, as the agency's own feed).
QList<SampleQuake> monthOfQuakes(qint64 now, int count)
{
    QRandomGenerator random(15);
    QList<SampleQuake> quakes;
    for (int i = 0; i < count; ++i) {
        SampleQuake q;
        q.id = QStringLiteral("us7%1").arg(i, 7, 10, QLatin1Char('0'));
        q.timeMs = now - 30LL * 24 * 60 * kMinute + qint64(random.bounded(30.0 * 24 * 60 * kMinute));
        q.lat = random.bounded(160.0) - 80;
        q.lon = random.bounded(360.0) - 180;
        q.mag = 2.5 + random.bounded(40) / 10.0;
        // Long enough that the feed weighs what the agency's 30-day feed does.
        q.place = QStringLiteral("%1 km SSW of Somewhere Quite Far Away, Some Long-Named Region of the Wide World, "
                                 "near the Border of Another Region")
                      .arg(random.bounded(200));
        q.status = random.bounded(2) ? QStringLiteral("reviewed") : QStringLiteral("automatic");
        quakes.append(q);
    }
    return quakes;
}

// A week of quakes as the agency's all-magnitude week answer has them: most
// small and scattered, a third in a few sequences (reports minutes apart,
// within a few tens of kilometres), place texts of that length.
QList<SampleQuake> weekOfQuakes(qint64 now, int count)
{
    QRandomGenerator random(23);
    QList<SampleQuake> quakes;
    for (int i = 0; i < count; ++i) {
        SampleQuake q;
        q.id = QStringLiteral("us6%1").arg(i, 7, 10, QLatin1Char('0'));
        if (i % 3 == 0) {
            const int sequence = random.bounded(8);
            q.timeMs = now - qint64(sequence + 1) * 18 * 60 * kMinute + qint64(random.bounded(6.0 * 60 * kMinute));
            q.lat = 35.0 + sequence * 2 + random.bounded(0.4);
            q.lon = -118.0 + sequence * 4 + random.bounded(0.4);
        } else {
            q.timeMs = now - qint64(random.bounded(7.0 * 24 * 60 * kMinute));
            q.lat = random.bounded(140.0) - 70;
            q.lon = random.bounded(360.0) - 180;
        }
        q.mag = 0.5 + random.bounded(50) / 10.0;
        q.place = QStringLiteral("%1 km SSW of Somewhere, Some Region").arg(random.bounded(200));
        q.status = random.bounded(2) ? QStringLiteral("reviewed") : QStringLiteral("automatic");
        q.updatedMs = q.timeMs + random.bounded(3600000);
        quakes.append(q);
    }
    return quakes;
}

// An aftershock sequence at its worst: `count` reports within one minute
// and one degree.
QList<SampleQuake> crowdedMinute(qint64 now, int count)
{
    QRandomGenerator random(31);
    QList<SampleQuake> quakes;
    for (int i = 0; i < count; ++i) {
        SampleQuake q;
        q.id = QStringLiteral("us5%1").arg(i, 7, 10, QLatin1Char('0'));
        q.timeMs = now - 10 * kMinute + qint64(random.bounded(60000));
        q.lat = 30.0 + random.bounded(1.0);
        q.lon = 103.0 + random.bounded(1.0);
        q.mag = 2.5 + random.bounded(25) / 10.0;
        quakes.append(q);
    }
    return quakes;
}

// The week answer stored in a new file, and the same answer again: functions
// of their own (with bodies that differ, so that the compiler does not fold
// them into one), so that a profiler can count each alone.
Q_NEVER_INLINE void storeWeekNew(ReportIngest &ingest, const QByteArray &week, qint64 now)
{
    const IngestOutcome o = ingest.ingest(QStringLiteral("usgsfeed"), week, ParseContext{now, {}});
    if (o.reports != 4711 || !o.good)
        qFatal("week answer not read (%d)", o.reports);
}

Q_NEVER_INLINE void storeWeekAgain(ReportIngest &ingest, const QByteArray &week, qint64 now)
{
    const IngestOutcome o = ingest.ingest(QStringLiteral("usgsfeed"), week, ParseContext{now, {}});
    if (!o.good || !o.changed.isEmpty())
        qFatal("week answer again changed %d events", int(o.changed.size()));
}

// Reading and storing alone (ReportIngest on this thread, a fresh file).
void measureAnswers(int runs, bool weekOnly)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray week = UsgsSummary(weekOfQuakes(now, 4711));
    std::vector<double> first, firstCpu, again;
    for (int run = 0; run < runs; ++run) {
        TestProgramDir dir;
        ReportIngest ingest(dir.filePath(QStringLiteral("c.sqlite")));
        ingest.open();
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        storeWeekNew(ingest, week, now);
        first.push_back(double(clock.restart()));
        firstCpu.push_back(threadCpuMs() - cpu);
        storeWeekAgain(ingest, week, now);
        again.push_back(double(clock.elapsed()));
    }
    row(QStringLiteral("4,711-event week answer (%1 MB) read and stored, new file")
            .arg(week.size() / 1048576.0, 0, 'f', 1)
            .toUtf8()
            .constData(),
        first, "ms", "<= 150", median(first) <= 150);
    // What the machine's other load adds to the row above is mostly waiting.
    row("  processor time of it (this thread)", firstCpu, "ms", "", true);
    row("  the same answer again (all known)", again, "ms", "", true);
    if (weekOnly)
        return;

    for (int count : {2000, 10000, 45000}) {
        const QByteArray crowded = UsgsSummary(crowdedMinute(now, count));
        std::vector<double> stored;
        for (int run = 0; run < (count > 10000 ? 1 : runs); ++run) {
            TestProgramDir dir;
            ReportIngest ingest(dir.filePath(QStringLiteral("c.sqlite")));
            ingest.open();
            QElapsedTimer clock;
            clock.start();
            const IngestOutcome o = ingest.ingest(QStringLiteral("usgsfeed"), crowded, ParseContext{now, {}});
            stored.push_back(double(clock.elapsed()));
            if (!o.good || o.reports != count)
                qFatal("crowded answer not stored");
        }
        row(QStringLiteral("%1 reports within one minute (%2 MB) read and stored")
                .arg(count)
                .arg(crowded.size() / 1048576.0, 0, 'f', 1)
                .toUtf8()
                .constData(),
            stored, "ms", count == 45000 ? "seconds" : "", true);
    }
}

// A timer on the user-interface thread: the longest gap between its ticks
// is the longest the thread was kept from its events.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void measureIngest(int runs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray feed = UsgsSummary(monthOfQuakes(now, 10000));
    std::fprintf(stderr, "feed: %.2f MB, 10000 events\n", feed.size() / 1048576.0);
    LoopbackServer server;
    if (!server.listen())
        qFatal("no server");
    server.setBody(kUsgsPath, feed, "application/json");

    std::vector<double> total, worker, stall, parse, uiCpu, fetch;
    for (int run = 0; run < runs; ++run) {
        TestProgramDir dir;
        dir.writeSources({{"usgsfeed", server.baseUrl()}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                          {"cencfeed", kDeadHost}});
        QuietShell shell;
        {
            AlarmOutput alarms;
            alarms.setShell(&shell);
            CatalogueService service(&shell, &alarms);
            QSignalSpy changed(&service, &CatalogueService::catalogueChanged);
            StallMeter meter;
            QElapsedTimer clock;
            clock.start();
            const double cpu0 = threadCpuMs();
            service.start();
            if (!changed.wait(20000))
                qFatal("the feed was not stored");
            total.push_back(double(clock.elapsed()));
            stall.push_back(double(meter.longestMs()));
            uiCpu.push_back(threadCpuMs() - cpu0);
        }
        // The transfer alone, through the same engine.
        {
            FetchEngine engine;
            QSignalSpy done(&engine, &FetchEngine::finished);
            QElapsedTimer clock;
            clock.start();
            FetchRequest request;
            request.url = QUrl(server.baseUrl() + kUsgsPath);
            engine.start(request);
            if (!done.wait(20000) || !done.first().at(1).value<FetchResult>().ok)
                qFatal("fetch failed");
            fetch.push_back(double(clock.elapsed()));
        }
        // The reading and storing alone, on this thread.
        TestProgramDir bare;
        ReportIngest w(bare.filePath(QStringLiteral("c.sqlite")));
        w.open();
        QElapsedTimer clock;
        clock.start();
        const ParsedFeed parsed = ParseUsgsSummary(feed, ParseContext{now, {}});
        parse.push_back(double(clock.restart()));
        if (parsed.reports.size() != 10000)
            qFatal("feed not read");
        const IngestOutcome o = w.ingest(QStringLiteral("usgsfeed"), feed, ParseContext{now, {}});
        worker.push_back(double(clock.elapsed()));
        if (o.changed.size() < 9000)
            qFatal("only %d events stored", int(o.changed.size()));
    }
    row("10,000-event 30-day feed (~10 MB): fetch, read, store", total, "ms", "<= 500", median(total) <= 500);
    row("  of which the transfer from 127.0.0.1 (fetch engine alone)", fetch, "ms", "", true);
    row("  of which reading and storing (worker alone)", worker, "ms", "<= 500", median(worker) <= 500);
    row("  of which reading the JSON alone", parse, "ms", "", true);
    row("  longest the user-interface thread was kept meanwhile", stall, "ms", "<= 50", median(stall) <= 50);
    row("  processor time of the user-interface thread meanwhile", uiCpu, "ms", "", true);
    // The same meter with nothing to do: what the machine's other load alone
    // costs the thread.
    std::vector<double> idle;
    for (int run = 0; run < runs; ++run) {
        StallMeter meter;
        QTest::qWait(int(median(total)));
        idle.push_back(double(meter.longestMs()));
    }
    row("  the same, idle for as long (machine load alone)", idle, "ms", "", true);
}

void measurePushToAlarm(int runs)
{
    QWebSocketServer push(QStringLiteral("push"), QWebSocketServer::NonSecureMode);
    if (!push.listen(QHostAddress::LocalHost))
        qFatal("no websocket server");
    QWebSocket *client = nullptr;
    QObject::connect(&push, &QWebSocketServer::newConnection, &push, [&] { client = push.nextPendingConnection(); });

    TestProgramDir dir;
    dir.copyContent();
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost},
                      {"emscpush", QStringLiteral("127.0.0.1:%1").arg(push.serverPort())}, {"cencfeed", kDeadHost}});
    QuietShell shell;
    QElapsedTimer clock;
    std::vector<double> toLog;
    bool logged = false;
    shell.onLog = [&](const QString &line) {
        if (line.startsWith(QStringLiteral("[目录] M"))) {
            toLog.push_back(clock.nsecsElapsed() / 1e6);
            logged = true;
        }
    };
    RecordingAlarmOutput alarms; // the pop-up shows; nothing is heard or spoken
    alarms.passNotices = true;
    alarms.setShell(&shell);
    CatalogueService service(&shell, &alarms);
    service.start();
    if (!QTest::qWaitFor([&] { return client != nullptr; }, 10000))
        qFatal("the push did not connect");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < runs; ++i) {
        logged = false;
        const QByteArray message = EmscPushMessage(
            QStringLiteral("create"), SampleQuake{QStringLiteral("em%1").arg(i), now - kMinute, -30.0 + i * 5, -70, 6.5});
        clock.start();
        client->sendTextMessage(QString::fromUtf8(message));
        if (!QTest::qWaitFor([&] { return logged; }, 10000))
            qFatal("no alarm");
        // The pop-up shows before the line is written.
    }
    row("push message to pop-up and monitor-log line", toLog, "ms", "<= 1000", median(toLog) <= 1000);
}

void measureMemory()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    TestProgramDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("temp")));
    {
        // 100,000 events in ten answers of 10,000.
        ReportIngest w(dir.filePath(QStringLiteral("temp/catalogue.sqlite")));
        w.open();
        const QList<SampleQuake> quakes = monthOfQuakes(now, 100000);
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            w.ingest(QStringLiteral("usgsfeed"), UsgsSummary(quakes.mid(i * 10000, 10000)), ParseContext{now, {}});
            std::fprintf(stderr, "filled %d0,000 events (%lld ms)\n", i + 1, t.elapsed());
        }
    }
    LoopbackServer server;
    server.listen();
    QList<SampleQuake> fresh = monthOfQuakes(now, 200);
    for (SampleQuake &q : fresh)
        q.id.replace(0, 2, QStringLiteral("nc"));   // new to the catalogue
    server.setBody(kUsgsPath, UsgsSummary(fresh), "application/json");
    dir.writeSources({{"usgsfeed", server.baseUrl()}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", kDeadHost}});
    const double before = residentMb();
    QuietShell shell;
    AlarmOutput alarms;
    alarms.setShell(&shell);
    CatalogueService service(&shell, &alarms);
    QSignalSpy changed(&service, &CatalogueService::catalogueChanged);
    service.start();
    if (!changed.wait(20000))
        qFatal("nothing stored");
    QTest::qWait(200);
    row("memory added by the catalogue with 100,000 stored events", {residentMb() - before}, "MB", "<= 60",
        residentMb() - before <= 60);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--runs")));
    if (at > 0 && at + 1 < args.size())
        runs = args[at + 1].toInt();
    PrepareTestEnvironment();
    std::printf("| %-58s | %8s | %-5s | %-10s | %4s |\n", "what", "median", "unit", "target", "runs");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(60, '-').constData(), QByteArray(10, '-').constData(),
                QByteArray(7, '-').constData(), QByteArray(12, '-').constData(), QByteArray(6, '-').constData());
    if (args.contains(QStringLiteral("--answers")) || args.contains(QStringLiteral("--week"))) {
        measureAnswers(runs, args.contains(QStringLiteral("--week")));
        return 0;
    }
    measureMemory();
    measureIngest(runs);
    measureAnswers(runs, false);
    measurePushToAlarm(runs * 2);
    return 0;
}
