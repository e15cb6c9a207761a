#pragma once

#include "alarm/AlarmOutput.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The alarm output a test hands the features: the sound sequence runs with
// its real pause (events are served meanwhile), but instead of being heard,
// shown and spoken the outputs are written down in order, with the time
// since the output was made:
//   "sound BaoJing.WAV", "notice 提示:<text>", "log <line>", "speech <text>".
// Log lines also reach the window's monitor log as usual. With `passSounds`
// the sounds go on to the program's player as well (tests of its fallbacks);
// with `passSpeech` the messages go on to the speech queue, with
// `passNotices` the notices are shown.
class RecordingAlarmOutput : public AlarmOutput
{
public:
    explicit RecordingAlarmOutput(QObject *parent = nullptr) : AlarmOutput(parent) { m_clock.start(); }

    QStringList events;
    QList<qint64> times;
    QList<Alarm> notices; // the alarms that showed a notice, whole
    bool passSounds = false;
    bool passSpeech = false;
    bool passNotices = false;
    // Runs at each event, after it is written down (a test that acts inside
    // the alarm's pause).
    std::function<void(const QString &event)> onEvent;

    QStringList eventsStartingWith(const QString &kind) const
    {
        QStringList found;
        for (const QString &event : events) {
            if (event.startsWith(kind + QLatin1Char(' ')))
                found << event.mid(kind.size() + 1);
        }
        return found;
    }
    void clear()
    {
        events.clear();
        times.clear();
        notices.clear();
    }

protected:
    void playSound(const QString &path) override
    {
        record(QStringLiteral("sound ") + path.section(QLatin1Char('/'), -1));
        if (passSounds)
            AlarmOutput::playSound(path);
    }
    void showNotice(const Alarm &alarm) override
    {
        notices << alarm;
        if (passNotices)
            AlarmOutput::showNotice(alarm);
        record(QStringLiteral("notice ") + alarm.noticeTitle + alarm.noticeText);
    }
    void writeLog(const QString &line) override
    {
        AlarmOutput::writeLog(line);
        record(QStringLiteral("log ") + line);
    }
    void speak(const Alarm &alarm) override
    {
        record(QStringLiteral("speech ") + alarm.spokenText);
        if (passSpeech)
            AlarmOutput::speak(alarm);
    }

private:
    void record(const QString &event)
    {
        events << event;
        times << m_clock.elapsed();
        if (onEvent) {
            const auto hook = onEvent;
            hook(event);
        }
    }

    QElapsedTimer m_clock;
};
