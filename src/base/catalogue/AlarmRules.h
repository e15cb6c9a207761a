#pragma once

#include "base/catalogue/CatalogueSettings.h"

// The alarm rules an event can meet. The value is what events.alarmed_rule
// keeps; 0 means none.
enum class AlarmRule { None = 0, NearHome = 1, China = 2, Anywhere = 3 };

// What the rules look at.
struct AlarmSubject {
    double mag = 0;
    double lat = 0;
    double lon = 0;
    bool inChina = false;
};

// The magnitude a rule asks for under `settings`.
double RuleThreshold(AlarmRule rule, const CatalogueSettings &settings);

// The strictest rule the event meets: of the rules it meets, the one that
// asks for the highest magnitude (with the defaults: anywhere 6.0 over
// China 4.5 over near home 3.0). None when it meets none.
AlarmRule MatchingRule(const AlarmSubject &event, const CatalogueSettings &settings);

// Whether an event alarms now. `alarmedRule`/`alarmedMag` are what it last
// alarmed with (None when it never did): it alarms again only when it now
// meets a stricter rule or its magnitude rose by 0.5 or more.
bool ShouldAlarm(AlarmRule rule, double mag, AlarmRule alarmedRule, double alarmedMag,
                 const CatalogueSettings &settings);
