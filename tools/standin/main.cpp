// quorvane-standin: the program's outside sources, served locally.
//
// Serves every outside party on 127.0.0.1, one port each (the base port, then
// +1, +2 ...): iris (station 1 map and the big live map), usgs (station 2
// map), emsc (station 3 map), ceic (quick-report home page, list page, detail
// and map pages), spaceweather (probe pages and three charts), and the
// earthquake feeds usgsfeed, emscfeed, cencfeed and the emscpush websocket,
// and the early warnings' endpoints (eewfeed) and websocket (eewpush).
// Maps and the home page move on to a new version, with a new quake, every
// N-th download or every M minutes, so that monitoring sees changes; the
// feeds also get a new quake every S seconds and revise magnitudes.
//
//   quorvane-standin [--port 18080] [--write-sources DIR]
//                    [--change-every N] [--change-minutes M]
//                    [--quake-seconds S] [--revise-seconds R] [--verbose]
//
//   --port P            base port (default 18080); 0 takes any free ports
//   --write-sources DIR writes DIR/sources.ini pointing the program at us
//   --change-every N    new version every N-th download (default 2; 0: never)
//   --change-minutes M  new version every M minutes (default 0: never); when
//                       given without --change-every, downloads alone no
//                       longer move the content on
//   --quake-seconds S   a new quake every S seconds (default 60; 0: only
//                       with the maps' changes)
//   --revise-seconds R  the feeds revise a quake's magnitude R seconds after
//                       its origin (default 120)
//   --eew-first S       the first early-warning scenario S seconds after
//                       start (default 60)
//   --eew-every S       the next scenario every S seconds (default 120; 0:
//                       only the first)
//   --eew-near LAT,LON  where the scenarios happen (default 30.57,104.07)
//   --verbose           one line per request
//
// Typical use, from the project folder (built with -DQUORVANE_TESTS=ON):
//   build/bin/quorvane-standin --write-sources build/bin &
//   build/bin/quorvane
// Stops cleanly on SIGINT and SIGTERM.

#include "StandIn.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "quorvane-standin: %s\n", qPrintable(text));
    return 1;
}

bool readCount(const QCommandLineParser &parser, const QString &name, int maximum, int *value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < 0 || v > maximum)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The pictures are drawn with fonts, which need a GUI application, but no
    // screen is wanted.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the program's outside sources on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Base port; the parties take it and the next ten (0: any free ports)."),
                      QStringLiteral("port"), QStringLiteral("18080")});
    parser.addOption({QStringLiteral("write-sources"), QStringLiteral("Write sources.ini into <dir>."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("change-every"), QStringLiteral("New map and page version every <n>-th download (0: never)."),
                      QStringLiteral("n"), QStringLiteral("2")});
    parser.addOption({QStringLiteral("change-minutes"), QStringLiteral("New version every <m> minutes (0: never)."),
                      QStringLiteral("m"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("quake-seconds"), QStringLiteral("A new quake every <s> seconds (0: only with the maps)."),
                      QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("revise-seconds"), QStringLiteral("The feeds revise a quake's magnitude <s> seconds after it."),
                      QStringLiteral("s"), QStringLiteral("120")});
    parser.addOption({QStringLiteral("eew-first"), QStringLiteral("The first early-warning scenario <s> seconds after start."),
                      QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("eew-every"), QStringLiteral("The next early-warning scenario every <s> seconds (0: none)."),
                      QStringLiteral("s"), QStringLiteral("120")});
    parser.addOption({QStringLiteral("eew-near"), QStringLiteral("Where the early-warning scenarios happen."),
                      QStringLiteral("lat,lon"), QStringLiteral("30.57,104.07")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Print one line per request.")});
    parser.process(app);

    StandInOptions options;
    int port = options.basePort;
    if (!readCount(parser, QStringLiteral("port"), 65535 - 10, &port))
        return fail(QStringLiteral("--port wants a number from 0 to 65525"));
    options.basePort = quint16(port);
    if (parser.isSet(QStringLiteral("change-minutes")) && !parser.isSet(QStringLiteral("change-every")))
        options.change.everyRequests = 0;
    if (!readCount(parser, QStringLiteral("change-every"), 1000000, &options.change.everyRequests))
        return fail(QStringLiteral("--change-every wants a count (0: never)"));
    if (!readCount(parser, QStringLiteral("change-minutes"), 100000, &options.change.everyMinutes))
        return fail(QStringLiteral("--change-minutes wants a count of minutes (0: never)"));
    if (!readCount(parser, QStringLiteral("quake-seconds"), 100000, &options.quakeSeconds))
        return fail(QStringLiteral("--quake-seconds wants a count of seconds (0: never)"));
    if (!readCount(parser, QStringLiteral("revise-seconds"), 100000, &options.reviseSeconds))
        return fail(QStringLiteral("--revise-seconds wants a count of seconds"));
    if (!readCount(parser, QStringLiteral("eew-first"), 100000, &options.eewFirstSeconds))
        return fail(QStringLiteral("--eew-first wants a count of seconds"));
    if (!readCount(parser, QStringLiteral("eew-every"), 100000, &options.eewEverySeconds))
        return fail(QStringLiteral("--eew-every wants a count of seconds (0: only the first)"));
    if (parser.isSet(QStringLiteral("eew-near"))) {
        const QStringList parts = parser.value(QStringLiteral("eew-near")).split(QLatin1Char(','));
        bool okLat = false;
        bool okLon = false;
        const double lat = parts.size() == 2 ? parts[0].toDouble(&okLat) : 0;
        const double lon = parts.size() == 2 ? parts[1].toDouble(&okLon) : 0;
        if (!okLat || !okLon || lat < -90 || lat > 90 || lon < -180 || lon > 180)
            return fail(QStringLiteral("--eew-near wants LAT,LON in degrees"));
        options.eewLat = lat;
        options.eewLon = lon;
    }
    options.verbose = parser.isSet(QStringLiteral("verbose"));

    if (!installSignalHandlers())
        return fail(QStringLiteral("cannot install the signal handlers"));
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    StandIn standIn(options);
    QString error;
    if (!standIn.start(&error))
        return fail(error);

    std::printf("quorvane-standin: serving on 127.0.0.1\n");
    for (const StandIn::Party &p : standIn.parties()) {
        std::printf("  %-13s %-16s %s\n", qPrintable(p.key), qPrintable(p.server->hostAndPort()),
                    qPrintable(p.description));
        for (const QString &path : p.paths)
            std::printf("                  %s\n", qPrintable(path));
    }
    std::printf("  %-13s %-16s %s\n                  /standing_order/websocket\n", "emscpush",
                qPrintable(standIn.pushBase().mid(5)), "EMSC push service (websocket)");
    std::printf("  %-13s %-16s %s\n", "eewfeed", qPrintable(standIn.eewFeedBase().mid(7)),
                "early warnings, latest report of each feed");
    for (const QString &path : standIn.eewPaths())
        std::printf("                  %s\n", qPrintable(path));
    std::printf("  %-13s %-16s %s\n                  /all_eew\n", "eewpush", qPrintable(standIn.eewPushBase().mid(5)),
                "early warnings, every feed (websocket)");
    std::printf("  changes: %s\n",
                qPrintable(QStringLiteral("every %1 download(s), every %2 minute(s) (0: never)")
                               .arg(options.change.everyRequests)
                               .arg(options.change.everyMinutes)));
    if (parser.isSet(QStringLiteral("write-sources"))) {
        const QDir dir(parser.value(QStringLiteral("write-sources")));
        if (!dir.exists() && !QDir().mkpath(dir.path()))
            return fail(QStringLiteral("cannot create %1").arg(dir.path()));
        const QString path = dir.absoluteFilePath(QStringLiteral("sources.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(standIn.sourcesIni()) < 0)
            return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        file.close();
        std::printf("sources.ini: %s\n", qPrintable(QDir::toNativeSeparators(path)));
    } else {
        std::printf("sources.ini not written (--write-sources DIR); its content would be:\n%s",
                    standIn.sourcesIni().constData());
    }
    std::printf("Stop with Ctrl+C (SIGINT) or SIGTERM.\n");
    std::fflush(stdout);

    const int code = app.exec();
    std::printf("quorvane-standin: stopped\n");
    std::fflush(stdout);
    return code;
}
