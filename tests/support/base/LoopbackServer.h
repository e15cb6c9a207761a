#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QMutex>
#include <QThread>
#include <QAtomicInt>

#include <functional>

class QSslConfiguration;

// A small HTTP/1.1 server on 127.0.0.1 for tests and the local stand-in for
// the outside sources. Each path is scripted with a status, headers, a body
// and a delay; the server counts the requests per path and remembers the last
// request's headers.
//
// It serves from a thread of its own, so that it also answers while the
// calling thread is blocked (the address probe blocks the user-interface
// thread). Scripting and reading the counts are safe from any thread; a
// handler runs on the server's thread.
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;        // wait before answering
        bool silent = false;    // never answer at all
        // When above 0 the body goes out with chunked transfer encoding, in
        // chunks of this many bytes, written as fast as the client takes them.
        int chunkBytes = 0;
        // With chunkBytes: the body is sent again and again until the client
        // hangs up.
        bool endless = false;
    };
    // A dynamic answer, computed at request time from the path and query.
    using Handler = std::function<Response(const QString &path, const QString &query)>;

    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    // Listens on 127.0.0.1, on `port` or any free port when 0.
    bool listen(quint16 port = 0);
    // The same, but speaking HTTPS with the given certificate and key (PEM).
    bool listenTls(const QByteArray &certificatePem, const QByteArray &keyPem, quint16 port = 0);
    quint16 port() const;
    // "127.0.0.1:<port>"
    QString hostAndPort() const;
    // "http://127.0.0.1:<port>" ("https://" when listening with TLS)
    QString baseUrl() const;

    void setResponse(const QString &path, const Response &response);
    void setHandler(const QString &path, Handler handler);
    // Shorthands.
    void setBody(const QString &path, const QByteArray &body, const QByteArray &contentType = "text/html");
    void setStatus(const QString &path, int status);
    void setRedirect(const QString &path, int status, const QString &location);

    int requestCount(const QString &path) const;
    int totalRequests() const;
    // Streamed (chunked) answers still being written.
    int openStreams() const;
    QByteArray lastHeader(const QByteArray &name) const;
    QString lastQuery(const QString &path) const;

private:
    friend class LoopbackWorker;
    bool start(const QSslConfiguration &tls, quint16 port);
    // Called on the server's thread for each complete request.
    Response respond(const QByteArray &method, const QString &path, const QString &query,
                     const QHash<QByteArray, QByteArray> &headers);

    QThread m_thread;
    class LoopbackWorker *m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
    QAtomicInt m_openStreams;
    mutable QMutex m_mutex;
    QHash<QString, Response> m_responses;
    QHash<QString, Handler> m_handlers;
    QHash<QString, int> m_counts;
    QHash<QString, QString> m_queries;
    QHash<QByteArray, QByteArray> m_lastHeaders;
    int m_total = 0;
};
