#pragma once

// The early warnings' values: what the engine hands the user interface.
// Plain values only (no QObject, no Gui types), copied across threads and
// through queued signals. Times are UTC milliseconds since the epoch unless
// named otherwise; colours are "#rrggbb" strings.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cmath>

// One agency's report of one quake, as read from its feed and checked.
struct EewReport {
    QString agency;              // "sc", "fj", "cq", "cenc", "cwa", "jma" (the feed without "_eew")
    QString eventId;             // the agency's event id without the "_<n>" suffix
    int reportNum = 0;           // 1, 2, ... (JMA's "Serial")
    qint64 originMs = 0;         // origin time
    qint64 issuedMs = 0;         // the agency's report time, 0 when not given
    double lat = 0;              // NaN only in a cancel that gave no place
    double lon = 0;
    double depthKm = std::nan(""); // NaN when unknown (null or 0.0 in the feed)
    double magnitude = 0;        // NaN only in a cancel that gave none
    QString place;               // plain text, control characters folded out
    QString maxIntensity;        // the agency's epicentral intensity as text ("7.1", "5弱"), empty when none
    bool isFinal = false;
    bool isCancel = false;
    bool isTraining = false;
    bool isAssumption = false;
    bool isDrill = false;        // made by the drill, never from a feed
    qint64 receivedMs = 0;       // this machine's clock when it arrived

    bool depthKnown() const { return std::isfinite(depthKm); }
    // One quake of one agency: the agency plus its event id.
    QString quakeKey() const { return agency + QLatin1Char('|') + eventId; }
};

// The user's place (the catalogue's home); unset without one.
struct EewHome {
    bool set = false;
    double lat = 0;
    double lon = 0;
};

// What a warning means for the home (the catalogue's home place).
struct EewHomeResult {
    bool hasHome = false;        // false: no countdown, no intensity
    double distanceKm = 0;       // epicentral distance
    double hypoDistanceKm = 0;   // hypocentral distance (used for the intensity)
    qint64 pArrivalMs = 0;       // P wave at home (UTC ms on the feed's clock)
    qint64 sArrivalMs = 0;       // S wave at home
    double intensity = 0;        // expected intensity, 0..12, one decimal
    int degree = 0;              // expected degree 1..12 (I..XII), 0 without a home
};

// One warning as the user interface shows it: one quake, possibly reported by
// several agencies.
struct EewWarning {
    enum State { Active, Final, Cancelled };
    enum Alarm { Silent, SoundAndVoice };
    enum QuietReason {
        NotQuiet,            // it alarms
        BelowThreshold,      // expected intensity and distance under the settings
        Stale,               // S wave passed home more than 60 s ago, or origin over 5 min old
        Training,            // a training report of the agency
        AgencyNotChosen,     // the agency is not among those that alarm
        NoHome,              // no home set: shown without countdown and without sound
    };

    QString warningId;           // stable for the life of the warning (the first quake key)
    EewReport report;            // the shown report: newest of the agency nearest to the epicentre
    QList<EewReport> others;     // the newest report of each other agency of the same quake
    int reportCount = 0;         // every report accepted for this warning, all agencies
    State state = Active;
    bool isDrill = false;        // played by the drill, marked "演练"
    bool isTraining = false;     // the shown report is a training report
    EewHomeResult home;
    Alarm alarm = Silent;
    QuietReason quietReason = NotQuiet;
    bool speak = false;          // this change should be spoken (first alarm, or degree rose by >= 1)
    bool isNew = true;           // the first emission of this warning
    qint64 clockOffsetMs = 0;    // feed clock minus this machine's clock
    qint64 firstReceivedMs = 0;  // when its first report arrived (this machine's clock)

    bool depthKnown() const { return report.depthKnown(); }
    // Unknown depth counts as this for travel times and intensity.
    static constexpr double kDefaultDepthKm = 10.0;
};

// One line of the list "预警记录".
struct EewRecordRow {
    QString warningId;
    qint64 originMs = 0;
    QString agency;
    QString place;
    double magnitude = 0;
    int reports = 0;
    double intensity = std::nan("");  // expected at home, NaN without a home
    int degree = 0;
    double warningSeconds = std::nan(""); // seconds between the first report and the S wave at home; NaN without a home
    bool isTraining = false;
    bool isDrill = false;
    bool cancelled = false;
};

// The user's settings for the early warnings (catalogue.ini, [eew]).
struct EewSettings {
    bool enabled = true;
    int alarmMinDegree = 3;          // sound and voice from this expected degree
    double alarmDistanceKm = 200;    // ... or when home is this close
    QStringList alarmAgencies { QStringLiteral("sc"), QStringLiteral("fj"), QStringLiteral("cenc"),
                                QStringLiteral("cq"), QStringLiteral("cwa") };
    bool showTraining = false;       // show training reports (drills asked for)
};

Q_DECLARE_METATYPE(EewReport)
Q_DECLARE_METATYPE(EewHome)
Q_DECLARE_METATYPE(EewHomeResult)
Q_DECLARE_METATYPE(EewWarning)
Q_DECLARE_METATYPE(EewRecordRow)
Q_DECLARE_METATYPE(EewSettings)
