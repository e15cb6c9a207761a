#pragma once

#include "Catalogue.h"
#include "Changing.h"

#include "LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QTimer>

#include <memory>

class EewFeeds;
class FeedPush;

struct StandInOptions {
    quint16 basePort = 18080;   // 0: any free ports
    ChangePolicy change;
    bool verbose = false;       // one line per request on standard output
    int quakeSeconds = 60;      // a new quake every N seconds (0: only with the maps' changes)
    int reviseSeconds = 120;    // the feeds revise a quake's magnitude this long after it
    int eewFirstSeconds = 60;   // the first early-warning scenario this long after start
    int eewEverySeconds = 120;  // the next ones this far apart (0: only the first)
    double eewLat = 30.57;      // where the scenarios happen
    double eewLon = 104.07;
};

// All outside parties of the program on 127.0.0.1, one server (port) each.
class StandIn
{
public:
    struct Party {
        QString key;                  // the sources.ini key
        QString description;
        std::unique_ptr<LoopbackServer> server;
        QStringList paths;            // what it serves, for the start-up listing
    };

    explicit StandIn(const StandInOptions &options);
    ~StandIn();

    // Starts every server; on failure `error` says which port could not be taken.
    bool start(QString *error);

    const std::vector<Party> &parties() const { return m_parties; }
    // The European push service's address, "ws://127.0.0.1:<port>".
    QString pushBase() const;
    // The early warnings' endpoints ("http://127.0.0.1:P") and websocket
    // ("ws://127.0.0.1:P"), and the endpoints' paths.
    QString eewFeedBase() const;
    QString eewPushBase() const;
    QStringList eewPaths() const;
    // The [hosts] section pointing every party at its server.
    QByteArray sourcesIni() const;

private:
    using Handler = LoopbackServer::Handler;

    Party &party(const QString &key);
    void serve(Party &party, const QString &path, Handler handler);
    void serveStatic(Party &party, const QString &path, const QByteArray &body, const QByteArray &type);
    void setUpIris(Party &party);
    void setUpUsgs(Party &party);
    void setUpEmsc(Party &party);
    void setUpCeic(Party &party);
    void setUpSpaceWeather(Party &party);
    void setUpUsgsFeed(Party &party);
    void setUpEmscFeed(Party &party);
    void setUpCencFeed(Party &party);

    StandInOptions m_options;
    Catalogue m_catalogue;
    std::vector<Party> m_parties;
    std::vector<std::unique_ptr<ChangingResource>> m_resources;
    std::unique_ptr<FeedPush> m_push;
    std::unique_ptr<EewFeeds> m_eew;
    QTimer m_quakeClock;
};
