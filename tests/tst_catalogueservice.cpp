// The live catalogue's service on the window's side: the whole chain from the
// sources on a real HTTP and websocket server on 127.0.0.1 to the log line,
// the sound, the pop-up and the spoken message, and the fixed voice without a
// speech program.
#include "FeedSamples.h"
#include "LoopbackServer.h"
#include "PushServer.h"
#include "TestEnvironment.h"

#include "base/catalogue/FeedRunner.h"
#include "base/catalogue/SourceWatchdog.h"
#include "catalogue/CatalogueService.h"
#include "platform/desktop/PopupNotice.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/desktop/SpeechQueue.h"
#include "support/MainShell.h"

#include <QDateTime>
#include <QFile>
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

SourceState stateOf(const QList<SourceState> &states, const QString &key)
{
    for (const SourceState &s : states) {
        if (s.key == key)
            return s;
    }
    return {};
}

} // namespace

class TestCatalogueService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareTestEnvironment(); }

    // Without a speech program the fixed voice file plays, one message at a
    // time, each event once.
    void fixedVoiceWithoutSpeechProgram();
    // The whole service: one quake in three sources alarms once, with sound,
    // pop-up, log line and one spoken message; a later revision by +0.6
    // alarms again but is not spoken twice.
    void serviceAlarmsOnceAcrossThreeSources();
    // A failing source: one line and one balloon per outage, one line when back.
    void serviceReportsAnOutageOnce();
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

    QStringList sounds, popUps;
    SetSoundHook([&sounds](const QString &path) { sounds << path; });
    SetPopUpHook([&popUps](const QString &title, const QString &text) { popUps << title + text; });
    // A speech program that writes down what it is given, one message at a time.
    const QString speaker = dir.filePath(QStringLiteral("speak.sh"));
    QVERIFY(WriteTestFile(speaker, "#!/bin/sh\n{ echo \"[$*]\"; cat; echo; } >> \"$0.log\"\n"));
    QFile::setPermissions(speaker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    FakeShell shell;
    CatalogueSettings settings;
    settings.home = GeoPoint{30.67, 104.07};
    QVERIFY(settings.save());
    {
        CatalogueService service(&shell);
        service.setTimeScale(kFast);
        service.speech()->setProgram(speaker);
        service.speech()->setLeadInMs(0);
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
        QCOMPARE(popUps, QStringList{QStringLiteral("提示:M6.0 四川雅安市芦山县 %1 (距您 %2 公里)").arg(when).arg(km)});
        QCOMPARE(sounds.filter(QStringLiteral("Sound/BaoJing.WAV")).size(), 1);
        QCOMPARE(ReadTestFile(speaker + ".log"),
                 QStringLiteral("[-v cmn --stdin]\n四川雅安市芦山县发生6.0级地震\n").toUtf8());

        // The event shows CENC's values: its revision by +0.6 alarms again.
        http.setBody(kCencPath, CencSpeedSearch({SampleQuake{cenc.id, cenc.timeMs, cenc.lat, cenc.lon, 6.6, cenc.place}}),
                     "text/html");
        QTRY_COMPARE(alarmed.size(), 2);
        QCOMPARE(shell.linesWith(QStringLiteral("[目录] M6.6 四川雅安市芦山县")), 1);
        QCOMPARE(popUps.size(), 2);
        // Not spoken twice.
        QVERIFY(!service.speech()->busy());
        QCOMPARE(ReadTestFile(speaker + ".log").count('\n'), 2);
    }
    SetSoundHook({});
    SetPopUpHook({});
}

void TestCatalogueService::fixedVoiceWithoutSpeechProgram()
{
    QStringList sounds;
    SetSoundHook([&sounds](const QString &path) { sounds << path; });
    const auto restore = qScopeGuard([] { SetSoundHook({}); });
    SpeechQueue speech;
    speech.setProgram(QString());
    speech.setLeadInMs(0);
    QSignalSpy speaking(&speech, &SpeechQueue::speaking);

    speech.say(1, QStringLiteral("四川发生6.0级地震"));
    speech.say(2, QStringLiteral("新疆发生6.5级地震"));
    QTRY_COMPARE(sounds.size(), 1);
    QVERIFY(sounds.first().endsWith(QLatin1String(SpeechQueue::kFixedVoice)));
    QVERIFY(speech.busy());
    QCOMPARE(speaking.size(), 1);
    // The second one once the first has had its time.
    QTRY_COMPARE_WITH_TIMEOUT(sounds.size(), 2, 10000);
    QCOMPARE(speaking.last().at(0).toLongLong(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!speech.busy(), 10000);
    // Said again, the first event is not spoken again.
    speech.say(1, QStringLiteral("四川发生6.0级地震"));
    QCoreApplication::processEvents();
    QVERIFY(!speech.busy());
    QCOMPARE(sounds.size(), 2);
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
    CatalogueService service(&shell);
    service.setTimeScale(kFast);
    QSignalSpy statesChanged(&service, &CatalogueService::sourceStatesChanged);
    service.start();
    QCOMPARE(service.sourceStates().size(), 4);

    // Failed after three intervals (1.8 s here); retried after 1.2, 2.4, 4.8, 6 s.
    QTRY_COMPARE_WITH_TIMEOUT(shell.linesWith(QStringLiteral("中国地震台网 数据源中断")), 1, 15000);
    QCOMPARE(shell.balloons.filter(QStringLiteral("中国地震台网 数据源中断")).size(), 1);
    QCOMPARE(int(stateOf(service.sourceStates(), "cencfeed").health), int(SourceState::Failed));
    QCOMPARE(shell.linesWith(QStringLiteral("中国地震台网 获取失败")), 1);   // the first failure of the run only
    const int tries = http.requestCount(kCencPath);
    QTRY_VERIFY_WITH_TIMEOUT(http.requestCount(kCencPath) > tries, 15000);   // still trying, more slowly

    http.setBody(kCencPath, CencSpeedSearch({}), "text/html");
    QTRY_COMPARE_WITH_TIMEOUT(shell.linesWith(QStringLiteral("中国地震台网 数据源已恢复")), 1, 15000);
    QCOMPARE(shell.linesWith(QStringLiteral("中国地震台网 数据源中断")), 1);
    QCOMPARE(shell.balloons.size(), shell.balloons.filter(QStringLiteral("数据源中断")).size());
    QCOMPARE(int(stateOf(service.sourceStates(), "cencfeed").health), int(SourceState::Ok));
    QVERIFY(stateOf(service.sourceStates(), "cencfeed").lastGoodMs > 0);
}

QTEST_MAIN(TestCatalogueService)
#include "tst_catalogueservice.moc"
