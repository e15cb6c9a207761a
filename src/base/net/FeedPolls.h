#pragma once

#include "base/net/FetchEngine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

#include <vector>

class QTimer;

// The timers and fetches of a runner's polled feeds, numbered 0 to count - 1
// in the runner's order: each feed has one single-shot timer that tells when
// it is due and at most one running fetch, all on one fetch engine. When a
// feed is asked, with what request and what its answer means stays with the
// runner. Create it on the thread that runs the feeds (it needs an event
// loop); the engine and the timers are its children.
class FeedPolls : public QObject
{
    Q_OBJECT

public:
    explicit FeedPolls(int count, QObject *parent = nullptr);

    // The feed is due in `delayMs` (at once when it is negative), in place of
    // any earlier wait.
    void schedule(int index, qint64 delayMs);
    // Drops the feed's wait; a running fetch goes on.
    void unschedule(int index);
    bool scheduled(int index) const;

    // Starts the feed's fetch (none may be running); its end comes as `fetched`.
    void fetch(int index, const FetchRequest &request);
    bool fetching(int index) const;

    // Stops every wait and drops every running fetch: a dropped fetch is
    // aborted and answers nothing.
    void stop();

Q_SIGNALS:
    void due(int index);
    // The feed's fetch ended; it is no longer fetching.
    void fetched(int index, const FetchResult &result);

private:
    void finished(quint64 id, const FetchResult &result);

    struct Feed {
        QTimer *timer = nullptr;
        quint64 fetch = 0;   // running fetch, 0 when none
    };
    FetchEngine *m_engine;
    std::vector<Feed> m_feeds;
};

// The headers that make a request conditional on the validators of the last
// answer taken: a source answers 304 when nothing changed since.
QList<QPair<QByteArray, QByteArray>> ConditionalHeaders(const QByteArray &etag, const QByteArray &lastModified);
