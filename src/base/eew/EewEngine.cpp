/*
 * Owns a worker thread and one EewFeedRunner. The runner is created and configured here, then
 * moved to the worker, and from then on every call reaches it as a queued invocation and every
 * answer comes back as a relayed signal. The province lookup and time scale count only when set
 * before start(), which copies them into the runner. The connection state and clock offset are
 * cached from the runner's signals so that the getters answer on this thread.
 */
#include "base/eew/EewEngine.h"

#include "base/eew/EewFeedRunner.h"

EewEngine::EewEngine(const QString &databasePath, QObject *parent)
    : QObject(parent), m_databasePath(databasePath)
{
    // These types travel through queued signals and Q_ARG across the threads, which needs them
    // registered.
    qRegisterMetaType<EewReport>();
    qRegisterMetaType<EewWarning>();
    qRegisterMetaType<EewRecordRow>();
    qRegisterMetaType<EewSettings>();
    qRegisterMetaType<QList<EewRecordRow>>();
    qRegisterMetaType<QList<EewReport>>();
    m_thread.setObjectName(QStringLiteral("eew"));
}

EewEngine::~EewEngine()
{
    // The runner is deleted on its own thread as the thread ends (its
    // database connection belongs to that thread).
    m_thread.quit();
    // Blocks until the worker's loop has ended, so the thread no longer runs when the QThread
    // member is destroyed.
    m_thread.wait();
}

void EewEngine::start(const EewSettings &settings, const EewHome &home)
{
    // A second call is ignored, along with its settings and home.
    if (m_runner)
        return;
    m_runner = new EewFeedRunner(m_databasePath);
    // Direct calls, made while the runner still lives on this thread and the worker has not
    // started.
    m_runner->setTimeScale(m_msPerSecond);
    m_runner->setProvinceLookup(m_lookup);
    m_runner->setSettings(settings);
    m_runner->setHome(home.set, home.lat, home.lon);
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    connect(m_runner, &EewFeedRunner::warningChanged, this, &EewEngine::warningChanged);
    connect(m_runner, &EewFeedRunner::recordChanged, this, &EewEngine::recordChanged);
    connect(m_runner, &EewFeedRunner::records, this, &EewEngine::records);
    connect(m_runner, &EewFeedRunner::warningReports, this, &EewEngine::warningReports);
    connect(m_runner, &EewFeedRunner::logLine, this, &EewEngine::logLine);
    connect(m_runner, &EewFeedRunner::databaseFailed, this, &EewEngine::databaseFailed);
    connect(m_runner, &EewFeedRunner::connectionChanged, this, [this](bool up) {
        m_connected = up;
        Q_EMIT connectionChanged(up);
    });
    connect(m_runner, &EewFeedRunner::clockOffsetChanged, this, [this](qint64 offset) {
        m_offsetMs = offset;
        Q_EMIT clockOffsetChanged(offset);
    });
    m_thread.start();
    // Queued, so the runner's start() runs on the worker once its loop spins, and the socket and
    // timers it creates belong to that thread.
    QMetaObject::invokeMethod(m_runner, &EewFeedRunner::start, Qt::QueuedConnection);
}

void EewEngine::setSettings(const EewSettings &settings)
{
    // Before start() this does nothing, so the first settings must come through start().
    if (m_runner)
        QMetaObject::invokeMethod(m_runner, "setSettings", Qt::QueuedConnection, Q_ARG(EewSettings, settings));
}

void EewEngine::setHome(const EewHome &home)
{
    if (m_runner)
        QMetaObject::invokeMethod(m_runner, "setHome", Qt::QueuedConnection, Q_ARG(bool, home.set),
                                  Q_ARG(double, home.lat), Q_ARG(double, home.lon));
}

void EewEngine::playDrill()
{
    if (m_runner)
        QMetaObject::invokeMethod(m_runner, "playDrill", Qt::QueuedConnection);
}

void EewEngine::requestRecords(int limit, bool withTraining)
{
    if (m_runner)
        QMetaObject::invokeMethod(m_runner, "requestRecords", Qt::QueuedConnection, Q_ARG(int, limit),
                                  Q_ARG(bool, withTraining));
}

void EewEngine::requestWarningReports(const QString &warningId)
{
    if (m_runner)
        QMetaObject::invokeMethod(m_runner, "requestWarningReports", Qt::QueuedConnection,
                                  Q_ARG(QString, warningId));
}
