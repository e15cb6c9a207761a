#pragma once

#include "base/net/FetchEngine.h"

#include <QString>

// Time limits and the size cap of the network routines, in one place.
namespace NetLimits {
constexpr int kProbeTimeoutMs = 15000;
constexpr int kFetchTimeoutMs = 60000;
constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;
} // namespace NetLimits

// Fetches with no cookies, no cache (nothing of one fetch shapes the next) and
// no proxy, no redirects followed unless the request asks: a redirect is then
// a failure like any status outside 200-299 (a 304 sets notModified). Serves
// all pending events while it waits, so other handlers may run in the middle
// of it.
FetchResult Fetch(const FetchRequest &request);

// A plain GET of the address with the download's time limit and size cap.
FetchRequest DownloadRequest(const QString &address);

// The same fetch on a thread of its own while the calling thread waits
// blocked: no event of the caller is served until it returns.
FetchResult FetchBlocking(const FetchRequest &request);
