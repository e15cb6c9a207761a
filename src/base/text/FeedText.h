#pragma once

#include <QString>

// Text that came from a feed (a place name, a region) as one line of plain
// text for the monitor log, a notice and the spoken message. Line breaks of
// every kind (CR, LF, CR LF, vertical tab, form feed, NEL, U+2028, U+2029)
// and tabs become one blank between the words they separated (none where a
// blank is already there), and none at either end; other control characters (C0, DEL, C1) are dropped. So a feed
// cannot start a line of its own in the log, and nothing invisible is read
// out or shown. Everything else stays as it is.
QString SingleLineText(const QString &text);
