#include "base/net/HttpFetch.h"

#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <utility>

FetchResult Fetch(const FetchRequest &request)
{
    FetchEngine engine;
    FetchResult result;
    QEventLoop loop;
    // The engine lives in this thread, so its report comes straight in.
    QObject::connect(&engine, &FetchEngine::finished, &loop,
                     [&result, &loop](quint64, const FetchResult &answer) {
                         result = answer;
                         loop.quit();
                     });
    engine.start(request);
    loop.exec();
    return result;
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
