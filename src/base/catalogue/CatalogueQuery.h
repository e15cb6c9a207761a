#pragma once

#include "base/catalogue/CatalogueSettings.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class QSqlQuery;

// Which events the catalogue sheet shows, and the SQL that picks them: shared
// by the table (on the window's thread) and the sheet's reader (on its own).

// Magnitudes at or below this are not a filter.
inline constexpr double kNoMinMag = -10;

struct CatalogueFilter {
    enum Area { All, China, NearHome };

    double minMag = kNoMinMag;
    qint64 windowMs = 7 * 24 * 3600 * 1000LL;   // events younger than this
    Area area = All;
    std::optional<GeoPoint> home;               // also gives the distance column
    double radiusKm = 300;                      // "near home"
    qint64 nowMs = 0;                           // 0: the clock at each query
};

// The part of the world a map shows, in degrees. Longitudes may run past
// +-180: a view across the antimeridian, or one that shows the world more
// than once, says so with a west below -180 or an east above 180.
struct MapBounds {
    double south = -90;
    double west = -180;
    double north = 90;
    double east = 180;
    double zoom = 0;
};

// A view as a page reports it, or nothing when a value is out of range: the
// latitudes within [-90, 90] and south <= north, the longitudes finite, within
// a few turns of the earth and west <= east, the zoom within [0, 30].
std::optional<MapBounds> CheckedMapBounds(double south, double west, double north, double east, double zoom);

// A closed range of longitudes within [-180, 180].
struct LonRange {
    double from;
    double to;
};
// The longitudes from `west` to `east` (west <= east) as ranges within
// [-180, 180]: one, two where they cross the antimeridian, or the whole
// circle where they span it.
QList<LonRange> ViewLongitudes(double west, double east);

// A WHERE clause with its values.
struct CatalogueWhere {
    QString sql;
    QVariantMap binds;
    bool nearHome = false;   // rows still need the exact distance test (NearHomeKeeps)
    bool none = false;       // the filter shows nothing
};

// The terms of the filter, "now" being `nowMs`.
CatalogueWhere CatalogueFilterWhere(const CatalogueFilter &filter, qint64 nowMs);
// Narrows `where` to the events inside `view`.
void AddViewTerms(CatalogueWhere &where, const MapBounds &view);
// For a near-home filter: the exact test the box of the WHERE clause leaves.
bool NearHomeKeeps(const CatalogueFilter &filter, double lat, double lon);

// The orders the sheet's table sorts by.
enum class CatalogueOrder { Time, Mag, Depth, Distance };
// The ORDER BY terms of an order, ties newest first; a distance order without
// a home is the time's.
QString CatalogueOrderBy(CatalogueOrder order, bool ascending, const std::optional<GeoPoint> &home);

// "yyyy-MM-dd HH:mm:ss" in Beijing time (UTC+8, no daylight saving).
QString BeijingTimeText(qint64 utcMs);

// Opens the catalogue file for reading on the named connection (made on
// first use, on the calling thread); true when it is open. The writer makes
// the file: one missing is left missing, since an empty file made here would
// be in its way. `who` names the reader in the warning of a failed open.
bool OpenCatalogueForReading(const QString &connection, const QString &path, const char *who);

// Prepares `sql` on `q` (forward only), binds `binds` and runs it; false,
// with a warning naming `who`, when it fails.
bool RunCatalogueQuery(QSqlQuery &q, const QString &sql, const QVariantMap &binds, const char *who);
