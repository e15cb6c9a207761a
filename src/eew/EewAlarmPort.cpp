#include "eew/EewAlarmPort.h"

#include "alarm/Alarm.h"
#include "alarm/AlarmOutput.h"

#include <QPointer>
#include <QTimer>

EewOutputPort::EewOutputPort(AlarmOutput *output) : m_output(output) {}

void EewOutputPort::raise(const EewAlarm &alarm)
{
    if (!m_output)
        return;
    Alarm now;
    now.source = AlarmSource::EarlyWarning;
    now.urgency = AlarmUrgency::Critical;
    now.sounds.alarm = alarm.sound;
    now.logLine = alarm.logLine;
    if (!now.sounds.isEmpty() || !now.logLine.isEmpty())
        m_output->raise(now);
    if (alarm.speech.isEmpty())
        return;

    // The message follows the tone, before anything else waiting to be said.
    // Without a speech program the early warning's own fixed voice plays (the
    // queue's would name another alarm).
    Alarm spoken;
    spoken.source = AlarmSource::EarlyWarning;
    spoken.urgency = AlarmUrgency::Critical;
    if (!m_output->canSpeak()) {
        spoken.sounds.alarm = QString::fromLatin1(EewAlarm::kFixedVoice);
    } else {
        spoken.spokenText = alarm.speech;
        spoken.eventId = m_nextSpeechKey--;
    }
    QPointer<AlarmOutput> output(m_output);
    QTimer::singleShot(alarm.sound.isEmpty() ? 0 : kSpeechLeadInMs, m_output, [output, spoken] {
        if (output)
            output->raise(spoken);
    });
}
