// The media library stays in the sound module: linked into the program's
// library it would be loaded and relocated before every start again. Qt's
// Multimedia target defines this macro for everything that links it.
#ifdef QT_MULTIMEDIA_LIB
#error "quorvane_core links Qt Multimedia: the media player belongs in the sound module"
#endif

#include "platform/desktop/SoundPlayer.h"

#include "base/net/AppDir.h"
#include "platform/desktop/SoundModule.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtEndian>

#include <cmath>

namespace {

const QString kNoDevice = QStringLiteral("没有可用的声音设备,报警声音无法播放.");
const QString kCannotPlay = QStringLiteral("报警声音无法播放: ");
const QString kNoModule = QStringLiteral("没有找到声音模块 quorvane_sound,报警声音无法播放.");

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
// would otherwise repeat it all night. A new reporter (a new main window) is
// told again.
bool &reported()
{
    static bool once = false;
    return once;
}

void reportOnce(const QString &line)
{
    if (reported() || !soundReport())
        return;
    reported() = true;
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

// The functions of the sound module, found on the first sound.
struct SoundModule {
    HasSoundDeviceFunction hasDevice = nullptr;
    CreateSoundOutputFunction create = nullptr;
};

// Loads the module once per process. A module that is not there is looked
// for again on the next sound; it is not reported here.
SoundModule soundModule()
{
    static SoundModule loaded;
    if (loaded.create)
        return loaded;
    const QList<QFunctionPointer> found =
        ResolveModuleSymbols(kSoundModuleName, {kHasSoundDeviceSymbol, kCreateSoundOutputSymbol});
    if (!found.isEmpty())
        loaded = {reinterpret_cast<HasSoundDeviceFunction>(found[0]), reinterpret_cast<CreateSoundOutputFunction>(found[1])};
    return loaded;
}

// The program's one player, or nullptr when there is nothing to play on. It
// lives as long as the application object and is made on the first sound, so
// that a run without alarms never loads the media back end. Without a sound
// device the back end is not even started: it would print a string of
// warnings for every sound.
SoundOutput *player()
{
    static SoundOutput *output = nullptr;
    // The media player is the output's child: it is gone when the output is.
    static QPointer<QObject> alive;
    if (output && alive)
        return output;
    output = nullptr;
    if (!QCoreApplication::instance())
        return nullptr;
    if (deviceOverride().has_value() && !*deviceOverride()) {
        reportOnce(kNoDevice);
        return nullptr;
    }
    const SoundModule module = soundModule();
    if (!module.create) {
        reportOnce(kNoModule);
        return nullptr;
    }
    if (!deviceOverride() && !module.hasDevice()) {
        reportOnce(kNoDevice);
        return nullptr;
    }
    SoundEvents events;
    events.toneInstead = [] { currentPath().clear(); };
    events.failed = [](const QString &reason) { reportOnce(kCannotPlay + reason); };
    output = module.create(QCoreApplication::instance(), AlarmTone(), events);
    alive = output->mediaPlayer();
    return output;
}

void playTone()
{
    currentPath().clear();
    if (beepHook()) {
        const BeepHook hook = beepHook();
        hook();
        return;
    }
    if (SoundOutput *p = player())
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
    if (SoundOutput *p = player())
        p->play(path);
}

void SetSoundReport(SoundReport report)
{
    soundReport() = std::move(report);
    reported() = false;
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

QObject *CurrentMediaPlayer()
{
    SoundOutput *p = player();
    return p ? p->mediaPlayer() : nullptr;
}
