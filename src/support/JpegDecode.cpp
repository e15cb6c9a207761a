#include "support/JpegDecode.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

namespace {

constexpr qint64 kMaxPixels = 16 * 1024 * 1024;

// The library reports a fatal error by calling error_exit, which must not
// return: it jumps back to the step that was running. Only the two steps
// below set the jump, and they hold no C++ objects that a jump would skip.
struct Decoder
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf failed;
};

void failExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Decoder *>(info->client_data)->failed, 1);
}

// Warnings (a damaged stream the library patches over) are counted by the
// library itself; nothing is printed.
void quietMessage(j_common_ptr) {}

// Reads the header and starts the decoding into 32-bit rows. False when the
// file is not of the plain kind or cannot be read.
bool start(Decoder &d, const QByteArray &bytes)
{
    if (setjmp(d.failed))
        return false;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    // The segments from which Qt's reader takes an orientation or a colour
    // space for the picture: a file that has one is left to it.
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (d.info.marker_list || d.info.num_components != 3
        || (d.info.jpeg_color_space != JCS_YCbCr && d.info.jpeg_color_space != JCS_RGB))
        return false;
    if (d.info.image_width == 0 || d.info.image_height == 0
        || qint64(d.info.image_width) * d.info.image_height > kMaxPixels)
        return false;
    d.info.out_color_space = JCS_EXT_BGRX; // a QImage::Format_RGB32 pixel, little-endian
    if (!jpeg_start_decompress(&d.info))
        return false;
    return d.info.output_components == 4 && d.errors.num_warnings == 0;
}

// Decodes every row into `bits` (`stride` bytes apart). False on an error or
// any warning.
bool readRows(Decoder &d, uchar *bits, qsizetype stride)
{
    if (setjmp(d.failed))
        return false;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = bits + qsizetype(d.info.output_scanline) * stride;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d.info);
    return d.errors.num_warnings == 0;
}

} // namespace

QImage DecodePlainJpeg(const QByteArray &bytes)
{
    // The rows are written as the bytes of little-endian 32-bit pixels.
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return QImage();
    Decoder d;
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = failExit;
    d.errors.output_message = quietMessage;
    d.info.client_data = &d;
    if (setjmp(d.failed))
        return QImage(); // jpeg_create_decompress failed: nothing to release
    jpeg_create_decompress(&d.info);

    QImage image;
    if (start(d, bytes)) {
        image = QImage(int(d.info.output_width), int(d.info.output_height), QImage::Format_RGB32);
        if (image.isNull() || !readRows(d, image.bits(), image.bytesPerLine()))
            image = QImage();
    }
    jpeg_destroy_decompress(&d.info);
    return image;
}
