#pragma once

#include "base/eew/EewRules.h"
#include "base/eew/EewTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class EewFeedRunner;

// The early warnings for the user-interface thread: runs the feeds, the rules
// and the record on a worker thread of their own and hands back values only.
// Create it on the thread that shows the warnings; its signals arrive there.
class EewEngine : public QObject
{
    Q_OBJECT

public:
    // `databasePath`: the catalogue's database file (the record's tables live in it).
    explicit EewEngine(const QString &databasePath, QObject *parent = nullptr);
    ~EewEngine() override;

    // Before start(): the epicentre's province (the regions lookup; called on
    // the worker thread, so it must be safe there), and the schedule's speed
    // for tests.
    void setProvinceLookup(EewProvinceLookup lookup) { m_lookup = std::move(lookup); }
    void setTimeScale(int msPerSecond) { m_msPerSecond = msPerSecond; }

    // Starts the feeds (once) with these settings and home.
    void start(const EewSettings &settings, const EewHome &home);
    bool running() const { return m_runner != nullptr; }

    // Take effect with the next report.
    void setSettings(const EewSettings &settings);
    void setHome(const EewHome &home);
    // Plays the drill near home through the same rules (marked isDrill).
    void playDrill();
    // Answered by `records` / `warningReports`.
    void requestRecords(int limit = 200, bool withTraining = false);
    void requestWarningReports(const QString &warningId);

    // The feed's clock minus this machine's, as last reported.
    qint64 clockOffsetMs() const { return m_offsetMs; }
    bool connected() const { return m_connected; }

Q_SIGNALS:
    void warningChanged(const EewWarning &warning);
    void recordChanged();
    void records(const QList<EewRecordRow> &rows);
    void warningReports(const QString &warningId, const QList<EewReport> &reports);
    void logLine(const QString &line);
    void connectionChanged(bool connected);
    void clockOffsetChanged(qint64 offsetMs);
    void databaseFailed(const QString &error);

private:
    QString m_databasePath;
    EewProvinceLookup m_lookup;
    int m_msPerSecond = 1000;
    QThread m_thread;
    EewFeedRunner *m_runner = nullptr;
    qint64 m_offsetMs = 0;
    bool m_connected = false;
};
