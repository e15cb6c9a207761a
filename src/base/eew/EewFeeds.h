#pragma once

#include "base/net/Sources.h"

#include <QString>

// One source of the early warnings: the HTTP endpoint of an agency's feed
// (its latest report) or the websocket that carries every feed.
struct EewFeed {
    const char *key;       // the agency ("sc" ...), "all" for the websocket
    Source host;           // where sources.ini may point it
    const char *path;      // appended to the base
    bool push;             // the websocket rather than a polled address
};

extern const EewFeed kEewFeeds[];
extern const int kEewFeedCount;

// Base + path of a feed.
QString EewFeedUrl(const EewFeed &feed);
