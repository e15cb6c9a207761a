#include "support/PictureCheck.h"

#include "platform/controls/ErrorGuard.h"
#include "support/GifDecode.h"
#include "support/JpegDecode.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {

// Skips a run of GIF data sub-blocks up to and over its terminator; false when
// the bytes end first.
bool skipGifSubBlocks(const QByteArray &d, qsizetype &p)
{
    while (p < d.size()) {
        const int length = quint8(d.at(p++));
        if (length == 0)
            return true;
        p += length;
    }
    return false;
}

qsizetype gifColourTableBytes(quint8 flags)
{
    return (flags & 0x80) ? 3 * (qsizetype(1) << ((flags & 0x07) + 1)) : 0;
}

// Whether the bytes hold a whole GIF: every block is there up to the trailer.
bool isWholeGif(const QByteArray &d)
{
    if (d.size() < 13 || !(d.startsWith("GIF87a") || d.startsWith("GIF89a")))
        return false;
    qsizetype p = 13 + gifColourTableBytes(quint8(d.at(10)));
    while (p < d.size()) {
        switch (quint8(d.at(p++))) {
        case 0x3B: // trailer
            return true;
        case 0x21: // extension: label, then sub-blocks
            if (++p > d.size() || !skipGifSubBlocks(d, p))
                return false;
            break;
        case 0x2C: // image: descriptor, colour table, code size, sub-blocks
            if (p + 9 > d.size())
                return false;
            p += 9 + gifColourTableBytes(quint8(d.at(p + 8)));
            if (++p > d.size() || !skipGifSubBlocks(d, p))
                return false;
            break;
        default:
            return false;
        }
    }
    return false;
}

// Whether the bytes hold a whole JPEG: its segments and scans follow one
// another up to the end-of-image marker.
bool isWholeJpeg(const QByteArray &d)
{
    const auto at = [&d](qsizetype i) { return quint8(d.at(i)); };
    if (d.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype p = 2;
    while (p < d.size()) {
        if (at(p) != 0xFF)
            return false;
        while (p < d.size() && at(p) == 0xFF) // fill bytes
            ++p;
        if (p >= d.size())
            return false;
        const quint8 marker = at(p++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (p + 2 > d.size())
            return false;
        const qsizetype length = (qsizetype(at(p)) << 8) | at(p + 1);
        if (length < 2)
            return false;
        p += length;
        if (p > d.size())
            return false;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data after a scan header: it runs to the next marker
        // other than a stuffed zero or a restart.
        while (true) {
            const char *next = static_cast<const char *>(
                std::memchr(d.constData() + p, 0xFF, size_t(d.size() - p)));
            if (!next || next + 1 >= d.constData() + d.size())
                return false;
            p = next - d.constData();
            const quint8 following = at(p + 1);
            if (following == 0x00 || (following >= 0xD0 && following <= 0xD7))
                p += 2;
            else if (following == 0xFF)
                p += 1;
            else
                break;
        }
    }
    return false;
}

} // namespace

QImage LoadPicture(const QString &path, const char *format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("无法打开文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return LoadPictureData(file.readAll(), path, format);
}

QImage LoadPictureData(const QByteArray &bytes, const QString &path, const char *format)
{
    // Half a map (a transfer cut short, a server that stopped writing)
    // decodes into a picture with a grey or empty lower part: only a file
    // that runs to its format's end marker counts.
    const QByteArray kind = QByteArray(format).toLower();
    const bool whole = kind == "gif" ? isWholeGif(bytes)
        : (kind == "jpg" || kind == "jpeg") ? isWholeJpeg(bytes)
                                            : true;
    if (!whole)
        throw AppError(QStringLiteral("无法读取图片 \"%1\": 不是完整的%2图片")
                           .arg(QDir::toNativeSeparators(path), QString::fromLatin1(kind.toUpper())));
    // A plain GIF (every map server's) is decoded here, several times faster
    // than by Qt's reader and into the same pixels; any other is left to Qt.
    if (kind == "gif") {
        QImage plain = DecodePlainGif(bytes);
        if (!plain.isNull())
            return plain;
    }
    // A plain JPEG likewise, straight into the picture's 32-bit rows where
    // Qt's reader decodes 24-bit rows and widens them in a second pass.
    if (kind == "jpg" || kind == "jpeg") {
        QImage plain = DecodePlainJpeg(bytes);
        if (!plain.isNull())
            return plain;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        throw AppError(
            QStringLiteral("无法读取图片 \"%1\": %2").arg(QDir::toNativeSeparators(path), reader.errorString()));
    return image;
}
