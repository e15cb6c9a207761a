#include "base/eew/TravelTimes.h"

#include <algorithm>
#include <cmath>

namespace {

// The cell of `v` in the ascending `grid`: index i with grid[i] <= v <= grid[i+1]
// (the last cell beyond the end) and the fraction within it.
void locate(const double *grid, int count, double v, int *index, double *fraction)
{
    const double *at = std::upper_bound(grid, grid + count, v);
    int i = int(at - grid) - 1;
    i = std::clamp(i, 0, count - 2);
    *index = i;
    *fraction = (v - grid[i]) / (grid[i + 1] - grid[i]);
}

double bilinear(const unsigned short *table, int di, double df, int xi, double xf)
{
    using namespace TravelTimeData;
    const auto at = [table](int d, int x) { return double(table[d * kDistanceCount + x]); };
    const double near = at(di, xi) + xf * (at(di, xi + 1) - at(di, xi));
    const double far = at(di + 1, xi) + xf * (at(di + 1, xi + 1) - at(di + 1, xi));
    return (near + df * (far - near)) * kSecondsPerStep;
}

} // namespace

TravelTime EewTravelTimes(double depthKm, double distanceKm)
{
    using namespace TravelTimeData;
    if (!std::isfinite(depthKm))
        depthKm = 10;
    depthKm = std::clamp(depthKm, kDepthsKm[0], kDepthsKm[kDepthCount - 1]);
    if (!std::isfinite(distanceKm) || distanceKm < 0)
        distanceKm = 0;
    int di = 0;
    int xi = 0;
    double df = 0;
    double xf = 0;
    locate(kDepthsKm, kDepthCount, depthKm, &di, &df);
    // Beyond the last distance the fraction exceeds 1: the last cell's slope goes on.
    locate(kDistancesKm, kDistanceCount, distanceKm, &xi, &xf);
    return TravelTime{bilinear(kP, di, df, xi, xf), bilinear(kS, di, df, xi, xf)};
}
