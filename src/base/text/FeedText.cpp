#include "base/text/FeedText.h"

#include <algorithm>

namespace {

bool breaksLine(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

} // namespace

QString SingleLineText(const QString &text)
{
    // Nearly every text is one line already: it is handed back as it is,
    // without a copy.
    const auto plain = [](QChar ch) { return !breaksLine(ch.unicode()) && !isControl(ch.unicode()); };
    if (!text.isEmpty() && std::all_of(text.cbegin(), text.cend(), plain))
        return text;
    QString line;
    line.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (breaksLine(c)) {
            // A run of breaks is one blank, and only between words.
            pendingBlank = !line.isEmpty();
            continue;
        }
        if (isControl(c))
            continue;
        if (pendingBlank) {
            if (c != u' ' && !line.endsWith(QLatin1Char(' ')))
                line += QLatin1Char(' ');
            pendingBlank = false;
        }
        line += ch;
    }
    return line;
}
