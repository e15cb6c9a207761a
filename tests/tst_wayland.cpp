// What differs on Wayland, run as a client of a compositor nested in the
// virtual display (see run-under-weston): the fallback notice and the
// early-warning window leave the keyboard where it was, a minimised window comes back, the first page view
// keeps the window it goes into, and a map capture is the program's own
// pixels.

#include "eew/EewWindow.h"
#include "platform/controls/BrowserView.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/PopupNotice.h"
#include "support/ScreenCapture.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Keys typed on the X display that the compositor runs in reach the Wayland
// window that has the keyboard, just as a user's would.
bool typeOnTheCompositor(const QString &text)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        return false;
    // The nested compositor's window fills the top left of the display; the
    // pointer in it gives it the X keyboard.
    if (QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300")}) != 0)
        return false;
    return QProcess::execute(xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text})
           == 0;
}

// Counts how often a widget's native window is made anew.
class RecreationCounter : public QObject
{
public:
    explicit RecreationCounter(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange)
            ++count;
        return false;
    }
};

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QSKIP("runs only as a Wayland client (tests/run-under-weston)");
        PrepareTestEnvironment();
    }

    void noticeLeavesTheKeyboardToTheActiveWindow()
    {
        QWidget window;
        window.resize(640, 420);
        auto *field = new QLineEdit(&window);
        field->setGeometry(10, 10, 300, 30);
        window.show();
        // The compositor gives a new window the keyboard by itself.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActiveWindow());
        field->setFocus();

        QPointer<PopupNotice> notice = new PopupNotice(QStringLiteral("提示:"), QStringLiteral("地震速报有更新"));
        notice->start();
        QCOMPARE(notice->anchor(), &window);
        QVERIFY(QTest::qWaitForWindowExposed(notice.data()));
        // Whole at once, in the window's lower right corner.
        QCOMPARE(notice->visibleHeight(), PopupNotice::kHeight);
        QCOMPARE(notice->state(), PopupNotice::State::Holding);
        QVERIFY(window.geometry().contains(notice->geometry()));

        // What the user goes on typing lands in the field, not in the notice.
        QVERIFY(typeOnTheCompositor(QStringLiteral("abc")));
        QTRY_COMPARE(field->text(), QStringLiteral("abc"));
        QVERIFY(window.isActiveWindow());
        QVERIFY(notice);
        delete notice.data();
    }

    // Another program has the keyboard; the program's window is still on
    // screen, and the notice shows there rather than as a window of its own
    // that the compositor would hand the keyboard.
    void noticeHangsFromTheWindowOnScreen()
    {
        const QString other = QStandardPaths::findExecutable(QStringLiteral("weston-flower"));
        if (other.isEmpty())
            QSKIP("weston-flower (another Wayland program) is not installed");
        QWidget window;
        window.resize(640, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActiveWindow());
        QProcess flower;
        flower.start(other, {});
        QVERIFY(flower.waitForStarted());
        QTRY_VERIFY(!window.isActiveWindow());

        QPointer<PopupNotice> notice = new PopupNotice(QStringLiteral("提示:"), QStringLiteral("地震速报有更新"));
        notice->setHoldMs(500);
        notice->start();
        QCOMPARE(notice->anchor(), &window);
        QVERIFY(QTest::qWaitForWindowExposed(notice.data()));
        QCOMPARE(notice->visibleHeight(), PopupNotice::kHeight);
        // Its window hidden meanwhile, it still closes and goes in time.
        window.hide();
        QTRY_VERIFY(!notice);
        flower.kill();
        flower.waitForFinished();
    }

    void noticeWithoutAWindowOnScreenShowsWhole()
    {
        QPointer<PopupNotice> notice = new PopupNotice(QStringLiteral("提示:"), QStringLiteral("地震速报有更新"));
        notice->setHoldMs(60000);
        notice->start();
        QVERIFY(!notice->anchor());
        QVERIFY(QTest::qWaitForWindowExposed(notice.data()));
        QCOMPARE(notice->visibleHeight(), PopupNotice::kHeight);
        QCOMPARE(notice->size(), QSize(PopupNotice::kWidth, PopupNotice::kHeight));
        delete notice.data();
    }

    // The early-warning window hangs from the program's window as its pop-up:
    // it shows, and what the user types still lands in the field; as its own
    // window again when it is closed.
    void warningWindowLeavesTheKeyboard()
    {
        QWidget window;
        window.resize(1000, 700);
        auto *field = new QLineEdit(&window);
        field->setGeometry(10, 10, 300, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActiveWindow());
        field->setFocus();

        EewWindow warning;
        warning.prepare();
        EewWarning w;
        w.warningId = QStringLiteral("sc|1");
        w.report.agency = QStringLiteral("sc");
        w.report.reportNum = 1;
        w.report.place = QStringLiteral("四川雅安市芦山县");
        w.report.magnitude = 6.1;
        w.report.originMs = QDateTime::currentMSecsSinceEpoch();
        w.report.lat = 30.3;
        w.report.lon = 102.9;
        w.home.hasHome = true;
        w.home.degree = 6;
        w.home.sArrivalMs = w.report.originMs + 30000;
        warning.showWarning(w);
        QCOMPARE(warning.anchor(), &window);
        QVERIFY(QTest::qWaitForWindowExposed(&warning));

        QVERIFY(typeOnTheCompositor(QStringLiteral("abc")));
        QTRY_COMPARE(field->text(), QStringLiteral("abc"));
        QVERIFY(window.isActiveWindow());
        QVERIFY(!warning.isActiveWindow());
        warning.dismiss();
        QVERIFY(!warning.anchor());
        QVERIFY(!warning.isVisible());
    }

    // Minimised, the window is the compositor's: a tray click, "显示窗口" or a
    // second start must still bring it back.
    void minimisedWindowComesBack()
    {
        QWidget window;
        window.resize(640, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActiveWindow());
        window.showMinimized();
        QTRY_VERIFY(!window.isActiveWindow());

        DesktopIntegration::instance().bringToFront(&window);
        QTRY_VERIFY(window.isActiveWindow());
        QVERIFY(window.isVisible());
    }

    // The compositor would place a re-made window anew: it would jump.
    // Captured, the page is what the program drew, not a black screen read.
    void firstPageViewKeepsTheWindowAndCaptures()
    {
        TestProgramDir dir;
        const QString page = dir.filePath(QStringLiteral("page/green.html"));
        QVERIFY(WriteTestFile(page, "<html><body style=\"margin:0;background:rgb(30,200,30)\"></body></html>"));

        QWidget window;
        window.resize(640, 420);
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        layout->addWidget(field);
        auto *view = new BrowserView(&window);
        layout->addWidget(view, 1);
        window.show();
        // The compositor gives a new window the keyboard by itself.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActiveWindow());
        const QPointer<QWindow> surface = window.windowHandle();
        RecreationCounter remade(&window);

        QSignalSpy loaded(view, &BrowserView::downloadComplete);
        view->navigateToFile(page);
        QVERIFY(loaded.wait(30000));
        QTRY_VERIFY(view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2) == QColor(30, 200, 30));
        QCOMPARE(window.windowHandle(), surface.data());
        QCOMPARE(remade.count, 0);
        QVERIFY(window.isActiveWindow());

        QVERIFY(CaptureWidgetToJpeg(view, QRect(20, 20, 200, 100)));
        const QImage shot(dir.filePath(QStringLiteral("Screenshots1.jpg")));
        QCOMPARE(shot.size(), QSize(200, 100));
        QVERIFY(near(shot.pixelColor(100, 50), QColor(30, 200, 30)));
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
