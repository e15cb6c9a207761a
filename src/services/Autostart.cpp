#include "services/Autostart.h"

#include "services/Unit_Shortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kAutostartFolder = 7;
const QString kEntryName = QStringLiteral("quorvane.desktop");
} // namespace

QString AutostartEntryPath()
{
    return SpecialFolderPath(kAutostartFolder) + QLatin1Char('/') + kEntryName;
}

bool IsAutostartEnabled()
{
    return QFileInfo::exists(AutostartEntryPath());
}

QByteArray AutostartEntryText()
{
    EntryLaunch launch = RunningProgramLaunch();
    launch.argument = QString::fromLatin1(kAutostartArgument);
    return DesktopEntryText(launch, QStringLiteral("Quorvane"));
}

QString SetAutostartEnabled(bool enabled)
{
    const QString path = AutostartEntryPath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return QStringLiteral("无法删除开机自动启动项: %1").arg(QDir::toNativeSeparators(path));
        return QString();
    }
    const QByteArray text = AutostartEntryText();
    if (text.isEmpty())
        return QStringLiteral("开机自动启动项未写入: 程序的路径中含有快捷方式无法记录的控制字符.");
    const QString folder = SpecialFolderPath(kAutostartFolder);
    if (!QDir().mkpath(folder) || !WriteDesktopEntry(folder, kEntryName, text))
        return QStringLiteral("无法写入开机自动启动项: %1").arg(QDir::toNativeSeparators(path));
    return QString();
}

bool StartedByAutostart(const QStringList &arguments)
{
    return arguments.mid(1).contains(QLatin1String(kAutostartArgument));
}
