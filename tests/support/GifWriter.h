#pragma once

#include <QByteArray>
#include <QImage>

// Qt reads GIF but cannot write it. This writes a real, decodable GIF89a of
// an image (reduced to at most 256 colours), uncompressed: every pixel is one
// 9-bit LZW code and a clear code keeps the code size fixed. Good for tests and
// the local stand-in, not for size. `commentBytes` adds a comment block of that
// many bytes, so that pictures of one size can differ in byte size.
QByteArray EncodeGif(const QImage &image, int commentBytes = 0);

// A `width` x `height` picture of one colour with a marker stripe at `variant`,
// so that different variants give different bytes and sizes.
QImage MakeTestPicture(int width, int height, int variant);
