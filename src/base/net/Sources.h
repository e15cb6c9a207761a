#pragma once

#include <QString>

// The outside parties the program talks to or links to. Their hosts are
// settings: compiled-in defaults, overridden by "sources.ini" beside the
// program ([hosts] section, e.g. "iris=127.0.0.1:8080"). A host may carry a
// port. The program never writes the file.
enum class Source {
    Iris,          // station 1 and the big live map
    Usgs,          // station 2
    Emsc,          // station 3
    Ceic,          // quick reports and the China map script
    CeicData,      // the earthquake data centre
    SpaceWeather,  // space-weather pictures
    Tieba,         // forum
    SinaVideo,     // video pages
    Publisher,     // the publisher's own site
    Partner1,
    Partner2,
    Partner3,
    // The live catalogue's feeds. Their settings may give a whole base with
    // its scheme (https/http; wss/ws for the push); a bare host means http
    // (ws for the push).
    UsgsFeed,
    EmscFeed,
    EmscPush,
    CencFeed,
    // The early warnings' feeds: HTTP endpoints and the multiplexed websocket.
    EewFeed,
    EewPush,
};

// Host (with optional ":port") of a party, read from sources.ini the first
// time it is asked for.
QString SourceHost(Source source);

// Display name of a partner site (Partner1..3).
QString PartnerName(Source source);

// "http://" + host, without a trailing slash.
QString SourceBase(Source source);

// The base URL of a feed (UsgsFeed..EewPush), without a trailing slash:
// the setting when it is a host or a URL of an allowed scheme with a host and
// no path, query or user part, else the compiled-in default.
QString FeedBase(Source source);

// Drops what was read from sources.ini so that the next call reads it anew
// (tests change AppDir between cases).
void ReloadSources();
