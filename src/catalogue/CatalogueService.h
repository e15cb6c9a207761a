#pragma once

#include "base/catalogue/CatalogueTypes.h"
#include "base/catalogue/ReportIngest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class MainShell;
class FeedRunner;
class SpeechQueue;

// The live earthquake catalogue: fetches the sources, reads and stores their
// reports in the catalogue database and alarms, all off the user-interface
// thread; this object, on that thread, gets values back and gives the alarms
// (sound, pop-up, monitor-log line, spoken message) and the watchdog's
// lines and balloons.
class CatalogueService : public QObject
{
    Q_OBJECT

public:
    explicit CatalogueService(MainShell *shell, QObject *parent = nullptr);
    ~CatalogueService() override;

    // Starts the sources (once).
    void start();

    // DataPath("temp/catalogue.sqlite").
    QString databasePath() const;

    // Every source's health, in the order of the source table.
    QList<SourceState> sourceStates() const { return m_states; }

    SpeechQueue *speech() const { return m_speech; }
    // Milliseconds per second of the sources' schedule (tests run it faster).
    // Before start().
    void setTimeScale(int msPerSecond) { m_msPerSecond = msPerSecond; }

    // The monitor-log line of an alarm: "[目录] M6.1 <place> <Beijing time>"
    // and " (距您 N 公里)" when the home is set.
    static QString alarmLine(const AlarmNotice &notice);
    // The spoken message: "<place>发生<M>级地震".
    static QString spokenText(const AlarmNotice &notice);

Q_SIGNALS:
    void catalogueChanged();
    void sourceStatesChanged();
    void eventAlarmed(qint64 eventId);

private:
    void ingested(const IngestOutcome &outcome);
    void statesArrived(const QList<SourceState> &states);
    void watchdogNotice(const QString &line, bool balloon);
    void databaseFailed(const QString &error);
    void alarm(const AlarmNotice &notice);

    MainShell *m_shell;
    QThread m_thread;
    FeedRunner *m_runner = nullptr;
    SpeechQueue *m_speech;
    QList<SourceState> m_states;
    int m_msPerSecond = 1000;
};
