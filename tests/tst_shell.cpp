// The application shell: start-up, the single-instance lock with real
// processes, the tray, hiding and showing, the right-click filter, the
// desktop shortcut, the start with the session and the cached pictures at
// start.
#include "DesktopSession.h"
#include "TestEnvironment.h"

#include "platform/controls/BrowserView.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/text/AnsiText.h"
#include "services/Autostart.h"
#include "services/TrayIntegration.h"
#include "services/Unit_Shortcuts.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QDateEdit>
#include <QMenu>
#include <QPushButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds an in-memory PNG of the given size, filled with one colour, so a test can plant a real
// picture file and then check that the loaded picture has exactly those dimensions (64x32 in the
// tests below).
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes into bytes, so once save has run the array holds the whole encoded PNG.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Asks QStandardPaths each time it is called, so the answer follows the user's XDG settings at
// that moment; desktopAndMenuEntries relies on this when it points the desktop at another folder.
QString desktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Tellorin.desktop");
}

// Counts the events one widget receives.
class EventCounter : public QObject
{
public:
    // Presses and releases are counted together, so one full click adds 2.
    int presses = 0;
    // Only watches: returning false lets every event go on to the widget, so the counter never
    // changes what the widget does.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            ++presses;
        return false;
    }
};

// Delivers a right-button press and release at local point (2,2) with sendEvent, so any filter has
// seen both before the call returns and no window system is needed.
void rightClick(QWidget *widget)
{
    const QPointF at(2, 2);
    // The press lists the right button as both the changed button and the held buttons; the
    // release lists no held buttons, because nothing is pressed after it.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The window Qt docks into an X11 tray for its icon.
QWidget *trayIconWindow()
{
    // Finds the tray window by its Qt class name; while no tray host runs there is none, and the
    // function returns nullptr.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return w;
    }
    return nullptr;
}

bool isDocked(QWidget *icon)
{
    // Docked means two things at once: the icon window has been reparented away from the root
    // window, and it is mapped and viewable. A null icon is never docked.
    return icon && X11Probe::parentOf(icon->winId()) != X11Probe::rootWindow() && X11Probe::isViewable(icon->winId());
}

// Restores an environment variable when it goes.
class EnvironmentVariable
{
public:
    // Captures, at construction, whether the variable was set and its value, so the destructor can
    // put back exactly that state.
    explicit EnvironmentVariable(const char *name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~EnvironmentVariable()
    {
        // A variable that was unset is unset again rather than set to an empty value, so
        // qEnvironmentVariableIsSet gives the same answer after the test as before it.
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

// QTEST_MAIN runs each private slot as a test in the order it is declared, with initTestCase
// first. Tests that start a tray host stop it again before they end, so the next test begins
// without one.
class TestShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase() { PrepareTestEnvironment(); }

    void trayIconInTrayHost()
    {
        TestProgramDir dir;
        // The form is built before any tray host exists, so the checks below show that the icon
        // follows a host that appears later.
        TForm1 form;
        // Without a tray host the icon is nowhere, whatever Qt's icon would say.
        QVERIFY(!form.trayIcon()->isVisible());
        QVERIFY(!trayIconWindow());

        // A tray that starts later takes the icon in.
        if (!m_session.startTrayHost())
            QSKIP(qPrintable(m_session.whyNot()));
        // QTRY_VERIFY keeps running the event loop while it polls (for up to five seconds by
        // default), which lets the form react to the new tray host.
        QTRY_VERIFY(form.trayIcon()->isVisible());
        QTRY_VERIFY(isDocked(trayIconWindow()));
        QVERIFY(!form.windowIcon().isNull());

        // Stopping the host must make the icon invisible again; a stale visible state would fail
        // here.
        m_session.stopTrayHost();
        QTRY_VERIFY(!form.trayIcon()->isVisible());
    }

    void statusNotifierHostThatStartsLater()
    {
        // The variable tells the parent run from the child run. The parent starts this same test
        // binary with this function's name as its argument, so the child runs initTestCase and
        // only this test.
        if (qEnvironmentVariableIsEmpty("QUORVANE_TEST_CHILD")) {
            // Qt picks its kind of tray icon once per process, when it makes
            // the first: run where none was made yet.
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUORVANE_TEST_CHILD"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            // stderr is merged into stdout, so QTest's result lines and any messages both end up
            // in output.
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("statusNotifierHostThatStartsLater")});
            // Allows the child up to two minutes.
            QVERIFY(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            // QTest prints "SKIP " when the child skips; the parent then skips with the same text
            // instead of failing.
            if (output.contains("SKIP "))
                QSKIP(output.constData());
            // A failure in the child gives a non-zero exit code; its whole output becomes the
            // failure message.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            return;
        }
        DesktopSession session;
        if (!session.startSessionBus())
            QSKIP(qPrintable(session.whyNot()));
        // The stubs are given the private bus's address, so the watcher that registers items is
        // the one on this session's bus.
        BusServiceStubs stubs(session.busAddress());
        DesktopIntegration::forget();
        TestProgramDir dir;
        TForm1 form;
        QVERIFY(!form.trayIcon()->isVisible());
        // Before any watcher runs, there is not even a Qt tray icon object yet.
        QVERIFY(!form.trayIcon()->systemTrayIcon());

        QVERIFY(stubs.startStatusNotifierWatcher());
        QTRY_VERIFY(form.trayIcon()->systemTrayIcon());
        // Qt's icon registered itself with the host.
        QTRY_COMPARE(stubs.registeredItems().size(), 1);
        QVERIFY(form.trayIcon()->isVisible());
    }

    void startUpState()
    {
        TestProgramDir dir;
        // Removes any earlier entry, so the check below proves that this form's start-up wrote it.
        QFile::remove(desktopEntryPath());
        TForm1 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("QuorvaneVer 1.11.20100820"));
        QCOMPARE(form.trayIcon()->hint(), form.windowTitle());
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        // The window is centred horizontally to within one pixel. The tolerance absorbs integer
        // rounding when the window width and the available width differ by an odd number.
        QVERIFY(qAbs(form.geometry().center().x() - desktop.center().x()) <= 1);
        // Start-up creates the temp folder inside the program folder.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("temp"))).isDir());
        QCOMPARE(form.StatusText(), QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
        QVERIFY(QFile::exists(desktopEntryPath()));
        QCOMPARE(form.findChild<QDateEdit *>(QStringLiteral("DateTimePicker1"))->date(), QDate::currentDate());
        QVERIFY(form.findChild<QPlainTextEdit *>(QStringLiteral("Memo_MonitorLog"))->toPlainText().isEmpty());

        // The clock: empty at first, then the clock text every half second.
        QVERIFY(form.StatusClockText().isEmpty());
        // Empty at construction, then filled within two seconds once the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(!form.StatusClockText().isEmpty(), 2000);
        // Year with four digits; month, day and hour with one or two digits; minutes and seconds
        // always with two.
        static const QRegularExpression clock(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}$"));
        QVERIFY2(clock.match(form.StatusClockText()).hasMatch(), qPrintable(form.StatusClockText()));
        const QString first = form.StatusClockText();
        // The text changes only when the second changes, so at least one second must pass after
        // the half-second refresh; 2500 ms leaves margin for that.
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusClockText() != first, 2500);
    }

    void editedVersionDoesNotChangeCaption()
    {
        TestProgramDir dir;
        TForm1 form;
        // The caption comes from the fixed version text, not from what the user types in Edit_Ver.
        form.findChild<QLineEdit *>(QStringLiteral("Edit_Ver"))->setText(QStringLiteral("Ver 2"));
        QCOMPARE(form.windowTitle(), QStringLiteral("QuorvaneVer 1.11.20100820"));
    }

    void cachedPicturesAtStart()
    {
        TestProgramDir dir;
        // FuShe gets a valid 64x32 PNG, DiCi gets bytes that are not a picture, and HeiZi gets no
        // file at all.
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("temp/FuShe.png")), pngBytes(64, 32)));
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("temp/DiCi.png")), "this is not a picture"));
        QFile::remove(desktopEntryPath());
        // boxes.texts is checked below to count the messages that start-up reports.
        MessageBoxRecorder boxes;
        TForm1 form;
        QCOMPARE(form.findChild<PictureBox *>(QStringLiteral("Image_FuShe"))->picture().size(), QSize(64, 32));
        QVERIFY(!form.findChild<PictureBox *>(QStringLiteral("Image_HeiZi"))->hasPicture());
        QVERIFY(!form.findChild<PictureBox *>(QStringLiteral("Image_DiCi"))->hasPicture());
        // The broken one is reported, and start-up still ends normally.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(!boxes.texts.first().isEmpty());
        // The desktop entry and status text are still set after the broken picture, so the failure
        // did not cut start-up short.
        QVERIFY(QFile::exists(desktopEntryPath()));
        QCOMPARE(form.StatusText(), QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
    }

    // The program's own start shows the window first: the desktop entries,
    // the cached pictures, the China map template and the knowledge articles
    // follow the window's first picture, and none of them is lost.
    void windowFirstStartDoesTheRestAfterThePicture()
    {
        TestProgramDir dir;
        dir.copyContent();
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("temp/FuShe.png")), pngBytes(64, 32)));
        QFile::remove(desktopEntryPath());
        // With WindowFirst, construction sets only what the window shows at once and leaves the
        // rest for later.
        TForm1 form(nullptr, TForm1::StartOrder::WindowFirst);
        auto *article = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo6"));
        auto *picture = form.findChild<PictureBox *>(QStringLiteral("Image_FuShe"));
        auto *mapTemplate = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo_TempHtml"));
        // What the window shows at once is there before it shows.
        QCOMPARE(form.windowTitle(), QStringLiteral("QuorvaneVer 1.11.20100820"));
        QCOMPARE(form.StatusText(), QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
        // Construction alone has not written the entry, which proves the deferred steps had not
        // run yet.
        QVERIFY(!QFile::exists(desktopEntryPath()));
        QVERIFY(article->toPlainText().isEmpty());
        QVERIFY(!picture->hasPicture());

        form.show();
        // Waiting for the window to be exposed runs the event loop, and with it the deferred work.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Polled, because the deferred steps may finish after the window is first exposed.
        QTRY_VERIFY(QFile::exists(desktopEntryPath()));
        // More than 150 characters means real article text was loaded, not just a few words.
        QVERIFY(article->toPlainText().size() > 150);
        QCOMPARE(picture->picture().size(), QSize(64, 32));
        QVERIFY(!mapTemplate->toPlainText().isEmpty());
    }

    // A window built to show first that is never shown still does it all,
    // as soon as the event loop runs.
    void windowFirstStartWithoutShowing()
    {
        TestProgramDir dir;
        QFile::remove(desktopEntryPath());
        TForm1 form(nullptr, TForm1::StartOrder::WindowFirst);
        // The deferred work is queued on the event loop and does not wait for show; QTRY_VERIFY
        // spins that loop.
        QTRY_VERIFY(QFile::exists(desktopEntryPath()));
        QVERIFY(!form.findChild<QPlainTextEdit *>(QStringLiteral("Memo6"))->toPlainText().isEmpty());
    }

    // What the window manager does with the window: hidden is withdrawn
    // (unmapped), minimised is iconic; shown again is mapped and active.
    void hideAndShowAgain_data()
    {
        // Each row runs hideAndShowAgain once, with tray set for that row.
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }
    void hideAndShowAgain()
    {
        QFETCH(bool, tray);
        // Needs a window manager, because iconic, active and _NET_WM_STATE only exist with one.
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        if (tray && !m_session.startTrayHost())
            QSKIP(qPrintable(m_session.whyNot()));
        // Stops any host an earlier test left running, so this row really has no tray.
        if (!tray)
            m_session.stopTrayHost();
        TestProgramDir dir;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The native X11 window id, used by every probe below; it stays the same while the form
        // lives.
        const quintptr id = form.winId();
        // The window is active before hiding, so the later active check proves it was activated
        // again.
        QTRY_COMPARE(X11Probe::activeWindow(), id);
        if (tray)
            QTRY_VERIFY(isDocked(trayIconWindow()));
        const auto shown = [id] { return X11Probe::isViewable(id) && !X11Probe::isIconic(id); };
        // Counts as off the taskbar only when both skip-taskbar and skip-pager are set.
        const auto offTaskbar = [id] {
            const QList<QByteArray> state = X11Probe::netWmState(id);
            return state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_SKIP_PAGER");
        };

        // The same button has two outcomes: with a tray it withdraws the window, without one it
        // minimises it.
        form.findChild<QPushButton *>(QStringLiteral("Button1"))->click(); // "最小化"
        if (tray) {
            QTRY_VERIFY(!X11Probe::isViewable(id));
            // The tray icon stays in the tray, to bring the window back.
            QVERIFY(isDocked(trayIconWindow()));
            // Nobody sees the clock of a hidden window: it does not tick.
            QVERIFY(!form.Timer_SysTem->isActive());
        } else {
            // Nothing could bring a hidden window back: minimised, listed.
            QTRY_VERIFY(X11Probe::isIconic(id));
            QVERIFY(!offTaskbar());
        }

        // Calls the tray-click handler directly, so both rows bring the window back by the same
        // path.
        form.CoolTrayIcon1Click();
        QTRY_VERIFY(shown());
        QVERIFY(form.Timer_SysTem->isActive());
        QTRY_COMPARE(X11Probe::activeWindow(), id);
        // Polled, because the window manager updates _NET_WM_STATE after the map. With a tray the
        // skip states stay after the window returns; without a tray they are never set.
        QTRY_COMPARE(offTaskbar(), tray); // the taskbar button stays away once hidden
        // The window keeps the normal type, so the skip states are not obtained by turning it into
        // a utility window.
        QVERIFY(X11Probe::windowTypes(id).contains("_NET_WM_WINDOW_TYPE_NORMAL"));
        QVERIFY(!X11Probe::windowTypes(id).contains("_NET_WM_WINDOW_TYPE_UTILITY"));

        // The tray menu's hide and show actions must give the same results as the button and the
        // tray click.
        form.findChild<QAction *>(QStringLiteral("HideME"))->trigger();
        QTRY_VERIFY(tray ? !X11Probe::isViewable(id) : X11Probe::isIconic(id));
        form.findChild<QAction *>(QStringLiteral("ShowME"))->trigger();
        QTRY_VERIFY(shown());
        QTRY_COMPARE(offTaskbar(), tray);
        m_session.stopTrayHost();
    }

    // Started with the session (--autostart): into the tray when there is
    // one, minimised when there is none, never shown on the way; the tray
    // icon or the taskbar brings it back as after hiding.
    void startInBackground_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }
    void startInBackground()
    {
        QFETCH(bool, tray);
        // The first list element is taken as the program name, so --autostart counts only after
        // it; alone it is not a flag.
        QVERIFY(StartedByAutostart({QStringLiteral("quorvane"), QStringLiteral("--autostart")}));
        QVERIFY(!StartedByAutostart({QStringLiteral("quorvane")}));
        QVERIFY(!StartedByAutostart({QStringLiteral("--autostart")})); // the program's own name
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        if (tray && !m_session.startTrayHost())
            QSKIP(qPrintable(m_session.whyNot()));
        if (!tray)
            m_session.stopTrayHost();
        TestProgramDir dir;
        TForm1 form;
        form.StartInBackground();
        if (tray) {
            QTRY_VERIFY(isDocked(trayIconWindow()));
            QVERIFY(!form.isVisible());
            // testAttribute is checked first, because calling winId() would itself create the
            // native window; either the window was never created, or it exists but is not
            // viewable.
            QVERIFY(!form.testAttribute(Qt::WA_WState_Created) || !X11Probe::isViewable(form.winId()));
        } else {
            // Without a tray the window must really exist and be iconic, so that the taskbar can
            // bring it back.
            QTRY_VERIFY(form.testAttribute(Qt::WA_WState_Created) && X11Probe::isIconic(form.winId()));
        }
        form.CoolTrayIcon1Click();
        // The id is taken only after the click, when the window is being shown, so creating it
        // here changes nothing.
        const quintptr id = form.winId();
        QTRY_VERIFY(X11Probe::isViewable(id) && !X11Probe::isIconic(id));
        QTRY_COMPARE(X11Probe::activeWindow(), id);
        m_session.stopTrayHost();
    }

    void trayMenuOrder()
    {
        TestProgramDir dir;
        TForm1 form;
        QStringList items;
        for (QAction *action : form.PopupMenu1->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(items, QStringList({"检测更新", "-", "显示窗口", "隐藏窗口", "-", "退出程序"}));
    }

    void exitRemovesTrayIcon()
    {
        TestProgramDir dir;
        auto *form = new TForm1;
        form->show();
        // The QPointer does not own the tray object; it reads null once that object has been
        // destroyed.
        QPointer<TrayIntegration> tray = form->trayIcon();
        // The exit action hides the form but does not delete it; the test deletes it and checks
        // that the tray object went with it.
        form->findChild<QAction *>(QStringLiteral("CloseMe"))->trigger();
        QVERIFY(!form->isVisible());
        delete form;
        QVERIFY(tray.isNull());
    }

    void rightClickFilter()
    {
        TestProgramDir dir;
        TForm1 form;
        form.show();
        // Stand-ins for the engine's own widgets inside each browser view.
        for (const char *name : {"WebBrowser_Info", "WebBrowser2", "WebBrowser3"}) {
            auto *view = form.findChild<BrowserView *>(QString::fromLatin1(name));
            // A child widget made inside each browser view, to check that right-clicks aimed
            // inside the view are stopped.
            auto *inner = new QWidget(view);
            // One counter per view. It lives only for this iteration, and destroying it removes it
            // as a filter.
            EventCounter counter;
            inner->installEventFilter(&counter);
            rightClick(inner);
            // The counter sees nothing, so the right press and release are stopped before the
            // widget's own filters run.
            QCOMPARE(counter.presses, 0);
            QTest::mouseClick(inner, Qt::LeftButton); // other buttons pass
            // A left click passes through: press and release make 2.
            QCOMPARE(counter.presses, 2);
        }
        // The station 1 map keeps its own right-click menu.
        auto *map = form.findChild<PictureBox *>(QStringLiteral("Image_1_Map"));
        EventCounter counter;
        map->installEventFilter(&counter);
        rightClick(map);
        // Both right-button events reach the map, so the filter leaves this widget out.
        QCOMPARE(counter.presses, 2);
    }

    void balloonText_data()
    {
        QTest::addColumn<QString>("text");
        // bytes is the length of the cut text after Ansi::fromUnicode, which must never exceed
        // 255.
        QTest::addColumn<int>("bytes");
        // Fifteen two-byte characters plus three dots give 30 + 3 = 33 bytes, under the limit, so
        // nothing is cut.
        QTest::newRow("short") << QStringLiteral("国内数据服务器繁忙暂时不能访问...") << 33;
        // 300 single-byte characters are cut to exactly 255.
        QTest::newRow("ascii cut") << QString(300, QLatin1Char('a')) << 255;
        // 128 characters of two bytes: the 128th would end at byte 256.
        QTest::newRow("never inside a character") << QString(128, QChar(0x5730)) << 254;
        // One byte plus 127 two-byte characters is 1 + 254 = 255 bytes, which fits exactly; the
        // 128th character would make 257.
        QTest::newRow("odd start") << QStringLiteral("a") + QString(200, QChar(0x5730)) << 255;
    }
    void balloonText()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        const QString shown = TrayIntegration::balloonText(text);
        QCOMPARE(Ansi::fromUnicode(shown).size(), bytes);
        // The result is always a prefix of the input: text is cut only at its end.
        QVERIFY(text.startsWith(shown));
    }

    void balloonOnTray()
    {
        TestProgramDir dir;
        TForm1 form;
        form.ShowTrayBalloon(QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
        // The fixed title is recorded next to the text, which is passed on unchanged because it is
        // short.
        QCOMPARE(form.trayIcon()->lastBalloonTitle(), QStringLiteral("提示"));
        QCOMPARE(form.trayIcon()->lastBalloonText(), QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
    }

    // --- the desktop shortcut ---------------------------------------------

    void shortcutRules()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("my programs/run.exe"));
        QVERIFY(WriteTestFile(program, "x"));
        const QString target = dir.filePath(QStringLiteral("links"));
        QVERIFY(QDir().mkpath(target));

        // A program that does not exist gives false, and no entry is left behind.
        QVERIFY(!CreateShortcut(dir.filePath(QStringLiteral("absent")), QStringLiteral("x"), target, -1));
        QVERIFY(!QFile::exists(target + QStringLiteral("/x.desktop")));

        // An empty name falls back to the program's base name without its suffix ("run"), and a
        // trailing slash on the folder is accepted.
        QVERIFY(CreateShortcut(program, QString(), target + QLatin1Char('/'), -1));
        QVERIFY(QFile::exists(target + QStringLiteral("/run.desktop")));

        // A folder that does not exist gives false.
        QVERIFY(!CreateShortcut(program, QStringLiteral("y"), dir.filePath(QStringLiteral("missing")), -1));

        // A special folder wins over a given folder.
        QVERIFY(CreateShortcut(program, QStringLiteral("special"), target, 0));
        QVERIFY(!QFile::exists(target + QStringLiteral("/special.desktop")));
        QVERIFY(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                              + QStringLiteral("/special.desktop")));
        // An unknown special-folder value (999) fails even though no folder is given.
        QVERIFY(!CreateShortcut(program, QStringLiteral("z"), QString(), 999));

        // Twice leaves one shortcut.
        QVERIFY(CreateShortcut(program, QStringLiteral("twice"), target, -1));
        // The second call succeeds by replacing the first file, so exactly one file matches
        // twice*.
        QVERIFY(CreateShortcut(program, QStringLiteral("twice"), target, -1));
        QCOMPARE(QDir(target).entryList({QStringLiteral("twice*")}, QDir::Files).size(), 1);
    }

    void shortcutFile()
    {
        QTemporaryDir dir;
        // The path holds a space and a "$", both of which need special handling in Exec.
        const QString program = dir.filePath(QStringLiteral("a b$/quorvane"));
        QVERIFY(WriteTestFile(program, "x"));
        QVERIFY(CreateShortcut(program, QStringLiteral("Tellorin"), dir.path(), -1));
        const QString path = dir.filePath(QStringLiteral("Tellorin.desktop"));
        const QByteArray text = ReadTestFile(path);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Type=Application\n"));
        QVERIFY(text.contains("Name=Tellorin\n"));
        // Quoted, with "$" escaped inside the quotes and that backslash
        // doubled for the desktop-entry string.
        QVERIFY2(text.contains("Exec=\"" + QFile::encodeName(dir.path()) + "/a b\\\\$/quorvane\"\n"), text.constData());
        // Path is not quoted, so it holds the folder as it stands, with a trailing slash.
        QVERIFY(text.contains("Path=" + QFile::encodeName(dir.path()) + "/a b$/\n"));
        // The entry is made executable for its owner.
        QVERIFY(QFileInfo(path).permissions().testFlag(QFile::ExeOwner));
    }

    // A path with characters that the entry's rules escape: the entry keeps
    // its keys (nothing in the path starts a line of its own), and the
    // desktop's own launcher (GLib's, through gio) starts exactly that
    // program in its folder.
    void desktopEntryEscapes_data()
    {
        QTest::addColumn<QString>("folder");
        // Tries to smuggle extra keys into the entry through newlines in the folder name.
        QTest::newRow("newline") << QStringLiteral("a\nTerminal=true\nX-Injected=1");
        QTest::newRow("tab and carriage return") << QStringLiteral("a\tb\rc");
        QTest::newRow("shell characters") << QStringLiteral("a \"b\" `c` $d \\e");
    }

    void desktopEntryEscapes()
    {
        QFETCH(QString, folder);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        // Fails rather than skips when gio is missing, so the launch check cannot pass silently.
        QVERIFY2(!gio.isEmpty(), "gio (libglib2.0-bin) is needed to launch the entry");
        QTemporaryDir dir;
        const QString program = dir.filePath(folder + QStringLiteral("/quorvane"));
        const QString marker = dir.filePath(QStringLiteral("ran"));
        // The script writes its own $0 and its working folder, separated by a newline, into the
        // file named by MARKER.
        QVERIFY(WriteTestFile(program, "#!/bin/sh\nprintf '%s\\n%s' \"$0\" \"$PWD\" > \"$MARKER\"\n"));
        // Without the execute bit, gio could not start the script.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);

        QVERIFY(CreateShortcut(program, QStringLiteral("Tellorin"), dir.path(), -1));
        const QString entry = dir.filePath(QStringLiteral("Tellorin.desktop"));
        QStringList keys;
        const QList<QByteArray> lines = ReadTestFile(entry).split('\n');
        for (const QByteArray &line : lines) {
            // Collects the key before each '=', skipping blank lines and the group header.
            if (!line.isEmpty() && !line.startsWith('['))
                keys << QString::fromUtf8(line.left(line.indexOf('=')));
        }
        // Exactly these seven keys, in this order: an injected line would add a key or break the
        // order.
        QCOMPARE(keys, (QStringList{"Type", "Version", "Name", "Exec", "Path", "Terminal", "Categories"}));

        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MARKER"), marker);
        launcher.setProcessEnvironment(env);
        // gio can return before the started script has finished, so the marker is polled below.
        launcher.start(gio, {QStringLiteral("launch"), entry});
        QVERIFY(launcher.waitForFinished(10000));
        QCOMPARE(launcher.exitCode(), 0);
        QTRY_VERIFY(QFileInfo(marker).size() > 0);
        // $0 must equal the program path exactly and $PWD its folder, which shows that Exec and
        // Path survived escaping.
        QCOMPARE(QString::fromUtf8(ReadTestFile(marker)),
                 program + QLatin1Char('\n') + QFileInfo(program).absolutePath());
    }

    // A control character that an entry cannot carry: nothing is written, and
    // the user is told why.
    void desktopEntryRefusesControlCharacters()
    {
        QTemporaryDir dir;
        // Folder name with the control character 0x01, which a desktop entry cannot carry.
        const QString program = dir.filePath(QStringLiteral("a\x01b/quorvane"));
        QVERIFY(WriteTestFile(program, "x"));
        QVERIFY(!CreateShortcut(program, QStringLiteral("Tellorin"), dir.path(), -1));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Tellorin.desktop"))));

        const QString menu = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QFile::remove(desktopEntryPath());
        QFile::remove(menu + QStringLiteral("/Tellorin.desktop"));
        // Both entries are refused together, and the returned message names the cause.
        const QString message = InstallDesktopEntries(program, QStringLiteral("Tellorin"));
        QVERIFY(message.contains(QStringLiteral("控制字符")));
        QVERIFY(!QFile::exists(desktopEntryPath()));
        QVERIFY(!QFile::exists(menu + QStringLiteral("/Tellorin.desktop")));
    }

    // The desktop entry goes into the desktop folder that the user's XDG
    // settings name (a Chinese desktop calls it "桌面"); the application menu
    // always gets one. A missing desktop folder is not made.
    void desktopAndMenuEntries_data()
    {
        QTest::addColumn<bool>("desktopExists");
        QTest::newRow("desktop folder") << true;
        QTest::newRow("no desktop folder") << false;
    }

    void desktopAndMenuEntries()
    {
        QFETCH(bool, desktopExists);
        // user-dirs.dirs in this folder decides which folder Qt reports as the desktop.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString desktop = QDir::homePath() + QStringLiteral("/桌面");
        const QString menu = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QDir(desktop).removeRecursively();
        QDir(menu).removeRecursively();
        if (desktopExists)
            QVERIFY(QDir().mkpath(desktop));
        QVERIFY(WriteTestFile(config + QStringLiteral("/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"));
        // Confirms that Qt already reads the new setting before the form starts.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop);

        TestProgramDir dir;
        // Any entry in the default Desktop folder is removed, to show below that none is written
        // there.
        QFile::remove(QDir::homePath() + QStringLiteral("/Desktop/Tellorin.desktop"));
        TForm1 form; // writes the entries at start
        // The setting is removed once the form exists, because the entries are written during
        // construction.
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));

        QCOMPARE(QFile::exists(desktop + QStringLiteral("/Tellorin.desktop")), desktopExists);
        // A missing desktop folder is not created just to hold the entry.
        QCOMPARE(QFileInfo::exists(desktop), desktopExists);
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/Desktop/Tellorin.desktop")));
        const QString menuEntry = menu + QStringLiteral("/Tellorin.desktop");
        QVERIFY(QFile::exists(menuEntry));
        QVERIFY(ReadTestFile(menuEntry).contains("Exec=\""));
        // The monitor log stays empty, so installing the entries logs nothing.
        QVERIFY(form.Memo_MonitorLog->toPlainText().isEmpty());
        QDir(desktop).removeRecursively();
    }

    // --- one instance, with real processes ----------------------------------

    // The lock's folder is one only the user controls, whatever another user
    // left in the temporary folder.
    void lockFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("nothing there") << QString();
        QTest::newRow("our folder, open to all") << QStringLiteral("open");
        QTest::newRow("a link to another folder") << QStringLiteral("link");
        QTest::newRow("another user's folder") << QStringLiteral("foreign");
    }
    void lockFolder()
    {
        QFETCH(QString, planted);
        // The guards restore the variables when the test returns, on failure too, because QVERIFY
        // returns from the function and destructors still run.
        const EnvironmentVariable runtime("XDG_RUNTIME_DIR");
        const EnvironmentVariable temp("TMPDIR");
        const EnvironmentVariable cache("XDG_CACHE_HOME");
        QTemporaryDir tempDir;
        QTemporaryDir cacheDir;
        // With XDG_RUNTIME_DIR unset, the lock is expected under TMPDIR, in a folder named after
        // the uid (Quorvane-1000 for uid 1000).
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tempDir.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir.path()));
        const QString shared = tempDir.filePath(QStringLiteral("Quorvane-%1").arg(::getuid()));
        const QString elsewhere = tempDir.filePath(QStringLiteral("elsewhere"));
        if (planted == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(shared));
            // Mode 0777 makes the planted folder writable by all; the check below demands 0700
            // afterwards.
            QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
        } else if (planted == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(elsewhere));
            // A symbolic link stands where the lock folder would go.
            QVERIFY(QFile::link(elsewhere, shared));
        } else if (planted == QLatin1String("foreign")) {
            if (::getuid() != 0)
                QSKIP("making another user's folder needs root");
            QVERIFY(QDir().mkdir(shared));
            // Changes the owner to uid 65534, which differs from the test's own uid 0 in this
            // root-only branch.
            QVERIFY(::chown(QFile::encodeName(shared).constData(), 65534, 65534) == 0);
        }

        SingleInstance first(QStringLiteral("Quorvane"));
        QVERIFY(first.isFirst());
        const QString folder = QFileInfo(first.lockPath()).absolutePath();
        struct stat st;
        // lstat does not follow links, so a link left in place would fail the S_ISDIR check.
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // For a link or a foreign folder, the lock moves under XDG_CACHE_HOME instead.
        if (planted == QLatin1String("link") || planted == QLatin1String("foreign"))
            QVERIFY2(folder.startsWith(cacheDir.path()), qPrintable(folder));
        // Nothing was written through the link.
        QVERIFY(QDir(elsewhere).isEmpty());
        // The same user's next start finds the lock taken, and the first
        // instance answering.
        SingleInstance second(QStringLiteral("Quorvane"));
        QCOMPARE(second.state(), SingleInstance::State::Running);
        QCOMPARE(second.lockPath(), first.lockPath());
    }

    void secondStartBringsTheFirstToFront()
    {
        if (!m_session.startWindowManager())
            QSKIP(qPrintable(m_session.whyNot()));
        TestProgramDir dir;
        const QString program = dir.filePath(QStringLiteral("quorvane"));
        // Copies the built program into the program folder, so it runs with that folder's files.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/quorvane"), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // xcb gives real X windows, which the window manager can minimise and activate.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // A runtime folder of this test's own: a program running elsewhere
        // under the same user must not answer for the one started here.
        const QTemporaryDir runtime;
        // Mode 0700 keeps the runtime folder to this user only.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const auto start = [&](QProcess &process) {
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(dir.path());
            process.start(program, {});
            return process.waitForStarted(5000);
        };
        QProcess first;
        QVERIFY(start(first));
        quintptr window = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<quintptr> windows = X11Probe::stacking();
                for (quintptr w : windows) {
                    if (X11Probe::pidOf(w) == first.processId() && X11Probe::isViewable(w))
                        window = w;
                }
                return window != 0;
            }(),
            20000);
        // Put away by the user.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowminimize"), QString::number(window)}),
                 0);
        QTRY_VERIFY(X11Probe::isIconic(window));

        QProcess second;
        QVERIFY(start(second));
        // The second start must end by itself, with a normal exit and code 0.
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The first instance's window is restored and activated after the second start has ended.
        QTRY_VERIFY(!X11Probe::isIconic(window) && X11Probe::isViewable(window));
        QTRY_COMPARE(X11Probe::activeWindow(), window);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void singleInstance()
    {
        TestProgramDir dir;
        const QString program = dir.filePath(QStringLiteral("quorvane"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/quorvane"), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no X server, because this test only checks processes and
        // the desktop entry.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QString entry = desktopEntryPath();

        const auto start = [&](QProcess &process) {
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(dir.path());
            process.start(program, {});
            return process.waitForStarted(5000);
        };

        QFile::remove(entry);
        QProcess first;
        QVERIFY(start(first));
        // The desktop entry is written once the first instance is up.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entry), 20000);

        // Removed again, so an entry written by the second process would show.
        QFile::remove(entry);
        QProcess second;
        QVERIFY(start(second));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFile::exists(entry)); // it never got as far as its window
        QCOMPARE(first.state(), QProcess::Running);

        // A killed first instance does not block the next start.
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QProcess third;
        QVERIFY(start(third));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entry), 20000);
        QCOMPARE(third.state(), QProcess::Running);
        // terminate sends SIGTERM, and the process must finish within ten seconds.
        third.terminate();
        QVERIFY(third.waitForFinished(10000));
    }

private:
    // Shared by all tests, so a window manager or tray host it started stays available to the
    // tests that follow.
    DesktopSession m_session;
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
