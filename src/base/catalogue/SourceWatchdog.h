#pragma once

#include "base/catalogue/CatalogueTypes.h"

#include <QList>
#include <QString>

// Keeps each source's health: a source is late when its last good answer is
// more than one and a half intervals old or its last try failed, and failed
// when it has been silent or failing for three intervals. A source that
// rests on purpose (a poll while the push is connected, the push while its
// socket is open) is fine. Each outage is reported once when it begins and
// once when it ends.
class SourceWatchdog
{
public:
    struct Change {
        int source;
        bool outage;     // true: began, false: ended
    };

    int addSource(const QString &key, const QString &name, qint64 intervalMs, qint64 nowMs);

    void answered(int source, bool good, qint64 nowMs);
    void setResting(int source, bool resting, qint64 nowMs);

    // Recomputes the health of every source; returns the outages that began
    // or ended since the last check.
    QList<Change> check(qint64 nowMs);

    QList<SourceState> states() const;
    const SourceState &state(int source) const { return m_sources[source].state; }
    qint64 intervalMs(int source) const { return m_sources[source].intervalMs; }

private:
    struct Entry {
        SourceState state;
        qint64 intervalMs = 0;
        qint64 quietSinceMs = 0;   // last good answer, or when watching began or rest ended
        bool failing = false;      // the last try failed
        bool resting = false;
        bool outage = false;
    };
    QList<Entry> m_sources;
};
