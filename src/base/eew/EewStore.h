#pragma once

#include "base/eew/EewTypes.h"

#include <QList>
#include <QString>

#include <optional>

// The record of the early warnings, in tables of their own inside the
// catalogue's database file (eew_report: every report as it came;
// eew_warning: one line per warning with what the list "预警记录" shows).
// One connection per store: each thread that uses the file makes its own.
class EewStore
{
public:
    explicit EewStore(const QString &path);
    ~EewStore();
    EewStore(const EewStore &) = delete;
    EewStore &operator=(const EewStore &) = delete;

    // Opens the file (creating the tables when missing); false with error() set.
    bool open();
    QString error() const { return m_error; }

    // Keeps a report of the warning `warningId` (once: a report already kept
    // is not kept again) and the warning's line of the record.
    bool store(const EewReport &report, const EewWarning &warning);

    // The newest warnings first, at most `limit`; training reports only
    // when asked for.
    QList<EewRecordRow> records(int limit = 200, bool withTraining = false);
    // Every report kept for a warning, in the order they came.
    QList<EewReport> reports(const QString &warningId);
    // The warning of a catalogue event: origin within 60 s, epicentre within
    // 100 km, magnitude within 1.0; the nearest in time when several.
    std::optional<EewRecordRow> warningFor(qint64 originMs, double lat, double lon, double magnitude);

private:
    bool exec(const QString &sql);

    QString m_path;
    QString m_connection;
    QString m_error;
};
