#include "support/Unit_Function.h"

#include "platform/text/AnsiText.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "base/net/HttpFetch.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <climits>
#include <cstring>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

// --- network and file probes ------------------------------------------------

namespace {
std::optional<bool> &onlineOverride()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

void SetOnlineOverride(std::optional<bool> online)
{
    onlineOverride() = online;
}

bool IsOnline()
{
    if (onlineOverride())
        return *onlineOverride();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netInterface : interfaces) {
        const auto flags = netInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (!netInterface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

namespace {

// The probe uses the desktop's proxy settings, as a browser would.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// Runs the probe on its own thread with its own event loop while the caller
// waits for it; the caller serves no events meanwhile.
class ProbeThread : public QThread
{
public:
    explicit ProbeThread(QUrl url)
        : m_url(std::move(url))
    {
    }

    int status() const { return m_status; }

protected:
    void run() override
    {
        QNetworkAccessManager manager;
        manager.setProxyFactory(new SystemProxyFactory);
        QNetworkRequest request(m_url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("InetURL:/1.0"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        const std::unique_ptr<QNetworkReply> reply(manager.get(request));

        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The status of the final answer is known once its body begins; the
        // body itself (a whole map picture for some probes) is not needed.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
        deadline.start(NetLimits::kProbeTimeoutMs);
        if (!reply->isFinished())
            loop.exec();
        m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
    }

private:
    QUrl m_url;
    int m_status = 0;
};

} // namespace

bool CheckUrl(const QString &address)
{
    QString url = address;
    if (!address.toLower().contains(QLatin1String("http://")))
        url.prepend(QLatin1String("http://"));
    const QUrl parsed(url);
    if (!parsed.isValid())
        return false;
    ProbeThread probe(parsed);
    probe.start();
    probe.wait();
    return probe.status() == 200 || probe.status() == 302;
}

namespace {

FetchRequest downloadRequest(const QString &address)
{
    FetchRequest request;
    request.url = QUrl(address);
    request.timeoutMs = NetLimits::kFetchTimeoutMs;
    request.maxBytes = NetLimits::kMaxBodyBytes;
    return request;
}

// Replaces `file` with a whole body, atomically: a crash or a full disk never
// leaves half a file in place of the old one.
bool saveDownload(const FetchResult &result, const QString &file)
{
    if (!result.ok)
        return false;
    const QString failure = WriteWholeFile(file, result.body);
    if (!failure.isEmpty())
        throw AppError(failure);
    return QFileInfo::exists(file);
}

// Runs one fetch on a thread of its own while the caller waits.
class BlockingFetch : public QThread
{
public:
    explicit BlockingFetch(FetchRequest request)
        : m_request(std::move(request))
    {
    }
    const FetchResult &result() const { return m_result; }

protected:
    void run() override { m_result = Fetch(m_request); }

private:
    FetchRequest m_request;
    FetchResult m_result;
};

} // namespace

bool DownloadToFile(const QString &address, const QString &file)
{
    return saveDownload(Fetch(downloadRequest(address)), file);
}

bool DownloadToFileBlocking(const QString &address, const QString &file)
{
    BlockingFetch fetch(downloadRequest(address));
    fetch.start();
    fetch.wait();
    return saveDownload(fetch.result(), file);
}

QByteArray FetchPageText(const QString &address)
{
    FetchResult result = Fetch(downloadRequest(address));
    if (!result.ok)
        throw AppError(result.error);
    return std::move(result.body);
}

int GetFileSizeByName(const QString &name)
{
    if (name.isEmpty())
        return -1;
    const QFileInfo full(QDir::current(), name);
    QFileInfo found;
    if (full.fileName().contains(QLatin1Char('*')) || full.fileName().contains(QLatin1Char('?'))) {
        const QDir dir = full.absoluteDir();
        const QFileInfoList matches = dir.entryInfoList(
            {full.fileName()}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        if (matches.isEmpty())
            return -1;
        found = matches.first();
    } else {
        found = QFileInfo(full.absoluteFilePath());
        if (!found.exists())
            return -1;
    }
    if (found.isDir())
        return 0;
    const qint64 size = found.size();
    return size > INT_MAX ? INT_MAX : int(size);
}

void Delay(int ms)
{
    QElapsedTimer clock;
    clock.start();
    ProcessMessages();
    const qint64 remaining = ms - clock.elapsed();
    if (remaining <= 0)
        return;
    // Sleep in an event loop until the time is up: every event is served as it
    // comes, and no processor is kept busy.
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (clock.elapsed() < ms) {
        wake.start(int(ms - clock.elapsed()));
        loop.exec();
        // Only the application's exit ends our own loop before its time; the
        // program is ending then and nobody waits for the rest of the delay.
        if (wake.isActive())
            return;
    }
}

namespace {

// Skips a run of GIF data sub-blocks up to and over its terminator; false when
// the bytes end first.
bool skipGifSubBlocks(const QByteArray &d, qsizetype &p)
{
    while (p < d.size()) {
        const int length = quint8(d.at(p++));
        if (length == 0)
            return true;
        p += length;
    }
    return false;
}

qsizetype gifColourTableBytes(quint8 flags)
{
    return (flags & 0x80) ? 3 * (qsizetype(1) << ((flags & 0x07) + 1)) : 0;
}

// Whether the bytes hold a whole GIF: every block is there up to the trailer.
bool isWholeGif(const QByteArray &d)
{
    if (d.size() < 13 || !(d.startsWith("GIF87a") || d.startsWith("GIF89a")))
        return false;
    qsizetype p = 13 + gifColourTableBytes(quint8(d.at(10)));
    while (p < d.size()) {
        switch (quint8(d.at(p++))) {
        case 0x3B: // trailer
            return true;
        case 0x21: // extension: label, then sub-blocks
            if (++p > d.size() || !skipGifSubBlocks(d, p))
                return false;
            break;
        case 0x2C: // image: descriptor, colour table, code size, sub-blocks
            if (p + 9 > d.size())
                return false;
            p += 9 + gifColourTableBytes(quint8(d.at(p + 8)));
            if (++p > d.size() || !skipGifSubBlocks(d, p))
                return false;
            break;
        default:
            return false;
        }
    }
    return false;
}

// Whether the bytes hold a whole JPEG: its segments and scans follow one
// another up to the end-of-image marker.
bool isWholeJpeg(const QByteArray &d)
{
    const auto at = [&d](qsizetype i) { return quint8(d.at(i)); };
    if (d.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype p = 2;
    while (p < d.size()) {
        if (at(p) != 0xFF)
            return false;
        while (p < d.size() && at(p) == 0xFF) // fill bytes
            ++p;
        if (p >= d.size())
            return false;
        const quint8 marker = at(p++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (p + 2 > d.size())
            return false;
        const qsizetype length = (qsizetype(at(p)) << 8) | at(p + 1);
        if (length < 2)
            return false;
        p += length;
        if (p > d.size())
            return false;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data after a scan header: it runs to the next marker
        // other than a stuffed zero or a restart.
        while (true) {
            const char *next = static_cast<const char *>(
                std::memchr(d.constData() + p, 0xFF, size_t(d.size() - p)));
            if (!next || next + 1 >= d.constData() + d.size())
                return false;
            p = next - d.constData();
            const quint8 following = at(p + 1);
            if (following == 0x00 || (following >= 0xD0 && following <= 0xD7))
                p += 2;
            else if (following == 0xFF)
                p += 1;
            else
                break;
        }
    }
    return false;
}

} // namespace

QImage LoadPicture(const QString &path, const char *format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("无法打开文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    // Half a map (a transfer cut short, a server that stopped writing)
    // decodes into a picture with a grey or empty lower part: only a file
    // that runs to its format's end marker counts.
    const QByteArray kind = QByteArray(format).toLower();
    const bool whole = kind == "gif" ? isWholeGif(bytes)
        : (kind == "jpg" || kind == "jpeg") ? isWholeJpeg(bytes)
                                            : true;
    if (!whole)
        throw AppError(QStringLiteral("无法读取图片 \"%1\": 不是完整的%2图片")
                           .arg(QDir::toNativeSeparators(path), QString::fromLatin1(kind.toUpper())));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        throw AppError(
            QStringLiteral("无法读取图片 \"%1\": %2").arg(QDir::toNativeSeparators(path), reader.errorString()));
    return image;
}

// --- file listing and UTF-8 files -------------------------------------------

void ListFileStems(const QString &folder, QStringList &list, const QString &mask)
{
    // The archive's day folders can hold many thousands of snapshots, and this
    // runs at every archived change: read the folder directly rather than
    // build a file-information object for every entry.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const QByteArray pattern = QFile::encodeName(mask);
    const QByteArray base = QFile::encodeName(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    while (const dirent *entry = ::readdir(dir)) {
        // Matched without regard to case, as the desktop's own file search does.
        if (::fnmatch(pattern.constData(), entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            isFile = ::stat((base + entry->d_name).constData(), &info) == 0 && S_ISREG(info.st_mode);
        }
        if (!isFile)
            continue; // folders (also "." and "..") never count
        QString name = QFile::decodeName(entry->d_name);
        name.remove(QStringLiteral(".gif"), Qt::CaseSensitive);
        name.remove(QStringLiteral(".jpg"), Qt::CaseSensitive);
        list.append(name);
    }
    ::closedir(dir);
}

void ReadUtf8File(const QString &path, QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("无法打开文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    // The first three bytes are taken for the byte-order mark, whatever they are.
    text = bytes.size() <= 3 ? QByteArray() : Ansi::fromUtf8(bytes.mid(3));
}

void WriteUtf8File(const QByteArray &text, const QString &path)
{
    const QString failure = WriteWholeFile(path, QByteArray("\xEF\xBB\xBF", 3) + Ansi::toUnicode(text).toUtf8());
    if (!failure.isEmpty())
        throw AppError(failure);
}

QString WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk) shows in what write()
    // returns: a buffered file is flushed by commit(), which does not report
    // a flush that wrote only part of the data.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("无法创建文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("无法写入文件 \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

// --- clock and names --------------------------------------------------------

namespace {
struct LocaleFormats {
    QString shortDate;
    QString longTime;
};

LocaleFormats &pinnedFormats()
{
    static LocaleFormats formats;
    return formats;
}

// The locale's long time format carries a time-zone part ("t") that the
// clock text must not show.
QString withoutTimeZone(QString format)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?\\s*"));
    return format.replace(zone, QStringLiteral(" ")).trimmed();
}
} // namespace

void SetLocaleFormats(const QString &shortDate, const QString &longTime)
{
    pinnedFormats() = {shortDate, longTime};
}

QString ShortDateFormat()
{
    if (!pinnedFormats().shortDate.isEmpty())
        return pinnedFormats().shortDate;
    static const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    return format;
}

QString LongTimeFormat()
{
    if (!pinnedFormats().longTime.isEmpty())
        return pinnedFormats().longTime;
    static const QString format = withoutTimeZone(QLocale::system().timeFormat(QLocale::LongFormat));
    return format;
}

QString FeatureCode(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString FeatureCode()
{
    return FeatureCode(QDateTime::currentDateTime());
}

QString DateFolderName(const QDate &date)
{
    QString text = QLocale::system().toString(date, ShortDateFormat());
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('/'));
    text.remove(QLatin1Char(' '));
    return text;
}

QString ClockText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), ShortDateFormat()) + QLatin1Char(' ')
        + locale.toString(when.time(), LongTimeFormat());
}

// --- taskbar ------------------------------------------------------------------

namespace {
bool g_taskbarButtonHidden = false;
} // namespace

void HideTaskbarButton()
{
    // The window manager's skip-taskbar hint, kept for the rest of the run and
    // also when a window is shown again. Every top-level window of the program
    // gets it, as its windows share one taskbar presence. (A tool window would
    // also take the tray icon's own window with it, and a window manager's
    // minimise button.)
    g_taskbarButtonHidden = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Windows the window manager never sees (the tray icon's) have no
        // taskbar button.
        if (window->windowType() != Qt::Window || window->testAttribute(Qt::WA_DontShowOnScreen)
            || window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            continue;
        DesktopIntegration::instance().keepOffTaskbar(window);
    }
}

bool IsTaskbarButtonHidden()
{
    return g_taskbarButtonHidden;
}
