// The reference views on the real main window: space-weather pictures and the
// big map against a real HTTP server on 127.0.0.1, the weather pages in the
// real browser view, and the map picture rendered from the real window.
#include "GifWriter.h"
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "app/QtTranslations.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "reference/ReferenceFeature.h"
#include "reference/Unit_BigMap.h"
#include "support/ScreenCapture.h"
#include "support/Unit_Function.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Status and message texts compared character for character with what the program shows.
const QString kLoading = QStringLiteral("请稍候正在加载数据...");
const QString kBusy = QStringLiteral("数据服务器繁忙请稍后再进行查询...");
const QString kBigLoading = QStringLiteral("正在加载全球地震实况大型图片,请稍后...[可能需要数秒]");
const QString kBigDone = QStringLiteral("全球地震实况大型图片加载完毕..");
// Path the big map window downloads its picture from; the probe before it asks for the server
// root.
const QString kBigPath = QStringLiteral("/seismon/views/eveday_big/imgs/topMap.eveday_big.gif");

QImage Solid(int width, int height, const QColor &colour)
{
    // RGB32 has no alpha channel, so every pixel reads back exactly as the fill colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Encodes to PNG in memory; the same call builds what the server sends and what the cache file is
// compared with.
QByteArray Png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Colours of a lossy picture: close is equal.
bool Near(const QColor &a, const QColor &b)
{
    // Each channel may differ by up to 23: (200, 30, 30) and (220, 45, 10) are near, since 20, 15
    // and 20 are all under 24. JPEG does not keep colours exactly.
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

QImage ReadJpeg(const QString &path)
{
    // With detection off a file in another format fails to read, so a saved .png name must still
    // hold JPEG data to pass.
    QImageReader reader(path, "jpeg");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Brings every tab page on the way to `widget` to the front.
void ShowPageOf(QWidget *widget)
{
    // A QTabWidget page's parent is the tab widget's inner stack, so the tab widget is the
    // grandparent; walking every ancestor brings nested tab pages forward too.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            tabs->setCurrentWidget(w);
    }
}

// A frameless window of one colour at a fixed place on the screen.
class ColourPatch : public QWidget
{
public:
    // Frameless, on top and outside the window manager's control, so the patch lands exactly at
    // the given screen rectangle over other windows.
    ColourPatch(const QRect &geometry, const QColor &colour)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    {
        setAutoFillBackground(true);
        setColour(colour);
        setGeometry(geometry);
    }
    // With auto-fill on, the palette's Window colour fills the whole patch.
    void setColour(const QColor &colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        update();
    }
};

// Looks at the first file dialog that opens, notes what it shows and cancels
// it.
class DialogProbe : public QObject
{
public:
    // Polls every 20 ms; a modal dialog runs its own event loop, and the timer keeps firing inside
    // it while the caller waits.
    DialogProbe()
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogProbe::look);
        m_timer.start(20);
    }

    QString title;
    QString folder;
    QStringList buttons;

private:
    void look()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping first means only the first visible file dialog is read.
        m_timer.stop();
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        // Gathers the text of every button in every button box, so the checks can look for the
        // save and cancel labels.
        const auto boxes = dialog->findChildren<QDialogButtonBox *>();
        for (const QDialogButtonBox *box : boxes) {
            const auto all = box->buttons();
            for (const QAbstractButton *button : all)
                buttons << button->text();
        }
        // Rejecting ends the dialog's loop, so the code that opened it goes on.
        dialog->reject();
    }

    QTimer m_timer;
};

// button and image are object names in the main window; probe is fetched before picture; cache is
// relative to the program folder.
struct SpaceWeatherRow {
    const char *button;
    const char *image;
    const char *probe;
    const char *picture;
    const char *cache;
};

// The tests index these three rows as 0 to 2.
constexpr SpaceWeatherRow kPictures[] = {
    {"Button7", "Image_DiCi", "/Dst.jsp", "/pics/last_7_days.png", "temp/DiCi.png"},
    {"Button8", "Image_HeiZi", "/ssn.jsp", "/pics/ssn.png", "temp/HeiZi.png"},
    {"Button9", "Image_FuShe", "/F107-month.jsp", "/pics/f107.png", "temp/FuShe.png"},
};

} // namespace

class TestReference : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;

    // A program folder whose hosts point at the server, the main window and
    // the big map window.
    struct Program {
        // Both host names lead to the loopback server, so every request the window makes is
        // answered by m_server.
        explicit Program(const LoopbackServer &server)
        {
            dir.writeSources({{QStringLiteral("spaceweather"), server.hostAndPort()},
                              {QStringLiteral("iris"), server.hostAndPort()}});
            start();
        }
        // Can be called again after form.reset() to start a fresh main window on the same folder
        // and big map window, as a restart does.
        void start()
        {
            form = std::make_unique<TForm1>();
            form->setBigMapWindow(&bigMap);
        }
        template <typename T>
        T *find(const char *name) const
        {
            T *found = form->findChild<T *>(QString::fromLatin1(name));
            if (!found)
                qFatal("no control %s", name);
            return found;
        }
        // The main window's status text, distinct from the big map window's status bar.
        QString status() const { return form->StatusText(); }

        TestProgramDir dir;
        TForm2 bigMap;
        // Declared last, so it is destroyed first, before the bigMap it was given a pointer to and
        // before dir.
        std::unique_ptr<TForm1> form;
    };

    // Every path in a well-behaved state; each test spoils what it needs.
    void serveAll()
    {
        // init calls this before each test, so status codes and bodies changed by the test before
        // are undone: the probes answer with a page, the pictures are 90 x 40 green, the root
        // answers for the big map, whose picture is a 120 x 60 blue GIF.
        for (const SpaceWeatherRow &row : kPictures) {
            m_server.setBody(QLatin1String(row.probe), "<html>ok</html>");
            m_server.setBody(QLatin1String(row.picture), Png(Solid(90, 40, Qt::green)), "image/png");
        }
        m_server.setBody(QStringLiteral("/"), "<html>ok</html>");
        m_server.setBody(kBigPath, EncodeGif(Solid(120, 60, Qt::blue)), "image/gif");
    }

private Q_SLOTS:
    // Runs once: prepares the environment and opens the one server every test shares.
    void initTestCase()
    {
        PrepareTestEnvironment();
        QVERIFY(m_server.listen());
    }

    void init()
    {
        serveAll();
        SetOnlineOverride(true);
    }

    // Restores the network to online and drops any save-dialog hook a test set.
    void cleanup()
    {
        SetOnlineOverride(true);
        SetSavePictureDialogHook({});
    }

    // --- space-weather pictures ------------------------------------------

    void spaceWeatherRefresh_data()
    {
        // Three pictures times five scenarios give 15 rows, named like "Button7 offline".
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("scenario");
        const char *scenarios[] = {"offline", "probe 404", "download fails", "success", "broken png"};
        for (int row = 0; row < 3; ++row) {
            for (const char *scenario : scenarios) {
                QTest::addRow("%s %s", kPictures[row].button, scenario) << row << QString::fromLatin1(scenario);
            }
        }
    }

    void spaceWeatherRefresh()
    {
        QFETCH(int, row);
        QFETCH(QString, scenario);
        const SpaceWeatherRow &values = kPictures[row];
        Program program(m_server);
        auto *image = program.find<PictureBox>(values.image);
        const QString cache = program.dir.filePath(QLatin1String(values.cache));

        // What a refresh must not lose: the picture shown and the cache file.
        const QImage oldPicture = Solid(10, 10, Qt::red);
        // A picture in the box and a cache file from before, so each failing case can show it kept
        // both.
        image->setPicture(oldPicture);
        QVERIFY(WriteTestFile(cache, "old cache"));

        // A size and colour unlike the green default, so showing it proves the new download was
        // used.
        const QImage fresh = Solid(33, 17, QColor(20, 200, 220));
        // Offline stops before any request; probe 404 spoils the check page; download fails spoils
        // the picture; success serves the new picture; the last case serves text under a PNG type.
        if (scenario == QLatin1String("offline"))
            SetOnlineOverride(false);
        else if (scenario == QLatin1String("probe 404"))
            m_server.setStatus(QLatin1String(values.probe), 404);
        else if (scenario == QLatin1String("download fails"))
            m_server.setStatus(QLatin1String(values.picture), 500);
        else if (scenario == QLatin1String("success"))
            m_server.setBody(QLatin1String(values.picture), Png(fresh), "image/png");
        else
            m_server.setBody(QLatin1String(values.picture), "this is not a picture", "image/png");

        // Counting before and after the click gives the picture requests of this click alone;
        // every check follows the click directly, so the refresh finishes inside click().
        const int picturesBefore = m_server.requestCount(QLatin1String(values.picture));
        MessageBoxRecorder boxes;
        program.find<QPushButton>(values.button)->click();
        const int downloads = m_server.requestCount(QLatin1String(values.picture)) - picturesBefore;

        // Offline: one message box, the loading text stays, no download.
        if (scenario == QLatin1String("offline")) {
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("网络未连接!")});
            QCOMPARE(program.status(), kLoading);
            QCOMPARE(downloads, 0);
        } else if (scenario == QLatin1String("probe 404")) {
            QVERIFY(boxes.texts.isEmpty());
            QCOMPARE(program.status(), kBusy);
            QCOMPARE(downloads, 0);
        } else if (scenario == QLatin1String("download fails")) {
            QVERIFY(boxes.texts.isEmpty());
            QCOMPARE(program.status(), QStringLiteral("..."));
            QCOMPARE(downloads, 1);
        } else if (scenario == QLatin1String("broken png")) {
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY(!boxes.texts.constFirst().isEmpty());
            QCOMPARE(program.status(), kLoading);
            // The unreadable file stays where the download put it.
            QCOMPARE(ReadTestFile(cache), QByteArray("this is not a picture"));
        }

        if (scenario == QLatin1String("success")) {
            QVERIFY(boxes.texts.isEmpty());
            QCOMPARE(program.status(), QStringLiteral("..."));
            QCOMPARE(ReadTestFile(cache), Png(fresh));
            QCOMPARE(image->picture().size(), fresh.size());
            QCOMPARE(image->picture().pixelColor(5, 5), QColor(20, 200, 220));
            // The picture fills the box whatever its proportions.
            image->resize(200, 150);
            const QImage drawn = image->grab().toImage();
            QCOMPARE(drawn.pixelColor(1, 1), QColor(20, 200, 220));
            QCOMPARE(drawn.pixelColor(drawn.width() - 2, drawn.height() - 2), QColor(20, 200, 220));
        } else {
            // Every failure keeps the picture shown; the cache keeps its old bytes except for the
            // broken picture, which the download already wrote.
            QCOMPARE(image->picture(), oldPicture);
            if (scenario != QLatin1String("broken png"))
                QCOMPARE(ReadTestFile(cache), QByteArray("old cache"));
        }

        // The other two pictures are never touched.
        for (int other = 0; other < 3; ++other) {
            if (other == row)
                continue;
            // The other rows' boxes stay empty and their cache files are never created.
            QVERIFY(!program.find<PictureBox>(kPictures[other].image)->hasPicture());
            QVERIFY(!QFile::exists(program.dir.filePath(QLatin1String(kPictures[other].cache))));
        }
        // Nothing here reaches the monitor log.
        QVERIFY(program.find<QPlainTextEdit>("Memo_MonitorLog")->toPlainText().isEmpty());
    }

    // A refresh's cache file is what the window shows on its next start.
    void spaceWeatherCacheShownAtNextStart()
    {
        Program program(m_server);
        for (const SpaceWeatherRow &row : kPictures)
            QVERIFY(!program.find<PictureBox>(row.image)->hasPicture());

        m_server.setBody(QStringLiteral("/pics/ssn.png"), Png(Solid(64, 32, QColor(250, 200, 0))), "image/png");
        program.find<QPushButton>("Button8")->click();
        QCOMPARE(program.status(), QStringLiteral("..."));

        // Restart without network: the last picture is back, the others stay empty.
        program.form.reset();
        // Offline and an unchanged request count after the restart prove the picture came from the
        // cache file.
        SetOnlineOverride(false);
        const int requests = m_server.totalRequests();
        program.start();
        const QImage shown = program.find<PictureBox>("Image_HeiZi")->picture();
        QCOMPARE(shown.size(), QSize(64, 32));
        QCOMPARE(shown.pixelColor(3, 3), QColor(250, 200, 0));
        // Only the row that was refreshed has a cache file, so the other two boxes start empty.
        QVERIFY(!program.find<PictureBox>("Image_DiCi")->hasPicture());
        QVERIFY(!program.find<PictureBox>("Image_FuShe")->hasPicture());
        QCOMPARE(m_server.totalRequests(), requests);
    }

    // --- weather pages ---------------------------------------------------

    void weatherPage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("shown");
        // Two buttons times three cases; offline rows have the page installed, missing rows have
        // the network, only present has both.
        const struct {
            const char *button;
            const char *page;
        } pages[] = {
            {"Button6", "Plugins/weather/中国天气查询/Index.htm"},
            {"Button10", "Plugins/weather/中国卫星云图/Index.htm"},
        };
        for (const auto &p : pages) {
            const QString page = QString::fromUtf8(p.page);
            QTest::addRow("%s offline", p.button) << QString::fromLatin1(p.button) << page << false << true << false;
            QTest::addRow("%s missing", p.button) << QString::fromLatin1(p.button) << page << true << false << false;
            QTest::addRow("%s present", p.button) << QString::fromLatin1(p.button) << page << true << true << true;
        }
    }

    void weatherPage()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(bool, online);
        QFETCH(bool, installed);
        QFETCH(bool, shown);
        Program program(m_server);
        if (installed) {
            // copyContent puts the program's content, the weather pages among them, into the
            // folder.
            program.dir.copyContent();
            QVERIFY(QFile::exists(program.dir.filePath(page)));
        }
        SetOnlineOverride(online);
        auto *view = program.find<BrowserView>("WebBrowser3");

        MessageBoxRecorder boxes;
        program.find<QPushButton>(button.toLatin1().constData())->click();

        // Only the offline case shows a message box; a missing page shows nothing at all.
        QCOMPARE(boxes.texts, online ? QStringList() : QStringList{QStringLiteral("网络未连接!")});
        if (shown) {
            // The view is pointed at the page file in the program folder as a local file URL.
            QCOMPARE(view->url(), QUrl::fromLocalFile(program.dir.filePath(page)));
        } else {
            // The view was never asked to load anything.
            QVERIFY(view->engineView() == nullptr);
        }
    }

    void weatherPagesReplaceEachOther()
    {
        Program program(m_server);
        program.dir.copyContent();
        auto *view = program.find<BrowserView>("WebBrowser3");
        program.find<QPushButton>("Button6")->click();
        program.find<QPushButton>("Button10")->click();
        // The later button's page replaces the earlier one; the test then waits up to 30 s for it
        // to finish loading.
        QCOMPARE(view->url(),
                 QUrl::fromLocalFile(program.dir.filePath(QStringLiteral("Plugins/weather/中国卫星云图/Index.htm"))));
        // The page itself loads (its frame, without network its online part stays empty).
        QTRY_VERIFY_WITH_TIMEOUT(!view->isBusy(), 30000);
    }

    // --- big map window --------------------------------------------------

    void bigMapOpensWithoutModality()
    {
        Program program(m_server);
        program.form->show();
        QVERIFY(!program.bigMap.isVisible());
        // The request count before opening; the same count after shows that opening downloads
        // nothing.
        const int requests = m_server.totalRequests();

        auto *open = program.find<QPushButton>("Button_Button_1_BigMap");
        open->click();
        QTRY_VERIFY(program.bigMap.isVisible());
        QVERIFY(!program.bigMap.isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // Opening loads nothing: empty picture and status.
        QVERIFY(!program.bigMap.Image1->hasPicture());
        QCOMPARE(program.bigMap.StatusBar1->panelText(0), QString());
        QCOMPARE(m_server.totalRequests(), requests);

        // Closing only hides; a second open shows the same window again.
        program.bigMap.close();
        // close() hides the window; the same TForm2 object is shown again by the next click.
        QVERIFY(!program.bigMap.isVisible());
        open->click();
        QTRY_VERIFY(program.bigMap.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&program.bigMap));
        // A second click while open keeps the one window in front.
        program.form->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(program.form.get()));
        open->click();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&program.bigMap));
        program.bigMap.hide();
    }

    void bigMapRefresh_data()
    {
        QTest::addColumn<QString>("scenario");
        // Six rows, each named after its scenario.
        for (const char *s : {"success", "offline", "probe 404", "download fails", "broken gif", "unwritable"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }

    void bigMapRefresh()
    {
        QFETCH(QString, scenario);
        Program program(m_server);
        TForm2 &big = program.bigMap;
        // The big map's working file, which a successful refresh leaves behind.
        const QString working = program.dir.filePath(QStringLiteral("temp/temp_Big.gif"));
        // A marker text that the big map's refresh must leave untouched.
        program.form->SetStatusText(QStringLiteral("main status"));

        // A first refresh leaves a picture and a working file behind.
        MessageBoxRecorder boxes;
        // The first refresh runs on the served blue GIF and succeeds, giving something that a
        // failing second refresh must keep.
        big.Button_ShuaXin->click();
        QCOMPARE(big.StatusBar1->panelText(0), kBigDone);
        QVERIFY(QFile::exists(working));
        const QImage first = big.Image1->picture();
        QCOMPARE(first.size(), QSize(120, 60));
        QCOMPARE(first.pixelColor(4, 4), QColor(Qt::blue));

        const QImage second = Solid(80, 50, Qt::yellow);
        // Success serves a yellow 80 x 50 GIF; the other cases go offline, fail the probe, fail
        // the download, block the working file or serve a GIF header with nothing after it.
        if (scenario == QLatin1String("success"))
            m_server.setBody(kBigPath, EncodeGif(second), "image/gif");
        else if (scenario == QLatin1String("offline"))
            SetOnlineOverride(false);
        else if (scenario == QLatin1String("probe 404"))
            m_server.setStatus(QStringLiteral("/"), 404);
        else if (scenario == QLatin1String("download fails"))
            m_server.setStatus(kBigPath, 503);
        else if (scenario == QLatin1String("unwritable"))
            QVERIFY(QFile::remove(working) && QDir().mkpath(working)); // a folder in the working file's place
        else
            m_server.setBody(kBigPath, "GIF89a but nothing else", "image/gif");

        // Downloads counted around the second refresh only.
        const int downloadsBefore = m_server.requestCount(kBigPath);
        big.Button_ShuaXin->click();
        const int downloads = m_server.requestCount(kBigPath) - downloadsBefore;

        if (scenario == QLatin1String("success")) {
            QVERIFY(boxes.texts.isEmpty());
            QCOMPARE(big.StatusBar1->panelText(0), kBigDone);
            QCOMPARE(big.Image1->picture().size(), second.size());
            QCOMPARE(big.Image1->picture().pixelColor(4, 4), QColor(Qt::yellow));
            QCOMPARE(ReadTestFile(working), EncodeGif(second));
        } else {
            // Every failure shows the loading text and keeps the first picture.
            QCOMPARE(big.StatusBar1->panelText(0), kBigLoading);
            QCOMPARE(big.Image1->picture(), first);
            if (scenario == QLatin1String("offline")) {
                QCOMPARE(boxes.texts, QStringList{QStringLiteral("网络未连接!")});
                // The working file from the first refresh is gone even offline, so the refresh
                // removes it before checking the network.
                QVERIFY(!QFile::exists(working));
                QCOMPARE(downloads, 0);
            } else if (scenario == QLatin1String("probe 404")) {
                // Unlike the space-weather pictures, a failed probe here brings a message box.
                QCOMPARE(boxes.texts, QStringList{QStringLiteral("地震国际数据服务器繁忙请稍后再进行查询...")});
                QVERIFY(!QFile::exists(working));
                QCOMPARE(downloads, 0);
            } else if (scenario == QLatin1String("download fails")) {
                QVERIFY(boxes.texts.isEmpty());
                QVERIFY(!QFile::exists(working));
                QCOMPARE(downloads, 1);
            } else if (scenario == QLatin1String("unwritable")) {
                // The one box names the working file that could not be written, after one
                // download.
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY2(boxes.texts.constFirst().contains(QLatin1String("temp_Big.gif")),
                         qPrintable(boxes.texts.constFirst()));
                QCOMPARE(downloads, 1);
            } else {
                // The broken GIF gives one box with some message.
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY(!boxes.texts.constFirst().isEmpty());
            }
        }
        // The main window's status bar belongs to others.
        QCOMPARE(program.status(), QStringLiteral("main status"));
    }

    // --- map capture -----------------------------------------------------

    // The widget's area as the program draws it, children included, never
    // what lies over it on the screen.
    void captureWidgetToJpeg()
    {
        // CaptureWidgetToJpeg takes no file name; it writes Screenshots1.jpg into the program
        // folder that dir sets up.
        TestProgramDir dir;
        const QString file = dir.filePath(QStringLiteral("Screenshots1.jpg"));
        QWidget box;
        // Red box 300 x 200 with a green child at (150, 100) measuring 50 x 40.
        box.setGeometry(100, 50, 300, 200);
        box.setAutoFillBackground(true);
        box.setPalette(QPalette(QColor(200, 30, 30)));
        QWidget child(&box);
        child.setAutoFillBackground(true);
        child.setPalette(QPalette(QColor(30, 200, 30)));
        child.setGeometry(150, 100, 50, 40);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // A blue patch over box points 60 to 99, outside the program, which the capture must not
        // show.
        ColourPatch cover(QRect(box.mapToGlobal(QPoint(60, 60)), QSize(40, 40)), QColor(30, 30, 200));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));

        // Area (50, 50, 200, 150) in box coordinates: shot (30, 30) is box (80, 80), under the
        // patch but red; shot (125, 70) is box (175, 120), inside the child; (199, 149) is the
        // area's last pixel.
        QVERIFY(CaptureWidgetToJpeg(&box, QRect(50, 50, 200, 150)));
        QImage shot = ReadJpeg(file);
        QCOMPARE(shot.size(), QSize(200, 150));
        QVERIFY(Near(shot.pixelColor(0, 0), QColor(200, 30, 30)));
        QVERIFY(Near(shot.pixelColor(30, 30), QColor(200, 30, 30))); // under the other window
        QVERIFY(Near(shot.pixelColor(125, 70), QColor(30, 200, 30))); // the child
        QVERIFY(Near(shot.pixelColor(199, 149), QColor(200, 30, 30)));

        // A second capture replaces the first.
        child.setPalette(QPalette(QColor(30, 30, 200)));
        // Shot (75, 20) is box (175, 120) again, now the child's new blue, and the smaller 100 x
        // 40 picture replaces the first file.
        QVERIFY(CaptureWidgetToJpeg(&box, QRect(100, 100, 100, 40)));
        shot = ReadJpeg(file);
        QCOMPARE(shot.size(), QSize(100, 40));
        QVERIFY(Near(shot.pixelColor(75, 20), QColor(30, 30, 200)));
    }

    void captureRejectsEmptyAreas_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::newRow("zero width") << QRect(100, 50, 0, 200);
        QTest::newRow("zero height") << QRect(100, 50, 300, 0);
        // From (300, 200) to (100, 50) gives negative width and height, so the rectangle is empty.
        QTest::newRow("inverted") << QRect(QPoint(300, 200), QPoint(100, 50));
    }

    void captureRejectsEmptyAreas()
    {
        QFETCH(QRect, area);
        TestProgramDir dir;
        QWidget widget;
        widget.resize(400, 300);
        // Refused and no file written, not even an empty one.
        QVERIFY(!CaptureWidgetToJpeg(&widget, area));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Screenshots1.jpg"))));
    }

    // --- map picture save ------------------------------------------------

    // The user's way: right-click the map, choose the menu item. The saved
    // picture shows the map where the menu lay, not the menu.
    void saveThroughTheMapMenu()
    {
        Program program(m_server);
        auto *map = program.find<PictureBox>("Image_1_Map");
        map->setPicture(Solid(300, 200, QColor(240, 140, 20)));
        ShowPageOf(map);
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        const QString target = program.dir.filePath(QStringLiteral("viaMenu.jpg"));
        // The hook takes the dialog's place and returns the target without asking.
        SetSavePictureDialogHook([target](const QString &, const QString &, const QString &) { return target; });

        auto *menu = program.find<QMenu>("PopupMenu_JieTu");
        const QPoint at(30, 30);
        // A mouse context-menu event at (30, 30) on the map, carrying its global position, opens
        // the map's menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, map->mapToGlobal(at));
        QApplication::sendEvent(map, &event);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QAction *item = menu->actions().constFirst();
        QCOMPARE(item->text(), QStringLiteral("图片另存为"));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect itemRect = menu->actionGeometry(item);
        // Clicks the centre of the single item, so the menu is still on screen when the save
        // begins.
        QTest::mouseClick(menu, Qt::LeftButton, {}, itemRect.center());

        QTRY_VERIFY(QFile::exists(target));
        const QImage saved = ReadJpeg(target);
        // The menu's top-left relative to the map's origin plus the item's centre gives the point
        // in the saved picture where the item was; it must show the map's orange.
        const QPoint menuInMap = menu->pos() - map->mapToGlobal(QPoint(0, 0)) + itemRect.center();
        QVERIFY2(Near(saved.pixelColor(menuInMap), QColor(240, 140, 20)),
                 qPrintable(saved.pixelColor(menuInMap).name()));
    }

    // .jpg is added only when the file name has no extension; a dot in a folder name does not
    // count, and an existing file is overwritten.
    void savePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("no extension: .jpg added") << QStringLiteral("saved/quake") << false
                                                  << QStringLiteral("saved/quake.jpg");
        QTest::newRow("other extension") << QStringLiteral("saved/map.png") << false << QStringLiteral("saved/map.png");
        QTest::newRow("replaces a file") << QStringLiteral("saved/map.jpg") << true << QStringLiteral("saved/map.jpg");
        QTest::newRow("a dotted folder, no extension")
            << QStringLiteral("saved.d/quake") << false << QStringLiteral("saved.d/quake.jpg");
    }

    // The map area with its overlays, the size of the map, whatever other
    // window lies over it; the dialog opens in the user's pictures folder.
    void savePicture()
    {
        QFETCH(QString, name);
        QFETCH(bool, existing);
        QFETCH(QString, savedAs);
        Program program(m_server);
        QWidget &form = *program.form;
        auto *map = program.find<PictureBox>("Image_1_Map");
        map->setPicture(Solid(300, 200, QColor(240, 140, 20)));
        // The label is shown so its black plate can be found in the saved picture.
        auto *title = program.find<QLabel>("Image_T_2"); // white on a black plate
        title->show();
        ShowPageOf(map);
        form.move(30, 40);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(map->isVisible());
        const QPoint mapOrigin = map->mapToGlobal(QPoint(0, 0));
        // A blue patch over map points (40, 300) to (69, 319); saved pixel (55, 310) lies inside
        // it and must still be the map's orange.
        ColourPatch cover(QRect(mapOrigin + QPoint(40, 300), QSize(30, 20)), QColor(20, 20, 220));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));

        const QString chosen = program.dir.filePath(name);
        const QString target = program.dir.filePath(savedAs);
        // The folder must exist for the save to work; chosen and target share it in every row.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (existing)
            QVERIFY(WriteTestFile(target, "an older file"));
        // The folder is created so the dialog has a pictures folder to start in.
        const QString pictures = QDir::homePath() + QStringLiteral("/Pictures");
        QVERIFY(QDir().mkpath(pictures));
        QStringList asked;
        // The hook records its title, filter and start folder and answers with the name from the
        // row.
        SetSavePictureDialogHook([&asked, chosen](const QString &title, const QString &filter, const QString &folder) {
            asked << title << filter << folder;
            return chosen;
        });

        program.find<QAction>("N3")->trigger();

        QCOMPARE(asked, (QStringList{QStringLiteral("图片另存为"), QStringLiteral("*.jpg"), pictures}));
        // Saved under the name as chosen, a copy of the capture.
        QVERIFY(QFile::exists(target));
        // When .jpg was added, no file is created under the bare name.
        if (chosen != target)
            QVERIFY(!QFile::exists(chosen));
        // The saved file is a byte copy of the capture.
        QCOMPARE(ReadTestFile(target), ReadTestFile(program.dir.filePath(QStringLiteral("Screenshots1.jpg"))));
        const QImage saved = ReadJpeg(target);
        QCOMPARE(saved.size(), map->size());
        QVERIFY(Near(saved.pixelColor(5, 200), QColor(240, 140, 20)));
        QVERIFY(Near(saved.pixelColor(55, 310), QColor(240, 140, 20))); // not the window over it
        // The label's offset from the map, both in their parent's coordinates, plus 3 px gives a
        // point inside the plate.
        const QPoint plate = title->geometry().topLeft() - map->geometry().topLeft() + QPoint(3, 3);
        QVERIFY2(Near(saved.pixelColor(plate), Qt::black), qPrintable(saved.pixelColor(plate).name()));
    }

    // Without a pictures folder the dialog opens in the home folder, never
    // beside the program.
    void saveDialogWithoutPicturesFolder()
    {
        Program program(m_server);
        // With no pictures folder the start folder must fall back to the home folder.
        QDir(QDir::homePath() + QStringLiteral("/Pictures")).removeRecursively();
        QString folder;
        SetSavePictureDialogHook([&folder](const QString &, const QString &, const QString &start) {
            folder = start;
            // An empty name acts as a cancel.
            return QString();
        });
        program.find<QAction>("N3")->trigger();
        QCOMPARE(folder, QDir::homePath());
    }

    void saveFollowsTheMapAndCancelKeepsTheCapture()
    {
        Program program(m_server);
        QWidget &form = *program.form;
        auto *map = program.find<PictureBox>("Image_1_Map");
        ShowPageOf(map);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString target = program.dir.filePath(QStringLiteral("map.jpg"));
        SetSavePictureDialogHook([target](const QString &, const QString &, const QString &) { return target; });

        program.find<QAction>("N3")->trigger();
        const QSize before = ReadJpeg(target).size();
        // The capture's size is the map's size at the moment of saving.
        QCOMPARE(before, map->size());

        // Bigger by 40 x 30: so is the map, and so is the capture.
        form.resize(form.size() + QSize(40, 30));
        // The map grows by exactly what the window grew, and the next capture with it.
        QTRY_COMPARE(map->size(), before + QSize(40, 30));
        program.find<QAction>("N3")->trigger();
        QCOMPARE(ReadJpeg(target).size(), before + QSize(40, 30));

        // Cancelled: the capture is made, nothing is copied.
        QFile::remove(target);
        // Both files removed, so the capture's return proves it is made even when the dialog is
        // cancelled.
        QFile::remove(program.dir.filePath(QStringLiteral("Screenshots1.jpg")));
        SetSavePictureDialogHook([](const QString &, const QString &, const QString &) { return QString(); });
        program.find<QAction>("N3")->trigger();
        QVERIFY(QFile::exists(program.dir.filePath(QStringLiteral("Screenshots1.jpg"))));
        QVERIFY(!QFile::exists(target));
    }

    // The real dialog: Qt's own, in Chinese, opening in the pictures folder.
    void realSaveDialog()
    {
        // Loads Chinese translations for Qt's own dialogs, so the button labels checked below are
        // the translated ones.
        QVERIFY(InstallChineseQtTranslations());
        Program program(m_server);
        const QString pictures = QDir::homePath() + QStringLiteral("/Pictures");
        QVERIFY(QDir().mkpath(pictures));
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));

        // The probe's timer must run before trigger(), since trigger() stays inside the dialog
        // until the probe rejects it.
        DialogProbe probe;
        program.find<QAction>("N3")->trigger(); // returns once the probe has cancelled the dialog
        QCOMPARE(probe.title, QStringLiteral("图片另存为"));
        QCOMPARE(probe.folder, pictures);
        QVERIFY2(probe.buttons.contains(QStringLiteral("保存(&S)")), qPrintable(probe.buttons.join(u'|')));
        QVERIFY2(probe.buttons.contains(QStringLiteral("取消")), qPrintable(probe.buttons.join(u'|')));
        // The capture was written before the dialog opened, whatever the dialog's answer.
        QVERIFY(QFile::exists(program.dir.filePath(QStringLiteral("Screenshots1.jpg"))));
    }
};

QTEST_MAIN(TestReference)
#include "tst_reference.moc"
