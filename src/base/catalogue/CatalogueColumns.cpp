#include "base/catalogue/CatalogueColumns.h"

#include "base/catalogue/CatalogueStore.h"

#include <cmath>

namespace {

// Text columns hold '' rather than NULL for a missing text; numbers a feed
// may leave out are NULL.
QVariant text(const QString &v)
{
    return v.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(v);
}

QVariant real(double v)
{
    return std::isnan(v) ? QVariant() : QVariant(v);
}

QVariant msOrNull(qint64 v)
{
    return v == 0 ? QVariant() : QVariant(v);
}

double realOrNan(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

} // namespace

// Each column's getter and setter side by side: the two stay in step.
#define COLUMN_TEXT(Row, field) [](const Row &r) { return text(r.field); }, [](Row &r, const QVariant &v) { r.field = v.toString(); }
#define COLUMN_REAL(Row, field) [](const Row &r) { return QVariant(r.field); }, [](Row &r, const QVariant &v) { r.field = v.toDouble(); }
#define COLUMN_OPTIONAL_REAL(Row, field) [](const Row &r) { return real(r.field); }, [](Row &r, const QVariant &v) { r.field = realOrNan(v); }
#define COLUMN_MS(Row, field) [](const Row &r) { return QVariant(r.field); }, [](Row &r, const QVariant &v) { r.field = v.toLongLong(); }
#define COLUMN_OPTIONAL_MS(Row, field) [](const Row &r) { return msOrNull(r.field); }, [](Row &r, const QVariant &v) { r.field = v.toLongLong(); }

const Columns<CatalogueEventValues> &EventValueColumns()
{
    using E = CatalogueEventValues;
    static const Columns<E> columns = {
        {"id", COLUMN_MS(E, id)},
        {"time_ms", COLUMN_MS(E, timeMs)},
        {"lat", COLUMN_REAL(E, lat)},
        {"lon", COLUMN_REAL(E, lon)},
        {"depth_km", COLUMN_OPTIONAL_REAL(E, depthKm)},
        {"mag", COLUMN_REAL(E, mag)},
        {"mag_type", COLUMN_TEXT(E, magType)},
        {"place", COLUMN_TEXT(E, place)},
        {"place_zh", COLUMN_TEXT(E, placeZh)},
        {"url", COLUMN_TEXT(E, url)},
        {"in_china", [](const E &r) { return QVariant(r.inChina ? 1 : 0); },
         [](E &r, const QVariant &v) { r.inChina = v.toInt() != 0; }},
        {"sources", COLUMN_TEXT(E, sources)},
    };
    return columns;
}

const Columns<EventRow> &EventStateColumns()
{
    using E = EventRow;
    static const Columns<E> columns = {
        {"updated_ms", COLUMN_OPTIONAL_MS(E, updatedMs)},
        {"first_seen_ms", COLUMN_MS(E, firstSeenMs)},
        {"alarmed_rule", [](const E &r) { return r.alarmedRule == AlarmRule::None ? QVariant() : QVariant(int(r.alarmedRule)); },
         [](E &r, const QVariant &v) { r.alarmedRule = AlarmRule(v.toInt()); }},
        {"alarmed_mag", [](const E &r) { return r.alarmedRule == AlarmRule::None ? QVariant() : QVariant(r.alarmedMag); },
         [](E &r, const QVariant &v) { r.alarmedMag = v.toDouble(); }},
    };
    return columns;
}

const Columns<FeedReport> &ReportColumns()
{
    using R = FeedReport;
    static const Columns<R> columns = {
        {"source", COLUMN_TEXT(R, source)},
        {"source_id", COLUMN_TEXT(R, sourceId)},
        {"time_ms", COLUMN_MS(R, timeMs)},
        {"lat", COLUMN_REAL(R, lat)},
        {"lon", COLUMN_REAL(R, lon)},
        {"depth_km", COLUMN_OPTIONAL_REAL(R, depthKm)},
        {"mag", COLUMN_REAL(R, mag)},
        {"mag_type", COLUMN_TEXT(R, magType)},
        {"place", COLUMN_TEXT(R, place)},
        {"place_zh", COLUMN_TEXT(R, placeZh)},
        {"url", COLUMN_TEXT(R, url)},
        {"status", COLUMN_TEXT(R, status)},
        {"tsunami", [](const R &r) { return r.tsunami < 0 ? QVariant() : QVariant(r.tsunami); },
         [](R &r, const QVariant &v) { r.tsunami = v.isNull() ? -1 : v.toInt(); }},
        {"updated_ms", COLUMN_OPTIONAL_MS(R, updatedMs)},
    };
    return columns;
}

const QStringList &ReportHistoryColumns()
{
    static const QStringList columns = {
        QStringLiteral("time_ms"), QStringLiteral("lat"),      QStringLiteral("lon"),
        QStringLiteral("depth_km"), QStringLiteral("mag"),     QStringLiteral("mag_type"),
        QStringLiteral("place"),   QStringLiteral("updated_ms"),
    };
    return columns;
}
