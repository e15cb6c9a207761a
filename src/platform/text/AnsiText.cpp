#include "platform/text/AnsiText.h"

#include <QByteArrayMatcher>
#include <QList>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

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
//
// Linear in the bytes searched: a hit that is not a character start is the
// second byte of a pair, so the byte after it is one, and the next check
// counts back no further than that. (Counting back to `from` every time made
// a long run of double-byte characters with many misaligned hits quadratic.)
// The matcher's table is made once per search or replacement, not per hit.
qsizetype findOnBoundary(const QByteArray &text, const QByteArrayMatcher &needle, qsizetype from)
{
    while (true) {
        const qsizetype hit = needle.indexIn(text, from);
        if (hit < 0 || startsCharacter(text, hit, from))
            return hit;
        from = hit + 1;
    }
}
} // namespace

namespace {
// The code page's bytes for the characters of the Basic Multilingual Plane,
// in blocks of 256 made on first use: 0 where it has none, the byte itself
// for a single byte (0x80), else lead byte * 256 + trail byte. A block comes
// from one pass of the converter over its characters with a line break after
// each, so that no converter state carries from one character or text to the
// next (Qt's converter keeps its error flag once set, and silently drops some
// invisible characters).
class CodeTable
{
public:
    const quint16 *block(char16_t high)
    {
        const quint16 *codes = m_blocks[high].load(std::memory_order_acquire);
        if (codes)
            return codes;
        QMutexLocker lock(&m_mutex);
        codes = m_blocks[high].load(std::memory_order_relaxed);
        if (!codes) {
            m_owned[high] = make(high);
            codes = m_owned[high].get();
            m_blocks[high].store(codes, std::memory_order_release);
        }
        return codes;
    }

private:
    static std::unique_ptr<quint16[]> make(char16_t high)
    {
        auto codes = std::make_unique<quint16[]>(256);
        std::fill_n(codes.get(), 256, quint16(0));
        QString all;
        all.reserve(2 * 256);
        for (int low = 0; low < 256; ++low) {
            const char16_t c = char16_t((high << 8) | low);
            if (c >= 0x80) // ASCII is never looked up (and holds the line break)
                all.append(QChar(c));
            all.append(QLatin1Char('\n'));
        }
        QStringEncoder encoder(kCodePage);
        const QByteArray bytes = encoder.encode(all);
        // A trailing byte of the code page is never a line break, so the
        // output splits back into one piece per character.
        QList<QByteArray> pieces = bytes.split('\n');
        if (pieces.size() != 257) {
            // Some character came out as a line break: one at a time instead.
            pieces.clear();
            for (int low = 0; low < 256; ++low) {
                QStringEncoder single(kCodePage);
                const char16_t c = char16_t((high << 8) | low);
                pieces.append(c >= 0x80 ? single.encode(QStringView(&c, 1)) : QByteArray());
            }
        }
        for (int low = 0; low < 256; ++low) {
            const QByteArray &piece = pieces.at(low);
            if (piece.size() == 1 && piece != "?")
                codes[low] = quint8(piece.at(0));
            else if (piece.size() == 2)
                codes[low] = quint16((quint8(piece.at(0)) << 8) | quint8(piece.at(1)));
        }
        return codes;
    }

    std::array<std::atomic<const quint16 *>, 256> m_blocks{};
    std::array<std::unique_ptr<quint16[]>, 256> m_owned;
    QMutex m_mutex;
};

CodeTable &codeTable()
{
    static CodeTable table;
    return table;
}
} // namespace

QByteArray fromUnicode(const QString &text)
{
    CodeTable &table = codeTable();
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char *o = out.data();
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        if (QChar::isSurrogate(c)) {
            // The code page has nothing outside the Basic Multilingual Plane:
            // a pair is one missing character, as is a lone half.
            if (QChar::isHighSurrogate(c) && p + 1 < end && p[1].isLowSurrogate())
                ++p;
            *o++ = '?';
            continue;
        }
        // Surrogates never get here, and their block is never made.
        const quint16 code = table.block(char16_t(c >> 8))[c & 0xFF];
        if (code == 0) {
            *o++ = '?';
        } else if (code < 0x100) {
            *o++ = char(code);
        } else {
            *o++ = char(code >> 8);
            *o++ = char(code & 0xFF);
        }
    }
    out.truncate(o - out.data());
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
    const qsizetype hit = findOnBoundary(text, QByteArrayMatcher(needle), 0);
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
    const QByteArrayMatcher matcher(from);
    qsizetype hit = findOnBoundary(text, matcher, 0);
    if (hit < 0)
        return text; // shared, not copied: most steps of a rewrite find nothing
    QByteArray out;
    out.reserve(text.size());
    qsizetype done = 0;
    while (hit >= 0) {
        out.append(text.constData() + done, hit - done);
        out.append(to);
        done = hit + from.size();
        hit = findOnBoundary(text, matcher, done);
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
