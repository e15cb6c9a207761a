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
// [low, high]: the file is the user's to edit. A value given but not taken
// is told once in `problems`.
double readNumber(const QSettings &ini, const QString &key, double fallback, double low, double high,
                  QStringList *problems)
{
    if (!ini.contains(key))
        return fallback;
    const QString text = ini.value(key).toString().trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v) && v >= low && v <= high)
        return v;
    if (problems) {
        // The value is the user's text: shown cut short and on one line.
        QString shown = text.left(40);
        for (QChar &c : shown) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                c = QLatin1Char(' ');
        }
        problems->append(QStringLiteral("[目录] catalogue.ini 的 %1=%2 无效 (应在 %3 到 %4 之间), 改用 %5")
                             .arg(key, shown, QString::number(low), QString::number(high),
                                  std::isnan(fallback) ? QStringLiteral("未设定") : QString::number(fallback)));
    }
    return fallback;
}

} // namespace

CatalogueSettings CatalogueSettings::load(QStringList *problems)
{
    const QSettings ini(settingsPath(), QSettings::IniFormat);
    CatalogueSettings s;
    // A threshold below 0 would alarm every quake of every feed.
    s.anywhereMinMag = readNumber(ini, QStringLiteral("alarm/anywhere_min_mag"), s.anywhereMinMag, 0, 10, problems);
    s.chinaMinMag = readNumber(ini, QStringLiteral("alarm/china_min_mag"), s.chinaMinMag, 0, 10, problems);
    s.nearMinMag = readNumber(ini, QStringLiteral("alarm/near_min_mag"), s.nearMinMag, 0, 10, problems);
    s.nearRadiusKm = readNumber(ini, QStringLiteral("alarm/near_radius_km"), s.nearRadiusKm, 1, 20000, problems);
    s.alarmWindowMin = readNumber(ini, QStringLiteral("alarm/window_min"), s.alarmWindowMin, 1, 24 * 60, problems);
    const double lat = readNumber(ini, QStringLiteral("home/lat"), qQNaN(), -90, 90, problems);
    const double lon = readNumber(ini, QStringLiteral("home/lon"), qQNaN(), -180, 180, problems);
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
    ini.setValue(QStringLiteral("alarm/window_min"), alarmWindowMin);
    if (home) {
        ini.setValue(QStringLiteral("home/lat"), home->lat);
        ini.setValue(QStringLiteral("home/lon"), home->lon);
    } else {
        ini.remove(QStringLiteral("home"));
    }
    ini.sync();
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
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}
