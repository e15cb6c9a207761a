#pragma once

#include "base/catalogue/CatalogueTypes.h"
#include "base/catalogue/ReportIngest.h"
#include "base/catalogue/SourceWatchdog.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <vector>

class FetchEngine;
class QWebSocket;
struct FetchResult;

// Runs the catalogue's sources on the thread it lives on: polls each polled
// feed on its interval through one fetch engine (conditional requests, a
// longer wait after errors), keeps the push socket connected (and polls its
// feed while it is not), hands every answer to the ingest step and watches the
// sources. The user-interface thread gets values only.
class FeedRunner : public QObject
{
    Q_OBJECT

public:
    // Reads the feeds' addresses (sources.ini): create it on the thread that
    // reads the settings, then move it.
    explicit FeedRunner(const QString &databasePath, QObject *parent = nullptr);
    ~FeedRunner() override;

    // Milliseconds per second of the sources' intervals, waits and back-off
    // (tests make the schedule run faster). Set before start().
    void setTimeScale(int msPerSecond) { m_msPerSecond = msPerSecond; }

    // Opens the database and starts every source. Call on the runner's thread.
    void start();
    // Closes the socket and stops every timer and fetch. Call on the runner's thread.
    void stop();

    // The wait before the next try of a polled source after `errors` failed
    // tries in a row: the interval, doubled for each error, at most 10 min.
    static qint64 retryDelayMs(qint64 intervalMs, int errors);
    // The wait before reconnecting the push after `failures` failed tries in
    // a row: 1, 2, 4 ... s, at most 60 s.
    static qint64 reconnectDelayMs(int failures);

Q_SIGNALS:
    void ingested(const IngestOutcome &outcome);
    void statesChanged(const QList<SourceState> &states);
    // A watchdog line; `balloon` when it should also show on the tray.
    void watchdogNotice(const QString &line, bool balloon);
    void databaseFailed(const QString &error);
    // For tests: the push socket connected or lost.
    void pushConnected(bool connected);

private:
    struct Poll {
        int feed = 0;          // index into kCatalogueFeeds
        int watch = 0;         // index in the watchdog
        QUrl url;
        QTimer *timer = nullptr;
        quint64 fetch = 0;     // running fetch, 0 when none
        int errors = 0;
        qint64 lastTryMs = 0;
        bool resting = false;
        QByteArray etag;
        QByteArray lastModified;
    };

    qint64 now() const;
    qint64 scaled(qint64 seconds) const { return seconds * m_msPerSecond; }
    void poll(int index);
    void fetched(quint64 id, const FetchResult &result);
    void schedule(Poll &p, qint64 delayMs);
    void setPollResting(bool resting);
    void openPush();
    void pushUp();
    void pushDown();
    void pushMessage(const QString &text);
    void pingPush();
    bool deliver(const QString &source, const QByteArray &bytes);
    void answered(int watch, bool good);
    void watch();

    QString m_linkBase;
    int m_msPerSecond = 1000;
    ReportIngest *m_ingest = nullptr;   // owned
    FetchEngine *m_engine = nullptr;
    std::vector<Poll> m_polls;
    SourceWatchdog m_watchdog;
    QTimer *m_watchTimer = nullptr;

    QUrl m_pushUrl;
    int m_pushFeed = -1;
    int m_pushWatch = -1;
    int m_pushFailures = 0;
    bool m_pushOpen = false;
    bool m_pongAwaited = false;
    bool m_stopped = false;
    QList<SourceState> m_lastStates;   // as last handed out
    QWebSocket *m_socket = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_pingTimer = nullptr;
};
