#include "base/net/HttpFetch.h"

#include <QEventLoop>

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
