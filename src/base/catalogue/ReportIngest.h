#pragma once

#include "base/catalogue/AlarmRules.h"
#include "base/catalogue/FeedReport.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class CatalogueStore;

// An event that alarms, with what the outputs say about it.
struct AlarmNotice {
    qint64 eventId = 0;
    double mag = 0;
    QString place;           // the Chinese place where a source gives one
    qint64 timeMs = 0;       // origin time, UTC ms
    double distanceKm = std::nan("");   // from home, NaN when no home is set
    AlarmRule rule = AlarmRule::None;
};

// What became of one answer of a source.
struct IngestOutcome {
    QString key;                 // the source
    bool good = false;           // read and stored (possibly with single items refused)
    int reports = 0;             // reports read
    QList<qint64> changed;       // events that are new or changed
    QList<AlarmNotice> alarms;
    QStringList log;             // monitor-log lines
};

Q_DECLARE_METATYPE(AlarmNotice)
Q_DECLARE_METATYPE(IngestOutcome)

// The ingest step: reads, stores and judges the answers of the sources, with a
// database connection of its own: use it on one thread only. Hands back values
// only.
class ReportIngest
{
public:
    explicit ReportIngest(const QString &databasePath);
    ~ReportIngest();

    // Opens the database; call on the thread that ingests, before ingest. False
    // (with error()) when it cannot.
    bool open();
    QString error() const;

    // One answer of the source `key`. The alarm rules are read anew from
    // the settings file each time: the user may have moved the home.
    IngestOutcome ingest(const QString &key, const QByteArray &bytes, const ParseContext &context);

    // The first good answer of a source since the start is special: quakes
    // older than this are stored without alarm.
    static constexpr qint64 kNoFloodAgeMs = 30 * 60 * 1000;

private:
    QString m_path;
    QString m_openError;
    std::unique_ptr<CatalogueStore> m_store;
    QSet<QString> m_answered;    // sources that gave a good answer since the start
    QSet<QString> m_logged;      // refusals already logged: each once per run
};
