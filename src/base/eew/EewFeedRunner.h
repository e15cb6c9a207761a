#pragma once

#include "base/eew/EewRules.h"
#include "base/eew/EewTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

class EewStore;
class FeedPolls;
class QWebSocket;
struct FetchResult;

// Runs the early-warning feeds on the thread it lives on. The websocket
// "/all_eew" is the main path; on every (re)connection and while it is down
// the six HTTP endpoints are asked every 5 s with conditional requests (a
// longer wait after errors, as the catalogue's feeds), so that no report is
// missed across a reconnect. Heartbeats are answered with "ping"; when
// nothing came for 90 s a "ping" is sent, and the socket is opened again when
// no "pong" follows. Every report goes through the book (the rules) and into
// the record; the warnings leave as values.
class EewFeedRunner : public QObject
{
    Q_OBJECT

public:
    // Reads the feeds' addresses (sources.ini): create it on the thread that
    // reads the settings, then move it.
    explicit EewFeedRunner(const QString &databasePath, QObject *parent = nullptr);
    ~EewFeedRunner() override;

    // Milliseconds per second of the intervals, waits and back-off (tests run
    // the schedule faster). Before start().
    void setTimeScale(int msPerSecond) { m_msPerSecond = msPerSecond; }
    // The epicentre's province (the regions lookup). Before start().
    void setProvinceLookup(EewProvinceLookup lookup) { m_book.setProvinceLookup(std::move(lookup)); }

    // Opens the record and starts the feeds. Call on the runner's thread.
    void start();
    // Closes the socket and stops every timer and fetch. On the runner's thread.
    void stop();

    // Settings and home take effect with the next report (with `enabled`
    // false no report is shown or kept; the drill still plays). Queued calls
    // from the user-interface thread are welcome.
    Q_INVOKABLE void setSettings(const EewSettings &settings);
    Q_INVOKABLE void setHome(bool set, double lat, double lon);
    // Plays the drill (three reports near home) through the same rules; not
    // recorded. Without a home nothing happens but a log line.
    Q_INVOKABLE void playDrill();
    // The record's list "预警记录" (answered by `records`).
    Q_INVOKABLE void requestRecords(int limit, bool withTraining);
    // Every report of a recorded warning, answered by `warningReports`, so
    // that the window can show it again.
    Q_INVOKABLE void requestWarningReports(const QString &warningId);

    qint64 clockOffsetMs() const { return m_offsetMs; }

Q_SIGNALS:
    // A warning appeared or changed (see EewWarning: speak, alarm, isNew).
    void warningChanged(const EewWarning &warning);
    // The record changed (a report was kept).
    void recordChanged();
    void records(const QList<EewRecordRow> &rows);
    void warningReports(const QString &warningId, const QList<EewReport> &reports);
    // One line for the monitor log: a refused message, a feed failure.
    void logLine(const QString &line);
    // The websocket connected or lost.
    void connectionChanged(bool connected);
    // The feed's clock minus this machine's changed (by more than 100 ms).
    void clockOffsetChanged(qint64 offsetMs);
    void databaseFailed(const QString &error);

private:
    struct Poll {
        int feed = 0;          // index into kEewFeeds
        QUrl url;
        int errors = 0;
        QByteArray etag;
        QByteArray lastModified;
        QByteArray lastBody;   // an unchanged answer is not read again
    };

    qint64 now() const;
    qint64 scaled(qint64 seconds) const { return seconds * m_msPerSecond; }
    void poll(int index);
    void fetched(int index, const FetchResult &result);
    void schedule(int index, qint64 delayMs);
    void pollAll();
    void openPush();
    void pushUp();
    void pushDown();
    void pushMessage(const QString &text);
    void quietCheck();
    void handleReport(const EewReport &report, bool fromPush);
    void addClockSample(qint64 serverMs, qint64 localMs, bool wholeSeconds);
    void drillStep();

    int m_msPerSecond = 1000;
    EewBook m_book;
    EewHome m_home;
    std::unique_ptr<EewStore> m_store;
    bool m_storeOpen = false;
    std::vector<Poll> m_polls;
    FeedPolls *m_feedPolls = nullptr;   // the polls' timers and fetches, numbered as m_polls
    QUrl m_pushUrl;
    QWebSocket *m_socket = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_quietTimer = nullptr;   // nothing heard for 90 s: ping; no pong: reconnect
    QTimer *m_expireTimer = nullptr;
    QTimer *m_drillTimer = nullptr;
    bool m_pushOpen = false;
    bool m_pingSent = false;
    bool m_stopped = false;
    int m_pushFailures = 0;
    bool m_pushDelivered = false;   // the open connection delivered a message
    qint64 m_pushUpMs = 0;          // when it opened
    qint64 m_lastHeardMs = 0;
    QList<EewClockSample> m_clock;
    qint64 m_offsetMs = 0;
    QList<QPair<qint64, EewReport>> m_drill;   // steps still to play, delays from m_drillStartMs
    qint64 m_drillStartMs = 0;
};
