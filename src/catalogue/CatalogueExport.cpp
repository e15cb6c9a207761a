/*
 * Turns a list of catalogue events into CSV and into an indented GeoJSON FeatureCollection, one
 * record per event in list order. Small helpers format UTC times, quote CSV text and turn a NaN
 * number into an empty CSV cell or a JSON null. Each function builds its whole output in memory
 * and keeps no state between calls.
 */
#include "catalogue/CatalogueExport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

QString isoUtc(qint64 ms)
{
    // Millisecond ISO 8601 in UTC: 0 ms gives 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString csvText(const QString &text)
{
    QString t = text;
    // A spreadsheet reads a cell starting with any of these as a formula
    // (tab and carriage return too, where it trims them first).
    if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.front()))
        t.prepend(QLatin1Char('\''));
    // Quoting comes after the apostrophe, so =a,b becomes "'=a,b" with the apostrophe inside the
    // quotes; embedded quotes are doubled.
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r'))) {
        t.replace(QLatin1String("\""), QLatin1String("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

QString csvNumber(double value, int decimals)
{
    // A NaN gives an empty cell; 10.26 with one decimal gives 10.3.
    return std::isnan(value) ? QString() : QString::number(value, 'f', decimals);
}

QJsonValue jsonNumber(double value)
{
    return std::isnan(value) ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

} // namespace

QByteArray CatalogueCsv(const QList<CatalogueEvent> &events)
{
    QStringList lines{QStringLiteral("time_utc,beijing_time,lat,lon,depth_km,mag,mag_type,place,place_zh,"
                                     "sources,distance_km,url")};
    for (const CatalogueEvent &e : events) {
        lines << QStringList{isoUtc(e.timeMs),
                             BeijingTimeText(e.timeMs),
                             csvNumber(e.lat, 4),
                             csvNumber(e.lon, 4),
                             csvNumber(e.depthKm, 1),
                             csvNumber(e.mag, 1),
                             csvText(e.magType),
                             csvText(e.place),
                             csvText(e.placeZh),
                             csvText(e.sources),
                             csvNumber(e.distanceKm, 0),
                             csvText(e.url)}
                     .join(QLatin1Char(','));
    }
    // A UTF-8 byte-order mark comes first, and the lines end in CRLF, the last one included; with
    // no events only the header is written.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QByteArray CatalogueGeoJson(const QList<CatalogueEvent> &events)
{
    QJsonArray features;
    for (const CatalogueEvent &e : events) {
        // GeoJSON positions put lon first; a known depth is the third value, and an unknown one is
        // left out, not nulled.
        QJsonArray coordinates{e.lon, e.lat};
        if (!std::isnan(e.depthKm))
            coordinates.append(e.depthKm);
        QJsonObject properties{
            {QStringLiteral("id"), e.id},
            {QStringLiteral("time"), isoUtc(e.timeMs)},
            {QStringLiteral("time_ms"), e.timeMs},
            {QStringLiteral("beijing_time"), BeijingTimeText(e.timeMs)},
            {QStringLiteral("mag"), e.mag},
            {QStringLiteral("mag_type"), e.magType},
            {QStringLiteral("place"), e.place},
            {QStringLiteral("place_zh"), e.placeZh},
            {QStringLiteral("depth_km"), jsonNumber(e.depthKm)},
            {QStringLiteral("in_china"), e.inChina},
            {QStringLiteral("sources"), e.sources},
            {QStringLiteral("url"), e.url},
            {QStringLiteral("distance_km"), jsonNumber(e.distanceKm)},
        };
        // The event id is both the feature's id and one of its properties.
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("id"), e.id},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")}, {QStringLiteral("coordinates"), coordinates}}},
            {QStringLiteral("properties"), properties},
        });
    }
    const QJsonObject collection{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                 {QStringLiteral("features"), features}};
    // An empty list still gives a FeatureCollection with an empty features array.
    return QJsonDocument(collection).toJson(QJsonDocument::Indented);
}
