#include "services/Unit_Shortcuts.h"

#include "base/net/AppDir.h"
#include "support/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// A desktop-entry string value: backslash, newline, tab and carriage return
// are written as their escapes, a leading blank as "\s", so that no value
// can end its line and start a key of its own.
QByteArray escapedValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QLatin1String("\\s"));
    return out.toUtf8();
}

// An Exec argument: in double quotes, with the characters that stay special
// inside quotes escaped and "%" doubled for the field codes; the whole is
// then a desktop-entry string, escaped as such.
QByteArray quotedExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escapedValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

// A command name or an argument of plain characters goes in as it is; any
// other is quoted.
QByteArray execWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,+=:-]+$"));
    return plain.match(word).hasMatch() ? word.toUtf8() : quotedExecArgument(word);
}

// Control characters that a desktop entry has no escape for.
bool HasUnwritableCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t' && u != '\r') || u == 0x7f)
            return true;
    }
    return false;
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

EntryLaunch CopyLaunch(const QString &file)
{
    const QFileInfo target(file);
    EntryLaunch launch;
    launch.program = target.absoluteFilePath();
    launch.folder = target.absolutePath() + QLatin1Char('/');
    const QString icon = launch.folder + QStringLiteral("quorvane.png");
    if (QFileInfo::exists(icon))
        launch.icon = icon;
    return launch;
}

EntryLaunch RunningProgramLaunch()
{
    const AppFolders &folders = CurrentAppFolders();
    EntryLaunch launch;
    if (!folders.command.isEmpty()) {
        launch.program = folders.command;
        launch.icon = folders.desktopId;
        return launch;
    }
    launch.program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    launch.folder = folders.program;
    const QString icon = ContentPath(QStringLiteral("quorvane.png"));
    if (QFileInfo::exists(icon))
        launch.icon = icon;
    return launch;
}

QString DesktopEntryProblem(const EntryLaunch &launch, const QString &name)
{
    for (const QString &text : {launch.program, launch.argument, launch.folder, launch.icon, name}) {
        if (HasUnwritableCharacter(text))
            return QStringLiteral("桌面快捷方式未创建: 程序的路径或名称中含有快捷方式无法记录的控制字符.");
    }
    return QString();
}

QString DesktopEntryProblem(const QString &file, const QString &name)
{
    return DesktopEntryProblem(CopyLaunch(file), name);
}

QByteArray DesktopEntryText(const EntryLaunch &launch, const QString &name)
{
    if (!DesktopEntryProblem(launch, name).isEmpty())
        return QByteArray();
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Version=1.0\n";
    text += "Name=" + escapedValue(name) + '\n';
    QByteArray exec = launch.program.startsWith(QLatin1Char('/')) ? quotedExecArgument(launch.program)
                                                                  : execWord(launch.program);
    if (!launch.argument.isEmpty())
        exec += ' ' + execWord(launch.argument);
    text += "Exec=" + exec + '\n';
    if (!launch.folder.isEmpty())
        text += "Path=" + escapedValue(launch.folder) + '\n';
    if (!launch.icon.isEmpty())
        text += "Icon=" + escapedValue(launch.icon) + '\n';
    text += "Terminal=false\n";
    // Where the application menu files it.
    text += "Categories=Science;Geoscience;Education;\n";
    return text;
}

QByteArray DesktopEntryText(const QString &file, const QString &name)
{
    return DesktopEntryText(CopyLaunch(file), name);
}

bool WriteDesktopEntry(const QString &folder, const QString &fileName, const QByteArray &text)
{
    const QString path = QStringLiteral("%1/%2").arg(folder, fileName);
    if (!WriteWholeFile(path, text).isEmpty())
        return false;
    // Desktops start only entries that are marked executable.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup
                                    | QFile::ExeOther);
    return true;
}

namespace {

bool createShortcut(const EntryLaunch &launch, const QString &shortcutName, const QString &folder, int specialFolder)
{
    const QByteArray text = DesktopEntryText(launch, shortcutName);
    if (text.isEmpty())
        return false;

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

    return WriteDesktopEntry(destination, shortcutName + QStringLiteral(".desktop"), text);
}

} // namespace

bool CreateShortcut(const QString &file, const QString &name, const QString &folder, int specialFolder)
{
    const QFileInfo target(file);
    if (file.isEmpty() || !target.exists())
        return false;
    const QString shortcutName = name.isEmpty() ? target.completeBaseName() : name;
    return createShortcut(CopyLaunch(file), shortcutName, folder, specialFolder);
}

QString InstallDesktopEntries(const EntryLaunch &launch, const QString &name, bool menuEntry)
{
    const QString problem = DesktopEntryProblem(launch, name);
    if (!problem.isEmpty())
        return problem;
    // The desktop folder is the user's to make: without one there is no
    // desktop showing icons, and the menu entry is the way in.
    createShortcut(launch, name, QString(), 0);
    if (menuEntry) {
        QDir().mkpath(SpecialFolderPath(kApplicationMenu));
        createShortcut(launch, name, QString(), kApplicationMenu);
    }
    return QString();
}

QString InstallDesktopEntries(const QString &file, const QString &name)
{
    return InstallDesktopEntries(CopyLaunch(file), name, true);
}
