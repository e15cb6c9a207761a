#pragma once

#include <QString>

class AlarmOutput;

// One thing the early warnings have to say out loud or write down: the
// warning tone with its spoken message and log line, or a tick of the last
// seconds. Every early-warning alarm leaves the program as one of these
// values through an EewAlarmPort, which hands it to the program's alarm
// output; a test hands the service a port that records them instead.
struct EewAlarm {
    enum Kind {
        Warning,   // a first alarm, an update that alarms, or a cancel
        Tick,      // one of the last ten seconds before the S wave
    };
    Kind kind = Warning;
    QString warningId;
    QString logLine;   // the monitor-log line, empty for none
    QString speech;    // spoken before anything already queued; empty for none
    QString sound;     // a sound file relative to the program's folder; empty for none
    bool isDrill = false;

    // Sounds of the early warnings, distinct from every other alarm's.
    static constexpr const char *kWarningTone = "Sound/YuJing.wav";
    static constexpr const char *kTick = "Sound/YuJing_DiDa.wav";
    // Spoken where no speech program is installed: "地震预警".
    static constexpr const char *kFixedVoice = "Sound/YuYin_YuJing.wav";
};

class EewAlarmPort
{
public:
    virtual ~EewAlarmPort() = default;
    virtual void raise(const EewAlarm &alarm) = 0;
};

// The port into the program's alarm output: the tone and the log line at
// once, then the message, spoken before anything else waiting (critical
// urgency). Early warnings are the most urgent alarms there are.
class EewOutputPort : public EewAlarmPort
{
public:
    explicit EewOutputPort(AlarmOutput *output);
    void raise(const EewAlarm &alarm) override;

    // The tone plays this long before the message is spoken.
    static constexpr int kSpeechLeadInMs = 1500;

private:
    AlarmOutput *m_output;
    qint64 m_nextSpeechKey = -1;   // below the catalogue's event ids, which are positive
};
