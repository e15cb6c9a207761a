#include "platform/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Ansi {

namespace {
constexpr const char *kCodePage = "GBK";

// Whether the byte at `pos` starts a character. `floor` is a known character
// start at or before `pos`. A byte outside the lead-byte range always ends a
// character (it is a single byte or a trailing one), so only the run of
// lead-range bytes just before `pos` needs counting: they pair up from the
// run's start, and an odd count leaves `pos` as the second byte of a pair.
bool startsCharacter(const QByteArray &text, qsizetype pos, qsizetype floor)
{
    qsizetype run = 0;
    for (qsizetype i = pos - 1; i >= floor && isLeadByte(text.at(i)); --i)
        ++run;
    return run % 2 == 0;
}

// Index (0-based) of the first match at or after `from` that starts on a
// character boundary, or -1. `from` is a known character start.
qsizetype findOnBoundary(const QByteArray &text, const QByteArray &needle, qsizetype from)
{
    const qsizetype floor = from;
    while (true) {
        const qsizetype hit = text.indexOf(needle, from);
        if (hit < 0 || startsCharacter(text, hit, floor))
            return hit;
        from = hit + 1;
    }
}
} // namespace

QByteArray fromUnicode(const QString &text)
{
    QStringEncoder encoder(kCodePage);
    QByteArray out;
    out.reserve(text.size() * 2);
    // Encode character by character where the codec cannot: one "?" for
    // every character the code page lacks, surrogate pairs included.
    const QByteArray direct = encoder.encode(text);
    if (!encoder.hasError() && !direct.contains('?'))
        return direct;
    QStringEncoder single(kCodePage);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        qsizetype len = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            len = 2;
        const QByteArray bytes = single.encode(QStringView(text).mid(i, len));
        if (single.hasError() || bytes.isEmpty() || bytes == "?" || len == 2) {
            out.append('?');
            single.resetState();
        } else {
            out.append(bytes);
        }
        i += len - 1;
    }
    return out;
}

QString toUnicode(const QByteArray &bytes)
{
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
}

QByteArray fromUtf8(const QByteArray &utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return QByteArray();
    return fromUnicode(text);
}

int pos(const QByteArray &needle, const QByteArray &text)
{
    if (needle.isEmpty())
        return 0;
    const qsizetype hit = findOnBoundary(text, needle, 0);
    return hit < 0 ? 0 : int(hit + 1);
}

QByteArray copy(const QByteArray &text, int index, int count)
{
    if (index < 1)
        index = 1;
    if (count < 0 || index > text.size())
        return QByteArray();
    return text.mid(index - 1, count);
}

QByteArray replaceAll(const QByteArray &text, const QByteArray &from, const QByteArray &to)
{
    if (from.isEmpty())
        return text;
    QByteArray out;
    out.reserve(text.size());
    qsizetype done = 0;
    while (true) {
        const qsizetype hit = findOnBoundary(text, from, done);
        if (hit < 0)
            break;
        out.append(text.constData() + done, hit - done);
        out.append(to);
        done = hit + from.size();
    }
    out.append(text.constData() + done, text.size() - done);
    return out;
}

QByteArray truncated(const QByteArray &text, int maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step = isLeadByte(text.at(i)) ? 2 : 1;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return text.left(i);
}

} // namespace Ansi
