// What the window carries without any network: the web links it opens and
// the knowledge pages with their articles and pictures.
#include "TestEnvironment.h"

#include "platform/controls/ClickLabel.h"
#include "platform/controls/PictureBox.h"
#include "platform/desktop/UrlOpener.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QImageReader>
#include <QSet>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// Each private slot runs as one test and each _data slot supplies its rows. m_opened collects
// every address the program hands to its URL opener, through the hook set in initTestCase, so a
// test can compare what would have been opened without starting a browser.
class TestContent : public QObject
{
    Q_OBJECT

    QList<QUrl> m_opened;

    // Source names mapped to the hosts the tests expect to see in the addresses. links_data is
    // built on them: "ceicdata" becomes data.test in Label16's address, and "partner2" carries a
    // port, which must survive into Label20's address as p2.test:8080.
    static QMap<QString, QString> hosts()
    {
        return {{"publisher", "pub.test"}, {"ceic", "ceic.test"},     {"ceicdata", "data.test"},
                {"tieba", "forum.test"},   {"sinavideo", "video.test"}, {"partner1", "p1.test"},
                {"partner2", "p2.test:8080"}, {"partner3", "p3.test"}};
    }

    // Clicks the control the way a user would reach it.
    static void activate(TForm1 &form, const QString &name)
    {
        // findChild searches every descendant by objectName. An action is tried first because it
        // is no widget and cannot be clicked. A button gets click(), which emits clicked. Any
        // other widget, such as a label or a picture, gets a left click at (2, 2), just inside its
        // top-left corner.
        QObject *control = form.findChild<QObject *>(name);
        QVERIFY2(control, qPrintable(name));
        if (auto *action = qobject_cast<QAction *>(control))
            action->trigger();
        else if (auto *button = qobject_cast<QPushButton *>(control))
            button->click();
        else if (auto *widget = qobject_cast<QWidget *>(control))
            QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    }

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
        // The hook stays for the whole test case; cleanupTestCase puts an empty function in its
        // place.
        SetUrlOpenerHook([this](const QUrl &url) { m_opened << url; });
    }
    void cleanupTestCase() { SetUrlOpenerHook({}); }

    void links_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("address");
        // The query added to most addresses. The space is written as %20 because the comparison
        // uses the FullyEncoded form. linksCarryTheEditedVersion shows that the version part comes
        // from the form's Edit_Ver field.
        const QString referral = QStringLiteral("?qq=KestrionVer%201.11.20100820");
        const QString home = QStringLiteral("http://pub.test/") + referral;
        // These five controls all open the publisher's home page with the query.
        for (const char *name : {"Aboutme", "Button2", "Button11", "Label6", "Image1"})
            QTest::newRow(name) << name << home;
        QTest::newRow("Label10") << "Label10" << "http://pub.test/Data/DiZhenJiLu/" + referral;
        QTest::newRow("Label11") << "Label11" << "http://pub.test/Data/DiZhenDai/" + referral;
        QTest::newRow("Label12") << "Label12" << "http://pub.test/Data/DiQiuBanKuaiGouZao/" + referral;
        QTest::newRow("Label13") << "Label13" << "http://pub.test/Data/DiZhenLieDuZhenJiBiao/" + referral;
        QTest::newRow("Label15") << "Label15" << "http://ceic.test/" + referral;
        // Label14, Label16 and Button4 take no query, so their addresses are compared exactly as
        // the rows give them.
        QTest::newRow("Label14") << "Label14" << "http://forum.test/f?kw=%D6%D0%B9%FA%B5%D8%D5%F0&fr=ala0";
        QTest::newRow("Label16") << "Label16" << "http://data.test/datashare/globeEarthquake_csn.jsp";
        QTest::newRow("Button4") << "Button4" << "http://ceic.test/?http://pub.test/";
        QTest::newRow("Label21") << "Label21" << "http://video.test/b/32495707-1547562874.html" + referral;
        QTest::newRow("Label22") << "Label22" << "http://video.test/b/32497591-1547562874.html" + referral;
        QTest::newRow("Label7") << "Label7" << "http://p1.test/" + referral;
        QTest::newRow("Label20") << "Label20" << "http://p2.test:8080/" + referral;
        QTest::newRow("Label23") << "Label23" << "http://p3.test/" + referral;
    }
    void links()
    {
        QFETCH(QString, control);
        QFETCH(QString, address);
        // Each row gets a fresh program folder with the test hosts written in, and a fresh form.
        TestProgramDir dir;
        dir.writeSources(hosts());
        TForm1 form;
        form.show();
        // Cleared after show(), so only what the click opens is counted: exactly one address for
        // each control.
        m_opened.clear();
        activate(form, control);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toString(QUrl::FullyEncoded), address);
    }

    void linksCarryTheEditedVersion()
    {
        TestProgramDir dir;
        dir.writeSources(hosts());
        TForm1 form;
        form.show();
        // The field is changed after the form is built. The expected address shows that the query
        // is read at click time, each space encoded as %20.
        form.findChild<QLineEdit *>(QStringLiteral("Edit_Ver"))->setText(QStringLiteral("Ver 2.0 beta"));
        m_opened.clear();
        activate(form, QStringLiteral("Label10"));
        activate(form, QStringLiteral("Label14"));
        QCOMPARE(m_opened.value(0).toString(QUrl::FullyEncoded),
                 QStringLiteral("http://pub.test/Data/DiZhenJiLu/?qq=KestrionVer%202.0%20beta"));
        // The forum address never takes the version, whatever the field holds.
        QVERIFY(!m_opened.value(1).toString().contains(QLatin1String("Ver")));
    }

    void knowledgePages_data()
    {
        QTest::addColumn<QString>("memo");
        // minLines is a lower bound on the memo's blockCount, which is its number of text lines.
        // The row names are the page titles.
        QTest::addColumn<int>("minLines");
        QTest::newRow("地震简介") << "Memo6" << 150;
        QTest::newRow("地震前兆") << "Memo1" << 100;
        QTest::newRow("地震自救") << "Memo7" << 150;
        QTest::newRow("地震烈度查询") << "Memo2" << 20;
        QTest::newRow("板块构造") << "Memo3" << 100;
        QTest::newRow("中国地震的分布") << "Memo8" << 50;
        QTest::newRow("断裂带") << "Memo9" << 10;
        QTest::newRow("更新说明") << "Memo5" << 15;
    }
    void knowledgePages()
    {
        QFETCH(QString, memo);
        QFETCH(int, minLines);
        TestProgramDir dir; // an empty program folder, and no network involved
        TForm1 form;
        auto *edit = form.findChild<QPlainTextEdit *>(memo);
        QVERIFY(edit);
        // On failure the message gives the actual count, so the shortfall can be seen.
        QVERIFY2(edit->blockCount() >= minLines, qPrintable(QString::number(edit->blockCount())));
        // The pages stay editable.
        QVERIFY(!edit->isReadOnly());
    }

    // Each picture shows its own built-in file, decoded: a missing file
    // must not pass as a plain picture of the right size.
    void knowledgePictures_data()
    {
        // Each row gives the PictureBox's object name, its file under :/pictures/, and the size
        // that file must decode to.
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("plates") << "Image4" << "plates.jpg" << QSize(1223, 640);
        QTest::newRow("crustal motion") << "Image6" << "crustal-motion.jpg" << QSize(700, 530);
        QTest::newRow("volcanoes") << "Image7" << "volcano-belts.jpg" << QSize(600, 380);
        QTest::newRow("seismic belts") << "Image9" << "seismic-belts.jpg" << QSize(800, 428);
        QTest::newRow("China quakes") << "Image10" << "china-quakes.jpg" << QSize(480, 442);
        QTest::newRow("China faults") << "Image5" << "china-faults.jpg" << QSize(591, 410);
        QTest::newRow("banner") << "Image1" << "banner.jpg" << QSize(835, 97);
        QTest::newRow("station 1 legend") << "Image_T_1" << "legend-station1.jpg" << QSize(161, 58);
        QTest::newRow("station 2 colours") << "Image_2_1" << "legend-station2-colours.jpg" << QSize(80, 63);
        QTest::newRow("station 2 symbols") << "Image_2_2" << "legend-station2-symbols.jpg" << QSize(65, 83);
    }
    void knowledgePictures()
    {
        QFETCH(QString, image);
        QFETCH(QString, file);
        QFETCH(QSize, size);
        // The format is named explicitly. The file is decoded and its size checked before any form
        // exists, so a bad resource fails here rather than in the comparison below.
        QImageReader reader(QStringLiteral(":/pictures/") + file, "jpg");
        const QImage expected = reader.read();
        QVERIFY2(!expected.isNull(), qPrintable(file + QStringLiteral(": ") + reader.errorString()));
        QCOMPARE(expected.size(), size);

        TestProgramDir dir;
        TForm1 form;
        auto *picture = form.findChild<PictureBox *>(image);
        QVERIFY(picture);
        // Both sides are converted to RGB32, so the same pixels stored in different formats still
        // compare equal.
        QCOMPARE(picture->picture().convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        // A drawing, not a plain area: many colours.
        QSet<QRgb> colours;
        // Every third pixel in both directions is sampled, and the scan stops after the row on
        // which 64 distinct colours have been seen. A 1223-pixel-wide picture gives 408 samples
        // per row.
        for (int y = 0; y < expected.height() && colours.size() < 64; y += 3)
            for (int x = 0; x < expected.width(); x += 3)
                colours.insert(expected.pixel(x, y));
        QVERIFY2(colours.size() >= 64, qPrintable(QString::number(colours.size())));
    }

    void spaceWeatherNotes()
    {
        TestProgramDir dir;
        TForm1 form;
        for (const char *name : {"Label5", "Label17", "Label18"}) {
            auto *label = form.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(label);
            // Each note must hold more than 150 characters and wrap inside its label.
            QVERIFY2(label->text().size() > 150, name);
            QVERIFY(label->wordWrap());
        }
    }
};

// QTEST_MAIN builds the application object and runs every private slot in order.
QTEST_MAIN(TestContent)
#include "tst_content.moc"
