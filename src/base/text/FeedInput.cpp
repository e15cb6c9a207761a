/*
 * Replaces NUL and unpaired surrogates in a copy, then hands the result to SingleLineText.
 */
#include "base/text/FeedInput.h"

#include "base/text/FeedText.h"

QString FeedInputText(const QString &text)
{
    QString whole = text;
    const qsizetype n = whole.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = whole.at(i);
        if (c.isHighSurrogate() && i + 1 < n && whole.at(i + 1).isLowSurrogate()) {
            ++i;   // a pair: one character
            continue;
        }
        // A low surrogate gets here only unpaired, since a pair's low half was skipped.
        if (c.isNull() || c.isSurrogate())
            whole[i] = QChar::ReplacementCharacter;
    }
    return SingleLineText(whole);
}
