/*
 * Answers location questions from compiled tables. feRegion walks run-length rows of one-degree
 * cells. provinceAt runs an even-odd polygon test over each division's rings, in hundredths of a
 * degree. watersCell decodes a run-length mask of 0.05-degree cells. Names come from a built-in
 * table read once on first use and from the province table. chineseRegionName combines all of
 * these: a division's land first, then the waters mask, then the Flinn-Engdahl name.
 */
#include "base/regions/Regions.h"

#include "base/regions/ChinaRegionData.h"
#include "base/regions/FeRegionData.h"

#include <QFile>
#include <QVector>

#include <cmath>

namespace Regions {

namespace {

// Longitude needs no range check because every caller normalises it afterwards.
bool validPoint(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90.0 && lat <= 90.0;
}

// [-180, 180)
double normalisedLongitude(double lon)
{
    // Examples: 190 gives fmod(370, 360) = 10, minus 180 = -170. -190 gives fmod(-10, 360) = -10,
    // plus 360 = 350, so 170. 180 gives 0, so -180.
    double l = std::fmod(lon + 180.0, 360.0);
    if (l < 0)
        l += 360.0;
    return l - 180.0;
}

struct NameTable {
    QVector<QString> english;
    QVector<QString> chinese;
};

// The table is a header line and one line per region in order:
// number<TAB>english<TAB>chinese. tools/make-feregion checks it when it is
// edited; here a bad line leaves that region without names.
NameTable readNameTable()
{
    NameTable table;
    // One extra slot so a region number indexes its names directly; slot 0 stays empty.
    table.english.resize(kFeRegionCount + 1);
    table.chinese.resize(kFeRegionCount + 1);
    QFile file(QStringLiteral(":/regions/feregion-zh.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    // The header line fails the number check and is skipped. Trimming drops a carriage return left
    // by CRLF line ends. A repeated number overwrites the earlier names.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3)
            continue;
        bool ok = false;
        const int number = fields.at(0).toInt(&ok);
        if (!ok || number < 1 || number > kFeRegionCount)
            continue;
        table.english[number] = fields.at(1).trimmed();
        table.chinese[number] = fields.at(2).trimmed();
    }
    return table;
}

const NameTable &nameTable()
{
    static const NameTable table = readNameTable();
    return table;
}

const QStringList &provinceNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const ChinaRegionData::Province &p : ChinaRegionData::kProvinces)
            list.append(QString::fromUtf8(p.name));
        return list;
    }();
    return names;
}

// Even-odd test over one division's rings; x, y in 0.01 degree.
bool insideProvince(int province, double x, double y)
{
    using namespace ChinaRegionData;
    bool inside = false;
    // kProvinceRing[p] up to kProvinceRing[p + 1] are the division's rings. Each ring has a box of
    // min x, min y, max x and max y that skips it cheaply. Parity carries across rings, so a ring
    // lying inside another ring cancels it out.
    for (int ring = kProvinceRing[province]; ring < kProvinceRing[province + 1]; ++ring) {
        const qint16 *box = kRingBox + 4 * ring;
        if (x < box[0] || x > box[2] || y < box[1] || y > box[3])
            continue;
        const int begin = kRingStart[ring];
        const int end = kRingStart[ring + 1];
        // j trails i, starting at the last vertex, so the edge that closes the ring is tested too.
        // An edge counts when it straddles the line at y and crosses it to the right of x.
        // Straddling means yi differs from yj, so the division never divides by zero.
        for (int i = begin, j = end - 1; i < end; j = i++) {
            const double xi = kPoints[2 * i], yi = kPoints[2 * i + 1];
            const double xj = kPoints[2 * j], yj = kPoints[2 * j + 1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
    }
    return inside;
}

// The words that make a Flinn-Engdahl region a part of a division
// ("新疆" + "南部").
bool isPartWord(const QString &rest)
{
    static const QStringList parts = {
        QStringLiteral("东部"), QStringLiteral("西部"), QStringLiteral("南部"),
        QStringLiteral("北部"), QStringLiteral("中部"), QStringLiteral("东北部"),
        QStringLiteral("东南部"), QStringLiteral("西北部"), QStringLiteral("西南部"),
    };
    return parts.contains(rest);
}

// The mask's value for the cell holding the point: 0 outside China,
// kWatersLand on China's land away from the sea, else 1 + the index of the
// division whose land is nearest.
int watersCell(double lat, double lon)
{
    using namespace ChinaRegionData;
    if (!validPoint(lat, lon))
        return 0;
    lon = normalisedLongitude(lon);
    // The mask's origin is in hundredths of a degree and a cell spans 5 of them. A point 1234
    // hundredths east of the origin falls in column 246.
    const double column = std::floor((lon * 100.0 - kWatersWest) / 5.0);
    const double row = std::floor((lat * 100.0 - kWatersSouth) / 5.0);
    if (column < 0 || column >= kWatersColumns || row < 0 || row >= kWatersRows)
        return 0;
    const int c = int(column);
    const int r = int(row);
    int end = 0;
    // kWatersRow[r] up to kWatersRow[r + 1] are row r's runs. Their lengths are summed until they
    // pass column c; a column past the last run reads 0.
    for (int i = kWatersRow[r]; i < kWatersRow[r + 1]; ++i) {
        end += kWatersRuns[i].length;
        if (c < end)
            return kWatersRuns[i].value;
    }
    return 0;
}

QString withoutChinaPrefix(const QString &name)
{
    static const QString china = QStringLiteral("中国");
    return name.startsWith(china) ? name.mid(china.size()) : name;
}

} // namespace

int feRegion(double lat, double lon)
{
    using namespace FeRegionData;
    if (!validPoint(lat, lon))
        return 0;
    lon = normalisedLongitude(lon);
    // Example: lat -1.0, lon -170 gives quadrant 3 (SW), row 1, column 170, and lon -180 gives
    // column 180.
    const int quadrant = (lat >= 0.0 ? 0 : 2) + (lon >= 0.0 ? 0 : 1);   // NE, NW, SE, SW
    const int row = int(std::fabs(lat));                                 // 0..90
    const int column = int(std::fabs(lon));                              // 0..180
    const int k = quadrant * kRowsPerQuadrant + row;
    int region = 0;
    // Takes the last run whose start is at or before the column. With runs starting at 0 and 40,
    // column 45 gets the second run's region. A row whose first run starts after the column leaves
    // 0.
    for (int i = kRowOffset[k]; i < kRowOffset[k + 1] && kRunStart[i] <= column; ++i)
        region = kRunRegion[i];
    return region;
}

QString feRegionEnglishName(int region)
{
    if (region < 1 || region > kFeRegionCount)
        return {};
    return nameTable().english.at(region);
}

QString feRegionChineseName(int region)
{
    if (region < 1 || region > kFeRegionCount)
        return {};
    return nameTable().chinese.at(region);
}

int provinceAt(double lat, double lon)
{
    if (!validPoint(lat, lon))
        return -1;
    lon = normalisedLongitude(lon);
    // Outside China's box no division can hold the point.
    if (lat < 15.0 || lat > 56.0 || lon < 70.0 || lon > 138.0)
        return -1;
    // Scaled to the rings' units of 0.01 degree.
    const double x = lon * 100.0;
    const double y = lat * 100.0;
    // The first division in table order that holds the point wins.
    for (int p = 0; p < kProvinceCount; ++p) {
        if (insideProvince(p, x, y))
            return p;
    }
    return -1;
}

QString provinceName(int province)
{
    if (province < 0 || province >= kProvinceCount)
        return {};
    return provinceNames().at(province);
}

bool inChinaLand(double lat, double lon)
{
    return provinceAt(lat, lon) >= 0;
}

bool inChinaWaters(double lat, double lon)
{
    return watersCell(lat, lon) != 0;
}

bool cencNamePlacesInChina(const QString &cencName)
{
    static const QStringList seas = {
        QStringLiteral("渤海"), QStringLiteral("黄海"), QStringLiteral("北黄海"),
        QStringLiteral("南黄海"), QStringLiteral("东海"), QStringLiteral("南海"),
        QStringLiteral("台湾海峡"), QStringLiteral("琼州海峡"), QStringLiteral("北部湾"),
    };
    // Only one leading "中国" is stripped, after trimming; a name that is then empty places nothing.
    const QString name = withoutChinaPrefix(cencName.trimmed());
    if (name.isEmpty())
        return false;
    for (const QString &province : provinceNames()) {
        if (name.startsWith(province))
            return true;
    }
    for (const QString &sea : seas) {
        if (name.startsWith(sea))
            return true;
    }
    return false;
}

bool inChina(double lat, double lon, const QString &cencName)
{
    // The reported name is checked first, so it puts the event in China whatever the coordinates
    // say.
    if (cencNamePlacesInChina(cencName))
        return true;
    // The mask answers for the sea and most of the land at once; the
    // divisions' outlines for cells on a land border.
    return inChinaWaters(lat, lon) || inChinaLand(lat, lon);
}

QString chineseRegionName(double lat, double lon)
{
    const int region = feRegion(lat, lon);
    if (region == 0)
        return {};
    const QString regionName = feRegionChineseName(region);
    const QString part = withoutChinaPrefix(regionName);
    const int province = provinceAt(lat, lon);
    if (province >= 0) {
        const QString name = provinceName(province);
        // "中国新疆南部" in 新疆 leaves part "新疆南部" with the rest "南部", a part word, so part is returned.
        // "中国四川" leaves an empty rest, so "四川" is returned.
        if (part.startsWith(name) && isPartWord(part.mid(name.size())))
            return part;
        return name;
    }
    // China's waters: by the nearest division, unless the region already
    // names that division's waters ("台湾东北海域").
    const int cell = watersCell(lat, lon);
    // Values 1..34 name the nearest division. 0 and kWatersLand (a land cell where no outline held
    // the point) fall through to the region's own name.
    if (cell >= 1 && cell <= kProvinceCount) {
        const QString name = provinceName(cell - 1);
        static const QString waters = QStringLiteral("海域");
        // Something must lie between the division's name and "海域", so "台湾东北海域" is kept. A name
        // that is only the division plus "海域" becomes the division plus "附近海域".
        if (part.startsWith(name) && part.size() > name.size() + waters.size() && part.endsWith(waters))
            return part;
        return name + QStringLiteral("附近海域");
    }
    return regionName;
}

} // namespace Regions
