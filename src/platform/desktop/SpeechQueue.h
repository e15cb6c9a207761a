#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>


#include <functional>

// Speaks the alarms' messages one after the other with espeak-ng's Mandarin
// voice, the text handed over on standard input (never through a shell: it
// holds place names from the feeds). Without espeak-ng the fixed voice file
// plays instead. Never two at once; never the same event twice. An urgent
// message goes before every normal one still waiting, and starts without
// the lead-in.
class SpeechQueue : public QObject
{
    Q_OBJECT

public:
    enum class Priority { Normal, Urgent };

    explicit SpeechQueue(QObject *parent = nullptr);
    ~SpeechQueue() override;

    // Queues the message of an event. A newer message for an event still
    // waiting replaces the older one (and moves it forward when it is more
    // urgent); an event already spoken is not spoken again.
    void say(qint64 eventId, const QString &text, Priority priority = Priority::Normal);

    // Plays the fixed voice file (the program's sound player unless set).
    void setVoicePlayer(std::function<void(const QString &path)> player) { m_voicePlayer = std::move(player); }
    // The messages waiting, first one first (tests).
    QStringList waiting() const;

    // How long the queue waits before the first message of a quiet spell (the
    // alarm sound plays meanwhile).
    void setLeadInMs(int ms) { m_leadInMs = ms; }
    // The speech program; empty: play the fixed voice file. Defaults to
    // espeak-ng where it is installed.
    void setProgram(const QString &program) { m_program = program; }
    QString program() const { return m_program; }

    bool busy() const { return m_busy; }

    // Played when there is no speech program.
    static constexpr const char *kFixedVoice = "Sound/YuYin_MuLu.wav";

Q_SIGNALS:
    // A message began (`text` as spoken).
    void speaking(qint64 eventId, const QString &text);

private:
    struct Item {
        qint64 eventId;
        QString text;
        Priority priority;
    };
    void enqueue(const Item &item);
    void next();
    void failed(QProcess::ProcessError error);
    void endTimeout();
    void done();

    QString m_program;
    std::function<void(const QString &path)> m_voicePlayer;
    QList<Item> m_waiting;
    QSet<qint64> m_spoken;
    QProcess *m_process = nullptr;
    QTimer m_startTimer;   // lead-in, then the next message
    QTimer m_endTimer;     // the fixed voice's length; the speech program's time limit
    int m_leadInMs = 3000;
    bool m_busy = false;
};
