#pragma once

#include "base/catalogue/CatalogueEvent.h"
#include "base/catalogue/FeedReport.h"

#include <QList>
#include <QString>

#include <optional>

// How reports of different sources become one event, and which values the
// event shows. Pure functions over report values: the store applies them to
// what it has read, the tests to tables of cases.

// The sources as bits, so that "has the event a report of this source" is one
// test. A source the table does not know gets kOtherSource.
enum SourceBits : quint8 { kUsgsSource = 1, kEmscSource = 2, kCencSource = 4, kOtherSource = 0x80 };
quint8 SourceBit(const QString &source);
// The bits of a sources text as events keep it ("CENC,EMSC,USGS").
quint8 SourceMask(const QString &sources);

// What the merge rule looks at of an event: its shown values and the sources
// that reported it.
struct MergeCandidate {
    qint64 id = 0;
    qint64 timeMs = 0;
    double lat = 0;
    double lon = 0;
    double mag = 0;
    quint8 sources = 0;
};

// Reports of one quake: origin times within 60 s, epicentres within 100 km,
// magnitudes within 1.0.
constexpr qint64 kMergeTimeMs = 60 * 1000;
constexpr double kMergeDistanceKm = 100;
constexpr double kMergeMagnitude = 1.0;

// How far the report lies from the event, when it may join it (smaller is
// nearer: time, distance and magnitude each as a share of its limit); none
// when it may not. A second report of a source the event already has is
// another quake nearby (an aftershock), never the same one.
std::optional<double> MergeScore(const FeedReport &report, const MergeCandidate &event);

// The event a new report joins: the nearest it may join, the lower id on a
// tie; 0 when it joins none and makes an event of its own.
qint64 ChooseEvent(const FeedReport &report, const QList<MergeCandidate> &events);

// A report as the store keeps it, with when the catalogue first had it.
struct StoredReport {
    FeedReport report;
    qint64 firstSeenMs = 0;
};

// The values an event shows, chosen from its reports (in the order they were
// stored) by ShowEvent.
struct ShownEvent {
    CatalogueEventValues values;   // id left 0
    qint64 updatedMs = 0;          // the shown report's revision
    int shownReport = -1;          // index in the reports; -1 when there are none
};

// The shown report: CENC's when CENC places the quake in China, else a
// reviewed USGS report, else the most recently revised one (its revision
// time, or when it was first seen). The Chinese place is CENC's county-level
// name where CENC has the event, else the Chinese name of the region at the
// shown epicentre; the link is the shown report's or the first one given;
// "in China" follows the shown epicentre and CENC's name; the sources are
// sorted.
ShownEvent ShowEvent(const QList<StoredReport> &reports);
