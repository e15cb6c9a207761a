#pragma once

#include "base/catalogue/AlarmRules.h"
#include "base/catalogue/CatalogueEvent.h"
#include "base/catalogue/FeedReport.h"
#include "base/catalogue/MergeRules.h"

#include <QHash>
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
// quake make one event (MergeRules: ChooseEvent), which shows the values
// ShowEvent chooses from them.
class CatalogueStore
{
public:
    explicit CatalogueStore(const QString &path);
    ~CatalogueStore();
    CatalogueStore(const CatalogueStore &) = delete;
    CatalogueStore &operator=(const CatalogueStore &) = delete;

    // Opens (creating when new) the file in WAL mode; false with error() set
    // when it cannot, and broken() when the file is not a sound database.
    bool open();
    QString error() const { return m_error; }
    bool broken() const { return m_broken; }
    QString path() const { return m_path; }

    // A write transaction: the write lock is taken at once, so a writer of
    // another process is waited for (up to the busy time-out) here rather
    // than failing at the first write.
    bool begin();
    bool commit();
    void rollback();

    struct Stored {
        qint64 eventId = 0;     // 0 when the report could not be stored
        bool changed = false;   // the report is new or its values changed
    };
    // Keeps the report: a new one joins or makes an event, a known one whose
    // values changed is updated with its old values kept in report_history.
    // Reports and events are looked up in memory: `preload` reads at once
    // what a batch of reports can touch (store() reads what it lacks, one
    // report at a time). What was read stays until dropCache() or a rollback,
    // across the transactions of one answer stored in parts.
    Stored store(const FeedReport &report, qint64 nowMs);
    bool preload(const QList<FeedReport> &reports);
    void dropCache();

    std::optional<EventRow> event(qint64 id);
    // An event the running batch touched or read, without a query; nullptr
    // when it has none.
    const EventRow *batchEvent(qint64 id) const;
    bool setAlarmed(qint64 id, AlarmRule rule, double mag);

    // Databases made before every event had its Chinese place name: whether
    // the names are still to be filled in, and the next step of doing it (up
    // to `maxEvents` events in a transaction of their own); false when the
    // step failed. The names are done when namesPending() turns false.
    bool namesPending() const { return m_namesFrom >= 0; }
    bool fillNames(int maxEvents);

    qint64 eventCount();
    qint64 reportCount();

private:
    struct Statements;
    // A stored report as the batch knows it: its values only as a
    // fingerprint, enough to tell an unchanged report.
    struct KnownReport {
        qint64 reportId = 0;
        qint64 eventId = 0;
        size_t fingerprint = 0;
    };
    // The times of a source whose reports are in memory.
    struct Span {
        qint64 from = 1;
        qint64 to = 0;   // empty while from > to
        bool covers(const Span &s) const { return from <= s.from && s.to <= to; }
        // What of `s` is not read yet: all of it when it lies apart from
        // this span, else what sticks out on either side.
        QList<Span> missing(const Span &s) const
        {
            if (from > to || s.to < from || s.from > to)
                return {s};
            QList<Span> out;
            if (s.from < from)
                out.append(Span{s.from, from - 1});
            if (s.to > to)
                out.append(Span{to + 1, s.to});
            return out;
        }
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
    // An event in memory with what the merge index knows of it.
    struct CachedEvent {
        EventRow row;
        quint8 sources = 0;      // SourceMask(row.sources)
        qint64 cell = 0;         // its merge cell
    };
    // The events of one merge cell that lack one source. Entries go stale
    // when their event moves or gains the source; they are skipped when
    // read and swept out when they are the larger part.
    struct Cell {
        std::vector<int> events;
        int stale = 0;
    };
    static constexpr int kIndexedSources = 3;

    // Whether what the report can touch is read already (preload would read nothing).
    bool inMemory(const FeedReport &report) const;
    qint64 findEvent(const FeedReport &report) const;
    Stored update(const KnownReport &known, const FeedReport &report, const QString &cacheKey, qint64 nowMs);
    bool refreshEvent(qint64 id, bool keepInCache = true);
    void noteEvent(const EventRow &event);
    bool sparse(const QList<FeedReport> &reports);
    bool exec(class SqliteStatement &query);
    bool execSql(const QString &sql);

    QString m_path;
    QString m_connection;
    QString m_error;
    bool m_broken = false;
    qint64 m_namesFrom = -1;                  // next event id to name, -1 when all are
    std::unique_ptr<Statements> m_sql;

    QHash<QString, KnownReport> m_reports;    // "source\nid"
    std::vector<CachedEvent> m_events;
    QHash<qint64, int> m_eventAt;             // event id -> index in m_events
    QHash<qint64, Cell> m_lacking[kIndexedSources];   // merge cell -> events lacking USGS, EMSC, CENC
    QHash<QString, Span> m_loaded;            // reports in memory, per source
    Span m_eventsLoaded;                      // events in memory
};
