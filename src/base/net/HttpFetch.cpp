#include "base/net/HttpFetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <utility>

namespace {

// The user-interface thread's fetches share one engine, made at the first
// and ended with the application: a fresh network client (and the transfer
// thread each one starts) cost more than a whole local download. The engine
// keeps no cookies and no cache, so nothing of one fetch shapes the next.
FetchEngine *sharedEngine()
{
    static FetchEngine *engine = nullptr;
    if (!engine) {
        engine = new FetchEngine;
        qAddPostRoutine([] {
            delete engine;
            engine = nullptr;
        });
    }
    return engine;
}

FetchResult fetchWith(FetchEngine &engine, const FetchRequest &request)
{
    FetchResult result;
    QEventLoop loop;
    quint64 id = 0;
    // The engine lives in this thread, so its report comes straight in.
    // Other fetches may run on the same engine from handlers served while
    // this one waits: only this one's report ends the wait.
    QObject::connect(&engine, &FetchEngine::finished, &loop,
                     [&result, &loop, &id](quint64 done, const FetchResult &answer) {
                         if (done != id)
                             return;
                         result = answer;
                         loop.quit();
                     });
    id = engine.start(request);
    loop.exec();
    return result;
}

} // namespace

FetchResult Fetch(const FetchRequest &request)
{
    // A connection the shared client keeps open is taken up again by the next
    // fetch to the same server, whatever that fetch trusts: a fetch with
    // certificates of its own therefore has a client of its own.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && request.trustedCertificates.isEmpty())
        return fetchWith(*sharedEngine(), request);
    FetchEngine engine;
    return fetchWith(engine, request);
}

FetchRequest DownloadRequest(const QString &address)
{
    FetchRequest request;
    request.url = QUrl(address);
    request.timeoutMs = NetLimits::kFetchTimeoutMs;
    request.maxBytes = NetLimits::kMaxBodyBytes;
    return request;
}

namespace {

// Runs one fetch on a thread of its own while the caller waits.
class BlockingFetch : public QThread
{
public:
    explicit BlockingFetch(FetchRequest request)
        : m_request(std::move(request))
    {
    }
    const FetchResult &result() const { return m_result; }

protected:
    void run() override { m_result = Fetch(m_request); }

private:
    FetchRequest m_request;
    FetchResult m_result;
};

} // namespace

FetchResult FetchBlocking(const FetchRequest &request)
{
    BlockingFetch fetch(request);
    fetch.start();
    fetch.wait();
    return fetch.result();
}
