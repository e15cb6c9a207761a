#pragma once

#include "LoopbackServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QWebSocket;
class QWebSocketServer;

// The early-warning feeds: the HTTP endpoints "/<agency>_eew.json" (each
// agency's latest report, with validators and a Date header) and the
// websocket "/all_eew" that carries every report with its feed's "type", a
// heartbeat on connect and every minute, and "pong" for each "ping".
//
// Scenarios play one after the other, the first `firstAfterS` seconds after
// start and then every `everyS` seconds, near `lat`/`lon`:
//   1. one quake, three reports of Sichuan's bureau (the last final);
//   2. one quake reported by Sichuan's bureau and the national network;
//   3. a Japanese report and its cancel;
//   4. a Japanese training report;
//   5. a stale report (its origin ten minutes ago).
class EewFeeds : public QObject
{
    Q_OBJECT

public:
    struct Options {
        int firstAfterS = 60;
        int everyS = 120;          // 0: only the first
        double lat = 30.57;        // where the scenarios happen (near the demo home)
        double lon = 104.07;
        bool verbose = false;
    };
    explicit EewFeeds(const Options &options, QObject *parent = nullptr);
    ~EewFeeds() override;

    bool listen(quint16 httpPort, quint16 pushPort);
    // "http://127.0.0.1:P" and "ws://127.0.0.1:P".
    QString httpBase() const;
    QString pushBase() const;
    QStringList httpPaths() const;

    // One report as the feeds write it (with "type" when `typed`); public for
    // the stand-in's own checks.
    struct Report {
        QString agency;            // "sc", "cenc", "jma" ...
        QString eventId;
        int num = 1;
        qint64 originMs = 0;
        double lat = 0;
        double lon = 0;
        double depthKm = 10;       // 0: unknown
        double mag = 0;
        QString place;
        bool isFinal = false;
        bool isCancel = false;
        bool isTraining = false;
    };
    static QByteArray message(const Report &r, bool typed);

private:
    struct Step {
        qint64 atMs;               // after the scenario's start
        Report report;
    };
    QList<Step> scenario(int index, qint64 startMs) const;
    void startScenario();
    void tick();
    void publish(const Report &r);
    void setLatest(const Report &r);
    void seedLatest();
    void onNewConnection();
    void heartbeat(QWebSocket *client);

    Options m_options;
    std::unique_ptr<LoopbackServer> m_http;
    QWebSocketServer *m_server;
    QList<QWebSocket *> m_clients;
    QMutex m_mutex;                           // the latest bodies, read on the server's thread
    QHash<QString, QByteArray> m_latest;      // agency -> body
    QHash<QString, QByteArray> m_etags;
    QList<QPair<qint64, Report>> m_pending;   // due time (ms since epoch), report
    int m_next = 0;
    QTimer m_scenarioClock;
    QTimer m_tick;
    QTimer m_heartbeat;
};
