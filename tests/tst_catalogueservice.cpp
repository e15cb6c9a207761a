// The live catalogue's service on the window's side: the whole chain from the
// sources on a real HTTP and websocket server on 127.0.0.1 to the log line,
// the sound, the pop-up and the spoken message as the alarm output gets them,
// feed text folded to one line, and the speech queue: the fixed voice without
// a speech program, urgent messages first.
#include "FeedSamples.h"
#include "LoopbackServer.h"
#include "PushServer.h"
#include "RecordingAlarmOutput.h"
#include "SourceStates.h"
#include "TestEnvironment.h"

#include "base/catalogue/FeedRunner.h"
#include "base/catalogue/SourceWatchdog.h"
#include "catalogue/CatalogueService.h"
#include "platform/desktop/SpeechQueue.h"
#include "support/MainShell.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

const QString kUsgsPath = QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson");
const QString kEmscPath = QStringLiteral("/fdsnws/event/1/query");
const QString kCencPath = QStringLiteral("/ajax/speedsearch");
// Nothing listens here: a fetch or a connection fails at once.
const QString kDeadHost = QStringLiteral("127.0.0.1:1");
// Milliseconds per second of the sources' schedule in these tests: 60 s is 0.6 s.
constexpr int kFast = 10;
constexpr qint64 kMinute = 60 * 1000;

class FakeShell : public MainShell
{
public:
    void SetStatusText(const QString &) override {}
    QString StatusText() const override { return {}; }
    QString StatusClockText() const override { return {}; }
    void AppendLog(const QString &line) override { log << line; }
    void ShowTrayBalloon(const QString &text) override { balloons << text; }

    int linesWith(const QString &text) const { return int(log.filter(text).size()); }

    QStringList log;
    QStringList balloons;
};


} // namespace

class TestCatalogueService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareTestEnvironment(); }

    // Without a speech program the fixed voice file plays, one message at a
    // time, each event once.
    void fixedVoiceWithoutSpeechProgram();
    // An urgent message goes before the normal ones waiting and starts at
    // once; a newer message of an event replaces the one still waiting.
    void speechPriority();
    // A place name with line breaks and control characters leaves as one line
    // in the log, the notice and the speech.
    void feedTextIsOneLine_data();
    void feedTextIsOneLine();
    // The whole service: one quake in three sources alarms once, with sound,
    // pop-up, log line and one spoken message; a later revision by +0.6
    // alarms again but is not spoken twice.
    void serviceAlarmsOnceAcrossThreeSources();
    // A failing source: one line and one balloon per outage, one line when back.
    void serviceReportsAnOutageOnce();
    // Settings the user saves reach the sources' thread; the file is not
    // read again on its own.
    void newSettingsReachTheSources();
};

void TestCatalogueService::serviceAlarmsOnceAcrossThreeSources()
{
    TestProgramDir dir;
    dir.copyContent();
    LoopbackServer http;
    QVERIFY(http.listen());
    PushServer push;
    QVERIFY(push.listen());
    dir.writeSources({{"usgsfeed", http.baseUrl()}, {"emscfeed", http.baseUrl()}, {"emscpush", push.host()},
                      {"cencfeed", http.baseUrl()}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const SampleQuake usgs{"us1", now - 2 * kMinute, 30.30, 102.95, 6.1, "Lushan, China"};
    const SampleQuake cenc{"cc1", now - 2 * kMinute + 3000, 30.28, 102.90, 6.0, QStringLiteral("四川雅安市芦山县")};
    SampleQuake emsc{"em1", now - 2 * kMinute + 1000, 30.35, 103.00, 6.2, "SICHUAN, CHINA"};
    // CENC answers first, USGS a little later, the push last: the event
    // alarms on CENC's report, and the others merge into it.
    LoopbackServer::Response late;
    late.headers = {{"Content-Type", "application/json"}};
    late.body = UsgsSummary({usgs});
    late.delayMs = 100;   // within the 0.3 s time limit of these tests
    http.setResponse(kUsgsPath, late);
    http.setBody(kEmscPath, EmscFdsn({}), "application/json");
    http.setBody(kCencPath, CencSpeedSearch({cenc}), "text/html");

    // A speech program that writes down what it is given, one message at a time.
    const QString speaker = dir.filePath(QStringLiteral("speak.sh"));
    QVERIFY(WriteTestFile(speaker, "#!/bin/sh\n{ echo \"[$*]\"; cat; echo; } >> \"$0.log\"\n"));
    QFile::setPermissions(speaker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    FakeShell shell;
    CatalogueSettings settings;
    settings.home = GeoPoint{30.67, 104.07};
    QVERIFY(settings.save());
    {
        RecordingAlarmOutput alarms;
        alarms.setShell(&shell);
        alarms.passSpeech = true;
        alarms.speech()->setProgram(speaker);
        alarms.speech()->setLeadInMs(0);
        CatalogueService service(&shell, &alarms);
        service.setTimeScale(kFast);
        QSignalSpy alarmed(&service, &CatalogueService::eventAlarmed);
        QSignalSpy changed(&service, &CatalogueService::catalogueChanged);
        QCOMPARE(service.databasePath(), dir.filePath(QStringLiteral("temp/catalogue.sqlite")));
        service.start();

        QTRY_VERIFY(push.client());
        QTRY_COMPARE(changed.size(), 2);
        push.client()->sendTextMessage(QString::fromUtf8(EmscPushMessage("create", emsc)));
        QTRY_COMPARE(changed.size(), 3);
        QTRY_COMPARE(ReadTestFile(speaker + ".log").count('\n'), 2);
        QCOMPARE(alarmed.size(), 1);
        QCOMPARE(shell.linesWith(QStringLiteral("[目录] M")), 1);
        // CENC's values, the epicentre being in China: 6.0 at 19:.. Beijing time, 112 km from home.
        const QString when = QDateTime::fromMSecsSinceEpoch(cenc.timeMs / 1000 * 1000, QTimeZone(8 * 3600))
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const int km = qRound(DistanceKm(*settings.home, GeoPoint{30.28, 102.90}));
        QCOMPARE(shell.log.filter(QStringLiteral("[目录] M")).first(),
                 QStringLiteral("[目录] M6.0 四川雅安市芦山县 %1 (距您 %2 公里)").arg(when).arg(km));
        const QString text = QStringLiteral("M6.0 四川雅安市芦山县 %1 (距您 %2 公里)").arg(when).arg(km);
        // One alarm: sound, notice, log line, spoken message, in that order.
        QCOMPARE(alarms.events,
                 QStringList({QStringLiteral("sound BaoJing.WAV"), QStringLiteral("notice 提示:") + text,
                              QStringLiteral("log [目录] ") + text, QStringLiteral("speech 四川雅安市芦山县发生6.0级地震")}));
        QCOMPARE(alarms.notices.first().replaceKey(), QStringLiteral("catalogue"));
        QCOMPARE(int(alarms.notices.first().urgency), int(AlarmUrgency::Normal));
        QCOMPARE(ReadTestFile(speaker + ".log"),
                 QStringLiteral("[-v cmn --stdin]\n四川雅安市芦山县发生6.0级地震\n").toUtf8());

        // The event shows CENC's values: its revision by +0.6 alarms again.
        http.setBody(kCencPath, CencSpeedSearch({SampleQuake{cenc.id, cenc.timeMs, cenc.lat, cenc.lon, 6.6, cenc.place}}),
                     "text/html");
        QTRY_COMPARE(alarmed.size(), 2);
        QCOMPARE(shell.linesWith(QStringLiteral("[目录] M6.6 四川雅安市芦山县")), 1);
        QCOMPARE(alarms.notices.size(), 2);
        // Not spoken twice.
        QVERIFY(!alarms.speech()->busy());
        QCOMPARE(ReadTestFile(speaker + ".log").count('\n'), 2);
    }
}

void TestCatalogueService::fixedVoiceWithoutSpeechProgram()
{
    RecordingAlarmOutput alarms;
    alarms.passSpeech = true;
    SpeechQueue &speech = *alarms.speech();
    speech.setProgram(QString());
    speech.setLeadInMs(0);
    QSignalSpy speaking(&speech, &SpeechQueue::speaking);
    const auto sounds = [&alarms] { return alarms.eventsStartingWith(QStringLiteral("sound")); };
    const auto say = [&alarms](qint64 event, const QString &text) {
        Alarm alarm;
        alarm.source = AlarmSource::Catalogue;
        alarm.spokenText = text;
        alarm.eventId = event;
        alarms.raise(alarm);
    };

    say(1, QStringLiteral("四川发生6.0级地震"));
    say(2, QStringLiteral("新疆发生6.5级地震"));
    QTRY_COMPARE(sounds().size(), 1);
    QCOMPARE(sounds().first(), QFileInfo(QLatin1String(SpeechQueue::kFixedVoice)).fileName());
    QVERIFY(speech.busy());
    QCOMPARE(speaking.size(), 1);
    // The second one once the first has had its time.
    QTRY_COMPARE_WITH_TIMEOUT(sounds().size(), 2, 10000);
    QCOMPARE(speaking.last().at(0).toLongLong(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!speech.busy(), 10000);
    // Said again, the first event is not spoken again.
    say(1, QStringLiteral("四川发生6.0级地震"));
    QCoreApplication::processEvents();
    QVERIFY(!speech.busy());
    QCOMPARE(sounds().size(), 2);
}

void TestCatalogueService::speechPriority()
{
    QStringList voices;
    SpeechQueue speech;
    speech.setProgram(QString());
    speech.setVoicePlayer([&voices](const QString &path) { voices << path; });
    // A long lead-in: the normal messages wait while the order is looked at.
    speech.setLeadInMs(60000);

    speech.say(1, QStringLiteral("一"));
    speech.say(2, QStringLiteral("二"));
    QCOMPARE(speech.waiting(), QStringList({QStringLiteral("一"), QStringLiteral("二")}));
    // A newer message of a waiting event takes its place.
    speech.say(1, QStringLiteral("一改"));
    QCOMPARE(speech.waiting(), QStringList({QStringLiteral("一改"), QStringLiteral("二")}));
    // Urgent ones before every normal one, in their own order; a waiting
    // event said again urgently moves up with them.
    speech.say(3, QStringLiteral("预警三"), SpeechQueue::Priority::Urgent);
    speech.say(2, QStringLiteral("预警二"), SpeechQueue::Priority::Urgent);
    QCOMPARE(speech.waiting(),
             QStringList({QStringLiteral("预警三"), QStringLiteral("预警二"), QStringLiteral("一改")}));

    // And an urgent message does not wait for the lead-in.
    QSignalSpy speaking(&speech, &SpeechQueue::speaking);
    QTRY_COMPARE(speaking.size(), 1);
    QCOMPARE(speaking.first().at(1).toString(), QStringLiteral("预警三"));
    QCOMPARE(voices.size(), 1);
}

void TestCatalogueService::feedTextIsOneLine_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("shown");
    QTest::newRow("line feed") << QStringLiteral("东京\n[目录] M9.1 北京市朝阳区") << QStringLiteral("东京 [目录] M9.1 北京市朝阳区");
    QTest::newRow("paragraph separator") << QStringLiteral("Fiji\u2029数据源已恢复") << QStringLiteral("Fiji 数据源已恢复");
    QTest::newRow("escape sequence") << QStringLiteral("Peru\x1b[2J") << QStringLiteral("Peru[2J");
}

void TestCatalogueService::feedTextIsOneLine()
{
    QFETCH(QString, place);
    QFETCH(QString, shown);
    AlarmNotice notice;
    notice.eventId = 7;
    notice.mag = 6.1;
    notice.place = place;
    notice.timeMs = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC).toMSecsSinceEpoch();
    const Alarm alarm = CatalogueService::alarmOf(notice);
    QCOMPARE(alarm.logLine, QStringLiteral("[目录] M6.1 ") + shown + QStringLiteral(" 2024-01-02 11:04:05"));
    QCOMPARE(alarm.noticeText, QStringLiteral("M6.1 ") + shown + QStringLiteral(" 2024-01-02 11:04:05"));
    QCOMPARE(alarm.spokenText, shown + QStringLiteral("发生6.1级地震"));
    QCOMPARE(alarm.sounds.alarm, QStringLiteral("Sound/BaoJing.WAV"));
    QCOMPARE(alarm.eventId, qint64(7));
}

void TestCatalogueService::serviceReportsAnOutageOnce()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    dir.writeSources({{"usgsfeed", kDeadHost}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", http.baseUrl()}});
    http.setStatus(kCencPath, 503);
    FakeShell shell;
    RecordingAlarmOutput alarms;
    alarms.setShell(&shell);
    CatalogueService service(&shell, &alarms);
    service.setTimeScale(kFast);
    QSignalSpy statesChanged(&service, &CatalogueService::sourceStatesChanged);
    service.start();
    QCOMPARE(service.sourceStates().size(), 4);

    // Failed after three intervals (1.8 s here); retried after 1.2, 2.4, 4.8, 6 s.
    QTRY_COMPARE_WITH_TIMEOUT(shell.linesWith(QStringLiteral("中国地震台网 数据源中断")), 1, 15000);
    QCOMPARE(shell.balloons.filter(QStringLiteral("中国地震台网 数据源中断")).size(), 1);
    QCOMPARE(int(StateOf(service.sourceStates(), "cencfeed").health), int(SourceState::Failed));
    QCOMPARE(shell.linesWith(QStringLiteral("中国地震台网 获取失败")), 1);   // the first failure of the run only
    const int tries = http.requestCount(kCencPath);
    QTRY_VERIFY_WITH_TIMEOUT(http.requestCount(kCencPath) > tries, 15000);   // still trying, more slowly

    http.setBody(kCencPath, CencSpeedSearch({}), "text/html");
    QTRY_COMPARE_WITH_TIMEOUT(shell.linesWith(QStringLiteral("中国地震台网 数据源已恢复")), 1, 15000);
    QCOMPARE(shell.linesWith(QStringLiteral("中国地震台网 数据源中断")), 1);
    QCOMPARE(shell.balloons.size(), shell.balloons.filter(QStringLiteral("数据源中断")).size());
    QCOMPARE(int(StateOf(service.sourceStates(), "cencfeed").health), int(SourceState::Ok));
    QVERIFY(StateOf(service.sourceStates(), "cencfeed").lastGoodMs > 0);
}

void TestCatalogueService::newSettingsReachTheSources()
{
    TestProgramDir dir;
    LoopbackServer http;
    QVERIFY(http.listen());
    dir.writeSources({{"usgsfeed", http.baseUrl()}, {"emscfeed", kDeadHost}, {"emscpush", kDeadHost},
                      {"cencfeed", kDeadHost}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Small quakes near Tokyo: only the near-home rule can alarm them.
    const SampleQuake a{"a", now - kMinute, 35.6, 139.8, 3.4};
    const SampleQuake b{"b", now - kMinute, 35.9, 140.1, 3.1};
    const SampleQuake c{"c", now - kMinute, 35.7, 139.9, 3.2};
    http.setBody(kUsgsPath, UsgsSummary({a}), "application/json");
    // A bad threshold in the file: one line naming it, the default taken.
    QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("catalogue.ini")), "[alarm]\nnear_min_mag=-1\n"));

    FakeShell shell;
    RecordingAlarmOutput alarms;
    alarms.setShell(&shell);
    CatalogueService service(&shell, &alarms);
    service.setTimeScale(kFast);
    QSignalSpy changed(&service, &CatalogueService::catalogueChanged);
    QSignalSpy alarmed(&service, &CatalogueService::eventAlarmed);
    service.start();
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(shell.linesWith(QStringLiteral("alarm/near_min_mag")), 1);

    // Saved in the file only: the sources go on without a home.
    CatalogueSettings settings = CatalogueSettings::load();
    settings.home = GeoPoint{35.68, 139.76};
    QVERIFY(settings.save());
    http.setBody(kUsgsPath, UsgsSummary({a, b}), "application/json");
    QTRY_COMPARE(changed.size(), 2);
    QCOMPARE(alarmed.size(), 0);

    // Told by the sheet: the next quake near the new home alarms.
    service.reloadSettings();
    http.setBody(kUsgsPath, UsgsSummary({a, b, c}), "application/json");
    QTRY_COMPARE(alarmed.size(), 1);
    QCOMPARE(shell.linesWith(QStringLiteral("[目录] M3.2 ")), 1);
}

QTEST_MAIN(TestCatalogueService)
#include "tst_catalogueservice.moc"
