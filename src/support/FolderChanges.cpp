#include "support/FolderChanges.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

FolderChanges::~FolderChanges()
{
    stop();
}

void FolderChanges::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_folder.clear();
}

bool FolderChanges::watch(const QString &folder)
{
    stop();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
        | IN_ONLYDIR;
    if (::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), events) < 0) {
        stop();
        return false;
    }
    m_folder = folder;
    return true;
}

FolderChanges::Notices FolderChanges::take(const FileMask &mask, const QString &own)
{
    Notices notices;
    if (m_fd < 0) {
        notices.other = true;
        return notices;
    }
    const QByteArray ownName = QFile::encodeName(own);
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break; // all read
        if (got <= 0) {
            notices.other = true;
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got && !notices.other;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            if (!(event->mask & (IN_CREATE | IN_MOVED_TO)) || (event->mask & IN_ISDIR) || event->len == 0) {
                notices.other = true; // removed, moved out, a folder, the folder itself, lost notices
                break;
            }
            const size_t length = std::strlen(event->name);
            if (!mask.matches(event->name, length))
                continue; // never counted (a temporary file of a copy)
            if (!notices.ownMade && !ownName.isEmpty() && QByteArrayView(event->name, qsizetype(length)) == ownName)
                notices.ownMade = true;
            else
                notices.other = true;
        }
        // The rest is read all the same: the next call starts from now.
    }
    return notices;
}
