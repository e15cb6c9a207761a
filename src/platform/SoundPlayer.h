#pragma once

#include <QString>

#include <functional>

// Plays a WAV file and returns at once; the sound plays on by itself. The
// program has one player: a new sound stops the one still playing. A file
// that is missing or cannot be read gives the desktop's default beep in its
// place. Without a sound device nothing is heard and nothing is reported.
void PlaySoundAsync(const QString &path);

// Tests hear the sounds here: when a hook is set, nothing is played and the
// hook gets the path instead. An empty hook restores the player.
using SoundHook = std::function<void(const QString &path)>;
void SetSoundHook(SoundHook hook);

// Tests see the default beep here instead of the desktop's bell. An empty
// hook restores the bell.
using BeepHook = std::function<void()>;
void SetBeepHook(BeepHook hook);

// The path of the sound the player holds now (empty before the first one),
// so that tests can see which sound replaced which.
QString CurrentSoundPath();

// The media player behind PlaySoundAsync (null before the first sound), so
// that tests can watch it stop one sound and play the next.
class QMediaPlayer;
QMediaPlayer *CurrentMediaPlayer();
