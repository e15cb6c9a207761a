#include "base/catalogue/CatalogueStore.h"

#include "base/catalogue/CatalogueColumns.h"
#include "base/catalogue/CatalogueSchema.h"
#include "base/catalogue/SqliteStatement.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// A process-wide counter gives each store a distinct connection name ("catalogue-0",
// "catalogue-1", …). QSqlDatabase keys connections by name, so stores in different threads do not
// share one.
QAtomicInt g_connections;

// The schema's version in PRAGMA user_version: 1 when every event has its
// Chinese place name.
constexpr int kNamedEventsVersion = 1;

// The hash covers every report value, seeded with 0. A missing depth (NaN) is swapped for a fixed
// number so reports without depth hash alike. update() treats equal fingerprints as an unchanged
// report.
size_t fingerprint(const FeedReport &r)
{
    const double depth = std::isnan(r.depthKm) ? -1e300 : r.depthKm;
    return qHashMulti(0, r.timeMs, r.lat, r.lon, depth, r.mag, r.magType, r.place, r.placeZh, r.url, r.status,
                      r.tsunami, r.updatedMs);
}

// The columns an event's shown values are written to: its values without
// the id, and its revision (the first of its state columns).
QString shownColumnAssignments()
{
    return ColumnAssignments(EventValueColumns(), 1) + QStringLiteral(", ")
        + ColumnAssignments(EventStateColumns(), 0, 1);
}

// Binds in the same order as shownColumnAssignments(), so the two must change together. The caller
// binds the id last for the WHERE clause.
void bindShown(SqliteStatement &q, const EventRow &e)
{
    BindColumns<CatalogueEventValues>(q, EventValueColumns(), e, 1);
    BindColumns(q, EventStateColumns(), e, 0, 1);
}

QString eventSelect()
{
    // Column 0 is the event id. preload() reads q.value(0) as the id before deciding whether to
    // parse the row.
    return QStringLiteral("SELECT ") + ColumnNames(EventValueColumns()) + QStringLiteral(", ")
        + ColumnNames(EventStateColumns()) + QStringLiteral(" FROM events ");
}

EventRow readEventRow(const SqliteStatement &q)
{
    EventRow e;
    // ReadColumns returns the next column index, so the state columns are read right after the
    // value columns.
    const int next = ReadColumns<CatalogueEventValues>(q, 0, EventValueColumns(), e);
    ReadColumns(q, next, EventStateColumns(), e);
    return e;
}

void show(EventRow &e, const ShownEvent &shown)
{
    const qint64 id = e.id;
    // Assigning the base part overwrites the id as well, which is why the id is saved first and
    // restored. firstSeenMs and the alarm fields keep the row's own values.
    static_cast<CatalogueEventValues &>(e) = shown.values;
    e.id = id;
    e.updatedMs = shown.updatedMs;
}

// How far around a batch's times its sources' known reports are read.
constexpr qint64 kReportMarginMs = 10 * 60 * 1000;

// The merge index's cells: one minute of origin time by one degree of
// latitude. A report's candidates lie in the 3 x 3 cells around its own
// (60 s either way; 100 km is less than a degree of latitude).
qint64 minuteOf(qint64 timeMs)
{
    // Floor division, so negative times do not share minute 0 with the first positive minute. With
    // k = kMergeTimeMs, timeMs = -1 gives -((1 + k - 1) / k) = -1.
    return timeMs >= 0 ? timeMs / kMergeTimeMs : -((-timeMs + kMergeTimeMs - 1) / kMergeTimeMs);
}

int bandOf(double lat)
{
    // Latitudes -90..90 map to bands 0..180. Because of floor, lat -0.5 lands in band 89 and lat
    // 0.5 in band 90.
    return int(std::floor(lat)) + 90;
}

qint64 cellOf(qint64 timeMs, double lat)
{
    // A band is always below 256, so each (minute, band) pair gets its own key. findEvent() builds
    // its cell keys with the same formula.
    return minuteOf(timeMs) * 256 + bandOf(lat);
}

int sourceIndex(quint8 bit)
{
    // Maps a source bit to its slot in m_lacking. Any other value gives -1, and findEvent() then
    // scans every cached event.
    switch (bit) {
    case kUsgsSource:
        return 0;
    case kEmscSource:
        return 1;
    case kCencSource:
        return 2;
    default:
        return -1;
    }
}

MergeCandidate candidateOf(const EventRow &e, quint8 sources)
{
    return MergeCandidate{e.id, e.timeMs, e.lat, e.lon, e.mag, sources};
}

} // namespace

// The statements a batch runs for each report, on SQLite itself (see
// SqliteStatement); the connection's transactions are QSqlDatabase's.
struct CatalogueStore::Statements {
    // Each statement is prepared once in open() and reused for every report. `error` holds the
    // text of the prepare that failed.
    explicit Statements(sqlite3 *db) : db(db) {}
    bool prepare(SqliteStatement &statement, const QString &sql)
    {
        if (statement.prepare(db, sql))
            return true;
        error = statement.lastError();
        return false;
    }
    sqlite3 *db;
    QString error;
    SqliteStatement findReport, rangeReports, insertReport, updateReport, insertHistory, nearEvents;
    SqliteStatement insertEvent, deleteEvent, eventReports, updateEvent, readEvent, alarmed;
};

// Only names the connection; open() must run before any other call does work.
CatalogueStore::CatalogueStore(const QString &path)
    : m_path(path), m_connection(QStringLiteral("catalogue-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

CatalogueStore::~CatalogueStore()
{
    // The statements are finalized before the connection closes. The QSqlDatabase copy lives in
    // its own block, so no copy is left when removeDatabase() runs.
    m_sql.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool CatalogueStore::exec(SqliteStatement &query)
{
    if (query.exec())
        return true;
    m_error = query.lastError();
    return false;
}

bool CatalogueStore::execSql(const QString &sql)
{
    // Runs on the same named connection as the prepared statements, so it shares their
    // transaction.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(sql))
        return true;
    m_error = q.lastError().text();
    // SQLITE_CORRUPT and SQLITE_NOTADB: the file is not a sound database.
    const QString code = q.lastError().nativeErrorCode();
    if (code == QLatin1String("11") || code == QLatin1String("26"))
        m_broken = true;
    return false;
}

bool CatalogueStore::open()
{
    // The connection is added under this store's own name. A failed open leaves m_sql null, so
    // later calls return early.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    // WAL lets the page read while the feeds write; NORMAL sync is safe with
    // WAL and keeps each commit cheap.
    const char *setup[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000"};
    for (const char *sql : setup) {
        if (!execSql(QLatin1String(sql)))
            return false;
    }
    // CREATE … IF NOT EXISTS makes this a no-op on an existing file.
    for (const char *sql : kCatalogueSchema) {
        if (!execSql(QLatin1String(sql)))
            return false;
    }
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            m_error = q.lastError().text();
            return false;
        }
        // A version below 1 means either a new or empty file, which is marked named at once, or
        // events made before names existed. For the latter, m_namesFrom = 0 starts fillNames() at
        // the first id. Otherwise m_namesFrom stays -1.
        if (q.value(0).toInt() < kNamedEventsVersion) {
            // The query must be finished before it is reused for the next statement.
            q.finish();
            if (!q.exec(QStringLiteral("SELECT EXISTS(SELECT 1 FROM events)")) || !q.next()) {
                m_error = q.lastError().text();
                return false;
            }
            if (q.value(0).toBool()) {
                m_namesFrom = 0;
            } else {
                q.finish();
                if (!execSql(QStringLiteral("PRAGMA user_version=%1").arg(kNamedEventsVersion)))
                    return false;
            }
        }
    }

    // The statements run directly on the SQLite handle behind the Qt connection, inside the
    // transactions begin() opens through Qt.
    m_sql = std::make_unique<Statements>(SqliteStatement::handleOf(db));
    Statements &sql = *m_sql;
    const QString reportCols = ColumnNames(ReportColumns());
    const QString history = ReportHistoryColumns().join(QStringLiteral(", "));
    // The value columns without the id, plus every state column: the same list insertEvent names.
    const int eventColumnCount = int(EventValueColumns().size() - 1 + EventStateColumns().size());
    const bool ok =
        sql.prepare(sql.findReport,
                    QStringLiteral("SELECT id, event_id, %1 FROM reports WHERE source=? AND source_id=?").arg(reportCols))
        // "+source": SQLite would otherwise walk the (source, source_id)
        // index through every report of the source; the time index is the
        // narrow one.
        && sql.prepare(sql.rangeReports,
                       QStringLiteral("SELECT id, event_id, %1 FROM reports WHERE +source=? AND time_ms BETWEEN ? AND ?")
                           .arg(reportCols))
        && sql.prepare(sql.insertReport,
                       QStringLiteral("INSERT INTO reports(event_id, first_seen_ms, %1) VALUES(?,?,%2) "
                                      "ON CONFLICT(source, source_id) DO NOTHING")
                           .arg(reportCols, Placeholders(int(ReportColumns().size()))))
        && sql.prepare(sql.deleteEvent, QStringLiteral("DELETE FROM events WHERE id=?"))
        && sql.prepare(sql.updateReport,
                       QStringLiteral("UPDATE reports SET %1 WHERE id=?").arg(ColumnAssignments(ReportColumns(), 2)))
        && sql.prepare(sql.insertHistory,
                       QStringLiteral("INSERT INTO report_history(report_id, changed_ms, %1) SELECT id, ?, %1 "
                                      "FROM reports WHERE id=?")
                           .arg(history))
        && sql.prepare(sql.nearEvents, eventSelect() + QStringLiteral("WHERE time_ms BETWEEN ? AND ?"))
        && sql.prepare(sql.insertEvent,
                       QStringLiteral("INSERT INTO events(%1, %2) VALUES(%3)")
                           .arg(ColumnNames(EventValueColumns(), 1), ColumnNames(EventStateColumns()),
                                Placeholders(eventColumnCount)))
        && sql.prepare(sql.eventReports,
                       QStringLiteral("SELECT first_seen_ms, %1 FROM reports WHERE event_id=? ORDER BY id")
                           .arg(reportCols))
        && sql.prepare(sql.updateEvent,
                       QStringLiteral("UPDATE events SET %1 WHERE id=?").arg(shownColumnAssignments()))
        && sql.prepare(sql.readEvent, eventSelect() + QStringLiteral("WHERE id=?"))
        && sql.prepare(sql.alarmed, QStringLiteral("UPDATE events SET %1 WHERE id=?")
                                        .arg(ColumnAssignments(EventStateColumns(), 2)));
    // Dropping the half-prepared set makes every method that checks m_sql fail or do nothing.
    if (!ok) {
        m_error = sql.error;
        m_sql.reset();
    }
    return ok;
}

bool CatalogueStore::begin()
{
    // IMMEDIATE takes the write lock now, and busy_timeout waits up to 5 s for another writer.
    return m_sql && execSql(QStringLiteral("BEGIN IMMEDIATE"));
}

bool CatalogueStore::commit()
{
    return execSql(QStringLiteral("COMMIT"));
}

void CatalogueStore::rollback()
{
    // What the batch holds in memory may be what was just undone.
    dropCache();
    // The error that led to the rollback is kept, so a failing ROLLBACK does not overwrite it.
    const QString error = m_error;
    execSql(QStringLiteral("ROLLBACK"));
    m_error = error;
}

void CatalogueStore::dropCache()
{
    m_reports.clear();
    m_events.clear();
    m_eventAt.clear();
    for (auto &cells : m_lacking)
        cells.clear();
    m_loaded.clear();
    // A default Span is empty (from 1 > to 0), so the next preload reads everything again.
    m_eventsLoaded = Span();
}

// Adds or replaces the event in m_events and keeps m_lacking current: for each indexed source, an
// event lacking that source is listed in its cell. Indexes into m_events stay valid because
// entries are only appended or overwritten, until dropCache(). Old entries are not removed when an
// event moves or gains a source; they are counted as stale and filtered when read.
void CatalogueStore::noteEvent(const EventRow &row)
{
    const quint8 sources = SourceMask(row.sources);
    const qint64 cell = cellOf(row.timeMs, row.lat);
    auto at = m_eventAt.constFind(row.id);
    int index = 0;
    quint8 oldSources = 0xff;   // a new event is in no cell yet
    qint64 oldCell = 0;
    if (at != m_eventAt.constEnd()) {
        index = *at;
        oldSources = m_events[size_t(index)].sources;
        oldCell = m_events[size_t(index)].cell;
        m_events[size_t(index)] = CachedEvent{row, sources, cell};
    } else {
        index = int(m_events.size());
        m_events.push_back(CachedEvent{row, sources, cell});
        m_eventAt.insert(row.id, index);
    }
    for (int s = 0; s < kIndexedSources; ++s) {
        const quint8 bit = quint8(1 << s);
        // A clear bit means the event lacks the source. With oldSources = 0xff, a new event counts
        // as in no list.
        const bool wasIn = !(oldSources & bit);
        const bool isIn = !(sources & bit);
        if (wasIn && isIn && oldCell == cell)
            continue;
        if (wasIn) {
            Cell &old = m_lacking[s][oldCell];
            // Sweeps when stale entries pass half the list. Example: with 4 entries, the third
            // stale one gives 6 > 4, and only entries still in this cell and still lacking the
            // source are kept.
            if (++old.stale * 2 > int(old.events.size())) {
                std::vector<int> kept;
                for (int i : old.events) {
                    const CachedEvent &e = m_events[size_t(i)];
                    if (e.cell == oldCell && !(e.sources & bit))
                        kept.push_back(i);
                }
                old.events.swap(kept);
                old.stale = 0;
            }
        }
        if (isIn)
            m_lacking[s][cell].events.push_back(index);
    }
}

bool CatalogueStore::preload(const QList<FeedReport> &reports)
{
    // No statements gives false; an empty batch gives true with nothing read.
    if (!m_sql || reports.isEmpty())
        return m_sql != nullptr;
    if (reports.size() > 1 && sparse(reports))
        return true;   // store() reads around each report instead
    // Everything a batch can touch, read in two queries: the known reports of
    // its sources near its times (a revision moves a quake's time by seconds
    // or minutes; one moved further is found when its insert meets the known
    // id), and the events it may join.
    QHash<QString, QPair<qint64, qint64>> spans;
    // Each source's earliest and latest report time in the batch.
    for (const FeedReport &r : reports) {
        auto it = spans.find(r.source);
        if (it == spans.end())
            spans.insert(r.source, {r.timeMs, r.timeMs});
        else
            *it = {std::min(it->first, r.timeMs), std::max(it->second, r.timeMs)};
    }
    qint64 from = std::numeric_limits<qint64>::max(), to = std::numeric_limits<qint64>::min();
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        const Span wanted{it.value().first - kReportMarginMs, it.value().second + kReportMarginMs};
        Span &loaded = m_loaded[it.key()];
        // Only the parts of the wanted span not read before are queried. Example: loaded [1000,
        // 5000] and wanted [3000, 8000] query [5001, 8000], and extend() then makes [1000, 8000].
        for (const Span &piece : loaded.missing(wanted)) {
            SqliteStatement &q = m_sql->rangeReports;
            q.addBindValue(it.key());
            q.addBindValue(piece.from);
            q.addBindValue(piece.to);
            if (!exec(q))
                return false;
            while (q.next()) {
                FeedReport r;
                ReadColumns(q, 2, ReportColumns(), r);
                // A report stored since is in memory already, as it is now.
                const QString key = r.source + QLatin1Char('\n') + r.sourceId;
                // An entry already cached may hold a fingerprint stored earlier in this batch,
                // which is newer than what the query returns.
                if (!m_reports.contains(key))
                    m_reports.insert(key, KnownReport{q.value(0).toLongLong(), q.value(1).toLongLong(), fingerprint(r)});
            }
            q.finish();
        }
        loaded.extend(wanted);
    }
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        // Events are read as one span covering every source's times, widened by the merge window
        // on each side.
        from = std::min(from, it.value().first - kMergeTimeMs);
        to = std::max(to, it.value().second + kMergeTimeMs);
    }
    const Span wanted{from, to};
    for (const Span &piece : m_eventsLoaded.missing(wanted)) {
        SqliteStatement &q = m_sql->nearEvents;
        q.addBindValue(piece.from);
        q.addBindValue(piece.to);
        if (!exec(q))
            return false;
        while (q.next()) {
            // An event already cached is kept as it is, since the cache may hold values from this
            // batch.
            if (!m_eventAt.contains(q.value(0).toLongLong()))
                noteEvent(readEventRow(q));
        }
        q.finish();
    }
    m_eventsLoaded.extend(wanted);
    return true;
}

bool CatalogueStore::sparse(const QList<FeedReport> &reports)
{
    // A few reports spread over a long time (the summary feed of a month, say)
    // would read far more stored events than they can touch.
    qint64 from = std::numeric_limits<qint64>::max(), to = std::numeric_limits<qint64>::min();
    for (const FeedReport &r : reports) {
        from = std::min(from, r.timeMs);
        to = std::max(to, r.timeMs);
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT count(*) FROM events WHERE time_ms BETWEEN ? AND ?"));
    q.addBindValue(from - kMergeTimeMs);
    q.addBindValue(to + kMergeTimeMs);
    // True when stored events in the batch's time range exceed 4 per report plus 1000. Example: 10
    // reports over a month with 5000 stored events gives 5000 > 1040. A failed count query gives
    // false, so the full preload runs.
    return q.exec() && q.next() && q.value(0).toLongLong() > 4 * reports.size() + 1000;
}

bool CatalogueStore::inMemory(const FeedReport &report) const
{
    const auto loaded = m_loaded.constFind(report.source);
    // Both windows must be covered: the source's reports within 10 minutes, and events within the
    // merge window.
    return loaded != m_loaded.constEnd()
        && loaded->covers(Span{report.timeMs - kReportMarginMs, report.timeMs + kReportMarginMs})
        && m_eventsLoaded.covers(Span{report.timeMs - kMergeTimeMs, report.timeMs + kMergeTimeMs});
}

CatalogueStore::Stored CatalogueStore::store(const FeedReport &report, qint64 nowMs)
{
    Stored out;
    // The batch's preload has nearly always read what the report can touch.
    if (!m_sql || (!inMemory(report) && !preload({report})))
        return out;
    const QString cacheKey = report.source + QLatin1Char('\n') + report.sourceId;
    const auto known = m_reports.constFind(cacheKey);
    if (known != m_reports.constEnd())
        return update(*known, report, cacheKey, nowMs);

    // An event id of 0 means no candidate, and the report makes a new event.
    qint64 eventId = findEvent(report);
    const bool joined = eventId != 0;
    EventRow created;
    if (!joined) {
        // A new event shows exactly this report's values. It is written before the report because
        // reports.event_id is NOT NULL and refers to it.
        show(created, ShowEvent({StoredReport{report, nowMs}}));
        created.firstSeenMs = nowMs;
        SqliteStatement &insert = m_sql->insertEvent;
        BindColumns<CatalogueEventValues>(insert, EventValueColumns(), created, 1);
        BindColumns(insert, EventStateColumns(), created);
        if (!exec(insert))
            return out;
        eventId = insert.lastInsertId();
        created.id = eventId;
    }
    SqliteStatement &insert = m_sql->insertReport;
    insert.addBindValue(eventId);
    insert.addBindValue(nowMs);
    BindColumns(insert, ReportColumns(), report);
    if (!exec(insert))
        return out;
    // ON CONFLICT DO NOTHING leaves 0 rows when (source, source_id) is already stored.
    if (insert.numRowsAffected() == 0) {
        // Known after all, from a time further off than the batch looked:
        // undo the new event and take the report as the update it is.
        if (!joined) {
            SqliteStatement &drop = m_sql->deleteEvent;
            drop.addBindValue(eventId);
            if (!exec(drop))
                return out;
        }
        SqliteStatement &find = m_sql->findReport;
        find.addBindValue(report.source);
        find.addBindValue(report.sourceId);
        if (!exec(find) || !find.next())
            return out;
        FeedReport stored;
        ReadColumns(find, 2, ReportColumns(), stored);
        // The stored row's values are fingerprinted, so update() compares against what the
        // database holds.
        const KnownReport k{find.value(0).toLongLong(), find.value(1).toLongLong(), fingerprint(stored)};
        find.finish();
        return update(k, report, cacheKey, nowMs);
    }
    m_reports.insert(cacheKey, KnownReport{insert.lastInsertId(), eventId, fingerprint(report)});
    if (joined) {
        // A joined event's shown values are recomputed from all its reports, this one included. A
        // new event already shows this report and is only indexed.
        if (!refreshEvent(eventId))
            return out;
    } else {
        noteEvent(created);
    }
    out.eventId = eventId;
    out.changed = true;
    return out;
}

CatalogueStore::Stored CatalogueStore::update(const KnownReport &known, const FeedReport &report,
                                              const QString &cacheKey, qint64 nowMs)
{
    Stored out;
    out.eventId = known.eventId;
    const size_t print = fingerprint(report);
    // Unchanged values: the event id is returned with changed false, and nothing is written.
    if (known.fingerprint == print)
        return out;
    SqliteStatement &history = m_sql->insertHistory;
    history.addBindValue(nowMs);
    history.addBindValue(known.reportId);
    SqliteStatement &update = m_sql->updateReport;
    BindColumns(update, ReportColumns(), report, 2);
    update.addBindValue(known.reportId);
    // The history copy must run before the update, since it selects the report's current values.
    // Any failure returns eventId 0, and the cache keeps the old fingerprint.
    if (!exec(history) || !exec(update) || !refreshEvent(known.eventId))
        return Stored{};
    m_reports.insert(cacheKey, KnownReport{known.reportId, known.eventId, print});
    out.changed = true;
    return out;
}

// Picks the candidate with the lowest MergeScore; ties go to the lower event id. Candidates the
// score rejects (nullopt) are skipped. For an indexed source, only events lacking that source are
// candidates, so an event with a report from a source does not take a second one from it.
qint64 CatalogueStore::findEvent(const FeedReport &report) const
{
    const quint8 bit = SourceBit(report.source);
    const int s = sourceIndex(bit);
    qint64 best = 0;
    double bestScore = 0;
    auto consider = [&](const CachedEvent &e) {
        const std::optional<double> score = MergeScore(report, candidateOf(e.row, e.sources));
        if (score && (best == 0 || *score < bestScore || (*score == bestScore && e.row.id < best))) {
            best = e.row.id;
            bestScore = *score;
        }
    };
    if (s < 0) {
        // A source the index does not keep: every event in memory.
        for (const CachedEvent &e : m_events)
            consider(e);
        return best;
    }
    const qint64 minute = minuteOf(report.timeMs);
    const int band = bandOf(report.lat);
    // The 3 × 3 cells around the report: the minute before and after, and the band on each side.
    for (qint64 m = minute - 1; m <= minute + 1; ++m) {
        for (int b = band - 1; b <= band + 1; ++b) {
            const qint64 cell = m * 256 + b;
            const auto it = m_lacking[s].constFind(cell);
            if (it == m_lacking[s].constEnd())
                continue;
            for (int i : it->events) {
                const CachedEvent &e = m_events[size_t(i)];
                // Stale entries are skipped: the event has moved cells or has gained the source.
                if (e.cell == cell && !(e.sources & bit))
                    consider(e);
            }
        }
    }
    return best;
}

bool CatalogueStore::refreshEvent(qint64 id, bool keepInCache)
{
    SqliteStatement &q = m_sql->eventReports;
    q.addBindValue(id);
    if (!exec(q))
        return false;
    QList<StoredReport> reports;
    // Every report of the event in insertion order, with its first-seen time, for ShowEvent.
    while (q.next()) {
        StoredReport s;
        s.firstSeenMs = q.value(0).toLongLong();
        ReadColumns(q, 1, ReportColumns(), s.report);
        reports.append(s);
    }
    q.finish();
    if (reports.isEmpty())
        return true;   // nothing to show anew (an event has a report from its start)

    const ShownEvent shown = ShowEvent(reports);
    EventRow e;
    // The shown values replace only the value columns and updatedMs. Starting from the cached or
    // stored row keeps firstSeenMs and the alarm state in memory.
    const EventRow *cached = batchEvent(id);
    if (cached) {
        e = *cached;
    } else if (keepInCache) {
        if (const auto read = event(id))
            e = *read;
    }
    e.id = id;
    show(e, shown);
    SqliteStatement &u = m_sql->updateEvent;
    // Only the value columns and the first state column are written. A default row, when nothing
    // was read, therefore does not reset firstSeenMs or the alarm columns in the database.
    bindShown(u, e);
    u.addBindValue(id);
    if (!exec(u))
        return false;
    // With keepInCache false and no cached row, memory is left alone, so fillNames() does not fill
    // the batch cache.
    if (cached || keepInCache)
        noteEvent(e);
    return true;
}

// Opens its own transaction, so it runs outside a batch's transaction. m_namesFrom < 0 means the
// names are done, which gives true when open.
bool CatalogueStore::fillNames(int maxEvents)
{
    if (!m_sql || m_namesFrom < 0)
        return m_sql != nullptr;
    if (!begin())
        return false;
    QList<qint64> ids;
    {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("SELECT id FROM events WHERE id >= ? ORDER BY id LIMIT ?"));
        q.addBindValue(m_namesFrom);
        q.addBindValue(maxEvents);
        if (!q.exec()) {
            m_error = q.lastError().text();
            rollback();
            return false;
        }
        while (q.next())
            ids.append(q.value(0).toLongLong());
    }
    for (qint64 id : ids) {
        if (!refreshEvent(id, false)) {
            rollback();
            return false;
        }
    }
    // Fewer ids than asked means the end was reached. Example: with maxEvents 500, a full 500 sets
    // the next start to the last id + 1, and a later call reading fewer ids sets the version.
    const bool done = ids.size() < maxEvents;
    // The version is written in the same transaction as the last names, so both commit together.
    if (done && !execSql(QStringLiteral("PRAGMA user_version=%1").arg(kNamedEventsVersion))) {
        rollback();
        return false;
    }
    if (!commit()) {
        rollback();
        return false;
    }
    // The start point moves only after a successful commit, so a failed step is retried from the
    // same id.
    m_namesFrom = done ? -1 : ids.last() + 1;
    return true;
}

std::optional<EventRow> CatalogueStore::event(qint64 id)
{
    if (!m_sql)
        return std::nullopt;
    SqliteStatement &q = m_sql->readEvent;
    q.addBindValue(id);
    // Returns nullopt when the store is not open, the query fails or no event has this id.
    if (!exec(q) || !q.next())
        return std::nullopt;
    const EventRow e = readEventRow(q);
    q.finish();
    return e;
}

const EventRow *CatalogueStore::batchEvent(qint64 id) const
{
    const auto at = m_eventAt.constFind(id);
    // A pointer into m_events. It is invalidated when m_events grows or dropCache() runs, so
    // callers copy the row before anything else is cached.
    return at == m_eventAt.constEnd() ? nullptr : &m_events[size_t(*at)].row;
}

bool CatalogueStore::setAlarmed(qint64 id, AlarmRule rule, double mag)
{
    if (!m_sql)
        return false;
    EventRow e;
    e.alarmedRule = rule;
    e.alarmedMag = mag;
    SqliteStatement &q = m_sql->alarmed;
    // Binds the state columns the alarmed statement assigns, from the third on, followed by the
    // id.
    BindColumns(q, EventStateColumns(), e, 2);
    q.addBindValue(id);
    if (!exec(q))
        return false;
    const auto at = m_eventAt.constFind(id);
    // Keeps the cached copy in step, so batchEvent() shows the alarm without a query.
    if (at != m_eventAt.constEnd()) {
        m_events[size_t(*at)].row.alarmedRule = rule;
        m_events[size_t(*at)].row.alarmedMag = mag;
    }
    return true;
}

qint64 CatalogueStore::eventCount()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // -1 when the count query fails.
    return q.exec(QStringLiteral("SELECT count(*) FROM events")) && q.next() ? q.value(0).toLongLong() : -1;
}

qint64 CatalogueStore::reportCount()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM reports")) && q.next() ? q.value(0).toLongLong() : -1;
}
