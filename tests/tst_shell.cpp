// The application shell: start-up, the single-instance lock with real
// processes, the tray, hiding and showing, the right-click filter, the
// desktop shortcut and the cached pictures at start.
#include "TestEnvironment.h"

#include "app/TrayIntegration.h"
#include "app/Unit_Shortcuts.h"
#include "platform/AnsiText.h"
#include "platform/BrowserView.h"
#include "platform/PictureBox.h"
#include "platform/StatusPanels.h"
#include "support/Unit_Function.h"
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

namespace {

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString desktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Tellorin.desktop");
}

// Counts the events one widget receives.
class EventCounter : public QObject
{
public:
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            ++presses;
        return false;
    }
};

void rightClick(QWidget *widget)
{
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareTestEnvironment(); }

    void trayIconInTrayHost()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("no tray host (trayer) installed");
        QProcess host;
        host.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom")});
        QVERIFY(host.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        {
            TestProgramDir dir;
            TForm1 form;
            QVERIFY(form.trayIcon()->isVisible());
            QVERIFY(!form.windowIcon().isNull());
        }
        host.terminate();
        host.waitForFinished(5000);
    }

    void startUpState()
    {
        TestProgramDir dir;
        QFile::remove(desktopEntryPath());
        TForm1 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("QuorvaneVer 1.11.20100820"));
        QCOMPARE(form.trayIcon()->hint(), form.windowTitle());
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(form.geometry().center().x() - desktop.center().x()) <= 1);
        QVERIFY(form.trayIcon()->isVisible());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("temp"))).isDir());
        QCOMPARE(form.StatusText(), QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
        QVERIFY(QFile::exists(desktopEntryPath()));
        QCOMPARE(form.findChild<QDateEdit *>(QStringLiteral("DateTimePicker1"))->date(), QDate::currentDate());
        QVERIFY(form.findChild<QPlainTextEdit *>(QStringLiteral("Memo_MonitorLog"))->toPlainText().isEmpty());

        // The clock: empty at first, then the clock text every half second.
        QVERIFY(form.StatusClockText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!form.StatusClockText().isEmpty(), 2000);
        static const QRegularExpression clock(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}$"));
        QVERIFY2(clock.match(form.StatusClockText()).hasMatch(), qPrintable(form.StatusClockText()));
        const QString first = form.StatusClockText();
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusClockText() != first, 2500);
    }

    void editedVersionDoesNotChangeCaption()
    {
        TestProgramDir dir;
        TForm1 form;
        form.findChild<QLineEdit *>(QStringLiteral("Edit_Ver"))->setText(QStringLiteral("Ver 2"));
        QCOMPARE(form.windowTitle(), QStringLiteral("QuorvaneVer 1.11.20100820"));
    }

    void cachedPicturesAtStart()
    {
        TestProgramDir dir;
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("temp/FuShe.png")), pngBytes(64, 32)));
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("temp/DiCi.png")), "this is not a picture"));
        QFile::remove(desktopEntryPath());
        MessageBoxRecorder boxes;
        TForm1 form;
        QCOMPARE(form.findChild<PictureBox *>(QStringLiteral("Image_FuShe"))->picture().size(), QSize(64, 32));
        QVERIFY(!form.findChild<PictureBox *>(QStringLiteral("Image_HeiZi"))->hasPicture());
        QVERIFY(!form.findChild<PictureBox *>(QStringLiteral("Image_DiCi"))->hasPicture());
        // The broken one is reported, and start-up still ends normally.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(!boxes.texts.first().isEmpty());
        QVERIFY(QFile::exists(desktopEntryPath()));
        QCOMPARE(form.StatusText(), QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
    }

    void hideAndShowAgain()
    {
        TestProgramDir dir;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        form.findChild<QPushButton *>(QStringLiteral("Button1"))->click(); // "最小化"
        QVERIFY(!form.isVisible());
        QVERIFY(IsTaskbarButtonHidden());
        QVERIFY(form.windowFlags().testFlag(Qt::Tool));
        QVERIFY(form.trayIcon()->isVisible());

        form.CoolTrayIcon1Click();
        QVERIFY(form.isVisible());
        QVERIFY(form.windowFlags().testFlag(Qt::Tool)); // the taskbar button stays away

        form.findChild<QAction *>(QStringLiteral("HideME"))->trigger();
        QVERIFY(!form.isVisible());
        form.findChild<QAction *>(QStringLiteral("ShowME"))->trigger();
        QVERIFY(form.isVisible());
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
        QPointer<TrayIntegration> tray = form->trayIcon();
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
            auto *inner = new QWidget(view);
            EventCounter counter;
            inner->installEventFilter(&counter);
            rightClick(inner);
            QCOMPARE(counter.presses, 0);
            QTest::mouseClick(inner, Qt::LeftButton); // other buttons pass
            QCOMPARE(counter.presses, 2);
        }
        // The station 1 map keeps its own right-click menu.
        auto *map = form.findChild<PictureBox *>(QStringLiteral("Image_1_Map"));
        EventCounter counter;
        map->installEventFilter(&counter);
        rightClick(map);
        QCOMPARE(counter.presses, 2);
    }

    void balloonText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("short") << QStringLiteral("国内数据服务器繁忙暂时不能访问...") << 33;
        QTest::newRow("ascii cut") << QString(300, QLatin1Char('a')) << 255;
        // 128 characters of two bytes: the 128th would end at byte 256.
        QTest::newRow("never inside a character") << QString(128, QChar(0x5730)) << 254;
        QTest::newRow("odd start") << QStringLiteral("a") + QString(200, QChar(0x5730)) << 255;
    }
    void balloonText()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        const QString shown = TrayIntegration::balloonText(text);
        QCOMPARE(Ansi::fromUnicode(shown).size(), bytes);
        QVERIFY(text.startsWith(shown));
    }

    void balloonOnTray()
    {
        TestProgramDir dir;
        TForm1 form;
        form.ShowTrayBalloon(QStringLiteral("地震国际数据服务器繁忙暂时不能访问..."));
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

        QVERIFY(!CreateShortcut(dir.filePath(QStringLiteral("absent")), QStringLiteral("x"), target, -1));
        QVERIFY(!QFile::exists(target + QStringLiteral("/x.desktop")));

        QVERIFY(CreateShortcut(program, QString(), target + QLatin1Char('/'), -1));
        QVERIFY(QFile::exists(target + QStringLiteral("/run.desktop")));

        QVERIFY(!CreateShortcut(program, QStringLiteral("y"), dir.filePath(QStringLiteral("missing")), -1));

        // A special folder wins over a given folder.
        QVERIFY(CreateShortcut(program, QStringLiteral("special"), target, 0));
        QVERIFY(!QFile::exists(target + QStringLiteral("/special.desktop")));
        QVERIFY(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                              + QStringLiteral("/special.desktop")));
        QVERIFY(!CreateShortcut(program, QStringLiteral("z"), QString(), 999));

        // Twice leaves one shortcut.
        QVERIFY(CreateShortcut(program, QStringLiteral("twice"), target, -1));
        QVERIFY(CreateShortcut(program, QStringLiteral("twice"), target, -1));
        QCOMPARE(QDir(target).entryList({QStringLiteral("twice*")}, QDir::Files).size(), 1);
    }

    void shortcutFile()
    {
        QTemporaryDir dir;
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
        QVERIFY(text.contains("Path=" + QFile::encodeName(dir.path()) + "/a b$/\n"));
        QVERIFY(QFileInfo(path).permissions().testFlag(QFile::ExeOwner));
    }

    // A path with characters that the entry's rules escape: the entry keeps
    // its keys (nothing in the path starts a line of its own), and the
    // desktop's own launcher (GLib's, through gio) starts exactly that
    // program in its folder.
    void desktopEntryEscapes_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("newline") << QStringLiteral("a\nTerminal=true\nX-Injected=1");
        QTest::newRow("tab and carriage return") << QStringLiteral("a\tb\rc");
        QTest::newRow("shell characters") << QStringLiteral("a \"b\" `c` $d \\e");
    }

    void desktopEntryEscapes()
    {
        QFETCH(QString, folder);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        QVERIFY2(!gio.isEmpty(), "gio (libglib2.0-bin) is needed to launch the entry");
        QTemporaryDir dir;
        const QString program = dir.filePath(folder + QStringLiteral("/quorvane"));
        const QString marker = dir.filePath(QStringLiteral("ran"));
        QVERIFY(WriteTestFile(program, "#!/bin/sh\nprintf '%s\\n%s' \"$0\" \"$PWD\" > \"$MARKER\"\n"));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);

        QVERIFY(CreateShortcut(program, QStringLiteral("Tellorin"), dir.path(), -1));
        const QString entry = dir.filePath(QStringLiteral("Tellorin.desktop"));
        QStringList keys;
        const QList<QByteArray> lines = ReadTestFile(entry).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.isEmpty() && !line.startsWith('['))
                keys << QString::fromUtf8(line.left(line.indexOf('=')));
        }
        QCOMPARE(keys, (QStringList{"Type", "Version", "Name", "Exec", "Path", "Terminal", "Categories"}));

        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MARKER"), marker);
        launcher.setProcessEnvironment(env);
        launcher.start(gio, {QStringLiteral("launch"), entry});
        QVERIFY(launcher.waitForFinished(10000));
        QCOMPARE(launcher.exitCode(), 0);
        QTRY_VERIFY(QFileInfo(marker).size() > 0);
        QCOMPARE(QString::fromUtf8(ReadTestFile(marker)),
                 program + QLatin1Char('\n') + QFileInfo(program).absolutePath());
    }

    // A control character that an entry cannot carry: nothing is written, and
    // the user is told why.
    void desktopEntryRefusesControlCharacters()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("a\x01b/quorvane"));
        QVERIFY(WriteTestFile(program, "x"));
        QVERIFY(!CreateShortcut(program, QStringLiteral("Tellorin"), dir.path(), -1));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Tellorin.desktop"))));

        const QString menu = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QFile::remove(desktopEntryPath());
        QFile::remove(menu + QStringLiteral("/Tellorin.desktop"));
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
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString desktop = QDir::homePath() + QStringLiteral("/桌面");
        const QString menu = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QDir(desktop).removeRecursively();
        QDir(menu).removeRecursively();
        if (desktopExists)
            QVERIFY(QDir().mkpath(desktop));
        QVERIFY(WriteTestFile(config + QStringLiteral("/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop);

        TestProgramDir dir;
        QFile::remove(QDir::homePath() + QStringLiteral("/Desktop/Tellorin.desktop"));
        TForm1 form; // writes the entries at start
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));

        QCOMPARE(QFile::exists(desktop + QStringLiteral("/Tellorin.desktop")), desktopExists);
        QCOMPARE(QFileInfo::exists(desktop), desktopExists);
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/Desktop/Tellorin.desktop")));
        const QString menuEntry = menu + QStringLiteral("/Tellorin.desktop");
        QVERIFY(QFile::exists(menuEntry));
        QVERIFY(ReadTestFile(menuEntry).contains("Exec=\""));
        QVERIFY(form.Memo_MonitorLog->toPlainText().isEmpty());
        QDir(desktop).removeRecursively();
    }

    // --- one instance, with real processes ----------------------------------

    void singleInstance()
    {
        TestProgramDir dir;
        const QString program = dir.filePath(QStringLiteral("quorvane"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/quorvane"), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
        third.terminate();
        QVERIFY(third.waitForFinished(10000));
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
