#pragma once

#include "base/catalogue/FeedReport.h"

#include <QByteArray>

// The feed readers: bytes in, checked reports and log lines out. A report
// whose values are out of range, not numbers, more than a day in the future
// or whose id repeats one already read from the same answer is dropped with
// one log line; an answer that is not the expected format is refused whole,
// with one log line.

// Summary feed in GeoJSON (FeatureCollection of Point features).
ParsedFeed ParseUsgsSummary(const QByteArray &bytes, const ParseContext &context);

// FDSN event service, format=json (FeatureCollection).
ParsedFeed ParseEmscFdsn(const QByteArray &bytes, const ParseContext &context);

// One push message {"action":"create"|"update","data":<Feature>}.
ParsedFeed ParseEmscPush(const QByteArray &bytes, const ParseContext &context);

// Quick-report search: JSON in parentheses, events in "shuju", numbers as
// strings, times in Beijing time. Other fields may hold markup that is not
// JSON; only the "shuju" array is read.
ParsedFeed ParseCencSpeedSearch(const QByteArray &bytes, const ParseContext &context);

// The array that follows the key `key` in `text`, as its bytes: the match
// of the opening bracket, skipping brackets inside JSON strings. Empty when
// there is no such key or the array is not closed.
QByteArray ExtractJsonArray(const QByteArray &text, const QByteArray &key);
