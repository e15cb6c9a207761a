#pragma once

#include <QtGlobal>

// China's provinces and waters, made by tools/make-china-regions
// (ChinaRegionData.cpp) from the offline base map.
namespace ChinaRegionData {

struct Province {
    const char *code;   // the base map's division code, e.g. "SC"
    const char *name;   // Chinese, UTF-8, e.g. "四川"
};

constexpr int kProvinceCount = 34;

extern const Province kProvinces[kProvinceCount];
extern const quint16 kProvinceRing[kProvinceCount + 1];
extern const quint16 kRingStart[];
extern const qint16 kRingBox[];
extern const qint16 kPoints[];

extern const int kWatersWest;
extern const int kWatersSouth;
extern const int kWatersColumns;
extern const int kWatersRows;
extern const quint16 kWatersRow[];

struct WatersRun {
    quint16 length;   // cells
    quint8 value;     // 0, kWatersLand, or 1 + a division's index
};
constexpr quint8 kWatersLand = 255;
extern const WatersRun kWatersRuns[];

} // namespace ChinaRegionData
