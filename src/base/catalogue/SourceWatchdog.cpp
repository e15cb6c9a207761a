/*
 * Tracks each source's silence and failures to derive its health. addSource returns the index that
 * every other call takes. answered and setResting move the start of the silence and the failing
 * flag; check turns the elapsed silence into a health and reports where outages begin and end;
 * nextCheckMs tells the caller when time alone could next change a health.
 */
#include "base/catalogue/SourceWatchdog.h"

int SourceWatchdog::addSource(const QString &key, const QString &name, qint64 intervalMs, qint64 nowMs)
{
    Entry e;
    e.state.key = key;
    e.state.name = name;
    e.intervalMs = intervalMs;
    e.quietSinceMs = nowMs;
    m_sources.append(e);
    // Sources are only appended, never removed, so returned indices stay valid.
    return int(m_sources.size()) - 1;
}

void SourceWatchdog::answered(int source, bool good, qint64 nowMs, const QString &problem)
{
    Entry &e = m_sources[source];
    // A failed answer leaves quietSinceMs unchanged, so the silence keeps growing toward Failed.
    e.failing = !good;
    e.state.problem = good ? QString() : problem;
    if (good) {
        e.state.lastGoodMs = nowMs;
        e.quietSinceMs = nowMs;
    }
}

void SourceWatchdog::setResting(int source, bool resting, qint64 nowMs)
{
    Entry &e = m_sources[source];
    // Repeating the same rest state does nothing, so quietSinceMs is not reset by a duplicate
    // call.
    if (e.resting == resting)
        return;
    e.resting = resting;
    if (!resting) {
        // The silence is counted from the end of the rest.
        e.quietSinceMs = nowMs;
        e.failing = false;
        e.state.problem.clear();
    }
}

void SourceWatchdog::setWriteFailing(int source, bool failing)
{
    m_sources[source].writeFailing = failing;
}

QList<SourceWatchdog::Change> SourceWatchdog::check(qint64 nowMs)
{
    QList<Change> changes;
    for (int i = 0; i < m_sources.size(); ++i) {
        Entry &e = m_sources[i];
        const qint64 quiet = nowMs - e.quietSinceMs;
        SourceState::Health health = SourceState::Ok;
        if (!e.resting) {
            // Example with a 60 s interval: 90 s of quiet is still Ok, 90.001 s is Late, and 180 s
            // is Failed. A resting source stays Ok unless writes fail.
            if (quiet >= 3 * e.intervalMs)
                health = SourceState::Failed;
            else if (e.failing || quiet > e.intervalMs * 3 / 2)
                health = SourceState::Late;
        }
        if (e.writeFailing && health == SourceState::Ok)
            health = SourceState::Late;
        e.state.health = health;
        if (health == SourceState::Failed && !e.outage) {
            e.outage = true;
            changes.append(Change{i, true});
        } else if (health == SourceState::Ok && !e.resting && e.outage) {
            e.outage = false;
            changes.append(Change{i, false});
        }
    }
    return changes;
}

qint64 SourceWatchdog::nextCheckMs(qint64 nowMs) const
{
    qint64 next = 0;
    for (const SourceWatchdog::Entry &e : m_sources) {
        if (e.resting)
            continue;
        // Late once the silence is over 1.5 intervals, failed at 3.
        for (const qint64 at : {e.quietSinceMs + e.intervalMs * 3 / 2 + 1, e.quietSinceMs + 3 * e.intervalMs}) {
            if (at > nowMs && (next == 0 || at < next))
                next = at;
        }
    }
    return next;
}

QList<SourceState> SourceWatchdog::states() const
{
    QList<SourceState> out;
    for (const Entry &e : m_sources)
        out.append(e.state);
    return out;
}
