/*
 * Fills an event's shown values from the current row of a query by column position, in the order
 * kEventValueColumns gives.
 */
#include "base/catalogue/CatalogueEvent.h"

#include <QSqlQuery>
#include <QVariant>

CatalogueEventValues ReadEventValues(const QSqlQuery &q)
{
    CatalogueEventValues e;
    e.id = q.value(0).toLongLong();
    e.timeMs = q.value(1).toLongLong();
    e.lat = q.value(2).toDouble();
    e.lon = q.value(3).toDouble();
    // A NULL depth becomes NaN, so an unknown depth is not read as 0 km.
    e.depthKm = q.value(4).isNull() ? qQNaN() : q.value(4).toDouble();
    e.mag = q.value(5).toDouble();
    e.magType = q.value(6).toString();
    e.place = q.value(7).toString();
    e.placeZh = q.value(8).toString();
    e.url = q.value(9).toString();
    e.inChina = q.value(10).toInt() != 0;
    e.sources = q.value(11).toString();
    return e;
}
