#pragma once

#include "base/net/FetchEngine.h"

// Fetches with a fresh client (no cookies, cache or connections carried over),
// no proxy, no redirects followed unless the request asks: a redirect is then
// a failure like any status outside 200-299 (a 304 sets notModified). Serves
// all pending events while it waits, so other handlers may run in the middle
// of it.
FetchResult Fetch(const FetchRequest &request);
