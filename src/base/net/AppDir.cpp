/*
 * Decides once per run where the program, its content, the user's data, caches, settings and
 * modules lie, and answers every path query from that decision. InitAppDir feeds DecideAppFolders
 * the running program's path, whether its folder holds the content and can be written, the
 * process's XDG variables and the compiled-in install folders, and keeps the answer in a
 * function-local State. SetAppFolders and SetAppDir fill that State directly and mark it decided,
 * so they take effect only when called before the first path query. Every path function reads
 * through CurrentAppFolders, so the first of them to run fixes the folders.
 */
#include "base/net/AppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// cleanPath drops a trailing slash except on the root, so "/opt/q/" becomes "/opt/q" and gets one
// slash back, while "/" is kept as it is.
QString withSlash(const QString &dir)
{
    const QString clean = QDir::cleanPath(dir);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), else the default under the home.
QString baseFolder(const QString &variable, const QString &home, const char *fallback)
{
    // An unset variable is empty and so not absolute: with home "/home/u" and fallback ".cache"
    // the result is "/home/u/.cache/".
    if (QDir::isAbsolutePath(variable))
        return withSlash(variable);
    return withSlash(home + QLatin1Char('/') + QLatin1String(fallback));
}

// The folders are meaningful only once `decided` is set, by either InitAppDir or SetAppFolders.
struct State {
    bool decided = false;
    AppFolders folders;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

AppEnvironment AppEnvironment::fromProcess()
{
    AppEnvironment env;
    // HOME wins over QDir::homePath, which is used only when the variable is empty.
    env.home = qEnvironmentVariable("HOME");
    if (env.home.isEmpty())
        env.home = QDir::homePath();
    env.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    env.cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    env.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    env.configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    return env;
}

AppInstallation AppInstallation::compiledIn()
{
    AppInstallation installation;
    installation.bin = QStringLiteral(QUORVANE_INSTALL_BIN_DIR);
    installation.modules = QStringLiteral(QUORVANE_INSTALL_MODULE_DIR);
    installation.content = QStringLiteral(QUORVANE_INSTALL_CONTENT_DIR);
    installation.menuEntry = QStringLiteral(QUORVANE_INSTALL_MENU_ENTRY);
    installation.buildBin = QStringLiteral(QUORVANE_BUILD_BIN_DIR);
    return installation;
}

AppFolders DecideAppFolders(const QString &program, bool holdsContent, bool writable, const AppEnvironment &env,
                            const AppInstallation &installation)
{
    AppFolders f;
    f.program = withSlash(QFileInfo(program).absolutePath());
    // A build-folder copy on a machine with the package adds no menu entry
    // of its own either.
    f.packagedMenuEntry = !installation.menuEntry.isEmpty() && QFileInfo::exists(installation.menuEntry);
    // The portable branch leaves configDefaults, command and desktopId empty: settings are read
    // only beside the program.
    if (holdsContent && writable) {
        f.portable = true;
        f.content = f.data = f.cache = f.config = f.program;
        // The tests run from a folder of their own and use the build's module.
        f.moduleFolders = {f.program, withSlash(installation.buildBin)};
        return f;
    }
    f.portable = false;
    f.content = holdsContent ? f.program : withSlash(installation.content);
    f.data = baseFolder(env.dataHome, env.home, ".local/share") + QStringLiteral("quorvane/");
    f.cache = baseFolder(env.cacheHome, env.home, ".cache") + QStringLiteral("quorvane/");
    f.config = baseFolder(env.configHome, env.home, ".config") + QStringLiteral("quorvane/");
    // Empty and relative entries of XDG_CONFIG_DIRS are dropped; when none is left, the single
    // default "/etc/xdg/quorvane/" is used.
    const QStringList dirs = env.configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        if (QDir::isAbsolutePath(dir))
            f.configDefaults << withSlash(dir) + QStringLiteral("quorvane/");
    }
    if (f.configDefaults.isEmpty())
        f.configDefaults << QStringLiteral("/etc/xdg/quorvane/");
    // The build's own comes last: a program run from a folder without its
    // content (a test program in the build) still finds the module it was
    // built with.
    f.moduleFolders = {f.program, withSlash(installation.modules), withSlash(installation.buildBin)};
    // Both sides pass through withSlash before comparing, and an empty compiled-in bin never
    // matches, so only the installed copy gets a command name and desktop id.
    if (!installation.bin.isEmpty() && f.program == withSlash(installation.bin)) {
        f.command = QFileInfo(program).fileName();
        f.desktopId = QStringLiteral("org.quorvane.Quorvane");
    }
    return f;
}

bool FolderHoldsContent(const QString &dir)
{
    const QDir d(dir);
    return QFileInfo(d.filePath(QStringLiteral("Sound"))).isDir() && QFileInfo(d.filePath(QStringLiteral("Plugins"))).isDir();
}

const AppFolders &CurrentAppFolders()
{
    InitAppDir();
    return state().folders;
}

void InitAppDir()
{
    State &s = state();
    // Once decided, nothing is recomputed, including folders pinned earlier by SetAppFolders.
    if (s.decided)
        return;
    const QString program = QCoreApplication::applicationFilePath();
    const QString folder = QCoreApplication::applicationDirPath();
    s.folders = DecideAppFolders(program, FolderHoldsContent(folder), QFileInfo(folder).isWritable(),
                                 AppEnvironment::fromProcess(), AppInstallation::compiledIn());
    s.decided = true;
}

void SetAppFolders(const AppFolders &folders)
{
    state().folders = folders;
    state().decided = true;
}

void SetAppDir(const QString &dir)
{
    // Pinned folders see no package: the tests' entries are their own.
    AppInstallation installation = AppInstallation::compiledIn();
    // With no menu entry path, packagedMenuEntry comes out false; the program file
    // "<dir>/quorvane" makes `dir` the program folder, and the empty environment is never read in
    // the portable branch.
    installation.menuEntry.clear();
    SetAppFolders(DecideAppFolders(withSlash(dir) + QStringLiteral("quorvane"), true, true, AppEnvironment(),
                                   installation));
}

QString AppDir()
{
    return CurrentAppFolders().program;
}

bool IsPortable()
{
    return CurrentAppFolders().portable;
}

QString ContentPath(const QString &relative)
{
    return CurrentAppFolders().content + relative;
}

QString DataPath(const QString &relative)
{
    return CurrentAppFolders().data + relative;
}

QString CachePath(const QString &relative)
{
    return CurrentAppFolders().cache + relative;
}

QString ConfigReadPath(const QString &name)
{
    const AppFolders &f = CurrentAppFolders();
    // The user's file wins, then the defaults in their order; with none existing, the user's path
    // is returned so a later write lands there.
    if (QFileInfo::exists(f.config + name))
        return f.config + name;
    for (const QString &dir : f.configDefaults) {
        if (QFileInfo::exists(dir + name))
            return dir + name;
    }
    return f.config + name;
}

QString ConfigWritePath(const QString &name)
{
    const AppFolders &f = CurrentAppFolders();
    // The folder is made on every call, before the caller writes.
    QDir().mkpath(f.config);
    return f.config + name;
}

QList<QFunctionPointer> ResolveModuleSymbols(const char *name, std::initializer_list<const char *> symbols)
{
    // A folder counts only when every symbol resolves there; a copy with some of them is passed
    // over for the next folder. With an empty symbol list the first folder already matches and the
    // answer is an empty list.
    for (const QString &folder : CurrentAppFolders().moduleFolders) {
        QLibrary module(QDir(folder).filePath(QLatin1String(name)));
        QList<QFunctionPointer> found;
        for (const char *symbol : symbols) {
            if (const QFunctionPointer f = module.resolve(symbol))
                found.append(f);
        }
        if (found.size() == qsizetype(symbols.size()))
            return found;
    }
    return {};
}
