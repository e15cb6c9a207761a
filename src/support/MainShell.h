#pragma once

#include <QString>

// What the features need of the main window besides their own controls: the
// status bar, the monitor log and the tray balloon. The window implements it;
// tests can hand the features a small fake.
class MainShell
{
public:
    virtual ~MainShell() = default;

    // Status panel 0: the current activity or result.
    virtual void SetStatusText(const QString &text) = 0;
    virtual QString StatusText() const = 0;

    // The clock text as status panel 2 shows it right now (up to 500 ms old,
    // empty during the first half second). Messages that end with the clock
    // take it from here.
    virtual QString StatusClockText() const = 0;

    // Appends one line to the monitor log.
    virtual void AppendLog(const QString &line) = 0;

    // Balloon tip "提示" on the tray icon, for 10 seconds.
    virtual void ShowTrayBalloon(const QString &text) = 0;
};
