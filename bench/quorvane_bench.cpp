// Prints one table of the program's costs, each figure the median of several
// runs. Not a test: run it by hand on an idle machine, under an X display
// (bench/run.sh starts a virtual one and builds everything first).
//
//   quorvane_bench --bin <build>/bin [--runs N] [--idle-runs N] [--idle-seconds S]
//                  [--soak-minutes M] [--before-bin <other build>/bin] [--in-process no]
//                  [--only fetch|rewrite|start|local]   (just the capped-fetch, the rewrite, the start-up
//                                                     rows, or the station refresh, check step and replay rows)
//                  [--shots DIR]   (a picture of the screen as each page is shown)
//
// --before-bin measures a second build's program beside this one, each figure
// taken from both in turn (rows marked "before:"), so that a change is judged
// under the same load. Memory is given as RSS and as PSS summed over the
// program and its engine processes; the per-process split goes to stderr.
//
// The start-up, memory and idle figures come from the real program, copied
// into a fresh folder, pointed at the stand-in for the outside sources and
// worked with pointer clicks (xdotool). The refresh, check-step, rewrite and
// replay figures come from the program's own classes in this process, against
// a server in a child process (so that this process's processor time is the
// program's local work only).
#include "BenchSupport.h"
#include "DesktopSession.h"
#include "GifWriter.h"
#include "ProgramFolder.h"
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "base/net/AppDir.h"
#include "base/net/HttpFetch.h"
#include "china/ChinaPageText.h"
#include "platform/controls/Controls.h"
#include "platform/controls/PictureBox.h"
#include "platform/desktop/PopupNotice.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/text/AnsiText.h"
#include "replay/ReplayFeature.h"
#include "base/net/AppDir.h"
#include "base/net/HttpFetch.h"
#include "support/Unit_Function.h"
#include "RecordingAlarmOutput.h"
#include "support/ClockText.h"
#include "ui/Unit1.h"
#include "ui/Unit1_Controls.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <unordered_set>
#include <unistd.h>
#include <vector>

namespace {

// --- figures -------------------------------------------------------------------

struct Row {
    QString item;
    double value;
    QString unit;
    QString target; // empty: no target
    bool met;
    int runs;
};

std::vector<Row> g_rows;

void addRow(const QString &item, const std::vector<double> &values, const QString &unit, const QString &target = {},
            const std::function<bool(double)> &meets = {})
{
    if (values.empty()) // a part left out (--only)
        return;
    const double m = median(values);
    g_rows.push_back({item, m, unit, target, meets ? meets(m) : true, int(values.size())});
    std::fprintf(stderr, "  %-62s %10.2f %s\n", qPrintable(item), m, qPrintable(unit));
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// --- processes -------------------------------------------------------------------

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields after "pid (name)" of /proc/<pid>/stat.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.isEmpty() ? QList<QByteArray>() : stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// `pid` and all its descendants.
QList<qint64> processTree(qint64 pid)
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 p = entry.toLongLong(&numeric);
        const QList<QByteArray> fields = numeric ? statFields(p) : QList<QByteArray>();
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()] << p;
    }
    QList<qint64> tree{pid};
    for (int i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

// Resident set of the whole tree, MB.
double treeRssMb(qint64 pid)
{
    qint64 kb = 0;
    const QList<qint64> tree = processTree(pid);
    for (qint64 p : tree) {
        static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
        const auto m = rss.match(QString::fromLatin1(readFile(QStringLiteral("/proc/%1/status").arg(p))));
        if (m.hasMatch())
            kb += m.captured(1).toLongLong();
    }
    return double(kb) / 1024.0;
}

// Proportional set of the whole tree, MB: each shared page counted once over
// all the processes that map it (the engine's libraries and the memory its
// processes share), as the kernel apportions it in smaps_rollup.
double pssMb(qint64 pid)
{
    static const QRegularExpression pss(QStringLiteral("^Pss:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const auto m = pss.match(QString::fromLatin1(readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid))));
    return m.hasMatch() ? double(m.captured(1).toLongLong()) / 1024.0 : 0.0;
}

double treePssMb(qint64 pid)
{
    double mb = 0;
    const QList<qint64> tree = processTree(pid);
    for (qint64 p : tree)
        mb += pssMb(p);
    return mb;
}

// Resident memory of the whole tree with every physical page counted once,
// MB: what the program's processes hold together, shared or not, and nothing
// of the pages they share with other programs on the machine (which PSS
// divides among them and so moves with what else runs). Reads the page frame
// numbers from /proc/<pid>/pagemap, which needs root; NaN without them.
double treeUniqueMb(qint64 pid)
{
    std::unordered_set<quint64> frames;
    bool anyFrame = false;
    for (qint64 p : processTree(pid)) {
        QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(p));
        if (!pagemap.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> maps = readFile(QStringLiteral("/proc/%1/maps").arg(p)).split('\n');
        for (const QByteArray &line : maps) {
            const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
            if (range.size() != 2 || line.contains("[vsyscall]"))
                continue;
            const quint64 first = range.at(0).toULongLong(nullptr, 16) / 4096;
            const quint64 last = range.at(1).toULongLong(nullptr, 16) / 4096;
            if (last <= first || !pagemap.seek(qint64(first * 8)))
                continue;
            const QByteArray entries = pagemap.read(qint64((last - first) * 8));
            const auto *e = reinterpret_cast<const quint64 *>(entries.constData());
            for (qsizetype i = 0; i < entries.size() / 8; ++i) {
                if (!(e[i] >> 63)) // not present
                    continue;
                const quint64 frame = e[i] & ((quint64(1) << 55) - 1);
                anyFrame = anyFrame || frame != 0;
                frames.insert(frame);
            }
        }
    }
    return anyFrame ? double(frames.size()) * 4096.0 / (1024.0 * 1024.0) : qQNaN();
}

double processCpuTicks(qint64 pid)
{
    const QList<QByteArray> f = statFields(pid);
    return f.size() > 12 ? f.at(11).toDouble() + f.at(12).toDouble() : 0.0; // utime, stime
}

// What an engine process is for: its --type= (renderer, zygote, gpu-process,
// utility) or, for the program itself, "program" (it also runs the engine's
// browser side and its in-process GPU thread).
QString processRole(qint64 pid, qint64 program)
{
    if (pid == program)
        return QStringLiteral("program");
    const QList<QByteArray> args = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    QString role = QString::fromLocal8Bit(readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
    for (const QByteArray &a : args) {
        if (a.startsWith("--type="))
            role = QString::fromLatin1(a.mid(7));
        else if (a.startsWith("--utility-sub-type="))
            role += QLatin1Char(':') + QString::fromLatin1(a.mid(19)).section(QLatin1Char('.'), -2, -2);
    }
    // A zygote's children (the renderers) keep its command line.
    const QList<QByteArray> f = statFields(pid);
    if (role == QLatin1String("zygote") && f.size() > 1 && f.at(1).toLongLong() != program
        && processRole(f.at(1).toLongLong(), program).startsWith(QLatin1String("zygote")))
        return QStringLiteral("renderer");
    return role;
}

// One line per process of the tree: role, RSS and PSS; for finding where the
// memory goes.
void printMemoryBreakdown(qint64 pid, const char *when)
{
    std::fprintf(stderr, "    %s:", when);
    for (qint64 p : processTree(pid)) {
        static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
        const auto m = rss.match(QString::fromLatin1(readFile(QStringLiteral("/proc/%1/status").arg(p))));
        static const QRegularExpression anon(QStringLiteral("^Anonymous:\\s+(\\d+)"),
                                             QRegularExpression::MultilineOption);
        const auto a = anon.match(QString::fromLatin1(readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(p))));
        std::fprintf(stderr, " %s %.0f/%.0f/%.0f", qPrintable(processRole(p, pid)),
                     m.hasMatch() ? double(m.captured(1).toLongLong()) / 1024.0 : 0.0, pssMb(p),
                     a.hasMatch() ? double(a.captured(1).toLongLong()) / 1024.0 : 0.0);
    }
    std::fprintf(stderr, " (MB RSS/PSS/anonymous)\n");
}

// Processor time used so far by the whole tree (user + system), ms.
double treeCpuMs(qint64 pid)
{
    static const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    double ticks = 0;
    const QList<qint64> tree = processTree(pid);
    for (qint64 p : tree) {
        const QList<QByteArray> f = statFields(p);
        if (f.size() > 12) // utime and stime are fields 14 and 15 of the line
            ticks += f.at(11).toDouble() + f.at(12).toDouble();
    }
    return ticks * msPerTick;
}

// Waits until the tree has used under `perSecondMs` of processor time for a
// whole second, at most `timeoutMs`.
void waitUntilQuiet(qint64 pid, double perSecondMs = 20, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    double before = treeCpuMs(pid);
    while (t.elapsed() < timeoutMs) {
        QTest::qWait(1000);
        const double now = treeCpuMs(pid);
        if (now - before < perSecondMs)
            return;
        before = now;
    }
}

// --- the real program's window ---------------------------------------------------

bool xdotool(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

// The one visible window whose title starts with `title` (the program's main
// window unless told), or nothing.
QString programWindow(const QString &title = QStringLiteral("^QuorvaneVer"))
{
    QString ids;
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title}, &ids);
    const QStringList windows = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return windows.size() == 1 ? windows.constFirst() : QString();
}

bool clickAt(const QPoint &pos)
{
    const QString window = programWindow();
    return !window.isEmpty() && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                         QString::number(pos.x()), QString::number(pos.y()),
                                         QStringLiteral("click"), QStringLiteral("1")});
}

// Where the controls lie in the client area, read off the program's own
// control tree at its design size.
struct Places {
    QPoint quakesTab, referenceTab;                 // top-level pages
    QPoint stationTab[3], stationMonitor[3];
    QPoint quickTab, quickMonitor, quickRefresh;
    QPoint chinaTab, chinaRefresh;
    QPoint weatherTab, weatherButton;
    QPoint hideButton;                              // "最小化": to the tray
};

Places measurePlaces()
{
    QWidget form;
    Form1Controls c;
    BuildForm1Controls(&form, c);
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    const auto settle = [] { QCoreApplication::processEvents(); };
    const auto centre = [&form](QWidget *w) { return w->mapTo(&form, w->rect().center()); };
    const auto tab = [&form](QTabWidget *pc, QWidget *page) {
        pc->setCurrentWidget(page);
        QCoreApplication::processEvents();
        return pc->tabBar()->mapTo(&form, pc->tabBar()->tabRect(pc->indexOf(page)).center());
    };
    Places p;
    p.quakesTab = tab(c.PageControl1, c.TabSheet2);
    QWidget *stationPages[3] = {c.TabSheet12, c.TabSheet25, c.TabSheet16};
    QCheckBox *stationBoxes[3] = {c.CheckBox_1_Monitor, c.CheckBox_2_Monitor, c.CheckBox_3_Monitor};
    for (int i = 0; i < 3; ++i) {
        p.stationTab[i] = tab(c.PageControl3, stationPages[i]);
        p.stationMonitor[i] = centre(stationBoxes[i]);
    }
    p.quickTab = tab(c.PageControl3, c.TabSheet26);
    settle();
    p.quickMonitor = centre(c.CheckBox_Info_Monitor);
    p.quickRefresh = centre(c.Button_Info_Refresh);
    p.chinaTab = tab(c.PageControl3, c.TabSheet3);
    p.chinaRefresh = centre(c.Button_CEM_Refresh);
    p.referenceTab = tab(c.PageControl1, c.TabSheet8);
    p.weatherTab = tab(c.PageControl5, c.TabSheet11);
    p.weatherButton = centre(c.Button6);
    p.hideButton = centre(c.Button1);
    return p;
}

// A program folder with the built program and its content, the stand-in
// serving it, and the environment to start the program in.
class RealProgram
{
public:
    explicit RealProgram(const QString &binDir, const QStringList &standInArguments = {})
        : m_folder(binDir)
    {
        // Unless told otherwise, a quiet day: the maps, pages and feeds answer
        // and the early-warning socket beats, but nothing changes, no quake
        // comes (its notice and voice would be measured instead of the
        // watching) and no warning plays (nor a window counting down).
        const QStringList arguments = !standInArguments.isEmpty()
            ? standInArguments
            : QStringList{QStringLiteral("--change-every"), QStringLiteral("0"), QStringLiteral("--quake-seconds"),
                          QStringLiteral("0"), QStringLiteral("--eew-first"),
                          QStringLiteral("100000"), QStringLiteral("--eew-every"), QStringLiteral("0")};
        if (!m_folder.isReady() || !m_folder.startStandIn(arguments))
            qFatal("%s", qPrintable(m_folder.errorString()));
    }

    ~RealProgram() { stop(); }

    QString program() const { return m_other.isEmpty() ? m_folder.program() : m_other; }

    // Starts `program` instead, in the same folder and environment, and
    // waits for its window titled `title` (the empty window of the floor).
    void runInstead(const QString &program, const QString &title, const QStringList &arguments = {})
    {
        m_other = program;
        m_title = title;
        m_arguments = arguments;
    }

    // Starts the program; returns the milliseconds until its window is visible.
    double start()
    {
        m_process.setProcessEnvironment(m_folder.environment());
        m_process.setWorkingDirectory(m_folder.path());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        m_process.start(program(), m_arguments);
        if (!m_process.waitForStarted(10000))
            qFatal("cannot start %s", qPrintable(program()));
        // Light polling: every xdotool run takes processor time the program
        // could use while it starts.
        while (programWindow(m_title).isEmpty()) {
            if (t.elapsed() > 60000)
                qFatal("no window after 60 s");
            QThread::msleep(15);
        }
        return double(t.nsecsElapsed()) / 1e6;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        m_process.waitForFinished(5000);
        // Nothing of the program may be left for the next run.
        const QString title = m_title;
        if (!QTest::qWaitFor([title] { return programWindow(title).isEmpty(); }, 10000))
            qFatal("the program's window stayed after it ended");
    }

    qint64 pid() const
    {
        // A program that ended on its own would turn every figure into the
        // whole machine's (the tree of no process).
        if (m_process.state() != QProcess::Running)
            qFatal("%s ended on its own", qPrintable(program()));
        return m_process.processId();
    }

private:
    ProgramFolder m_folder;
    QProcess m_process;
    QString m_other;
    QStringList m_arguments;
    QString m_title = QStringLiteral("^QuorvaneVer");
};

QString g_shotFolder; // --shots: where to keep a picture of the screen per page shown

void keepShot(const QString &name)
{
    if (g_shotFolder.isEmpty())
        return;
    QTest::qWait(3000); // the page draws
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(g_shotFolder).filePath(name + QStringLiteral(".png")));
}

// Quick report, China map, weather page: each view shows its page.
void showThePages(const Places &at)
{
    for (const QPoint &p : {at.quakesTab, at.quickTab, at.quickRefresh, at.chinaTab, at.chinaRefresh, at.referenceTab,
                            at.weatherTab, at.weatherButton}) {
        clickAt(p);
        QTest::qWait(300);
        if (p == at.quickRefresh)
            keepShot(QStringLiteral("quick-report"));
        else if (p == at.chinaRefresh)
            keepShot(QStringLiteral("china-map"));
        else if (p == at.weatherButton)
            keepShot(QStringLiteral("weather"));
    }
}

// The three stations and the quick report monitored; the window ends on the
// quick report, its page in view.
void monitorAllFour(const Places &at)
{
    clickAt(at.quakesTab);
    for (int s = 0; s < 3; ++s) {
        clickAt(at.stationTab[s]);
        clickAt(at.stationMonitor[s]);
        QTest::qWait(500);
    }
    clickAt(at.quickTab);
    clickAt(at.quickMonitor);
    QTest::qWait(1000);
}

// Processor time per process role over `seconds` of watching, % of a core.
double watchCpu(qint64 pid, int seconds, const char *what)
{
    QHash<qint64, double> before;
    for (qint64 p : processTree(pid))
        before[p] = processCpuTicks(p);
    const double total0 = treeCpuMs(pid);
    QElapsedTimer t;
    t.start();
    QTest::qWait(seconds * 1000);
    const double elapsed = double(t.elapsed());
    const double percent = 100.0 * (treeCpuMs(pid) - total0) / elapsed;
    static const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    std::fprintf(stderr, "    %s: %.2f %% of a core;", what, percent);
    for (qint64 p : processTree(pid))
        std::fprintf(stderr, " %s %.2f", qPrintable(processRole(p, pid)),
                     100.0 * (processCpuTicks(p) - before.value(p)) * msPerTick / elapsed);
    std::fprintf(stderr, "\n");
    return percent;
}

struct Build {
    QString prefix; // before the rows' names: empty for the build under test
    QString binDir;
};

void measureRealProgram(const std::vector<Build> &builds, int runs, int idleRuns, int idleSeconds, int soakMinutes,
                        bool startOnly)
{
    std::fprintf(stderr, "the real program (%d start-ups, %d idle runs of %d s, %d min soak, %d build(s)):\n", runs,
                 idleRuns, idleSeconds, soakMinutes, int(builds.size()));
    const Places at = measurePlaces();
    const size_t n = builds.size();
    std::vector<std::unique_ptr<RealProgram>> real;
    for (const Build &b : builds)
        real.push_back(std::make_unique<RealProgram>(b.binDir));
    // The floor: an empty Qt Widgets window, started in turn with the builds.
    RealProgram empty(builds.back().binDir);
    empty.runInstead(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("empty_window")),
                     QStringLiteral("^QuorvaneEmptyWindow$"));
    std::vector<double> emptyMs, emptyMb;
    // A second floor: the same window with one line of Chinese text, which
    // brings in what any Chinese window pays before it shows (the font
    // configuration, a Chinese font found, loaded and measured).
    RealProgram line(builds.back().binDir);
    line.runInstead(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("empty_window")),
                    QStringLiteral("^QuorvaneEmptyWindow$"), {QStringLiteral("--chinese-line")});
    std::vector<double> lineMs, lineMb;

    // Each figure is taken from every build in turn, run after run, so that
    // the machine's load falls on them alike.
    std::vector<std::vector<double>> startMs(n), startMb(n), startPss(n), startOnce(n), webMb(n), webPss(n),
        webOnce(n), idle(n);
    for (int i = 0; i < runs; ++i) {
        emptyMs.push_back(empty.start());
        QTest::qWait(1000);
        emptyMb.push_back(treeRssMb(empty.pid()));
        empty.stop();
        lineMs.push_back(line.start());
        QTest::qWait(1000);
        lineMb.push_back(treeRssMb(line.pid()));
        line.stop();
        for (size_t b = 0; b < n; ++b) {
            startMs[b].push_back(real[b]->start());
            QTest::qWait(1000); // the first paint and the clock settle
            startMb[b].push_back(treeRssMb(real[b]->pid()));
            startPss[b].push_back(treePssMb(real[b]->pid()));
            startOnce[b].push_back(treeUniqueMb(real[b]->pid()));
            real[b]->stop();
        }
    }
    for (int i = 0; i < (startOnly ? 0 : std::max(3, runs / 2)); ++i) {
        for (size_t b = 0; b < n; ++b) {
            real[b]->start();
            waitUntilQuiet(real[b]->pid());
            showThePages(at);
            waitUntilQuiet(real[b]->pid());
            webMb[b].push_back(treeRssMb(real[b]->pid()));
            webPss[b].push_back(treePssMb(real[b]->pid()));
            webOnce[b].push_back(treeUniqueMb(real[b]->pid()));
            std::fprintf(stderr, "  %spages run %d:\n", qPrintable(builds[b].prefix), i + 1);
            printMemoryBreakdown(real[b]->pid(), "processes");
            real[b]->stop();
        }
    }
    for (int i = 0; i < (startOnly ? 0 : idleRuns); ++i) {
        for (size_t b = 0; b < n; ++b) {
            real[b]->start();
            waitUntilQuiet(real[b]->pid());
            monitorAllFour(at);
            waitUntilQuiet(real[b]->pid());
            std::fprintf(stderr, "  %sidle run %d:\n", qPrintable(builds[b].prefix), i + 1);
            idle[b].push_back(watchCpu(real[b]->pid(), idleSeconds, "idle"));
            real[b]->stop();
        }
    }
    // Hidden in the tray: a window manager and an X11 tray host come in for
    // these runs only (the figures above are taken on the bare display).
    std::vector<std::vector<double>> trayIdle(n);
    if (!startOnly && idleRuns > 0) {
        DesktopSession desktop;
        if (!desktop.startWindowManager() || !desktop.startTrayHost()) {
            std::fprintf(stderr, "  no tray row: %s\n", qPrintable(desktop.whyNot()));
        } else {
            for (int i = 0; i < idleRuns; ++i) {
                for (size_t b = 0; b < n; ++b) {
                    real[b]->start();
                    waitUntilQuiet(real[b]->pid());
                    monitorAllFour(at);
                    clickAt(at.hideButton);
                    if (!QTest::qWaitFor([] { return programWindow().isEmpty(); }, 10000))
                        qFatal("the window did not go to the tray");
                    waitUntilQuiet(real[b]->pid());
                    std::fprintf(stderr, "  %sidle in the tray, run %d:\n", qPrintable(builds[b].prefix), i + 1);
                    trayIdle[b].push_back(watchCpu(real[b]->pid(), idleSeconds, "idle"));
                    real[b]->stop();
                }
            }
        }
    }
    const double floorMs = median(emptyMs);
    addRow(QStringLiteral("empty Qt Widgets window, start to visible"), emptyMs, QStringLiteral("ms"));
    addRow(QStringLiteral("empty Qt Widgets window, memory then (RSS)"), emptyMb, QStringLiteral("MB"));
    addRow(QStringLiteral("the same with one line of Chinese text, start to visible"), lineMs, QStringLiteral("ms"));
    addRow(QStringLiteral("the same with one line of Chinese text, memory then (RSS)"), lineMb, QStringLiteral("MB"));
    for (size_t b = 0; b < n; ++b) {
        const QString &pre = builds[b].prefix;
        const QString startTarget = QStringLiteral("<= %1").arg(1.3 * floorMs, 0, 'f', 0);
        addRow(pre + QStringLiteral("start to main window visible"), startMs[b], QStringLiteral("ms"), startTarget,
               [floorMs](double v) { return v <= 1.3 * floorMs; });
        std::vector<double> ratio;
        for (size_t i = 0; i < startMs[b].size() && i < emptyMs.size(); ++i)
            ratio.push_back(startMs[b][i] / emptyMs[i]);
        addRow(pre + QStringLiteral("  the same over the empty window's, run by run"), ratio, QStringLiteral("times"),
               QStringLiteral("<= 1.3"), [](double v) { return v <= 1.3; });
        addRow(pre + QStringLiteral("memory then, before any web view (RSS, all processes)"), startMb[b],
               QStringLiteral("MB"), QStringLiteral("<= 40"), [](double v) { return v <= 40; });
        addRow(pre + QStringLiteral("memory then, before any web view (PSS, all processes)"), startPss[b],
               QStringLiteral("MB"));
        addRow(pre + QStringLiteral("memory then, before any web view (each page once)"), startOnce[b],
               QStringLiteral("MB"));
        addRow(pre + QStringLiteral("memory after the three web views showed their pages"), webMb[b],
               QStringLiteral("MB"));
        addRow(pre + QStringLiteral("memory after the three web views showed their pages (PSS)"), webPss[b],
               QStringLiteral("MB"), QStringLiteral("<= 180"), [](double v) { return v <= 180; });
        addRow(pre + QStringLiteral("memory after the three web views showed their pages (each page once)"),
               webOnce[b], QStringLiteral("MB"), QStringLiteral("<= 200"), [](double v) { return v <= 200; });
        addRow(pre + QStringLiteral("idle, all four sources monitored (all processes)"), idle[b],
               QStringLiteral("% of a core"), QStringLiteral("<= 0.3"), [](double v) { return v <= 0.3; });
        if (!trayIdle[b].empty())
            addRow(pre + QStringLiteral("idle, the same hidden in the tray"), trayIdle[b], QStringLiteral("% of a core"),
                   QStringLiteral("<= 0.1"), [](double v) { return v <= 0.1; });
    }

    if (soakMinutes <= 0 || startOnly)
        return;
    // The soak: the pages shown, all four sources monitored, the stand-in's
    // content changing every minute, the quick report in view.
    for (size_t b = 0; b < n; ++b) {
        RealProgram soak(builds[b].binDir, {QStringLiteral("--change-minutes"), QStringLiteral("1")});
        soak.start();
        waitUntilQuiet(soak.pid());
        showThePages(at);
        monitorAllFour(at);
        std::fprintf(stderr, "  %ssoak of %d min:\n", qPrintable(builds[b].prefix), soakMinutes);
        const double cpu = watchCpu(soak.pid(), soakMinutes * 60, "processor over the soak");
        printMemoryBreakdown(soak.pid(), "processes after it");
        keepShot(QStringLiteral("after-soak") + QString(builds[b].prefix).remove(QLatin1Char(' ')).replace(QLatin1Char(':'), QLatin1Char('-')));
        const QString what = QStringLiteral("memory after %1 min monitoring with the pages shown").arg(soakMinutes);
        addRow(builds[b].prefix + what + QStringLiteral(" (RSS)"), {treeRssMb(soak.pid())}, QStringLiteral("MB"));
        addRow(builds[b].prefix + what + QStringLiteral(" (PSS)"), {treePssMb(soak.pid())}, QStringLiteral("MB"),
               QStringLiteral("<= 250"), [](double v) { return v <= 250; });
        addRow(builds[b].prefix + what + QStringLiteral(" (each page once)"), {treeUniqueMb(soak.pid())},
               QStringLiteral("MB"));
        addRow(builds[b].prefix + QStringLiteral("processor over that soak, content changing each minute"), {cpu},
               QStringLiteral("% of a core"));
        soak.stop();
    }
}

// --- fixtures ----------------------------------------------------------------------

// A world-map-like picture: sea, land, plate lines, quake dots, and noise
// enough to make it as large as a real map.
QImage mapPicture(int width, int height, int variant)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 80, 160));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 150, 70));
    const double sx = width / 600.0, sy = height / 300.0;
    p.drawEllipse(QRectF(60 * sx, 40 * sy, 150 * sx, 110 * sy));
    p.drawEllipse(QRectF(120 * sx, 150 * sy, 80 * sx, 120 * sy));
    p.drawEllipse(QRectF(260 * sx, 30 * sy, 260 * sx, 120 * sy));
    p.drawEllipse(QRectF(300 * sx, 140 * sy, 90 * sx, 110 * sy));
    p.setPen(QPen(QColor(200, 60, 60), 2));
    for (int x = 0; x < width; x += 40)
        p.drawLine(x, height / 2 + (x % 80) - 40, x + 40, height / 2 + ((x + 40) % 80) - 40);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 80; ++i) {
        p.setBrush(i % 3 ? QColor(255, 220, 0) : QColor(255, 0, 0));
        p.drawEllipse((i * 97 + variant * 13) % width, (i * 61 + variant * 7) % height, 4 + i % 5, 4 + i % 5);
    }
    p.end();
    QRandomGenerator random{quint32(variant)};
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2)
            if (random.bounded(4) == 0)
                image.setPixel(x, y, image.pixel(x, y) ^ 0x101010);
    return image;
}

// A GIF map of about `bytes` (within 3 %); variants differ in size.
QByteArray gifMapOfSize(int bytes, int variant)
{
    int height = 300;
    QByteArray gif;
    for (int attempt = 0; attempt < 20; ++attempt) {
        gif = EncodeGif(mapPicture(2 * height, height, 1), variant);
        if (std::abs(gif.size() - bytes) < bytes / 33)
            break;
        height = qMax(20, int(height * std::sqrt(double(bytes) / double(gif.size()))));
    }
    return gif;
}

// A quick-report home page (UTF-8) of at least `bytes`: the site's page with
// its table grown to that size. Variants differ in size.
QByteArray homePageOfSize(const QString &fixture, int bytes, int variant)
{
    const QByteArray page = readFile(fixture);
    const int tableStart = page.indexOf("\t<tr>");
    const int tableEnd = page.indexOf("</table>");
    if (tableStart < 0 || tableEnd < 0)
        qFatal("unexpected home page fixture %s", qPrintable(fixture));
    const QByteArray rows = page.mid(tableStart, tableEnd - tableStart);
    QByteArray table;
    for (int n = 0; table.size() + page.size() < bytes; ++n)
        table += QByteArray(rows).replace("20100820140305", QByteArray::number(20100820140305LL + n));
    table += QByteArray(variant, ' ') + "<!-- " + QByteArray::number(variant) + " -->\n";
    return page.left(tableStart) + table + page.mid(tableEnd);
}

// A home page whose event table holds `gbkBytes` bytes of GBK text with the
// bytes of 地图 out of alignment at every second character.
QByteArray adversarialPage(int gbkBytes)
{
    QByteArray run("\xB0");
    while (run.size() + 4 < gbkBytes)
        run += "\xB5\xD8\xCD\xBC";
    run += "\xB5";
    const QByteArray hidden = "<input type=\"hidden\" name=\"eqDetailId\" id=\"eqDetailId\" />";
    return "<html><head><title>t</title></head><body><form>" + hidden + "<table><tr><td>"
        + Ansi::toUnicode(run).toUtf8() + "</td></tr></table><ul class=\"detailListNote\"><li>x</li></ul></body></html>";
}

// --- the server for the in-process figures (a child process) ------------------------

int serve(const QString &fixture)
{
    LoopbackServer server;
    if (!server.listen())
        return 1;
    static const QByteArray maps[2] = {gifMapOfSize(150 * 1024, 1), gifMapOfSize(150 * 1024, 2)};
    static const QByteArray pages[2] = {homePageOfSize(fixture, 300 * 1024, 1), homePageOfSize(fixture, 300 * 1024, 2)};
    static std::atomic<int> mapCount{0}, pageCount{0};
    static std::atomic<bool> sameMap{false};
    server.setBody(QStringLiteral("/seismon/"), "<html>ok</html>");
    // Two maps in turn (every refresh a change), until /same-map is asked
    // for: from then on the first one only.
    server.setHandler(QStringLiteral("/seismon/views/eveday/imgs/topMap.eveday.gif"), [](const QString &, const QString &) {
        LoopbackServer::Response r;
        r.headers = {{"Content-Type", "image/gif"}};
        r.body = sameMap ? maps[0] : maps[mapCount++ % 2];
        return r;
    });
    server.setHandler(QStringLiteral("/same-map"), [](const QString &, const QString &) {
        sameMap = true;
        LoopbackServer::Response r;
        r.body = "ok";
        return r;
    });
    // A body that never ends, in chunks, as fast as the client takes it.
    LoopbackServer::Response endless;
    endless.body = QByteArray(256 * 1024, 'x');
    endless.chunkBytes = 64 * 1024;
    endless.endless = true;
    server.setResponse(QStringLiteral("/endless"), endless);
    server.setBody(QStringLiteral("/m/list.jsp"), "<html>ok</html>");
    server.setHandler(QStringLiteral("/index.jsp"), [](const QString &, const QString &) {
        LoopbackServer::Response r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = pages[pageCount++ % 2];
        return r;
    });
    std::printf("PORT %u %lld %lld\n", server.port(), static_cast<long long>(maps[0].size()),
                static_cast<long long>(pages[0].size()));
    std::fflush(stdout);
    // Serves from its own thread until the parent closes our input.
    while (std::getchar() != EOF) {
    }
    return 0;
}

// --- the in-process figures --------------------------------------------------------

// Resident memory of this process: now, and its peak since the last reset.
double residentMb(const char *field)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/self/status")).split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return qQNaN();
}

void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        qFatal("cannot reset the peak resident memory");
}

// Spins without serving events, as a long handler on the window's thread does.
void busyFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
    }
}

// The peak resident memory a capped fetch of an endless body adds, with the
// waiting thread free and with it busy for a second in the middle.
void measureCappedFetch(const QString &host, int runs)
{
    for (const int busyMs : {0, 1000}) {
        std::vector<double> grownMb;
        for (int i = 0; i < runs; ++i) {
            FetchRequest request;
            request.url = QUrl(QStringLiteral("http://") + host + QStringLiteral("/endless"));
            request.maxBytes = NetLimits::kMaxBodyBytes;
            request.timeoutMs = NetLimits::kFetchTimeoutMs;
            QTimer busy;
            busy.setSingleShot(true);
            QObject::connect(&busy, &QTimer::timeout, [busyMs] { busyFor(busyMs); });
            if (busyMs > 0)
                busy.start(20);
            resetPeakResident();
            const double before = residentMb("VmRSS:");
            const FetchResult result = Fetch(request);
            if (result.ok)
                qFatal("an endless body was accepted");
            grownMb.push_back(residentMb("VmHWM:") - before);
        }
        addRow(busyMs ? QStringLiteral("capped endless fetch, waiting thread busy 1 s: peak RSS added")
                      : QStringLiteral("capped endless fetch (32 MiB cap): peak RSS added"),
               grownMb, QStringLiteral("MB"), QStringLiteral("< 96"), [](double v) { return v < 96; });
    }
}

template <typename T>
T *control(QWidget *form, const char *name)
{
    T *found = form->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// The quick-report rewrite alone on 1 MB pages.
void measureRewrite(const QString &fixture, const QString &host, int runs)
{
    // The rewrite alone on a 1 MB page.
    const QByteArray big = Ansi::fromUtf8(homePageOfSize(fixture, 1024 * 1024, 1));
    std::vector<double> mbps;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray out = ChinaPageText::RewriteQuickReport(big, host.toLatin1());
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (out.isEmpty())
            qFatal("the rewrite gave nothing");
        mbps.push_back(double(big.size()) / (1024.0 * 1024.0) / s);
    }
    addRow(QStringLiteral("quick-report rewrite alone, %1 KB page").arg(big.size() / 1024), mbps,
           QStringLiteral("MB/s"), QStringLiteral(">= 300"), [](double v) { return v >= 300; });

    // The worst case for the search: the page converts to 1 MiB of GBK text
    // that is one run of double-byte characters, B0 B5 | D8 CD | BC B5 | D8 CD
    // | BC B5 ..., holding the bytes of 地图 (B5 D8 CD BC) on every second
    // byte, so every hit of the map text is misaligned. Timed from the UTF-8
    // page, as it arrives, through the whole rewrite.
    const QByteArray adversarial = adversarialPage(1024 * 1024);
    std::vector<double> worstMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray out = ChinaPageText::RewriteQuickReport(Ansi::fromUtf8(adversarial), host.toLatin1());
        worstMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (out.size() < 1024 * 1024)
            qFatal("the adversarial page lost its table");
    }
    addRow(QStringLiteral("quick-report rewrite, adversarial page (%1 KB UTF-8, 1 MiB GBK)")
               .arg(adversarial.size() / 1024),
           worstMs, QStringLiteral("ms"), QStringLiteral("<= 50"), [](double v) { return v <= 50; });
}

// `only`: "fetch" or "rewrite" gives just those rows, "local" the station
// refresh, the check step and the replay frames; empty gives all.
void measureInProcess(const QString &fixture, int runs, const QString &only)
{
    std::fprintf(stderr, "the program's classes in this process:\n");
    PrepareTestEnvironment();

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), fixture});
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(30000))
        line += server.readAllStandardOutput();
    const QList<QByteArray> port = line.trimmed().split(' ');
    if (port.size() != 4 || port.at(0) != "PORT")
        qFatal("the server did not start: %s", line.constData());
    const QString host = QStringLiteral("127.0.0.1:") + QString::fromLatin1(port.at(1));
    if (only.isEmpty() || only == QLatin1String("fetch"))
        measureCappedFetch(host, runs);
    const bool local = only == QLatin1String("local");
    if (!only.isEmpty() && !local) {
        if (only == QLatin1String("rewrite"))
            measureRewrite(fixture, host, runs);
        server.closeWriteChannel();
        server.waitForFinished(5000);
        return;
    }

    TestProgramDir dir;
    dir.copyContent();
    dir.writeSources({{QStringLiteral("iris"), host}, {QStringLiteral("ceic"), host}});
    RecordingAlarmOutput alarms; // nothing heard or shown
    TForm1 form(&alarms);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the window did not show");

    // Station 1, monitored, without the alarm sequence (its sound waits).
    control<QCheckBox>(&form, "CheckBox_1_PlaySound")->setChecked(false);
    auto *monitor = control<QCheckBox>(&form, "CheckBox_1_Monitor");
    monitor->setChecked(true);
    auto *refresh = control<QPushButton>(&form, "Button_1_Refresh");
    std::vector<double> wall, cpu, refreshMainCpu;
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer t;
        const double c0 = processCpuMs(), m0 = threadCpuMs();
        t.start();
        ClickFromCode(refresh);
        QCoreApplication::processEvents(); // the new map is drawn
        if (i == 0)
            continue; // the first one warms the network access up
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(processCpuMs() - c0);
        refreshMainCpu.push_back(threadCpuMs() - m0);
    }
    const QString mapKb = QString::number(port.at(2).toLongLong() / 1024);
    {
        const auto *shown = control<PictureBox>(&form, "Image_1_Map");
        std::fprintf(stderr, "the station map: %d x %d, shown in %d x %d\n", shown->picture().width(),
                     shown->picture().height(), shown->width(), shown->height());
    }
    addRow(QStringLiteral("station refresh, %1 KB map, local work (CPU)").arg(mapKb), cpu, QStringLiteral("ms"),
           QStringLiteral("<= 5"), [](double v) { return v <= 5; });
    addRow(QStringLiteral("  of which the user-interface thread"), refreshMainCpu, QStringLiteral("ms"));
    addRow(QStringLiteral("station refresh, %1 KB map, wall time on 127.0.0.1").arg(mapKb), wall,
           QStringLiteral("ms"));

    // The same, the map unchanged from one refresh to the next (most
    // refreshes): the first refresh after the switch brings a change.
    {
        FetchRequest request;
        request.url = QUrl(QStringLiteral("http://") + host + QStringLiteral("/same-map"));
        if (!Fetch(request).ok)
            qFatal("the server did not switch to one map");
    }
    std::vector<double> sameCpu;
    for (int i = 0; i < runs + 1; ++i) {
        const double c0 = processCpuMs();
        ClickFromCode(refresh);
        QCoreApplication::processEvents();
        if (i > 0)
            sameCpu.push_back(processCpuMs() - c0);
    }
    addRow(QStringLiteral("station refresh, map unchanged, local work (CPU) (new row)"), sameCpu, QStringLiteral("ms"));

    // The check step with 10,000 snapshots in the day folder.
    const QString day = dir.filePath(QStringLiteral("temp/1/") + DateFolderName(QDate::currentDate()));
    QDir().mkpath(day);
    for (int n = 1; n <= 10000; ++n) {
        QFile f(QStringLiteral("%1/%2.gif").arg(day).arg(n));
        if (!f.exists() && (!f.open(QIODevice::WriteOnly) || f.write("GIF89a") != 6))
            qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    auto *check = control<QPushButton>(&form, "Button_1_Check");
    std::vector<double> checkMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        ClickFromCode(check);
        checkMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    addRow(QStringLiteral("check step, 10,000 snapshots in the day folder"), checkMs, QStringLiteral("ms"),
           QStringLiteral("<= 4"), [](double v) { return v <= 4; });

    if (!local)
        measureRewrite(fixture, host, runs);

    // One replay frame: decode the snapshot and show it, stretched, in the
    // replay page's picture.
    auto *picture = control<PictureBox>(&form, "Image3");
    control<QTabWidget>(&form, "PageControl3")->setCurrentWidget(control<QWidget>(&form, "TabSheet14"));
    QCoreApplication::processEvents();
    std::fprintf(stderr, "the replay picture: %d x %d, window %d x %d\n", picture->width(), picture->height(),
                 form.width(), form.height());
    struct Frame {
        const char *name;
        const char *station;
        QByteArray bytes;
    };
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        mapPicture(1280, 640, 3).save(&buffer, "JPG", 85);
    }
    const Frame frames[] = {
        {"replay frame, 600 x 300 GIF (decode and show)", "1", EncodeGif(mapPicture(600, 300, 2), 2)},
        {"replay frame, 1280 x 640 JPEG (decode and show)", "3", jpeg},
    };
    for (const Frame &frame : frames) {
        const SnapshotKind &kind = SnapshotKindOf(QLatin1String(frame.station));
        const QString path = dir.filePath(QStringLiteral("frame.") + QLatin1String(frame.station == QByteArray("1") ? "gif" : "jpg"));
        WriteTestFile(path, frame.bytes);
        const QImage probe = DecodeSnapshot(path, kind);
        if (probe.isNull() || probe.width() != (QByteArray(kind.format) == "gif" ? 600 : 1280))
            qFatal("%s does not decode as it should", frame.name);
        std::vector<double> ms;
        for (int i = 0; i < std::max(runs, 50); ++i) {
            QElapsedTimer t;
            t.start();
            picture->setPicture(DecodeSnapshot(path, kind));
            picture->repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // The JPEG frame has the tighter goal; the GIF one keeps the old.
        const double goal = QByteArray(frame.station) == "3" ? 4 : 10;
        addRow(QString::fromUtf8(frame.name), ms, QStringLiteral("ms"), QStringLiteral("<= %1").arg(goal),
               [goal](double v) { return v <= goal; });

        // In a playback the next frame is decoded and scaled to the picture
        // while the one before it shows: what is left when its time comes is
        // setting it and drawing it, timed here (the decoding and scaling of
        // each frame happen before the clock starts, a new picture every time).
        std::vector<double> playMs;
        for (int i = 0; i < std::max(runs, 50); ++i) {
            const QImage image = DecodeSnapshot(path, kind);
            const QImage drawn = picture->prepared(image);
            QElapsedTimer t;
            t.start();
            picture->setPicture(image, drawn);
            picture->repaint();
            playMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        addRow(QString::fromUtf8(frame.name).replace(QStringLiteral("replay frame"), QStringLiteral("playback frame"))
                   .replace(QStringLiteral("decode and show"), QStringLiteral("shown, prepared ahead")),
               playMs, QStringLiteral("ms"));
    }

    if (local) {
        server.closeWriteChannel();
        server.waitForFinished(5000);
        return;
    }
    // The quick report, last: the first refresh loads the web engine into this
    // process, whose threads would disturb the figures above. That first
    // refresh is left out.
    control<QCheckBox>(&form, "CheckBox_Info_PlaySound")->setChecked(false);
    auto *infoRefresh = control<QPushButton>(&form, "Button_Info_Refresh");
    wall.clear();
    cpu.clear();
    std::vector<double> mainCpu;
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer t;
        const double c0 = processCpuMs(), m0 = threadCpuMs();
        t.start();
        ClickFromCode(infoRefresh);
        const double w = double(t.nsecsElapsed()) / 1e6, c = processCpuMs() - c0, m = threadCpuMs() - m0;
        QTest::qWait(1500); // the view's own loading (other threads) is not part of the refresh
        if (i == 0)
            continue;
        wall.push_back(w);
        cpu.push_back(c);
        mainCpu.push_back(m);
    }
    const QString pageKb = QString::number(port.at(3).toLongLong() / 1024);
    addRow(QStringLiteral("quick-report refresh, %1 KB page, local work (CPU)").arg(pageKb), cpu, QStringLiteral("ms"));
    addRow(QStringLiteral("  of which the user-interface thread"), mainCpu, QStringLiteral("ms"));
    addRow(QStringLiteral("quick-report refresh, %1 KB page, wall time on 127.0.0.1").arg(pageKb), wall,
           QStringLiteral("ms"));
    server.closeWriteChannel();
    server.waitForFinished(5000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--serve") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return serve(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QString binDir, fixture, only;
    QString beforeBinDir;
    int runs = 7, idleRuns = 3, idleSeconds = 60, soakMinutes = 10;
    bool inProcess = true;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--bin"))
            binDir = args[i + 1];
        else if (args[i] == QLatin1String("--fixture"))
            fixture = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--idle-runs"))
            idleRuns = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--idle-seconds"))
            idleSeconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--shots"))
            g_shotFolder = args[i + 1];
        else if (args[i] == QLatin1String("--soak-minutes"))
            soakMinutes = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--before-bin"))
            beforeBinDir = args[i + 1];
        else if (args[i] == QLatin1String("--in-process"))
            inProcess = args[i + 1] != QLatin1String("no");
    }
    if (binDir.isEmpty() || fixture.isEmpty()) {
        std::fprintf(stderr, "usage: quorvane_bench --bin <build>/bin --fixture tests/data/china_index.html "
                             "[--runs N] [--idle-runs N] [--idle-seconds S] [--soak-minutes M] "
                             "[--before-bin <other build>/bin] [--in-process no] [--shots DIR] "
                             "[--only fetch|rewrite|start|local]\n");
        return 2;
    }

    if (idleRuns >= 0 && (only.isEmpty() || only == QLatin1String("start"))) {
        std::vector<Build> builds{{QString(), binDir}};
        if (!beforeBinDir.isEmpty())
            builds.insert(builds.begin(), Build{QStringLiteral("before: "), beforeBinDir});
        measureRealProgram(builds, runs, idleRuns, idleSeconds, soakMinutes, only == QLatin1String("start"));
    }
    if (inProcess && only != QLatin1String("start"))
        measureInProcess(fixture, runs, only);

    std::printf("cores: %d   Qt: %s   runs per figure: median of the count shown\n\n",
                QThread::idealThreadCount(), qVersion());
    std::printf("| %-62s | %12s | %-12s | %-8s | %-4s |\n", "what", "median", "unit", "target", "runs");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(64, '-').constData(), QByteArray(14, '-').constData(),
                QByteArray(14, '-').constData(), QByteArray(10, '-').constData(), QByteArray(6, '-').constData());
    for (const Row &r : g_rows)
        std::printf("| %-62s | %12.2f | %-12s | %-8s | %4d |\n", qPrintable(r.item), r.value, qPrintable(r.unit),
                    qPrintable(r.target.isEmpty() ? QString() : r.target + (r.met ? QString() : QStringLiteral(" MISSED"))),
                    r.runs);
    return 0;
}
