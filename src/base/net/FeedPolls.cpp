/*
 * Keeps, for each feed index, one single-shot timer and the id of its running fetch on a shared
 * engine; a timer's timeout becomes `due` with its index, and the engine's finished is routed back
 * to the feed whose stored id matches.
 */
#include "base/net/FeedPolls.h"

#include <QTimer>

#include <algorithm>

FeedPolls::FeedPolls(int count, QObject *parent)
    : QObject(parent), m_engine(new FetchEngine(this)), m_feeds(size_t(std::max(0, count)))
{
    connect(m_engine, &FetchEngine::finished, this, &FeedPolls::finished);
    for (size_t i = 0; i < m_feeds.size(); ++i) {
        QTimer *timer = new QTimer(this);
        timer->setSingleShot(true);
        const int index = int(i);
        connect(timer, &QTimer::timeout, this, [this, index] { Q_EMIT due(index); });
        m_feeds[i].timer = timer;
    }
}

void FeedPolls::schedule(int index, qint64 delayMs)
{
    // Negative delays are clamped to 0, so the timer fires on the next event loop pass.
    m_feeds[size_t(index)].timer->start(int(std::max<qint64>(0, delayMs)));
}

void FeedPolls::unschedule(int index)
{
    m_feeds[size_t(index)].timer->stop();
}

bool FeedPolls::scheduled(int index) const
{
    return m_feeds[size_t(index)].timer->isActive();
}

void FeedPolls::fetch(int index, const FetchRequest &request)
{
    m_feeds[size_t(index)].fetch = m_engine->start(request);
}

bool FeedPolls::fetching(int index) const
{
    return m_feeds[size_t(index)].fetch != 0;
}

void FeedPolls::stop()
{
    for (Feed &feed : m_feeds) {
        feed.timer->stop();
        // A cancelled fetch brings no finished, so its id is cleared here.
        if (feed.fetch)
            m_engine->cancel(feed.fetch);
        feed.fetch = 0;
    }
}

void FeedPolls::finished(quint64 id, const FetchResult &result)
{
    auto it = std::find_if(m_feeds.begin(), m_feeds.end(), [id](const Feed &feed) { return feed.fetch == id; });
    // Ids no feed holds, such as fetches dropped by stop, are ignored.
    if (it == m_feeds.end())
        return;
    // Cleared before the signal, so a handler of fetched can start the feed's next fetch.
    it->fetch = 0;
    Q_EMIT fetched(int(it - m_feeds.begin()), result);
}

QList<QPair<QByteArray, QByteArray>> ConditionalHeaders(const QByteArray &etag, const QByteArray &lastModified)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    // Each validator adds its header only when present; with both empty the request is
    // unconditional.
    if (!etag.isEmpty())
        headers.append({QByteArrayLiteral("If-None-Match"), etag});
    if (!lastModified.isEmpty())
        headers.append({QByteArrayLiteral("If-Modified-Since"), lastModified});
    return headers;
}
