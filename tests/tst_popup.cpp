// The sliding notice: where it opens, how it unrolls and rolls back, what it
// looks like, which clicks close it and how the window manager lists it; and
// the desktop's notification service taking its place when there is one.
#include "DesktopSession.h"

#include "alarm/AlarmOutput.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/PopupNotice.h"
#include "services/TrayIntegration.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

// Records the window's height and the edge next to the panel at every resize.
struct ResizeRecorder : QObject {
    QList<int> heights;
    QList<int> bottoms;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *w = static_cast<QWidget *>(watched);
            heights << w->height();
            bottoms << w->geometry().bottom();
        }
        return false;
    }
};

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

const QString kTitle = QStringLiteral("提示:");
const QString kText = QStringLiteral("国际地震监测数据发生变化...(仅供参考)");

} // namespace

class TestPopup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A private session bus without a notification service: the notices
        // are the program's own until a test starts the stand-in service.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-bus");
        m_hasBus = m_session.startSessionBus();
        QApplication::setWindowIcon(QIcon(QStringLiteral(QUORVANE_CONTENT_DIR "/quorvane.png")));
        QVERIFY(!DesktopIntegration::instance().hasNotificationService());
    }

    void cleanup()
    {
        const auto notices = openNotices();
        for (PopupNotice *notice : notices)
            delete notice;
    }

    void placementByPanelSide_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("open");
        // Screen 1280 x 1024 at the origin.
        QTest::newRow("panel at the bottom") << QRect(0, 0, 1280, 990) << int(PopupNotice::PanelEdge::Bottom)
                                             << QRect(1064, 888, 200, 100);
        QTest::newRow("no panel") << QRect(0, 0, 1280, 1024) << int(PopupNotice::PanelEdge::Bottom)
                                  << QRect(1064, 922, 200, 100);
        QTest::newRow("panel at the top") << QRect(0, 34, 1280, 990) << int(PopupNotice::PanelEdge::Top)
                                          << QRect(1064, 36, 200, 100);
        QTest::newRow("panel on the left") << QRect(60, 0, 1220, 1024) << int(PopupNotice::PanelEdge::Left)
                                           << QRect(76, 922, 200, 100);
        QTest::newRow("panel on the right") << QRect(0, 0, 1220, 1024) << int(PopupNotice::PanelEdge::Right)
                                            << QRect(1004, 922, 200, 100);
    }

    void placementByPanelSide()
    {
        QFETCH(QRect, workArea);
        QFETCH(int, edge);
        QFETCH(QRect, open);
        const auto found = PopupNotice::edgeOf(QRect(0, 0, 1280, 1024), workArea);
        QCOMPARE(int(found), edge);
        QCOMPARE(PopupNotice::openGeometry(found, workArea), open);
    }

    void unrollsHoldsRollsBackAndCloses()
    {
        QPointer<PopupNotice> notice = new PopupNotice(kTitle, kText);
        ResizeRecorder recorder;
        notice->installEventFilter(&recorder);
        notice->setHoldMs(300);
        notice->start();
        QCOMPARE(notice->state(), PopupNotice::State::Opening);
        QCOMPARE(notice->height(), 1);
        QVERIFY(notice->isVisible());

        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect open = PopupNotice::openGeometry(
            PopupNotice::edgeOf(screen->geometry(), screen->availableGeometry()), screen->availableGeometry());
        QTRY_COMPARE(notice->state(), PopupNotice::State::Holding);
        QCOMPARE(notice->geometry(), open);
        QTRY_VERIFY(notice.isNull());

        // 1, 10, ..., 91, 100 up; 91, ..., 1 down; the bottom edge stays put.
        QList<int> expected;
        for (int h = 1; h < 100; h += 9)
            expected << h;
        expected << 100;
        for (int h = 91; h >= 1; h -= 9)
            expected << h;
        QCOMPARE(recorder.heights, expected);
        for (int bottom : std::as_const(recorder.bottoms))
            QCOMPARE(bottom, open.bottom());
    }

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

        QPoint at(PopupNotice::kWidth - 4, PopupNotice::kHeight - 4);
        if (where == QLatin1String("title"))
            at = notice->titleRect().center();
        else if (where == QLatin1String("text"))
            at = notice->textRect().center();
        QVERIFY(!notice->textRect().contains(notice->titleRect().center()));
        QTest::mouseClick(notice, button, {}, at);
        if (closes) {
            QCOMPARE(notice->state(), PopupNotice::State::Closed);
            QTRY_VERIFY(notice.isNull());
        } else {
            QCOMPARE(notice->state(), PopupNotice::State::Holding);
            delete notice;
        }
    }

    void drawing()
    {
        const PopupNotice notice(kTitle, kText);
        const QImage image = notice.renderFull();
        QCOMPARE(image.size(), QSize(200, 100));
        // Raised outer bevel, lowered inner bevel.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        QVERIFY(image.pixelColor(199, 99).lightness() < 200);
        QVERIFY(image.pixelColor(1, 1).lightness() < 200);
        QCOMPARE(image.pixelColor(198, 98), QColor(Qt::white));
        // The gradient: light blue at the top, white at the bottom.
        const QColor top = image.pixelColor(100, 2);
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
        QVERIFY(text.height() > notice.titleRect().height());
        QVERIFY(qAbs(text.center().x() - 100) <= 2);
        QVERIFY(qAbs(text.center().y() - 50) <= 2);
    }

    void showPopUpOpensAnotherNoticeEachTime()
    {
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
            QVERIFY(QApplication::activeWindow() != notice);
        }
        QTRY_VERIFY(notices[0]->state() == PopupNotice::State::Holding
                    && notices[1]->state() == PopupNotice::State::Holding);
    }

    // Each new notice opens above those still shown, so that every one can
    // be read; once they have closed, the next opens at the corner again.
    void noticesStackAboveThoseStillShown()
    {
        QList<QPointer<PopupNotice>> shown;
        const auto showOne = [&shown](const QString &text) {
            const QList<PopupNotice *> before = openNotices();
            ShowPopUp(kTitle, text);
            for (PopupNotice *notice : openNotices()) {
                if (!before.contains(notice))
                    shown << notice;
            }
        };
        showOne(kText);
        showOne(QStringLiteral("国际地震监测[美国台]数据发生变化...(仅供参考)"));
        showOne(QStringLiteral("中国地震监测数据发生变化...(仅供参考)"));
        QCOMPARE(shown.size(), 3);
        for (const QPointer<PopupNotice> &notice : std::as_const(shown))
            QTRY_COMPARE(notice->state(), PopupNotice::State::Holding);

        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect corner = PopupNotice::openGeometry(
            PopupNotice::edgeOf(screen->geometry(), screen->availableGeometry()), screen->availableGeometry());
        QCOMPARE(shown[0]->geometry(), corner);
        QCOMPARE(shown[1]->geometry(), corner.translated(0, -(PopupNotice::kHeight + PopupNotice::kStackGap)));
        QCOMPARE(shown[2]->geometry(), corner.translated(0, -2 * (PopupNotice::kHeight + PopupNotice::kStackGap)));

        // The newest goes above the furthest still shown, not into a gap.
        delete shown[0].data();
        showOne(kText);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[3]->openRect(), corner.translated(0, -3 * (PopupNotice::kHeight + PopupNotice::kStackGap)));

        for (const QPointer<PopupNotice> &notice : std::as_const(shown))
            delete notice.data();
        showOne(kText);
        QCOMPARE(shown.last()->openRect(), corner);
    }

    void stacking_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QList<QRect>>("shown");
        QTest::addColumn<QRect>("expected");
        const QRect work(0, 0, 1280, 990);
        const QRect bottom = PopupNotice::openGeometry(PopupNotice::PanelEdge::Bottom, work); // 1064,888
        const QRect top = PopupNotice::openGeometry(PopupNotice::PanelEdge::Top, work);       // 1064,2
        QTest::newRow("none shown") << int(PopupNotice::PanelEdge::Bottom) << QList<QRect>{} << bottom;
        QTest::newRow("one at the corner") << int(PopupNotice::PanelEdge::Bottom) << QList<QRect>{bottom}
                                           << bottom.translated(0, -104);
        QTest::newRow("above the furthest, not into a gap")
            << int(PopupNotice::PanelEdge::Bottom) << QList<QRect>{bottom.translated(0, -208)}
            << bottom.translated(0, -312);
        QTest::newRow("another column does not count")
            << int(PopupNotice::PanelEdge::Bottom) << QList<QRect>{QRect(10, 888, 200, 100)} << bottom;
        QTest::newRow("no room left: back to the corner")
            << int(PopupNotice::PanelEdge::Bottom) << QList<QRect>{QRect(1064, 60, 200, 100)} << bottom;
        QTest::newRow("panel at the top: below") << int(PopupNotice::PanelEdge::Top) << QList<QRect>{top}
                                                 << top.translated(0, 104);
    }

    void stacking()
    {
        QFETCH(int, edge);
        QFETCH(QList<QRect>, shown);
        QFETCH(QRect, expected);
        const QRect work(0, 0, 1280, 990);
        const auto side = PopupNotice::PanelEdge(edge);
        QCOMPARE(PopupNotice::stackedOn(PopupNotice::openGeometry(side, work), side, shown, work), expected);
    }

    void clearOfPanels_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("open");
        QTest::addColumn<QList<QRect>>("panels");
        QTest::addColumn<QRect>("expected");
        // Screen 1280 x 1024 with no room reserved.
        const QRect corner(1064, 922, 200, 100);
        QTest::newRow("no panel") << int(PopupNotice::PanelEdge::Bottom) << corner << QList<QRect>{} << corner;
        QTest::newRow("a panel elsewhere") << int(PopupNotice::PanelEdge::Bottom) << corner
                                           << QList<QRect>{QRect(0, 0, 1280, 24)} << corner;
        QTest::newRow("a tray in the corner: above it")
            << int(PopupNotice::PanelEdge::Bottom) << corner << QList<QRect>{QRect(1160, 992, 120, 32)}
            << QRect(1064, 890, 200, 100);
        QTest::newRow("a full-height dock on the right: beside it")
            << int(PopupNotice::PanelEdge::Bottom) << corner << QList<QRect>{QRect(1240, 0, 40, 1024)}
            << QRect(1038, 922, 200, 100);
        QTest::newRow("a tray at the top: below it")
            << int(PopupNotice::PanelEdge::Top) << QRect(1064, 2, 200, 100) << QList<QRect>{QRect(1100, 0, 180, 30)}
            << QRect(1064, 32, 200, 100);
    }

    void clearOfPanels()
    {
        QFETCH(int, edge);
        QFETCH(QRect, open);
        QFETCH(QList<QRect>, panels);
        QFETCH(QRect, expected);
        const QRect placed = PopupNotice::clearOfPanels(open, PopupNotice::PanelEdge(edge), panels);
        QCOMPARE(placed, expected);
        for (const QRect &panel : std::as_const(panels))
            QVERIFY(!placed.intersects(panel));
    }

    // --- under a window manager -------------------------------------------------

    void aboveFullScreenAndInNoWindowList()
    {
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        // A full-screen window that has the keyboard.
        QWidget fullScreen;
        fullScreen.setWindowTitle(QStringLiteral("full screen"));
        fullScreen.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&fullScreen));
        fullScreen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fullScreen));
        const quintptr fullScreenId = fullScreen.winId();
        QTRY_VERIFY(X11Probe::netWmState(fullScreenId).contains("_NET_WM_STATE_FULLSCREEN"));

        ShowPopUp(kTitle, kText);
        QCOMPARE(openNotices().size(), 1);
        PopupNotice *notice = openNotices().first();
        const quintptr id = notice->winId();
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
        QCOMPARE(X11Probe::activeWindow(), fullScreenId);
        QVERIFY(QApplication::activeWindow() == &fullScreen);
    }

    // With no tray the notice opens at the corner; an XEmbed tray in a panel
    // that reserves no room lies inside the work area, and the notice opens
    // clear of it.
    void clearOfTheTray()
    {
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect corner = PopupNotice::openGeometry(
            PopupNotice::edgeOf(screen->geometry(), screen->availableGeometry()), screen->availableGeometry());

        ShowPopUp(kTitle, kText);
        QCOMPARE(openNotices().size(), 1);
        PopupNotice *alone = openNotices().first();
        QTRY_COMPARE(alone->state(), PopupNotice::State::Holding);
        QCOMPARE(X11Probe::geometryOf(alone->winId()), corner);
        delete alone;

        if (!m_session.startTrayHost())
            QSKIP(qPrintable(m_session.whyNot()));
        QRect tray;
        QTRY_VERIFY([&tray] {
            for (quintptr window : X11Probe::stacking()) {
                if (X11Probe::windowTypes(window).contains("_NET_WM_WINDOW_TYPE_DOCK") && X11Probe::isViewable(window))
                    tray = X11Probe::geometryOf(X11Probe::frameOf(window));
            }
            return tray.isValid();
        }());
        QVERIFY2(tray.intersects(corner), "the tray is expected in the corner the notice opens at");

        ShowPopUp(kTitle, kText);
        QCOMPARE(openNotices().size(), 1);
        PopupNotice *notice = openNotices().first();
        QTRY_COMPARE(notice->state(), PopupNotice::State::Holding);
        const QRect placed = X11Probe::geometryOf(notice->winId());
        QVERIFY2(!placed.intersects(tray), qPrintable(QStringLiteral("notice %1,%2 %3x%4, tray %5,%6 %7x%8")
                                                          .arg(placed.x()).arg(placed.y())
                                                          .arg(placed.width()).arg(placed.height())
                                                          .arg(tray.x()).arg(tray.y())
                                                          .arg(tray.width()).arg(tray.height())));
        QCOMPARE(placed.right(), corner.right());
        QVERIFY(placed.bottom() < tray.top());
        m_session.stopTrayHost();
    }

    // --- the desktop's notification service ------------------------------------------

    // The test bus reads no service folders: nothing installed on this
    // machine (a notification daemon) can be started on it.
    void privateBusCanStartNothing()
    {
        if (!m_hasBus)
            QSKIP(qPrintable(m_session.whyNot()));
        const QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QStringList names = bus.interface()->activatableServiceNames().value();
        names.removeAll(QStringLiteral("org.freedesktop.DBus"));
        QCOMPARE(names, QStringList());
    }

    void noticesGoToTheNotificationService()
    {
        if (!m_hasBus)
            QSKIP(qPrintable(m_session.whyNot()));
        BusServiceStubs stubs(m_session.busAddress());
        QVERIFY(stubs.startNotifications());
        DesktopIntegration::forget();
        QVERIFY(DesktopIntegration::instance().hasNotificationService());

        ShowPopUp(kTitle, kText, QStringLiteral("station1"));
        QTRY_COMPARE(stubs.notices().size(), 1);
        ShowPopUp(kTitle, QStringLiteral("中国地震监测数据发生变化...(仅供参考)"), QStringLiteral("quickreport"));
        QTRY_COMPARE(stubs.notices().size(), 2);
        QVERIFY(openNotices().isEmpty());
        const ReceivedNotice first = stubs.notices().first();
        QCOMPARE(first.title, kTitle);
        QCOMPARE(first.body, kText);
        // Normal urgency with a time-out: services keep critical notices
        // until they are clicked, and they pile up.
        QCOMPARE(first.urgency, 1);
        QCOMPARE(first.timeoutMs, 20000);
        QCOMPARE(first.replaces, 0u);
        QCOMPARE(first.imageSize, QSize(48, 48));
        QCOMPARE(first.appName, QCoreApplication::applicationName());
        // Another source is one more notice; the same source replaces its own.
        QCOMPARE(stubs.notices().at(1).replaces, 0u);
        ShowPopUp(kTitle, kText, QStringLiteral("station1"));
        QTRY_COMPARE(stubs.notices().size(), 3);
        QCOMPARE(stubs.notices().at(2).replaces, 1u);

        // Balloons too: the later one replaces the earlier.
        TrayIntegration tray;
        tray.showBalloon(QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
        QTRY_COMPARE(stubs.notices().size(), 4);
        tray.showBalloon(QString(300, QLatin1Char('a')));
        QTRY_COMPARE(stubs.notices().size(), 5);
        const ReceivedNotice balloon = stubs.notices().at(3);
        QCOMPARE(balloon.title, QStringLiteral("提示"));
        QCOMPARE(balloon.body, QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
        QCOMPARE(balloon.urgency, 1);
        QCOMPARE(balloon.timeoutMs, 10000);
        QCOMPARE(balloon.replaces, 0u);
        QCOMPARE(stubs.notices().at(4).replaces, 4u);
        QCOMPARE(stubs.notices().at(4).body.size(), 255);
        QVERIFY(openNotices().isEmpty());

        // The program closes its own notices as it ends: here the ones of
        // station 1, the quick report and the balloon.
        QVERIFY(stubs.closeRequests().isEmpty());
        DesktopIntegration::instance().closeNotices();
        QList<uint> closed = stubs.closeRequests();
        std::sort(closed.begin(), closed.end());
        QCOMPARE(closed, (QList<uint>{1u, 2u, 4u}));

        stubs.stopNotifications();
        DesktopIntegration::forget();
    }

    // Feed text in a notice shows as it is: a service that reads markup in
    // the body gets it escaped, one that does not gets it unchanged.
    void bodyIsPlainText_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString escaped = QStringLiteral("M6.1 &lt;img src=\"file:///etc/x.png\"&gt; A &amp; B");
        const QString plain = QStringLiteral("M6.1 <img src=\"file:///etc/x.png\"> A & B");
        QTest::newRow("service reads markup") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                              << escaped;
        QTest::newRow("service shows plain text") << QStringList{QStringLiteral("body")} << plain;
    }

    void bodyIsPlainText()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        if (!m_hasBus)
            QSKIP(qPrintable(m_session.whyNot()));
        BusServiceStubs stubs(m_session.busAddress());
        QVERIFY(stubs.startNotifications(capabilities));
        DesktopIntegration::forget();
        QVERIFY(DesktopIntegration::instance().hasNotificationService());
        // The capabilities are asked for once, as the service is first used.
        QTRY_VERIFY(DesktopIntegration::instance().noticeCapabilitiesKnown());
        ShowPopUp(kTitle, QStringLiteral("M6.1 <img src=\"file:///etc/x.png\"> A & B"), QStringLiteral("catalogue"));
        QTRY_COMPARE(stubs.notices().size(), 1);
        QCOMPARE(stubs.notices().first().body, body);
        QCOMPARE(stubs.notices().first().title, kTitle);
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
        QTRY_COMPARE(openNotices().size(), 1);
        QCOMPARE(openNotices().first()->windowTitle(), kTitle);
        DesktopIntegration::forget();
    }

    void balloonWithoutTrayOrServiceIsAPopUp()
    {
        DesktopIntegration::forget();
        QVERIFY(!DesktopIntegration::instance().hasNotificationService());
        TrayIntegration tray;
        tray.setVisible(true);
        QVERIFY(!tray.isVisible());
        tray.showBalloon(QStringLiteral("国内数据服务器繁忙暂时不能访问..."));
        QCOMPARE(openNotices().size(), 1);
        QCOMPARE(openNotices().first()->windowTitle(), QStringLiteral("提示"));
    }

    // The alarm output hands its notices to the service with the alarm's
    // urgency: only a critical alarm (an early warning) is kept on screen.
    void alarmOutputNoticeUrgency()
    {
        if (!m_hasBus)
            QSKIP(qPrintable(m_session.whyNot()));
        BusServiceStubs stubs(m_session.busAddress());
        QVERIFY(stubs.startNotifications());
        DesktopIntegration::forget();
        AlarmOutput output;
        Alarm alarm;
        alarm.source = AlarmSource::Catalogue;
        alarm.noticeTitle = kTitle;
        alarm.noticeText = QStringLiteral("M6.1 四川");
        output.raise(alarm);
        QTRY_COMPARE(stubs.notices().size(), 1);
        alarm.urgency = AlarmUrgency::Critical;
        output.raise(alarm);
        QTRY_COMPARE(stubs.notices().size(), 2);
        QCOMPARE(stubs.notices().at(0).urgency, 1);
        QCOMPARE(stubs.notices().at(1).urgency, 2);
        QCOMPARE(stubs.notices().at(1).timeoutMs, 20000);
        QCOMPARE(stubs.notices().at(1).replaces, 1u); // the catalogue's notice still shown
        QVERIFY(openNotices().isEmpty());
        stubs.stopNotifications();
        DesktopIntegration::forget();
    }

private:
    DesktopSession m_session;
    bool m_hasBus = false;
};

QTEST_MAIN(TestPopup)
#include "tst_popup.moc"
