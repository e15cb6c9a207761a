/*
 * Keeps received reports and the warnings they form in two SQLite tables, on a Qt SQL connection
 * whose name is unique to each store object. open must run first: it opens the file with a busy
 * timeout, enables WAL journaling and creates missing tables and indexes. store writes one report
 * row, ignored when the same agency, event id and report number are already stored, then inserts
 * or updates the warning's summary row. records, reports and warningFor read the rows back,
 * turning SQL NULLs into NaN.
 */
#include "base/eew/EewStore.h"

#include "base/eew/EewRules.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace {

// Numbers the connection names so each store registers its own connection with QSqlDatabase.
QAtomicInt g_connections;

// NaN and infinity are stored as NULL.
QVariant nullable(double v)
{
    return std::isfinite(v) ? QVariant(v) : QVariant();
}

// Text columns are NOT NULL: a null string is stored empty.
QVariant text(const QString &v)
{
    return v.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(v);
}

// NULL reads back as NaN, so unknown values round-trip from nullable.
double realOrNan(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

// eew_report holds every accepted report and is unique on agency, event id and report number.
// eew_warning holds one row per warning id with the shown report's values. Each statement uses IF
// NOT EXISTS, so reopening an existing file keeps its data.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS eew_report ("
    " id INTEGER PRIMARY KEY,"
    " warning_id TEXT NOT NULL,"
    " agency TEXT NOT NULL,"
    " event_id TEXT NOT NULL,"
    " report_num INTEGER NOT NULL,"
    " origin_ms INTEGER NOT NULL,"
    " issued_ms INTEGER,"
    " received_ms INTEGER NOT NULL,"
    " lat REAL, lon REAL, depth_km REAL, mag REAL,"
    " place TEXT NOT NULL DEFAULT '',"
    " max_intensity TEXT NOT NULL DEFAULT '',"
    " is_final INTEGER NOT NULL DEFAULT 0,"
    " is_cancel INTEGER NOT NULL DEFAULT 0,"
    " is_training INTEGER NOT NULL DEFAULT 0,"
    " is_assumption INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (agency, event_id, report_num))",
    "CREATE INDEX IF NOT EXISTS eew_report_warning ON eew_report (warning_id)",
    "CREATE TABLE IF NOT EXISTS eew_warning ("
    " warning_id TEXT PRIMARY KEY,"
    " origin_ms INTEGER NOT NULL,"
    " agency TEXT NOT NULL,"
    " place TEXT NOT NULL DEFAULT '',"
    " lat REAL, lon REAL, mag REAL,"
    " reports INTEGER NOT NULL,"
    " intensity REAL,"
    " degree INTEGER NOT NULL DEFAULT 0,"
    " warning_s REAL,"
    " state INTEGER NOT NULL DEFAULT 0,"
    " is_training INTEGER NOT NULL DEFAULT 0,"
    " first_received_ms INTEGER NOT NULL,"
    " updated_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS eew_warning_origin ON eew_warning (origin_ms)",
};

// This column order must match the indexes in readRecord; warningFor appends lat and lon as
// columns 11 and 12.
const QLatin1String kRecordColumns("warning_id, origin_ms, agency, place, mag, reports, intensity, degree, "
                                   "warning_s, is_training, state");

EewRecordRow readRecord(const QSqlQuery &q)
{
    EewRecordRow r;
    r.warningId = q.value(0).toString();
    r.originMs = q.value(1).toLongLong();
    r.agency = q.value(2).toString();
    r.place = q.value(3).toString();
    r.magnitude = q.value(4).toDouble();
    r.reports = q.value(5).toInt();
    r.intensity = realOrNan(q.value(6));
    r.degree = q.value(7).toInt();
    r.warningSeconds = realOrNan(q.value(8));
    r.isTraining = q.value(9).toInt() != 0;
    // Cancelled is derived from the stored state number.
    r.cancelled = q.value(10).toInt() == EewWarning::Cancelled;
    return r;
}

} // namespace

EewStore::EewStore(const QString &path)
    : m_path(path), m_connection(QStringLiteral("eew-store-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

EewStore::~EewStore()
{
    // Closes and removes only this store's own named connection.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool EewStore::exec(const QString &sql)
{
    // Passing false fetches the connection without trying to open it.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(sql))
        return true;
    m_error = q.lastError().text();
    return false;
}

bool EewStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // The catalogue writes the same file from its own connection.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    // On any failure, m_error holds the text and false is returned.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return false;
    for (const char *sql : kSchema) {
        if (!exec(QString::fromLatin1(sql)))
            return false;
    }
    return true;
}

bool EewStore::store(const EewReport &r, const EewWarning &w)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO eew_report (warning_id, agency, event_id, report_num, origin_ms, issued_ms, "
        "received_ms, lat, lon, depth_km, mag, place, max_intensity, is_final, is_cancel, is_training, "
        "is_assumption) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(text(w.warningId));
    q.addBindValue(text(r.agency));
    q.addBindValue(text(r.eventId));
    q.addBindValue(r.reportNum);
    q.addBindValue(r.originMs);
    // An issuedMs of 0 is stored as NULL; reports reads that NULL back as 0.
    q.addBindValue(r.issuedMs ? QVariant(r.issuedMs) : QVariant());
    q.addBindValue(r.receivedMs);
    q.addBindValue(nullable(r.lat));
    q.addBindValue(nullable(r.lon));
    q.addBindValue(nullable(r.depthKm));
    q.addBindValue(nullable(r.magnitude));
    q.addBindValue(text(r.place));
    q.addBindValue(text(r.maxIntensity));
    q.addBindValue(r.isFinal ? 1 : 0);
    q.addBindValue(r.isCancel ? 1 : 0);
    q.addBindValue(r.isTraining ? 1 : 0);
    q.addBindValue(r.isAssumption ? 1 : 0);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }

    // Seconds between the first report's arrival and the S wave at home,
    // both on the feed's clock.
    const EewReport &s = w.report;
    // Example: S arrival at 60 000, first receipt at 40 000 local with an offset of 2 000 gives
    // 18.0 s. The value is negative when the first report came after the S wave, and NULL without
    // a home.
    QVariant warningSeconds;
    if (w.home.hasHome)
        warningSeconds = double(w.home.sArrivalMs - (w.firstReceivedMs + w.clockOffsetMs)) / 1000.0;
    QSqlQuery u(db);
    u.prepare(QStringLiteral(
        "INSERT INTO eew_warning (warning_id, origin_ms, agency, place, lat, lon, mag, reports, intensity, degree, "
        "warning_s, state, is_training, first_received_ms, updated_ms) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (warning_id) DO UPDATE SET origin_ms = excluded.origin_ms, agency = excluded.agency, "
        "place = excluded.place, lat = excluded.lat, lon = excluded.lon, mag = excluded.mag, "
        "reports = excluded.reports, intensity = excluded.intensity, degree = excluded.degree, "
        "warning_s = excluded.warning_s, state = excluded.state, is_training = excluded.is_training, "
        "updated_ms = excluded.updated_ms"));
    u.addBindValue(text(w.warningId));
    u.addBindValue(s.originMs);
    u.addBindValue(text(s.agency));
    u.addBindValue(text(s.place));
    u.addBindValue(nullable(s.lat));
    u.addBindValue(nullable(s.lon));
    u.addBindValue(nullable(s.magnitude));
    u.addBindValue(w.reportCount);
    u.addBindValue(w.home.hasHome ? QVariant(w.home.intensity) : QVariant());
    u.addBindValue(w.home.degree);
    u.addBindValue(warningSeconds);
    u.addBindValue(int(w.state));
    u.addBindValue(w.isTraining ? 1 : 0);
    u.addBindValue(w.firstReceivedMs);
    // updated_ms is the receipt time of the report being stored.
    u.addBindValue(r.receivedMs);
    if (!u.exec()) {
        m_error = u.lastError().text();
        return false;
    }
    return true;
}

QList<EewRecordRow> EewStore::records(int limit, bool withTraining)
{
    QList<EewRecordRow> out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Newest origin first, with warning_id breaking ties for a stable order. Training rows are
    // left out unless asked for. On failure, an empty list is returned and m_error is set.
    q.prepare(QStringLiteral("SELECT ") + kRecordColumns + QStringLiteral(" FROM eew_warning")
              + (withTraining ? QString() : QStringLiteral(" WHERE is_training = 0"))
              + QStringLiteral(" ORDER BY origin_ms DESC, warning_id LIMIT ?"));
    q.addBindValue(limit);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(readRecord(q));
    return out;
}

QList<EewReport> EewStore::reports(const QString &warningId)
{
    QList<EewReport> out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral(
        "SELECT agency, event_id, report_num, origin_ms, issued_ms, received_ms, lat, lon, depth_km, mag, place, "
        "max_intensity, is_final, is_cancel, is_training, is_assumption FROM eew_report WHERE warning_id = ? "
        "ORDER BY received_ms, id"));
    q.addBindValue(warningId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        EewReport r;
        r.agency = q.value(0).toString();
        r.eventId = q.value(1).toString();
        r.reportNum = q.value(2).toInt();
        r.originMs = q.value(3).toLongLong();
        r.issuedMs = q.value(4).toLongLong();
        r.receivedMs = q.value(5).toLongLong();
        r.lat = realOrNan(q.value(6));
        r.lon = realOrNan(q.value(7));
        r.depthKm = realOrNan(q.value(8));
        r.magnitude = realOrNan(q.value(9));
        r.place = q.value(10).toString();
        r.maxIntensity = q.value(11).toString();
        r.isFinal = q.value(12).toInt() != 0;
        r.isCancel = q.value(13).toInt() != 0;
        r.isTraining = q.value(14).toInt() != 0;
        r.isAssumption = q.value(15).toInt() != 0;
        out.append(r);
    }
    return out;
}

std::optional<EewRecordRow> EewStore::warningFor(qint64 originMs, double lat, double lon, double magnitude)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Candidates are non-training warnings whose origin is within ±60 s. Among those within 100 km
    // and 1.0 magnitude, the closest origin time wins; on a tie, the first row read is kept.
    q.prepare(QStringLiteral("SELECT ") + kRecordColumns + QStringLiteral(", lat, lon FROM eew_warning WHERE "
                                                                          "origin_ms BETWEEN ? AND ? AND is_training = 0"));
    q.addBindValue(originMs - 60000);
    q.addBindValue(originMs + 60000);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    std::optional<EewRecordRow> best;
    while (q.next()) {
        const EewRecordRow r = readRecord(q);
        const double wlat = q.value(11).toDouble();
        const double wlon = q.value(12).toDouble();
        if (EewDistanceKm(lat, lon, wlat, wlon) > 100 || std::fabs(r.magnitude - magnitude) > 1.0 + 1e-9)
            continue;
        if (!best || std::llabs(r.originMs - originMs) < std::llabs(best->originMs - originMs))
            best = r;
    }
    return best;
}
