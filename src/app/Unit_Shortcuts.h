#pragma once

#include <QString>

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
// exist, the destination is unknown or missing, or the save fails.
bool CreateShortcut(const QString &file, const QString &name, const QString &folder, int specialFolder);

// The text of the desktop entry for `file` (exposed for tests).
QByteArray DesktopEntryText(const QString &file, const QString &name);

// The standard folder for a special folder id, empty when there is none.
QString SpecialFolderPath(int specialFolder);
