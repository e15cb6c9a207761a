#include "support/AtomicFile.h"

#include <QDir>
#include <QSaveFile>

QString WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk) shows in what write()
    // returns: a buffered file is flushed by commit(), which does not report
    // a flush that wrote only part of the data.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("无法创建文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("无法写入文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}
