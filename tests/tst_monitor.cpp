// World map monitoring against a real HTTP server on 127.0.0.1: the station
// refresh with its log, the snapshot archive and its change test, the
// monitoring switches and timers, and the alarm sequence.
#include "GifWriter.h"
#include "LoopbackServer.h"
#include "RecordingAlarmOutput.h"
#include "TestEnvironment.h"

#include "platform/controls/Controls.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/Timer.h"
#include "platform/desktop/SoundPlayer.h"
#include "services/TrayIntegration.h"
#include "support/ClockText.h"
#include "support/Unit_Function.h"
#include "ui/Unit1.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QImageReader>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/resource.h>

namespace {

struct StationPaths {
    const char *probe;
    const char *map;
    const char *working;
    const char *extension;
    const char *voice;
    const char *popUp;
    const char *change;
    const char *busy;
    int overlays;
};

const StationPaths kPaths[] = {
    {"/seismon/", "/seismon/views/eveday/imgs/topMap.eveday.gif", "temp/temp.gif", ".gif", "YuYin_1.wav",
     "国际地震监测数据发生变化...(仅供参考)", "[1]国际地震监测数据发生变化 时间:",
     "地震国际数据服务器繁忙暂时不能访问...", 9},
    {"/earthquakes/", "/earthquakes/recenteqsww/Maps/world_moll/world_moll.gif", "temp/temp_Usa.gif", ".gif",
     "YuYin_2.wav", "国际地震监测[美国台]数据发生变化...(仅供参考)", "[2]国际地震监测[美国台]数据发生变化 时间:",
     "地震国际数据服务器[美国]繁忙暂时不能访问...", 7},
    {"/imgs/h_world.jpg", "/imgs/h_world.jpg", "temp/temp_Europe.jpg", ".jpg", "YuYin_3.wav",
     "国际地震监测[欧洲台]数据发生变化...(仅供参考)", "[3]国际地震监测[欧洲台]数据发生变化 时间:",
     "地震国际数据服务器[欧洲]繁忙暂时不能访问...", 0},
};

const StationPaths &paths(int station)
{
    return kPaths[station - 1];
}

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

const QString kSeparator = QStringLiteral("--------------------------------------");

// A map of the station's format. Different `variant`s differ in byte size.
QByteArray mapBytes(int station, int variant)
{
    const QImage picture = MakeTestPicture(64, 32, variant);
    if (station != 3)
        return EncodeGif(picture, 10 * variant);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 40 + 10 * variant);
    return bytes;
}

// A map of the station's format too big for a file's write buffer (about as
// big as the stations' real maps), so that it goes to the disk as it is written.
QByteArray bigMapBytes(int station)
{
    const QByteArray comment(20000, 'c');
    if (station != 3)
        return EncodeGif(MakeTestPicture(64, 32, 5), comment.size());
    QByteArray bytes = mapBytes(station, 5);
    // A comment segment right after the start-of-image marker.
    const QByteArray segment = QByteArray("\xFF\xFE") + char((comment.size() + 2) >> 8) + char((comment.size() + 2) & 0xff) + comment;
    return bytes.insert(2, segment);
}

// A message line: the message directly followed by the clock text.
bool isClockLine(const QString &line, const QString &message)
{
    static const QRegularExpression clock(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}$"));
    return line.startsWith(message) && clock.match(line.mid(message.size())).hasMatch();
}

// A home page for the quick report; a longer `table` gives a bigger page.
QByteArray homePage(const QByteArray &table)
{
    return "<html><head></head><body><input type=\"hidden\" name=\"eqDetailId\" id=\"eqDetailId\" />" + table
        + "<ul class=\"detailListNote\"><li>x</li></ul></body></html>";
}

// While it lives, no file of this process can grow past `bytes`: a write
// beyond fails part way, as on a full disk (EFBIG where a full disk gives
// ENOSPC). It needs neither root nor a file system of its own.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
};

// A WAV file of silence, `ms` long (8 kHz, 16-bit mono).
QByteArray silentWav(int ms)
{
    const quint32 data = quint32(ms) * 16;
    QByteArray wav;
    auto put32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav += "RIFF";
    put32(36 + data);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);     // PCM
    put16(1);     // mono
    put32(8000);  // samples per second
    put32(16000); // bytes per second
    put16(2);     // block size
    put16(16);    // bits per sample
    wav += "data";
    put32(data);
    wav.append(QByteArray(int(data), '\0'));
    return wav;
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<RecordingAlarmOutput> m_alarms; // outlives the window
    std::unique_ptr<TForm1> m_form;
    // The sounds and notices of the alarm output, in order, with the time
    // since the test began.
    QStringList m_events;
    QList<qint64> m_eventTimes;
    QElapsedTimer m_clock;
    int m_logLinesAtPopUp = -1;

    template <typename T>
    T *control(const QString &name) const
    {
        T *found = m_form->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QPushButton *refreshButton(int station) const
    {
        return control<QPushButton>(QStringLiteral("Button_%1_Refresh").arg(station));
    }
    QCheckBox *monitorBox(int station) const
    {
        return control<QCheckBox>(QStringLiteral("CheckBox_%1_Monitor").arg(station));
    }
    QCheckBox *playSoundBox(int station) const
    {
        return control<QCheckBox>(QStringLiteral("CheckBox_%1_PlaySound").arg(station));
    }
    QCheckBox *primedFlag(int station) const { return control<QCheckBox>(QStringLiteral("CheckBox_%1").arg(station)); }
    QLineEdit *sizeField(int station, int which) const
    {
        return control<QLineEdit>(QStringLiteral("Edit_%1_MapSize%2").arg(station).arg(which));
    }
    Timer *timer(int station) const { return control<Timer>(QStringLiteral("Timer_%1_Refresh").arg(station)); }
    PictureBox *map(int station) const { return control<PictureBox>(QStringLiteral("Image_%1_Map").arg(station)); }

    QStringList log() const
    {
        const QString text = m_form->Memo_MonitorLog->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    QString dayFolder(int station) const
    {
        return m_dir->filePath(QStringLiteral("temp/%1/%2").arg(station).arg(DateFolderName(QDate::currentDate())));
    }
    QString snapshot(int station, int number) const
    {
        return dayFolder(station) + QLatin1Char('/') + QString::number(number) + u8(paths(station).extension);
    }
    QStringList snapshots(int station) const
    {
        return QDir(dayFolder(station)).entryList(QDir::Files, QDir::Name);
    }
    void serveMap(int station, const QByteArray &bytes)
    {
        m_server->setBody(u8(paths(station).map), bytes, station == 3 ? "image/jpeg" : "image/gif");
    }
    int visibleOverlays(int station) const
    {
        int shown = 0;
        const QStringList names = station == 1
            ? QStringList{"Image_T_1", "Image_T_2", "Image_T_3", "Image_T_4", "Label_1_1", "Label_1_2",
                          "Label_1_3", "Label_1_4", "Label_1_5"}
            : QStringList{"Label_2_1", "Label_2_2", "Label_2_3", "Label_2_4", "Label_2_5", "Image_2_1", "Image_2_2"};
        if (station == 3)
            return 0;
        for (const QString &name : names)
            shown += !control<QWidget>(name)->isHidden();
        return shown;
    }
    // The log lines written since `from`, each reduced to what it is.
    QStringList logShape(int from, int station) const
    {
        const QString tag = QStringLiteral("[%1]").arg(station);
        const QStringList lines = log().mid(from);
        QStringList shape;
        for (const QString &line : lines) {
            if (line == kSeparator)
                shape << QStringLiteral("separator");
            else if (isClockLine(line, tag + QStringLiteral("请稍候正在加载数据...")))
                shape << QStringLiteral("loading");
            else if (QRegularExpression(QStringLiteral("^\\[\\d\\]特征码:\\d{14}$")).match(line).hasMatch()
                     && line.startsWith(tag))
                shape << QStringLiteral("feature code");
            else if (isClockLine(line, tag + QStringLiteral("快照数据保存成功...")))
                shape << QStringLiteral("saved");
            else if (isClockLine(line, tag + QStringLiteral("快照数据保存失败...")))
                shape << QStringLiteral("save failed");
            else if (isClockLine(line, tag + QStringLiteral("快照数据不需要保存...")))
                shape << QStringLiteral("nothing to save");
            else if (isClockLine(line, u8(paths(station).change)))
                shape << QStringLiteral("change");
            else if (isClockLine(line, tag + QStringLiteral("数据加载成功")))
                shape << QStringLiteral("loaded");
            else if (isClockLine(line, tag + QStringLiteral("数据加载失败")))
                shape << QStringLiteral("load failed");
            else
                shape << line;
        }
        return shape;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
    }

    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        QVERIFY(m_server->listen());
        for (int station = 1; station <= 3; ++station) {
            m_server->setBody(u8(paths(station).probe), "<html>ok</html>");
            serveMap(station, mapBytes(station, 1));
        }
        m_server->setBody(QStringLiteral("/m/list.jsp"), "<html>ok</html>");
        m_server->setBody(QStringLiteral("/index.jsp"), homePage("<table><tr><td>1</td></tr></table>"),
                          "text/html; charset=utf-8");
        m_dir = std::make_unique<TestProgramDir>();
        const QString host = m_server->hostAndPort();
        m_dir->writeSources({{"iris", host}, {"usgs", host}, {"emsc", host}, {"ceic", host}});
        m_alarms = std::make_unique<RecordingAlarmOutput>();
        m_form = std::make_unique<TForm1>(m_alarms.get());
        m_form->Timer_SysTemTimer(); // the clock text is there from the first line on

        m_events.clear();
        m_eventTimes.clear();
        m_logLinesAtPopUp = -1;
        m_clock.start();
        m_alarms->onEvent = [this](const QString &event) { recordAlarmEvent(event); };
    }

    void recordAlarmEvent(const QString &event)
    {
        if (event.startsWith(QLatin1String("sound "))) {
            m_events << event;
            m_eventTimes << m_clock.elapsed();
        } else if (event.startsWith(QLatin1String("notice "))) {
            m_events << QStringLiteral("pop-up ") + event.mid(7);
            m_eventTimes << m_clock.elapsed();
            m_logLinesAtPopUp = int(log().size());
        }
    }

    void cleanup()
    {
        SetBeepHook({});
        SetMessageBoxHook({});
        SetOnlineOverride(true);
        m_form.reset();
        m_alarms.reset();
        m_dir.reset();
        m_server.reset();
    }

    // --- refresh, archive and alarm -------------------------------------------

    void firstChangePrimesSecondAlarms_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("interval");
        QTest::newRow("station 1") << 1 << 5 * 60000;
        QTest::newRow("station 2") << 2 << 10 * 60000;
        QTest::newRow("station 3") << 3 << 5 * 60000;
    }

    void firstChangePrimesSecondAlarms()
    {
        QFETCH(int, station);
        QFETCH(int, interval);
        const QByteArray first = mapBytes(station, 1);
        const QByteArray second = mapBytes(station, 2);
        QVERIFY(first.size() != second.size());

        // Switching monitoring on refreshes at once: the empty archived size
        // differs, so the map is archived and the station primed, silently.
        monitorBox(station)->setChecked(true);
        QCOMPARE(logShape(0, station),
                 QStringList({"separator", "loading", "feature code", "saved", "loaded"}));
        QCOMPARE(snapshots(station), QStringList{QStringLiteral("1") + u8(paths(station).extension)});
        QCOMPARE(ReadTestFile(snapshot(station, 1)), first);
        QCOMPARE(sizeField(station, 1)->text(), QString::number(first.size()));
        QCOMPARE(sizeField(station, 2)->text(), QString::number(first.size()));
        QVERIFY(primedFlag(station)->isChecked());
        QVERIFY(m_events.isEmpty());
        QVERIFY(timer(station)->isActive());
        QCOMPARE(timer(station)->interval(), interval);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}$")).match(m_server->lastQuery(u8(paths(station).map))).hasMatch());

        // The next change alarms: sound, about 3 s, voice, pop-up, change line.
        serveMap(station, second);
        const int before = int(log().size());
        ClickFromCode(refreshButton(station));
        QCOMPARE(logShape(before, station),
                 QStringList({"separator", "loading", "feature code", "saved", "change", "loaded"}));
        QCOMPARE(m_events, QStringList({QStringLiteral("sound BaoJing.WAV"),
                                        QStringLiteral("sound ") + u8(paths(station).voice),
                                        QStringLiteral("pop-up 提示:") + u8(paths(station).popUp)}));
        QVERIFY2(m_eventTimes[1] - m_eventTimes[0] >= 3000, qPrintable(QString::number(m_eventTimes[1] - m_eventTimes[0])));
        QVERIFY(m_eventTimes[1] - m_eventTimes[0] < 4500);
        // The change line comes after the pop-up: at the pop-up the saved line was last.
        QCOMPARE(m_logLinesAtPopUp, before + 4);
        // A normal alarm of its station, whose notice replaces the station's last.
        QCOMPARE(m_alarms->notices.size(), 1);
        QCOMPARE(m_alarms->notices.first().replaceKey(), QStringLiteral("station%1").arg(station));
        QCOMPARE(int(m_alarms->notices.first().urgency), int(AlarmUrgency::Normal));
        QVERIFY(m_alarms->eventsStartingWith(QStringLiteral("speech")).isEmpty());
        QCOMPARE(ReadTestFile(snapshot(station, 2)), second);
        QCOMPARE(sizeField(station, 2)->text(), QString::number(second.size()));
        QCOMPARE(map(station)->picture().size(), QSize(64, 32));
        QCOMPARE(visibleOverlays(station), paths(station).overlays);
        QVERIFY(isClockLine(m_form->StatusText(), QStringLiteral("[%1]数据加载成功").arg(station)));
        QVERIFY(refreshButton(station)->isEnabled());

        // The same map again: nothing to save, no alarm.
        const int again = int(log().size());
        ClickFromCode(refreshButton(station));
        QCOMPARE(logShape(again, station), QStringList({"separator", "loading", "feature code", "nothing to save", "loaded"}));
        QCOMPARE(snapshots(station).size(), 2);
        QCOMPARE(m_events.size(), 3);
    }

    void unmonitoredRefreshArchivesNothing()
    {
        const QByteArray bytes = mapBytes(2, 3);
        serveMap(2, bytes);
        ClickFromCode(refreshButton(2));
        QCOMPARE(logShape(0, 2), QStringList({"separator", "loading", "feature code", "nothing to save", "loaded"}));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp/2"))));
        QCOMPARE(sizeField(2, 1)->text(), QString::number(bytes.size()));
        QVERIFY(sizeField(2, 2)->text().isEmpty());
        QVERIFY(!primedFlag(2)->isChecked());
        QVERIFY(map(2)->hasPicture());
        QCOMPARE(ReadTestFile(m_dir->filePath(u8(paths(2).working))), bytes);
    }

    void untickedPlaySoundNeverAlarms()
    {
        playSoundBox(1)->setChecked(false);
        monitorBox(1)->setChecked(true);
        for (int variant = 2; variant <= 3; ++variant) {
            serveMap(1, mapBytes(1, variant));
            ClickFromCode(refreshButton(1));
        }
        QCOMPARE(snapshots(1), QStringList({"1.gif", "2.gif", "3.gif"}));
        QVERIFY(primedFlag(1)->isChecked());
        QVERIFY(m_events.isEmpty());
        QVERIFY(!logShape(0, 1).contains(QStringLiteral("change")));
    }

    void snapshotNumbering_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("written");
        QTest::newRow("station 3 counts only .jpg") << 3 << QStringList{"1.gif"} << "1.jpg";
        QTest::newRow("a foreign picture counts") << 1 << QStringList{"map.gif"} << "2.gif";
        QTest::newRow("a gap is not overwritten") << 2 << QStringList{"2.gif"} << "3.gif";
        QTest::newRow("numbers go on") << 1 << QStringList{"1.gif", "2.gif"} << "3.gif";
    }

    void snapshotNumbering()
    {
        QFETCH(int, station);
        QFETCH(QStringList, present);
        QFETCH(QString, written);
        const QByteArray foreign("not one of ours");
        for (const QString &name : std::as_const(present))
            QVERIFY(WriteTestFile(dayFolder(station) + QLatin1Char('/') + name, foreign));
        monitorBox(station)->setChecked(true);
        QStringList expected = present;
        expected << written;
        expected.sort();
        QCOMPARE(snapshots(station), expected);
        QCOMPARE(ReadTestFile(dayFolder(station) + QLatin1Char('/') + written), mapBytes(station, 1));
        for (const QString &name : std::as_const(present))
            QCOMPARE(ReadTestFile(dayFolder(station) + QLatin1Char('/') + name), foreign);
    }

    // The hidden list of the day folder is kept from check to check: what the
    // user adds, removes or renames by hand between two checks is in it at
    // the next one, and numbering goes on from its count without overwriting.
    void hiddenListFollowsTheFolder()
    {
        const QString folder = dayFolder(1) + QLatin1Char('/');
        auto *hiddenList = control<QListWidget>(QStringLiteral("ListBox_1_ImagesCount"));
        const auto listed = [hiddenList] {
            QStringList items;
            for (int i = 0; i < hiddenList->count(); ++i)
                items << hiddenList->item(i)->text();
            items.sort();
            return items;
        };
        playSoundBox(1)->setChecked(false); // no alarm waits between the checks
        int variant = 1;
        const auto archiveNext = [this, &variant] {
            serveMap(1, mapBytes(1, ++variant));
            ClickFromCode(refreshButton(1));
        };
        // Each check lists the folder as it found it, before its own snapshot.
        monitorBox(1)->setChecked(true);
        QCOMPARE(listed(), QStringList());
        archiveNext();
        QCOMPARE(listed(), QStringList({"1"}));
        archiveNext();
        QCOMPARE(listed(), QStringList({"1", "2"}));

        QVERIFY(QFile::remove(folder + QStringLiteral("1.gif")));
        archiveNext(); // two counted: 3 is taken, so 4
        QCOMPARE(listed(), QStringList({"2", "3"}));
        QCOMPARE(ReadTestFile(folder + QStringLiteral("4.gif")), mapBytes(1, variant));

        QVERIFY(WriteTestFile(folder + QStringLiteral("x.gif"), "by hand"));
        QVERIFY(WriteTestFile(folder + QStringLiteral("y.gif"), "by hand"));
        archiveNext(); // five counted: 6
        QCOMPARE(listed(), QStringList({"2", "3", "4", "x", "y"}));

        QVERIFY(QFile::rename(folder + QStringLiteral("6.gif"), folder + QStringLiteral("9.gif")));
        archiveNext(); // still six counted: 7
        QCOMPARE(listed(), QStringList({"2", "3", "4", "9", "x", "y"}));

        // What never counts: a folder named like a snapshot, a file of
        // another kind, a snapshot name in upper case that does.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("z.gif")));
        QVERIFY(WriteTestFile(folder + QStringLiteral("note.txt"), "by hand"));
        archiveNext(); // seven counted: 8
        QCOMPARE(listed(), QStringList({"2", "3", "4", "7", "9", "x", "y"}));
        QVERIFY(WriteTestFile(folder + QStringLiteral("W.GIF"), "by hand"));
        archiveNext(); // nine counted: 10
        QCOMPARE(listed(), QStringList({"2", "3", "4", "7", "8", "9", "W.GIF", "x", "y"}));
        archiveNext(); // ten: 11
        QCOMPARE(listed(), QStringList({"10", "2", "3", "4", "7", "8", "9", "W.GIF", "x", "y"}));

        // A snapshot of the last check removed, another put in its place.
        QVERIFY(QFile::remove(folder + QStringLiteral("11.gif")));
        QVERIFY(WriteTestFile(folder + QStringLiteral("v.gif"), "by hand"));
        archiveNext(); // still eleven counted: 12
        QCOMPARE(listed(), QStringList({"10", "2", "3", "4", "7", "8", "9", "W.GIF", "v", "x", "y"}));
        QCOMPARE(snapshots(1), QStringList({"10.gif", "12.gif", "2.gif", "3.gif", "4.gif", "7.gif", "8.gif", "9.gif",
                                            "W.GIF", "note.txt", "v.gif", "x.gif", "y.gif"}));
        QCOMPARE(ReadTestFile(folder + QStringLiteral("x.gif")), QByteArray("by hand"));
        QCOMPARE(ReadTestFile(folder + QStringLiteral("12.gif")), mapBytes(1, variant));
        QVERIFY(m_events.isEmpty());
    }

    // A refresh that brings the very bytes shown keeps the picture shown (not
    // decoded again); other bytes, even of the same size, are decoded, and a
    // body that is no map is refused between them.
    void unchangedMapKeepsItsPicture_data()
    {
        QTest::addColumn<int>("station");
        QTest::newRow("GIF station") << 1;
        QTest::newRow("JPEG station") << 3;
    }
    void unchangedMapKeepsItsPicture()
    {
        QFETCH(int, station);
        const auto decoded = [station](const QByteArray &bytes) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            return QImageReader(&buffer, station == 3 ? "jpeg" : "gif").read();
        };
        const QByteArray first = mapBytes(station, 1);
        QByteArray second = first;
        // The same size, other colours: the red of the first colours of the
        // GIF's table, or a step of the JPEG's first quantisation table.
        if (station == 3) {
            const qsizetype step = first.indexOf("\xFF\xDB") + 5 + 10;
            second[step] = char(quint8(second.at(step)) + 7);
        } else {
            for (int colour = 0; colour < 10; ++colour)
                second[13 + 3 * colour] = char(second.at(13 + 3 * colour) ^ 0x08);
        }
        QVERIFY(!decoded(second).isNull());
        QVERIFY(decoded(second) != decoded(first));

        ClickFromCode(refreshButton(station));
        const QImage shown = map(station)->picture();
        QCOMPARE(shown, decoded(first));
        ClickFromCode(refreshButton(station));
        QCOMPARE(map(station)->picture().cacheKey(), shown.cacheKey());

        serveMap(station, second);
        ClickFromCode(refreshButton(station));
        QCOMPARE(map(station)->picture(), decoded(second));

        serveMap(station, "<html>not found</html>");
        const int before = int(log().size());
        ClickFromCode(refreshButton(station));
        QCOMPARE(logShape(before, station), QStringList({"separator", "loading", "feature code", "load failed"}));

        serveMap(station, first);
        ClickFromCode(refreshButton(station));
        QCOMPARE(map(station)->picture(), decoded(first));
        const qint64 again = map(station)->picture().cacheKey();
        ClickFromCode(refreshButton(station));
        QCOMPARE(map(station)->picture().cacheKey(), again);
        QVERIFY(isClockLine(m_form->StatusText(), QStringLiteral("[%1]数据加载成功").arg(station)));
    }

    void unwritableArchiveFailsOnceForOneMap()
    {
        // A file where the station's folder belongs: nothing can be archived.
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("temp/1")), "in the way"));
        monitorBox(1)->setChecked(true);
        QCOMPARE(logShape(0, 1), QStringList({"separator", "loading", "feature code", "save failed", "loaded"}));
        // The failure stays in the status bar: the loaded map does not hide it.
        QVERIFY2(isClockLine(m_form->StatusText(), QStringLiteral("[1]快照数据保存失败...")), qPrintable(m_form->StatusText()));
        QCOMPARE(sizeField(1, 2)->text(), sizeField(1, 1)->text());
        QVERIFY(primedFlag(1)->isChecked());

        // The same map is not taken for a change again.
        const int before = int(log().size());
        ClickFromCode(refreshButton(1));
        QCOMPARE(logShape(before, 1), QStringList({"separator", "loading", "feature code", "nothing to save", "loaded"}));
        QVERIFY(m_events.isEmpty());
    }

    void bodyThatIsNoPictureIsNotArchived_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shape");
        QTest::addColumn<QByteArray>("body");
        const QByteArray errorPage = "<html><body>Service temporarily unavailable</body></html>";
        QTest::newRow("error page with 200, GIF station")
            << 1 << 200 << QStringList({"separator", "loading", "feature code", "load failed"}) << errorPage;
        QTest::newRow("error page with 200, JPEG station")
            << 3 << 200 << QStringList({"separator", "loading", "feature code", "load failed"}) << errorPage;
        QTest::newRow("failed download") << 2 << 500 << QStringList({"separator", "loading", "load failed"})
                                         << errorPage;
        const QByteArray gif = mapBytes(1, 2), jpeg = mapBytes(3, 2);
        QTest::newRow("half a GIF") << 1 << 200
                                    << QStringList({"separator", "loading", "feature code", "load failed"})
                                    << gif.left(gif.size() / 2);
        QTest::newRow("GIF without its trailer")
            << 2 << 200 << QStringList({"separator", "loading", "feature code", "load failed"}) << gif.chopped(1);
        QTest::newRow("JPEG cut before its end marker")
            << 3 << 200 << QStringList({"separator", "loading", "feature code", "load failed"}) << jpeg.chopped(2);
    }

    void bodyThatIsNoPictureIsNotArchived()
    {
        QFETCH(int, station);
        QFETCH(int, status);
        QFETCH(QStringList, shape);
        QFETCH(QByteArray, body);
        monitorBox(station)->setChecked(true);
        const QString current = sizeField(station, 1)->text();
        const QString archived = sizeField(station, 2)->text();
        const QImage shown = map(station)->picture();
        QVERIFY(primedFlag(station)->isChecked());

        LoopbackServer::Response page;
        page.status = status;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = body;
        m_server->setResponse(u8(paths(station).map), page);
        if (station == 3) // its probe asks for the map itself
            m_server->setBody(u8(paths(station).probe), "<html>ok</html>");
        const int before = int(log().size());
        ClickFromCode(refreshButton(station));

        QCOMPARE(logShape(before, station), shape);
        QVERIFY(isClockLine(m_form->StatusText(), QStringLiteral("[%1]数据加载失败").arg(station)));
        QCOMPARE(sizeField(station, 1)->text(), current);
        QCOMPARE(sizeField(station, 2)->text(), archived);
        QCOMPARE(snapshots(station).size(), 1);
        QVERIFY(m_events.isEmpty());
        QCOMPARE(map(station)->picture(), shown);
        QCOMPARE(visibleOverlays(station), 0);
        QVERIFY(refreshButton(station)->isEnabled());
        QVERIFY(monitorBox(station)->isChecked());
    }

    // --- site busy, offline, schedule -----------------------------------------

    void busySiteSwitchesOnlyItsStationOff_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("other");
        QTest::newRow("station 1") << 1 << 2;
        QTest::newRow("station 2") << 2 << 3;
        QTest::newRow("station 3") << 3 << 1;
    }

    void busySiteSwitchesOnlyItsStationOff()
    {
        QFETCH(int, station);
        QFETCH(int, other);
        monitorBox(other)->setChecked(true);
        QVERIFY(timer(other)->isActive());

        m_server->setStatus(u8(paths(station).probe), 404);
        monitorBox(station)->setChecked(true);

        const QString busy = u8(paths(station).busy);
        QVERIFY(!monitorBox(station)->isChecked());
        QVERIFY(!timer(station)->isActive());
        QCOMPARE(timer(station)->interval(), 0);
        QVERIFY(isClockLine(log().constLast(), QStringLiteral("[%1]").arg(station) + busy));
        if (station == 1)
            QVERIFY(isClockLine(m_form->StatusText(), busy));
        else
            QCOMPARE(m_form->StatusText(), busy);
        QCOMPARE(m_form->trayIcon()->lastBalloonTitle(), QStringLiteral("提示"));
        QCOMPARE(m_form->trayIcon()->lastBalloonText(), busy);
        QVERIFY(refreshButton(station)->isEnabled());
        QCOMPARE(m_server->requestCount(u8(paths(station).map)), station == 3 ? 1 : 0);

        // The other station goes on.
        QVERIFY(monitorBox(other)->isChecked());
        QVERIFY(timer(other)->isActive());
        const int before = int(log().size());
        Q_EMIT timer(other)->timeout();
        QCOMPARE(logShape(before, other).constLast(), QStringLiteral("loaded"));
    }

    void offlineKeepsMonitoringOn_data()
    {
        QTest::addColumn<int>("station");
        QTest::newRow("station 1") << 1;
        QTest::newRow("station 2") << 2;
        QTest::newRow("station 3") << 3;
    }

    void offlineKeepsMonitoringOn()
    {
        QFETCH(int, station);
        MessageBoxRecorder boxes;
        SetOnlineOverride(false);
        monitorBox(station)->setChecked(true);
        const QString tag = QStringLiteral("[%1]").arg(station);
        QCOMPARE(boxes.texts, QStringList{tag + QStringLiteral("网络未连接!")});
        QCOMPARE(logShape(0, station), QStringList({"separator", "loading"}));
        const QString loading = tag + QStringLiteral("请稍候正在加载数据...");
        if (station == 1)
            QVERIFY(isClockLine(m_form->StatusText(), loading));
        else
            QCOMPARE(m_form->StatusText(), loading);
        QVERIFY(monitorBox(station)->isChecked());
        QVERIFY(timer(station)->isActive());
        QVERIFY(refreshButton(station)->isEnabled());
        QCOMPARE(m_server->totalRequests(), 0);

        // Every tick shows the box again; the timer goes on.
        Q_EMIT timer(station)->timeout();
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY(timer(station)->isActive());
    }

    void periodsAndIntervals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("interval");
        QTest::newRow("station 1, 3 minutes") << "1" << "3" << 180000;
        QTest::newRow("station 1, 15 minutes") << "1" << "15" << 900000;
        QTest::newRow("station 2, 20 minutes") << "2" << "20" << 1200000;
        QTest::newRow("station 3, 30 minutes") << "3" << "30" << 1800000;
        QTest::newRow("quick report, 7 minutes") << "Info" << "7" << 420000;
    }

    void periodsAndIntervals()
    {
        QFETCH(QString, source);
        QFETCH(QString, period);
        QFETCH(int, interval);
        // Offline, every refresh ends at once with its message box.
        MessageBoxRecorder boxes;
        SetOnlineOverride(false);
        auto *box = control<QCheckBox>(QStringLiteral("CheckBox_%1_Monitor").arg(source));
        auto *list = control<QComboBox>(QStringLiteral("ComboBox_%1_RefreshTime").arg(source));
        auto *sourceTimer = control<Timer>(QStringLiteral("Timer_%1_Refresh").arg(source));
        auto *refresh = control<QPushButton>(QStringLiteral("Button_%1_Refresh").arg(source));
        QSignalSpy clicks(refresh, &QPushButton::clicked);

        QVERIFY(list->findText(period) >= 0);
        list->setCurrentText(period);
        box->setChecked(true);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(sourceTimer->isActive());
        QCOMPARE(sourceTimer->interval(), interval);

        // Another period while on changes nothing until the box is ticked again.
        list->setCurrentIndex(list->currentIndex() == 0 ? 1 : 0);
        QCOMPARE(sourceTimer->interval(), interval);

        Q_EMIT sourceTimer->timeout();
        QCOMPARE(clicks.size(), 2);

        box->setChecked(false);
        QVERIFY(!sourceTimer->isActive());
        QCOMPARE(sourceTimer->interval(), 0);
        QCOMPARE(clicks.size(), 2);
    }

    // --- errors of the four monitored sources ----------------------------------

    void failingSource_data()
    {
        QTest::addColumn<QString>("source"); // "1", "2", "3" or "Info"
        QTest::addColumn<bool>("diskFull");  // else offline
        for (const char *source : {"1", "2", "3", "Info"}) {
            QTest::addRow("%s offline", source) << QString::fromLatin1(source) << false;
            QTest::addRow("%s disk full", source) << QString::fromLatin1(source) << true;
        }
    }

    // A source whose first refresh fails keeps its timer, shows one error box
    // however often it fails while the box is open (the repeats go to the
    // log), and a write that did not complete saves, shows and alarms nothing.
    void failingSource()
    {
        QFETCH(QString, source);
        QFETCH(bool, diskFull);
        const bool quickReport = source == QLatin1String("Info");
        const QString tag = quickReport ? QStringLiteral("[3]") : QStringLiteral("[%1]").arg(source);
        auto *box = control<QCheckBox>(QStringLiteral("CheckBox_%1_Monitor").arg(source));
        auto *sourceTimer = control<Timer>(QStringLiteral("Timer_%1_Refresh").arg(source));
        auto *refresh = control<QPushButton>(QStringLiteral("Button_%1_Refresh").arg(source));
        const int period = control<QComboBox>(QStringLiteral("ComboBox_%1_RefreshTime").arg(source))->currentText().toInt();
        const QString workingFile = m_dir->filePath(quickReport ? QStringLiteral("temp/temp.htm")
                                                                : u8(paths(source.toInt()).working));

        if (diskFull) {
            // Primed by a first change, so that a failed write taken for a
            // change would alarm; then a bigger page or map is waiting.
            box->setChecked(true);
            QVERIFY(QFileInfo::exists(workingFile));
            if (quickReport)
                QTRY_COMPARE(m_form->StatusText(), QStringLiteral("数据加载成功..."));
            box->setChecked(false);
            if (quickReport)
                m_server->setBody(QStringLiteral("/index.jsp"),
                                  homePage("<table><tr><td>" + QByteArray(400, 'x') + "</td></tr></table>"),
                                  "text/html; charset=utf-8");
            else
                serveMap(source.toInt(), bigMapBytes(source.toInt()));
        }
        const int from = int(log().size());
        const int events = int(m_events.size());
        std::optional<FileSizeLimit> full;
        if (diskFull)
            full.emplace(64);
        else
            SetOnlineOverride(false);

        // The modal box serves the timer: a tick lands while it is open.
        QStringList boxes;
        bool timerRanUnderBox = false;
        SetMessageBoxHook([&boxes, &timerRanUnderBox, sourceTimer](const QString &text) {
            boxes << text;
            if (boxes.size() == 1) {
                timerRanUnderBox = sourceTimer->isActive();
                Q_EMIT sourceTimer->timeout();
            }
        });
        box->setChecked(true);

        QCOMPARE(boxes.size(), 1);
        if (!diskFull)
            QCOMPARE(boxes.at(0), tag + QStringLiteral("网络未连接!"));
        QVERIFY(timerRanUnderBox);
        QVERIFY(box->isChecked());
        QVERIFY(sourceTimer->isActive());
        QCOMPARE(sourceTimer->interval(), period * 60000);
        QVERIFY(refresh->isEnabled());
        // The tick under the box refreshed; its error went to the log.
        const QStringList lines = log().mid(from);
        QCOMPARE(lines.count(kSeparator), 2);
        const QString repeat = boxes.at(0).startsWith(tag) ? boxes.at(0) : tag + boxes.at(0);
        QVERIFY2(isClockLine(lines.constLast(), repeat), qPrintable(lines.join(QLatin1Char('\n'))));
        // Nothing was taken for saved or shown, and nothing alarmed.
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(QStringLiteral("成功")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("发生变化")), qPrintable(line));
        }
        QCOMPARE(m_events.size(), events);
        if (diskFull) {
            // No half file in place of the working file, and no scraps.
            QVERIFY(!QFileInfo::exists(workingFile));
            QCOMPARE(QDir(m_dir->filePath(QStringLiteral("temp"))).entryList(QDir::Files), QStringList());
        }

        // The box is closed now: the next failing tick shows it again.
        Q_EMIT sourceTimer->timeout();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(sourceTimer->isActive());
        SetMessageBoxHook({});
    }

    // The user may remove the working folder while the program runs; the
    // next refresh of any source makes it again.
    void workingFolderMadeAgain_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("file");
        QTest::newRow("station 1") << "1" << u8(paths(1).working);
        QTest::newRow("station 2") << "2" << u8(paths(2).working);
        QTest::newRow("station 3") << "3" << u8(paths(3).working);
        QTest::newRow("quick report") << "Info" << "temp/temp.htm";
    }

    void workingFolderMadeAgain()
    {
        QFETCH(QString, source);
        QFETCH(QString, file);
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("temp"))).removeRecursively());
        MessageBoxRecorder boxes;
        ClickFromCode(control<QPushButton>(QStringLiteral("Button_%1_Refresh").arg(source)));
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(QFileInfo::exists(m_dir->filePath(file)));
    }

    void tickDuringOwnRefreshIsSkipped_data()
    {
        QTest::addColumn<bool>("inAlarmWait"); // else in the download
        QTest::newRow("tick in the download") << false;
        QTest::newRow("tick in the alarm wait") << true;
    }

    void tickDuringOwnRefreshIsSkipped()
    {
        QFETCH(bool, inAlarmWait);
        TForm1 *form = m_form.get();
        const QString working = m_dir->filePath(u8(paths(1).working));
        // What the refresh had got to when the tick came.
        auto tickedAt = std::make_shared<QString>();
        auto tick = [form, tickedAt, working](const QString &when) {
            *tickedAt = when + (QFileInfo::exists(working) ? QStringLiteral(", map on disk") : QStringLiteral(", no map yet"));
            Q_EMIT form->Timer_1_Refresh->timeout();
        };

        if (inAlarmWait) {
            monitorBox(1)->setChecked(true); // primes
            serveMap(1, mapBytes(1, 4));
            // The tick is due as the alarm sound starts, so it lands in the pause
            // before the voice.
            m_alarms->onEvent = [this, form, tick](const QString &event) {
                recordAlarmEvent(event);
                if (m_events.size() == 1)
                    QTimer::singleShot(0, form, [this, tick] {
                        tick(QStringLiteral("alarm wait after %1 sound").arg(m_events.size()));
                    });
            };
        } else {
            // The tick is sent once the server has the first map request,
            // while the answer is held back.
            auto requests = std::make_shared<std::atomic<int>>(0);
            m_server->setHandler(u8(paths(1).map), [form, tick, requests](const QString &, const QString &) {
                if (++*requests == 1)
                    QMetaObject::invokeMethod(form, [tick] { tick(QStringLiteral("download")); }, Qt::QueuedConnection);
                LoopbackServer::Response slow;
                slow.headers = {{"Content-Type", "image/gif"}};
                slow.body = mapBytes(1, 4);
                slow.delayMs = 1500;
                return slow;
            });
        }
        const int requests = m_server->requestCount(u8(paths(1).map));
        const int from = int(log().size());

        ClickFromCode(refreshButton(1));

        QCOMPARE(*tickedAt, inAlarmWait ? QStringLiteral("alarm wait after 1 sound, map on disk") : QStringLiteral("download, no map yet"));
        if (inAlarmWait)
            QCOMPARE(m_events.mid(0, 2), QStringList({"sound BaoJing.WAV", "sound YuYin_1.wav"}));
        QCOMPARE(m_server->requestCount(u8(paths(1).map)), requests + 1);
        QCOMPARE(log().mid(from).count(kSeparator), 1);
        QCOMPARE(logShape(from, 1).constLast(), QStringLiteral("loaded"));
        QCOMPARE(ReadTestFile(working), mapBytes(1, 4));

        // Once it has ended, the station refreshes again.
        tickedAt->clear();
        m_alarms->onEvent = {};
        Q_EMIT timer(1)->timeout();
        QCOMPARE(m_server->requestCount(u8(paths(1).map)), requests + 2);
    }

    // --- sounds ---------------------------------------------------------------

    void missingSoundsBeepTwice()
    {
        // No "Sound" folder beside the program: the default beep takes each
        // sound's place, 3 s apart.
        m_alarms->passSounds = true;
        QList<qint64> beeps;
        QElapsedTimer clock;
        clock.start();
        SetBeepHook([&beeps, &clock] { beeps << clock.elapsed(); });
        ClickFromCode(m_form->Button_PlaySoundinfo);
        QCOMPARE(beeps.size(), 2);
        QVERIFY(beeps[1] - beeps[0] >= 3000);
    }

    // The program's one player really stops the sound it plays and plays the
    // new one: watched on the player itself, with two sounds of different
    // lengths.
    void newSoundReplacesThePlayingOne()
    {
        SetSoundDeviceOverride(true);
        const auto askSystemAgain = qScopeGuard([] { SetSoundDeviceOverride(std::nullopt); });
        int beeps = 0;
        SetBeepHook([&beeps] { ++beeps; });
        const QString longSound = m_dir->filePath(QStringLiteral("long.wav"));
        const QString shortSound = m_dir->filePath(QStringLiteral("short.wav"));
        QVERIFY(WriteTestFile(longSound, silentWav(8000)));
        QVERIFY(WriteTestFile(shortSound, silentWav(1500)));

        PlaySoundAsync(longSound);
        // The player lives in the sound module; this test links the media
        // library itself to watch it.
        auto *player = qobject_cast<QMediaPlayer *>(CurrentMediaPlayer());
        QVERIFY(player);
        QTRY_VERIFY(player->playbackState() == QMediaPlayer::PlayingState && player->position() >= 300);
        QVERIFY(qAbs(player->duration() - 8000) < 100);

        QSignalSpy states(player, &QMediaPlayer::playbackStateChanged);
        PlaySoundAsync(shortSound);
        // The same player, and no other one: the first sound cannot play on.
        QCOMPARE(CurrentMediaPlayer(), static_cast<QObject *>(player));
        QCOMPARE(qApp->findChildren<QMediaPlayer *>().size(), 1);
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.first().first().value<QMediaPlayer::PlaybackState>(), QMediaPlayer::StoppedState);
        // It plays the short sound from its start to its end.
        QTRY_VERIFY(qAbs(player->duration() - 1500) < 100);
        QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == QMediaPlayer::EndOfMedia, 6000);
        QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(beeps, 0);

        // A sound that is not there beeps instead.
        PlaySoundAsync(m_dir->filePath(QStringLiteral("Sound/none.wav")));
        QCOMPARE(beeps, 1);
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
