#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a JPEG file held in `bytes` straight into RGB32 rows, for the plain
// kind a map server sends: three colour components
// (YCbCr or RGB), no Exif or colour-profile segment (Qt's reader records the
// orientation and colour space they give with the picture), no warning from
// the decoder on the way. The pixels are those of Qt's JPEG reader (the same
// library with the same settings), without the reader's separate pass that
// widens its 24-bit rows to 32 bits.
//
// Anything else (grey or CMYK pictures, such a segment, a damaged or unusual
// stream, over 16 million pixels) gives a null image: the caller leaves such
// a file to Qt's reader, which decides whether and how it is shown and what
// its error says.
QImage DecodePlainJpeg(const QByteArray &bytes);
