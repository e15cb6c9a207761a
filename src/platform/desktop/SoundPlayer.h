#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Plays a WAV file and returns at once; the sound plays on by itself. The
// program has one player: a new sound stops the one still playing. A file
// that is missing or cannot be played gives the program's own alarm tone in
// its place (the desktop's bell is muted on most desktops). Without a sound
// device nothing is heard; the reporter below is told so once.
void PlaySoundAsync(const QString &path);

// Where the player says, once per run, why nothing can be heard (no sound
// device, no sound module): one line of text for the user. Without a reporter
// it stays silent. Setting a reporter lets the next reason be said again.
using SoundReport = std::function<void(const QString &line)>;
void SetSoundReport(SoundReport report);

// The program's own alarm tone: a short two-tone WAV (mono, 16-bit PCM) made
// in code, so that it is there even when the sound files are not.
QByteArray AlarmTone();

// Tests see the alarm tone that takes a missing file's place here instead of
// hearing it. An empty hook restores the tone.
using BeepHook = std::function<void()>;
void SetBeepHook(BeepHook hook);

// The path of the sound file the player holds now: empty before the first
// sound and when the alarm tone took the last file's place. Tests see here
// which sound replaced which.
QString CurrentSoundPath();

// Tests on a machine without a sound device still watch the real player
// (it plays into nothing) when this says a device is there; nullopt asks the
// system again.
void SetSoundDeviceOverride(std::optional<bool> present);

// The media player behind PlaySoundAsync (null before the first sound, and
// without a device or the sound module), so that tests can watch it stop one
// sound and play the next. It is a QMediaPlayer: the player lives in the
// sound module, and the program itself does not link the media library; a
// test that does casts it with qobject_cast.
class QObject;
QObject *CurrentMediaPlayer();
