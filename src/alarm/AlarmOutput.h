#pragma once

#include "alarm/Alarm.h"

#include <QObject>
#include <QString>

class MainShell;
class SpeechQueue;

// The one way out for every alarm of the program: the sound sequence, the
// notice (the desktop's notification service, else the program's own
// pop-up), the monitor-log line and the spoken message, in that order. Each
// output keeps its fallback: without a sound device nothing is heard (said
// once in the log), without a notification service the pop-up shows, without
// a speech program the fixed voice file plays.
//
// The features get it handed, like the main window's shell; a test hands
// them one that records what would be heard, shown, written and spoken.
class AlarmOutput : public QObject
{
    Q_OBJECT

public:
    explicit AlarmOutput(QObject *parent = nullptr);
    ~AlarmOutput() override;

    // Where the log lines go (the main window's monitor log).
    void setShell(MainShell *shell) { m_shell = shell; }

    // All outputs of `alarm`. Returns after the sound sequence's pause, during
    // which user interface events are served; the notice and the speech live
    // on by themselves.
    void raise(const Alarm &alarm);

    // The sound sequence alone (the stations' and the quick report's hidden
    // sound buttons).
    void playSounds(const AlarmSounds &sounds);

    // The speech queue (tests set its program and lead-in).
    SpeechQueue *speech() const { return m_speech; }
    // Whether spoken texts are read out by a speech program; without one
    // the fixed voice file of the alarm plays instead.
    bool canSpeak() const;

protected:
    // The four outputs, one step each. A test's output overrides them to
    // record what would be heard, shown, written and spoken.
    virtual void playSound(const QString &path);
    virtual void showNotice(const Alarm &alarm);
    virtual void writeLog(const QString &line);
    virtual void speak(const Alarm &alarm);

private:
    MainShell *m_shell = nullptr;
    SpeechQueue *m_speech;
};
