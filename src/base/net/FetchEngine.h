#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class FetchTransfer;

// One HTTP GET as a value: what to fetch, how long to wait at most and how
// much to accept at most.
struct FetchRequest {
    QUrl url;              // http or https
    int timeoutMs = 60000; // for the whole transfer, from start to the last byte
    // The most body bytes accepted, counted after transparent decompression:
    // a body that grows past it is cut off there and the fetch fails.
    qint64 maxBytes = 32 * 1024 * 1024;
    // Extra request headers, e.g. If-None-Match or If-Modified-Since for a
    // conditional request. An Accept-Encoding here is dropped: the engine asks
    // for gzip itself and decodes it, so the cap always sees decoded bytes.
    QList<QPair<QByteArray, QByteArray>> headers;
    // A redirect answer is a failure unless this is set.
    bool followRedirects = false;
    // Certificates trusted for this fetch in addition to the system's
    // authorities (a private server's own certificate). Peers are always
    // verified.
    QList<QSslCertificate> trustedCertificates;
};

struct FetchResult {
    bool ok = false;          // a 2xx answer whose whole body arrived
    bool notModified = false; // a 304 answer to a conditional request: no body, no failure
    int status = 0;           // HTTP status, 0 when none was received
    QByteArray body;          // only when ok
    QString error;            // the failure's text, when neither ok nor notModified
    // The answer's validators, raw, for the next conditional request (empty
    // when the server sent none).
    QByteArray etag;
    QByteArray lastModified;
    // The answer's Date header, raw (empty when none): the server's clock.
    QByteArray date;
};
Q_DECLARE_METATYPE(FetchResult)

// Runs HTTP(S) fetches asynchronously with a network client of its own.
// Create it in (or move it to) the thread that should run the transfers; that
// thread needs a running event loop. Each fetch ends with exactly one
// `finished`, never from inside `start`.
//
// Bytes are taken from the connection as they arrive and counted against the
// cap; past it the transfer is aborted at once, so a body never holds much
// more than the cap in memory however fast the sender is. No proxy, no
// cookies, no cache; every reply is deleted.
class FetchEngine : public QObject
{
    Q_OBJECT

public:
    explicit FetchEngine(QObject *parent = nullptr);
    ~FetchEngine() override;

    // Starts a fetch and returns its number (never 0).
    quint64 start(const FetchRequest &request);
    // Drops a running fetch: its transfer is aborted and it reports nothing.
    void cancel(quint64 id);
    int activeCount() const { return int(m_active.size()); }

    // Tests keep every fetch on their machine: while a filter is set, a
    // request to an address it refuses fails without leaving. Set it before
    // any fetch starts; it serves every engine on every thread.
    using RequestFilter = std::function<bool(const QUrl &url)>;
    static void SetRequestFilter(RequestFilter filter);

Q_SIGNALS:
    void finished(quint64 id, const FetchResult &result);

private:
    friend class FetchTransfer;
    void complete(quint64 id, const FetchResult &result);

    QNetworkAccessManager *m_manager;
    QHash<quint64, FetchTransfer *> m_active;
    quint64 m_lastId = 0;
};
