#include "base/catalogue/AlarmRules.h"

namespace {
// Magnitudes come with one decimal; compare with room for rounding.
constexpr double kEpsilon = 1e-6;
} // namespace

double RuleThreshold(AlarmRule rule, const CatalogueSettings &settings)
{
    switch (rule) {
    case AlarmRule::NearHome:
        return settings.nearMinMag;
    case AlarmRule::China:
        return settings.chinaMinMag;
    case AlarmRule::Anywhere:
        return settings.anywhereMinMag;
    case AlarmRule::None:
        break;
    }
    return 1e9;
}

AlarmRule MatchingRule(const AlarmSubject &event, const CatalogueSettings &settings)
{
    AlarmRule best = AlarmRule::None;
    auto consider = [&](AlarmRule rule, bool applies) {
        if (!applies || event.mag + kEpsilon < RuleThreshold(rule, settings))
            return;
        if (best == AlarmRule::None || RuleThreshold(rule, settings) > RuleThreshold(best, settings)
            || (RuleThreshold(rule, settings) == RuleThreshold(best, settings) && int(rule) > int(best)))
            best = rule;
    };
    consider(AlarmRule::Anywhere, true);
    consider(AlarmRule::China, event.inChina);
    consider(AlarmRule::NearHome,
             settings.home && DistanceKm(*settings.home, GeoPoint{event.lat, event.lon}) <= settings.nearRadiusKm);
    return best;
}

bool ShouldAlarm(AlarmRule rule, double mag, AlarmRule alarmedRule, double alarmedMag,
                 const CatalogueSettings &settings)
{
    if (rule == AlarmRule::None)
        return false;
    if (alarmedRule == AlarmRule::None)
        return true;
    const double now = RuleThreshold(rule, settings);
    const double before = RuleThreshold(alarmedRule, settings);
    if (now > before + kEpsilon)
        return true;
    return mag + kEpsilon >= alarmedMag + 0.5;
}
