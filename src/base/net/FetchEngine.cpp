#include "base/net/FetchEngine.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

namespace {
// How much the client may hold ahead of us: it stops reading from the
// connection while this much is waiting, so a fast sender cannot fill memory
// faster than we count.
constexpr qint64 kReadAheadBytes = 256 * 1024;

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

FetchEngine::RequestFilter &requestFilter()
{
    static FetchEngine::RequestFilter filter;
    return filter;
}
} // namespace

// One running fetch: owns its reply and its deadline.
class FetchTransfer : public QObject
{
public:
    FetchTransfer(FetchEngine *engine, quint64 id, FetchRequest request)
        : QObject(engine)
        , m_engine(engine)
        , m_id(id)
        , m_request(std::move(request))
    {
    }

    ~FetchTransfer() override { dropReply(); }

    void begin(QNetworkAccessManager *manager)
    {
        if (!m_request.url.isValid() || !isWebScheme(m_request.url) || m_request.url.host().isEmpty()) {
            FetchResult result;
            result.error = QStringLiteral("无效的地址: %1").arg(m_request.url.toString());
            m_pending = result;
            // Reported from the event loop, never from inside start().
            QTimer::singleShot(0, this, &FetchTransfer::reportPending);
            return;
        }
        if (requestFilter() && !requestFilter()(m_request.url)) {
            FetchResult result;
            result.error = QStringLiteral("地址不在本机: %1").arg(m_request.url.toString());
            m_pending = result;
            QTimer::singleShot(0, this, &FetchTransfer::reportPending);
            return;
        }

        QNetworkRequest request(m_request.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             m_request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                       : QNetworkRequest::ManualRedirectPolicy);
        request.setMaximumRedirectsAllowed(10);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        for (const auto &header : std::as_const(m_request.headers)) {
            // With a caller's Accept-Encoding the client would hand over the
            // encoded bytes undecoded.
            if (header.first.compare("accept-encoding", Qt::CaseInsensitive) == 0)
                continue;
            request.setRawHeader(header.first, header.second);
        }
        if (!m_request.trustedCertificates.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(m_request.trustedCertificates);
            request.setSslConfiguration(tls);
        }

        m_reply = manager->get(request);
        m_reply->setReadBufferSize(kReadAheadBytes);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &FetchTransfer::onMetaData);
        connect(m_reply, &QNetworkReply::readyRead, this, &FetchTransfer::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &FetchTransfer::onFinished);

        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer);
        connect(&m_deadline, &QTimer::timeout, this, &FetchTransfer::onTimeout);
        m_deadline.start(m_request.timeoutMs);
    }

    // Stops the transfer without a report.
    void abandon()
    {
        m_done = true;
        m_deadline.stop();
        dropReply();
    }

private:
    void onMetaData()
    {
        // A body announced larger than the cap is refused before it comes.
        // (With compression the announced size is the encoded one, which is
        // not larger than what decoding gives.)
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || !statusIsSuccess())
            return;
        if (length.toLongLong() > m_request.maxBytes)
            fail(tooLargeText());
        else if (m_body.isEmpty())
            m_body.reserve(length.toLongLong()); // one block instead of a copy at every doubling
    }

    void onReadyRead()
    {
        if (m_done)
            return;
        // Only a 2xx body is kept; any other answer's body is read and dropped.
        const bool keep = statusIsSuccess();
        while (m_reply->bytesAvailable() > 0) {
            const qint64 room = m_request.maxBytes - m_received;
            // Read at most one byte past the cap: enough to know it is over.
            const QByteArray piece = m_reply->read(qMin(m_reply->bytesAvailable(), room + 1));
            if (piece.isEmpty())
                break;
            m_received += piece.size();
            if (m_received > m_request.maxBytes) {
                fail(tooLargeText());
                return;
            }
            if (keep)
                m_body.append(piece);
        }
    }

    void onFinished()
    {
        if (m_done)
            return;
        onReadyRead();
        if (m_done)
            return;
        FetchResult result;
        result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.etag = m_reply->rawHeader("ETag");
        result.lastModified = m_reply->rawHeader("Last-Modified");
        result.date = m_reply->rawHeader("Date");
        if (result.status == 0 || (m_reply->error() != QNetworkReply::NoError && result.status < 300)) {
            result.error = m_reply->errorString();
        } else if (result.status == 304) {
            result.notModified = true;
        } else if (result.status < 200 || result.status > 299) {
            const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            result.error = QStringLiteral("HTTP/1.1 %1 %2").arg(result.status).arg(reason).trimmed();
        } else {
            result.ok = true;
            result.body = std::move(m_body);
        }
        finish(result);
    }

    void onTimeout()
    {
        if (!m_done)
            fail(QStringLiteral("读取超时: %1").arg(m_request.url.toString()));
    }

    void reportPending() { finish(m_pending); }

    bool statusIsSuccess() const
    {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    }

    QString tooLargeText() const { return QStringLiteral("数据过大: %1").arg(m_request.url.toString()); }

    void fail(const QString &error)
    {
        FetchResult result;
        if (m_reply)
            result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = error;
        finish(result);
    }

    void finish(const FetchResult &result)
    {
        if (m_done)
            return;
        m_done = true;
        m_deadline.stop();
        m_body.clear();
        m_body.squeeze();
        dropReply();
        m_engine->complete(m_id, result);
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        // Stop listening first: an abort reports finished at once.
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    FetchEngine *m_engine;
    quint64 m_id;
    FetchRequest m_request;
    QNetworkReply *m_reply = nullptr;
    QTimer m_deadline;
    QByteArray m_body;
    qint64 m_received = 0;
    FetchResult m_pending;
    bool m_done = false;
};

FetchEngine::FetchEngine(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    qRegisterMetaType<FetchResult>();
    m_manager->setProxy(QNetworkProxy::NoProxy);
    m_manager->setAutoDeleteReplies(false);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FetchEngine::~FetchEngine()
{
    // Transfers are children: abandon them before the client goes, so that no
    // report leaves a half-destroyed engine.
    for (FetchTransfer *transfer : std::as_const(m_active))
        transfer->abandon();
    m_active.clear();
}

void FetchEngine::SetRequestFilter(RequestFilter filter)
{
    requestFilter() = std::move(filter);
}

quint64 FetchEngine::start(const FetchRequest &request)
{
    const quint64 id = ++m_lastId;
    auto *transfer = new FetchTransfer(this, id, request);
    m_active.insert(id, transfer);
    transfer->begin(m_manager);
    return id;
}

void FetchEngine::cancel(quint64 id)
{
    FetchTransfer *transfer = m_active.take(id);
    if (!transfer)
        return;
    transfer->abandon();
    transfer->deleteLater();
}

void FetchEngine::complete(quint64 id, const FetchResult &result)
{
    FetchTransfer *transfer = m_active.take(id);
    if (!transfer)
        return;
    // The transfer is still on the stack of its own handler.
    transfer->deleteLater();
    Q_EMIT finished(id, result);
}
