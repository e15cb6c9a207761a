#include "eew/EewAlarmPort.h"

#include "platform/desktop/SpeechQueue.h"
#include "platform/desktop/SoundPlayer.h"
#include "base/net/AppDir.h"
#include "support/MainShell.h"

namespace {
// The warning tone plays this long before the message is spoken.
constexpr int kSpeechLeadInMs = 1500;
} // namespace

EewDesktopAlarmPort::EewDesktopAlarmPort(MainShell *shell, SpeechQueue *speech) : m_shell(shell), m_speech(speech) {}

void EewDesktopAlarmPort::raise(const EewAlarm &alarm)
{
    if (!alarm.sound.isEmpty())
        PlaySoundAsync(AppPath(alarm.sound));
    if (!alarm.logLine.isEmpty() && m_shell)
        m_shell->AppendLog(alarm.logLine);
    if (!alarm.speech.isEmpty() && m_speech)
        m_speech->sayFirst(m_nextSpeechKey--, alarm.speech, QString::fromLatin1(EewAlarm::kFixedVoice),
                           alarm.sound.isEmpty() ? 0 : kSpeechLeadInMs);
}
