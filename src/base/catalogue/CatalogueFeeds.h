#pragma once

#include "base/catalogue/FeedReport.h"
#include "base/net/Sources.h"

#include <QByteArray>

using FeedParser = ParsedFeed (*)(const QByteArray &bytes, const ParseContext &context);

// One source of the live catalogue. Every source runs the same code with
// these values.
struct CatalogueFeed {
    const char *key;         // settings key and SourceState::key
    const char *name;        // shown to the user
    Source host;             // where sources.ini may point it
    const char *path;        // appended to the base
    int intervalS;           // how often it is asked (the push: its watchdog period)
    FeedParser parser;
    bool push;               // a websocket rather than a polled address
};

extern const CatalogueFeed kCatalogueFeeds[];
extern const int kCatalogueFeedCount;

// The feed with `key`, or nullptr.
const CatalogueFeed *FindCatalogueFeed(const QString &key);

// Base + path of a feed as it is fetched.
QString CatalogueFeedUrl(const CatalogueFeed &feed);
