#include "support/GifDecode.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxCodes = 4096;
constexpr qint64 kMaxPixels = 16 * 1024 * 1024;

int word(const uchar *p)
{
    return p[0] | (p[1] << 8);
}

// The bytes of a run of data sub-blocks starting at `p`, joined; false when
// the run does not end with its terminator inside the file.
bool joinSubBlocks(const uchar *data, qsizetype size, qsizetype &p, std::vector<uchar> &out)
{
    while (p < size) {
        const int length = data[p++];
        if (length == 0)
            return true;
        if (length > size - p)
            return false;
        out.insert(out.end(), data + p, data + p + length);
        p += length;
    }
    return false;
}

bool skipSubBlocks(const uchar *data, qsizetype size, qsizetype &p)
{
    while (p < size) {
        const int length = data[p++];
        if (length == 0)
            return true;
        p += length;
    }
    return false;
}

// The LZW stream of one image into one colour index per pixel, in stream
// order. False on anything but a clean stream of exactly `pixels` indices
// below `colours`, ended by its end code.
bool decodeLzw(const std::vector<uchar> &stream, int minCodeSize, int colours, uchar *out, qint64 pixels)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::array<quint16, kMaxCodes> prefix;
    std::array<uchar, kMaxCodes> suffix;
    std::array<uchar, kMaxCodes> first;
    std::array<quint16, kMaxCodes> length;
    for (int c = 0; c < clear; ++c) {
        prefix[size_t(c)] = 0;
        suffix[size_t(c)] = uchar(c);
        first[size_t(c)] = uchar(c);
        length[size_t(c)] = 1;
    }

    // Codes are read three bytes at a time (at most 12 bits, starting
    // anywhere in a byte): the stream is read through a copy with zero bytes
    // after it, and no code may reach past the stream's real bits.
    const qint64 bits = qint64(stream.size()) * 8;
    std::vector<uchar> padded(stream.size() + 3, 0);
    if (!stream.empty())
        std::memcpy(padded.data(), stream.data(), stream.size());
    const uchar *d = padded.data();

    int width = minCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    qint64 at = 0; // pixels written
    qint64 bit = 0;
    while (true) {
        if (bit + width > bits)
            return false; // no end code
        const qint64 byte = bit >> 3;
        const quint32 window = quint32(d[byte]) | (quint32(d[byte + 1]) << 8) | (quint32(d[byte + 2]) << 16);
        const int code = int((window >> (bit & 7)) & ((1u << width) - 1));
        bit += width;

        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            return at == pixels;
        if (code < clear && code >= colours)
            return false; // an index outside the colour table
        if (previous < 0) {
            if (code > end || at >= pixels)
                return false;
            out[at++] = uchar(code);
            previous = code;
            continue;
        }
        if (next >= kMaxCodes)
            return false; // a full table that is not cleared
        // The new entry: the previous string and the first index of this
        // code's string, which is the previous string's own first index when
        // the code is the very entry being made.
        int newFirst;
        if (code < next) {
            newFirst = first[size_t(code)];
        } else if (code == next) {
            newFirst = first[size_t(previous)];
        } else {
            return false; // an entry that does not exist yet
        }
        prefix[size_t(next)] = quint16(previous);
        suffix[size_t(next)] = uchar(newFirst);
        first[size_t(next)] = first[size_t(previous)];
        length[size_t(next)] = quint16(length[size_t(previous)] + 1);
        ++next;
        if (next == (1 << width) && width < 12)
            ++width;

        // The code's string, written from its end back to its start.
        const int n = length[size_t(code)];
        if (n > pixels - at)
            return false; // more pixels than the image holds
        uchar *p = out + at + n;
        int c = code;
        for (int i = 0; i < n; ++i) {
            *--p = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        at += n;
        previous = code;
    }
}

} // namespace

QImage DecodePlainGif(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return {};
    const int screenWidth = word(data + 6);
    const int screenHeight = word(data + 8);
    const uchar screenFlags = data[10];
    qsizetype p = 13;
    const uchar *globalTable = nullptr;
    int globalColours = 0;
    if (screenFlags & 0x80) {
        globalColours = 2 << (screenFlags & 0x07);
        if (3 * globalColours > size - p)
            return {};
        globalTable = data + p;
        p += 3 * globalColours;
    }

    while (p < size) {
        const uchar block = data[p++];
        if (block == 0x21) { // extension
            if (p >= size)
                return {};
            const uchar label = data[p++];
            if (label == 0xF9) { // graphic control: its transparent colour
                if (p + 5 > size || data[p] < 4)
                    return {};
                if (data[p + 1] & 0x01)
                    return {};
            }
            if (!skipSubBlocks(data, size, p))
                return {};
            continue;
        }
        if (block != 0x2C)
            return {}; // a trailer or anything else before the first image
        if (p + 9 > size)
            return {};
        const int left = word(data + p), top = word(data + p + 2);
        const int width = word(data + p + 4), height = word(data + p + 6);
        const uchar flags = data[p + 8];
        p += 9;
        if (left != 0 || top != 0 || width != screenWidth || height != screenHeight || width == 0 || height == 0
            || qint64(width) * height > kMaxPixels)
            return {};
        const uchar *table = globalTable;
        int colours = globalColours;
        if (flags & 0x80) {
            colours = 2 << (flags & 0x07);
            if (3 * colours > size - p)
                return {};
            table = data + p;
            p += 3 * colours;
        }
        // Qt's reader places the rows of an interlaced image under five rows
        // high in its own way.
        if (!table || p >= size || ((flags & 0x40) && height < 5))
            return {};
        const int minCodeSize = data[p++];
        if (minCodeSize < 2 || minCodeSize > 8)
            return {};
        std::vector<uchar> stream;
        stream.reserve(size_t(size - p));
        if (!joinSubBlocks(data, size, p, stream))
            return {};

        const qint64 pixels = qint64(width) * height;
        std::vector<uchar> indices(static_cast<size_t>(pixels));
        if (!decodeLzw(stream, minCodeSize, colours, indices.data(), pixels))
            return {};

        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        std::array<QRgb, 256> rgb{};
        for (int i = 0; i < colours; ++i)
            rgb[size_t(i)] = qRgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
        // Interlaced rows come every 8th from 0, every 8th from 4, every 4th
        // from 2, then every 2nd from 1.
        std::vector<int> rows;
        rows.reserve(size_t(height));
        if (flags & 0x40) {
            static constexpr int kStart[4] = {0, 4, 2, 1};
            static constexpr int kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < height; y += kStep[pass])
                    rows.push_back(y);
            }
        } else {
            for (int y = 0; y < height; ++y)
                rows.push_back(y);
        }
        for (int row = 0; row < height; ++row) {
            const uchar *in = indices.data() + qint64(row) * width;
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(rows[size_t(row)]));
            for (int x = 0; x < width; ++x)
                line[x] = rgb[in[x]];
        }
        return image;
    }
    return {};
}
