/*
 * Serves HTTP/1.1 from a thread of its own. LoopbackServer keeps the scripted answers, counters
 * and recorded requests behind one mutex. LoopbackWorker lives on the thread and owns the
 * listening socket. On readyRead the worker buffers data until the blank line, then parses the
 * method, target and headers. It asks respond() for an answer and writes that answer, either at
 * once or after a timer. ChunkPump streams chunked bodies; the only thing the pumps share with the
 * server is the open-stream counter.
 */
#include "LoopbackServer.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
// Codes not listed get the placeholder phrase, so 418 yields the status line "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
} // namespace

// Writes a chunked body as fast as the client takes it, keeping only a little
// unsent data in the socket (an endless body must not fill the server's
// memory either). A child of its socket: it goes when the socket goes.
class ChunkPump : public QObject
{
public:
    // endless is turned off for an empty body, which would otherwise loop in pump() forever,
    // writing empty chunks. The counter goes up here and down in the destructor, so openStreams()
    // counts the pumps still alive.
    ChunkPump(QTcpSocket *socket, const LoopbackServer::Response &response, QAtomicInt *openStreams)
        : QObject(socket)
        , m_socket(socket)
        , m_body(response.body)
        , m_chunkBytes(response.chunkBytes)
        , m_endless(response.endless && !response.body.isEmpty())
        , m_openStreams(openStreams)
    {
        m_openStreams->ref();
        // Each drain of the socket runs another round, so the writing keeps pace with the client.
        connect(socket, &QTcpSocket::bytesWritten, this, &ChunkPump::pump);
    }
    ~ChunkPump() override { m_openStreams->deref(); }

    void pump()
    {
        // This caps unsent data at 256 KiB per stream. The loop stops at the cap and resumes on
        // the next bytesWritten.
        constexpr qint64 kUnsentLimit = 256 * 1024;
        while (!m_finished && m_socket->state() == QAbstractSocket::ConnectedState
               && m_socket->bytesToWrite() < kUnsentLimit) {
            // When the body runs out, a finite stream writes the zero-size terminating chunk and
            // closes, while an endless one rewinds to the start.
            if (m_offset >= m_body.size()) {
                if (!m_endless) {
                    m_socket->write("0\r\n\r\n");
                    m_socket->disconnectFromHost();
                    m_finished = true;
                    return;
                }
                m_offset = 0;
            }
            // The chunk size is written in hex without padding, so 4096 bytes gives "1000\r\n".
            // The last chunk can be shorter than chunkBytes.
            const QByteArray chunk = m_body.mid(m_offset, m_chunkBytes);
            m_offset += chunk.size();
            m_socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        }
    }

private:
    QTcpSocket *m_socket;
    QByteArray m_body;
    qsizetype m_chunkBytes;
    bool m_endless;
    QAtomicInt *m_openStreams;
    qsizetype m_offset = 0;
    bool m_finished = false;
};

// Lives on the server's thread: accepts connections, parses requests and
// writes the answers.
class LoopbackWorker : public QObject
{
public:
    // A null TLS configuration gives a plain TCP server; any other gives an SSL server. Both are
    // created as children of the worker.
    LoopbackWorker(LoopbackServer *owner, const QSslConfiguration &tls)
        : m_owner(owner)
    {
        if (tls.isNull()) {
            m_server = new QTcpServer(this);
        } else {
            auto *secure = new QSslServer(this);
            secure->setSslConfiguration(tls);
            m_server = secure;
        }
        connect(m_server, &QTcpServer::newConnection, this, &LoopbackWorker::onNewConnection);
        // A TLS connection is handed over only after its handshake.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackWorker::onNewConnection);
    }

    // Returns the port actually bound, which is a free one when the argument is 0. A result of 0
    // means listening failed.
    quint16 listen(quint16 port)
    {
        return m_server->listen(QHostAddress::LocalHost, port) ? m_server->serverPort() : 0;
    }

private:
    void onNewConnection()
    {
        // Takes every pending connection. Each socket deletes itself on disconnect, and each
        // readyRead reruns serve() on that socket.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    }

    void serve(QTcpSocket *socket)
    {
        // Wait for the whole header block (requests carry no body here).
        const QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
        // Partial data is kept in the socket's "pending" property until a header block is
        // complete. Anything after the blank line is dropped when the property is cleared.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("pending", pending);
            return;
        }
        socket->setProperty("pending", QByteArray());
        // Splitting on '\n' and trimming accepts both CRLF and bare LF. For example, "GET /a?b=c
        // HTTP/1.1" gives method GET, path /a and query b=c.
        const QList<QByteArray> lines = pending.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        QHash<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            // Lines whose colon is missing or at the start are skipped. Names are stored
            // lower-cased, and a repeated header keeps its last value.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const LoopbackServer::Response response = m_owner->respond(method, target.path(), target.query(), headers);
        // A silent answer leaves the connection open and unanswered until the client gives up or
        // hangs up.
        if (response.silent)
            return;
        const bool headOnly = method == "HEAD";
        if (response.delayMs > 0) {
            // If the client hangs up during the delay, the socket is deleted and the QPointer is
            // cleared. The response is captured by value.
            QPointer<QTcpSocket> guard(socket);
            QAtomicInt *streams = &m_owner->m_openStreams;
            QTimer::singleShot(response.delayMs, this, [guard, response, headOnly, streams] {
                if (guard)
                    answer(guard, response, headOnly, streams);
            });
            return;
        }
        answer(socket, response, headOnly, &m_owner->m_openStreams);
    }

    static void answer(QTcpSocket *socket, const LoopbackServer::Response &response, bool headOnly,
                       QAtomicInt *openStreams)
    {
        // HEAD gets the headers, including the full body's Content-Length, but no body and never
        // chunking.
        const bool chunked = response.chunkBytes > 0 && !headOnly;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // Connection: close makes every request use its own connection.
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (chunked) {
            (new ChunkPump(socket, response, openStreams))->pump();
            return;
        }
        if (!headOnly)
            socket->write(response.body);
        // disconnectFromHost closes only after the pending writes have gone out.
        socket->disconnectFromHost();
    }

    LoopbackServer *m_owner;
    QTcpServer *m_server = nullptr; // a child, so that it moves to the server's thread with us
};

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("LoopbackServer"));
}

LoopbackServer::~LoopbackServer()
{
    // The worker's deletion is queued to its own thread ahead of quit, and then the destructor
    // waits for the thread to end.
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }
}

bool LoopbackServer::listen(quint16 port)
{
    return start(QSslConfiguration(), port);
}

// The key is tried as EC first, then as RSA. A certificate or key that does not parse returns
// false before any thread starts.
bool LoopbackServer::listenTls(const QByteArray &certificatePem, const QByteArray &keyPem, quint16 port)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    m_tls = true;
    return start(tls, port);
}

bool LoopbackServer::start(const QSslConfiguration &tls, quint16 port)
{
    // A second call starts nothing new; it only reports whether the first call bound a port.
    if (m_worker)
        return m_port != 0;
    m_worker = new LoopbackWorker(this, tls);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    quint16 bound = 0;
    // A blocking queued call runs listen on the server's thread and waits for the port, so port()
    // is set once start returns. This requires that start is not called from the server's thread.
    QMetaObject::invokeMethod(m_worker, [this, port] { return m_worker->listen(port); },
                              Qt::BlockingQueuedConnection, &bound);
    m_port = bound;
    return m_port != 0;
}

quint16 LoopbackServer::port() const
{
    return m_port;
}

QString LoopbackServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString LoopbackServer::baseUrl() const
{
    return (m_tls ? QStringLiteral("https://") : QStringLiteral("http://")) + hostAndPort();
}

int LoopbackServer::openStreams() const
{
    return m_openStreams.loadAcquire();
}

void LoopbackServer::setResponse(const QString &path, const Response &response)
{
    // Setting a response removes any handler for the same path, and setHandler does the reverse,
    // so a path has at most one script. Paths match exactly, without the query.
    QMutexLocker lock(&m_mutex);
    m_handlers.remove(path);
    m_responses.insert(path, response);
}

void LoopbackServer::setHandler(const QString &path, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_responses.remove(path);
    m_handlers.insert(path, std::move(handler));
}

void LoopbackServer::setBody(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    Response r;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    setResponse(path, r);
}

void LoopbackServer::setStatus(const QString &path, int status)
{
    Response r;
    r.status = status;
    // The body repeats the reason phrase, so 503 gives "Service Unavailable".
    r.body = reasonPhrase(status);
    setResponse(path, r);
}

void LoopbackServer::setRedirect(const QString &path, int status, const QString &location)
{
    Response r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    r.body = "moved";
    setResponse(path, r);
}

int LoopbackServer::requestCount(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_counts.value(path);
}

int LoopbackServer::totalRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_total;
}

QByteArray LoopbackServer::lastHeader(const QByteArray &name) const
{
    QMutexLocker lock(&m_mutex);
    // The name is lower-cased to match how serve() stores headers. Only the newest request's
    // headers are kept.
    return m_lastHeaders.value(name.toLower());
}

QString LoopbackServer::lastQuery(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    // Holds the newest query seen for the path, or an empty string if the path was never asked
    // for.
    return m_queries.value(path);
}

// The method is ignored, so GET and HEAD get the same script. Counts, query and headers are
// recorded before the answer is chosen, so unscripted paths are counted too.
LoopbackServer::Response LoopbackServer::respond(const QByteArray &, const QString &path, const QString &query,
                                                 const QHash<QByteArray, QByteArray> &headers)
{
    Handler handler;
    Response response;
    {
        QMutexLocker lock(&m_mutex);
        ++m_total;
        m_counts[path] += 1;
        m_queries.insert(path, query);
        m_lastHeaders = headers;
        if (m_handlers.contains(path)) {
            handler = m_handlers.value(path);
        } else if (m_responses.contains(path)) {
            response = m_responses.value(path);
        } else {
            // A handler takes precedence over a response, and a path with neither gets 404.
            response.status = 404;
            response.body = "Not Found";
        }
    }
    // Handlers run unlocked: they may script the server themselves.
    return handler ? handler(path, query) : response;
}
