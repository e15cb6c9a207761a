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

void SpeechQueue::say(qint64 eventId, const QString &text, Priority priority)
{
    if (m_spoken.contains(eventId))
        return;
    for (int i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting[i].eventId != eventId)
            continue;
        // The newer message keeps the older one's place, unless it is more
        // urgent and moves up.
        if (priority <= m_waiting[i].priority) {
            m_waiting[i].text = text;
            return;
        }
        Item item = m_waiting.takeAt(i);
        item.text = text;
        item.priority = priority;
        enqueue(item);
        return;
    }
    enqueue(Item{eventId, text, priority});
}

void SpeechQueue::enqueue(const Item &item)
{
    // After the waiting messages of the same or a higher priority.
    int at = 0;
    while (at < m_waiting.size() && m_waiting[at].priority >= item.priority)
        ++at;
    m_waiting.insert(at, item);
    if (m_busy)
        return;
    if (item.priority == Priority::Urgent)
        m_startTimer.start(0);
    else if (!m_startTimer.isActive())
        m_startTimer.start(m_leadInMs);
}

QStringList SpeechQueue::waiting() const
{
    QStringList texts;
    for (const Item &item : m_waiting)
        texts << item.text;
    return texts;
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
        const QString voice = AppPath(QLatin1String(kFixedVoice));
        if (m_voicePlayer)
            m_voicePlayer(voice);
        else
            PlaySoundAsync(voice);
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
    if (error == QProcess::FailedToStart)
        done();
}

void SpeechQueue::endTimeout()
{
    if (m_process)
        m_process->kill();   // finished follows
    else
        done();
}

void SpeechQueue::done()
{
    m_endTimer.stop();
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_busy = false;
    if (!m_waiting.isEmpty())
        m_startTimer.start(0);
}
