/*
 * Decides whether a point lies inside the stored outline: points outside its bounding box are
 * refused at once, and the rest are ray cast against every ring.
 */
#include "base/catalogue/ChinaOutline.h"

bool InChina(double lat, double lon)
{
    // Quick refusal outside the outline's box (73-135 E, 18-54 N).
    if (!(lat >= 18 && lat <= 54 && lon >= 73 && lon <= 135))
        return false;
    bool inside = false;
    for (int ring = 0; ring < kChinaRingCount; ++ring) {
        const int begin = kChinaRingStarts[ring];
        const int end = kChinaRingStarts[ring + 1];
        // j trails i and starts at the ring's last point, so the closing edge of each ring is
        // tested too.
        for (int i = begin, j = end - 1; i < end; j = i++) {
            const OutlinePoint &a = kChinaOutline[i];
            const OutlinePoint &b = kChinaOutline[j];
            if ((a.lat > lat) != (b.lat > lat)
                && lon < (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat) + a.lon)
                inside = !inside;
        }
    }
    return inside;
}
