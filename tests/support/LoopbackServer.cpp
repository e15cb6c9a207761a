#include "LoopbackServer.h"

#include <QHostAddress>
#include <QPointer>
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

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::onNewConnection);
}

bool LoopbackServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 LoopbackServer::port() const
{
    return m_server.serverPort();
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
    m_handlers.remove(path);
    m_responses.insert(path, response);
}

void LoopbackServer::setHandler(const QString &path, Handler handler)
{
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

QByteArray LoopbackServer::lastHeader(const QByteArray &name) const
{
    return m_lastHeaders.value(name.toLower());
}

void LoopbackServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

void LoopbackServer::serve(QTcpSocket *socket)
{
    // Wait for the whole header block of a GET (no request bodies here).
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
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
    const QString path = target.path();
    m_lastHeaders.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            m_lastHeaders.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    ++m_total;
    m_counts[path] += 1;
    m_queries.insert(path, target.query());

    Response response;
    if (m_handlers.contains(path))
        response = m_handlers.value(path)(path, target.query());
    else if (m_responses.contains(path))
        response = m_responses.value(path);
    else {
        response.status = 404;
        response.body = "Not Found";
    }
    if (response.silent)
        return;
    const bool headOnly = method == "HEAD";
    if (response.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response, headOnly] {
            if (guard)
                answer(guard, response, headOnly);
        });
        return;
    }
    answer(socket, response, headOnly);
}

void LoopbackServer::answer(QTcpSocket *socket, const Response &response, bool headOnly)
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
