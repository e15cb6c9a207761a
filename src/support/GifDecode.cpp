#include "support/GifDecode.h"

#include <QtEndian>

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
//
// Every entry of the code table stands for a run of indices already written:
// the run of the code before it plus one index. So an entry keeps where that
// run starts in the output and its length, and a code's indices are copied
// from there (forward, index by index where the copy overlaps its source).
bool decodeLzw(std::vector<uchar> &stream, int minCodeSize, int colours, uchar *out, qint64 pixels)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::array<qint64, kMaxCodes> start;  // where the entry's run begins in `out`
    std::array<quint16, kMaxCodes> length; // of the entry's run (the literals have no entries)

    // Codes are read four bytes at a time (at most 12 bits, starting
    // anywhere in a byte): the stream gets zero bytes after it, and no code
    // may reach past its real bits.
    const quint64 bits = quint64(stream.size()) * 8;
    stream.resize(stream.size() + 4, 0);
    const uchar *d = stream.data();

    int width = minCodeSize + 1;
    quint32 mask = (1u << width) - 1;
    int next = clear + 2;
    int previous = -1;
    qint64 previousStart = 0;
    int previousLength = 0;
    qint64 at = 0; // indices written
    quint64 bit = 0;
    while (true) {
        if (bit + quint64(width) > bits)
            return false; // no end code
        quint32 window;
        std::memcpy(&window, d + (bit >> 3), 4);
        window = qFromLittleEndian(window);
        const int code = int((window >> (bit & 7)) & mask);
        bit += quint64(width);

        int runLength;
        if (code < clear) {
            if (code >= colours || at >= pixels)
                return false; // an index outside the colour table, or one too many
            out[at] = uchar(code);
            runLength = 1;
        } else if (code == clear) {
            width = minCodeSize + 1;
            mask = (1u << width) - 1;
            next = clear + 2;
            previous = -1;
            continue;
        } else if (code == end) {
            return at == pixels;
        } else {
            if (previous < 0 || code > next || next >= kMaxCodes)
                return false; // an entry that does not exist
            // The entry being made (code == next) is the previous run and
            // its own first index: a copy that overlaps its source by one.
            const qint64 from = code == next ? previousStart : start[size_t(code)];
            runLength = code == next ? previousLength + 1 : length[size_t(code)];
            if (runLength > pixels - at)
                return false; // more indices than the image holds
            uchar *to = out + at;
            const uchar *source = out + from;
            if (from + runLength <= at) {
                std::memcpy(to, source, size_t(runLength));
            } else {
                for (int i = 0; i < runLength; ++i)
                    to[i] = source[i];
            }
        }
        if (previous >= 0) {
            if (next >= kMaxCodes)
                return false; // a full table that is not cleared
            // The new entry: the previous run and this run's first index,
            // which follow one another in the output.
            start[size_t(next)] = previousStart;
            length[size_t(next)] = quint16(previousLength + 1);
            if (++next == int(mask) + 1 && width < 12) {
                ++width;
                mask = (1u << width) - 1;
            }
        }
        previous = code;
        previousStart = at;
        previousLength = runLength;
        at += runLength;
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
