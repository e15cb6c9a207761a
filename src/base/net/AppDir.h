#pragma once

#include <QString>

// The program's folder with a trailing "/". Every data path of the program is
// relative to it. Set once at start-up; tests point it at a temporary folder.
QString AppDir();
void SetAppDir(const QString &dir);

// Sets AppDir to the program file's folder, unless a test has pinned it.
void InitAppDir();

// AppDir() + relative path, e.g. AppPath("temp/temp.gif").
QString AppPath(const QString &relative);
