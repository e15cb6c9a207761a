// How long the China map page takes to show after a refresh, with the
// offline base map: from the click on the refresh button to the first frame
// painted after the page has loaded (its scripts, the base map's data files,
// the map with its layers and the quakes). Not a test: run it by hand on an
// idle machine, under an X display.
//
//   china_map_page --bin <build>/bin --fixture tests/data/china_index.html [--runs N]
//
// The home page comes from a server on 127.0.0.1 in this process; the program's
// own window and classes do the rest. The first refresh also loads the web
// engine and starts its processes, so it is given apart.
#include "BenchSupport.h"
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "platform/controls/BrowserView.h"
#include "platform/controls/Controls.h"
#include "platform/desktop/PopupNotice.h"
#include "platform/desktop/SoundPlayer.h"
#include "RecordingAlarmOutput.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

template <typename T>
T *control(QWidget *form, const char *name)
{
    T *found = form->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

struct Refresh {
    double shownMs;   // click to the first frame painted with the page loaded
    double loadMs;    // in the engine: navigation start to the end of the load event
    double baseMapMs; // of which making the base map: its shapes packed, its first picture drawn
};

Refresh refreshOnce(BrowserView *view, QPushButton *refresh)
{
    QSignalSpy loaded(view, &BrowserView::downloadComplete);
    QElapsedTimer t;
    t.start();
    ClickFromCode(refresh);
    if (!loaded.wait(60000))
        qFatal("the page did not load");
    // The base map is drawn on the next animation frame after the load;
    // the second frame is the first one painted with it.
    evaluate(view, QStringLiteral("window.shownAfterRefresh = false;"
                                  "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                  " window.shownAfterRefresh = true; }); }); true"));
    while (!evaluate(view, QStringLiteral("window.shownAfterRefresh")).toBool())
        QTest::qWait(2);
    Refresh r;
    r.shownMs = double(t.nsecsElapsed()) / 1e6;
    if (evaluate(view, QStringLiteral("!!(window.quakeBaseMap && quakeBaseMap.provinces.getLayers().length == 34"
                                      " && document.querySelectorAll('.leaflet-marker-icon').length > 0)"))
            .toBool()
        == false)
        qFatal("the page shows no base map or no quakes");
    r.loadMs = evaluate(view, QStringLiteral("performance.getEntriesByType('navigation')[0].loadEventEnd")).toDouble();
    r.baseMapMs = evaluate(view, QStringLiteral("performance.getEntriesByName('basemap')[0].duration")).toDouble();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QString binDir, fixture;
    int runs = 7;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--bin"))
            binDir = args[i + 1];
        else if (args[i] == QLatin1String("--fixture"))
            fixture = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    if (binDir.isEmpty() || fixture.isEmpty()) {
        std::fprintf(stderr, "usage: china_map_page --bin <build>/bin --fixture tests/data/china_index.html [--runs N]\n");
        return 2;
    }

    binDir = QFileInfo(binDir).absoluteFilePath();
    fixture = QFileInfo(fixture).absoluteFilePath();
    PrepareTestEnvironment();
    LoopbackServer server;
    if (!server.listen())
        qFatal("no server");
    server.setBody(QStringLiteral("/m/list.jsp"), "<html><body>list</body></html>");
    server.setBody(QStringLiteral("/index.jsp"), ReadTestFile(fixture), "text/html; charset=utf-8");

    // The program's folder as the build lays it out: content, map library
    // and base map.
    TestProgramDir dir;
    copyPlugins(binDir, dir);
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("Plugins/Maps/data/provinces.js"))))
        qFatal("no base map in %s", qPrintable(binDir));
    dir.writeSources({{QStringLiteral("ceic"), server.hostAndPort()}});

    RecordingAlarmOutput alarms; // nothing heard or shown
    TForm1 form(&alarms);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the window did not show");
    ClickFromCode(control<QPushButton>(&form, "Button_LoadMb"));
    control<QTabWidget>(&form, "PageControl3")->setCurrentWidget(control<QWidget>(&form, "TabSheet3"));
    auto *view = control<BrowserView>(&form, "WebBrowser2");
    auto *refresh = control<QPushButton>(&form, "Button_CEM_Refresh");

    const Refresh first = refreshOnce(view, refresh);
    std::vector<double> shown, load, baseMap;
    for (int i = 0; i < runs; ++i) {
        QTest::qWait(500);
        const Refresh r = refreshOnce(view, refresh);
        shown.push_back(r.shownMs);
        load.push_back(r.loadMs);
        baseMap.push_back(r.baseMapMs);
    }

    std::printf("| %-62s | %8s | %-5s | %-8s | %-4s |\n", "what", "median", "unit", "target", "runs");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(64, '-').constData(), QByteArray(10, '-').constData(),
                QByteArray(7, '-').constData(), QByteArray(10, '-').constData(), QByteArray(6, '-').constData());
    const auto row = [](const char *what, double v, const char *target, bool met, int n) {
        std::printf("| %-62s | %8.0f | %-5s | %-8s | %4d |\n", what, v, "ms",
                    qPrintable(QString::fromLatin1(target) + (met ? QString() : QStringLiteral(" MISSED"))), n);
    };
    row("China map refresh to page shown, first (engine starts)", first.shownMs, "", true, 1);
    row("China map refresh to page shown", median(shown), "< 1500", median(shown) < 1500, runs);
    row("  of which loading the page in the engine", median(load), "", true, runs);
    row("  of which making the base map (shapes packed, first drawing)", median(baseMap), "", true, runs);
    return 0;
}
