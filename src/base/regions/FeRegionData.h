#pragma once

#include <QtGlobal>

// The Flinn-Engdahl regionalisation's run-length rows, made by
// tools/make-feregion (FeRegionData.cpp).
namespace FeRegionData {

constexpr int kRowsPerQuadrant = 91;   // whole degrees of latitude 0..90
constexpr int kRegionCount = 757;

extern const quint16 kRowOffset[4 * kRowsPerQuadrant + 1];
extern const quint8 kRunStart[];
extern const quint16 kRunRegion[];

} // namespace FeRegionData
