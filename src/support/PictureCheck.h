#pragma once

#include <QImage>
#include <QString>

// Decodes a picture file strictly as `format` ("gif", "png", "jpg"): a file
// of another kind (an error page a server sent in place of a map) is no
// picture, and a GIF or JPEG is one only when it is whole, up to its trailer
// or end-of-image marker (half a map is none). Throws AppError naming the
// file and the reason.
QImage LoadPicture(const QString &path, const char *format);

// The same for a file's bytes already read; `path` names it in the error.
QImage LoadPictureData(const QByteArray &bytes, const QString &path, const char *format);
