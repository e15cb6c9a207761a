#pragma once

#include "Catalogue.h"

#include "LoopbackServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class QWebSocket;
class QWebSocketServer;

// The earthquake feeds of the three agencies, in their own formats, made from
// the stand-in's catalogue. Each source sees a quake a little differently
// (time, place, depth, magnitude), as real agencies do, and revises its
// magnitude `reviseMs` after the origin time.
namespace Feeds {

// A UTC time as ISO 8601 with tenths of a second and "Z", as the European
// feed writes it.
QString isoTime(qint64 ms);

// GeoJSON summary, past day, M2.5+ (/earthquakes/feed/v1.0/summary/2.5_day.geojson).
// `base` is the feed's own address, for the events' page links.
QByteArray usgsDay(const QList<Quake> &quakes, qint64 nowMs, qint64 reviseMs, const QString &base);
// FDSN event service answer, format=json, newest first, at most `limit`.
QByteArray emscQuery(const QList<Quake> &quakes, qint64 nowMs, qint64 reviseMs, int limit);
// One Feature of that answer, as the push service sends it in "data".
QByteArray emscFeature(const Quake &q, qint64 nowMs, qint64 reviseMs);
// Quick reports of the last 24 hours (/ajax/speedsearch?num=1): JSON in
// parentheses, numbers as strings, and a markup field that is not JSON.
QByteArray cencSpeedSearch(const QList<Quake> &quakes, qint64 nowMs);

// The USGS id of a quake ("us7000" and four more characters).
QString usgsId(const Quake &q);
// The EMSC id ("yyyyMMdd_0000nnn").
QString emscId(const Quake &q);

// gzip framing of `data` (RFC 1952).
QByteArray gzip(const QByteArray &data);

// One feed's current body with its validators. A new body gets a new ETag and
// Last-Modified; requests that carry the current ones get 304.
class Conditional
{
public:
    // Answers a request for `body`, given its If-None-Match,
    // If-Modified-Since and Accept-Encoding.
    LoopbackServer::Response answer(const QByteArray &body, const QByteArray &type, const QByteArray &ifNoneMatch,
                                    const QByteArray &ifModifiedSince, const QByteArray &acceptEncoding);

private:
    QMutex m_mutex;
    QByteArray m_body;
    QByteArray m_etag;
    QDateTime m_lastModified;
};

} // namespace Feeds

// The European push service (/standing_order/websocket): sends
// {"action":"create","data":<Feature>} for each new quake and
// {"action":"update",...} when its magnitude is revised. Quakes known at
// start are not sent.
class FeedPush : public QObject
{
    Q_OBJECT

public:
    FeedPush(Catalogue *catalogue, qint64 reviseMs, bool verbose, QObject *parent = nullptr);
    ~FeedPush() override;

    bool listen(quint16 port);
    quint16 port() const;

private:
    void onNewConnection();
    void onDisconnected();
    void check();
    void send(const char *action, const Quake &q, qint64 nowMs);

    Catalogue *m_catalogue;
    qint64 m_reviseMs;
    bool m_verbose;
    QWebSocketServer *m_server;
    QList<QWebSocket *> m_clients;
    QSet<QString> m_created;
    QSet<QString> m_revised;
    QTimer m_tick;
};
