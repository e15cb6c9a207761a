#include "StandIn.h"

#include "CeicPages.h"
#include "EewFeeds.h"
#include "Feeds.h"
#include "GifWriter.h"
#include "Pictures.h"

#include <QBuffer>
#include <QDate>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

#include <cstdio>

namespace {

// Drawing happens on the servers' threads; one at a time keeps the font
// machinery out of any doubt and costs nothing at this request rate.
QMutex &paintLock()
{
    static QMutex lock;
    return lock;
}

QMutex &printLock()
{
    static QMutex lock;
    return lock;
}

LoopbackServer::Response answer(const QByteArray &body, const QByteArray &type, int status = 200)
{
    LoopbackServer::Response r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), type));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return r;
}

const QByteArray kHtml = "text/html; charset=utf-8";

// A plain site page: the probes only look at the status, a person in a
// browser sees where they are.
QByteArray sitePage(const QString &title, const QStringList &links)
{
    QString body = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n<title>%1</title>\n"
                                  "</head>\n<body>\n<h1>%1</h1>\n<p>Local stand-in.</p>\n<ul>\n")
                       .arg(title);
    for (const QString &link : links)
        body += QStringLiteral("<li><a href=\"%1\">%1</a></li>\n").arg(link);
    body += QStringLiteral("</ul>\n</body>\n</html>\n");
    return body.toUtf8();
}

// A GIF of the image whose byte size differs from `previous`: the comment
// block's length moves with the generation.
QByteArray gifUnlike(const QImage &image, int generation, const QByteArray &previous)
{
    int comment = 8 + (generation % 64) * 4;
    QByteArray gif = EncodeGif(image, comment);
    while (gif.size() == previous.size())
        gif = EncodeGif(image, ++comment);
    return gif;
}

QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QByteArray jpegUnlike(const QImage &image, const QByteArray &previous)
{
    int quality = 82;
    QByteArray jpeg = encode(image, "jpeg", quality);
    while (jpeg.size() == previous.size() && quality > 40)
        jpeg = encode(image, "jpeg", --quality);
    return jpeg;
}

// One space-weather chart, drawn once a day.
class DailyChart
{
public:
    using Draw = QImage (*)(const QDate &);
    explicit DailyChart(Draw draw) : m_draw(draw) {}

    QByteArray png()
    {
        QMutexLocker lock(&m_mutex);
        const QDate today = QDate::currentDate();
        if (today != m_day) {
            QMutexLocker paint(&paintLock());
            m_png = encode(m_draw(today), "png");
            m_day = today;
        }
        return m_png;
    }

private:
    Draw m_draw;
    QMutex m_mutex;
    QDate m_day;
    QByteArray m_png;
};

} // namespace

StandIn::StandIn(const StandInOptions &options)
    : m_options(options)
{
    const struct { const char *key; const char *description; } parties[] = {
        {"iris", "station 1 map, big live map"},
        {"usgs", "station 2 map"},
        {"emsc", "station 3 map"},
        {"ceic", "quick reports, China map script"},
        {"spaceweather", "space-weather charts"},
        {"usgsfeed", "USGS GeoJSON summary feed"},
        {"emscfeed", "EMSC FDSN event service"},
        {"cencfeed", "CENC quick reports (JSON)"},
    };
    for (const auto &p : parties) {
        Party party;
        party.key = QLatin1String(p.key);
        party.description = QLatin1String(p.description);
        party.server = std::make_unique<LoopbackServer>();
        m_parties.push_back(std::move(party));
    }
    setUpIris(party(QStringLiteral("iris")));
    setUpUsgs(party(QStringLiteral("usgs")));
    setUpEmsc(party(QStringLiteral("emsc")));
    setUpCeic(party(QStringLiteral("ceic")));
    setUpSpaceWeather(party(QStringLiteral("spaceweather")));
    setUpUsgsFeed(party(QStringLiteral("usgsfeed")));
    setUpEmscFeed(party(QStringLiteral("emscfeed")));
    setUpCencFeed(party(QStringLiteral("cencfeed")));

    m_push = std::make_unique<FeedPush>(&m_catalogue, qint64(options.reviseSeconds) * 1000, options.verbose);
    EewFeeds::Options eew;
    eew.firstAfterS = options.eewFirstSeconds;
    eew.everyS = options.eewEverySeconds;
    eew.lat = options.eewLat;
    eew.lon = options.eewLon;
    eew.verbose = options.verbose;
    m_eew = std::make_unique<EewFeeds>(eew);
    if (options.quakeSeconds > 0) {
        Catalogue *catalogue = &m_catalogue;
        m_quakeClock.setInterval(options.quakeSeconds * 1000);
        QObject::connect(&m_quakeClock, &QTimer::timeout, &m_quakeClock, [catalogue] { catalogue->addNew(); });
        m_quakeClock.start();
    }
}

StandIn::~StandIn() = default;

StandIn::Party &StandIn::party(const QString &key)
{
    for (Party &p : m_parties) {
        if (p.key == key)
            return p;
    }
    return m_parties.front();
}

bool StandIn::start(QString *error)
{
    for (std::size_t i = 0; i < m_parties.size(); ++i) {
        Party &p = m_parties[i];
        const quint16 port = m_options.basePort == 0 ? 0 : quint16(m_options.basePort + i);
        if (!p.server->listen(port)) {
            if (error)
                *error = QStringLiteral("cannot listen on 127.0.0.1:%1 (%2)").arg(port).arg(p.key);
            return false;
        }
    }
    const quint16 pushPort = m_options.basePort == 0 ? 0 : quint16(m_options.basePort + m_parties.size());
    if (!m_push->listen(pushPort)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1 (emscpush)").arg(pushPort);
        return false;
    }
    // The early warnings' two servers come after the others.
    const quint16 eewPort = pushPort == 0 ? 0 : quint16(pushPort + 1);
    if (!m_eew->listen(eewPort, eewPort == 0 ? 0 : quint16(eewPort + 1))) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1 or %2 (eewfeed, eewpush)").arg(eewPort).arg(eewPort + 1);
        return false;
    }
    return true;
}

QString StandIn::eewFeedBase() const
{
    return m_eew->httpBase();
}

QString StandIn::eewPushBase() const
{
    return m_eew->pushBase();
}

QStringList StandIn::eewPaths() const
{
    return m_eew->httpPaths();
}

QString StandIn::pushBase() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_push->port());
}

QByteArray StandIn::sourcesIni() const
{
    QByteArray ini = "; Written by quorvane-standin: the outside sources point at the local stand-in.\n"
                     "; Delete this file to use the real sites again.\n[hosts]\n";
    for (const Party &p : m_parties) {
        // The feeds' keys take a whole base address.
        const bool feed = p.key.endsWith(QLatin1String("feed"));
        ini += p.key.toUtf8() + '=' + (feed ? p.server->baseUrl() : p.server->hostAndPort()).toUtf8() + '\n';
    }
    ini += "emscpush=" + pushBase().toUtf8() + '\n';
    ini += "eewfeed=" + eewFeedBase().toUtf8() + '\n';
    ini += "eewpush=" + eewPushBase().toUtf8() + '\n';
    return ini;
}

void StandIn::serve(Party &party, const QString &path, Handler handler)
{
    party.paths.append(path);
    const bool verbose = m_options.verbose;
    const QString key = party.key;
    party.server->setHandler(path, [handler, verbose, key](const QString &p, const QString &query) {
        LoopbackServer::Response response = handler(p, query);
        if (verbose) {
            QMutexLocker lock(&printLock());
            std::printf("[%s] %s%s%s -> %d, %lld bytes\n", qPrintable(key), qPrintable(p),
                        query.isEmpty() ? "" : "?", qPrintable(query), response.status,
                        static_cast<long long>(response.body.size()));
            std::fflush(stdout);
        }
        return response;
    });
}

void StandIn::serveStatic(Party &party, const QString &path, const QByteArray &body, const QByteArray &type)
{
    serve(party, path, [body, type](const QString &, const QString &) { return answer(body, type); });
}

void StandIn::setUpIris(Party &party)
{
    const QString small = QStringLiteral("/seismon/views/eveday/imgs/topMap.eveday.gif");
    const QString big = QStringLiteral("/seismon/views/eveday_big/imgs/topMap.eveday_big.gif");
    serveStatic(party, QStringLiteral("/"), sitePage(QStringLiteral("Seismic Monitor"), {QStringLiteral("/seismon/")}),
                kHtml);
    serveStatic(party, QStringLiteral("/seismon/"), sitePage(QStringLiteral("Seismic Monitor"), {small, big}), kHtml);

    Catalogue *catalogue = &m_catalogue;
    const auto mapOf = [catalogue](int width, int height, const QString &title) {
        return [catalogue, width, height, title](int generation, const QByteArray &previous) {
            if (generation > 0)
                catalogue->addNew();
            QMutexLocker paint(&paintLock());
            const QImage map = Pictures::worldMap(width, height, Pictures::Projection::Plain, Pictures::MapStyle::Iris,
                                                  catalogue->snapshot(), title);
            return gifUnlike(map, generation, previous);
        };
    };
    m_resources.push_back(std::make_unique<ChangingResource>(
        m_options.change, mapOf(600, 300, QStringLiteral("Seismic Monitor: last 7 days"))));
    ChangingResource *smallMap = m_resources.back().get();
    serve(party, small, [smallMap](const QString &, const QString &) {
        return answer(smallMap->serve(true), "image/gif");
    });
    m_resources.push_back(std::make_unique<ChangingResource>(
        m_options.change, mapOf(1000, 500, QStringLiteral("Seismic Monitor: earthquakes of the last 7 days"))));
    ChangingResource *bigMap = m_resources.back().get();
    serve(party, big, [bigMap](const QString &, const QString &) { return answer(bigMap->serve(true), "image/gif"); });
}

void StandIn::setUpUsgs(Party &party)
{
    const QString map = QStringLiteral("/earthquakes/recenteqsww/Maps/world_moll/world_moll.gif");
    serveStatic(party, QStringLiteral("/earthquakes/"),
                sitePage(QStringLiteral("Earthquake Hazards"), {map}), kHtml);
    serveStatic(party, QStringLiteral("/"), sitePage(QStringLiteral("Earthquake Hazards"), {QStringLiteral("/earthquakes/")}),
                kHtml);
    Catalogue *catalogue = &m_catalogue;
    m_resources.push_back(std::make_unique<ChangingResource>(
        m_options.change, [catalogue](int generation, const QByteArray &previous) {
            if (generation > 0)
                catalogue->addNew();
            QMutexLocker paint(&paintLock());
            const QImage image = Pictures::worldMap(600, 320, Pictures::Projection::Mollweide, Pictures::MapStyle::Usgs,
                                                    catalogue->snapshot(),
                                                    QStringLiteral("Latest earthquakes, world (Mollweide)"));
            return gifUnlike(image, generation, previous);
        }));
    ChangingResource *resource = m_resources.back().get();
    serve(party, map, [resource](const QString &, const QString &) {
        return answer(resource->serve(true), "image/gif");
    });
}

void StandIn::setUpEmsc(Party &party)
{
    const QString map = QStringLiteral("/imgs/h_world.jpg");
    serveStatic(party, QStringLiteral("/"), sitePage(QStringLiteral("Euro-Med seismology"), {map}), kHtml);
    Catalogue *catalogue = &m_catalogue;
    m_resources.push_back(std::make_unique<ChangingResource>(
        m_options.change, [catalogue](int generation, const QByteArray &previous) {
            if (generation > 0)
                catalogue->addNew();
            QMutexLocker paint(&paintLock());
            const QImage image = Pictures::worldMap(600, 300, Pictures::Projection::Plain, Pictures::MapStyle::Emsc,
                                                    catalogue->snapshot(), QStringLiteral("Earthquakes worldwide"));
            return jpegUnlike(image, previous);
        }));
    ChangingResource *resource = m_resources.back().get();
    // The station probes this very picture without a query; only the
    // downloads (which carry one) count towards the next version.
    serve(party, map, [resource](const QString &, const QString &query) {
        return answer(resource->serve(!query.isEmpty()), "image/jpeg");
    });
}

void StandIn::setUpCeic(Party &party)
{
    Catalogue *catalogue = &m_catalogue;
    // The host is known only after listen(); the page is drawn later, at the
    // first request, so it asks the server then.
    LoopbackServer *server = party.server.get();
    m_resources.push_back(std::make_unique<ChangingResource>(
        m_options.change, [catalogue, server](int generation, const QByteArray &previous) {
            if (generation > 0)
                catalogue->addNew();
            const QList<Quake> quakes = catalogue->snapshot();
            QByteArray page = CeicPages::homePage(quakes, CeicPages::kTableRows, server->hostAndPort());
            // The quick report watches the byte size of the table part: when
            // the new row happens to be as long as the one it pushed out, one
            // more row shows.
            if (!previous.isEmpty()
                && CeicPages::tablePartAnsiSize(page) == CeicPages::tablePartAnsiSize(previous))
                page = CeicPages::homePage(quakes, CeicPages::kTableRows + 1, server->hostAndPort());
            return page;
        }));
    ChangingResource *home = m_resources.back().get();
    serve(party, QStringLiteral("/index.jsp"), [home](const QString &, const QString &) {
        return answer(home->serve(true), kHtml);
    });
    serve(party, QStringLiteral("/"), [home](const QString &, const QString &) {
        return answer(home->serve(false), kHtml);
    });
    serve(party, QStringLiteral("/m/list.jsp"), [catalogue](const QString &, const QString &) {
        return answer(CeicPages::listPage(catalogue->snapshot()), kHtml);
    });
    serve(party, QStringLiteral("/eq_detail2.jsp"), [catalogue](const QString &, const QString &query) {
        const Quake q = catalogue->find(QUrlQuery(query).queryItemValue(QStringLiteral("id")));
        return q.id.isEmpty() ? answer(CeicPages::notFoundPage(), kHtml, 404) : answer(CeicPages::detailPage(q), kHtml);
    });
    serve(party, QStringLiteral("/eq_map.jsp"), [catalogue](const QString &, const QString &query) {
        const QString id = QUrlQuery(query).queryItemValue(QStringLiteral("id"));
        if (id.isEmpty())
            return answer(CeicPages::listPage(catalogue->snapshot()), kHtml);
        const Quake q = catalogue->find(id);
        return q.id.isEmpty() ? answer(CeicPages::notFoundPage(), kHtml, 404) : answer(CeicPages::mapPage(q), kHtml);
    });
}

void StandIn::setUpSpaceWeather(Party &party)
{
    const struct {
        const char *probe;
        const char *picture;
        const char *title;
        DailyChart::Draw draw;
    } charts[] = {
        {"/Dst.jsp", "/pics/last_7_days.png", "Dst index", &Pictures::dstChart},
        {"/ssn.jsp", "/pics/ssn.png", "Sunspot number", &Pictures::sunspotChart},
        {"/F107-month.jsp", "/pics/f107.png", "F10.7 monthly", &Pictures::f107Chart},
    };
    QStringList probes;
    for (const auto &c : charts) {
        const QString picture = QLatin1String(c.picture);
        serveStatic(party, QLatin1String(c.probe),
                    sitePage(QStringLiteral("Space weather: %1").arg(QLatin1String(c.title)), {picture}), kHtml);
        auto chart = std::make_shared<DailyChart>(c.draw);
        serve(party, picture, [chart](const QString &, const QString &) { return answer(chart->png(), "image/png"); });
        probes << QLatin1String(c.probe);
    }
    serveStatic(party, QStringLiteral("/"), sitePage(QStringLiteral("Space weather"), probes), kHtml);
}

// --- Earthquake feeds ------------------------------------------------------------

namespace {

LoopbackServer::Response conditional(Feeds::Conditional &validators, LoopbackServer *server, const QByteArray &body,
                                     const QByteArray &type)
{
    // The server answers one request at a time, so its last request is this
    // one.
    return validators.answer(body, type, server->lastHeader("If-None-Match"), server->lastHeader("If-Modified-Since"),
                             server->lastHeader("Accept-Encoding"));
}

QByteArray eventPage(const QString &title, const QStringList &lines)
{
    QString body = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n<title>%1</title>\n"
                                  "</head>\n<body>\n<h1>%1</h1>\n<p>Local stand-in.</p>\n")
                       .arg(title.toHtmlEscaped());
    for (const QString &line : lines)
        body += QStringLiteral("<p>%1</p>\n").arg(line.toHtmlEscaped());
    return (body + QStringLiteral("</body>\n</html>\n")).toUtf8();
}

} // namespace

void StandIn::setUpUsgsFeed(Party &party)
{
    Catalogue *catalogue = &m_catalogue;
    LoopbackServer *server = party.server.get();
    const qint64 reviseMs = qint64(m_options.reviseSeconds) * 1000;
    auto validators = std::make_shared<Feeds::Conditional>();
    serve(party, QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson"),
          [catalogue, server, reviseMs, validators](const QString &, const QString &) {
              const QList<Quake> quakes = catalogue->snapshot();
              // Each event's page, at the address the feed gives for it.
              for (const Quake &q : quakes) {
                  const QString path = QStringLiteral("/earthquakes/eventpage/") + Feeds::usgsId(q);
                  if (server->requestCount(path) == 0) {
                      const QByteArray page = eventPage(
                          QStringLiteral("M %1 - %2").arg(q.magnitude, 0, 'f', 1).arg(q.town),
                          {q.time.toString(Qt::ISODate), q.place,
                           QStringLiteral("%1, %2, %3 km").arg(q.latitude).arg(q.longitude).arg(q.depthKm)});
                      server->setHandler(path, [page](const QString &, const QString &) {
                          return answer(page, kHtml);
                      });
                  }
              }
              const QByteArray body =
                  Feeds::usgsDay(quakes, QDateTime::currentMSecsSinceEpoch(), reviseMs, server->baseUrl());
              return conditional(*validators, server, body, "application/json");
          });
    party.paths.append(QStringLiteral("/earthquakes/eventpage/<id>"));
}

void StandIn::setUpEmscFeed(Party &party)
{
    Catalogue *catalogue = &m_catalogue;
    LoopbackServer *server = party.server.get();
    const qint64 reviseMs = qint64(m_options.reviseSeconds) * 1000;
    auto validators = std::make_shared<Feeds::Conditional>();
    serve(party, QStringLiteral("/fdsnws/event/1/query"),
          [catalogue, server, reviseMs, validators](const QString &, const QString &query) {
              const QUrlQuery q(query);
              const QString format = q.queryItemValue(QStringLiteral("format"));
              if (format != QLatin1String("json"))
                  return answer("Error 400: the stand-in serves format=json only\n", "text/plain", 400);
              bool ok = false;
              int limit = q.queryItemValue(QStringLiteral("limit")).toInt(&ok);
              if (!ok || limit <= 0)
                  limit = 100;
              const QByteArray body = Feeds::emscQuery(catalogue->snapshot(), QDateTime::currentMSecsSinceEpoch(),
                                                       reviseMs, std::min(limit, 1000));
              return conditional(*validators, server, body, "application/json");
          });
}

void StandIn::setUpCencFeed(Party &party)
{
    Catalogue *catalogue = &m_catalogue;
    LoopbackServer *server = party.server.get();
    auto validators = std::make_shared<Feeds::Conditional>();
    serve(party, QStringLiteral("/ajax/speedsearch"),
          [catalogue, server, validators](const QString &, const QString &) {
              const QByteArray body = Feeds::cencSpeedSearch(catalogue->snapshot(), QDateTime::currentMSecsSinceEpoch());
              return conditional(*validators, server, body, "text/html; charset=utf-8");
          });
}
