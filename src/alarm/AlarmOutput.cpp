#include "alarm/AlarmOutput.h"

#include "base/net/AppDir.h"
#include "platform/controls/Events.h"
#include "platform/desktop/DesktopNotices.h"
#include "platform/desktop/PopupNotice.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/desktop/SpeechQueue.h"
#include "support/MainShell.h"
#include "support/Unit_Function.h"

AlarmOutput::AlarmOutput(QObject *parent)
    : QObject(parent), m_speech(new SpeechQueue(this))
{
    // The fixed voice that stands in for a missing speech program is a sound
    // like the others.
    m_speech->setVoicePlayer([this](const QString &path) { playSound(path); });
}

AlarmOutput::~AlarmOutput() = default;

void AlarmOutput::raise(const Alarm &alarm)
{
    playSounds(alarm.sounds);
    if (!alarm.noticeText.isEmpty() || !alarm.noticeTitle.isEmpty())
        showNotice(alarm);
    if (!alarm.logLine.isEmpty())
        writeLog(alarm.logLine);
    if (!alarm.spokenText.isEmpty())
        speak(alarm);
}

void AlarmOutput::playSounds(const AlarmSounds &sounds)
{
    if (!sounds.alarm.isEmpty())
        playSound(ContentPath(sounds.alarm));
    if (sounds.voice.isEmpty())
        return;
    // The alarm sound plays on while the program goes on serving its window:
    // timers, other refreshes and clicks run inside the pause.
    Delay(sounds.pauseMs);
    ProcessMessages();
    playSound(ContentPath(sounds.voice));
}

void AlarmOutput::playSound(const QString &path)
{
    PlaySoundAsync(path);
}

void AlarmOutput::showNotice(const Alarm &alarm)
{
    ShowPopUp(alarm.noticeTitle, alarm.noticeText, alarm.replaceKey(),
              alarm.urgency == AlarmUrgency::Critical ? DesktopNotices::Urgency::Critical
                                                      : DesktopNotices::Urgency::Normal);
}

void AlarmOutput::writeLog(const QString &line)
{
    if (m_shell)
        m_shell->AppendLog(line);
}

void AlarmOutput::speak(const Alarm &alarm)
{
    m_speech->say(alarm.eventId, alarm.spokenText,
                  alarm.urgency == AlarmUrgency::Critical ? SpeechQueue::Priority::Urgent
                                                          : SpeechQueue::Priority::Normal);
}

bool AlarmOutput::canSpeak() const
{
    return !m_speech->program().isEmpty();
}
