#include "base/catalogue/CatalogueStore.h"

#include "base/catalogue/CatalogueSchema.h"
#include "base/catalogue/CatalogueSettings.h"
#include "base/catalogue/ChinaOutline.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMergeTimeMs = 60 * 1000;
constexpr double kMergeDistanceKm = 100;
constexpr double kMergeMagnitude = 1.0;

QAtomicInt g_connections;

QVariant nullable(double v)
{
    return std::isnan(v) ? QVariant() : QVariant(v);
}

QVariant nullable(qint64 v)
{
    return v == 0 ? QVariant() : QVariant(v);
}

QVariant nullableText(const QString &v)
{
    return v.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(v);
}

double realOrNan(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

// The columns of a report, in the order the queries below name them.
const char kReportColumns[] = "time_ms, lat, lon, depth_km, mag, mag_type, place, place_zh, url, status, tsunami, "
                              "updated_ms";

void bindReport(QSqlQuery &q, const FeedReport &r)
{
    q.addBindValue(r.timeMs);
    q.addBindValue(r.lat);
    q.addBindValue(r.lon);
    q.addBindValue(nullable(r.depthKm));
    q.addBindValue(r.mag);
    q.addBindValue(nullableText(r.magType));
    q.addBindValue(nullableText(r.place));
    q.addBindValue(nullableText(r.placeZh));
    q.addBindValue(nullableText(r.url));
    q.addBindValue(nullableText(r.status));
    q.addBindValue(r.tsunami < 0 ? QVariant() : QVariant(r.tsunami));
    q.addBindValue(nullable(r.updatedMs));
}

// The values an event shows, in the order the event queries below name them
// (time_ms .. updated_ms): the shown report's, with the Chinese place, the
// link and the sources that its event gathers from all its reports.
void bindEventValues(QSqlQuery &q, const FeedReport &shown, const QString &placeZh, const QString &url,
                     const QString &sources)
{
    q.addBindValue(shown.timeMs);
    q.addBindValue(shown.lat);
    q.addBindValue(shown.lon);
    q.addBindValue(nullable(shown.depthKm));
    q.addBindValue(shown.mag);
    q.addBindValue(nullableText(shown.magType));
    q.addBindValue(nullableText(shown.place));
    q.addBindValue(nullableText(placeZh));
    q.addBindValue(nullableText(url));
    q.addBindValue(InChina(shown.lat, shown.lon) ? 1 : 0);
    q.addBindValue(sources);
    q.addBindValue(nullable(shown.updatedMs));
}

// Reads the report columns starting at `at`.
FeedReport readReport(const QSqlQuery &q, int at)
{
    FeedReport r;
    r.timeMs = q.value(at).toLongLong();
    r.lat = q.value(at + 1).toDouble();
    r.lon = q.value(at + 2).toDouble();
    r.depthKm = realOrNan(q.value(at + 3));
    r.mag = q.value(at + 4).toDouble();
    r.magType = q.value(at + 5).toString();
    r.place = q.value(at + 6).toString();
    r.placeZh = q.value(at + 7).toString();
    r.url = q.value(at + 8).toString();
    r.status = q.value(at + 9).toString();
    r.tsunami = q.value(at + 10).isNull() ? -1 : q.value(at + 10).toInt();
    r.updatedMs = q.value(at + 11).toLongLong();
    return r;
}

size_t fingerprint(const FeedReport &r)
{
    const double depth = std::isnan(r.depthKm) ? -1e300 : r.depthKm;
    return qHashMulti(0, r.timeMs, r.lat, r.lon, depth, r.mag, r.magType, r.place, r.placeZh, r.url, r.status,
                      r.tsunami, r.updatedMs);
}

const QLatin1String kEventColumns(
    "id, time_ms, lat, lon, depth_km, mag, mag_type, place, place_zh, url, in_china, sources, "
    "updated_ms, first_seen_ms, alarmed_rule, alarmed_mag");

EventRow readEventRow(const QSqlQuery &q)
{
    EventRow e;
    static_cast<CatalogueEventValues &>(e) = ReadEventValues(q);
    e.updatedMs = q.value(12).toLongLong();
    e.firstSeenMs = q.value(13).toLongLong();
    e.alarmedRule = AlarmRule(q.value(14).toInt());
    e.alarmedMag = q.value(15).toDouble();
    return e;
}

// An event shows the values of the report chosen for it; the Chinese place
// and the link may come from another of its reports.
void showReport(EventRow &e, const FeedReport &r, const QString &placeZh, const QString &url, const QString &sources)
{
    e.timeMs = r.timeMs;
    e.lat = r.lat;
    e.lon = r.lon;
    e.depthKm = r.depthKm;
    e.mag = r.mag;
    e.magType = r.magType;
    e.place = r.place;
    e.placeZh = placeZh;
    e.url = url;
    e.inChina = InChina(r.lat, r.lon);
    e.sources = sources;
    e.updatedMs = r.updatedMs;
}

} // namespace

struct CatalogueStore::Prepared {
    explicit Prepared(const QSqlDatabase &db)
        : findReport(db), rangeReports(db), insertReport(db), updateReport(db), insertHistory(db), nearEvents(db),
          insertEvent(db), deleteEvent(db), eventReports(db), updateEvent(db), readEvent(db), alarmed(db)
    {
    }
    QSqlQuery findReport, rangeReports, insertReport, updateReport, insertHistory, nearEvents;
    QSqlQuery insertEvent, deleteEvent, eventReports, updateEvent, readEvent, alarmed;
};

CatalogueStore::CatalogueStore(const QString &path)
    : m_path(path), m_connection(QStringLiteral("catalogue-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

CatalogueStore::~CatalogueStore()
{
    m_queries.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool CatalogueStore::exec(QSqlQuery &query)
{
    if (query.exec())
        return true;
    m_error = query.lastError().text();
    return false;
}

bool CatalogueStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // WAL lets the page read while the feeds write; NORMAL sync is safe with
    // WAL and keeps each commit cheap.
    const char *setup[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000"};
    for (const char *sql : setup) {
        if (!q.exec(QLatin1String(sql))) {
            m_error = q.lastError().text();
            return false;
        }
    }
    for (const char *sql : kCatalogueSchema) {
        if (!q.exec(QLatin1String(sql))) {
            m_error = q.lastError().text();
            return false;
        }
    }

    m_queries = std::make_unique<Prepared>(db);
    const QString cols = QLatin1String(kReportColumns);
    const bool ok =
        m_queries->findReport.prepare(QStringLiteral("SELECT id, event_id, ") + cols
                                + QStringLiteral(" FROM reports WHERE source=? AND source_id=?"))
        // "+source": SQLite would otherwise walk the (source, source_id)
        // index through every report of the source; the time index is the
        // narrow one.
        && m_queries->rangeReports.prepare(QStringLiteral("SELECT id, event_id, source_id, ") + cols
                                     + QStringLiteral(" FROM reports WHERE +source=? AND time_ms BETWEEN ? AND ?"))
        && m_queries->insertReport.prepare(QStringLiteral("INSERT INTO reports(event_id, source, source_id, first_seen_ms, ")
                                     + cols
                                     + QStringLiteral(") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                                                      "ON CONFLICT(source, source_id) DO NOTHING"))
        && m_queries->deleteEvent.prepare(QStringLiteral("DELETE FROM events WHERE id=?"))
        && m_queries->updateReport.prepare(QStringLiteral(
            "UPDATE reports SET time_ms=?, lat=?, lon=?, depth_km=?, mag=?, mag_type=?, place=?, place_zh=?, url=?, "
            "status=?, tsunami=?, updated_ms=? WHERE id=?"))
        && m_queries->insertHistory.prepare(QStringLiteral(
            "INSERT INTO report_history(report_id, changed_ms, time_ms, lat, lon, depth_km, mag, mag_type, place, "
            "updated_ms) SELECT id, ?, time_ms, lat, lon, depth_km, mag, mag_type, place, updated_ms FROM reports "
            "WHERE id=?"))
        && m_queries->nearEvents.prepare(QStringLiteral("SELECT ") + kEventColumns
                                   + QStringLiteral(" FROM events WHERE time_ms BETWEEN ? AND ?"))
        && m_queries->insertEvent.prepare(QStringLiteral(
            "INSERT INTO events(time_ms, lat, lon, depth_km, mag, mag_type, place, place_zh, url, in_china, sources, "
            "updated_ms, first_seen_ms) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"))
        && m_queries->eventReports.prepare(QStringLiteral("SELECT source, first_seen_ms, ") + cols
                                     + QStringLiteral(" FROM reports WHERE event_id=? ORDER BY id"))
        && m_queries->updateEvent.prepare(QStringLiteral(
            "UPDATE events SET time_ms=?, lat=?, lon=?, depth_km=?, mag=?, mag_type=?, place=?, place_zh=?, url=?, "
            "in_china=?, sources=?, updated_ms=? WHERE id=?"))
        && m_queries->readEvent.prepare(QStringLiteral("SELECT ") + kEventColumns
                                  + QStringLiteral(" FROM events WHERE id=?"))
        && m_queries->alarmed.prepare(QStringLiteral("UPDATE events SET alarmed_rule=?, alarmed_mag=? WHERE id=?"));
    if (!ok) {
        m_error = db.lastError().text();
        m_queries.reset();
    }
    return ok;
}

bool CatalogueStore::begin()
{
    clearBatch();
    return QSqlDatabase::database(m_connection, false).transaction();
}

bool CatalogueStore::commit()
{
    clearBatch();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.commit())
        return true;
    m_error = db.lastError().text();
    return false;
}

void CatalogueStore::rollback()
{
    clearBatch();
    QSqlDatabase::database(m_connection, false).rollback();
}

void CatalogueStore::clearBatch()
{
    m_reports.clear();
    m_events.clear();
    m_eventAt.clear();
    m_byMinute.clear();
    m_loaded.clear();
    m_eventsLoaded = Span();
}

void CatalogueStore::noteEvent(const EventRow &key)
{
    const auto at = m_eventAt.constFind(key.id);
    if (at != m_eventAt.constEnd()) {
        EventRow &old = m_events[*at];
        m_byMinute.remove(old.timeMs / kMergeTimeMs, *at);
        old = key;
        m_byMinute.insert(key.timeMs / kMergeTimeMs, *at);
        return;
    }
    const int index = int(m_events.size());
    m_events.push_back(key);
    m_eventAt.insert(key.id, index);
    m_byMinute.insert(key.timeMs / kMergeTimeMs, index);
}

bool CatalogueStore::preload(const QList<FeedReport> &reports)
{
    if (!m_queries || reports.isEmpty())
        return m_queries != nullptr;
    if (reports.size() > 1 && sparse(reports))
        return true;   // store() reads around each report instead
    // Everything a batch can touch, read in two queries: the known reports of
    // its sources near its times (a revision moves a quake's time by seconds
    // or minutes; one moved further is found when its insert meets the known
    // id), and the events it may join.
    constexpr qint64 kMarginMs = 10 * 60 * 1000;
    QHash<QString, QPair<qint64, qint64>> spans;
    for (const FeedReport &r : reports) {
        auto it = spans.find(r.source);
        if (it == spans.end())
            spans.insert(r.source, {r.timeMs, r.timeMs});
        else
            *it = {std::min(it->first, r.timeMs), std::max(it->second, r.timeMs)};
    }
    qint64 from = std::numeric_limits<qint64>::max(), to = std::numeric_limits<qint64>::min();
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        const Span wanted{it.value().first - kMarginMs, it.value().second + kMarginMs};
        if (m_loaded.value(it.key()).covers(wanted))
            continue;
        QSqlQuery &q = m_queries->rangeReports;
        q.addBindValue(it.key());
        q.addBindValue(wanted.from);
        q.addBindValue(wanted.to);
        if (!exec(q))
            return false;
        while (q.next()) {
            CachedReport k{q.value(0).toLongLong(), q.value(1).toLongLong(), fingerprint(readReport(q, 3))};
            m_reports.insert(it.key() + QLatin1Char('\n') + q.value(2).toString(), k);
        }
        q.finish();
        m_loaded[it.key()].extend(wanted);
    }
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        from = std::min(from, it.value().first - kMergeTimeMs);
        to = std::max(to, it.value().second + kMergeTimeMs);
    }
    if (m_eventsLoaded.covers(Span{from, to}))
        return true;
    m_eventsLoaded.extend(Span{from, to});
    QSqlQuery &q = m_queries->nearEvents;
    q.addBindValue(from);
    q.addBindValue(to);
    if (!exec(q))
        return false;
    while (q.next()) {
        if (!m_eventAt.contains(q.value(0).toLongLong()))
            noteEvent(readEventRow(q));
    }
    q.finish();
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
    return q.exec() && q.next() && q.value(0).toLongLong() > 4 * reports.size() + 1000;
}

CatalogueStore::Stored CatalogueStore::store(const FeedReport &report, qint64 nowMs)
{
    Stored out;
    if (!m_queries || !preload({report}))
        return out;
    const QString cacheKey = report.source + QLatin1Char('\n') + report.sourceId;
    const auto known = m_reports.constFind(cacheKey);
    if (known != m_reports.constEnd())
        return update(*known, report, cacheKey, nowMs);

    qint64 eventId = findEvent(report);
    const bool joined = eventId != 0;
    if (!joined) {
        QSqlQuery &insert = m_queries->insertEvent;
        bindEventValues(insert, report, report.placeZh, report.url, report.source);
        insert.addBindValue(nowMs);
        if (!exec(insert))
            return out;
        eventId = insert.lastInsertId().toLongLong();
    }
    QSqlQuery &insert = m_queries->insertReport;
    insert.addBindValue(eventId);
    insert.addBindValue(report.source);
    insert.addBindValue(report.sourceId);
    insert.addBindValue(nowMs);
    bindReport(insert, report);
    if (!exec(insert))
        return out;
    if (insert.numRowsAffected() == 0) {
        // Known after all, from a time further off than the batch looked:
        // undo the new event and take the report as the update it is.
        if (!joined) {
            QSqlQuery &drop = m_queries->deleteEvent;
            drop.addBindValue(eventId);
            if (!exec(drop))
                return out;
        }
        QSqlQuery &find = m_queries->findReport;
        find.addBindValue(report.source);
        find.addBindValue(report.sourceId);
        if (!exec(find) || !find.next())
            return out;
        const CachedReport k{find.value(0).toLongLong(), find.value(1).toLongLong(), fingerprint(readReport(find, 2))};
        find.finish();
        return update(k, report, cacheKey, nowMs);
    }
    m_reports.insert(cacheKey, CachedReport{insert.lastInsertId().toLongLong(), eventId, fingerprint(report)});
    if (joined) {
        if (!refreshEvent(eventId))
            return out;
    } else {
        EventRow e;
        e.id = eventId;
        showReport(e, report, report.placeZh, report.url, report.source);
        e.firstSeenMs = nowMs;
        noteEvent(e);
    }
    out.eventId = eventId;
    out.changed = true;
    return out;
}

CatalogueStore::Stored CatalogueStore::update(const CachedReport &known, const FeedReport &report,
                                              const QString &cacheKey, qint64 nowMs)
{
    Stored out;
    out.eventId = known.eventId;
    const size_t print = fingerprint(report);
    if (known.fingerprint == print)
        return out;
    QSqlQuery &history = m_queries->insertHistory;
    history.addBindValue(nowMs);
    history.addBindValue(known.reportId);
    QSqlQuery &update = m_queries->updateReport;
    bindReport(update, report);
    update.addBindValue(known.reportId);
    if (!exec(history) || !exec(update) || !refreshEvent(known.eventId))
        return Stored{};
    m_reports.insert(cacheKey, CachedReport{known.reportId, known.eventId, print});
    out.changed = true;
    return out;
}

qint64 CatalogueStore::findEvent(const FeedReport &report)
{
    qint64 best = 0;
    double bestScore = 0;
    const GeoPoint here{report.lat, report.lon};
    const qint64 minute = report.timeMs / kMergeTimeMs;
    for (qint64 m = minute - 1; m <= minute + 1; ++m) {
        for (auto it = m_byMinute.constFind(m); it != m_byMinute.constEnd() && it.key() == m; ++it) {
            const EventRow &e = m_events[it.value()];
            const qint64 dt = std::abs(e.timeMs - report.timeMs);
            if (dt > kMergeTimeMs)
                continue;
            const double km = DistanceKm(here, GeoPoint{e.lat, e.lon});
            const double dMag = std::abs(e.mag - report.mag);
            // A second report of the same source is another quake nearby (an
            // aftershock), never the same one.
            if (km > kMergeDistanceKm || dMag > kMergeMagnitude + 1e-9
                || e.sources.split(QLatin1Char(',')).contains(report.source))
                continue;
            const double score = double(dt) / kMergeTimeMs + km / kMergeDistanceKm + dMag / kMergeMagnitude;
            if (best == 0 || score < bestScore) {
                best = e.id;
                bestScore = score;
            }
        }
    }
    return best;
}

bool CatalogueStore::refreshEvent(qint64 id)
{
    QSqlQuery &q = m_queries->eventReports;
    q.addBindValue(id);
    if (!exec(q))
        return false;
    struct EventReport {
        FeedReport report;
        qint64 firstSeenMs;
    };
    QList<EventReport> reports;
    while (q.next()) {
        EventReport h{readReport(q, 2), q.value(1).toLongLong()};
        h.report.source = q.value(0).toString();
        reports.append(h);
    }
    q.finish();
    if (reports.isEmpty())
        return false;

    // Which report the event shows.
    const EventReport *shown = nullptr;
    for (const EventReport &h : reports) {
        if (h.report.source == QLatin1String("CENC") && InChina(h.report.lat, h.report.lon))
            shown = &h;
    }
    if (!shown) {
        for (const EventReport &h : reports) {
            if (h.report.source == QLatin1String("USGS") && h.report.status == QLatin1String("reviewed"))
                shown = &h;
        }
    }
    if (!shown) {
        auto revised = [](const EventReport &h) { return h.report.updatedMs ? h.report.updatedMs : h.firstSeenMs; };
        for (const EventReport &h : reports) {
            if (!shown || revised(h) >= revised(*shown))
                shown = &h;
        }
    }

    const FeedReport &r = shown->report;
    QString placeZh = r.placeZh;
    QString url = r.url;
    QStringList sources;
    for (const EventReport &h : reports) {
        if (placeZh.isEmpty())
            placeZh = h.report.placeZh;
        if (url.isEmpty())
            url = h.report.url;
        if (!sources.contains(h.report.source))
            sources.append(h.report.source);
    }
    sources.sort();

    QSqlQuery &u = m_queries->updateEvent;
    bindEventValues(u, r, placeZh, url, sources.join(QLatin1Char(',')));
    u.addBindValue(id);
    if (!exec(u))
        return false;
    EventRow e;
    if (const EventRow *before = batchEvent(id)) {
        e = *before;
    } else if (const auto read = event(id)) {
        e = *read;
    }
    e.id = id;
    showReport(e, r, placeZh, url, sources.join(QLatin1Char(',')));
    noteEvent(e);
    return true;
}

std::optional<EventRow> CatalogueStore::event(qint64 id)
{
    if (!m_queries)
        return std::nullopt;
    QSqlQuery &q = m_queries->readEvent;
    q.addBindValue(id);
    if (!exec(q) || !q.next())
        return std::nullopt;
    const EventRow e = readEventRow(q);
    q.finish();
    return e;
}

const EventRow *CatalogueStore::batchEvent(qint64 id) const
{
    const auto at = m_eventAt.constFind(id);
    return at == m_eventAt.constEnd() ? nullptr : &m_events[*at];
}

bool CatalogueStore::setAlarmed(qint64 id, AlarmRule rule, double mag)
{
    if (!m_queries)
        return false;
    QSqlQuery &q = m_queries->alarmed;
    q.addBindValue(int(rule));
    q.addBindValue(mag);
    q.addBindValue(id);
    if (!exec(q))
        return false;
    const auto at = m_eventAt.constFind(id);
    if (at != m_eventAt.constEnd()) {
        m_events[*at].alarmedRule = rule;
        m_events[*at].alarmedMag = mag;
    }
    return true;
}

qint64 CatalogueStore::eventCount()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM events")) && q.next() ? q.value(0).toLongLong() : -1;
}

qint64 CatalogueStore::reportCount()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM reports")) && q.next() ? q.value(0).toLongLong() : -1;
}
