#include "support/HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

FetchResult Fetch(const FetchRequest &request)
{
    FetchResult result;
    if (!request.url.isValid() || request.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        result.error = QStringLiteral("无效的地址: %1").arg(request.url.toString());
        return result;
    }

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setAutoDeleteReplies(false);

    QNetworkRequest httpRequest(request.url);
    httpRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    httpRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    httpRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    httpRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    const std::unique_ptr<QNetworkReply> reply(manager.get(httpRequest));
    QNetworkReply *const raw = reply.get();
    const char *const tooLargeFlag = "quorvaneTooLarge";
    // An announced or received size over the cap ends the transfer at once.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, tooLargeFlag, maxBytes = request.maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes) {
                             raw->setProperty(tooLargeFlag, true);
                             raw->abort();
                         }
                     });

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(request.timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    const bool timedOut = !reply->isFinished();
    deadline.stop();

    if (timedOut) {
        // Stop listening before aborting: the abort emits finished at once.
        raw->disconnect();
        raw->abort();
        result.error = QStringLiteral("读取超时: %1").arg(request.url.toString());
        return result;
    }
    if (raw->property(tooLargeFlag).toBool()) {
        result.error = QStringLiteral("数据过大: %1").arg(request.url.toString());
        return result;
    }

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (result.status == 0 || (reply->error() != QNetworkReply::NoError && result.status < 300)) {
        result.error = reply->errorString();
        return result;
    }
    if (result.status < 200 || result.status > 299) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result.error = QStringLiteral("HTTP/1.1 %1 %2").arg(result.status).arg(reason).trimmed();
        return result;
    }
    result.body = reply->readAll();
    if (result.body.size() > request.maxBytes) {
        result.body.clear();
        result.error = QStringLiteral("数据过大: %1").arg(request.url.toString());
        return result;
    }
    result.ok = true;
    return result;
}
