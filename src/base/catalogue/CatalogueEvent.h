#pragma once

#include <QString>
#include <QtNumeric>

class QSqlQuery;

// An event's shown values, as one row of the `events` table holds them.
struct CatalogueEventValues {
    qint64 id = 0;
    qint64 timeMs = 0;       // origin time, UTC
    double lat = 0;
    double lon = 0;
    double depthKm = qQNaN();
    double mag = 0;
    QString magType;
    QString place;
    QString placeZh;         // Chinese place where a source gives one
    QString url;
    bool inChina = false;
    QString sources;

    QString shownPlace() const { return placeZh.isEmpty() ? place : placeZh; }
};

// The columns ReadEventValues expects first, in its order.
inline constexpr char kEventValueColumns[] =
    "id, time_ms, lat, lon, depth_km, mag, mag_type, place, place_zh, url, in_china, sources";

// The shown values from the current row of a query that selected
// kEventValueColumns first.
CatalogueEventValues ReadEventValues(const QSqlQuery &q);
