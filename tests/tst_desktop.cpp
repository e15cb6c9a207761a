// What the program tells the user when the desktop cannot do what it asks (no
// browser, no sound device), its own alarm tone, and Qt's texts in Chinese.
#include "TestEnvironment.h"

#include "app/QtTranslations.h"
#include "base/net/AppDir.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/desktop/UrlOpener.h"
#include "ui/Unit1.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error of the process (and of the programs it starts) goes to a
// file while the object lives.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(const QString &file)
        : m_saved(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }

private:
    int m_saved;
};

// Every message handed to Qt's message handler while the object lives.
class MessageCapture
{
public:
    MessageCapture()
    {
        messages().clear();
        m_previous = qInstallMessageHandler(record);
        previous() = m_previous;
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        messages() << message;
        if (previous())
            previous()(type, context, message);
    }
    QtMessageHandler m_previous;
};

const QString kNoBrowser = QStringLiteral("没有找到浏览器,无法打开网页: ");
const QString kNoSoundDevice = QStringLiteral("没有可用的声音设备,报警声音无法播放.");
const QString kNoSoundModule = QStringLiteral("没有找到声音模块 quorvane_sound,报警声音无法播放.");

// Environment variables that lead Qt to a browser, cleared while it lives
// (and PATH emptied): no browser, no xdg-open, no desktop's own opener.
class NoBrowser
{
public:
    NoBrowser()
    {
        for (const char *name : kNames) {
            m_saved << qgetenv(name);
            m_had << qEnvironmentVariableIsSet(name);
            qunsetenv(name);
        }
        qputenv("PATH", "");
    }
    ~NoBrowser()
    {
        for (int i = 0; i < int(std::size(kNames)); ++i) {
            if (m_had[i])
                qputenv(kNames[i], m_saved[i]);
            else
                qunsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char *kNames[] = {"PATH",         "BROWSER",          "DEFAULT_BROWSER",
                                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_CURRENT_DESKTOP",
                                             "DESKTOP_SESSION"};
    QList<QByteArray> m_saved;
    QList<bool> m_had;
};

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PrepareTestEnvironment(); }

    // The desktop locale here is C: Qt's texts are Chinese all the same.
    void qtTextsInChinese()
    {
        QVERIFY(InstallChineseQtTranslations());
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    }

    // --- links -----------------------------------------------------------

    void linkWithoutBrowserIsReported()
    {
        TestProgramDir dir;
        // Should a browser be found after all, it is sent nowhere.
        dir.writeSources({{QStringLiteral("ceic"), QStringLiteral("127.0.0.1:9")}});
        TForm1 form;
        const NoBrowser noBrowser;

        // A click on a link says so in the status bar.
        QTest::mouseClick(form.Label15, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QVERIFY2(form.StatusText().startsWith(kNoBrowser + QStringLiteral("http://127.0.0.1:9/")),
                 qPrintable(form.StatusText()));

        // Any address the program opens is reported the same way.
        QList<QUrl> reported;
        SetUrlOpenReport([&reported](const QUrl &url) { reported << url; });
        const QUrl address(QStringLiteral("http://127.0.0.1:9/page"));
        {
            // Standard error hears nothing of it: the status bar tells the user.
            const MessageCapture messages;
            QVERIFY(!OpenUrl(address));
            QCOMPARE(MessageCapture::messages(), QStringList());
        }
        QCOMPARE(reported, QList<QUrl>{address});
        SetUrlOpenReport({});
    }

    // The desktop's opener is there but finds no browser: it says so by its
    // exit status, which is what the user hears of. The address reaches it
    // as one argument, whatever it holds.
    void openerThatFindsNoBrowserIsReported()
    {
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("opened"));
        QVERIFY(WriteTestFile(bin.filePath(QStringLiteral("xdg-open")),
                              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.toUtf8()
                                  + "'\ncase \"$1\" in */ok*) exit 0 ;; *) echo \"xdg-open: no method available\" >&2; exit 3 ;; esac\n"));
        QFile::setPermissions(bin.filePath(QStringLiteral("xdg-open")), QFile::ReadOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        QList<QUrl> reported;
        SetUrlOpenReport([&reported](const QUrl &url) { reported << url; });
        const auto restore = qScopeGuard([path] {
            SetUrlOpenReport({});
            qputenv("PATH", path);
        });

        const QUrl opened(QStringLiteral("http://127.0.0.1:9/ok?a=1&b='x y';$(id)"));
        QVERIFY(OpenUrl(opened));
        QTRY_COMPARE(ReadTestFile(record), opened.toString(QUrl::FullyEncoded).toUtf8() + "\n");
        const QUrl missing(QStringLiteral("http://127.0.0.1:9/none"));
        const QString errors = bin.filePath(QStringLiteral("stderr"));
        {
            const StandardErrorCapture capture(errors);
            QVERIFY(OpenUrl(missing));
            // Only the second one is reported: the first one's answer came long
            // before, and said the page was opened.
            QTRY_COMPARE(reported, QList<QUrl>{missing});
        }
        // What the opener said stays off standard error.
        QVERIFY2(!ReadTestFile(errors).contains("no method"), ReadTestFile(errors).constData());
    }

    // --- sound -----------------------------------------------------------

    // The tone made in code is a real sound: a decoder reads it as about
    // 0.6 s of audible mono sound.
    void alarmToneIsASound()
    {
        QBuffer wav;
        wav.setData(AlarmTone());
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QAudioDecoder decoder;
        decoder.setSourceDevice(&wav);
        qint64 frames = 0;
        int peak = 0;
        int sampleRate = 0;
        bool finished = false;
        QString error;
        connect(&decoder, &QAudioDecoder::bufferReady, this, [&] {
            const QAudioBuffer buffer = decoder.read();
            sampleRate = buffer.format().sampleRate();
            frames += buffer.frameCount();
            if (buffer.format().sampleFormat() == QAudioFormat::Int16) {
                const qint16 *samples = buffer.constData<qint16>();
                for (qsizetype i = 0; i < buffer.sampleCount(); ++i)
                    peak = std::max(peak, std::abs(int(samples[i])));
            }
        });
        connect(&decoder, &QAudioDecoder::finished, this, [&] { finished = true; });
        connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
                [&] { error = decoder.errorString(); });
        decoder.start();
        QTRY_VERIFY2(finished || !error.isEmpty(), qPrintable(error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(sampleRate > 0);
        const double seconds = double(frames) / sampleRate;
        QVERIFY2(seconds > 0.4 && seconds < 1.5, qPrintable(QString::number(seconds)));
        QVERIFY2(peak > 32767 / 10, qPrintable(QString::number(peak))); // loud enough to hear
    }

    // Without a sound device, or without a sound module that loads (the
    // player lives there), alarms are silent: the monitor log says why once,
    // and nothing floods the terminal. (The module must not have been loaded
    // in this process before: once loaded it stays.)
    void silentAlarmsSaidOnceInTheLog_data()
    {
        QTest::addColumn<bool>("device");
        // The module folders: "" the program's own, "none" a folder without
        // the module, "broken" one whose module is no library.
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QString>("line");
        QTest::newRow("no sound device") << false << QString() << kNoSoundDevice;
        QTest::newRow("no sound module") << true << QStringLiteral("none") << kNoSoundModule;
        QTest::newRow("sound module does not load") << true << QStringLiteral("broken") << kNoSoundModule;
    }

    void silentAlarmsSaidOnceInTheLog()
    {
        QFETCH(bool, device);
        QFETCH(QString, modules);
        QFETCH(QString, line);
        // Whatever this machine has: a sound server may be installed.
        SetSoundDeviceOverride(device);
        const auto askSystemAgain = qScopeGuard([] { SetSoundDeviceOverride(std::nullopt); });
        TestProgramDir dir;
        dir.copyContent();
        if (!modules.isEmpty()) {
            // Only a folder without a module that loads (the program's own
            // folder, made for this test, holds none either).
            const QString folder = dir.filePath(QStringLiteral("lib/"));
            if (modules == QLatin1String("broken"))
                QVERIFY(WriteTestFile(folder + QLatin1String("quorvane_sound.so"), "\x7f" "ELF but no library"));
            AppFolders folders = CurrentAppFolders();
            folders.moduleFolders = QStringList{folder};
            SetAppFolders(folders);
        }
        TForm1 form;
        form.Timer_SysTemTimer();
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

        for (int alarm = 0; alarm < 3; ++alarm) {
            PlaySoundAsync(dir.filePath(QStringLiteral("Sound/BaoJing.WAV")));
            PlaySoundAsync(dir.filePath(QStringLiteral("Sound/missing.wav")));
            PlaySoundAsync(dir.filePath(QStringLiteral("Sound/YuYin_1.wav")));
        }
        QCoreApplication::processEvents();

        const QStringList log = form.Memo_MonitorLog->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(log, QStringList{line + form.StatusClockText()});
        QCOMPARE(CurrentSoundPath(), dir.filePath(QStringLiteral("Sound/YuYin_1.wav")));
        QCOMPARE(CurrentMediaPlayer(), nullptr);
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
