#pragma once

#include "base/catalogue/AlarmRules.h"
#include "base/catalogue/CatalogueSettings.h"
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
    QString place;           // the event's Chinese place name
    qint64 timeMs = 0;       // origin time, UTC ms
    double distanceKm = std::nan("");   // from home, NaN when no home is set
    AlarmRule rule = AlarmRule::None;
};

// What became of one answer of a source, or of one part of it.
struct IngestOutcome {
    QString key;                 // the source
    bool good = false;           // read and stored (possibly with single items refused)
    bool writeFailed = false;    // read, but the database did not take it: to be tried again
    int reports = 0;             // reports read
    QList<qint64> changed;       // events that are new or changed
    QList<AlarmNotice> alarms;
    QStringList log;             // monitor-log lines
};

// What became of the catalogue database when it was opened.
struct CatalogueDatabaseNotice {
    enum Action {
        Opened,        // as it was
        Replaced,      // the file was broken: kept under another name, a new one made in its place
        Unavailable,   // neither it nor a new one could be opened: nothing is stored
    };
    Action action = Opened;
    QString path;      // the database file
    QString keptAs;    // Replaced: where the broken file now lies
    QString error;     // what SQLite said

    // One sentence for the user; empty when Opened.
    QString text() const;
};

Q_DECLARE_METATYPE(AlarmNotice)
Q_DECLARE_METATYPE(IngestOutcome)
Q_DECLARE_METATYPE(CatalogueDatabaseNotice)

// Reads, stores and judges the answers of the sources, with a database
// connection of its own: use it on one thread only. Hands back values only.
class ReportIngest
{
public:
    explicit ReportIngest(const QString &databasePath, const CatalogueSettings &settings = {});
    ~ReportIngest();

    // Opens the database; call on the ingest's thread before ingest. A file
    // that is not a sound database is left as it is, renamed beside a new
    // one. False when no database could be opened.
    bool open();
    QString error() const;
    CatalogueDatabaseNotice databaseNotice() const { return m_notice; }

    // The alarm rules and the home, as the user last set them.
    void setSettings(const CatalogueSettings &settings) { m_settings = settings; }
    const CatalogueSettings &settings() const { return m_settings; }

    // An answer read and waiting to be stored in parts.
    struct Answer {
        QString key;
        QList<FeedReport> reports;
        int next = 0;             // the first report not stored yet
        qint64 nowMs = 0;
        bool failed = false;
        bool done() const { return failed || next >= reports.size(); }
    };

    // Reads one answer of the source `key`: the outcome tells of refusals
    // (and is final when the answer was refused); the answer is what is left
    // to store.
    IngestOutcome read(const QString &key, const QByteArray &bytes, const ParseContext &context, Answer *answer);
    // Stores up to `maxReports` more reports of the answer in a transaction
    // of their own and judges their events; the outcome tells of this part.
    IngestOutcome storePart(Answer &answer, int maxReports);
    // read() and storePart() at once.
    IngestOutcome ingest(const QString &key, const QByteArray &bytes, const ParseContext &context);

    // Existing databases get their events' Chinese names in steps: whether
    // there is a step left, and the next step.
    bool namesPending() const;
    bool fillNames();

private:
    bool openStore(const QString &path);
    void answerFinished();

    QString m_path;
    QString m_openError;
    CatalogueSettings m_settings;
    CatalogueDatabaseNotice m_notice;
    std::unique_ptr<CatalogueStore> m_store;
    int m_openAnswers = 0;       // answers read and not yet stored in full
    bool m_writeFailing = false; // the last write failed (told once per run of them)
    QSet<QString> m_logged;      // refusals already logged: each once per run
};
