#pragma once

// A coarse outline of China (the mainland, Hainan and Taiwan), made by
// tools/make-china-outline. Coastal waters lie outside it.
struct OutlinePoint {
    double lon;
    double lat;
};

extern const OutlinePoint kChinaOutline[];
extern const int kChinaRingStarts[];
extern const int kChinaRingCount;

// Whether the point lies inside the outline (even-odd rule over all rings).
bool InChina(double lat, double lon);
