#pragma once

#include <QString>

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
    std::optional<GeoPoint> home;     // unset by default

    // Reads AppPath("catalogue.ini"); a missing file or a value out of range
    // gives the default for that value.
    static CatalogueSettings load();
    // Writes every value back; false when the file cannot be written.
    bool save() const;
};

// Great-circle distance in kilometres (mean Earth radius 6371 km).
double DistanceKm(const GeoPoint &a, const GeoPoint &b);
