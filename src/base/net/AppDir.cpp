#include "base/net/AppDir.h"

#include <QCoreApplication>

namespace {
QString &storedDir()
{
    static QString dir;
    return dir;
}
} // namespace

QString AppDir()
{
    InitAppDir();
    return storedDir();
}

void SetAppDir(const QString &dir)
{
    storedDir() = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

void InitAppDir()
{
    if (storedDir().isEmpty())
        SetAppDir(QCoreApplication::applicationDirPath());
}

QString AppPath(const QString &relative)
{
    return AppDir() + relative;
}
