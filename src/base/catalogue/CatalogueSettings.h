#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the user lives, in degrees.
struct GeoPoint {
    double lat = 0;
    double lon = 0;
};

// The catalogue's alarm rules and the user's home. Kept in "catalogue.ini"
// beside the program: unlike the window's controls, a home set by clicking
// the map has to survive a restart.
struct CatalogueSettings {
    double anywhereMinMag = 6.0;      // any epicentre
    double chinaMinMag = 4.5;         // epicentre in China
    double nearMinMag = 3.0;          // within nearRadiusKm of home
    double nearRadiusKm = 300;
    // Quakes whose origin time is older than this when they are stored or
    // revised are shown but never alarmed.
    double alarmWindowMin = 30;
    std::optional<GeoPoint> home;     // unset by default

    // Reads AppPath("catalogue.ini"); a missing file or value gives the
    // default. A value that is not a number or lies out of its range gives the
    // default too, with one line naming the key in `problems`.
    static CatalogueSettings load(QStringList *problems = nullptr);
    // Writes every value back; false when the file cannot be written.
    bool save() const;
};

// Great-circle distance in kilometres (mean Earth radius 6371 km).
double DistanceKm(const GeoPoint &a, const GeoPoint &b);
