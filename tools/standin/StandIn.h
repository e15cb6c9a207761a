#pragma once

#include "Catalogue.h"
#include "Changing.h"

#include "LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct StandInOptions {
    quint16 basePort = 18080;   // 0: any free ports
    ChangePolicy change;
    bool verbose = false;       // one line per request on standard output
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

    StandInOptions m_options;
    Catalogue m_catalogue;
    std::vector<Party> m_parties;
    std::vector<std::unique_ptr<ChangingResource>> m_resources;
};
