#pragma once

#include <QByteArray>
#include <QString>

// Puts `bytes` in place of `path` in one step: a full disk or a killed program
// leaves the old file (or none), never half of the new one. Returns the
// failure's text, empty when the whole file is in place.
QString WriteWholeFile(const QString &path, const QByteArray &bytes);

// The same replacement in one step, for a file that only holds the last thing
// fetched (a working file, a cached picture): it is not forced to disk. A
// killed program still leaves the old file or the whole new one; a power cut
// may lose it, which loses nothing the next fetch does not bring back.
QString WriteCacheFile(const QString &path, const QByteArray &bytes);
