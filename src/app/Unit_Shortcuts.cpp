#include "app/Unit_Shortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// An Exec argument in double quotes, with the characters that stay special
// inside quotes escaped; then the backslashes doubled once more, since the
// whole value is a desktop-entry string. "%" is doubled for the field codes.
QByteArray quotedExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return '"' + quoted.toUtf8() + '"';
}

// A plain desktop-entry string value.
QByteArray escapedValue(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return out.toUtf8();
}

} // namespace

QString SpecialFolderPath(int specialFolder)
{
    QStandardPaths::StandardLocation location;
    switch (specialFolder) {
    case 0:  // desktop
    case 16: // desktop folder
        location = QStandardPaths::DesktopLocation;
        break;
    case 2:  // programs
    case 11: // start menu
        location = QStandardPaths::ApplicationsLocation;
        break;
    case 5: // documents
        location = QStandardPaths::DocumentsLocation;
        break;
    case 7: // start-up: the desktop's autostart folder
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    case 26: // application data
        location = QStandardPaths::GenericDataLocation;
        break;
    case 39: // pictures
        location = QStandardPaths::PicturesLocation;
        break;
    case 40: // home
        location = QStandardPaths::HomeLocation;
        break;
    default:
        return QString();
    }
    return QStandardPaths::writableLocation(location);
}

QByteArray DesktopEntryText(const QString &file, const QString &name)
{
    const QFileInfo target(file);
    const QString workingFolder = target.absolutePath() + QLatin1Char('/');
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Version=1.0\n";
    text += "Name=" + escapedValue(name) + '\n';
    text += "Exec=" + quotedExecArgument(target.absoluteFilePath()) + '\n';
    text += "Path=" + escapedValue(workingFolder) + '\n';
    const QString icon = workingFolder + QStringLiteral("quorvane.png");
    if (QFileInfo::exists(icon))
        text += "Icon=" + escapedValue(icon) + '\n';
    text += "Terminal=false\n";
    return text;
}

bool CreateShortcut(const QString &file, const QString &name, const QString &folder, int specialFolder)
{
    const QFileInfo target(file);
    if (file.isEmpty() || !target.exists())
        return false;
    const QString shortcutName = name.isEmpty() ? target.completeBaseName() : name;

    if (folder.isEmpty() && specialFolder == -1)
        specialFolder = 0;
    QString destination;
    if (specialFolder >= 0) {
        destination = SpecialFolderPath(specialFolder);
        if (destination.isEmpty())
            return false;
    } else {
        destination = folder;
        while (destination.size() > 1 && destination.endsWith(QLatin1Char('/')))
            destination.chop(1);
        if (!QFileInfo(destination).isDir())
            return false;
    }

    const QString path = QStringLiteral("%1/%2.desktop").arg(destination, shortcutName);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(DesktopEntryText(target.absoluteFilePath(), shortcutName));
    if (!out.commit())
        return false;
    // Desktops start only entries that are marked executable.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup
                                    | QFile::ExeOther);
    return true;
}
