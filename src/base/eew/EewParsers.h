#pragma once

#include "base/eew/EewTypes.h"

#include <QByteArray>
#include <QString>

// The early-warning feeds' readers: bytes in, a checked report (or a
// heartbeat, a pong, a message to ignore) out. Pure functions. Every value is
// range-checked; a message that cannot be used is refused with one log line in
// `reason` (the caller logs it). Times in the feeds are the agency's local
// time: UTC+8 for the Chinese and Taiwanese feeds, UTC+9 (with slashes) for
// the Japanese one.
struct EewParsed {
    enum Kind {
        Report,     // `report` holds a checked report
        Heartbeat,  // `serverMs` holds the server's clock, when it sent one
        Pong,       // the answer to our "ping"; `serverMs` as above
        Ignored,    // a message the warnings do not use (the quake lists)
        Refused,    // `reason` says why, as one log line
    };
    Kind kind = Refused;
    EewReport report;
    qint64 serverMs = 0;   // UTC ms, 0 when the message gave none
    QString reason;        // Refused: the log line
    QString note;          // Report: a dropped optional value, as one log line (empty when none)
};

// The agencies, in the order of the feed table: "sc", "fj", "cenc", "cq", "cwa", "jma".
const QStringList &EewAgencies();
// The agency's name as shown to the user ("四川省地震局", "中国地震台网" ...);
// the code itself for an unknown one.
QString EewAgencyName(const QString &agency);

// One HTTP answer of the endpoint "/<agency>_eew.json" (the latest report of
// that feed, without or with a matching "type").
EewParsed ParseEewFeed(const QString &agency, const QByteArray &bytes, qint64 nowMs);

// One message of the multiplexed websocket: a report carrying its feed's name
// in "type", "heartbeat", "pong", or one of the quake lists (ignored).
EewParsed ParseEewMessage(const QByteArray &bytes, qint64 nowMs);

// The text of a place as plain text: control characters, line breaks and
// direction overrides folded into single spaces, trimmed, at most 80 characters.
// Markup is kept as the characters it is (the window shows it as plain text).
QString EewPlainText(const QString &text);

// "yyyy-MM-dd HH:mm:ss" or "yyyy/MM/dd HH:mm:ss" in the zone `utcOffsetS`
// seconds ahead of UTC, as UTC ms; 0 when it does not read.
qint64 EewParseLocalTime(const QString &text, int utcOffsetS);
