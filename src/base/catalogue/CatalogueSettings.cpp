/*
 * Loads and saves the catalogue's alarm thresholds and the user's home point in an INI file beside
 * the program, and measures great-circle distances between points. load() starts from the struct's
 * defaults and swaps in each stored value only when it parses as a finite number inside that
 * value's range. save() writes every value and removes the home group when no home is set.
 */
#include "base/catalogue/CatalogueSettings.h"

#include "base/net/AppDir.h"

#include <QSettings>

#include <cmath>

namespace {

QString settingsPath()
{
    return AppPath(QStringLiteral("catalogue.ini"));
}

// A stored number, or `fallback` when it is missing, not a number or outside
// [low, high]: the file is the user's to edit.
double readNumber(const QSettings &ini, const QString &key, double fallback, double low, double high)
{
    bool ok = false;
    // The value is read as text and then parsed, so a key holding any stored type gives one path.
    // A non-number gives ok false, and a parsed NaN or infinity fails isfinite.
    const double v = ini.value(key).toString().toDouble(&ok);
    return ok && std::isfinite(v) && v >= low && v <= high ? v : fallback;
}

} // namespace

CatalogueSettings CatalogueSettings::load()
{
    const QSettings ini(settingsPath(), QSettings::IniFormat);
    CatalogueSettings s;
    s.anywhereMinMag = readNumber(ini, QStringLiteral("alarm/anywhere_min_mag"), s.anywhereMinMag, -2, 10);
    s.chinaMinMag = readNumber(ini, QStringLiteral("alarm/china_min_mag"), s.chinaMinMag, -2, 10);
    s.nearMinMag = readNumber(ini, QStringLiteral("alarm/near_min_mag"), s.nearMinMag, -2, 10);
    s.nearRadiusKm = readNumber(ini, QStringLiteral("alarm/near_radius_km"), s.nearRadiusKm, 1, 20000);
    // NaN as the fallback marks a missing or bad coordinate. The home is set only when both
    // coordinates are valid, so a latitude without a longitude is ignored.
    const double lat = readNumber(ini, QStringLiteral("home/lat"), qQNaN(), -90, 90);
    const double lon = readNumber(ini, QStringLiteral("home/lon"), qQNaN(), -180, 180);
    if (!std::isnan(lat) && !std::isnan(lon))
        s.home = GeoPoint{lat, lon};
    return s;
}

bool CatalogueSettings::save() const
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("alarm/anywhere_min_mag"), anywhereMinMag);
    ini.setValue(QStringLiteral("alarm/china_min_mag"), chinaMinMag);
    ini.setValue(QStringLiteral("alarm/near_min_mag"), nearMinMag);
    ini.setValue(QStringLiteral("alarm/near_radius_km"), nearRadiusKm);
    if (home) {
        ini.setValue(QStringLiteral("home/lat"), home->lat);
        ini.setValue(QStringLiteral("home/lon"), home->lon);
    } else {
        // Removing the whole group stops the next load() from finding an earlier home.
        ini.remove(QStringLiteral("home"));
    }
    ini.sync();
    // sync() writes at once, so the status reports whether this write reached the file.
    return ini.status() == QSettings::NoError;
}

double DistanceKm(const GeoPoint &a, const GeoPoint &b)
{
    constexpr double kEarthRadiusKm = 6371.0;
    constexpr double kRad = M_PI / 180.0;
    const double dLat = (b.lat - a.lat) * kRad;
    const double dLon = (b.lon - a.lon) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(a.lat * kRad) * std::cos(b.lat * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // The haversine formula. Rounding can push sqrt(h) just above 1 for near-antipodal points, and
    // the min keeps asin from returning NaN. Example: (0,0) to (0,1) gives dLon = 0.017453 rad, h
    // ≈ 7.615e-5, sqrt(h) ≈ 0.0087265, and 2 × 6371 × 0.0087265 ≈ 111.2 km.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}
