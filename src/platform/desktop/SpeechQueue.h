#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QTimer>


// Speaks the catalogue's messages one after the other with espeak-ng's
// Mandarin voice, the text handed over on standard input (never through a
// shell: it holds place names from the feeds). Without espeak-ng the fixed
// voice file plays instead. Never two at once; never the same event twice.
class SpeechQueue : public QObject
{
    Q_OBJECT

public:
    explicit SpeechQueue(QObject *parent = nullptr);
    ~SpeechQueue() override;

    // Queues the message of an event. A message for an event still waiting
    // replaces it; an event already spoken is not spoken again.
    void say(qint64 eventId, const QString &text);
    // Queues an urgent message before every waiting one, to be spoken after
    // `leadInMs` (or when the message being spoken ends). Without a speech
    // program `fixedVoice` (relative to the program's folder) plays instead.
    void sayFirst(qint64 key, const QString &text, const QString &fixedVoice, int leadInMs);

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
        QString fixedVoice;   // empty: kFixedVoice
    };
    void next();
    void failed(QProcess::ProcessError error);
    void endTimeout();
    void done();

    QString m_program;
    QList<Item> m_waiting;
    QSet<qint64> m_spoken;
    QProcess *m_process = nullptr;
    QTimer m_startTimer;   // lead-in, then the next message
    QTimer m_endTimer;     // the fixed voice's length; the speech program's time limit
    int m_leadInMs = 3000;
    bool m_busy = false;
};
