/*
 * Turns each warning value from the engine into window updates and alarm requests. warningChanged
 * first asks keepsWindow whether the incoming warning may take the window. For sounding warnings
 * it then builds an EewAlarm with a log line, speech and tone, and records in m_sounding when the
 * tone started. countdownChanged is driven by the window's own countdown signal, connected in the
 * constructor, and raises tick alarms only for warnings still in m_sounding. A cancel removes its
 * warning from m_sounding, so its ticks stop. showAgain hands the window a silenced copy of a
 * recorded warning.
 */
#include "eew/EewPresenter.h"

#include "eew/EewAlarmPort.h"
#include "eew/EewTexts.h"
#include "eew/EewWindow.h"

#include <cmath>

EewPresenter::EewPresenter(EewWindow *window, EewAlarmPort *port, QObject *parent)
    : QObject(parent), m_window(window), m_port(port)
{
    // The window emits the warning id and the whole seconds shown, so ticks follow the number the
    // user sees.
    connect(m_window, &EewWindow::countdownChanged, this, &EewPresenter::countdownChanged);
}

// A silent warning does not push aside one that sounded and whose S wave is
// still coming: the user has seconds left to act on that one.
bool EewPresenter::keepsWindow(const EewWarning &incoming) const
{
    // With no warning shown, or the window hidden, there is nothing to keep and the incoming
    // warning takes the window.
    if (!m_window->hasWarning() || !m_window->isVisible())
        return false;
    const EewWarning &shown = m_window->warning();
    // A newer report of the same warning always replaces it, and a sounding incoming warning
    // always takes over.
    if (shown.warningId == incoming.warningId || incoming.alarm == EewWarning::SoundAndVoice)
        return false;
    const double left = m_window->secondsLeft();
    // Without a home, left is NaN and fails isfinite, so the shown warning gives way. Example: a
    // sounding shown warning with 4.2 s left keeps the window against a silent warning of another
    // id.
    return shown.alarm == EewWarning::SoundAndVoice && shown.state != EewWarning::Cancelled && std::isfinite(left)
        && left > 0;
}

void EewPresenter::warningChanged(const EewWarning &w)
{
    // A record shown again gives way to a live warning.
    if (!keepsWindow(w) || m_window->isShowingRecord())
        m_window->showWarning(w);
    // Silent warnings only update the window; nothing reaches the alarm port.
    if (w.alarm != EewWarning::SoundAndVoice)
        return;

    // Seconds until the S wave reaches home on the feed clock (local time plus offset). Example:
    // sArrival 100000, local 90000, offset 2000 gives (100000 - 92000) / 1000 = 8.0. Without a
    // home this is NaN, which the texts count as 0.
    const double left =
        w.home.hasHome ? (w.home.sArrivalMs - (m_window->localNowMs() + w.clockOffsetMs)) / 1000.0 : std::nan("");
    EewAlarm alarm;
    alarm.kind = EewAlarm::Warning;
    alarm.warningId = w.warningId;
    alarm.isDrill = w.isDrill || w.isTraining;
    alarm.logLine = EewText::logLine(w, left);
    // Without speak, the alarm carries only the log line: no speech, no tone, and the warning
    // never enters m_sounding, so it never ticks.
    if (w.speak) {
        alarm.speech = EewText::speech(w, left);
        if (w.state != EewWarning::Cancelled) {
            alarm.sound = QString::fromLatin1(EewAlarm::kWarningTone);
            // insert overwrites, so each spoken report of the same warning restarts the tone time
            // and pauses the ticks for kToneMs again.
            m_sounding.insert(w.warningId, m_window->localNowMs());
        }
    }
    // A cancel is removed whether or not it was spoken, which stops its ticks.
    if (w.state == EewWarning::Cancelled)
        m_sounding.remove(w.warningId);
    m_port->raise(alarm);
}

void EewPresenter::showAgain(const EewWarning &warning)
{
    EewWarning quiet = warning;
    // A silent shown warning never holds the window in keepsWindow, so any live warning replaces
    // this record.
    quiet.alarm = EewWarning::Silent;
    quiet.speak = false;
    m_window->showRecorded(quiet);
}

void EewPresenter::countdownChanged(const QString &warningId, int seconds)
{
    const auto it = m_sounding.constFind(warningId);
    // Ticks only on 10 down to 1; 0 (wave arrived) and larger counts stay silent.
    if (it == m_sounding.constEnd() || seconds < 1 || seconds > 10)
        return;
    // Example: tone started at 1000 ms and the count changes at 2200 ms; 1200 < 1500, so no tick.
    if (m_window->localNowMs() - *it < kToneMs)
        return;
    EewAlarm tick;
    tick.kind = EewAlarm::Tick;
    tick.warningId = warningId;
    tick.sound = QString::fromLatin1(EewAlarm::kTick);
    m_port->raise(tick);
}
