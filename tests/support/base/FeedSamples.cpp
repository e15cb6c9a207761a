/*
 * Turns a list of SampleQuake values into the bytes each feed answers with: a GeoJSON summary, an
 * FDSN feature collection, a single push message, and a quick-report search answer. The FDSN
 * collection and the push message share one feature builder, so their features agree field for
 * field. Every builder writes compact JSON, and times come from timeMs and, when set, updatedMs.
 * Most other fields are fixed values that only need to look plausible.
 */
#include "FeedSamples.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

// Gives ISO 8601 in UTC with milliseconds; for example, 0 becomes 1970-01-01T00:00:00.000Z.
QString iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

// A zero updatedMs means the quake was never updated, so the origin time stands in for the last
// update.
qint64 updated(const SampleQuake &q)
{
    return q.updatedMs ? q.updatedMs : q.timeMs;
}

// Depth is always 10, and the geometry carries it as a negative third coordinate (-10). The region
// name is upper-cased, so "Somewhere" becomes "SOMEWHERE".
QJsonObject emscFeature(const SampleQuake &q)
{
    QJsonObject p{{"unid", q.id},
                  {"time", iso(q.timeMs)},
                  {"lastupdate", iso(updated(q))},
                  {"lat", q.lat},
                  {"lon", q.lon},
                  {"depth", 10.0},
                  {"mag", q.mag},
                  {"magtype", "mb"},
                  {"flynn_region", q.place.toUpper()},
                  {"source_catalog", "EMSC-RTS"}};
    return QJsonObject{{"type", "Feature"},
                       {"id", q.id},
                       {"geometry", QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{q.lon, q.lat, -10.0}}}},
                       {"properties", p}};
}

} // namespace

QByteArray UsgsSummary(const QList<SampleQuake> &quakes)
{
    QJsonArray features;
    for (const SampleQuake &q : quakes) {
        // Times are epoch milliseconds written as JSON numbers. The code drops the id's first two
        // characters, so "us7000abcd" gives "7000abcd". The ids field wraps the id in commas. The
        // title joins magnitude and place, for example "M 4.5 - Somewhere".
        QJsonObject p{{"mag", q.mag},
                      {"place", q.place},
                      {"time", double(q.timeMs)},
                      {"updated", double(updated(q))},
                      {"tz", QJsonValue()},
                      {"url", "https://earthquake.usgs.gov/earthquakes/eventpage/" + q.id},
                      {"detail", "https://earthquake.usgs.gov/earthquakes/feed/v1.0/detail/" + q.id + ".geojson"},
                      {"felt", QJsonValue()},
                      {"cdi", QJsonValue()},
                      {"mmi", QJsonValue()},
                      {"alert", QJsonValue()},
                      {"status", q.status},
                      {"tsunami", 0},
                      {"sig", 300},
                      {"net", "us"},
                      {"code", q.id.mid(2)},
                      {"ids", "," + q.id + ","},
                      {"sources", ",us,"},
                      {"types", ",origin,phase-data,"},
                      {"nst", 40},
                      {"dmin", 1.2},
                      {"rms", 0.7},
                      {"gap", 50},
                      {"magType", "mb"},
                      {"type", "earthquake"},
                      {"title", QStringLiteral("M %1 - %2").arg(q.mag).arg(q.place)}};
        // Unlike the FDSN feature, this geometry's third coordinate is a positive 10.
        features.append(QJsonObject{
            {"type", "Feature"},
            {"properties", p},
            {"geometry", QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{q.lon, q.lat, 10.0}}}},
            {"id", q.id}});
    }
    // count is the number of input quakes, which equals the number of features written.
    const QJsonObject root{{"type", "FeatureCollection"},
                           {"metadata", QJsonObject{{"title", "USGS Magnitude 2.5+ Earthquakes"},
                                                    {"count", int(quakes.size())}}},
                           {"features", features}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray EmscFdsn(const QList<SampleQuake> &quakes)
{
    QJsonArray features;
    for (const SampleQuake &q : quakes)
        features.append(emscFeature(q));
    return QJsonDocument(QJsonObject{{"type", "FeatureCollection"},
                                     {"metadata", QJsonObject{{"count", int(quakes.size())}}},
                                     {"features", features}})
        .toJson(QJsonDocument::Compact);
}

QByteArray EmscPushMessage(const QString &action, const SampleQuake &quake)
{
    // The action string goes out as given, beside the same feature the FDSN collection would hold.
    return QJsonDocument(QJsonObject{{"action", action}, {"data", emscFeature(quake)}}).toJson(QJsonDocument::Compact);
}

QByteArray CencSpeedSearch(const QList<SampleQuake> &quakes)
{
    QJsonArray items;
    // A fixed UTC+8 offset makes O_TIME Beijing wall-clock time: timeMs 0 gives "1970-01-01
    // 08:00:00".
    const QTimeZone beijing(8 * 3600);
    for (const SampleQuake &q : quakes) {
        // Coordinates and magnitude are strings with fixed decimals, so lat 30.661 gives "30.66"
        // and mag 5 gives "5.0". Depth stays a plain number.
        items.append(QJsonObject{
            {"CATA_ID", q.id},
            {"O_TIME", QDateTime::fromMSecsSinceEpoch(q.timeMs, beijing).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {"EPI_LAT", QString::number(q.lat, 'f', 2)},
            {"EPI_LON", QString::number(q.lon, 'f', 2)},
            {"EPI_DEPTH", 10},
            {"M", QString::number(q.mag, 'f', 1)},
            {"AUTO_FLAG", "M"},
            {"LOCATION_C", q.place}});
    }
    // Only the item list is built as JSON. The envelope is pasted together by hand: it is wrapped
    // in parentheses, num is a string, and page holds markup whose inner quotes are not escaped.
    const QByteArray list = QJsonDocument(items).toJson(QJsonDocument::Compact);
    return "({\"num\":\"" + QByteArray::number(quakes.size()) + "\",\"shuju\":" + list
        + ",\"page\":\"<a href=\"/speedsearch?page=2\">下一页</a>\",\"jieguo\":\"ok\"})";
}
