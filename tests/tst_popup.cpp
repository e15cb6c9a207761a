// The sliding notice: where it opens, how it unrolls and rolls back, what it
// looks like, which clicks close it and how the window manager lists it; and
// the desktop's notification service taking its place when there is one.
#include "DesktopSession.h"

#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/PopupNotice.h"
#include "services/TrayIntegration.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

// Records the window's height and the edge next to the panel at every resize.
struct ResizeRecorder : QObject {
    // One entry per Resize event in the order they arrive, so a test can compare the whole run of
    // heights the notice passes through while it unrolls and rolls back.
    QList<int> heights;
    // geometry().bottom() taken at the same events, so index i here belongs to index i in heights.
    QList<int> bottoms;
    // Returning false lets every event reach the notice as usual; the filter only records.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            // The static_cast holds because the filter is installed only on a PopupNotice, which
            // is a widget.
            auto *w = static_cast<QWidget *>(watched);
            heights << w->height();
            bottoms << w->geometry().bottom();
        }
        return false;
    }
};

// Finds notices by walking the application's top-level widgets, so tests can count what ShowPopUp
// and the tray opened without holding any pointer to them.
QList<PopupNotice *> openNotices()
{
    QList<PopupNotice *> notices;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *notice = qobject_cast<PopupNotice *>(w))
            notices << notice;
    }
    return notices;
}

// Title and body shared by most tests; the later checks compare them unchanged against window
// titles and what the notification service received.
const QString kTitle = QStringLiteral("提示:");
const QString kText = QStringLiteral("国际地震监测数据发生变化...(仅供参考)");

} // namespace

class TestPopup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; the bus and the state it sets up last for the whole run.
    void initTestCase()
    {
        // A private session bus without a notification service: the notices
        // are the program's own until a test starts the stand-in service.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-bus");
        // m_hasBus records whether a session bus came up; the tests that need one skip on false.
        m_hasBus = m_session.startSessionBus();
        // Adjacent string literals join, so the path is the content folder macro followed by the
        // file name.
        QApplication::setWindowIcon(QIcon(QStringLiteral(QUORVANE_CONTENT_DIR "/quorvane.png")));
        // Precondition of every window test below: with no service on the bus, ShowPopUp must draw
        // its own window.
        QVERIFY(!DesktopIntegration::instance().hasNotificationService());
    }

    // Runs after every test function and every data row, so a hook or notice left by one case
    // cannot swallow or add to the notices the next case counts.
    void cleanup()
    {
        // An empty hook means ShowPopUp opens notices again after hookTakesThePlaceOfTheNotice.
        SetPopUpHook({});
        const auto notices = openNotices();
        for (PopupNotice *notice : notices)
            delete notice;
    }

    // Every row uses a 1280 x 1024 screen and a 200 x 100 notice. The open rectangle keeps 16 px
    // from the side and 2 px from the panel or bottom: with the panel at the bottom the work area
    // ends at y 989, so the notice spans 888 to 987 and x 1064 to 1263, 16 short of 1279.
    void placementByPanelSide_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("open");
        // Screen 1280 x 1024 at the origin.
        QTest::newRow("panel at the bottom") << QRect(0, 0, 1280, 990) << int(PopupNotice::PanelEdge::Bottom)
                                             << QRect(1064, 888, 200, 100);
        // A work area equal to the screen still counts as a bottom panel, so the notice sits 2 px
        // above the screen's last row, 1023.
        QTest::newRow("no panel") << QRect(0, 0, 1280, 1024) << int(PopupNotice::PanelEdge::Bottom)
                                  << QRect(1064, 922, 200, 100);
        // Top panel: the work area starts at 34 and the notice 2 px lower, at 36.
        QTest::newRow("panel at the top") << QRect(0, 34, 1280, 990) << int(PopupNotice::PanelEdge::Top)
                                          << QRect(1064, 36, 200, 100);
        // Left panel: the work area starts at x 60, the notice 16 px in at 76, still at the
        // bottom.
        QTest::newRow("panel on the left") << QRect(60, 0, 1220, 1024) << int(PopupNotice::PanelEdge::Left)
                                           << QRect(76, 922, 200, 100);
        // Right panel: the work area ends at x 1219, the notice at 1203, 16 px short of it.
        QTest::newRow("panel on the right") << QRect(0, 0, 1220, 1024) << int(PopupNotice::PanelEdge::Right)
                                            << QRect(1004, 922, 200, 100);
    }

    void placementByPanelSide()
    {
        QFETCH(QRect, workArea);
        QFETCH(int, edge);
        QFETCH(QRect, open);
        // edgeOf finds the panel's side by comparing the full screen with its work area.
        const auto found = PopupNotice::edgeOf(QRect(0, 0, 1280, 1024), workArea);
        QCOMPARE(int(found), edge);
        // openGeometry needs only the side and the work area, so placement can be checked without
        // showing anything.
        QCOMPARE(PopupNotice::openGeometry(found, workArea), open);
    }

    // A 300 ms hold keeps the whole open, hold and close cycle well inside the five seconds QTRY
    // waits by default.
    void unrollsHoldsRollsBackAndCloses()
    {
        QPointer<PopupNotice> notice = new PopupNotice(kTitle, kText);
        ResizeRecorder recorder;
        // The filter goes in before start(), so the first resize to height 1 is recorded too.
        notice->installEventFilter(&recorder);
        notice->setHoldMs(300);
        notice->start();
        // start() returns at once with the window shown one pixel high; the unrolling happens in
        // later turns of the event loop, which the QTRY calls below drive.
        QCOMPARE(notice->state(), PopupNotice::State::Opening);
        QCOMPARE(notice->height(), 1);
        QVERIFY(notice->isVisible());

        const QScreen *screen = QGuiApplication::primaryScreen();
        // Computed for the primary screen with the same two functions placementByPanelSide checks,
        // so the test holds for whatever panel layout the session has.
        const QRect open = PopupNotice::openGeometry(
            PopupNotice::edgeOf(screen->geometry(), screen->availableGeometry()), screen->availableGeometry());
        QTRY_COMPARE(notice->state(), PopupNotice::State::Holding);
        QCOMPARE(notice->geometry(), open);
        // The QPointer turns null once the notice deletes itself, so this passes only if the
        // notice rolls back and goes away on its own after the hold.
        QTRY_VERIFY(notice.isNull());

        // 1, 10, ..., 91, 100 up; 91, ..., 1 down; the bottom edge stays put.
        QList<int> expected;
        // Steps of 9 give 1, 10, ..., 91, eleven heights; 91 + 9 reaches 100, which the loop bound
        // leaves out, so 100 is appended on its own.
        for (int h = 1; h < 100; h += 9)
            expected << h;
        expected << 100;
        // Rolling back runs 91, 82, ..., 1, eleven more, for 23 resizes in all.
        for (int h = 91; h >= 1; h -= 9)
            expected << h;
        QCOMPARE(recorder.heights, expected);
        // Every recorded bottom equals the open rectangle's, so the notice grows and shrinks from
        // the edge next to the panel.
        for (int bottom : std::as_const(recorder.bottoms))
            QCOMPARE(bottom, open.bottom());
    }

    // Of the cases listed, only a left click on the text leaves the notice open.
    void clicks_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("closes");
        QTest::newRow("left on the title") << "title" << Qt::LeftButton << true;
        QTest::newRow("right on the title") << "title" << Qt::RightButton << true;
        QTest::newRow("left on the background") << "background" << Qt::LeftButton << true;
        QTest::newRow("middle on the background") << "background" << Qt::MiddleButton << true;
        QTest::newRow("left on the text") << "text" << Qt::LeftButton << false;
        QTest::newRow("right on the text") << "text" << Qt::RightButton << true;
    }

    void clicks()
    {
        QFETCH(QString, where);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, closes);
        QPointer<PopupNotice> notice = new PopupNotice(kTitle, kText);
        notice->start();
        QTRY_COMPARE(notice->state(), PopupNotice::State::Holding);

        // The background case clicks 4 px in from the lower right corner of the full-size window.
        QPoint at(PopupNotice::kWidth - 4, PopupNotice::kHeight - 4);
        if (where == QLatin1String("title"))
            at = notice->titleRect().center();
        else if (where == QLatin1String("text"))
            at = notice->textRect().center();
        // Checks that the title point lies outside the text area, so a title row cannot pass as a
        // text click.
        QVERIFY(!notice->textRect().contains(notice->titleRect().center()));
        QTest::mouseClick(notice, button, {}, at);
        if (closes) {
            // Closed is set during the click itself; the deletion comes later from the event loop,
            // hence the QTRY on the pointer.
            QCOMPARE(notice->state(), PopupNotice::State::Closed);
            QTRY_VERIFY(notice.isNull());
        } else {
            QCOMPARE(notice->state(), PopupNotice::State::Holding);
            // The notice that stays open is deleted here; cleanup would do the same.
            delete notice;
        }
    }

    void drawing()
    {
        // Never shown: renderFull paints the fully open 200 x 100 picture off screen.
        const PopupNotice notice(kTitle, kText);
        const QImage image = notice.renderFull();
        QCOMPARE(image.size(), QSize(200, 100));
        // Raised outer bevel, lowered inner bevel.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        // The far corner (199, 99) is dark and (198, 98) is white, the reverse of the top-left
        // pair, which makes an outer bevel that is raised and an inner one that is lowered.
        QVERIFY(image.pixelColor(199, 99).lightness() < 200);
        QVERIFY(image.pixelColor(1, 1).lightness() < 200);
        QCOMPARE(image.pixelColor(198, 98), QColor(Qt::white));
        // The gradient: light blue at the top, white at the bottom.
        const QColor top = image.pixelColor(100, 2);
        // The top row must be within one step of (155, 205, 255), blue exact; the bottom row at
        // least 252 red and 253 green.
        QVERIFY2(qAbs(top.red() - 155) <= 1 && qAbs(top.green() - 205) <= 1 && top.blue() == 255,
                 qPrintable(top.name()));
        const QColor low = image.pixelColor(100, 97);
        QVERIFY2(low.red() >= 252 && low.green() >= 253, qPrintable(low.name()));

        // Title and text in red, where they are said to be.
        const auto redPixels = [&image](const QRect &area) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.red() > 180 && c.green() < 120 && c.blue() < 120;
                }
            return count;
        };
        QVERIFY(notice.titleRect().left() >= 8 && notice.titleRect().top() >= 8);
        QVERIFY(redPixels(notice.titleRect()) > 10);
        QVERIFY(redPixels(notice.textRect()) > 10);
        // The text wraps inside the window and is centred.
        const QRect text = notice.textRect();
        // A text area taller than the title area means the text runs over more than one line.
        QVERIFY(text.height() > notice.titleRect().height());
        // The text's centre must lie within 2 px of (100, 50), the centre of the 200 x 100 window.
        QVERIFY(qAbs(text.center().x() - 100) <= 2);
        QVERIFY(qAbs(text.center().y() - 50) <= 2);
    }

    void showPopUpOpensAnotherNoticeEachTime()
    {
        // Two calls with different bodies must give two windows, not one reused.
        ShowPopUp(kTitle, kText);
        ShowPopUp(kTitle, QStringLiteral("中国地震监测数据发生变化...(仅供参考)"));
        QList<PopupNotice *> notices = openNotices();
        QCOMPARE(notices.size(), 2);
        for (PopupNotice *notice : std::as_const(notices)) {
            QVERIFY(notice->isVisible());
            QVERIFY(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(notice->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
            // Not a tool window, which the window manager would tie to the
            // program's other windows.
            QCOMPARE(notice->windowType(), Qt::Window);
            // WindowDoesNotAcceptFocus is expected to keep either notice from becoming the active
            // window.
            QVERIFY(QApplication::activeWindow() != notice);
        }
        // Both at the same corner, without regard to each other.
        QTRY_VERIFY(notices[0]->state() == PopupNotice::State::Holding
                    && notices[1]->state() == PopupNotice::State::Holding);
        // Identical geometry: a second notice is not moved aside from the first.
        QCOMPARE(notices[0]->geometry(), notices[1]->geometry());
    }

    // --- under a window manager -------------------------------------------------

    void aboveFullScreenAndInNoWindowList()
    {
        // Without a window manager the stacking and window-list checks cannot run; whyNot gives
        // the reason.
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        // A full-screen window that has the keyboard.
        QWidget fullScreen;
        fullScreen.setWindowTitle(QStringLiteral("full screen"));
        fullScreen.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&fullScreen));
        // The full-screen window takes the keyboard first, so the last checks can show the notice
        // did not take it away.
        fullScreen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fullScreen));
        const quintptr fullScreenId = fullScreen.winId();
        // The window manager sets the full-screen state in its own time, hence the QTRY.
        QTRY_VERIFY(X11Probe::netWmState(fullScreenId).contains("_NET_WM_STATE_FULLSCREEN"));

        ShowPopUp(kTitle, kText);
        QCOMPARE(openNotices().size(), 1);
        PopupNotice *notice = openNotices().first();
        const quintptr id = notice->winId();
        // Viewable means the window is mapped on the X server.
        QTRY_VERIFY(X11Probe::isViewable(id));
        // In no window list, so in no taskbar or pager.
        QVERIFY(!X11Probe::stacking().contains(id));
        QVERIFY(X11Probe::stacking().contains(fullScreenId));
        // Above the full-screen window, which keeps the keyboard.
        const QList<quintptr> stack = X11Probe::rootChildren();
        QVERIFY2(stack.indexOf(id) > stack.indexOf(X11Probe::frameOf(fullScreenId)),
                 qPrintable(QStringLiteral("notice at %1, full screen at %2 of %3")
                                .arg(stack.indexOf(id))
                                .arg(stack.indexOf(X11Probe::frameOf(fullScreenId)))
                                .arg(stack.size())));
        QTRY_VERIFY(notice->state() == PopupNotice::State::Holding);
        // After the notice has fully opened the X server's active window is still the full-screen
        // one.
        QCOMPARE(X11Probe::activeWindow(), fullScreenId);
        QVERIFY(QApplication::activeWindow() == &fullScreen);
    }

    // --- the desktop's notification service ------------------------------------------

    void noticesGoToTheNotificationService()
    {
        // The service tests need the private bus started in initTestCase.
        if (!m_hasBus)
            QSKIP(qPrintable(m_session.whyNot()));
        BusServiceStubs stubs(m_session.busAddress());
        QVERIFY(stubs.startNotifications());
        // forget() drops the existing DesktopIntegration so that instance() looks again and now
        // finds the service started just before.
        DesktopIntegration::forget();
        QVERIFY(DesktopIntegration::instance().hasNotificationService());

        ShowPopUp(kTitle, kText);
        ShowPopUp(kTitle, QStringLiteral("中国地震监测数据发生变化...(仅供参考)"));
        QTRY_COMPARE(stubs.notices().size(), 2);
        // With a service present ShowPopUp opens no window of its own.
        QVERIFY(openNotices().isEmpty());
        const ReceivedNotice first = stubs.notices().first();
        QCOMPARE(first.title, kTitle);
        QCOMPARE(first.body, kText);
        QCOMPARE(first.urgency, 2); // critical
        QCOMPARE(first.timeoutMs, 20000);
        QCOMPARE(first.replaces, 0u);
        QCOMPARE(first.imageSize, QSize(48, 48));
        QCOMPARE(first.appName, QCoreApplication::applicationName());
        // Each alarm is one more notice.
        QCOMPARE(stubs.notices().at(1).replaces, 0u);

        // Balloons too: the later one replaces the earlier.
        TrayIntegration tray;
        tray.showBalloon(QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
        QTRY_COMPARE(stubs.notices().size(), 3);
        // A 300-character balloon arrives cut to 255 characters.
        tray.showBalloon(QString(300, QLatin1Char('a')));
        QTRY_COMPARE(stubs.notices().size(), 4);
        const ReceivedNotice balloon = stubs.notices().at(2);
        QCOMPARE(balloon.title, QStringLiteral("提示"));
        QCOMPARE(balloon.body, QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
        QCOMPARE(balloon.urgency, 1);
        QCOMPARE(balloon.timeoutMs, 10000);
        QCOMPARE(balloon.replaces, 0u);
        // The fourth notice names the earlier balloon's id in replaces, while the first balloon
        // replaced nothing.
        QCOMPARE(stubs.notices().at(3).replaces, 3u);
        QCOMPARE(stubs.notices().at(3).body.size(), 255);
        QVERIFY(openNotices().isEmpty());

        // Stopping the service and forgetting again leaves later tests with no service, as
        // initTestCase expects.
        stubs.stopNotifications();
        DesktopIntegration::forget();
    }

    void serviceThatGoesAwayLeavesThePopUp()
    {
        if (!m_hasBus)
            QSKIP(qPrintable(m_session.whyNot()));
        {
            BusServiceStubs stubs(m_session.busAddress());
            QVERIFY(stubs.startNotifications());
            DesktopIntegration::forget();
            QVERIFY(DesktopIntegration::instance().hasNotificationService());
        }
        // The service was there at start and has ended since.
        ShowPopUp(kTitle, kText);
        // The notice still arrives, as a window whose title is the notice's title.
        QTRY_COMPARE(openNotices().size(), 1);
        QCOMPARE(openNotices().first()->windowTitle(), kTitle);
        // Forget again so the next test detects afresh.
        DesktopIntegration::forget();
    }

    void balloonWithoutTrayOrServiceIsAPopUp()
    {
        // Forget first so detection runs against the bus as it is now, without a service.
        DesktopIntegration::forget();
        QVERIFY(!DesktopIntegration::instance().hasNotificationService());
        TrayIntegration tray;
        tray.setVisible(true);
        // Asking for a visible tray and finding it hidden shows there is no tray in this session.
        QVERIFY(!tray.isVisible());
        tray.showBalloon(QStringLiteral("国内数据服务器繁忙暂时不能访问..."));
        QCOMPARE(openNotices().size(), 1);
        QCOMPARE(openNotices().first()->windowTitle(), QStringLiteral("提示"));
    }

    void hookTakesThePlaceOfTheNotice()
    {
        QStringList seen;
        // The hook gets title and text and replaces the window completely; cleanup removes it
        // again.
        SetPopUpHook([&seen](const QString &title, const QString &text) { seen << title + QLatin1Char('|') + text; });
        ShowPopUp(kTitle, kText);
        QCOMPARE(seen, QStringList{kTitle + QLatin1Char('|') + kText});
        QVERIFY(openNotices().isEmpty());
    }

private:
    // One session for all tests: its bus and window manager outlast each test function.
    DesktopSession m_session;
    bool m_hasBus = false;
};

QTEST_MAIN(TestPopup)
#include "tst_popup.moc"
