#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// --- network and file probes ------------------------------------------------

// True when a network interface other than loopback is up and has an address.
bool IsOnline();
// Tests replace the answer; std::nullopt asks the system again.
void SetOnlineOverride(std::optional<bool> online);

// Whether the address answers with status 200 or 302 (after following
// redirects). Puts "http://" in front when the address has none. Blocks the
// calling thread for the whole probe: no event is served meanwhile.
bool CheckUrl(const QString &address);

// Fetches the address and, only after the whole body has arrived, replaces
// `file` with it. False for any network or HTTP failure (a status outside
// 200-299 or a redirect); `file` is then left as it was. A failure to write the
// file throws AppError. Serves all pending events while it waits.
bool DownloadToFile(const QString &address, const QString &file);

// The same download, but the calling thread waits blocked: no event is served
// until it returns (the big map window's download works so).
bool DownloadToFileBlocking(const QString &address, const QString &file);

// The response body as raw bytes. Throws AppError with the failure's text.
// Serves all pending events while it waits.
QByteArray FetchPageText(const QString &address);

// Size of the file in bytes, -1 when there is none; a folder gives 0.
// Wildcards in the name act as in a directory search (first match counts).
int GetFileSizeByName(const QString &name);

// Waits at least `ms` milliseconds while serving pending events (at least
// once, also for 0 or less). Sleeps between events instead of spinning.
void Delay(int ms);

// --- file listing and UTF-8 files -------------------------------------------

// Appends to `list` the names of the files in `folder` that match `mask`
// (case-insensitively), each with every ".gif" and then every ".jpg" removed
// (case-sensitively). Folders are skipped; the order is the file system's.
// A stem equal to the next unused one of `earlier` (a listing of the same
// folder before) is taken from there, sharing its text instead of a new one.
// `linked` is set when a name that matches is a link or of an unknown kind,
// whose counting depends on more than the folder's own entries.
void ListFileStems(const QString &folder, QStringList &list, const QString &mask,
                   const QStringList &earlier = {}, bool *linked = nullptr);

// A file name mask as the listing above matches it: case-insensitively,
// "*.gif" also "a.GIF".
class FileMask
{
public:
    explicit FileMask(const QString &mask);
    bool matches(const char *name, size_t length) const;

private:
    QByteArray m_pattern;
    QByteArray m_ending;
    bool m_plainEnding = false;
};

// How a fresh listing differs from the one before it: the very same, the
// same with one entry added at `row` (the rest in their order), or anything
// else. A list kept of the listing then changes by the difference alone.
struct ListingChange {
    enum Kind { Same, OneAdded, Other };
    Kind kind = Other;
    int row = -1; // OneAdded: the added entry's row in the fresh listing
};
ListingChange CompareListings(const QStringList &before, const QStringList &now);

// Reads a UTF-8 file behind a 3-byte mark into GBK bytes. The first three
// bytes are dropped whatever they are; a body that is not well-formed UTF-8
// gives the empty text. Throws AppError when the file cannot be opened (and
// leaves `text` unchanged).
void ReadUtf8File(const QString &path, QByteArray &text);

// Writes GBK text as UTF-8 behind the bytes EF BB BF, replacing the file.
// Throws AppError when the file cannot be written.
void WriteUtf8File(const QByteArray &text, const QString &path);

// --- screen -----------------------------------------------------------------

// Takes the program's taskbar button away for the rest of the run (through
// the desktop integration; where the desktop cannot, the button stays).
void HideTaskbarButton();
