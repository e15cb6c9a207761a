#include "base/catalogue/CatalogueQuery.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kKmPerDegree = 111.19;   // along a meridian, mean Earth radius
// A page that reports a view wider than this many turns of the earth is not
// showing a map.
constexpr double kMaxLongitude = 4 * 360;
constexpr double kMaxZoom = 30;

} // namespace

std::optional<MapBounds> CheckedMapBounds(double south, double west, double north, double east, double zoom)
{
    // Written so that NaN fails every test.
    if (!(south >= -90 && south <= 90 && north >= -90 && north <= 90 && south <= north))
        return std::nullopt;
    if (!(std::abs(west) <= kMaxLongitude && std::abs(east) <= kMaxLongitude && west <= east))
        return std::nullopt;
    if (!(zoom >= 0 && zoom <= kMaxZoom))
        return std::nullopt;
    return MapBounds{south, west, north, east, zoom};
}

QList<LonRange> ViewLongitudes(double west, double east)
{
    if (!(east - west < 360))
        return {LonRange{-180, 180}};
    // West into [-180, 180), east the same distance further on.
    const double from = west - 360 * std::floor((west + 180) / 360);
    const double to = from + (east - west);
    if (to <= 180)
        return {LonRange{from, to}};
    return {LonRange{from, 180}, LonRange{-180, to - 360}};
}

CatalogueWhere CatalogueFilterWhere(const CatalogueFilter &f, qint64 nowMs)
{
    CatalogueWhere w;
    // The time index serves every query: rows lie in it in the order they
    // are shown, and ids grow with time, so the rows it leads to lie together
    // in the file. Left to itself SQLite takes the magnitude index for
    // "mag >= x", which visits the rows in random order (ten times slower
    // over 100,000 events); the "+" keeps it to the time index.
    QStringList terms{QStringLiteral("time_ms >= :since")};
    w.binds.insert(QStringLiteral(":since"), nowMs - f.windowMs);
    if (f.minMag > kNoMinMag) {
        terms << QStringLiteral("+mag >= :minmag");
        w.binds.insert(QStringLiteral(":minmag"), f.minMag);
    }
    if (f.area == CatalogueFilter::China)
        terms << QStringLiteral("in_china = 1");
    // Near home: a box around home that holds the circle narrows the query;
    // the exact distance is tested for each row.
    if (f.area == CatalogueFilter::NearHome) {
        if (!f.home) {
            w.none = true;   // nothing is near an unknown home
            return w;
        }
        w.nearHome = true;
        const double dLat = f.radiusKm / kKmPerDegree;
        const double lat0 = f.home->lat - dLat;
        const double lat1 = f.home->lat + dLat;
        terms << QStringLiteral("lat BETWEEN :lat0 AND :lat1");
        w.binds.insert(QStringLiteral(":lat0"), lat0);
        w.binds.insert(QStringLiteral(":lat1"), lat1);
        // The box is as wide as the circle where it is widest, at the edge
        // nearer the pole; over a pole or across 180 degrees it takes every
        // longitude.
        if (lat1 < 89 && lat0 > -89) {
            const double cosLat = std::cos(std::max(std::abs(lat0), std::abs(lat1)) * M_PI / 180.0);
            const double dLon = f.radiusKm / (kKmPerDegree * cosLat);
            if (f.home->lon - dLon > -180 && f.home->lon + dLon < 180) {
                terms << QStringLiteral("lon BETWEEN :lon0 AND :lon1");
                w.binds.insert(QStringLiteral(":lon0"), f.home->lon - dLon);
                w.binds.insert(QStringLiteral(":lon1"), f.home->lon + dLon);
            }
        }
    }
    w.sql = terms.join(QStringLiteral(" AND "));
    return w;
}

void AddViewTerms(CatalogueWhere &w, const MapBounds &view)
{
    if (w.none)
        return;
    QString terms = QStringLiteral("lat BETWEEN :vsouth AND :vnorth");
    w.binds.insert(QStringLiteral(":vsouth"), view.south);
    w.binds.insert(QStringLiteral(":vnorth"), view.north);
    const QList<LonRange> ranges = ViewLongitudes(view.west, view.east);
    if (ranges.size() == 1 && ranges[0].from <= -180 && ranges[0].to >= 180) {
        // every longitude
    } else {
        QStringList parts;
        for (int i = 0; i < ranges.size(); ++i) {
            const QString from = QStringLiteral(":vwest%1").arg(i);
            const QString to = QStringLiteral(":veast%1").arg(i);
            parts << QStringLiteral("lon BETWEEN %1 AND %2").arg(from, to);
            w.binds.insert(from, ranges[i].from);
            w.binds.insert(to, ranges[i].to);
        }
        terms += QStringLiteral(" AND (%1)").arg(parts.join(QStringLiteral(" OR ")));
    }
    w.sql = w.sql.isEmpty() ? terms : w.sql + QStringLiteral(" AND ") + terms;
}

bool NearHomeKeeps(const CatalogueFilter &f, double lat, double lon)
{
    return f.home && DistanceKm(*f.home, GeoPoint{lat, lon}) <= f.radiusKm;
}

QString CatalogueOrderBy(CatalogueOrder order, bool ascending, const std::optional<GeoPoint> &home)
{
    const QString dir = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    switch (order) {
    case CatalogueOrder::Mag:
        return QStringLiteral("mag %1, time_ms DESC, id ASC").arg(dir);
    case CatalogueOrder::Depth:
        // Unknown depths last either way.
        return QStringLiteral("depth_km IS NULL, depth_km %1, time_ms DESC, id ASC").arg(dir);
    case CatalogueOrder::Distance:
        if (home) {
            // The flat-earth distance from home (longitude across 180 degrees
            // the short way): the order of the true distances for all
            // but nearly equal ones far away.
            // The home's numbers are the program's own, checked when saved.
            const QString lat = QString::number(home->lat, 'f', 6);
            const QString lon = QString::number(home->lon, 'f', 6);
            const QString cosLat = QString::number(std::cos(home->lat * M_PI / 180.0), 'f', 8);
            const QString dLat = QStringLiteral("(lat - %1)").arg(lat);
            const QString dLon = QStringLiteral("(min(abs(lon - %1), 360 - abs(lon - %1)) * %2)").arg(lon, cosLat);
            return QStringLiteral("%1 * %1 + %2 * %2 %3, time_ms DESC, id ASC").arg(dLat, dLon, dir);
        }
        return QStringLiteral("time_ms DESC, id ASC");
    case CatalogueOrder::Time:
        return QStringLiteral("time_ms %1, id ASC").arg(dir);
    }
    return QStringLiteral("time_ms DESC, id ASC");
}

QString BeijingTimeText(qint64 utcMs)
{
    static const QTimeZone beijing(8 * 3600);
    return QDateTime::fromMSecsSinceEpoch(utcMs, beijing).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool OpenCatalogueForReading(const QString &connection, const QString &path, const char *who)
{
    if (QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen())
        return true;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        qWarning("%s: cannot open %s: %s", who, qPrintable(path), qPrintable(db.lastError().text()));
        return false;
    }
    return true;
}

bool RunCatalogueQuery(QSqlQuery &q, const QString &sql, const QVariantMap &binds, const char *who)
{
    q.setForwardOnly(true);
    q.prepare(sql);
    for (auto it = binds.begin(); it != binds.end(); ++it)
        q.bindValue(it.key(), it.value());
    if (q.exec())
        return true;
    qWarning("%s: query failed: %s", who, qPrintable(q.lastError().text()));
    return false;
}
