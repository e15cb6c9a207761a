/*
 * Lists the feeds (six polled HTTP endpoints, then the websocket) with their count taken from the
 * array's size, and builds an address by appending a feed's path to FeedBase of its host.
 */
#include "base/eew/EewFeeds.h"

const EewFeed kEewFeeds[] = {
    {"sc", Source::EewFeed, "/sc_eew.json", false},
    {"fj", Source::EewFeed, "/fj_eew.json", false},
    {"cenc", Source::EewFeed, "/cenc_eew.json", false},
    {"cq", Source::EewFeed, "/cq_eew.json", false},
    {"cwa", Source::EewFeed, "/cwa_eew.json", false},
    {"jma", Source::EewFeed, "/jma_eew.json", false},
    {"all", Source::EewPush, "/all_eew", true},
};
const int kEewFeedCount = int(sizeof(kEewFeeds) / sizeof(kEewFeeds[0]));

QString EewFeedUrl(const EewFeed &feed)
{
    return FeedBase(feed.host) + QLatin1String(feed.path);
}
