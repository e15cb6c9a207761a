/*
 * Accepts plain websocket connections on localhost and parents each client to the server object.
 * The QPointer list clears an entry when its client is deleted, and client() skips such entries
 * along with closed ones.
 */
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

// A websocket server on 127.0.0.1 that keeps its clients.
class PushServer : public QObject
{
public:
    PushServer() : m_server(QStringLiteral("push"), QWebSocketServer::NonSecureMode)
    {
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *c = m_server.nextPendingConnection()) {
                c->setParent(this);
                clients << c;
                // connections counts every accepted client and never goes down, whatever happens
                // to the clients later.
                ++connections;
            }
        });
    }
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    // The newest client still open.
    QWebSocket *client() const
    {
        for (int i = int(clients.size()) - 1; i >= 0; --i) {
            if (clients[i] && clients[i]->state() == QAbstractSocket::ConnectedState)
                return clients[i];
        }
        return nullptr;
    }

    QList<QPointer<QWebSocket>> clients;
    int connections = 0;

private:
    QWebSocketServer m_server;
};
