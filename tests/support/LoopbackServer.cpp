#include "LoopbackServer.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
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

// Lives on the server's thread: accepts connections, parses requests and
// writes the answers.
class LoopbackWorker : public QObject
{
public:
    explicit LoopbackWorker(LoopbackServer *owner)
        : m_owner(owner)
        , m_server(new QTcpServer(this))
    {
        connect(m_server, &QTcpServer::newConnection, this, &LoopbackWorker::onNewConnection);
    }

    quint16 listen(quint16 port)
    {
        return m_server->listen(QHostAddress::LocalHost, port) ? m_server->serverPort() : 0;
    }

private:
    void onNewConnection()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    }

    void serve(QTcpSocket *socket)
    {
        // Wait for the whole header block (requests carry no body here).
        const QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("pending", pending);
            return;
        }
        socket->setProperty("pending", QByteArray());
        const QList<QByteArray> lines = pending.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        QHash<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const LoopbackServer::Response response = m_owner->respond(method, target.path(), target.query(), headers);
        if (response.silent)
            return;
        const bool headOnly = method == "HEAD";
        if (response.delayMs > 0) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(response.delayMs, this, [guard, response, headOnly] {
                if (guard)
                    answer(guard, response, headOnly);
            });
            return;
        }
        answer(socket, response, headOnly);
    }

    static void answer(QTcpSocket *socket, const LoopbackServer::Response &response, bool headOnly)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (!headOnly)
            socket->write(response.body);
        socket->disconnectFromHost();
    }

    LoopbackServer *m_owner;
    QTcpServer *m_server; // a child, so that it moves to the server's thread with us
};

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("LoopbackServer"));
}

LoopbackServer::~LoopbackServer()
{
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }
}

bool LoopbackServer::listen(quint16 port)
{
    if (m_worker)
        return m_port != 0;
    m_worker = new LoopbackWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    quint16 bound = 0;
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
    return QStringLiteral("http://") + hostAndPort();
}

void LoopbackServer::setResponse(const QString &path, const Response &response)
{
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
    return m_lastHeaders.value(name.toLower());
}

QString LoopbackServer::lastQuery(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_queries.value(path);
}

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
            response.status = 404;
            response.body = "Not Found";
        }
    }
    // Handlers run unlocked: they may script the server themselves.
    return handler ? handler(path, query) : response;
}
