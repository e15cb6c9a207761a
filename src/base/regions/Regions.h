#pragma once

#include <QString>
#include <QStringList>

// Where on Earth a point lies and what it is called in Chinese, offline and
// without side effects: every function here is pure and may be called from any
// thread. Latitudes are degrees north in [-90, 90], longitudes degrees east of
// any turn (normalised to [-180, 180)); a value that is not finite or a
// latitude out of range gives 0, -1, false or an empty name.
namespace Regions {

// --- Flinn-Engdahl seismic-geographic regions (1995, 757 regions) ----------------

constexpr int kFeRegionCount = 757;

// The region number 1..757 of a point, or 0. The regions are made of whole
// one-degree cells: row = whole degrees of |latitude| (north when lat >= 0, so
// -1.0 lies in southern row 1), column = whole degrees of |longitude| (east
// when lon >= 0; -180 is western column 180).
int feRegion(double lat, double lon);

// The region's names from the program's table (feregion-zh.tsv, built in as
// ":/regions/feregion-zh.tsv"): the English name as the regionalisation
// spells it ("NEAR EAST COAST OF HONSHU, JAPAN") and the Chinese one
// ("日本本州东岸近海"). Empty for a number outside 1..757.
QString feRegionEnglishName(int region);
QString feRegionChineseName(int region);

// --- China's provinces (the offline base map's 34 provincial-level divisions) ----

constexpr int kProvinceCount = 34;

// The division whose land holds the point, 0..33, or -1 (outside, or at sea).
int provinceAt(double lat, double lon);
// A division's Chinese name as the base map labels it ("四川", "内蒙古",
// "台湾", "香港"); empty outside 0..33.
QString provinceName(int province);

// --- "In China" ------------------------------------------------------------------

// On the land of one of the 34 divisions.
bool inChinaLand(double lat, double lon);

// In the precomputed mask of China's land and waters (0.05-degree cells):
// sea within 100 km of China's land and nearer to it than to any other
// country's land, and cells of China's land that no other country's land
// reaches. Cells on a land border are left to inChinaLand().
bool inChinaWaters(double lat, double lon);

// Whether a CENC place name puts the event in China: it starts with a
// division's name ("四川", "新疆", "台湾", "内蒙古"; a leading "中国" is
// skipped) or with one of China's seas ("渤海", "黄海", "东海", "南海",
// "台湾海峡", "琼州海峡", "北部湾").
bool cencNamePlacesInChina(const QString &cencName);

// In China: on a division's land, in China's waters, or placed in China by
// CENC's name for the event (empty when CENC has not reported it).
bool inChina(double lat, double lon, const QString &cencName = {});

// --- The Chinese name of a place -------------------------------------------------

// The Chinese name of the place a quake lies at:
// - on a division's land: the division's name, or the Flinn-Engdahl region's
//   name where that region is a part of the division ("新疆南部",
//   "内蒙古西部"; "中国四川" gives "四川");
// - in China's waters (see inChinaWaters()): the nearest division's name and
//   "附近海域" ("江苏附近海域"), or the region's name where it already names
//   that division's waters ("台湾东北海域");
// - elsewhere: the Flinn-Engdahl region's Chinese name ("日本本州东岸近海",
//   "塔吉克斯坦", "南海海域").
// Empty for an invalid point.
//
// Where CENC has reported the event, its own county-level name ("四川雅安市
// 芦山县") is more precise and should be shown instead: that choice is the
// caller's, as this function knows nothing of the reports.
QString chineseRegionName(double lat, double lon);

} // namespace Regions
