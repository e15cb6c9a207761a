// Snapshot replay on the real main window: playbacks of archived GIF and JPEG
// snapshots, their order and timing, Stop, the list buttons, the missing-day
// message, single frames by mouse and keys, and errors.
#include "GifWriter.h"
#include "TestEnvironment.h"

#include "platform/controls/Controls.h"
#include "platform/controls/PictureBox.h"
#include "replay/ReplayFeature.h"
#include "support/ClockText.h"
#include "ui/Unit1.h"

#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Snapshot pictures carry their number in the red channel and the set they
// belong to (day, station) in the green one, so the shown picture tells
// which file it came from, after GIF and JPEG coding alike.
QImage snapshotPicture(int number, int set)
{
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(QColor(number * 20, set * 100, 128));
    return image;
}

struct Shown
{
    int number = -1;
    int set = -1;
};

Shown identify(const QImage &image)
{
    if (image.isNull())
        return {};
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return {qRound(c.red() / 20.0), qRound(c.green() / 100.0)};
}

// One frame as the playback reported it, with what Image3 showed right then.
struct Frame
{
    qint64 atMs;
    QString path;
    Shown shown;
};

const QDate kOtherDay(2010, 8, 20);
const QString kNoData = QStringLiteral("系统没有该日期震况数据.");

} // namespace

class TestReplay : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TestProgramDir> m_dir;
    ReplayFeature *m_feature = nullptr;
    QList<Frame> m_frames;
    QElapsedTimer m_clock;
    std::function<void(int)> m_onFrame; // runs after each frame is recorded, with its index

    template <typename T>
    T *control(const char *name)
    {
        T *found = m_form->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }
    QPushButton *button(const char *name) { return control<QPushButton>(name); }
    QListWidget *list() { return control<QListWidget>("ListBox_ImagesList"); }
    PictureBox *image3() { return control<PictureBox>("Image3"); }

    void writeSnapshots(const QString &station, const QDate &day, const QList<int> &numbers, int set,
                        const char *ext)
    {
        const QString folder = m_dir->filePath(QStringLiteral("temp/%1/%2/").arg(station, DateFolderName(day)));
        for (int n : numbers) {
            const QString path = folder + QString::number(n) + QLatin1String(ext);
            if (QLatin1String(ext) == QLatin1String(".gif")) {
                QVERIFY(WriteTestFile(path, EncodeGif(snapshotPicture(n, set))));
            } else {
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(snapshotPicture(n, set).save(path, "JPEG", 95));
            }
        }
    }

    QStringList entries()
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }

    QList<int> shownNumbers() const
    {
        QList<int> numbers;
        for (const Frame &f : m_frames)
            numbers << f.shown.number;
        return numbers;
    }

    void chooseStation(int index) { control<QComboBox>("ComboBoxClass")->setCurrentIndex(index); }
    void chooseSpeed(const QString &speed) { control<QComboBox>("ComboBox_PlaySD")->setCurrentText(speed); }

    // The window after a playback ended: usable again, Stop off.
    void verifyIdle()
    {
        QVERIFY(!m_feature->isPlaying());
        QVERIFY(button("Button_1_RPlay")->isEnabled());
        QVERIFY(button("Button_1_HistoryPaly")->isEnabled());
        QVERIFY(button("Button5")->isEnabled());
        QVERIFY(button("Button12")->isEnabled());
        QVERIFY(control<QComboBox>("ComboBoxClass")->isEnabled());
        QVERIFY(!button("Button_1_StopPlay")->isEnabled());
    }

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
        m_dir = std::make_unique<TestProgramDir>();
        m_form = std::make_unique<TForm1>();
        m_feature = m_form->findChild<ReplayFeature *>();
        QVERIFY(m_feature);
        connect(m_feature, &ReplayFeature::frameShown, this, [this](const QString &path) {
            m_frames.append({m_clock.elapsed(), path, identify(image3()->picture())});
            if (m_onFrame)
                m_onFrame(int(m_frames.size()) - 1);
        });
        // Bring the replay tab to the front, through every level of tabs.
        QWidget *tab = control<QWidget>("TabSheet14");
        for (QTabWidget *tabs : m_form->findChildren<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i) == tab || tabs->widget(i)->isAncestorOf(tab))
                    tabs->setCurrentIndex(i);
            }
        }
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_dir.reset();
    }

    void init()
    {
        m_dir = std::make_unique<TestProgramDir>();
        m_frames.clear();
        m_onFrame = nullptr;
        chooseStation(0);
        chooseSpeed(QStringLiteral("1"));
        control<QDateEdit>("DateTimePicker1")->setDate(QDate::currentDate());
        m_clock.start();
    }

    void cleanup()
    {
        m_onFrame = nullptr;
        QVERIFY(!m_feature->isPlaying());
        m_dir.reset();
    }

    void cleanupTestCase() { m_form.reset(); }

    void listStartsHiddenAndEmpty()
    {
        QVERIFY(!list()->isVisible());
        QCOMPARE(list()->count(), 0);
        QCOMPARE(control<QLineEdit>("Edit_ID")->text(), QStringLiteral("1"));
        QVERIFY(!button("Button_1_StopPlay")->isEnabled());
    }

    // 1, 2, ..., 10, 11, 12, not the list's text order 1, 10, 11, 12, 2, ...;
    // while it plays only Stop and the list take input.
    void playsTodayInNumericOrder()
    {
        QList<int> numbers;
        for (int n = 12; n >= 1; --n)
            numbers << n;
        writeSnapshots(QStringLiteral("1"), QDate::currentDate(), numbers, 0, ".gif");

        struct {
            bool start = true, history = true, list5 = true, list12 = true, station = true, stop = false,
                 list = false;
        } during;
        m_onFrame = [&during, this](int index) {
            if (index != 0)
                return;
            during = {button("Button_1_RPlay")->isEnabled(), button("Button_1_HistoryPaly")->isEnabled(),
                      button("Button5")->isEnabled(),        button("Button12")->isEnabled(),
                      control<QComboBox>("ComboBoxClass")->isEnabled(), button("Button_1_StopPlay")->isEnabled(),
                      list()->isEnabled()};
        };
        QTest::mouseClick(button("Button_1_RPlay"), Qt::LeftButton);

        QCOMPARE(shownNumbers(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        QVERIFY(m_frames.first().path.endsWith(QStringLiteral("/temp/1/") + DateFolderName(QDate::currentDate())
                                               + QStringLiteral("/1.gif")));
        QCOMPARE(entries(), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
        QVERIFY(list()->isVisible());
        QCOMPARE(identify(image3()->picture()).number, 12); // the last frame stays
        QVERIFY(!during.start && !during.history && !during.list5 && !during.list12 && !during.station);
        QVERIFY(during.stop && during.list);
        verifyIdle();
    }

    // Each frame stays its speed times 100 ms; the speed is read for every
    // frame, so a change while a frame is shown counts from the next one.
    void frameTiming_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("changeTo"); // set while the second frame is shown
        QTest::addColumn<QList<int>>("holds"); // of frames 1 to 4, in ms
        QTest::newRow("speed 3") << "3" << QString() << QList<int>{300, 300, 300, 300};
        QTest::newRow("speed 1 then 4") << "1" << "4" << QList<int>{100, 100, 400, 400};
    }
    void frameTiming()
    {
        QFETCH(QString, speed);
        QFETCH(QString, changeTo);
        QFETCH(QList<int>, holds);
        writeSnapshots(QStringLiteral("1"), QDate::currentDate(), {1, 2, 3, 4}, 0, ".gif");
        chooseSpeed(speed);
        auto *speedBox = control<QComboBox>("ComboBox_PlaySD");
        m_onFrame = [speedBox, changeTo](int index) {
            if (index == 1 && !changeTo.isEmpty())
                QTimer::singleShot(0, speedBox, [speedBox, changeTo] { speedBox->setCurrentText(changeTo); });
        };
        ClickFromCode(button("Button_1_RPlay"));
        const qint64 endedAt = m_clock.elapsed();

        QCOMPARE(m_frames.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const qint64 held = (i + 1 < 4 ? m_frames[i + 1].atMs : endedAt) - m_frames[i].atMs;
            QVERIFY2(held >= holds[i] - 1 && held <= holds[i] + 200,
                     qPrintable(QStringLiteral("frame %1 held %2 ms, expected %3").arg(i + 1).arg(held).arg(holds[i])));
        }
    }

    // Stop during a frame's wait ends the playback after that wait; the frame
    // stays and the button that started it is usable again.
    void stopDuringWait_data()
    {
        QTest::addColumn<QString>("startButton");
        QTest::addColumn<QDate>("day");
        QTest::newRow("today") << "Button_1_RPlay" << QDate::currentDate();
        QTest::newRow("chosen day") << "Button_1_HistoryPaly" << kOtherDay;
    }
    void stopDuringWait()
    {
        QFETCH(QString, startButton);
        QFETCH(QDate, day);
        writeSnapshots(QStringLiteral("1"), day, {1, 2, 3, 4, 5}, 1, ".gif");
        control<QDateEdit>("DateTimePicker1")->setDate(kOtherDay);
        chooseSpeed(QStringLiteral("5"));
        QPushButton *stop = button("Button_1_StopPlay");
        m_onFrame = [stop](int index) {
            if (index == 1)
                QTimer::singleShot(100, stop, [stop] { QTest::mouseClick(stop, Qt::LeftButton); });
        };
        QTest::mouseClick(button(startButton.toLatin1().constData()), Qt::LeftButton);
        const qint64 endedAt = m_clock.elapsed();

        QCOMPARE(shownNumbers(), (QList<int>{1, 2}));
        // The wait of frame 2 runs out (500 ms from before it was drawn, so a
        // little less from when it was seen), not cut short by the stop 100 ms in.
        QVERIFY(endedAt - m_frames[1].atMs >= 450);
        QCOMPARE(identify(image3()->picture()).number, 2);
        QCOMPARE(identify(image3()->picture()).set, 1);
        QCOMPARE(list()->count(), 5);
        verifyIdle();
    }

    // A day without a folder: the message, an empty visible list; a playback
    // leaves Stop on, the list buttons leave it and the picture alone.
    void missingDayFolder_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<bool>("stopAfter");
        QTest::newRow("today's playback") << "Button_1_RPlay" << true;
        QTest::newRow("chosen day's playback") << "Button_1_HistoryPaly" << true;
        QTest::newRow("today's list") << "Button5" << false;
        QTest::newRow("chosen day's list") << "Button12" << false;
    }
    void missingDayFolder()
    {
        QFETCH(QString, buttonName);
        QFETCH(bool, stopAfter);
        // A filled list and a picture from station 1 today; station 2 has nothing.
        writeSnapshots(QStringLiteral("1"), QDate::currentDate(), {1, 2}, 0, ".gif");
        ClickFromCode(button("Button_1_RPlay"));
        QCOMPARE(list()->count(), 2);
        chooseStation(1);
        m_frames.clear();

        MessageBoxRecorder boxes;
        QPushButton *clicked = button(buttonName.toLatin1().constData());
        QTest::mouseClick(clicked, Qt::LeftButton);

        QCOMPARE(boxes.texts, QStringList{kNoData});
        QVERIFY(list()->isVisible());
        QCOMPARE(list()->count(), 0);
        QVERIFY(clicked->isEnabled());
        QCOMPARE(button("Button_1_StopPlay")->isEnabled(), stopAfter);
        QVERIFY(m_frames.isEmpty());
        QCOMPARE(identify(image3()->picture()).number, 2);
        QVERIFY(!m_feature->isPlaying());
        ClickFromCode(button("Button_1_StopPlay")); // leave the next test a stopped window
    }

    // Station "3" lists and plays only JPEG snapshots, "1" and "2" only GIF.
    void stationKinds_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("stationId");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("ext");
        QTest::newRow("联合台") << 0 << "1" << QStringList{"1", "2"} << ".gif";
        QTest::newRow("美国台") << 1 << "2" << QStringList{"1", "2"} << ".gif";
        QTest::newRow("欧洲台") << 2 << "3" << QStringList{"1", "2", "3"} << ".jpg";
    }
    void stationKinds()
    {
        QFETCH(int, choice);
        QFETCH(QString, stationId);
        QFETCH(QStringList, listed);
        QFETCH(QString, ext);
        writeSnapshots(stationId, kOtherDay, {1, 2}, 0, ".gif");
        writeSnapshots(stationId, kOtherDay, {1, 2, 3}, 1, ".jpg");
        chooseStation(choice);
        QCOMPARE(control<QLineEdit>("Edit_ID")->text(), stationId);
        control<QDateEdit>("DateTimePicker1")->setDate(kOtherDay);

        ClickFromCode(button("Button12"));
        QCOMPARE(entries(), listed);
        QVERIFY(m_frames.isEmpty()); // filling the list plays nothing

        ClickFromCode(button("Button_1_HistoryPaly"));
        QCOMPARE(entries(), listed);
        QCOMPARE(m_frames.size(), listed.size());
        for (const Frame &f : std::as_const(m_frames)) {
            QVERIFY2(f.path.endsWith(ext), qPrintable(f.path));
            QCOMPARE(f.shown.set, ext == QLatin1String(".gif") ? 0 : 1);
        }
        QCOMPARE(shownNumbers().last(), int(listed.size()));
        verifyIdle();
    }

    // A selected entry shows the snapshot it names, from the day and station
    // the list was filled for: also with a gap in the numbering and after the
    // date picker and the station choice changed. By mouse and by arrow keys.
    void singleFrameFromTheListsOwnFolder()
    {
        const QDate today = QDate::currentDate();
        writeSnapshots(QStringLiteral("1"), today, {1, 2, 4}, 0, ".gif");
        writeSnapshots(QStringLiteral("1"), kOtherDay, {1, 2, 3, 4}, 1, ".gif");
        writeSnapshots(QStringLiteral("2"), today, {1, 2, 3, 4}, 2, ".gif");
        ClickFromCode(button("Button5"));
        QCOMPARE(entries(), (QStringList{"1", "2", "4"}));
        QVERIFY(m_frames.isEmpty());

        // Another day and another station chosen: the list and the picture
        // stay as they are.
        const qint64 pictureBefore = image3()->picture().cacheKey();
        control<QDateEdit>("DateTimePicker1")->setDate(kOtherDay);
        chooseStation(1);
        QCOMPARE(control<QLineEdit>("Edit_ID")->text(), QStringLiteral("2"));
        QCOMPARE(entries(), (QStringList{"1", "2", "4"}));
        QCOMPARE(image3()->picture().cacheKey(), pictureBefore);

        // Mouse on the third entry: snapshot 4 of station 1 today, shown once.
        QListWidget *l = list();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(2)).center());
        QCOMPARE(m_frames.size(), 1);
        QCOMPARE(identify(image3()->picture()).number, 4);
        QCOMPARE(identify(image3()->picture()).set, 0);

        // Arrow up: snapshot 2 of the same folder.
        l->setFocus();
        QTest::keyClick(l, Qt::Key_Up);
        QCOMPARE(l->currentRow(), 1);
        QCOMPARE(m_frames.size(), 2);
        QCOMPARE(identify(image3()->picture()).number, 2);
        QCOMPARE(identify(image3()->picture()).set, 0);

        // A snapshot removed since the list was filled: the error, and the
        // picture stays.
        QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("temp/1/%1/1.gif").arg(DateFolderName(today)))));
        MessageBoxRecorder boxes;
        QTest::keyClick(l, Qt::Key_Up);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("1.gif")), qPrintable(boxes.texts.first()));
        QCOMPARE(identify(image3()->picture()).number, 2);
    }

    // A click on the selected entry shows it again once a playback has moved
    // the picture on.
    void clickOnSelectedEntryShowsItAgain()
    {
        writeSnapshots(QStringLiteral("1"), QDate::currentDate(), {1, 2, 3}, 0, ".gif");
        ClickFromCode(button("Button_1_RPlay"));
        QListWidget *l = list();
        const QPoint first = l->visualItemRect(l->item(0)).center();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(identify(image3()->picture()).number, 1);
        const int framesBefore = int(m_frames.size());
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(m_frames.size(), framesBefore); // nothing new to show

        ClickFromCode(button("Button_1_RPlay"));
        QCOMPARE(identify(image3()->picture()).number, 3);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(identify(image3()->picture()).number, 1);
    }

    // An error ends the playback through the error report and leaves the
    // window as after a Stop.
    void errorEndsPlayback_data()
    {
        QTest::addColumn<QByteArray>("badName");
        QTest::addColumn<QByteArray>("badBytes");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("frame that is no picture") << QByteArray("2.gif") << QByteArray("no picture")
                                                  << QList<int>{1} << "2.gif";
        QTest::newRow("JPEG named .gif") << QByteArray("2.gif") << QByteArray() << QList<int>{1} << "2.gif";
        QTest::newRow("entry that is no number") << QByteArray("map.gif") << QByteArray("x") << QList<int>{}
                                                 << "'map' is not a valid integer value";
    }
    void errorEndsPlayback()
    {
        QFETCH(QByteArray, badName);
        QFETCH(QByteArray, badBytes);
        QFETCH(QList<int>, shown);
        QFETCH(QString, message);
        const QDate today = QDate::currentDate();
        writeSnapshots(QStringLiteral("1"), today, {1, 3}, 0, ".gif");
        const QString badPath = m_dir->filePath(QStringLiteral("temp/1/%1/").arg(DateFolderName(today)))
                                + QString::fromLatin1(badName);
        if (badBytes.isEmpty())
            QVERIFY(snapshotPicture(2, 0).save(badPath, "JPEG"));
        else
            QVERIFY(WriteTestFile(badPath, badBytes));

        MessageBoxRecorder boxes;
        ClickFromCode(button("Button_1_RPlay"));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(message), qPrintable(boxes.texts.first()));
        QCOMPARE(shownNumbers(), shown);
        verifyIdle();
    }

    // A day folder without snapshots: an empty list, and a playback that
    // ends at once without a message.
    void emptyDayFolder()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("temp/1/") + DateFolderName(QDate::currentDate()))));
        MessageBoxRecorder boxes;
        ClickFromCode(button("Button_1_RPlay"));
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(m_frames.isEmpty());
        QVERIFY(list()->isVisible());
        QCOMPARE(list()->count(), 0);
        verifyIdle();
    }

    // A frame prepared ahead for the picture's size is drawn exactly as one
    // scaled when it is drawn; prepared for another size, it is not used.
    void preparedFrameDrawsAsScaledOne()
    {
        control<QTabWidget>("PageControl3")->setCurrentWidget(control<QWidget>("TabSheet14"));
        PictureBox *picture = image3();
        QTRY_VERIFY(picture->isVisible() && picture->width() > 100 && picture->height() > 100);
        QVERIFY(picture->stretch());
        const QImage frame = MakeTestPicture(640, 320, 3);
        picture->setPicture(frame.copy());
        const QImage plain = picture->grab().toImage();
        const QImage copy = frame.copy();
        picture->setPicture(copy, picture->prepared(copy));
        QCOMPARE(picture->grab().toImage(), plain);

        const QImage other = frame.copy();
        picture->setPicture(other, other.scaled(17, 9));
        QCOMPARE(picture->grab().toImage(), plain);
        QCOMPARE(picture->picture(), frame);
    }
};

QTEST_MAIN(TestReplay)
#include "tst_replay.moc"
