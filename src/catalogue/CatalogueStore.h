#pragma once

#include "catalogue/AlarmRules.h"
#include "catalogue/FeedReport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <optional>

// One event as the catalogue shows it.
struct EventRow {
    qint64 id = 0;
    qint64 timeMs = 0;
    double lat = 0;
    double lon = 0;
    double depthKm = std::nan("");
    double mag = 0;
    QString magType;
    QString place;
    QString placeZh;
    QString url;
    bool inChina = false;
    QString sources;
    qint64 updatedMs = 0;
    qint64 firstSeenMs = 0;
    AlarmRule alarmedRule = AlarmRule::None;
    double alarmedMag = 0;
};

// The catalogue database on one connection of its own: each thread that uses
// the file makes its own store. Reports are kept as they come; reports of one
// quake (origin times within 60 s, epicentres within 100 km, magnitudes within
// 1.0, not two of the same source) make one event, whose shown values come
// from CENC when its epicentre lies in China, else from a reviewed USGS
// report, else from the most recently revised report.
class CatalogueStore
{
public:
    explicit CatalogueStore(const QString &path);
    ~CatalogueStore();
    CatalogueStore(const CatalogueStore &) = delete;
    CatalogueStore &operator=(const CatalogueStore &) = delete;

    // Opens (creating when new) the file in WAL mode; false with error() set
    // when it cannot.
    bool open();
    QString error() const { return m_error; }

    bool begin();
    bool commit();
    void rollback();

    struct Stored {
        qint64 eventId = 0;     // 0 when the report could not be stored
        bool changed = false;   // the report is new or its values changed
    };
    // Keeps the report: a new one joins or makes an event, a known one whose
    // values changed is updated with its old values kept in report_history.
    Stored store(const FeedReport &report, qint64 nowMs);

    std::optional<EventRow> event(qint64 id);
    bool setAlarmed(qint64 id, AlarmRule rule, double mag);

    qint64 eventCount();
    qint64 reportCount();

private:
    struct Prepared;

    qint64 findEvent(const FeedReport &report);
    bool refreshEvent(qint64 id);
    bool exec(QSqlQuery &query);

    QString m_path;
    QString m_connection;
    QString m_error;
    std::unique_ptr<Prepared> m_q;
};
