#pragma once

#include "base/catalogue/CatalogueTypes.h"
#include "base/catalogue/ReportIngest.h"
#include "alarm/Alarm.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class AlarmOutput;
class FeedRunner;
class MainShell;

// The live earthquake catalogue: fetches the sources, reads and stores their
// reports in the catalogue database and alarms, all off the user-interface
// thread; this object, on that thread, gets values back and hands the alarms
// to the alarm output, and gives the watchdog's lines and balloons.
class CatalogueService : public QObject
{
    Q_OBJECT

public:
    CatalogueService(MainShell *shell, AlarmOutput *alarms, QObject *parent = nullptr);
    ~CatalogueService() override;

    // Starts the sources (once).
    void start();

    // AppPath("temp/catalogue.sqlite").
    QString databasePath() const;

    // Every source's health, in the order of the source table.
    QList<SourceState> sourceStates() const { return m_states; }

    // Milliseconds per second of the sources' schedule (tests run it faster).
    // Before start().
    void setTimeScale(int msPerSecond) { m_msPerSecond = msPerSecond; }

    // The text of an alarm's notice: "M6.1 <place> <Beijing time>" and
    // " (距您 N 公里)" when the home is set; its monitor-log line is the same
    // after "[目录] ".
    static QString alarmText(const AlarmNotice &notice);
    static QString alarmLine(const AlarmNotice &notice);
    // The alarm as it leaves through the alarm output.
    static Alarm alarmOf(const AlarmNotice &notice);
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
    AlarmOutput *m_alarms;
    QThread m_thread;
    FeedRunner *m_runner = nullptr;
    QList<SourceState> m_states;
    int m_msPerSecond = 1000;
};
