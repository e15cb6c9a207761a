#include "platform/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Ansi {

namespace {
constexpr const char *kCodePage = "GBK";

// Index (0-based) of the first match at or after `from` that starts on a
// character boundary, or -1.
qsizetype findOnBoundary(const QByteArray &text, const QByteArray &needle, qsizetype from,
                         qsizetype boundary)
{
    // `boundary` is a known character start at or before `from`.
    qsizetype i = boundary;
    while (true) {
        const qsizetype hit = text.indexOf(needle, from);
        if (hit < 0)
            return -1;
        // Walk character by character up to the hit to see whether it starts
        // a character or sits on a trailing byte.
        while (i < hit)
            i += (isLeadByte(text.at(i)) && i + 1 < text.size()) ? 2 : 1;
        if (i == hit)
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
    const qsizetype hit = findOnBoundary(text, needle, 0, 0);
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
        const qsizetype hit = findOnBoundary(text, from, done, done);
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
