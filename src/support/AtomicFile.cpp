#include "support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The failure texts of both ways of writing a file.
QString cannotCreate(const QString &path, const QString &why)
{
    return QStringLiteral("无法创建文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
}

QString cannotWrite(const QString &path, const QString &why)
{
    return QStringLiteral("无法写入文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk) shows in what write()
    // returns: a buffered file is flushed by commit(), which does not report
    // a flush that wrote only part of the data.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return cannotCreate(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return cannotWrite(path, file.errorString());
    return {};
}

QString WriteCacheFile(const QString &path, const QByteArray &bytes)
{
    // Written beside the file, so that the rename below stays on one disk,
    // and made as any new file is (the user's umask applies).
    QByteArray part;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        part = QFile::encodeName(path) + ".part-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return cannotCreate(path, systemError());
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // nothing taken and no reason given: the disk is full
        if (n <= 0)
            break;
        written += n;
    }
    QString failure;
    if (written != bytes.size())
        failure = cannotWrite(path, systemError());
    if (::close(fd) != 0 && failure.isEmpty())
        failure = cannotWrite(path, systemError());
    if (failure.isEmpty() && ::rename(part.constData(), QFile::encodeName(path).constData()) != 0)
        failure = cannotWrite(path, systemError());
    if (!failure.isEmpty())
        ::unlink(part.constData());
    return failure;
}
