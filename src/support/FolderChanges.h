#pragma once

#include <QString>
#include <QStringList>

#include "support/Unit_Function.h"

// The kernel's notices (inotify) of entries made in, or taken from, one
// folder: whether a listing taken after watch() still holds, and what was
// added to it.
class FolderChanges
{
public:
    FolderChanges() = default;
    ~FolderChanges();
    FolderChanges(const FolderChanges &) = delete;
    FolderChanges &operator=(const FolderChanges &) = delete;

    // Watches `folder` from now on, forgetting any earlier folder and its
    // notices. False when the kernel cannot watch it.
    bool watch(const QString &folder);
    bool watching(const QString &folder) const { return m_fd >= 0 && folder == m_folder; }
    void stop();

    // What happened in the folder since watch() or the last call, as far as
    // a listing of the names matching `mask` goes: whether the entry named
    // `own` was made (created, or moved in), and whether anything else was:
    // another entry matching the mask made, an entry removed or moved out, a
    // folder made, the folder itself moved or removed, notices lost. Then
    // only a new listing tells what is there.
    struct Notices {
        bool ownMade = false;
        bool other = false;
    };
    Notices take(const FileMask &mask, const QString &own);

private:
    int m_fd = -1;
    QString m_folder;
};
