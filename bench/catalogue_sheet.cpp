// The live catalogue sheet with 100,000 events, as the user meets it: the
// longest freeze of the window's thread when the sheet is first shown (until
// its map said it is ready and drew its events) and at each filter change,
// sort, move of the map and selection of an old event (until the count and
// the map's answer arrived), and the memory the shown sheet adds to the
// program with another web view already shown.
//
//   catalogue_sheet --bin <build>/bin [--events N] [--rounds N] [--memory-wait-ms N] [--verbose]
// Run under a display (bench/catalogue.sh --sheet starts Xvfb).
//
// The freeze is seen from outside the window's thread: a watcher thread posts
// an event to it every 2 ms, and the longest wait of such an event before it
// was handled is the longest time the window could not react.
#include "BenchSupport.h"
#include "CatalogueFixture.h"
#include "TestEnvironment.h"

#include "base/catalogue/CatalogueSettings.h"
#include "base/net/AppDir.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/CataloguePage.h"
#include "platform/controls/BrowserView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// One poke from the watcher: when it was posted.
class PokeEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    explicit PokeEvent(qint64 postedUs)
        : QEvent(type())
        , postedUs(postedUs)
    {
    }
    qint64 postedUs;
};

// Lives on the window's thread and notes how long each poke waited.
class FreezeMeter : public QObject
{
public:
    FreezeMeter()
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                QCoreApplication::postEvent(this, new PokeEvent(nowUs()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~FreezeMeter() override
    {
        m_stop = true;
        m_thread.join();
        QCoreApplication::removePostedEvents(this);
    }
    // Starts a new window of measurement.
    void reset()
    {
        m_since = nowUs();
        m_worstUs = 0;
    }
    double worstMs() const { return m_worstUs / 1000.0; }

    bool event(QEvent *e) override
    {
        if (e->type() != PokeEvent::type())
            return QObject::event(e);
        const auto *poke = static_cast<PokeEvent *>(e);
        if (poke->postedUs >= m_since)
            m_worstUs = std::max(m_worstUs, nowUs() - poke->postedUs);
        return true;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    qint64 m_since = 0;
    qint64 m_worstUs = 0;
};

// RSS and PSS (kB) of a process, from its smaps_rollup.
struct Memory {
    double rssKb = 0;
    double pssKb = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory m;
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "Rss:")
            m.rssKb = parts[1].toDouble();
        else if (parts[0] == "Pss:")
            m.pssKb = parts[1].toDouble();
    }
    return m;
}

// This process and every process below it (the web engine's zygote, GPU and
// renderer processes).
Memory treeMemory(int *processes)
{
    QHash<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parentOf.insert(pid, rest[1].toLongLong());
    }
    QList<qint64> tree{QCoreApplication::applicationPid()};
    for (int i = 0; i < tree.size(); ++i) {
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
            if (it.value() == tree[i])
                tree << it.key();
        }
    }
    Memory sum;
    for (const qint64 pid : tree) {
        const Memory m = memoryOf(pid);
        sum.rssKb += m.rssKb;
        sum.pssKb += m.pssKb;
    }
    if (processes)
        *processes = int(tree.size());
    return sum;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits for the sheet's answers after a change. A sheet that answers on the
// spot (the earlier program, which read everything before returning) has
// no such signals: there the change itself was the whole wait.
class Answers
{
public:
    explicit Answers(CataloguePage *page)
    {
        const QMetaObject *meta = page->metaObject();
        m_async = meta->indexOfSignal("countShown(int)") >= 0 && meta->indexOfSignal("mapEventsShown(int)") >= 0;
        if (m_async) {
            m_count = std::make_unique<QSignalSpy>(page, SIGNAL(countShown(int)));
            m_map = std::make_unique<QSignalSpy>(page, SIGNAL(mapEventsShown(int)));
        }
    }
    bool async() const { return m_async; }
    void clear()
    {
        if (m_async) {
            m_count->clear();
            m_map->clear();
        }
    }
    // The count (when asked) and the map's drawing arrived.
    bool wait(bool count, bool map)
    {
        if (!m_async)
            return true;
        return QTest::qWaitFor([this, count, map] { return (!count || !m_count->isEmpty()) && (!map || !m_map->isEmpty()); },
                               30000);
    }
    int lastMapCount() const { return m_async && !m_map->isEmpty() ? m_map->last().at(0).toInt() : -1; }

private:
    bool m_async = false;
    std::unique_ptr<QSignalSpy> m_count;
    std::unique_ptr<QSignalSpy> m_map;
};

void row(const char *what, double value, const char *unit, int n)
{
    std::printf("| %-66s | %8.1f | %-5s | %4d |\n", what, value, unit, n);
}

// After a change: the answers, then a while for what follows them (the web
// engine takes the map's script on this thread too).
constexpr int kSettleMs = 300;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QString binDir;
    int events = 100000;
    int rounds = 2;
    int memoryWaitMs = 3000;   // from the map's events drawn to the memory read
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--bin"))
            binDir = args[i + 1];
        if (args[i] == QLatin1String("--events"))
            events = args[i + 1].toInt();
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        if (args[i] == QLatin1String("--memory-wait-ms"))
            memoryWaitMs = args[i + 1].toInt();
    }
    if (binDir.isEmpty()) {
        std::fprintf(stderr, "usage: catalogue_sheet --bin <build>/bin [--events N] [--rounds N]\n");
        return 2;
    }
    binDir = QFileInfo(binDir).absoluteFilePath();
    PrepareTestEnvironment();
    // The program's folder as the build lays it out: the map page, its
    // library and the base map; the catalogue file in its place.
    TestProgramDir dir;
    copyPlugins(binDir, dir);
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("Plugins/Catalogue/map.html"))))
        qFatal("no catalogue map in %s", qPrintable(binDir));
    QDir().mkpath(dir.filePath(QStringLiteral("temp")));
    if (!MakeCatalogueFile(DataPath(QStringLiteral("temp/catalogue.sqlite")), events))
        qFatal("cannot make the catalogue file");
    // A home, so that "near home" and the distance order have work to do.
    CatalogueSettings settings = CatalogueSettings::load();
    settings.home = GeoPoint{30.6, 104.1};
    settings.nearRadiusKm = 1500;
    if (!settings.save())
        qFatal("cannot save the home");
    // A small page for the other web view.
    const QString otherPage = dir.filePath(QStringLiteral("other.html"));
    WriteTestFile(otherPage, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>另一页</p></body></html>");

    FreezeMeter meter;
    QWidget window;
    window.resize(1200, 760);
    auto *layout = new QVBoxLayout(&window);
    auto *stack = new QStackedWidget(&window);
    layout->addWidget(stack);
    auto *other = new BrowserView(stack);
    stack->addWidget(other);
    auto *page = new CataloguePage(stack);
    stack->addWidget(page);
    stack->setCurrentWidget(other);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window did not show");
    {
        QSignalSpy loaded(other, &BrowserView::downloadComplete);
        other->navigateToFile(otherPage);
        if (!loaded.wait(60000))
            qFatal("the other page did not load");
    }
    settle(3000);
    int processesBefore = 0;
    const Memory before = treeMemory(&processesBefore);

    // The sheet shown.
    Answers answers(page);
    meter.reset();
    QElapsedTimer clock;
    clock.start();
    stack->setCurrentWidget(page);
    if (!QTest::qWaitFor([page] { return page->isMapReady(); }, 60000))
        qFatal("the map did not get ready");
    if (!answers.wait(true, true))
        qFatal("the sheet did not answer");
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    settle(kSettleMs);
    const double openFreeze = meter.worstMs();
    settle(memoryWaitMs);
    int processesAfter = 0;
    const Memory after = treeMemory(&processesAfter);
    const int firstMapEvents = answers.lastMapCount();

    auto *minMag = page->findChild<QComboBox *>(QStringLiteral("Catalogue_MinMag"));
    auto *timeWindow = page->findChild<QComboBox *>(QStringLiteral("Catalogue_Window"));
    auto *area = page->findChild<QComboBox *>(QStringLiteral("Catalogue_Area"));
    if (!minMag || !timeWindow || !area)
        qFatal("no filters");
    // One change: its longest freeze until the answers came and settled.
    // --verbose: each change's own figures on stderr.
    const bool verbose = args.contains(QStringLiteral("--verbose"));
    const auto measure = [&meter, &answers, verbose](const std::function<void()> &change, bool count, bool map) {
        answers.clear();
        settle(50);
        meter.reset();
        QElapsedTimer call;
        call.start();
        change();
        const double callMs = double(call.nsecsElapsed()) / 1e6;
        if (!answers.wait(count, map))
            qFatal("no answer");
        const double answeredMs = double(call.nsecsElapsed()) / 1e6;
        const double beforeSettle = meter.worstMs();
        settle(kSettleMs);
        if (verbose)
            std::fprintf(stderr, "change: call %.1f ms, answered after %.1f ms, worst freeze %.1f ms until then, %.1f ms with the settling\n",
                         callMs, answeredMs, beforeSettle, meter.worstMs());
        return meter.worstMs();
    };

    std::vector<double> idleFreezes, filterFreezes, windowFreezes, areaFreezes, sortFreezes, moveFreezes, seekFreezes;
    for (int round = 0; round < rounds; ++round) {
        // Nothing changed: what the machine's own load and the sheet's
        // idle work give.
        for (int i = 0; i < 4; ++i)
            idleFreezes.push_back(measure([] {}, false, false));
        // Widest first: 30 days, everywhere, every magnitude.
        area->setCurrentIndex(0);
        minMag->setCurrentIndex(0);
        timeWindow->setCurrentIndex(3);
        settle(500);
        for (int i = 1; i < minMag->count(); ++i)
            filterFreezes.push_back(measure([minMag, i] { minMag->setCurrentIndex(i); }, true, true));
        minMag->setCurrentIndex(0);
        settle(500);
        for (int i = timeWindow->count() - 2; i >= 0; --i)
            windowFreezes.push_back(measure([timeWindow, i] { timeWindow->setCurrentIndex(i); }, true, true));
        timeWindow->setCurrentIndex(3);
        settle(500);
        for (int i : {1, 2, 0})
            areaFreezes.push_back(measure([area, i] { area->setCurrentIndex(i); }, true, true));

        // A click on each sortable header (the table only: no answers asked).
        QHeaderView *header = page->table()->horizontalHeader();
        for (const int column : {int(CatalogueModel::MagColumn), int(CatalogueModel::DepthColumn),
                                 int(CatalogueModel::DistanceColumn), int(CatalogueModel::TimeColumn)}) {
            sortFreezes.push_back(measure(
                [header, column] {
                    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
                },
                false, false));
        }
        page->model()->sort(CatalogueModel::TimeColumn, Qt::DescendingOrder);

        // The map moved and zoomed, as the page reports it; the earlier page
        // did not report its view, so nothing happened there.
        if (evaluate(page->mapView(), QStringLiteral("typeof quorvaneMap.showArea === 'function'")).toBool()) {
            for (const char *bounds : {"20, 70, 55, 150", "-50, 150, 10, 250", "30, 100, 34, 106", "-70, -180, 80, 180"}) {
                moveFreezes.push_back(measure(
                    [page, bounds] {
                        page->mapView()->runJavaScript(QStringLiteral("quorvaneMap.showArea(%1);").arg(QLatin1String(bounds)));
                    },
                    false, true));
            }
        }

        // A click on the circle of the oldest event shown: its row lies at
        // the end of the table.
        const qint64 oldest = 1 + round;   // ids grow with time
        seekFreezes.push_back(measure(
            [page, oldest] { page->selectEvent(oldest); },
            false, false));
        if (!QTest::qWaitFor([page, oldest] { return page->selectedEventId() == oldest; }, 60000))
            qFatal("the old event was not reached");
        settle(kSettleMs);
        seekFreezes.back() = std::max(seekFreezes.back(), meter.worstMs());
    }

    std::printf("%d events; sheet answers %s; map drew %d events at first; %d process(es) before, %d after\n",
                events, answers.async() ? "from its reader thread" : "on the spot", firstMapEvents, processesBefore,
                processesAfter);
    std::printf("| %-66s | %8s | %-5s | %4s |\n", "what", "value", "unit", "n");
    std::printf("|%s|%s|%s|%s|\n", QByteArray(68, '-').constData(), QByteArray(10, '-').constData(),
                QByteArray(7, '-').constData(), QByteArray(6, '-').constData());
    row("sheet shown: longest freeze until the map drew its events", openFreeze, "ms", 1);
    row("  time from showing to the map's events drawn", openMs, "ms", 1);
    const auto worst = [](const std::vector<double> &v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    row("nothing changed (the floor): longest freeze in 350 ms, worst", worst(idleFreezes), "ms", int(idleFreezes.size()));
    row("  median", median(idleFreezes), "ms", int(idleFreezes.size()));
    row("magnitude filter changed: longest freeze, worst change", worst(filterFreezes), "ms", int(filterFreezes.size()));
    row("  median change", median(filterFreezes), "ms", int(filterFreezes.size()));
    row("time window changed: longest freeze, worst change", worst(windowFreezes), "ms", int(windowFreezes.size()));
    row("  median change", median(windowFreezes), "ms", int(windowFreezes.size()));
    row("area changed (China, near home, all): longest freeze, worst", worst(areaFreezes), "ms", int(areaFreezes.size()));
    row("  median change", median(areaFreezes), "ms", int(areaFreezes.size()));
    row("header clicked (magnitude, depth, distance, time): worst", worst(sortFreezes), "ms", int(sortFreezes.size()));
    row("map moved or zoomed: longest freeze until its events were drawn", worst(moveFreezes), "ms", int(moveFreezes.size()));
    row("oldest event's circle clicked: longest freeze until its row shown", worst(seekFreezes), "ms", int(seekFreezes.size()));
    row("memory added by the shown sheet, RSS, all processes", (after.rssKb - before.rssKb) / 1024.0, "MB", 1);
    row("memory added by the shown sheet, PSS, all processes", (after.pssKb - before.pssKb) / 1024.0, "MB", 1);
    row("  all processes before (another web view shown), RSS", before.rssKb / 1024.0, "MB", 1);
    row("  all processes before, PSS", before.pssKb / 1024.0, "MB", 1);
    return 0;
}
