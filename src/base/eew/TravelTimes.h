#pragma once

// First-arrival P and S travel times of the ak135 Earth model, from a table
// made by tools/make-traveltimes (source depths 0..700 km, epicentral
// distances 0..3000 km), interpolated linearly in depth and distance.
struct TravelTime {
    double pSeconds = 0;
    double sSeconds = 0;
};

// `depthKm` NaN (unknown) counts as 10 km; depths are clamped to 0..700 km.
// Beyond 3000 km the times grow with the table's last slope.
TravelTime EewTravelTimes(double depthKm, double distanceKm);

// The generated table (TravelTimeData.cpp).
namespace TravelTimeData {
extern const int kDepthCount;
extern const int kDistanceCount;
extern const double kSecondsPerStep;
extern const double kDepthsKm[];
extern const double kDistancesKm[];
extern const unsigned short kP[];   // [depth * kDistanceCount + distance]
extern const unsigned short kS[];
} // namespace TravelTimeData
