#pragma once

#include <QByteArray>
#include <QString>

// Puts `bytes` in place of `path` in one step: a full disk or a killed program
// leaves the old file (or none), never half of the new one. Returns the
// failure's text, empty when the whole file is in place.
QString WriteWholeFile(const QString &path, const QByteArray &bytes);
