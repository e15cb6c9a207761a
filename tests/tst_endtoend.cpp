// The built program, run as a user runs it: copied with its content files into
// a fresh program folder, pointed at the local stand-in for the outside
// sources, started under the test's X display and worked with real pointer
// clicks (xdotool) on its real window.
#include "ProgramFolder.h"
#include "ui/Unit1_Controls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>

namespace {

const QString kBinDir = QStringLiteral(QUORVANE_BIN_DIR);
const QString kWindowName = QStringLiteral("^QuorvaneVer");
constexpr int kStartTimeoutMs = 30000;
constexpr int kRefreshTimeoutMs = 20000;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs xdotool; what it printed goes to `output`. A search that finds
// nothing fails quietly.
bool xdotool(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (args.constFirst() != QLatin1String("search"))
            qWarning("xdotool %s: %s", qPrintable(args.join(QLatin1Char(' '))), p.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

// The visible top-level windows of the program (its title starts with the
// product name and version).
QStringList programWindows()
{
    QString ids;
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kWindowName}, &ids);
    return ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QSize windowSize(const QString &window)
{
    static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    QString text;
    xdotool({QStringLiteral("getwindowgeometry"), window}, &text);
    const auto m = geometry.match(text);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// The program's main window, looked up for every action.
QString programWindow()
{
    const QStringList windows = programWindows();
    return windows.size() == 1 ? windows.constFirst() : QString();
}

// A press and release of the left button at `pos` in the main window's client
// area.
bool clickAt(const QPoint &pos)
{
    const QString window = programWindow();
    return !window.isEmpty() && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                    QString::number(pos.x()), QString::number(pos.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// What a window manager sends when the user presses a window's close box:
// WM_PROTOCOLS / WM_DELETE_WINDOW. There is no window manager under the test
// display, so the test sends it. libxcb is already loaded by Qt's xcb plugin.
bool pressCloseBox()
{
    const QString window = programWindow();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (window.isEmpty() || !x11 || !xcb)
        return false;
    const auto internAtom = reinterpret_cast<decltype(&xcb_intern_atom)>(dlsym(xcb, "xcb_intern_atom"));
    const auto internAtomReply =
        reinterpret_cast<decltype(&xcb_intern_atom_reply)>(dlsym(xcb, "xcb_intern_atom_reply"));
    const auto sendEvent = reinterpret_cast<decltype(&xcb_send_event)>(dlsym(xcb, "xcb_send_event"));
    const auto flush = reinterpret_cast<decltype(&xcb_flush)>(dlsym(xcb, "xcb_flush"));
    if (!internAtom || !internAtomReply || !sendEvent || !flush) {
        dlclose(xcb);
        return false;
    }
    xcb_connection_t *connection = x11->connection();
    const auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply =
            internAtomReply(connection, internAtom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.toULong());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const bool ok = event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE;
    if (ok) {
        sendEvent(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        flush(connection);
    }
    dlclose(xcb);
    return ok;
}

// Processes whose parent is `pid` (the web engine's helpers).
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 candidate = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid)
            children << candidate;
    }
    return children;
}

bool processExists(qint64 pid)
{
    // A zombie no longer runs: only its entry waits for its parent.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// Where the controls the test clicks lie in the window's client area, read
// off the same control tree the program builds, at the window's size.
struct ClickPlaces {
    QPoint station1Tab, station1Monitor, station1Refresh;
    QPoint quickReportTab, quickReportMonitor, quickReportRefresh;
};

ClickPlaces measureClickPlaces(const QSize &clientSize)
{
    QWidget form;
    Form1Controls c;
    BuildForm1Controls(&form, c);
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.resize(clientSize);
    form.show();
    const auto centre = [&form](QWidget *w) { return w->mapTo(&form, w->rect().center()); };
    const auto tab = [&](QWidget *page) {
        QTabBar *bar = c.PageControl3->tabBar();
        return bar->mapTo(&form, bar->tabRect(c.PageControl3->indexOf(page)).center());
    };
    ClickPlaces places;
    c.PageControl3->setCurrentWidget(c.TabSheet12);
    places.station1Tab = tab(c.TabSheet12);
    places.station1Monitor = centre(c.CheckBox_1_Monitor);
    places.station1Refresh = centre(c.Button_1_Refresh);
    c.PageControl3->setCurrentWidget(c.TabSheet26);
    places.quickReportTab = tab(c.TabSheet26);
    places.quickReportMonitor = centre(c.CheckBox_Info_Monitor);
    places.quickReportRefresh = centre(c.Button_Info_Refresh);
    return places;
}

// Clicks a refresh button until `changed` holds: a click while the previous
// refresh is still finishing meets a disabled button and is lost.
bool clickUntil(const QPoint &button, const std::function<bool()> &changed)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!clickAt(button))
            return false;
        if (QTest::qWaitFor(changed, 3000))
            return true;
    }
    return false;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/install-deps installs it)");
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X display (xvfb-run)");
        QVERIFY2(m_folder.isReady(), qPrintable(m_folder.errorString()));
        QVERIFY2(m_folder.startStandIn({QStringLiteral("--change-every"), QStringLiteral("1")}),
                 qPrintable(m_folder.errorString()));
        m_programDir = m_folder.path();
        m_env = m_folder.environment();
        const QSettings sources(QDir(m_programDir).filePath(QStringLiteral("sources.ini")), QSettings::IniFormat);
        m_ceicHost = sources.value(QStringLiteral("hosts/ceic")).toString().toLatin1();
        QVERIFY2(m_ceicHost.startsWith("127.0.0.1:"), m_folder.standInOutput().constData());
    }

    void cleanupTestCase()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(10000))
                m_program.kill();
        }
    }

    void monitoringAsAUserWould()
    {
        m_program.setProcessEnvironment(m_env);
        m_program.setWorkingDirectory(m_programDir);
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(program(), {});
        QVERIFY2(m_program.waitForStarted(5000), qPrintable(m_program.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!programWindows().isEmpty(), kStartTimeoutMs);
        QCOMPARE(programWindows().size(), 1);
        const QSize size = windowSize(programWindow());
        QVERIFY(size.isValid());
        const ClickPlaces at = measureClickPlaces(size);

        // Station 1: its page, then its monitoring box. Ticking refreshes at
        // once and archives the first map as today's first snapshot.
        const QString stationDir = QDir(m_programDir).filePath(QStringLiteral("temp/1"));
        QVERIFY(clickAt(at.station1Tab));
        QVERIFY(clickAt(at.station1Monitor));
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(stationDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1, kRefreshTimeoutMs);
        const QDir day(QDir(stationDir).filePath(
            QDir(stationDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).constFirst()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(day.filePath(QStringLiteral("1.gif"))).size() > 0, kRefreshTimeoutMs);

        // The stand-in has moved on to a new map: a refresh by hand archives
        // it as the second snapshot (and sounds the alarm).
        QVERIFY(clickUntil(at.station1Refresh,
                           [&day] { return QFileInfo(day.filePath(QStringLiteral("2.gif"))).size() > 0; }));
        for (const QString &name : {QStringLiteral("1.gif"), QStringLiteral("2.gif")}) {
            QImageReader reader(day.filePath(name), "gif");
            const QImage map = reader.read();
            QVERIFY2(!map.isNull(), qPrintable(name + QLatin1Char(' ') + reader.errorString()));
            QVERIFY(map.width() > 100 && map.height() > 50);
        }
        QVERIFY(readFile(day.filePath(QStringLiteral("1.gif"))) != readFile(day.filePath(QStringLiteral("2.gif"))));

        // The quick report: its page, then its monitoring box; the rewritten
        // page lands in temp/temp.htm with detail links to the stand-in.
        const QString page = QDir(m_programDir).filePath(QStringLiteral("temp/temp.htm"));
        QVERIFY(clickAt(at.quickReportTab));
        QVERIFY(clickAt(at.quickReportMonitor));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(page).contains("</table>"), kRefreshTimeoutMs);
        const QByteArray firstPage = readFile(page);
        QVERIFY(firstPage.contains("<table"));
        QVERIFY(firstPage.contains("window.open('http://" + m_ceicHost + '/'));
        // And a refresh by hand brings the stand-in's next home page.
        QVERIFY(clickUntil(at.quickReportRefresh, [&page, &firstPage] {
            const QByteArray now = readFile(page);
            return now.contains("</table>") && now != firstPage;
        }));

        // The page is drawn by the web engine in software: its helpers run,
        // and no graphics driver was loaded into the program for them.
        QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(m_program.processId()).isEmpty(), kRefreshTimeoutMs);
        const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(m_program.processId()));
        QVERIFY(!maps.isEmpty());
        QVERIFY2(!maps.contains("_dri.so") && !maps.contains("libLLVM") && !maps.contains("libGLX_mesa"),
                 "a graphics driver is loaded in the program");

        // A second start ends at once and leaves the first as it is.
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.setWorkingDirectory(m_programDir);
        second.start(program(), {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(m_program.state(), QProcess::Running);
        QCOMPARE(programWindows().size(), 1);

        // The close box ends the program, with the web engine's helpers.
        const QList<qint64> helpers = childrenOf(m_program.processId());
        QVERIFY(pressCloseBox());
        QVERIFY(m_program.waitForFinished(20000));
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
        for (qint64 helper : helpers)
            QTRY_VERIFY_WITH_TIMEOUT(!processExists(helper), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(programWindows().isEmpty(), 5000);
    }

private:
    QString program() const { return m_folder.program(); }

    ProgramFolder m_folder{kBinDir};
    QString m_programDir;
    QProcessEnvironment m_env;
    QByteArray m_ceicHost;
    QProcess m_program;
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
