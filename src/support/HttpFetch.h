#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// One HTTP GET as a value: what to fetch, how long to wait at most and how
// much to accept at most.
struct FetchRequest {
    QUrl url;
    int timeoutMs = 60000;
    qint64 maxBytes = 32 * 1024 * 1024;
};

struct FetchResult {
    bool ok = false;   // a 2xx answer whose whole body arrived
    int status = 0;    // HTTP status, 0 when none was received
    QByteArray body;   // only when ok
    QString error;     // the failure's text, when not ok
};

// Fetches with a fresh client (no cookies, cache or connections carried over),
// no proxy, no redirects followed: a redirect is a failure like any status
// outside 200-299. Serves all pending events while it waits, so other
// handlers may run in the middle of it.
FetchResult Fetch(const FetchRequest &request);
