// The early-warning window's figures: message to warning window visible,
// the countdown's error against the computed arrival, and the memory the
// prepared window costs. Not a test: run it by hand under an X display.
//
//   eew_window [--content <content folder>] [--runs N] [--countdown-seconds S]
//              [--show SECONDS [--drill]]   (only shows a warning, or the drill's, for a screenshot)
//
// The message goes the program's way: the feed's text is read and put
// through the rules on a thread of its own, the warning value crosses to the
// user-interface thread in a queued signal, and the presenter fills and maps
// the prepared window. "Visible" is the window's first expose event.
#include "base/eew/EewParsers.h"
#include "base/eew/EewRules.h"
#include "eew/EewAlarmPort.h"
#include "eew/EewBaseMap.h"
#include "eew/EewMapView.h"
#include "eew/EewPresenter.h"
#include "eew/EewTexts.h"
#include "eew/EewWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return qQNaN();
    std::sort(v.begin(), v.end());
    const double at = p * (v.size() - 1);
    const size_t lo = size_t(std::floor(at));
    const size_t hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (at - lo);
}

// Proportional set size of this process, in kB (/proc/self/smaps_rollup).
qint64 pssKb()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

struct SilentPort : EewAlarmPort {
    int alarms = 0;
    void raise(const EewAlarm &) override { ++alarms; }
};

// The engine's side: reads a message and applies the rules on its thread.
class Engine : public QObject
{
    Q_OBJECT
public:
    EewBook book;
    void take(const QByteArray &message)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const EewParsed parsed = ParseEewMessage(message, now);
        if (parsed.kind != EewParsed::Report)
            return;
        EewReport r = parsed.report;
        r.receivedMs = now;
        const EewBook::Outcome out = book.add(r, now, 0);
        if (out.kind == EewBook::Outcome::Shown)
            Q_EMIT warning(out.warning);
    }
Q_SIGNALS:
    void warning(const EewWarning &w);
};

// Notes the moment the window is first exposed after it was mapped.
class ExposeWatch : public QObject
{
public:
    QElapsedTimer *clock = nullptr;
    double exposedAtMs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && exposedAtMs < 0) {
            auto *w = static_cast<QWindow *>(watched);
            if (w->isExposed())
                exposedAtMs = clock->nsecsElapsed() / 1e6;
        }
        return false;
    }
};

// A Sichuan bureau's message as the websocket sends it, the quake `agoMs`
// before now, 60 km from the home below.
QByteArray message(int n, qint64 agoMs)
{
    const QDateTime origin = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - agoMs,
                                                            QTimeZone(8 * 3600));
    const QString text = QStringLiteral(
        "{\"type\":\"sc_eew\",\"ID\":%1,\"EventID\":\"bench%1.0001_1\",\"ReportTime\":\"%2\",\"ReportNum\":1,"
        "\"OriginTime\":\"%2\",\"HypoCenter\":\"四川内江市隆昌市\",\"Latitude\":29.239,\"Longitude\":105.227,"
        "\"Magunitude\":5.6,\"Depth\":10.0,\"MaxIntensity\":7.1}")
                             .arg(n)
                             .arg(origin.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return text.toUtf8();
}

// Whether the screen shows the window's red title bar where it should be.
bool headerOnScreen(const QWidget *window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint at = window->geometry().topLeft() + QPoint(6, 6);
    const QImage pixel = screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    const QColor c = pixel.pixelColor(0, 0);
    return c.red() > 150 && c.green() < 60 && c.blue() < 60;
}

EewHome home()
{
    EewHome h;
    h.set = true;
    h.lat = 29.58;   // Chongqing's Yongchuan, about 60 km away
    h.lon = 105.70;
    return h;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qRegisterMetaType<EewWarning>();
    const QStringList args = app.arguments();
    const auto option = [&args](const char *name, const QString &fallback) {
        const int i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString content = option("--content", QStringLiteral(QUORVANE_SOURCE_DIR "/content"));
    const int runs = option("--runs", QStringLiteral("40")).toInt();
    const int countdownSeconds = option("--countdown-seconds", QStringLiteral("60")).toInt();
    const int showSeconds = option("--show", QStringLiteral("0")).toInt();

    // Something like the main window, with Chinese text, so the fonts are
    // loaded before the baseline.
    QWidget main;
    auto *mainLayout = new QVBoxLayout(&main);
    mainLayout->addWidget(new QLabel(QStringLiteral("地震目录 全球地震 中国地震台网 速报"), &main));
    main.resize(900, 600);
    main.move(0, 0);
    main.show();
    QTest::qWaitForWindowExposed(&main);
    QTest::qWait(300);
    const qint64 before = pssKb();

    auto *window = new EewWindow;
    window->setHome(home());
    window->prepare();
    QTest::qWait(300);
    const qint64 prepared = pssKb();
    EewBaseMap::instance().requestLoad(content + QStringLiteral("/Plugins/Maps/data"));
    QElapsedTimer loadClock;
    loadClock.start();
    while (!EewBaseMap::instance().data())
        QTest::qWait(5);
    const double loadMs = loadClock.nsecsElapsed() / 1e6;
    QTest::qWait(300);
    const qint64 withMap = pssKb();

    SilentPort port;
    EewPresenter presenter(window, &port);
    QThread thread;
    Engine engine;
    engine.book.setHome(home());
    const std::shared_ptr<const EewBaseMapData> map = EewBaseMap::instance().data();
    engine.book.setProvinceLookup([map](double lat, double lon) { return map->provinceAt(lat, lon); });
    engine.moveToThread(&thread);
    QObject::connect(&engine, &Engine::warning, &presenter, &EewPresenter::warningChanged);
    thread.start();

    if (showSeconds > 0) {
        if (args.contains(QLatin1String("--drill"))) {
            // The drill's second report, with a clock 3.4 s off and a second agency.
            EewBook book;
            book.setHome(home());
            book.setProvinceLookup([map](double lat, double lon) { return map->provinceAt(lat, lon); });
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const auto steps = EewDrillScenario(home(), now);
            EewWarning w;
            for (int i = 0; i < 2; ++i)
                w = book.add(steps[i].second, now, 3400).warning;
            EewReport other = steps[1].second;
            other.agency = QStringLiteral("sc");
            other.magnitude = 5.9;
            w.others << other;
            presenter.warningChanged(w);
        } else {
            QMetaObject::invokeMethod(&engine, [&engine] { engine.take(message(1, 9000)); }, Qt::QueuedConnection);
        }
        QTest::qWait(showSeconds * 1000);
        thread.quit();
        thread.wait();
        return 0;
    }

    // 1. Message to window visible.
    std::vector<double> latencies;
    std::vector<double> landMs;
    std::vector<double> onScreenMs;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i) {
        window->dismiss();
        QTest::qWait(150);
        QTest::qWaitFor([window] { return !headerOnScreen(window); }, 2000);
        ExposeWatch watch;
        watch.clock = &clock;
        window->winId();
        window->windowHandle()->installEventFilter(&watch);
        const QByteArray bytes = message(100 + i, 5000);
        const double start = clock.nsecsElapsed() / 1e6;
        QMetaObject::invokeMethod(&engine, [&engine, bytes] { engine.take(bytes); }, Qt::QueuedConnection);
        while (watch.exposedAtMs < 0 && clock.nsecsElapsed() / 1e6 - start < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        window->windowHandle()->removeEventFilter(&watch);
        if (watch.exposedAtMs >= 0)
            latencies.push_back(watch.exposedAtMs - start);
        // On screen: the X server's own pixels show the red title bar.
        while (!headerOnScreen(window) && clock.nsecsElapsed() / 1e6 - start < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        onScreenMs.push_back(clock.nsecsElapsed() / 1e6 - start);
        while (!window->map()->hasBaseMap() && clock.nsecsElapsed() / 1e6 - start < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        landMs.push_back(clock.nsecsElapsed() / 1e6 - start);
    }

    // 2. The countdown against the computed arrival: each change of the
    // shown number against the moment the S wave is that many seconds away.
    window->dismiss();
    QTest::qWait(150);
    std::vector<double> errors;
    int skipped = 0;
    {
        const QByteArray bytes = message(9999, 2000);
        QMetaObject::invokeMethod(&engine, [&engine, bytes] { engine.take(bytes); }, Qt::QueuedConnection);
        QTest::qWaitFor([window] { return window->hasWarning(); }, 2000);
        const qint64 arrival = window->warning().home.sArrivalMs;
        const qint64 offset = window->warning().clockOffsetMs;
        // A distant quake's countdown would outlast the run; this one, 60 km
        // away, runs out in about 15 s, so the warning is shown anew with the
        // arrival moved on, keeping the count going for the whole time.
        qint64 shift = 0;
        int last = -1;
        QObject::connect(window, &EewWindow::countdownChanged, window, [&](const QString &, int n) {
            const double now = double(QDateTime::currentMSecsSinceEpoch()) + offset;
            // The first number after the warning is shown is no change.
            const bool first = last < 0;
            if (!first && n != last - 1)
                ++skipped;
            last = n;
            if (first || n <= 0)
                return;
            // The number n shows from the moment n seconds are left.
            const double ideal = double(arrival + shift) - n * 1000.0;
            errors.push_back((now - ideal) / 1000.0);
        });
        QElapsedTimer run;
        run.start();
        EewWarning w = window->warning();
        while (run.elapsed() < countdownSeconds * 1000) {
            if (window->secondsLeft() < 0.5) {
                shift += 20000;
                w.home.sArrivalMs = arrival + shift;
                last = -1;
                window->showWarning(w);
            }
            QTest::qWait(20);
        }
    }
    window->dismiss();
    thread.quit();
    thread.wait();

    std::vector<double> absErrors;
    for (double e : errors)
        absErrors.push_back(std::abs(e));
    std::printf("| message to warning window visible (median / 95th pct.)     | %6.1f / %6.1f | ms | <= 100 (95th) |\n",
                percentile(latencies, 0.5), percentile(latencies, 0.95));
    std::printf("| message to warning window on screen (its pixels read back; median / 95th pct.) | %6.1f / %6.1f | ms | <= 100 (95th) |\n",
                percentile(onScreenMs, 0.5), percentile(onScreenMs, 0.95));
    std::printf("|   land of the map drawn in (median / 95th pct.)             | %6.1f / %6.1f | ms |  |\n",
                percentile(landMs, 0.5), percentile(landMs, 0.95));
    std::printf("| countdown error against the computed arrival (median / 95th / max) | %.3f / %.3f / %.3f | s | <= 0.1 |\n",
                percentile(absErrors, 0.5), percentile(absErrors, 0.95),
                absErrors.empty() ? qQNaN() : *std::max_element(absErrors.begin(), absErrors.end()));
    std::printf("|   countdown changes measured / numbers skipped               | %zu / %d |  |  |\n", errors.size(),
                skipped);
    std::printf("| memory, window prepared (PSS more than without)              | %.1f | MB | <= 10 |\n",
                (prepared - before) / 1024.0);
    std::printf("| memory, window prepared and base map packed (PSS more)       | %.1f | MB |  |\n",
                (withMap - before) / 1024.0);
    std::printf("|   base map packed (arrays) / read and packed in               | %.1f MB / %.0f ms |  |  |\n",
                map->bytes() / 1048576.0, loadMs);
    std::printf("runs: %d, alarms raised: %d\n", int(latencies.size()), port.alarms);
    delete window;
    return 0;
}

#include "eew_window.moc"
