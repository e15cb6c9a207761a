#pragma once

#include "base/catalogue/AlarmRules.h"
#include "base/catalogue/CatalogueEvent.h"
#include "base/catalogue/FeedReport.h"

#include <QHash>
#include <QMultiHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>
#include <optional>

// One event as the catalogue shows it, with its alarm state.
struct EventRow : CatalogueEventValues {
    qint64 updatedMs = 0;
    qint64 firstSeenMs = 0;
    AlarmRule alarmedRule = AlarmRule::None;
    double alarmedMag = 0;
};

// The catalogue database on one connection of its own: each thread that uses
// the file makes its own store. Reports are kept as they come; reports of one
// quake (origin times within 60 s, epicentres within 100 km, magnitudes within
// 1.0, not two of the same source) make one event, whose shown values come
// from CENC when its epicentre lies in China, else from a reviewed USGS
// report, else from the most recently revised report.
class CatalogueStore
{
public:
    explicit CatalogueStore(const QString &path);
    ~CatalogueStore();
    CatalogueStore(const CatalogueStore &) = delete;
    CatalogueStore &operator=(const CatalogueStore &) = delete;

    // Opens (creating when new) the file in WAL mode; false with error() set
    // when it cannot.
    bool open();
    QString error() const { return m_error; }

    bool begin();
    bool commit();
    void rollback();

    struct Stored {
        qint64 eventId = 0;     // 0 when the report could not be stored
        bool changed = false;   // the report is new or its values changed
    };
    // Keeps the report: a new one joins or makes an event, a known one whose
    // values changed is updated with its old values kept in report_history.
    // Reports are looked up in memory: `preload` reads at once what a batch
    // of reports can touch (store() reads what it lacks, one report at a
    // time). What was read is dropped at begin, commit and rollback.
    Stored store(const FeedReport &report, qint64 nowMs);
    bool preload(const QList<FeedReport> &reports);

    std::optional<EventRow> event(qint64 id);
    // An event the running batch touched or read, without a query; nullptr
    // when it has none.
    const EventRow *batchEvent(qint64 id) const;
    bool setAlarmed(qint64 id, AlarmRule rule, double mag);

    qint64 eventCount();
    qint64 reportCount();

private:
    struct Prepared;
    // A stored report as the batch knows it: its values only as a
    // fingerprint, enough to tell an unchanged report.
    struct CachedReport {
        qint64 reportId = 0;
        qint64 eventId = 0;
        size_t fingerprint = 0;
    };
    // The times of a source whose reports are in memory.
    struct Span {
        qint64 from = 1;
        qint64 to = 0;   // empty while from > to
        bool covers(const Span &s) const { return from <= s.from && s.to <= to; }
        // Grows to take in `s`; a span apart from this one replaces it
        // (what lies between was never read).
        void extend(const Span &s)
        {
            if (from > to || s.to < from || s.from > to) {
                *this = s;
            } else {
                from = std::min(from, s.from);
                to = std::max(to, s.to);
            }
        }
    };

    qint64 findEvent(const FeedReport &report);
    Stored update(const CachedReport &known, const FeedReport &report, const QString &cacheKey, qint64 nowMs);
    bool refreshEvent(qint64 id);
    void noteEvent(const EventRow &event);
    void clearBatch();
    bool sparse(const QList<FeedReport> &reports);
    bool exec(QSqlQuery &query);

    QString m_path;
    QString m_connection;
    QString m_error;
    std::unique_ptr<Prepared> m_queries;

    QHash<QString, CachedReport> m_reports;   // "source\nid"
    std::vector<EventRow> m_events;
    QHash<qint64, int> m_eventAt;             // event id -> index in m_events
    QMultiHash<qint64, int> m_byMinute;       // origin minute -> index in m_events
    QHash<QString, Span> m_loaded;            // reports in memory, per source
    Span m_eventsLoaded;                      // events in memory
};
