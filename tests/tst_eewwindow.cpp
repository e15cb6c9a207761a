// The early-warning window and what the user hears: its texts for a shifted
// clock, the countdown that never skips a number, the texts a screen reader
// gets, the drill's three reports through a recording alarm port, the base
// map it draws, and how it stands on a desktop (no keyboard, above a
// full-screen window).
#include "DesktopSession.h"
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "base/catalogue/CatalogueSettings.h"
#include "base/eew/EewEngine.h"
#include "catalogue/CataloguePage.h"
#include "eew/EewRecordPanel.h"
#include "eew/EewService.h"

#include "base/eew/EewIntensity.h"
#include "base/eew/EewRules.h"
#include "base/eew/TravelTimes.h"
#include "eew/EewAlarmPort.h"
#include "eew/EewBaseMap.h"
#include "eew/EewMapView.h"
#include "eew/EewPresenter.h"
#include "eew/EewTexts.h"
#include "eew/EewWindow.h"
#include "RecordingAlarmOutput.h"
#include "alarm/Alarm.h"
#include "platform/desktop/SpeechQueue.h"

#include <QAccessible>
#include <QFile>
#include <QScopeGuard>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// 2024-05-01 12:00:00 Beijing time.
constexpr qint64 kT0 = 1714536000000LL;

// A port that keeps every raised alarm in arrival order. of() picks out one kind and keeps that
// order, which lets the tests count Warning alarms and Tick alarms separately.
struct RecordingPort : EewAlarmPort {
    QList<EewAlarm> alarms;
    void raise(const EewAlarm &alarm) override { alarms << alarm; }
    QList<EewAlarm> of(EewAlarm::Kind kind) const
    {
        QList<EewAlarm> out;
        for (const EewAlarm &a : alarms) {
            if (a.kind == kind)
                out << a;
        }
        return out;
    }
};

// A clock the test moves by hand.
struct ManualClock {
    // The time is kept in a shared pointer, so the function handed to a window reads the value set
    // later through set() or advance(). Values are milliseconds, like kT0.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(kT0);
    std::function<qint64()> function() const
    {
        // The lambda holds its own copy of the pointer, so it keeps the value alive on its own and
        // needs nothing from this object.
        auto n = now;
        return [n] { return *n; };
    }
    void set(qint64 ms) { *now = ms; }
    void advance(qint64 ms) { *now += ms; }
};

// A label that is missing and a label that is hidden both give an empty string. isVisibleTo asks
// whether the label would show once the window itself is shown, so this also works for a window
// that is not yet visible.
QString labelText(const QWidget &w, const char *name)
{
    const auto *l = w.findChild<QLabel *>(QLatin1String(name));
    return l && l->isVisibleTo(&w) ? l->text() : QString();
}

// A warning of a M6.2 quake 120 km from home, the S wave due at
// kT0 + 30 s on the feed's clock.
EewWarning sampleWarning()
{
    // The numbers the text tests rely on: P wave at origin + 18 s and S wave at origin + 30 s.
    // Intensity 5.6 with degree 6 reads "6 度 (5.6)". Distance 120.4 reads "120 公里".
    EewWarning w;
    w.warningId = QStringLiteral("sc|2024001");
    w.report.agency = QStringLiteral("sc");
    w.report.eventId = QStringLiteral("2024001");
    w.report.reportNum = 2;
    w.report.originMs = kT0;
    w.report.lat = 30.0;
    w.report.lon = 103.0;
    w.report.depthKm = 12;
    w.report.magnitude = 6.2;
    w.report.place = QStringLiteral("四川雅安市芦山县");
    w.reportCount = 2;
    w.home.hasHome = true;
    w.home.distanceKm = 120.4;
    w.home.hypoDistanceKm = 121;
    w.home.pArrivalMs = kT0 + 18000;
    w.home.sArrivalMs = kT0 + 30000;
    w.home.intensity = 5.6;
    w.home.degree = 6;
    w.alarm = EewWarning::SoundAndVoice;
    w.speak = true;
    return w;
}

EewHome chengdu()
{
    // Home at 30.66 N, 104.07 E. baseMapPacked checks that provinceAt puts this point in 四川.
    EewHome home;
    home.set = true;
    home.lat = 30.66;
    home.lon = 104.07;
    return home;
}

} // namespace

class TestEewWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
        // m_program is one program folder shared by every test in the class. Its content is copied
        // once here; later tests rely on the alarm sound files being there.
        QVERIFY(m_program.path().size());
        m_program.copyContent();
    }

    // --- texts ---------------------------------------------------------------

    void countdownText_data()
    {
        // The rows show the countdown rounding seconds up: 12.3 gives 13 and 0.05 gives 1. Zero, a
        // negative value and NaN all read as arrived.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("half a minute") << 30.0 << QStringLiteral("横波 30 秒后到达");
        QTest::newRow("just under 13") << 12.3 << QStringLiteral("横波 13 秒后到达");
        QTest::newRow("last tenth") << 0.05 << QStringLiteral("横波 1 秒后到达");
        QTest::newRow("arrives") << 0.0 << QStringLiteral("横波已到达");
        QTest::newRow("passed") << -4.0 << QStringLiteral("横波已到达");
        QTest::newRow("no number") << std::nan("") << QStringLiteral("横波已到达");
    }
    void countdownText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(EewText::countdown(seconds), text);
    }

    void reportTexts_data()
    {
        // The state travels through the data table as an int and is cast back to EewWarning::State
        // in reportTexts.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("drill");
        QTest::addColumn<bool>("depthKnown");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("depth");
        QTest::newRow("active") << int(EewWarning::Active) << false << true << QStringLiteral("四川省地震局 第2报")
                                << QStringLiteral("深度 12 公里");
        QTest::newRow("final") << int(EewWarning::Final) << false << true
                               << QStringLiteral("四川省地震局 第2报 最终报") << QStringLiteral("深度 12 公里");
        QTest::newRow("cancelled") << int(EewWarning::Cancelled) << false << false
                                   << QStringLiteral("四川省地震局 第2报 已取消") << QStringLiteral("深度未知");
        QTest::newRow("drill") << int(EewWarning::Active) << true << true
                               << QStringLiteral("演练 四川省地震局 第2报") << QStringLiteral("深度 12 公里");
    }
    void reportTexts()
    {
        QFETCH(int, state);
        QFETCH(bool, drill);
        QFETCH(bool, depthKnown);
        QFETCH(QString, line);
        QFETCH(QString, depth);
        EewWarning w = sampleWarning();
        w.state = EewWarning::State(state);
        w.isDrill = drill;
        if (!depthKnown)
            w.report.depthKm = std::nan("");
        QCOMPARE(EewText::reportLine(w), line);
        QCOMPARE(EewText::depth(w.report), depth);
    }

    void speechAndLogLine_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("drill");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("log");
        // 17.2 s is rounded up to 18 in both texts. The "arrived" row shows the speech saying the
        // wave has arrived while the log line writes 0 seconds. A cancelled warning's speech names
        // only the place.
        QTest::newRow("coming") << int(EewWarning::Active) << false << 17.2
                                << QStringLiteral("地震预警。四川雅安市芦山县发生6.2级地震，预计本地烈度6度，横波18秒后到达")
                                << QStringLiteral("[预警] 四川省地震局 第2报 M6.2 四川雅安市芦山县 2024-05-01 12:00:00 预计本地烈度6度 横波18秒");
        QTest::newRow("arrived") << int(EewWarning::Active) << false << -3.0
                                 << QStringLiteral("地震预警。四川雅安市芦山县发生6.2级地震，预计本地烈度6度，横波已到达")
                                 << QStringLiteral("[预警] 四川省地震局 第2报 M6.2 四川雅安市芦山县 2024-05-01 12:00:00 预计本地烈度6度 横波0秒");
        QTest::newRow("drill") << int(EewWarning::Active) << true << 9.5
                               << QStringLiteral("演练。地震预警。四川雅安市芦山县发生6.2级地震，预计本地烈度6度，横波10秒后到达")
                               << QStringLiteral("[预警] 四川省地震局 第2报 M6.2 四川雅安市芦山县 2024-05-01 12:00:00 预计本地烈度6度 横波10秒");
        QTest::newRow("cancelled") << int(EewWarning::Cancelled) << false << 5.0
                                   << QStringLiteral("地震预警已取消。四川雅安市芦山县")
                                   << QStringLiteral("[预警] 四川省地震局 第2报 已取消 M6.2 四川雅安市芦山县 2024-05-01 12:00:00");
    }
    void speechAndLogLine()
    {
        QFETCH(int, state);
        QFETCH(bool, drill);
        QFETCH(double, seconds);
        QFETCH(QString, speech);
        QFETCH(QString, log);
        EewWarning w = sampleWarning();
        w.state = EewWarning::State(state);
        w.isDrill = drill;
        QCOMPARE(EewText::speech(w, seconds), speech);
        QCOMPARE(EewText::logLine(w, seconds), log);
    }

    // --- the window's countdown ------------------------------------------------

    // The machine's clock is 4.6 s behind the feed's: the countdown runs on the
    // feed's clock and says that it corrected the machine's.
    void countdownWithShiftedClock()
    {
        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        window.prepare();
        EewWarning w = sampleWarning();
        // The machine's clock is 4600 ms behind the feed's, so the window adds the offset to the
        // time it reads.
        w.clockOffsetMs = 4600;
        // Feed clock: kT0 + 17.7 s, 12.3 s before the S wave.
        clock.set(kT0 + 17700 - 4600);
        window.showWarning(w);
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("横波 13 秒后到达"));
        // The 4.6 s offset is rounded to 5 in the note.
        QCOMPARE(labelText(window, "Eew_ClockNote"), QStringLiteral("本机时钟偏差 5 秒，已校正"));
        QCOMPARE(labelText(window, "Eew_Report"), QStringLiteral("四川省地震局 第2报"));
        QCOMPARE(labelText(window, "Eew_Place"), QStringLiteral("四川雅安市芦山县"));
        QCOMPARE(labelText(window, "Eew_Magnitude"), QStringLiteral("M6.2"));
        QCOMPARE(labelText(window, "Eew_Depth"), QStringLiteral("深度 12 公里"));
        QCOMPARE(labelText(window, "Eew_Origin"), QStringLiteral("发震时间 2024-05-01 12:00:00 (北京时间)"));
        QCOMPARE(labelText(window, "Eew_Intensity"), QStringLiteral("预计本地烈度 6 度 (5.6)"));
        QCOMPARE(labelText(window, "Eew_Degree"), QStringLiteral("VI"));
        QCOMPARE(labelText(window, "Eew_Words"), EewIntensityWords(6));
        QCOMPARE(labelText(window, "Eew_Distance"), QStringLiteral("距您 120 公里"));
        QVERIFY(labelText(window, "Eew_Drill").isEmpty());

        // Frame by frame at the window's pace, through the arrival: every
        // number shows, one after the other.
        QSignalSpy changes(&window, &EewWindow::countdownChanged);
        // shown keeps each value only when it differs from the one before, so a skipped number
        // would leave a gap in the list compared below.
        QList<int> shown;
        for (int i = 0; i < 300; ++i) {
            clock.advance(EewWindow::kFrameMs);
            window.refresh();
            const QString text = labelText(window, "Eew_Countdown");
            // The number is the second space-separated word of the countdown text; the arrival
            // text has no number and counts as 0.
            const int n = text == QStringLiteral("横波已到达") ? 0 : text.split(QLatin1Char(' ')).value(1).toInt();
            if (shown.isEmpty() || shown.last() != n)
                shown << n;
        }
        QCOMPARE(shown, (QList<int>{13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        // The spy is connected after 13 was already on screen, so the changes are 12 down to 0:
        // thirteen signals.
        QCOMPARE(changes.size(), 13);
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("横波已到达"));
        window.dismiss();
    }

    // A cancel ends the warning on screen, and the window goes soon after.
    void cancelledWarningSaysSo()
    {
        ManualClock clock;
        // The cancel is shown at kT0 + 10 s, and the close delay below is measured from that time.
        clock.set(kT0 + 10000);
        EewWindow window;
        window.setClock(clock.function());
        RecordingPort port;
        EewPresenter presenter(&window, &port);
        presenter.warningChanged(sampleWarning());
        EewWarning cancel = sampleWarning();
        cancel.report.reportNum = 3;
        cancel.state = EewWarning::Cancelled;
        presenter.warningChanged(cancel);
        QCOMPARE(labelText(window, "Eew_Report"), QStringLiteral("四川省地震局 第3报 已取消"));
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("预警已取消"));
        QCOMPARE(port.alarms.last().speech, QStringLiteral("地震预警已取消。四川雅安市芦山县"));
        // The cancel alarm carries its speech but no sound.
        QVERIFY(port.alarms.last().sound.isEmpty());
        // No ticks for a cancelled warning.
        const int before = int(port.alarms.size());
        // Twenty seconds of refreshes, passing the time the S wave would have arrived, must raise
        // no new alarm.
        for (int i = 0; i < 40; ++i) {
            clock.advance(500);
            window.refresh();
        }
        QCOMPARE(int(port.alarms.size()), before);
        // The clock is set back past the time the cancel was shown plus kCloseCancelledMs; one
        // frame() then hides the window.
        clock.set(kT0 + 10000 + EewWindow::kCloseCancelledMs + 100);
        window.frame();
        QVERIFY(!window.isVisible());
    }

    void clockWithinTwoSecondsIsNotMentioned()
    {
        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        EewWarning w = sampleWarning();
        // An offset under two seconds in size gets no note. At 2600 ms the note shows 3, the size
        // rounded with the sign dropped.
        w.clockOffsetMs = -1900;
        window.showWarning(w);
        QVERIFY(labelText(window, "Eew_ClockNote").isEmpty());
        w.clockOffsetMs = -2600;
        window.showWarning(w);
        QCOMPARE(labelText(window, "Eew_ClockNote"), QStringLiteral("本机时钟偏差 3 秒，已校正"));
        window.dismiss();
    }

    void withoutHomeNoCountdown()
    {
        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        EewWarning w = sampleWarning();
        // A default EewHomeResult stands for no home. There is then no intensity, no distance and
        // no countdown, and secondsLeft() is NaN.
        w.home = EewHomeResult();
        w.alarm = EewWarning::Silent;
        w.quietReason = EewWarning::NoHome;
        w.report.depthKm = std::nan("");
        window.showWarning(w);
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("设置住地后可显示倒计时"));
        QVERIFY(labelText(window, "Eew_Intensity").isEmpty());
        QVERIFY(labelText(window, "Eew_Distance").isEmpty());
        QCOMPARE(labelText(window, "Eew_Depth"), QStringLiteral("深度未知"));
        QVERIFY(std::isnan(window.secondsLeft()));
        window.dismiss();
    }

    // It closes by itself a minute after the S wave passed home, not before.
    void closesAMinuteAfterTheSWave()
    {
        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        clock.set(kT0 + 10000);
        window.showWarning(sampleWarning());
        QSignalSpy closed(&window, &EewWindow::closed);
        QVERIFY(window.isVisible());
        // Half a second before the S wave at kT0 + 30 s plus kCloseAfterSMs the window stays; half
        // a second after, a direct frame() hides it.
        clock.set(kT0 + 30000 + EewWindow::kCloseAfterSMs - 500);
        window.frame();
        QVERIFY(window.isVisible());
        QVERIFY(closed.isEmpty());
        clock.set(kT0 + 30000 + EewWindow::kCloseAfterSMs + 500);
        window.frame();
        QVERIFY(!window.isVisible());
        // And by its own frames too.
        clock.set(kT0 + 10000);
        // The same warning is shown again. This time the window has to close through its own
        // frames while QTRY runs the event loop.
        window.showWarning(sampleWarning());
        clock.set(kT0 + 30000 + EewWindow::kCloseAfterSMs + 500);
        QTRY_VERIFY(!window.isVisible());
        // Each close emits closed once, with the warning's id as its first argument.
        QCOMPARE(closed.size(), 2);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("sc|2024001"));
    }

    void closeButtonHidesIt()
    {
        EewWindow window;
        window.showWarning(sampleWarning());
        QVERIFY(window.isVisible());
        auto *close = window.findChild<QPushButton *>(QStringLiteral("Eew_Close"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("关闭"));
        close->click();
        // The button hides the window and also drops the warning, so hasWarning() is false.
        QVERIFY(!window.isVisible());
        QVERIFY(!window.hasWarning());
    }

    // A screen reader gets the countdown, the intensity and the place as the
    // texts of ordinary widgets, plain text even when a feed sends markup.
    void accessibleTexts()
    {
        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        EewWarning w = sampleWarning();
        // A place holding markup must be shown literally. PlainText format keeps the tags as text,
        // and the accessible name below equals that text.
        w.report.place = QStringLiteral("<b>四川</b>雅安");
        window.showWarning(w);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const struct {
            const char *name;
            QString text;
        } expected[] = {
            {"Eew_Countdown", QStringLiteral("横波 30 秒后到达")},
            {"Eew_Intensity", QStringLiteral("预计本地烈度 6 度 (5.6)")},
            {"Eew_Place", QStringLiteral("<b>四川</b>雅安")},
            {"Eew_Distance", QStringLiteral("距您 120 公里")},
        };
        for (const auto &e : expected) {
            auto *l = window.findChild<QLabel *>(QLatin1String(e.name));
            QVERIFY(l);
            QCOMPARE(l->textFormat(), Qt::PlainText);
            // The accessible name each label reports must equal the text on screen.
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(l);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), e.text);
        }
        QAccessibleInterface *win = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(win);
        QCOMPARE(win->text(QAccessible::Name), QStringLiteral("地震预警"));
        auto *map = window.findChild<EewMapView *>();
        // The map view has an accessible name of its own.
        QCOMPARE(QAccessible::queryAccessibleInterface(map)->text(QAccessible::Name), QStringLiteral("震中与住地地图"));
        window.dismiss();
    }

    // --- alarms ----------------------------------------------------------------

    // The drill's three reports through the rules, the window and a recording
    // port: the first alarms with tone, speech and log line; the second speaks
    // again because the expected degree at home rose by one; the third (final)
    // only writes its line. Then one tick for each of the last ten seconds.
    void drillThroughTheSamePath()
    {
        // The base map loads in the background; QTRY waits for the data. The shared pointer taken
        // afterwards keeps the data alive for the province lookup lambda.
        EewBaseMap::instance().requestLoad(QStringLiteral(QUORVANE_CONTENT_DIR "/Plugins/Maps/data"));
        QTRY_VERIFY(EewBaseMap::instance().data());
        const std::shared_ptr<const EewBaseMapData> map = EewBaseMap::instance().data();

        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        window.setHome(chengdu());
        RecordingPort port;
        EewPresenter presenter(&window, &port);
        EewBook book;
        book.setHome(chengdu());
        book.setProvinceLookup([map](double lat, double lon) { return map->provinceAt(lat, lon); });

        // Each step pairs an offset from kT0 in milliseconds with a report. The clock is moved to
        // each offset, and the report is stamped as received at that time.
        const QList<QPair<qint64, EewReport>> steps = EewDrillScenario(chengdu(), kT0);
        QCOMPARE(steps.size(), 3);
        QList<EewWarning> warnings;
        for (const auto &step : steps) {
            clock.set(kT0 + step.first);
            EewReport r = step.second;
            // The same as *clock.now: the time just set.
            r.receivedMs = clock.now.operator*();
            // Every report of the drill must come out as Shown and be passed straight to the
            // presenter, the way the service would do it.
            const EewBook::Outcome out = book.add(r, *clock.now, 0);
            QCOMPARE(out.kind, EewBook::Outcome::Shown);
            warnings << out.warning;
            presenter.warningChanged(out.warning);
            QVERIFY(window.isVisible());
            QCOMPARE(labelText(window, "Eew_Drill"), QStringLiteral(" 演练 "));
        }
        // The scenario: M6.0 80 km away, 10 km deep, three reports.
        const EewWarning last = warnings.last();
        QCOMPARE(last.report.magnitude, 6.0);
        QCOMPARE(qRound(last.home.distanceKm), 80);
        QCOMPARE(last.report.depthKm, 10.0);
        QCOMPARE(last.state, EewWarning::Final);
        QCOMPARE(labelText(window, "Eew_Report"), QStringLiteral("演练 中国地震台网 第3报 最终报"));
        QCOMPARE(labelText(window, "Eew_Place"), QStringLiteral("演练震中（住地东北约80公里）"));

        // Sichuan's relation: degree 4 for M5.7, 5 for M6.0.
        QCOMPARE(warnings[0].home.degree, 4);
        // The second report's larger magnitude raises the expected degree by one, which is why its
        // alarm speaks again.
        QCOMPARE(warnings[1].home.degree, 5);
        // The seconds left at a given moment, rounded the way the countdown text rounds them.
        const auto secondsAt = [](const EewWarning &w, qint64 now) {
            return EewText::countdownNumber((w.home.sArrivalMs - now) / 1000.0);
        };
        const QList<EewAlarm> alarms = port.of(EewAlarm::Warning);
        QCOMPARE(alarms.size(), 3);
        const QString place = QStringLiteral("演练震中（住地东北约80公里）");
        // The origin that every log line must show: four seconds before kT0.
        const QString origin = EewText::beijingTime(kT0 - 4000);
        for (int i = 0; i < 3; ++i) {
            // Counted from the moment each report arrived; it must be positive, so every alarm
            // came before the S wave.
            const int n = secondsAt(warnings[i], kT0 + steps[i].first);
            QVERIFY(n > 0);
            QCOMPARE(alarms[i].logLine, QStringLiteral("[预警] 中国地震台网 第%1报 M%2 %3 %4 预计本地烈度%5度 横波%6秒")
                                            .arg(i + 1)
                                            .arg(i == 0 ? QStringLiteral("5.7") : QStringLiteral("6.0"), place, origin)
                                            .arg(warnings[i].home.degree)
                                            .arg(n));
            QVERIFY(alarms[i].isDrill);
        }
        // The first report's speech, with seconds counted from kT0.
        QCOMPARE(alarms[0].speech, QStringLiteral("演练。地震预警。%1发生5.7级地震，预计本地烈度4度，横波%2秒后到达")
                                       .arg(place)
                                       .arg(secondsAt(warnings[0], kT0)));
        QCOMPARE(alarms[0].sound, QLatin1String(EewAlarm::kWarningTone));
        // The second report's speech is counted from kT0 + 3 s.
        QCOMPARE(alarms[1].speech, QStringLiteral("演练。地震预警。%1发生6.0级地震，预计本地烈度5度，横波%2秒后到达")
                                       .arg(place)
                                       .arg(secondsAt(warnings[1], kT0 + 3000)));
        // The final report raises a Warning alarm with its log line only: no speech and no tone.
        QVERIFY(alarms[2].speech.isEmpty());
        QVERIFY(alarms[2].sound.isEmpty());

        // Through the S wave's arrival: ten ticks, one for each second left.
        while (clock.now.operator*() < last.home.sArrivalMs + 2000) {
            clock.advance(EewWindow::kFrameMs);
            window.refresh();
        }
        const QList<EewAlarm> ticks = port.of(EewAlarm::Tick);
        QCOMPARE(ticks.size(), 10);
        for (const EewAlarm &t : ticks)
            QCOMPARE(t.sound, QLatin1String(EewAlarm::kTick));
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("横波已到达"));
        window.dismiss();
    }

    // Into the program's alarm output: the tone and the log line at once,
    // then the message, spoken before the catalogue's messages already
    // waiting; without a speech program the warning's own fixed voice.
    void outputPortSpeaksFirst()
    {
        const QString speaker = m_program.filePath(QStringLiteral("speak.sh"));
        QVERIFY(WriteTestFile(speaker, "#!/bin/sh\n{ cat; echo; } >> \"$0.log\"\n"));
        QFile::setPermissions(speaker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RecordingAlarmOutput output;
        output.passSpeech = true;
        output.speech()->setProgram(speaker);
        output.speech()->setLeadInMs(3000);
        EewOutputPort port(&output);
        QSignalSpy speaking(output.speech(), &SpeechQueue::speaking);

        // Two catalogue messages are raised first, so they are already waiting in the speech queue
        // when the warning arrives.
        for (const auto &[id, text] : {std::pair<qint64, QString>{1, QStringLiteral("四川发生4.6级地震")},
                                       std::pair<qint64, QString>{2, QStringLiteral("新疆发生6.5级地震")}}) {
            Alarm catalogue;
            catalogue.source = AlarmSource::Catalogue;
            catalogue.spokenText = text;
            catalogue.eventId = id;
            output.raise(catalogue);
        }
        EewAlarm alarm;
        alarm.warningId = QStringLiteral("sc|1");
        alarm.logLine = QStringLiteral("[预警] 四川省地震局 第1报 M6.2 四川雅安市芦山县 2024-05-01 12:00:00 预计本地烈度6度 横波18秒");
        alarm.speech = QStringLiteral("地震预警。四川雅安市芦山县发生6.2级地震，预计本地烈度6度，横波18秒后到达");
        alarm.sound = QString::fromLatin1(EewAlarm::kWarningTone);
        port.raise(alarm);
        // The first two recorded events belong to the catalogue alarms. The warning adds its tone
        // and then its log line at once, before any speech.
        QCOMPARE(output.events.mid(2), (QStringList{QStringLiteral("sound YuJing.wav"), QStringLiteral("log ") + alarm.logLine}));
        // Three messages are recorded in all, the warning's last. Yet speaking shows the warning
        // spoken first and the first catalogue message after it, and the log file begins with the
        // warning.
        QTRY_COMPARE(output.eventsStartingWith(QStringLiteral("speech")).size(), 3);
        QCOMPARE(output.eventsStartingWith(QStringLiteral("speech")).last(), alarm.speech);
        QTRY_COMPARE(speaking.size(), 3);
        QCOMPARE(speaking.at(0).at(1).toString(), alarm.speech);
        QCOMPARE(speaking.at(1).at(1).toString(), QStringLiteral("四川发生4.6级地震"));
        QTRY_COMPARE(ReadTestFile(speaker + ".log").count('\n'), 3);
        QVERIFY(ReadTestFile(speaker + ".log").startsWith(alarm.speech.toUtf8()));
        // Raising the alarm leaves the warning tone's file in the program folder.
        QVERIFY(QFile::exists(m_program.filePath(QLatin1String(EewAlarm::kWarningTone))));

        // A tick is a sound only.
        output.clear();
        EewAlarm tick;
        tick.kind = EewAlarm::Tick;
        tick.sound = QString::fromLatin1(EewAlarm::kTick);
        port.raise(tick);
        // A tick gives a single sound event and nothing else.
        QCOMPARE(output.events, QStringList{QStringLiteral("sound YuJing_DiDa.wav")});
        QVERIFY(QFile::exists(m_program.filePath(QLatin1String(EewAlarm::kTick))));

        // No speech program: the fixed voice after the tone.
        output.clear();
        // An empty program name means there is no speech program.
        output.speech()->setProgram(QString());
        port.raise(alarm);
        // Three events: the tone, the log line, and then the fixed voice instead of speech.
        QTRY_COMPARE(output.events.size(), 3);
        QCOMPARE(output.events.last(), QStringLiteral("sound YuYin_YuJing.wav"));
        // The fixed voice must follow the tone by kSpeechLeadInMs, less 50 ms of timing tolerance.
        QVERIFY(output.times.last() - output.times.first() >= EewOutputPort::kSpeechLeadInMs - 50);
        QVERIFY(QFile::exists(m_program.filePath(QLatin1String(EewAlarm::kFixedVoice))));
    }

    // A silent warning elsewhere does not push aside one that sounded and
    // whose S wave is still on its way.
    void silentWarningWaitsBehindASoundingOne()
    {
        ManualClock clock;
        EewWindow window;
        window.setClock(clock.function());
        RecordingPort port;
        EewPresenter presenter(&window, &port);
        presenter.warningChanged(sampleWarning());
        EewWarning far = sampleWarning();
        far.warningId = QStringLiteral("jma|x");
        far.report.place = QStringLiteral("日本本州东岸近海");
        far.alarm = EewWarning::Silent;
        far.quietReason = EewWarning::AgencyNotChosen;
        presenter.warningChanged(far);
        QCOMPARE(labelText(window, "Eew_Place"), QStringLiteral("四川雅安市芦山县"));
        QCOMPARE(port.of(EewAlarm::Warning).size(), 1);
        // Once its S wave passed, the next warning shows.
        clock.set(kT0 + 31000);
        presenter.warningChanged(far);
        QCOMPARE(labelText(window, "Eew_Place"), QStringLiteral("日本本州东岸近海"));
        QCOMPARE(port.of(EewAlarm::Warning).size(), 1);
        window.dismiss();
    }

    // The button "预警演练" on the catalogue sheet plays the drill through the
    // engine, the window and the alarm port: three reports, marked 演练, each
    // alarm's texts exactly as they should read.
    void drillFromTheSheet()
    {
        LoopbackServer http;
        QVERIFY(http.listen());
        // The early-warning feed points at the loopback server; these sources are written into the
        // shared program folder.
        m_program.writeSources({{QStringLiteral("eewfeed"), http.baseUrl()},
                                {QStringLiteral("eewpush"), QStringLiteral("127.0.0.1:1")}});
        CatalogueSettings settings = CatalogueSettings::load();
        // The home is saved to the settings. withoutHomeTheDrillSaysSo shows that the drill
        // refuses to start when no home is saved.
        settings.home = GeoPoint{30.66, 104.07};
        QVERIFY(settings.save());
        EewBaseMap::instance().requestLoad(QStringLiteral(QUORVANE_CONTENT_DIR "/Plugins/Maps/data"));
        QTRY_VERIFY(EewBaseMap::instance().data());

        // The alarms as the presenter raises them, and as the program's alarm
        // output gives them on.
        RecordingAlarmOutput output;
        output.speech()->setProgram(QStringLiteral("/bin/true"));
        // Passes each alarm both to the recording port and to the program's output port, so the
        // presenter's alarms and what the output makes of them can be compared.
        struct TeePort : EewAlarmPort {
            RecordingPort *recorded;
            EewOutputPort *out;
            void raise(const EewAlarm &alarm) override
            {
                recorded->raise(alarm);
                out->raise(alarm);
            }
        };
        RecordingPort port;
        EewOutputPort outputPort(&output);
        TeePort tee;
        tee.recorded = &port;
        tee.out = &outputPort;
        CataloguePage page;
        EewService service(nullptr, &tee, m_program.filePath(QStringLiteral("temp/catalogue.sqlite")));
        service.setTimeScale(20);
        service.attachSheet(&page);
        QVERIFY(service.recordPanel());
        QCOMPARE(service.recordPanel()->drillButton()->text(), QStringLiteral("预警演练"));
        QSignalSpy warnings(service.engine(), &EewEngine::warningChanged);
        service.recordPanel()->drillButton()->click();
        // Three warningChanged signals first, then three Warning alarms at the port.
        QTRY_COMPARE(warnings.size(), 3);
        QTRY_COMPARE(port.of(EewAlarm::Warning).size(), 3);
        QVERIFY(service.window()->isVisible());
        QCOMPARE(labelText(*service.window(), "Eew_Drill"), QStringLiteral(" 演练 "));
        QCOMPARE(labelText(*service.window(), "Eew_Report"), QStringLiteral("演练 中国地震台网 第3报 最终报"));

        const QString place = QStringLiteral("演练震中（住地东北约80公里）");
        // The place is escaped, so any character in it that means something to a regular
        // expression is matched literally.
        const QRegularExpression speech(
            QStringLiteral("^演练。地震预警。%1发生(5\\.7|6\\.0)级地震，预计本地烈度(\\d+)度，横波(\\d+)秒后到达$")
                .arg(QRegularExpression::escape(place)));
        const QList<EewAlarm> alarms = port.of(EewAlarm::Warning);
        for (int i = 0; i < 3; ++i) {
            const EewWarning w = warnings.at(i).first().value<EewWarning>();
            QVERIFY(w.isDrill);
            QCOMPARE(w.report.reportNum, i + 1);
            // The seconds left are read from the end of each log line, because the exact moment
            // each report arrives is not fixed in this test.
            const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("横波(\\d+)秒$")).match(alarms[i].logLine);
            QVERIFY(line.hasMatch());
            const int n = line.captured(1).toInt();
            // Seconds left when it came: less than the whole way from the origin.
            QVERIFY(n > 0 && n <= EewText::countdownNumber((w.home.sArrivalMs - w.report.originMs) / 1000.0));
            QCOMPARE(alarms[i].logLine, QStringLiteral("[预警] 中国地震台网 第%1报 M%2 %3 %4 预计本地烈度%5度 横波%6秒")
                                            .arg(i + 1)
                                            .arg(QString::number(w.report.magnitude, 'f', 1), place,
                                                 EewText::beijingTime(w.report.originMs))
                                            .arg(w.home.degree)
                                            .arg(n));
            // A warning's speak flag decides whether its alarm speaks: a speaking alarm must match
            // the full sentence and carry the tone, and a silent one has empty speech.
            if (w.speak) {
                const QRegularExpressionMatch m = speech.match(alarms[i].speech);
                QVERIFY2(m.hasMatch(), qPrintable(alarms[i].speech));
                QCOMPARE(m.captured(2).toInt(), w.home.degree);
                QCOMPARE(alarms[i].speech, QStringLiteral("演练。地震预警。%1发生%2级地震，预计本地烈度%3度，横波%4秒后到达")
                                               .arg(place, QString::number(w.report.magnitude, 'f', 1))
                                               .arg(w.home.degree)
                                               .arg(n));
                QCOMPARE(alarms[i].sound, QLatin1String(EewAlarm::kWarningTone));
            } else {
                QVERIFY(alarms[i].speech.isEmpty());
            }
        }
        // The first report always speaks and the third never does.
        QVERIFY(!alarms[0].speech.isEmpty());
        QVERIFY(alarms[2].speech.isEmpty());

        // Out of the alarm output: the three log lines, the tone for each
        // spoken one, and the messages after it.
        QStringList spoken;
        for (const EewAlarm &a : alarms) {
            if (!a.speech.isEmpty())
                spoken << a.speech;
        }
        // The output writes all three log lines in order, one tone for each spoken alarm, and the
        // spoken messages in the same order, with no notices.
        QCOMPARE(output.eventsStartingWith(QStringLiteral("log")),
                 (QStringList{alarms[0].logLine, alarms[1].logLine, alarms[2].logLine}));
        QCOMPARE(output.eventsStartingWith(QStringLiteral("sound")).count(QStringLiteral("YuJing.wav")),
                 int(spoken.size()));
        QTRY_COMPARE(output.eventsStartingWith(QStringLiteral("speech")), spoken);
        QVERIFY(output.notices.isEmpty());
        service.window()->dismiss();
    }

    void withoutHomeTheDrillSaysSo()
    {
        CatalogueSettings settings = CatalogueSettings::load();
        // The home is cleared and saved, so the drill must refuse: no start, no window, no alarm,
        // only the note on the records panel.
        settings.home.reset();
        QVERIFY(settings.save());
        RecordingPort port;
        CataloguePage page;
        EewService service(nullptr, &port, m_program.filePath(QStringLiteral("temp/catalogue.sqlite")));
        service.attachSheet(&page);
        service.recordPanel()->drillButton()->click();
        QVERIFY(!service.started());
        QVERIFY(!service.window()->isVisible());
        QVERIFY(port.alarms.isEmpty());
        QCOMPARE(service.recordPanel()->findChild<QLabel *>(QStringLiteral("Eew_RecordsNote"))->text(),
                 QStringLiteral("请先设定住地, 演练在住地附近进行."));
    }

    // A recorded warning shown again: its reports through the rules once more,
    // the last one shown, for the home as it is now.
    void recordedWarningRebuilt()
    {
        const QList<QPair<qint64, EewReport>> steps = EewDrillScenario(chengdu(), kT0);
        QList<EewReport> reports;
        for (const auto &step : steps) {
            EewReport r = step.second;
            // The reports are rebuilt as real ones, not drill reports, each received at its step's
            // time.
            r.isDrill = false;
            r.receivedMs = kT0 + step.first;
            reports << r;
        }
        EewWarning w;
        // All three reports go through the rules again. The result is the final third report with
        // the home distance filled in.
        QVERIFY(EewService::warningFromReports(reports, chengdu(), EewSettings(), &w));
        QCOMPARE(w.report.reportNum, 3);
        QCOMPARE(w.reportCount, 3);
        QCOMPARE(w.state, EewWarning::Final);
        QVERIFY(w.home.hasHome);
        QCOMPARE(qRound(w.home.distanceKm), 80);
        // Without a home now: the quake alone.
        QVERIFY(EewService::warningFromReports(reports, EewHome(), EewSettings(), &w));
        QVERIFY(!w.home.hasHome);
        // An empty list of reports gives no warning.
        QVERIFY(!EewService::warningFromReports({}, chengdu(), EewSettings(), &w));

        ManualClock clock;
        // A day after the quake, the rebuilt warning shows as arrived and raises no alarm at all.
        clock.set(kT0 + 24 * 3600 * 1000);
        EewWindow window;
        window.setClock(clock.function());
        RecordingPort port;
        EewPresenter presenter(&window, &port);
        QVERIFY(EewService::warningFromReports(reports, chengdu(), EewSettings(), &w));
        presenter.showAgain(w);
        QCOMPARE(labelText(window, "Eew_Report"), QStringLiteral("中国地震台网 第3报 最终报"));
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("横波已到达"));
        QVERIFY(port.alarms.isEmpty());
        window.dismiss();
    }

    void recordRowTexts()
    {
        EewRecordRow row;
        row.warningId = QStringLiteral("sc|1");
        row.originMs = kT0;
        row.agency = QStringLiteral("sc");
        row.place = QStringLiteral("四川雅安市芦山县");
        row.magnitude = 6.1;
        row.reports = 4;
        // 5.64 with degree 6 reads "6 (5.6)", and 17.6 s reads "18".
        row.intensity = 5.64;
        row.degree = 6;
        row.warningSeconds = 17.6;
        QCOMPARE(EewRecordPanel::rowTexts(row),
                 (QStringList{QStringLiteral("2024-05-01 12:00:00"), QStringLiteral("四川省地震局"),
                              QStringLiteral("四川雅安市芦山县"), QStringLiteral("6.1"), QStringLiteral("4"),
                              QStringLiteral("6 (5.6)"), QStringLiteral("18")}));
        // Unknown values read "-", and a cancelled row adds a mark after the place.
        row.intensity = std::nan("");
        row.warningSeconds = std::nan("");
        row.cancelled = true;
        const QStringList texts = EewRecordPanel::rowTexts(row);
        QCOMPARE(texts.at(EewRecordPanel::PlaceColumn), QStringLiteral("四川雅安市芦山县 (已取消)"));
        QCOMPARE(texts.at(EewRecordPanel::IntensityColumn), QStringLiteral("-"));
        QCOMPARE(texts.at(EewRecordPanel::SecondsColumn), QStringLiteral("-"));
    }

    // --- the base map ----------------------------------------------------------

    void baseMapPacked()
    {
        const std::shared_ptr<EewBaseMapData> map =
            EewBaseMap::load(QStringLiteral(QUORVANE_CONTENT_DIR "/Plugins/Maps/data"));
        QVERIFY2(map->error.isEmpty(), qPrintable(map->error));
        QCOMPARE(map->provinces.names.size(), 34);
        QVERIFY(map->provinces.names.contains(QStringLiteral("四川")));
        QVERIFY(map->countries.lineCount() > 200);
        QVERIFY(map->coast.pointCount() > 10000);
        for (const EewBaseMapLayer *l : {&map->countries, &map->provinces, &map->coast}) {
            // The layout every layer keeps: starts has one more entry than there are lines, and
            // its last entry equals the point count. owner holds one entry per line. Line i spans
            // the points from starts[i] up to starts[i + 1], so one line of four points gives
            // starts {0, 4}.
            QCOMPARE(l->starts.size(), l->lineCount() + 1);
            QCOMPARE(l->owner.size(), l->lineCount());
            QCOMPARE(qsizetype(l->starts.last()), qsizetype(l->pointCount()));
        }
        const int sichuan = int(map->provinces.names.indexOf(QStringLiteral("四川")));
        QCOMPARE(map->provinces.labels.size(), map->provinces.names.size());
        // Labels keep longitude in x and latitude in y, so they are passed as (y, x) to match
        // provinceAt's latitude-first order.
        QCOMPARE(map->provinceAt(map->provinces.labels[sichuan].y(), map->provinces.labels[sichuan].x()),
                 QStringLiteral("四川"));
        QCOMPARE(map->provinceAt(30.66, 104.07), QStringLiteral("四川"));
        QCOMPARE(map->provinceAt(26.08, 119.30), QStringLiteral("福建"));
        QCOMPARE(map->provinceAt(39.90, 116.40), QStringLiteral("北京"));
        // A point outside the provinces gives an empty name.
        QCOMPARE(map->provinceAt(35.68, 139.76), QString());   // Tokyo
    }

    void baseMapRefusesBrokenShapes_data()
    {
        // Each row gives the text, whether parseInto accepts it, and the lines the layer must hold
        // afterwards. Every refused text must leave the layer with no lines.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("lines");
        // The points as tools/make-basemap writes them: (1, 2), (3, 4),
        // (5, 6), (1, 2) is "oGwMwMwMwMwM/Y/Y".
        QTest::newRow("one ring") << QByteArray("{\"rings\":[[4]],\"points\":\"oGwMwMwMwMwM/Y/Y\"}") << true << 1;
        // Two rings of 2 and 3 points give two lines. In the row below, rings [[2,2]] and [[2]]
        // give three, one for each ring.
        QTest::newRow("lines of a multi line")
            << QByteArray("{\"rings\":[[2],[3]],\"points\":\"oGwMwMwMwMwMwMwMwMwM\"}") << true << 2;
        QTest::newRow("polygons of rings, escaped break between shapes")
            << QByteArray("{\"rings\":[[2,2]],\"points\":\"oGwMwMwMwMwMwMwM\"},\\n\\\n"
                          "{\"rings\":[[2]],\"points\":\"oGwMwMwM\"}")
            << true << 3;
        QTest::newRow("across the date line")
            << QByteArray("{\"rings\":[[2]],\"points\":\"9kjBB8pmCE\"}") << true << 1;
        QTest::newRow("a lone point is no line") << QByteArray("{\"rings\":[[1]],\"points\":\"oGwM\"}") << false << 0;
        QTest::newRow("latitude out of range") << QByteArray("{\"rings\":[[2]],\"points\":\"oG4xSwM34R\"}") << false
                                               << 0;
        QTest::newRow("fewer points than rings say") << QByteArray("{\"rings\":[[4]],\"points\":\"oGwMwMwM\"}") << false
                                                     << 0;
        QTest::newRow("more points than rings say") << QByteArray("{\"rings\":[[2]],\"points\":\"oGwMwMwMwM\"}")
                                                    << false << 0;
        QTest::newRow("cut short") << QByteArray("{\"rings\":[[4]],\"points\":\"oGwMw") << false << 0;
        QTest::newRow("not a letter of the points") << QByteArray("{\"rings\":[[2]],\"points\":\"oGw-wMwM\"}") << false
                                                    << 0;
        QTest::newRow("a value without end") << QByteArray("{\"rings\":[[2]],\"points\":\"oGwMwM//////////\"}") << false
                                             << 0;
        QTest::newRow("rings not numbers") << QByteArray("{\"rings\":[[x]],\"points\":\"oGwM\"}") << false << 0;
        // A ring count far beyond any real file, with no points at all, must be refused.
        QTest::newRow("more points than any file") << QByteArray("{\"rings\":[[99999999]],\"points\":\"\"}") << false
                                                   << 0;
    }
    void baseMapRefusesBrokenShapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, lines);
        EewBaseMapLayer layer;
        QCOMPARE(EewBaseMap::parseInto(text, layer), ok);
        QCOMPARE(layer.lineCount(), lines);
        // Whether parsing succeeds or fails, the layer's point count and its last start must
        // agree.
        QCOMPARE(layer.pointCount(), qsizetype(layer.starts.last()));
    }

    // The fronts: where the travel-time table puts them.
    void frontsFollowTheTravelTimes()
    {
        // At 10 km depth and 100 km distance, both fronts drawn at the table's travel times must
        // lie within half a kilometre of 100 km.
        const TravelTime at100 = EewTravelTimes(10, 100);
        QVERIFY(qAbs(EewMapView::frontRadiusKm(false, 10, at100.pSeconds) - 100) < 0.5);
        QVERIFY(qAbs(EewMapView::frontRadiusKm(true, 10, at100.sSeconds) - 100) < 0.5);
        // Half a second after the origin, the S wave from 10 km down has not reached the surface,
        // so its front has radius 0.
        QCOMPARE(EewMapView::frontRadiusKm(true, 10, 0.5), 0.0);   // not yet at the surface
    }

    // --- on a desktop ------------------------------------------------------------

    // Over a full-screen window that has the keyboard: shown above it, in no
    // window list, and the keyboard stays where it was, also while it updates.
    void aboveFullScreenWithoutTheKeyboard()
    {
        // These checks need a running window manager; without one the test is skipped and the
        // reason is given.
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        QWidget fullScreen;
        auto *field = new QLineEdit(&fullScreen);
        field->setGeometry(10, 10, 200, 30);
        fullScreen.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&fullScreen));
        fullScreen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fullScreen));
        field->setFocus();
        const quintptr fullScreenId = fullScreen.winId();
        // The test waits until the window manager has marked the window as full screen before the
        // warning appears.
        QTRY_VERIFY(X11Probe::netWmState(fullScreenId).contains("_NET_WM_STATE_FULLSCREEN"));

        EewWindow window;
        window.prepare();
        QVERIFY(!window.isVisible());
        window.showWarning(sampleWarning());
        const quintptr id = window.winId();
        QTRY_VERIFY(X11Probe::isViewable(id));
        // Being absent from the stacking list keeps the warning out of the desktop's window lists.
        QVERIFY(!X11Probe::stacking().contains(id));
        const auto above = [&] {
            const QList<quintptr> stack = X11Probe::rootChildren();
            // Root children are listed bottom to top, so a higher index means higher in the stack.
            // The full-screen window is compared through its frame, the window manager's parent
            // window.
            return stack.indexOf(id) > stack.indexOf(X11Probe::frameOf(fullScreenId));
        };
        QVERIFY(above());
        // The full-screen window raised again: the warning comes back on top
        // within a second.
        fullScreen.raise();
        QTRY_VERIFY(above());
        window.showWarning(sampleWarning());
        // Keys typed after the warning updates still reach the field, and the full-screen window
        // stays the active one.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
        QCOMPARE(field->text(), QStringLiteral("ab"));
        QCOMPARE(X11Probe::activeWindow(), fullScreenId);
        QVERIFY(QApplication::activeWindow() == &fullScreen);
        QVERIFY(!window.isActiveWindow());
        window.dismiss();
    }

    // Shown again from the record: still, no sound, and it stays.
    void recordShownAgainIsQuiet()
    {
        ManualClock clock;
        // An hour after the quake. The window shows the record as arrived, and frame() does not
        // close it although the S wave passed long before.
        clock.set(kT0 + 3600 * 1000);
        EewWindow window;
        window.setClock(clock.function());
        RecordingPort port;
        EewPresenter presenter(&window, &port);
        presenter.showAgain(sampleWarning());
        QVERIFY(window.isVisible());
        QVERIFY(window.isShowingRecord());
        QCOMPARE(labelText(window, "Eew_Countdown"), QStringLiteral("横波已到达"));
        window.frame();
        QVERIFY(window.isVisible());
        QVERIFY(port.alarms.isEmpty());
        // The S front is drawn well past home, which is about 120 km away.
        QVERIFY(window.map()->sRadiusKm() > 50);
        window.dismiss();
    }

private:
    // One program folder for the whole class; initTestCase fills it, and several tests write their
    // sources or files into it.
    TestProgramDir m_program;
    // Starts the window manager for aboveFullScreenWithoutTheKeyboard.
    DesktopSession m_session;
};

// QTEST_MAIN builds the application object the widgets need and runs every private slot in order.
QTEST_MAIN(TestEewWindow)
#include "tst_eewwindow.moc"
