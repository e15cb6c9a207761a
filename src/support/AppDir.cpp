#include "support/AppDir.h"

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
    if (storedDir().isEmpty())
        SetAppDir(QCoreApplication::applicationDirPath());
    return storedDir();
}

void SetAppDir(const QString &dir)
{
    storedDir() = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString AppPath(const QString &relative)
{
    return AppDir() + relative;
}
