#pragma once

#include "base/eew/EewTypes.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The rules of the early warnings, as pure functions over values, and the
// book that applies them to the stream of reports. Times: `nowMs` is this
// machine's clock; the feed's clock is nowMs + clockOffsetMs.

// The province of a point: a Chinese province name ("四川省"), empty outside
// China or when unknown. Given by the caller (the regions lookup).
using EewProvinceLookup = std::function<QString(double lat, double lon)>;

// Great-circle distance in km (mean Earth radius 6371 km).
double EewDistanceKm(double lat1, double lon1, double lat2, double lon2);

// Reports of two different agencies of one quake: origin times within 30 s,
// epicentres within 100 km, magnitudes within 1.0. Drills never join real
// reports.
bool EewSameQuake(const EewReport &a, const EewReport &b);

// The agency whose reports a warning shows, from the epicentre's province:
// Sichuan's bureau in Sichuan, Fujian's in Fujian, Chongqing's in Chongqing,
// Taiwan's in Taiwan, Japan's in Japan (by its seas and islands, when the
// province is empty), the national network elsewhere.
QString EewPreferredAgency(const QString &province, double lat, double lon);

// Distance, arrival times and expected intensity at home; hasHome false
// without one. Unknown depth counts as 10 km.
EewHomeResult EewHomeFor(const EewReport &report, const EewHome &home, const QString &province);

// Too late to warn: the S wave passed home more than 60 s before `feedNowMs`,
// or the origin is more than 5 minutes before it.
bool EewIsStale(const EewReport &report, const EewHomeResult &home, qint64 feedNowMs);

struct EewAlarmDecision {
    EewWarning::Alarm alarm = EewWarning::Silent;
    EewWarning::QuietReason reason = EewWarning::NotQuiet;
};
// Whether a warning sounds: never for training reports or stale ones, only
// when one of its agencies is chosen to alarm, and then with sound and voice
// when the expected degree at home reaches the setting or home lies within
// the setting's distance. Without a home it shows silently. `agencies`: every
// agency that reported the quake.
EewAlarmDecision EewDecideAlarm(const EewReport &shown, const QStringList &agencies, const EewHomeResult &home,
                                const EewSettings &settings, qint64 feedNowMs);

// Whether an update speaks again: the first alarm does; later ones only when
// the expected degree rose by one or more since the last spoken one.
bool EewSpeakAgain(bool spokenBefore, int spokenDegree, int degree);

// Seconds until the S wave reaches home: its arrival (feed clock) minus now
// on the feed's clock.
double EewCountdownSeconds(qint64 sArrivalMs, qint64 localNowMs, qint64 clockOffsetMs);
// Whether the clock offset is worth telling the user ("本机时钟偏差 N 秒，已校正").
bool EewClockOffsetNotable(qint64 clockOffsetMs);

// One reading of the feed's clock: its time stamp and this machine's clock
// when it arrived. A Date header counts whole seconds (`wholeSeconds`).
struct EewClockSample {
    qint64 serverMs = 0;
    qint64 localMs = 0;
    bool wholeSeconds = false;
};
// The feed's clock minus this machine's, from the recent samples: the median
// of the millisecond stamps (heartbeats, pongs) when there are any, else of
// the Date headers (each taken at the middle of its second). 0 without samples.
qint64 EewEstimateClockOffset(const QList<EewClockSample> &samples);

// The drill: three reports of a M6.0 quake 80 km north-east of home, 10 km
// deep, the first `firstAfterMs` after the origin; each with the delay after
// `startMs` at which it should be handed to the book.
QList<QPair<qint64, EewReport>> EewDrillScenario(const EewHome &home, qint64 startMs);

// Keeps the warnings of the last minutes and applies the rules to each new
// report. Plain values in and out; deterministic for a given clock.
class EewBook
{
public:
    struct Outcome {
        enum Kind {
            Shown,     // `warning` is new or changed and should be shown
            Hidden,    // accepted and recorded, not shown: training without drills asked,
                       // or stale when it first came
            Ignored,   // not newer than what was seen, or a cancel of an unknown quake
        };
        Kind kind = Ignored;
        EewWarning warning;   // Shown and Hidden
        QString reason;       // Ignored: why, as one log line
    };

    void setSettings(const EewSettings &settings) { m_settings = settings; }
    const EewSettings &settings() const { return m_settings; }
    void setHome(const EewHome &home) { m_home = home; }
    void setProvinceLookup(EewProvinceLookup lookup) { m_province = std::move(lookup); }

    Outcome add(const EewReport &report, qint64 nowMs, qint64 clockOffsetMs);
    // Drops warnings without a report for `idleMs`.
    void expire(qint64 nowMs, qint64 idleMs = 10 * 60 * 1000);
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        QString warningId;
        QHash<QString, EewReport> byAgency;     // newest report of each agency
        QHash<QString, int> lastNum;            // quake key -> last report number seen
        int reportCount = 0;
        bool spoken = false;
        int spokenDegree = 0;
        bool isDrill = false;
        bool shown = false;                     // handed out as Shown once
        qint64 firstReceivedMs = 0;
        qint64 lastReceivedMs = 0;
        QString newestAgency;
    };
    Entry *find(const EewReport &report);
    EewWarning build(Entry &e, qint64 nowMs, qint64 clockOffsetMs);
    QString province(double lat, double lon) const;

    EewSettings m_settings;
    EewHome m_home;
    EewProvinceLookup m_province;
    QList<Entry> m_entries;
};
