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

#include <deque>
#include <vector>

class FeedPolls;
class QWebSocket;
struct FetchResult;

// Runs the catalogue's sources on the thread it lives on: polls each polled
// feed on its interval through one fetch engine (conditional requests, a
// longer wait after errors), keeps the push socket connected (and polls its
// feed while it is not), hands every answer to the worker and watches the
// sources. Big answers are stored in parts, each a transaction of its own
// that returns to the event loop, so that the push and the other sources are
// never held back by one of them. The user-interface thread gets values only.
class FeedRunner : public QObject
{
    Q_OBJECT

public:
    // Reads the feeds' addresses (sources.ini): create it on the thread that
    // reads the settings, then move it.
    explicit FeedRunner(const QString &databasePath, const CatalogueSettings &settings = {},
                        QObject *parent = nullptr);
    ~FeedRunner() override;

    // Milliseconds per second of the sources' intervals, waits and back-off
    // (tests make the schedule run faster). Set before start().
    void setTimeScale(int msPerSecond) { m_msPerSecond = msPerSecond; }

    // Opens the database and starts every source. Call on the runner's thread.
    void start();
    // Closes the socket and stops every timer and fetch. Call on the runner's thread.
    void stop();
    // The user changed the alarm rules or the home: the next answers are
    // judged by these. Call on the runner's thread (a queued call).
    void setSettings(const CatalogueSettings &settings);

    // Reports stored per transaction of a big answer.
    static constexpr int kReportsPerPart = 1000;

    // The wait before the next try of a polled source after `errors` failed
    // tries in a row: the interval, doubled for each error, at most 10 min.
    static qint64 retryDelayMs(qint64 intervalMs, int errors);
    // The wait before reconnecting the push after `failures` failed tries in
    // a row: 1, 2, 4 ... s, at most 60 s. A try failed unless its connection
    // delivered a message or stayed up a minute: a handshake alone is not
    // enough, a peer that closes at once is asked less and less often.
    static qint64 reconnectDelayMs(int failures);

Q_SIGNALS:
    void ingested(const IngestOutcome &outcome);
    void statesChanged(const QList<SourceState> &states);
    // A watchdog line; `balloon` when it should also show on the tray.
    void watchdogNotice(const QString &line, bool balloon);
    void databaseFailed(const QString &error);
    // The database was not opened as it was (see CatalogueDatabaseNotice);
    // sent once, at start.
    void databaseNotice(const CatalogueDatabaseNotice &notice);
    // Events of an older database got their Chinese names (the names'
    // migration ended).
    void namesFilled();
    // For tests: the push socket connected or lost.
    void pushConnected(bool connected);

private:
    struct Poll {
        int feed = 0;          // index into kCatalogueFeeds
        int watch = 0;         // index in the watchdog
        QUrl url;
        int errors = 0;
        qint64 lastTryMs = 0;
        bool resting = false;
        bool storing = false;  // its last answer is being stored
        QByteArray etag;
        QByteArray lastModified;
    };

    qint64 now() const;
    qint64 scaled(qint64 seconds) const { return seconds * m_msPerSecond; }
    void poll(int index);
    void fetched(int index, const FetchResult &result);
    void polled(int index, bool good, const QByteArray &etag, const QByteArray &lastModified,
                const QString &problem = QString());
    void storeNextPart();
    void flushPush();
    void fillNames();
    void schedule(int index, qint64 delayMs);
    void setPollResting(bool resting);
    void openPush();
    void pushUp();
    void pushDown();
    void pushError();
    void pushMessage(const QString &text);
    void pingPush();
    ParseContext context() const;
    void pushDelivered(bool good);
    void answered(int watch, bool good, const QString &problem = QString());
    void watch();

    QString m_linkBase;
    int m_msPerSecond = 1000;
    ReportIngest *m_ingest = nullptr;   // owned
    std::vector<Poll> m_polls;
    FeedPolls *m_feedPolls = nullptr;   // the polls' timers and fetches, numbered as m_polls
    SourceWatchdog m_watchdog;
    QTimer *m_watchTimer = nullptr;

    QUrl m_pushUrl;
    int m_pushFeed = -1;
    int m_pushWatch = -1;
    int m_pushFailures = 0;
    bool m_pushOpen = false;
    qint64 m_pushUpMs = 0;          // when the open connection opened
    bool m_pushDelivered = false;   // the open connection delivered a message
    QString m_pushProblem;          // what went wrong first in this try, empty when nothing did
    bool m_pongAwaited = false;
    bool m_stopped = false;
    QList<SourceState> m_lastStates;   // as last handed out

    // Answers of polled sources waiting to be stored, oldest first.
    struct Job {
        int poll = 0;
        ReportIngest::Answer answer;
        QStringList log;        // the reading's lines, sent with the first part
        QByteArray etag;
        QByteArray lastModified;
    };
    std::deque<Job> m_jobs;
    QTimer *m_partTimer = nullptr;
    // Push messages the database did not take yet, oldest first.
    QList<QByteArray> m_pendingPush;
    qint64 m_pendingPushBytes = 0;
    QTimer *m_pushRetryTimer = nullptr;
    QTimer *m_namesTimer = nullptr;
    QWebSocket *m_socket = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_pingTimer = nullptr;
};
