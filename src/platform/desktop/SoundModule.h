#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// The media library and its sound server and codec libraries would be loaded
// and relocated before every start, though most runs play no sound at all.
// So the player lives in a module of its own (quorvane_sound.so beside the
// program, or in the installed program's library folder), loaded when the
// first sound plays. Only this header is shared between the program and the
// module.

// What the player reports back to the program.
struct SoundEvents {
    // The file's bytes were no sound the player understands; it plays the
    // alarm tone in its place.
    std::function<void()> toneInstead;
    // Nothing can be heard: the media back end's reason, one line of text.
    std::function<void(const QString &reason)> failed;
};

class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    // Stops what plays and plays the file.
    virtual void play(const QString &path) = 0;
    // Stops what plays and plays the alarm tone given when it was made.
    virtual void playTone() = 0;
    // The media player itself (a QMediaPlayer), for tests that watch it.
    virtual QObject *mediaPlayer() const = 0;
};

// Whether the system has a sound device to play on.
using HasSoundDeviceFunction = bool (*)();
inline constexpr const char kHasSoundDeviceSymbol[] = "quorvaneHasSoundDevice";
// A player that lives as long as `parent` (the application object); the
// object it returns is owned with it. `tone` is a WAV file's bytes.
using CreateSoundOutputFunction = SoundOutput *(*)(QObject *parent, const QByteArray &tone, const SoundEvents &events);
inline constexpr const char kCreateSoundOutputSymbol[] = "quorvaneCreateSoundOutput";
inline constexpr const char kSoundModuleName[] = "quorvane_sound";
