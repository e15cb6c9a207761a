#pragma once

#include <QString>
#include <QtGlobal>

// Who raised an alarm. Each source has its own notice, which a newer alarm of
// the same source replaces while it is still shown.
enum class AlarmSource { Station1, Station2, Station3, QuickReport, Catalogue, EarlyWarning };

// How pressing an alarm is. Normal alarms are notices with a time-out and
// speech that waits its turn; critical ones (the early warnings) are kept on
// screen by the desktop and spoken before anything still queued.
enum class AlarmUrgency { Normal, Critical };

// The sound sequence of an alarm: the alarm sound, and after a pause (user
// interface events are served meanwhile) a second sound, the spoken file.
// Paths are relative to the program folder; empty means none.
struct AlarmSounds {
    QString alarm;
    QString voice;
    int pauseMs = 0;

    bool isEmpty() const { return alarm.isEmpty() && voice.isEmpty(); }
};

// One alarm as a value: everything the four outputs need. An empty text
// leaves its output out.
struct Alarm {
    AlarmSource source = AlarmSource::Station1;
    AlarmUrgency urgency = AlarmUrgency::Normal;
    AlarmSounds sounds;
    QString noticeTitle;
    QString noticeText;
    QString logLine;
    QString spokenText;
    // The event spoken about: a newer message of the same event replaces one
    // not yet spoken, and an event is spoken once. 0: none.
    qint64 eventId = 0;

    // Notices of the same key replace each other.
    QString replaceKey() const;
};

// The key of a source's notices ("station1" ... "quickreport", "catalogue", "eew").
QString AlarmSourceKey(AlarmSource source);
