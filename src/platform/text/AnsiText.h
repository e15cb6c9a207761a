#pragma once

#include <QByteArray>
#include <QString>

// Text in the program's 8-bit code page (936, GBK), where byte counts matter:
// the generated quick-report page, its byte size, the positions that the page
// rewrites cut at and the balloon's byte limit. Everything else is QString.
namespace Ansi {

// Every character GBK lacks becomes one "?" (also one outside the Basic
// Multilingual Plane, and a lone surrogate); every other character is
// converted as it is, wherever it stands.
QByteArray fromUnicode(const QString &text);
QString toUnicode(const QByteArray &bytes);

// Well-formed UTF-8 to GBK bytes; a character GBK lacks becomes one "?".
// Bytes that are not well-formed UTF-8 give the empty text.
QByteArray fromUtf8(const QByteArray &utf8);

// GBK lead byte: the first byte of a double-byte character.
inline bool isLeadByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// Byte positions count from 1. Matches compare byte for byte, case-sensitively,
// and never begin on the second byte of a double-byte character.

// Position of the first occurrence of `needle` in `text`, 0 when absent.
int pos(const QByteArray &needle, const QByteArray &text);

// The `count` bytes from position `index`; an index below 1 counts as 1, a
// negative count or an index past the end gives the empty text, and the count
// stops at the end of the text.
QByteArray copy(const QByteArray &text, int index, int count);

// Every occurrence, left to right, without overlap; replaced text is not
// searched again.
QByteArray replaceAll(const QByteArray &text, const QByteArray &from, const QByteArray &to);
inline QByteArray removeAll(const QByteArray &text, const QByteArray &what)
{
    return replaceAll(text, what, QByteArray());
}

// At most `maxBytes` bytes of `text`, never cutting a double-byte character.
QByteArray truncated(const QByteArray &text, int maxBytes);

} // namespace Ansi
