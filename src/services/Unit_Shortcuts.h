#pragma once

#include <QString>

// How a desktop entry starts the program.
struct EntryLaunch {
    // An absolute path, or a command name that the desktop finds on the PATH.
    QString program;
    // One argument after it, or empty.
    QString argument;
    // The working folder, or empty for the desktop's choice.
    QString folder;
    // A picture's path or an icon theme name, or empty.
    QString icon;
};

// A copy of the program at `file`: by its path, in its folder, with the
// picture that lies beside it.
EntryLaunch CopyLaunch(const QString &file);

// The running program: the installed one by its command name and its theme
// icon, any other copy by its path, in its program folder, with the picture
// of its content.
EntryLaunch RunningProgramLaunch();

// Writes a desktop shortcut to `file`: a freedesktop desktop entry
// "<name>.desktop" whose working folder is the folder of `file`.
//
// - `name` empty: the file name of `file` without its last extension.
// - `specialFolder` 0 or more picks a standard folder (0 = the desktop;
//   2 and 11 the application menu, 5 documents, 7 autostart, 16 the desktop,
//   26 application data, 39 pictures, 40 home); `folder` is then ignored.
// - `folder` empty and `specialFolder` -1: the desktop.
// - otherwise `folder`, which must be an existing folder.
// An existing shortcut of that name is replaced. False when `file` does not
// exist, its path or `name` cannot be written into an entry, the destination
// is unknown or missing, or the save fails.
bool CreateShortcut(const QString &file, const QString &name, const QString &folder, int specialFolder);

// The special folder id of the application menu.
constexpr int kApplicationMenu = 2;

// The program's entries at start: one on the desktop (in the desktop folder
// the user's XDG settings name, when it exists) and, with `menuEntry`, one in
// the application menu (XDG_DATA_HOME/applications, made when missing).
// Returns a message for the user when the program's path cannot be put into
// an entry, else empty.
QString InstallDesktopEntries(const EntryLaunch &launch, const QString &name, bool menuEntry);
// The same for a copy of the program at `file`, with its menu entry.
QString InstallDesktopEntries(const QString &file, const QString &name);

// Why `file` and `name` cannot be written into a desktop entry (a control
// character that the format has no escape for), or empty.
QString DesktopEntryProblem(const QString &file, const QString &name);
QString DesktopEntryProblem(const EntryLaunch &launch, const QString &name);

// The text of the desktop entry for `file`; empty when DesktopEntryProblem
// names a problem (exposed for tests).
QByteArray DesktopEntryText(const QString &file, const QString &name);
QByteArray DesktopEntryText(const EntryLaunch &launch, const QString &name);

// Writes `text` as "<folder>/<fileName>", replacing an existing file, and
// marks it executable (desktops start only entries so marked).
bool WriteDesktopEntry(const QString &folder, const QString &fileName, const QByteArray &text);

// The standard folder for a special folder id, empty when there is none.
QString SpecialFolderPath(int specialFolder);
