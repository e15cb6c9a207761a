#pragma once

#include "base/catalogue/CatalogueTypes.h"

#include <QList>
#include <QString>

// Keeps each source's health: a source is late when its last good answer is
// more than one and a half intervals old or its last try failed, and failed
// when it has been silent or failing for three intervals. A source that
// rests on purpose (a poll while the push is connected) is fine. Each state
// carries why the last try failed. Each outage is reported once when it begins and
// once when it ends.
class SourceWatchdog
{
public:
    struct Change {
        int source;
        bool outage;     // true: began, false: ended
    };

    int addSource(const QString &key, const QString &name, qint64 intervalMs, qint64 nowMs);

    // A try of the source ended; `problem` says why it failed.
    void answered(int source, bool good, qint64 nowMs, const QString &problem = QString());
    void setResting(int source, bool resting, qint64 nowMs);
    // The source answers, but the database does not take what it brings: it
    // is late until its reports are stored, resting or not.
    void setWriteFailing(int source, bool failing);

    // Recomputes the health of every source; returns the outages that began
    // or ended since the last check.
    QList<Change> check(qint64 nowMs);
    // When the next check could find a health changed by time alone (a
    // source growing late, then failed), after `nowMs`; 0 when no silence
    // can change anything. Answers and rests change the health too: they
    // are followed by a check of their own.
    qint64 nextCheckMs(qint64 nowMs) const;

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
        bool writeFailing = false;
        bool outage = false;
    };
    QList<Entry> m_sources;
};
