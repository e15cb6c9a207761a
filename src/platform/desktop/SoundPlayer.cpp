#include "platform/desktop/SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QtEndian>

#include <cmath>

namespace {

const QString kNoDevice = QStringLiteral("没有可用的声音设备,报警声音无法播放.");
const QString kCannotPlay = QStringLiteral("报警声音无法播放: ");

std::optional<bool> &deviceOverride()
{
    static std::optional<bool> present;
    return present;
}

BeepHook &beepHook()
{
    static BeepHook hook;
    return hook;
}

SoundReport &soundReport()
{
    static SoundReport report;
    return report;
}

QString &currentPath()
{
    static QString path;
    return path;
}

// Why nothing can be heard is said once per run: an alarm every few minutes
// would otherwise repeat it all night.
void reportOnce(const QString &line)
{
    static bool reported = false;
    if (reported || !soundReport())
        return;
    reported = true;
    const SoundReport report = soundReport();
    report(line);
}

// Whether the file is there and its bytes can be read; whether they are a
// sound the player understands is found out when it tries.
bool isReadableFile(const QString &path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The program's one player. It lives as long as the application object and
// is made on the first sound, so that a run without alarms never loads the
// media back end.
class Player : public QObject
{
public:
    explicit Player(QObject *parent)
        : QObject(parent)
        , m_output(new QAudioOutput(this))
        , m_player(new QMediaPlayer(this))
        , m_tone(new QBuffer(this))
    {
        m_tone->setData(AlarmTone());
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::errorOccurred, this, &Player::onError);
    }

    void play(const QString &path)
    {
        m_player->stop();
        m_playingTone = false;
        m_player->setSource(QUrl::fromLocalFile(path));
        m_player->play();
    }

    void playTone()
    {
        m_player->stop();
        m_playingTone = true;
        m_tone->close();
        m_tone->open(QIODevice::ReadOnly);
        m_player->setSourceDevice(m_tone, QUrl(QStringLiteral("alarm-tone.wav")));
        m_player->play();
    }

private:
    void onError(QMediaPlayer::Error error, const QString &text)
    {
        // A file whose bytes are no playable sound gives the tone like a
        // missing one. Anything else is trouble with the sound output itself.
        if (error == QMediaPlayer::FormatError && !m_playingTone) {
            currentPath().clear();
            playTone();
            return;
        }
        reportOnce(kCannotPlay + text);
    }

    QAudioOutput *m_output;
    QMediaPlayer *m_player;
    QBuffer *m_tone;
    bool m_playingTone = false;
};

// The player, or nullptr when there is nothing to play on. Without a sound
// device the media back end is not even started: it would print a string of
// warnings for every sound.
Player *player()
{
    static QPointer<Player> instance;
    if (instance)
        return instance;
    if (!QCoreApplication::instance())
        return nullptr;
    const bool present = deviceOverride() ? *deviceOverride() : !QMediaDevices::audioOutputs().isEmpty();
    if (!present) {
        reportOnce(kNoDevice);
        return nullptr;
    }
    instance = new Player(QCoreApplication::instance());
    return instance;
}

void playTone()
{
    currentPath().clear();
    if (beepHook()) {
        const BeepHook hook = beepHook();
        hook();
        return;
    }
    if (Player *p = player())
        p->playTone();
}

} // namespace

QByteArray AlarmTone()
{
    // Four alternating high and low notes of 150 ms: short, unlike any
    // desktop sound, and still an alarm. Softened square waves (fundamental
    // and third harmonic) carry better from small speakers than a sine; each
    // note fades in and out over 8 ms so the switches do not click.
    constexpr int kRate = 22050;
    constexpr int kNoteSamples = kRate * 150 / 1000;
    constexpr int kFadeSamples = kRate * 8 / 1000;
    constexpr double kNotes[] = {960.0, 770.0, 960.0, 770.0};
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kPeak = 0.35 * 32767.0;

    QByteArray samples;
    samples.reserve(int(std::size(kNotes)) * kNoteSamples * 2);
    for (const double frequency : kNotes) {
        for (int i = 0; i < kNoteSamples; ++i) {
            const double t = double(i) / kRate;
            const double wave = std::sin(2 * kPi * frequency * t) + std::sin(2 * kPi * 3 * frequency * t) / 3.0;
            const int edge = std::min(i, kNoteSamples - 1 - i);
            const double envelope = edge < kFadeSamples ? double(edge) / kFadeSamples : 1.0;
            appendLe16(samples, quint16(qint16(std::lround(wave * envelope * kPeak))));
        }
    }

    QByteArray wav;
    wav.append("RIFF", 4);
    appendLe32(wav, quint32(36 + samples.size()));
    wav.append("WAVEfmt ", 8);
    appendLe32(wav, 16);        // format chunk size
    appendLe16(wav, 1);         // PCM
    appendLe16(wav, 1);         // mono
    appendLe32(wav, kRate);     // samples per second
    appendLe32(wav, kRate * 2); // bytes per second
    appendLe16(wav, 2);         // bytes per sample frame
    appendLe16(wav, 16);        // bits per sample
    wav.append("data", 4);
    appendLe32(wav, quint32(samples.size()));
    wav.append(samples);
    return wav;
}

void PlaySoundAsync(const QString &path)
{
    if (!isReadableFile(path)) {
        playTone();
        return;
    }
    currentPath() = path;
    if (Player *p = player())
        p->play(path);
}

void SetSoundReport(SoundReport report)
{
    soundReport() = std::move(report);
}

void SetBeepHook(BeepHook hook)
{
    beepHook() = std::move(hook);
}

QString CurrentSoundPath()
{
    return currentPath();
}

void SetSoundDeviceOverride(std::optional<bool> present)
{
    deviceOverride() = present;
}

QMediaPlayer *CurrentMediaPlayer()
{
    return player() ? player()->findChild<QMediaPlayer *>() : nullptr;
}
