/*
 * Plays queued event messages one at a time. say() queues or updates an item and arms the lead-in
 * timer. next() takes the first item, marks its event spoken, and either pipes the text to the
 * speech program or plays the fixed voice file. done() frees the process and schedules the next
 * item. m_busy stops a second message starting while one plays, and m_endTimer ends each one: at
 * the fixed voice's length, or at the speech program's time limit.
 */
#include "platform/desktop/SpeechQueue.h"

#include "base/net/AppDir.h"
#include "platform/desktop/SoundPlayer.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
// The fixed voice file plays this long; the player does not say when it ends.
constexpr int kFixedVoiceMs = 4000;
// A speech program that hangs is ended after this.
constexpr int kMaxSpeechMs = 30000;
} // namespace

SpeechQueue::SpeechQueue(QObject *parent)
    : QObject(parent), m_program(QStandardPaths::findExecutable(QStringLiteral("espeak-ng")))
{
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &SpeechQueue::next);
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &SpeechQueue::endTimeout);
}

SpeechQueue::~SpeechQueue()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void SpeechQueue::say(qint64 eventId, const QString &text)
{
    // An event counts as spoken from the moment it starts, so a later say() for it is dropped even
    // while it plays.
    if (m_spoken.contains(eventId))
        return;
    // A waiting event keeps its place in the queue and takes only the newer text.
    for (Item &item : m_waiting) {
        if (item.eventId == eventId) {
            item.text = text;
            return;
        }
    }
    m_waiting.append(Item{eventId, text});
    // The lead-in runs only after a quiet spell; while a message plays, done() starts the next one
    // instead.
    if (!m_busy && !m_startTimer.isActive())
        m_startTimer.start(m_leadInMs);
}

void SpeechQueue::next()
{
    if (m_busy || m_waiting.isEmpty())
        return;
    const Item item = m_waiting.takeFirst();
    m_spoken.insert(item.eventId);
    m_busy = true;
    Q_EMIT speaking(item.eventId, item.text);
    if (m_program.isEmpty()) {
        PlaySoundAsync(ContentPath(QLatin1String(kFixedVoice)));
        m_endTimer.start(kFixedVoiceMs);
        return;
    }
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments({QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("--stdin")});
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &SpeechQueue::done);
    connect(m_process, &QProcess::errorOccurred, this, &SpeechQueue::failed);
    m_process->start();
    m_process->write(item.text.toUtf8());
    m_process->closeWriteChannel();
    m_endTimer.start(kMaxSpeechMs);
}

void SpeechQueue::failed(QProcess::ProcessError error)
{
    // Only a failed start leaves no finished signal to come, so done() is called here; other
    // errors end in finished.
    if (error == QProcess::FailedToStart)
        done();
}

void SpeechQueue::endTimeout()
{
    // Without a process, the fixed voice's time has run out, so the message ends directly.
    if (m_process)
        m_process->kill();   // finished follows
    else
        done();
}

void SpeechQueue::done()
{
    m_endTimer.stop();
    if (m_process) {
        // Disconnecting first keeps a late signal from the old process from calling done() a
        // second time.
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_busy = false;
    // A zero timeout runs next() from the event loop, after this handler has returned.
    if (!m_waiting.isEmpty())
        m_startTimer.start(0);
}
