#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>

// Where the program's files lie. One rule decides it, once per run:
//
// - Portable: the program's folder holds its content (Sound/, Plugins/) and
//   can be written (the build folder, a copy in the home). Everything lies
//   beside the program: content, the snapshot archive and the pages it writes
//   under temp/, caches, sources.ini and catalogue.ini.
// - Installed: content from the program's folder when it holds it, else from
//   the installed content folder (/usr/share/quorvane); the user's data
//   (snapshot archive, written pages, catalogue database) under
//   $XDG_DATA_HOME/quorvane, caches under $XDG_CACHE_HOME/quorvane, settings
//   under $XDG_CONFIG_HOME/quorvane, read from $XDG_CONFIG_DIRS/quorvane
//   (/etc/xdg/quorvane) while the user has none of their own. The data and
//   cache folders keep the program folder's layout (temp/..., Plugins/...).
//
// The lock and the local socket of the single instance stay in the runtime
// folder in both modes.

// The folders in force, each with a trailing "/".
struct AppFolders {
    bool portable = true;
    QString program;
    QString content;
    QString data;
    QString cache;
    QString config;
    // Machine-wide settings read when the user has none, first one first.
    QStringList configDefaults;
    // Where the program's modules (the web engine, the sound player) are
    // looked for, in this order.
    QStringList moduleFolders;
    // How desktop entries start the program: the command name of the
    // installed program (on the PATH) and the package's desktop id, which
    // also names its theme icon; empty for any other copy, which is started
    // by its path.
    QString command;
    QString desktopId;
    // The package's menu entry is there, so the program writes none.
    bool packagedMenuEntry = false;
};

// The XDG variables as the process has them (empty when unset).
struct AppEnvironment {
    QString home;
    QString dataHome;
    QString cacheHome;
    QString configHome;
    QString configDirs;

    static AppEnvironment fromProcess();
};

// Where the package puts the program's parts (compiled in from the install
// folders), and the build's own program folder.
struct AppInstallation {
    QString bin;
    QString modules;
    QString content;
    QString menuEntry;
    QString buildBin;

    static AppInstallation compiledIn();
};

// The rule, on its own, for the program file `program`.
AppFolders DecideAppFolders(const QString &program, bool holdsContent, bool writable, const AppEnvironment &env,
                            const AppInstallation &installation);

// True when `dir` holds the program's content files.
bool FolderHoldsContent(const QString &dir);

// The folders in force: decided from the running program on first use.
const AppFolders &CurrentAppFolders();

// Looks for the module `name` in the module folders, in their order, and
// gives the addresses of `symbols` in the first copy that has them all (the
// module then stays loaded for the rest of the run); empty when none has.
QList<QFunctionPointer> ResolveModuleSymbols(const char *name, std::initializer_list<const char *> symbols);
// Decides now, unless a test has pinned the folders.
void InitAppDir();
// Pins the folders (tests).
void SetAppFolders(const AppFolders &folders);
// Pins portable folders: everything in `dir` (tests, benchmarks).
void SetAppDir(const QString &dir);

// The program's folder with a trailing "/".
QString AppDir();
bool IsPortable();

// Read-only content: sounds, map pages and their base map, page templates.
QString ContentPath(const QString &relative);
// The user's data: the snapshot archive, the pages the program writes, the
// catalogue database.
QString DataPath(const QString &relative);
// Files that are fetched or made anew when missing.
QString CachePath(const QString &relative);
// A settings file to read: the user's, else a machine-wide default, else the
// user's (missing) file.
QString ConfigReadPath(const QString &name);
// A settings file to write; its folder is made when missing.
QString ConfigWritePath(const QString &name);
