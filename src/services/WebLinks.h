#pragma once

#include <QString>
#include <QUrl>

// The web pages the window links to. Most carry the referral query
// "?qq=Kestrion" followed by the version text as it reads at the click.
enum class WebLink {
    CheckUpdate,        // the publisher's home page ("检测更新" and its likes)
    RecordSearch,       // global earthquake records
    SeismicBelts,       // global and Chinese seismic belts
    PlateMap,           // global plate tectonics map
    IntensityTable,     // seismic intensity table
    Ceic,               // the CEIC home page
    Forum,              // the earthquake forum
    DataCenter,         // the earthquake data centre's records
    CeicFromPublisher,  // the CEIC home page, referred by the publisher's site
    VideoPart1,
    VideoPart2,
    Partner1,
    Partner2,
    Partner3,
};

QUrl WebLinkUrl(WebLink link, const QString &versionText);

// Opens the link in the user's browser; false when it could not be opened
// (the failure is reported where UrlOpener says).
bool OpenWebLink(WebLink link, const QString &versionText);
