/*
 * Implements the merge rules as pure functions over report values: source names become bits, a
 * report is scored against candidate events, the nearest joinable event is picked, and an event's
 * reports are ranked to choose the values it shows. ChooseEvent calls MergeScore for each
 * candidate, and MergeScore uses SourceBit so that an event never takes a second report of a
 * source it already has. ShowEvent is separate from scoring: it reads only the stored reports and
 * the region lookups.
 */
#include "base/catalogue/MergeRules.h"

#include "base/catalogue/CatalogueSettings.h"
#include "base/regions/Regions.h"

#include <QStringList>

#include <cmath>

quint8 SourceBit(const QString &source)
{
    if (source == QLatin1String("USGS"))
        return kUsgsSource;
    if (source == QLatin1String("EMSC"))
        return kEmscSource;
    if (source == QLatin1String("CENC"))
        return kCencSource;
    return kOtherSource;
}

quint8 SourceMask(const QString &sources)
{
    quint8 mask = 0;
    qsizetype from = 0;
    // Using <= lets the piece after the last comma be read, and comma > from skips empty pieces.
    // Example: "CENC,EMSC" gives CENC (bit 4), then EMSC (bit 2), then from is 10 and the loop
    // ends, so the mask is 6. An empty text gives 0.
    while (from <= sources.size()) {
        qsizetype comma = sources.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            comma = sources.size();
        if (comma > from)
            mask |= SourceBit(sources.mid(from, comma - from));
        from = comma + 1;
    }
    return mask;
}

std::optional<double> MergeScore(const FeedReport &report, const MergeCandidate &event)
{
    const qint64 dt = std::abs(event.timeMs - report.timeMs);
    // Every unknown source shares kOtherSource, so two reports from sources outside the table
    // never join the same event either.
    if (dt > kMergeTimeMs || (event.sources & SourceBit(report.source)))
        return std::nullopt;
    const double dMag = std::abs(event.mag - report.mag);
    // The small tolerance lets a difference of exactly 1.0 join even when floating subtraction of
    // the two magnitudes lands a hair above it.
    if (dMag > kMergeMagnitude + 1e-9)
        return std::nullopt;
    const double km = DistanceKm(GeoPoint{report.lat, report.lon}, GeoPoint{event.lat, event.lon});
    if (km > kMergeDistanceKm)
        return std::nullopt;
    // Each term is a share of its limit, so the score lies between 0 and 3. Example: 30 s apart,
    // 50 km apart and 0.2 magnitude apart gives 0.5 + 0.5 + 0.2 = 1.2.
    return double(dt) / kMergeTimeMs + km / kMergeDistanceKm + dMag / kMergeMagnitude;
}

qint64 ChooseEvent(const FeedReport &report, const QList<MergeCandidate> &events)
{
    qint64 best = 0;
    double bestScore = 0;
    for (const MergeCandidate &e : events) {
        const std::optional<double> score = MergeScore(report, e);
        // An id of 0 means no event has been chosen yet, which is also the "none" result. On an
        // equal score the lower id wins, whatever the list order.
        if (score && (best == 0 || *score < bestScore || (*score == bestScore && e.id < best))) {
            best = e.id;
            bestScore = *score;
        }
    }
    return best;
}

ShownEvent ShowEvent(const QList<StoredReport> &reports)
{
    ShownEvent out;
    if (reports.isEmpty())
        return out;
    auto isCenc = [](const FeedReport &r) { return r.source == QLatin1String("CENC"); };

    // The loop does not stop at the first match, so the last qualifying report in stored order
    // wins. The USGS pass below works the same way.
    int shown = -1;
    for (int i = 0; i < reports.size(); ++i) {
        const FeedReport &r = reports[i].report;
        if (isCenc(r) && Regions::inChina(r.lat, r.lon, r.placeZh))
            shown = i;
    }
    if (shown < 0) {
        for (int i = 0; i < reports.size(); ++i) {
            const FeedReport &r = reports[i].report;
            if (r.source == QLatin1String("USGS") && r.status == QLatin1String("reviewed"))
                shown = i;
        }
    }
    if (shown < 0) {
        // A report with no revision time (0) falls back to when it was first seen. The >= below
        // hands ties to the later stored report.
        auto revised = [&reports](int i) {
            return reports[i].report.updatedMs ? reports[i].report.updatedMs : reports[i].firstSeenMs;
        };
        for (int i = 0; i < reports.size(); ++i) {
            if (shown < 0 || revised(i) >= revised(shown))
                shown = i;
        }
    }

    const FeedReport &r = reports[shown].report;
    QString cencName;
    QString url = r.url;
    QStringList sources;
    // The first non-empty CENC name and the first non-empty link serve as fallbacks. A shown
    // report with its own link keeps it, because url starts out non-empty.
    for (const StoredReport &s : reports) {
        if (cencName.isEmpty() && isCenc(s.report))
            cencName = s.report.placeZh;
        if (url.isEmpty())
            url = s.report.url;
        if (!sources.contains(s.report.source))
            sources.append(s.report.source);
    }
    // The shown CENC report's own name takes precedence over the first CENC name found above.
    if (isCenc(r) && !r.placeZh.isEmpty())
        cencName = r.placeZh;
    sources.sort();

    CatalogueEventValues &v = out.values;
    v.timeMs = r.timeMs;
    v.lat = r.lat;
    v.lon = r.lon;
    v.depthKm = r.depthKm;
    v.mag = r.mag;
    v.magType = r.magType;
    v.place = r.place;
    v.placeZh = cencName.isEmpty() ? Regions::chineseRegionName(r.lat, r.lon) : cencName;
    v.url = url;
    // The check uses cencName, which may be empty, not the placeZh fallback chosen above.
    v.inChina = Regions::inChina(r.lat, r.lon, cencName);
    v.sources = sources.join(QLatin1Char(','));
    out.updatedMs = r.updatedMs;
    out.shownReport = shown;
    return out;
}
