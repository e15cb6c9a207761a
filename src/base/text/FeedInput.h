#pragma once

#include <QString>

// A text value as it enters from a feed (an id, a place name, a magnitude
// type, a link). A NUL and a UTF-16 surrogate without its partner become
// U+FFFD: a NUL cuts the text short wherever it meets C strings, and a lone
// surrogate takes the next character with it when the text is encoded for
// storage. Then the text is folded to one line (SingleLineText): line breaks
// and other control characters go, everything else stays as it is. Markup
// stays the characters it is; it is shown as plain text wherever it shows.
QString FeedInputText(const QString &text);
