#pragma once

#include "base/eew/EewRules.h"
#include "base/eew/EewTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class CataloguePage;
class EewAlarmPort;
class EewEngine;
class EewPresenter;
class EewRecordPanel;
class EewWindow;
class MainShell;
class SpeechQueue;

// The early warnings on the user-interface side: runs the engine (feeds,
// rules and record on the engine's worker thread), shows each warning value
// in the window it prepared at start, and hands the alarms to the alarm
// port. The home is the catalogue's home; the record and the drill are on the
// catalogue sheet.
class EewService : public QObject
{
    Q_OBJECT

public:
    // `port`: where the alarms go (the program's alarm output); not owned.
    // `databasePath`: the catalogue's database, which holds the record.
    EewService(MainShell *shell, EewAlarmPort *port, const QString &databasePath, QObject *parent = nullptr);
    ~EewService() override;

    // Prepares the window, starts the feeds (once) and reads the base map in
    // the background. Called once the main window is up.
    void start();
    // Lays out and draws the hidden window once (start() does it).
    void prepareWindow();
    bool started() const;
    // Milliseconds per second of the feeds' schedule and the drill (tests).
    // Before start().
    void setTimeScale(int msPerSecond);

    // Reads the home (catalogue.ini) and the early warnings' settings again
    // and hands them to the engine.
    void reloadSettings();
    EewHome home() const { return m_home; }

    // The list "预警记录" and the button "预警演练" on the catalogue sheet.
    void attachSheet(CataloguePage *page);
    EewRecordPanel *recordPanel() const;

    // Plays the drill near home through the engine, the window and the alarms
    // (starts the engine when it is not running yet).
    void playDrill();
    // Shows a recorded warning again in the window, without sound.
    void showAgain(const QString &warningId);
    void refreshRecords();

    // A recorded warning from its reports, put through the rules once more in
    // the order they came, for `home` as it is now: the warning as it stood
    // at its last report. False when none of them is usable.
    static bool warningFromReports(const QList<EewReport> &reports, const EewHome &home, const EewSettings &settings,
                                   EewWarning *warning);

    EewWindow *window() const { return m_window; }
    EewPresenter *presenter() const { return m_presenter; }
    EewEngine *engine() const { return m_engine; }

Q_SIGNALS:
    // The record's rows arrived (after a change or a request).
    void recordsShown(int rows);

private:
    void warningReports(const QString &warningId, const QList<EewReport> &reports);
    void recordsArrived(const QList<EewRecordRow> &rows);
    void log(const QString &line);

    MainShell *m_shell;
    EewAlarmPort *m_port;
    EewSettings m_settings;
    EewHome m_home;
    EewEngine *m_engine;
    EewWindow *m_window;
    EewPresenter *m_presenter;
    QPointer<EewRecordPanel> m_panel;
    bool m_prepared = false;
};
