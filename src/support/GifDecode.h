#pragma once

#include <QByteArray>
#include <QImage>

// Decodes the first image of a GIF file held in `bytes`, for the plain kind
// of file every map server sends: one image that covers the whole logical
// screen, a colour table, no transparent colour, an LZW stream whose codes
// all stand for entries that exist and that ends with its end code exactly
// after the last pixel. The result is what Qt's GIF reader gives for such a
// file (RGB32, every pixel from the colour table), in a fraction of its time.
//
// Anything else (a smaller or shifted first image, transparency, a broken or
// short stream, an index outside the colour table, a full code table that is
// not cleared, sizes over 16 million pixels, an interlaced image of fewer
// than five rows) gives a null image: the caller
// leaves such a file to Qt's reader, which decides whether and how it is shown.
QImage DecodePlainGif(const QByteArray &bytes);
