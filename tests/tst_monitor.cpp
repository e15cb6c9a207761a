// World map monitoring against a real HTTP server on 127.0.0.1: the station
// refresh with its log, the snapshot archive and its change test, the
// monitoring switches and timers, and the alarm sequence.
#include "GifWriter.h"
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "app/TrayIntegration.h"
#include "platform/Controls.h"
#include "platform/PictureBox.h"
#include "platform/PopupNotice.h"
#include "platform/SoundPlayer.h"
#include "platform/Timer.h"
#include "support/Unit_Function.h"
#include "ui/Unit1.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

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

// A message line: the message directly followed by the clock text.
bool isClockLine(const QString &line, const QString &message)
{
    static const QRegularExpression clock(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}$"));
    return line.startsWith(message) && clock.match(line.mid(message.size())).hasMatch();
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<TForm1> m_form;
    // What the alarm outputs did, in order, with the time since the test began.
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
        m_dir = std::make_unique<TestProgramDir>();
        const QString host = m_server->hostAndPort();
        m_dir->writeSources({{"iris", host}, {"usgs", host}, {"emsc", host}, {"ceic", host}});
        m_form = std::make_unique<TForm1>();
        m_form->Timer_SysTemTimer(); // the clock text is there from the first line on

        m_events.clear();
        m_eventTimes.clear();
        m_logLinesAtPopUp = -1;
        m_clock.start();
        SetSoundHook([this](const QString &path) {
            m_events << QStringLiteral("sound ") + QFileInfo(path).fileName();
            m_eventTimes << m_clock.elapsed();
        });
        SetPopUpHook([this](const QString &title, const QString &text) {
            m_events << QStringLiteral("pop-up ") + title + text;
            m_eventTimes << m_clock.elapsed();
            m_logLinesAtPopUp = int(log().size());
        });
    }

    void cleanup()
    {
        SetSoundHook({});
        SetPopUpHook({});
        SetBeepHook({});
        SetOnlineOverride(true);
        m_form.reset();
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

    void unwritableArchiveFailsOnceForOneMap()
    {
        // A file where the station's folder belongs: nothing can be archived.
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("temp/1")), "in the way"));
        monitorBox(1)->setChecked(true);
        QCOMPARE(logShape(0, 1), QStringList({"separator", "loading", "feature code", "save failed", "loaded"}));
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

    void tickDuringOwnRefreshIsSkipped()
    {
        LoopbackServer::Response slow;
        slow.headers = {{"Content-Type", "image/gif"}};
        slow.body = mapBytes(1, 4);
        slow.delayMs = 600;
        m_server->setResponse(u8(paths(1).map), slow);

        // The tick arrives while the refresh is under way (it serves events
        // before it goes to the network and throughout the download).
        bool ticked = false;
        TForm1 *form = m_form.get();
        bool *tickedFlag = &ticked;
        QTimer::singleShot(0, form, [form, tickedFlag] {
            *tickedFlag = true;
            Q_EMIT form->Timer_1_Refresh->timeout();
        });
        ClickFromCode(refreshButton(1));
        QVERIFY(ticked);
        QCOMPARE(m_server->requestCount(u8(paths(1).map)), 1);
        QCOMPARE(log().count(kSeparator), 1);
        QCOMPARE(logShape(0, 1).constLast(), QStringLiteral("loaded"));
        QCOMPARE(ReadTestFile(m_dir->filePath(u8(paths(1).working))), slow.body);

        // Once it has ended, the station refreshes again.
        Q_EMIT timer(1)->timeout();
        QCOMPARE(m_server->requestCount(u8(paths(1).map)), 2);
    }

    // --- sounds ---------------------------------------------------------------

    void missingSoundsBeepTwice()
    {
        // No "Sound" folder beside the program: the default beep takes each
        // sound's place, 3 s apart.
        SetSoundHook({});
        QList<qint64> beeps;
        QElapsedTimer clock;
        clock.start();
        SetBeepHook([&beeps, &clock] { beeps << clock.elapsed(); });
        ClickFromCode(m_form->Button_PlaySoundinfo);
        QCOMPARE(beeps.size(), 2);
        QVERIFY(beeps[1] - beeps[0] >= 3000);
    }

    void newSoundReplacesThePlayingOne()
    {
        SetSoundHook({});
        int beeps = 0;
        SetBeepHook([&beeps] { ++beeps; });
        const QString alarm = QStringLiteral(QUORVANE_CONTENT_DIR "/Sound/BaoJing.WAV");
        const QString voice = QStringLiteral(QUORVANE_CONTENT_DIR "/Sound/YuYin_2.wav");
        PlaySoundAsync(alarm);
        QCOMPARE(CurrentSoundPath(), alarm);
        PlaySoundAsync(voice);
        QCOMPARE(CurrentSoundPath(), voice);
        QCOMPARE(beeps, 0);
        PlaySoundAsync(m_dir->filePath(QStringLiteral("Sound/none.wav")));
        QCOMPARE(beeps, 1);
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
