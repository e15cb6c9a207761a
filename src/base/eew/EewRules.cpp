/*
 * Implements the warning rules as pure functions over reports, and the EewBook that groups reports
 * into warnings. A report entering EewBook::add is matched to an entry by its quake key or by
 * EewSameQuake against other agencies' reports. If it is a cancel lacking values, they are filled
 * from the report it ends. build then picks the agency to show from the newest epicentre's
 * province, computes the home result with EewHomeFor, decides the alarm with EewDecideAlarm and
 * decides speech with EewSpeakAgain. An entry's spoken and spokenDegree carry state from one build
 * to the next, and expire drops entries by idle time.
 */
#include "base/eew/EewRules.h"

#include "base/eew/EewIntensity.h"
#include "base/eew/EewParsers.h"
#include "base/eew/TravelTimes.h"

#include <algorithm>
#include <cmath>

namespace {

// Limits for EewSameQuake: origin times at most 30 s apart, epicentres at most 100 km apart,
// magnitudes at most 1.0 apart.
constexpr qint64 kSameQuakeMs = 30 * 1000;
constexpr double kSameQuakeKm = 100;
constexpr double kSameQuakeMag = 1.0;
// Limits for EewIsStale: 60 s after the S wave passed home, or 5 minutes after the origin whether
// or not there is a home.
constexpr qint64 kStaleAfterSMs = 60 * 1000;
constexpr qint64 kStaleOriginMs = 5 * 60 * 1000;
constexpr qint64 kNotableOffsetMs = 2000;
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kRad = M_PI / 180.0;

// Japan's islands and seas, as far as a Chinese province is not given.
bool inJapan(double lat, double lon)
{
    // Two latitude/longitude boxes. The bounds are inclusive except the southern box's upper
    // latitude, which is exclusive so the boxes meet at 30° without overlapping.
    return (lat >= 30 && lat <= 46 && lon >= 129 && lon <= 146) || (lat >= 24 && lat < 30 && lon >= 122.9 && lon <= 132);
}

// The order in which the agencies stand in for the preferred one.
const QStringList &fallbackOrder()
{
    // Used both as the fallback order in build and as the order of the agency list and of
    // `others`, so both always follow this sequence.
    static const QStringList order{QStringLiteral("cenc"), QStringLiteral("sc"), QStringLiteral("fj"),
                                   QStringLiteral("cq"), QStringLiteral("cwa"), QStringLiteral("jma")};
    return order;
}

} // namespace

double EewDistanceKm(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

bool EewSameQuake(const EewReport &a, const EewReport &b)
{
    // Reports of one agency never join here; within an agency, identity comes from the quake key
    // checked in EewBook::find. A drill never joins a real report.
    if (a.agency == b.agency || a.isDrill != b.isDrill)
        return false;
    // A report with a non-finite latitude or magnitude, such as a cancel without position, is
    // never matched by proximity.
    if (!std::isfinite(a.lat) || !std::isfinite(b.lat) || !std::isfinite(a.magnitude) || !std::isfinite(b.magnitude))
        return false;
    // The 1e-9 slack lets a difference of exactly 1.0 (say 6.1 against 5.1) pass despite
    // floating-point error.
    return std::llabs(a.originMs - b.originMs) <= kSameQuakeMs
        && EewDistanceKm(a.lat, a.lon, b.lat, b.lon) <= kSameQuakeKm
        && std::fabs(a.magnitude - b.magnitude) <= kSameQuakeMag + 1e-9;
}

// Only the start of the trimmed name counts, so "四川省" and "四川" both give sc. jma is chosen only
// when no province is given and the point lies in an inJapan box.
QString EewPreferredAgency(const QString &province, double lat, double lon)
{
    const QString p = province.trimmed();
    if (p.startsWith(QStringLiteral("四川")))
        return QStringLiteral("sc");
    if (p.startsWith(QStringLiteral("福建")))
        return QStringLiteral("fj");
    if (p.startsWith(QStringLiteral("重庆")))
        return QStringLiteral("cq");
    if (p.startsWith(QStringLiteral("台湾")))
        return QStringLiteral("cwa");
    if (p.isEmpty() && inJapan(lat, lon))
        return QStringLiteral("jma");
    return QStringLiteral("cenc");
}

EewHomeResult EewHomeFor(const EewReport &report, const EewHome &home, const QString &province)
{
    EewHomeResult out;
    // Without a home or a finite epicentre, the default result is returned with hasHome false.
    if (!home.set || !std::isfinite(report.lat) || !std::isfinite(report.lon))
        return out;
    out.hasHome = true;
    const double depth = report.depthKnown() ? report.depthKm : EewWarning::kDefaultDepthKm;
    out.distanceKm = EewDistanceKm(report.lat, report.lon, home.lat, home.lon);
    // The hypocentral distance feeds the intensity estimate, while travel times use depth and
    // epicentral distance. Example: 30 km away and 10 km deep gives sqrt(900 + 100) ≈ 31.6 km.
    out.hypoDistanceKm = std::sqrt(out.distanceKm * out.distanceKm + depth * depth);
    const TravelTime t = EewTravelTimes(depth, out.distanceKm);
    // Arrival times are the origin plus the rounded travel time in ms, so they are on the feed's
    // clock like originMs.
    out.pArrivalMs = report.originMs + qint64(std::llround(t.pSeconds * 1000));
    out.sArrivalMs = report.originMs + qint64(std::llround(t.sSeconds * 1000));
    // Without a finite magnitude, intensity and degree keep their defaults.
    if (std::isfinite(report.magnitude)) {
        out.intensity = EewExpectedIntensity(report.magnitude, out.hypoDistanceKm, EewIntensityZone(province, report.lon));
        out.degree = EewIntensityDegree(out.intensity);
    }
    return out;
}

// Without a home, only the 5-minute origin rule applies. Example: origin at 0 and S arrival at 20
// s; at a feed time of 81 s, 81 − 20 = 61 s > 60 s, so the warning is stale.
bool EewIsStale(const EewReport &report, const EewHomeResult &home, qint64 feedNowMs)
{
    if (feedNowMs - report.originMs > kStaleOriginMs)
        return true;
    return home.hasHome && feedNowMs - home.sArrivalMs > kStaleAfterSMs;
}

// The checks run in order: training, staleness, agency choice, home, then thresholds, and the
// first that applies sets the quiet reason. Drills pass the agency check whatever agencies are
// chosen.
EewAlarmDecision EewDecideAlarm(const EewReport &shown, const QStringList &agencies, const EewHomeResult &home,
                                const EewSettings &settings, qint64 feedNowMs)
{
    EewAlarmDecision d;
    const auto quiet = [&d](EewWarning::QuietReason why) {
        d.alarm = EewWarning::Silent;
        d.reason = why;
        return d;
    };
    if (shown.isTraining)
        return quiet(EewWarning::Training);
    if (EewIsStale(shown, home, feedNowMs))
        return quiet(EewWarning::Stale);
    const bool chosen = shown.isDrill || std::any_of(agencies.begin(), agencies.end(), [&settings](const QString &a) {
        return settings.alarmAgencies.contains(a);
    });
    if (!chosen)
        return quiet(EewWarning::AgencyNotChosen);
    if (!home.hasHome)
        return quiet(EewWarning::NoHome);
    // Either condition is enough. Example: degree 2 against a setting of 3 still sounds when home
    // is 150 km away and the distance setting is 200 km.
    if (home.degree >= settings.alarmMinDegree || home.distanceKm <= settings.alarmDistanceKm) {
        d.alarm = EewWarning::SoundAndVoice;
        d.reason = EewWarning::NotQuiet;
        return d;
    }
    return quiet(EewWarning::BelowThreshold);
}

bool EewSpeakAgain(bool spokenBefore, int spokenDegree, int degree)
{
    // Example: first spoken at degree 4, an update at degree 4 stays silent and one at degree 5
    // speaks.
    return !spokenBefore || degree >= spokenDegree + 1;
}

double EewCountdownSeconds(qint64 sArrivalMs, qint64 localNowMs, qint64 clockOffsetMs)
{
    // Positive while the S wave is still to come. Example: arrival 10 000, local now 5 000, offset
    // 2 000 gives 3.0 s.
    return double(sArrivalMs - (localNowMs + clockOffsetMs)) / 1000.0;
}

bool EewClockOffsetNotable(qint64 clockOffsetMs)
{
    return std::llabs(clockOffsetMs) > kNotableOffsetMs;
}

qint64 EewEstimateClockOffset(const QList<EewClockSample> &samples)
{
    // Millisecond stamps are preferred. Date-header samples count only when there are no
    // millisecond stamps, and each is moved 500 ms to the middle of its second.
    QList<qint64> fine;
    QList<qint64> coarse;
    for (const EewClockSample &s : samples) {
        if (s.wholeSeconds)
            coarse << s.serverMs + 500 - s.localMs;
        else
            fine << s.serverMs - s.localMs;
    }
    QList<qint64> &use = fine.isEmpty() ? coarse : fine;
    if (use.isEmpty())
        return 0;
    std::sort(use.begin(), use.end());
    const int n = int(use.size());
    // Median; with an even count, the two middle values are averaged with integer division.
    // Example: 100, 200, 300, 401 gives (200 + 300) / 2 = 250.
    return n % 2 ? use[n / 2] : (use[n / 2 - 1] + use[n / 2]) / 2;
}

QList<QPair<qint64, EewReport>> EewDrillScenario(const EewHome &home, qint64 startMs)
{
    // 80 km towards the north-east of home.
    const double bearing = 45 * kRad;
    // Destination-point formula on a sphere: home moved 80 km along a 45° bearing.
    const double delta = 80.0 / kEarthRadiusKm;
    const double lat1 = home.lat * kRad;
    const double lon1 = home.lon * kRad;
    const double lat2 = std::asin(std::sin(lat1) * std::cos(delta) + std::cos(lat1) * std::sin(delta) * std::cos(bearing));
    const double lon2 = lon1 + std::atan2(std::sin(bearing) * std::sin(delta) * std::cos(lat1),
                                          std::cos(delta) - std::sin(lat1) * std::sin(lat2));
    EewReport r;
    r.agency = QStringLiteral("cenc");
    // Putting startMs in the event id gives separate drills separate event ids.
    r.eventId = QStringLiteral("drill-%1").arg(startMs);
    r.originMs = startMs - 4000;
    // Coordinates are rounded to 0.001°, and remainder wraps the longitude into −180..180, so 181
    // becomes −179.
    r.lat = std::round(lat2 / kRad * 1000) / 1000;
    r.lon = std::round(std::remainder(lon2 / kRad, 360.0) * 1000) / 1000;
    r.depthKm = 10;
    r.place = QStringLiteral("演练震中（住地东北约80公里）");
    r.isDrill = true;
    QList<QPair<qint64, EewReport>> out;
    const double mags[] = {5.7, 6.0, 6.0};
    // Reports are handed over 0, 3 and 6 s after startMs, with magnitudes 5.7, 6.0 and 6.0; only
    // the last is final.
    for (int i = 0; i < 3; ++i) {
        EewReport ri = r;
        ri.reportNum = i + 1;
        ri.magnitude = mags[i];
        ri.issuedMs = startMs + i * 3000;
        ri.isFinal = i == 2;
        out.append({qint64(i) * 3000, ri});
    }
    return out;
}

QString EewBook::province(double lat, double lon) const
{
    // Empty when no lookup is set or the point is not finite, which EewPreferredAgency treats like
    // an unknown province.
    return m_province && std::isfinite(lat) && std::isfinite(lon) ? m_province(lat, lon) : QString();
}

EewBook::Entry *EewBook::find(const EewReport &report)
{
    const QString key = report.quakeKey();
    // First pass: an entry that has already seen this quake key.
    for (Entry &e : m_entries) {
        if (e.lastNum.contains(key))
            return &e;
    }
    // Second pass: proximity, only in entries this agency has not reported to. This keeps a
    // different quake from the same agency from merging in.
    for (Entry &e : m_entries) {
        if (e.byAgency.contains(report.agency))
            continue;
        for (const EewReport &other : std::as_const(e.byAgency)) {
            if (EewSameQuake(report, other))
                return &e;
        }
    }
    return nullptr;
}

EewBook::Outcome EewBook::add(const EewReport &incoming, qint64 nowMs, qint64 clockOffsetMs)
{
    Outcome out;
    EewReport report = incoming;
    const QString key = report.quakeKey();
    Entry *e = find(report);
    // A report number not above the last one for this key is ignored, duplicates included.
    // Example: with 3 seen, an incoming 3 or 2 is ignored.
    if (e && e->lastNum.contains(key) && report.reportNum <= e->lastNum.value(key)) {
        out.reason = QStringLiteral("[预警] %1 %2 第%3报已忽略: 不比已收到的第%4报新")
                         .arg(EewAgencyName(report.agency), report.eventId)
                         .arg(report.reportNum)
                         .arg(e->lastNum.value(key));
        return out;
    }
    // Such a report can only have been matched through its key, since EewSameQuake refuses
    // non-finite values.
    if (!std::isfinite(report.lat) || !std::isfinite(report.magnitude)) {
        // A cancel without place or size: it takes them from the report it ends.
        const auto it = e ? e->byAgency.constFind(report.agency) : QHash<QString, EewReport>::const_iterator();
        if (!e || it == e->byAgency.constEnd()) {
            out.reason = QStringLiteral("[预警] %1 %2 取消已忽略: 未收到过该地震")
                             .arg(EewAgencyName(report.agency), report.eventId);
            return out;
        }
        const EewReport &before = *it;
        // Position and depth are copied together; magnitude and place are copied separately, each
        // only when missing.
        if (!std::isfinite(report.lat)) {
            report.lat = before.lat;
            report.lon = before.lon;
            report.depthKm = before.depthKm;
        }
        if (!std::isfinite(report.magnitude))
            report.magnitude = before.magnitude;
        if (report.place.isEmpty())
            report.place = before.place;
    }
    bool isNew = false;
    if (!e) {
        // The first report's key becomes the warning id. The first receipt time is the report's
        // own when it is non-zero, otherwise nowMs.
        Entry fresh;
        fresh.warningId = key;
        fresh.isDrill = report.isDrill;
        fresh.firstReceivedMs = report.receivedMs ? report.receivedMs : nowMs;
        m_entries.append(fresh);
        e = &m_entries.back();
        isNew = true;
    }
    // This bookkeeping runs before build, so build sees this report as the newest. byAgency keeps
    // only each agency's latest report, while reportCount counts every accepted one.
    e->lastNum.insert(key, report.reportNum);
    e->byAgency.insert(report.agency, report);
    e->newestAgency = report.agency;
    e->lastReceivedMs = nowMs;
    ++e->reportCount;

    out.warning = build(*e, nowMs, clockOffsetMs);
    out.warning.isNew = isNew;
    // A warning too late to help is only recorded; one already on screen
    // goes on getting its updates.
    const bool visible = (!out.warning.isTraining || m_settings.showTraining)
        && (e->shown || out.warning.quietReason != EewWarning::Stale);
    e->shown = e->shown || visible;
    out.kind = visible ? Outcome::Shown : Outcome::Hidden;
    return out;
}

EewWarning EewBook::build(Entry &e, qint64 nowMs, qint64 clockOffsetMs)
{
    EewWarning w;
    w.warningId = e.warningId;
    w.isDrill = e.isDrill;
    w.reportCount = e.reportCount;
    w.clockOffsetMs = clockOffsetMs;
    w.firstReceivedMs = e.firstReceivedMs;

    // The province of the latest epicentre decides whose report is shown.
    const EewReport &latest = e.byAgency[e.newestAgency];
    const QString where = province(latest.lat, latest.lon);
    QString chosen = EewPreferredAgency(where, latest.lat, latest.lon);
    // If the preferred agency has not reported, the first agency in fallbackOrder that has is used
    // instead.
    if (!e.byAgency.contains(chosen)) {
        for (const QString &a : fallbackOrder()) {
            if (e.byAgency.contains(a)) {
                chosen = a;
                break;
            }
        }
    }
    w.report = e.byAgency.value(chosen);
    QStringList agencies;
    for (const QString &a : fallbackOrder()) {
        if (!e.byAgency.contains(a))
            continue;
        agencies << a;
        if (a != chosen)
            w.others.append(e.byAgency.value(a));
    }
    w.isTraining = w.report.isTraining;
    // Cancel takes precedence over final, and final over active.
    w.state = w.report.isCancel ? EewWarning::Cancelled : w.report.isFinal ? EewWarning::Final : EewWarning::Active;

    // The newest report's province is reused when it is the shown one; otherwise it is looked up
    // for the shown epicentre, which sets the intensity zone.
    const QString shownProvince = chosen == e.newestAgency ? where : province(w.report.lat, w.report.lon);
    w.home = EewHomeFor(w.report, m_home, shownProvince);
    // The feed clock's "now" is local now plus the offset.
    const EewAlarmDecision d = EewDecideAlarm(w.report, agencies, w.home, m_settings, nowMs + clockOffsetMs);
    w.alarm = d.alarm;
    w.quietReason = d.reason;

    // A cancel overrides the decision: it sounds and speaks only if this entry had spoken, and it
    // leaves spokenDegree unchanged.
    if (w.state == EewWarning::Cancelled) {
        // A cancel is spoken where the warning was.
        w.speak = e.spoken;
        w.alarm = e.spoken ? EewWarning::SoundAndVoice : EewWarning::Silent;
    } else if (w.alarm == EewWarning::SoundAndVoice && EewSpeakAgain(e.spoken, e.spokenDegree, w.home.degree)) {
        w.speak = true;
        e.spoken = true;
        e.spokenDegree = w.home.degree;
    }
    return w;
}

void EewBook::expire(qint64 nowMs, qint64 idleMs)
{
    // Drops entries whose last report came more than idleMs ago; by default that is 10 minutes.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [nowMs, idleMs](const Entry &e) { return nowMs - e.lastReceivedMs > idleMs; }),
                    m_entries.end());
}
