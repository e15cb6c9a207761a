#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cmath>

// One source's report of one quake, as read from its feed and checked.
struct FeedReport {
    QString source;                  // "USGS", "EMSC", "CENC"
    QString sourceId;                // the source's own event id
    qint64 timeMs = 0;               // origin time, UTC ms
    double lat = 0;
    double lon = 0;
    double depthKm = std::nan("");   // NaN when the feed gives none
    double mag = 0;
    QString magType;
    QString place;                   // as the source names it
    QString placeZh;                 // Chinese place name, where the source gives one
    QString url;                     // the source's page of the event
    QString status;                  // "reviewed", "automatic"... where given
    int tsunami = -1;                // 0/1, -1 when not given
    qint64 updatedMs = 0;            // the source's last revision, 0 when not given
};

// What a parser made of one answer: the good reports, one log line per
// refused item, and whether the answer as a whole was refused.
struct ParsedFeed {
    QList<FeedReport> reports;
    QStringList rejected;
    bool refused = false;
};

// What a parser needs beside the bytes.
struct ParseContext {
    qint64 nowMs = 0;        // UTC ms: times more than a day after it are refused
    QString linkBase;        // base for event pages a feed gives no link for
};

Q_DECLARE_METATYPE(FeedReport)
