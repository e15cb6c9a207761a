#pragma once

#include "base/eew/EewTypes.h"

#include <QHash>
#include <QObject>
#include <QString>

class EewAlarmPort;
class EewWindow;

// What the user sees and hears of the warnings, on the user-interface
// thread: each warning value from the engine goes to the window, and the
// alarms it calls for go to the alarm port (tone, speech, log line; a tick
// for each of the last ten seconds). Values in; no feeds, no rules here.
class EewPresenter : public QObject
{
    Q_OBJECT

public:
    EewPresenter(EewWindow *window, EewAlarmPort *port, QObject *parent = nullptr);

    // A warning appeared or changed.
    void warningChanged(const EewWarning &warning);
    // Shows a warning again from the record: the window only, no sound.
    void showAgain(const EewWarning &warning);

    EewWindow *window() const { return m_window; }

    // After the tone starts, ticks wait this long (the tick would cut it off).
    static constexpr qint64 kToneMs = 1500;

private:
    void countdownChanged(const QString &warningId, int seconds);
    bool keepsWindow(const EewWarning &incoming) const;

    EewWindow *m_window;
    EewAlarmPort *m_port;
    // Warnings that sounded: they tick; the value is when the tone last started.
    QHash<QString, qint64> m_sounding;
};
