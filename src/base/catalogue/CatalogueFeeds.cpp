/*
 * Lists the live catalogue's sources, each with its path, interval and parser, and finds one by
 * its settings key or builds the address it is fetched from.
 */
#include "base/catalogue/CatalogueFeeds.h"

#include "base/catalogue/FeedParsers.h"

const CatalogueFeed kCatalogueFeeds[] = {
    {"usgsfeed", "USGS", Source::UsgsFeed, "/earthquakes/feed/v1.0/summary/2.5_day.geojson", 60, ParseUsgsSummary,
     false},
    {"emscfeed", "EMSC", Source::EmscFeed, "/fdsnws/event/1/query?limit=100&format=json", 120, ParseEmscFdsn, false},
    {"emscpush", "EMSC 实时推送", Source::EmscPush, "/standing_order/websocket", 60, ParseEmscPush, true},
    {"cencfeed", "中国地震台网", Source::CencFeed, "/ajax/speedsearch?num=1", 60, ParseCencSpeedSearch, false},
};
// Counted from the array itself, so adding a row needs no other change.
const int kCatalogueFeedCount = int(sizeof(kCatalogueFeeds) / sizeof(kCatalogueFeeds[0]));

// A linear scan over the four rows; an unknown key gives nullptr.
const CatalogueFeed *FindCatalogueFeed(const QString &key)
{
    for (const CatalogueFeed &feed : kCatalogueFeeds) {
        if (key == QLatin1String(feed.key))
            return &feed;
    }
    return nullptr;
}

// The base comes from FeedBase for the feed's Source; the path is appended unchanged.
QString CatalogueFeedUrl(const CatalogueFeed &feed)
{
    return FeedBase(feed.host) + QLatin1String(feed.path);
}
