/*
 * Estimates the shaking at a place from a quake's magnitude and hypocentral distance, by one
 * attenuation relation per zone, and turns the result into a degree and its numeral, words and
 * colour. EewIntensityZone picks the zone from the epicentre's province and longitude.
 * EewExpectedIntensity applies that zone's coefficients. EewIntensityDegree rounds to a whole
 * degree, which the last three functions map through parallel twelve-entry tables.
 */
#include "base/eew/EewIntensity.h"

#include <algorithm>
#include <cmath>

namespace {

struct Relation {
    double a, b, c, r0;
};

// Coefficients A, B, C and R0 of I = A + B*M + C*lg(R + R0). ModerateStrong and any unlisted value
// share the fallback after the switch.
Relation relation(IntensityZone zone)
{
    switch (zone) {
    case IntensityZone::EasternStrong:
        return {3.6588, 1.3626, -3.5406, 13};
    case IntensityZone::Xinjiang:
        return {3.6113, 1.4347, -3.8477, 13};
    case IntensityZone::QinghaiTibet:
        return {3.3682, 1.2746, -3.3119, 9};
    case IntensityZone::ModerateStrong:
        break;
    }
    return {3.9440, 1.0710, -2.8450, 7};
}

struct ProvinceZone {
    const char *prefix;   // the province's name up to its kind ("四川" of "四川省")
    IntensityZone zone;
};

// North China and the belts along the plateau's eastern edge have the strong
// quakes of the east; the south, the lower Yangtze and the north-east the
// moderate ones.
constexpr ProvinceZone kProvinces[] = {
    {"新疆", IntensityZone::Xinjiang},
    {"西藏", IntensityZone::QinghaiTibet},
    {"青海", IntensityZone::QinghaiTibet},
    {"北京", IntensityZone::EasternStrong},
    {"天津", IntensityZone::EasternStrong},
    {"河北", IntensityZone::EasternStrong},
    {"山西", IntensityZone::EasternStrong},
    {"内蒙古", IntensityZone::EasternStrong},
    {"辽宁", IntensityZone::EasternStrong},
    {"山东", IntensityZone::EasternStrong},
    {"河南", IntensityZone::EasternStrong},
    {"陕西", IntensityZone::EasternStrong},
    {"宁夏", IntensityZone::EasternStrong},
    {"甘肃", IntensityZone::EasternStrong},
    {"四川", IntensityZone::EasternStrong},
    {"云南", IntensityZone::EasternStrong},
    {"台湾", IntensityZone::EasternStrong},
    {"吉林", IntensityZone::ModerateStrong},
    {"黑龙江", IntensityZone::ModerateStrong},
    {"上海", IntensityZone::ModerateStrong},
    {"江苏", IntensityZone::ModerateStrong},
    {"浙江", IntensityZone::ModerateStrong},
    {"安徽", IntensityZone::ModerateStrong},
    {"福建", IntensityZone::ModerateStrong},
    {"江西", IntensityZone::ModerateStrong},
    {"湖北", IntensityZone::ModerateStrong},
    {"湖南", IntensityZone::ModerateStrong},
    {"广东", IntensityZone::ModerateStrong},
    {"广西", IntensityZone::ModerateStrong},
    {"海南", IntensityZone::ModerateStrong},
    {"重庆", IntensityZone::ModerateStrong},
    {"贵州", IntensityZone::ModerateStrong},
    {"香港", IntensityZone::ModerateStrong},
    {"澳门", IntensityZone::ModerateStrong},
};

} // namespace

// The first table entry whose prefix starts the trimmed name wins. An empty or unlisted name, such
// as any place outside China, matches nothing and falls through to ModerateStrong.
IntensityZone EewIntensityZone(const QString &province, double lon)
{
    const QString name = province.trimmed();
    for (const ProvinceZone &p : kProvinces) {
        const QString prefix = QString::fromUtf8(p.prefix);
        if (!name.startsWith(prefix))
            continue;
        // Only these three provinces split at 103° E. A NaN longitude fails the comparison, so
        // such a province keeps its table zone.
        const bool plateauEdge = prefix == QStringLiteral("四川") || prefix == QStringLiteral("甘肃")
            || prefix == QStringLiteral("云南");
        if (plateauEdge && lon < 103)
            return IntensityZone::QinghaiTibet;
        return p.zone;
    }
    return IntensityZone::ModerateStrong;
}

// Non-finite input gives 0. A negative distance counts as 0.
double EewExpectedIntensity(double magnitude, double hypoDistanceKm, IntensityZone zone)
{
    if (!std::isfinite(magnitude) || !std::isfinite(hypoDistanceKm))
        return 0;
    const Relation r = relation(zone);
    // For example, M 6.0 at 10 km in ModerateStrong: 3.944 + 1.071*6 - 2.845*lg(17) ≈ 10.370 -
    // 3.501 = 6.869, returned as 6.9.
    const double i = r.a + r.b * magnitude + r.c * std::log10(std::max(0.0, hypoDistanceKm) + r.r0);
    return std::round(std::clamp(i, 0.0, 12.0) * 10) / 10;
}

int EewIntensityDegree(double intensity)
{
    if (!std::isfinite(intensity))
        return 1;
    // Rounds half up, so 6.5 gives 7 and 6.9 gives 7. Anything under 1.5, including 0.3, becomes
    // 1, and NaN also gives 1.
    return std::clamp(int(std::floor(intensity + 0.5)), 1, 12);
}

QString EewRomanDegree(int degree)
{
    static const char *const kRoman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
    return degree >= 1 && degree <= 12 ? QString::fromLatin1(kRoman[degree - 1]) : QString();
}

QString EewIntensityWords(int degree)
{
    static const char *const kWords[] = {"无感", "微有感", "少有感", "多有感", "惊醒", "惊慌",
                                         "房屋损坏", "建筑物破坏", "建筑物普遍破坏", "建筑物普遍摧毁", "毁灭", "山川易景"};
    return degree >= 1 && degree <= 12 ? QString::fromUtf8(kWords[degree - 1]) : QString();
}

QString EewIntensityColour(int degree)
{
    static const char *const kColours[] = {"#9aa8b8", "#7890b0", "#0062f5", "#2de161", "#1cac5d", "#ffbd2b",
                                           "#ff992b", "#fa5151", "#f4440d", "#ff000d", "#c20007", "#fd2fc2"};
    // Unlike the numeral and the words, an out-of-range degree is clamped rather than refused: 0
    // gets degree I's colour, and 15 gets XII's.
    return QString::fromLatin1(kColours[std::clamp(degree, 1, 12) - 1]);
}
