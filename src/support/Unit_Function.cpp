#include "support/Unit_Function.h"

#include "base/net/HttpFetch.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/text/AnsiText.h"
#include "support/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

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

// One probe as a value shared by the caller, who waits for it, and the probe
// thread, which answers it.
struct ProbeJob {
    QUrl url;
    int status = 0;
    QSemaphore done;
};

// Answers probes one after the other on the probe thread, with one network
// client kept from probe to probe: making a client (and the client its own
// transfer thread) for every probe cost more than the probe itself.
class ProbeWorker : public QObject
{
public:
    ProbeWorker()
    {
        m_manager.setProxyFactory(new SystemProxyFactory);
        m_manager.setCookieJar(m_cookies);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &ProbeWorker::finish);
    }

    void run(const std::shared_ptr<ProbeJob> &job)
    {
        m_job = job;
        QNetworkRequest request(job->url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("InetURL:/1.0"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        m_reply = m_manager.get(request);
        connect(m_reply, &QNetworkReply::finished, this, &ProbeWorker::finish);
        // The status of the final answer is known once its body begins; the
        // body itself (a whole map picture for some probes) is not needed.
        connect(m_reply, &QNetworkReply::readyRead, this, &ProbeWorker::finish);
        m_deadline.start(NetLimits::kProbeTimeoutMs);
    }

private:
    void finish()
    {
        if (!m_job)
            return;
        m_deadline.stop();
        QNetworkReply *reply = std::exchange(m_reply, nullptr);
        const std::shared_ptr<ProbeJob> job = std::move(m_job);
        job->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->disconnect(this);
        // An unfinished answer's connection is closed, not kept: its body
        // would still be on the way.
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
        // Cookies set on the way through redirects served this probe only.
        m_cookies->forgetAll();
        job->done.release();
    }

    class ProbeCookies : public QNetworkCookieJar
    {
    public:
        void forgetAll() { setAllCookies({}); }
    };

    QNetworkAccessManager m_manager;
    ProbeCookies *m_cookies = new ProbeCookies; // owned by the manager
    QTimer m_deadline;
    QNetworkReply *m_reply = nullptr;
    std::shared_ptr<ProbeJob> m_job;
};

// The thread that runs every probe, started at the first one and ended with
// the application.
class ProbeThread : public QThread
{
public:
    static ProbeThread *instance()
    {
        static ProbeThread *thread = [] {
            auto *t = new ProbeThread;
            t->start();
            t->m_ready.acquire();
            // Without an application the thread simply ends with the process.
            if (QCoreApplication::instance())
                qAddPostRoutine(&ProbeThread::shutDown);
            return t;
        }();
        return thread;
    }

    // Hands the job to the probe thread and waits, serving no event of the
    // caller, until it is answered.
    void probe(const std::shared_ptr<ProbeJob> &job)
    {
        ProbeWorker *worker = m_worker;
        if (!worker)
            return; // the application has ended: no answer
        QMetaObject::invokeMethod(worker, [worker, job] { worker->run(job); }, Qt::QueuedConnection);
        job->done.acquire();
    }

protected:
    void run() override
    {
        ProbeWorker worker;
        m_worker = &worker;
        m_ready.release();
        exec();
        m_worker = nullptr;
    }

private:
    static void shutDown()
    {
        ProbeThread *thread = instance();
        thread->quit();
        thread->wait();
    }

    std::atomic<ProbeWorker *> m_worker{nullptr};
    QSemaphore m_ready;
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
    const auto job = std::make_shared<ProbeJob>();
    job->url = parsed;
    ProbeThread::instance()->probe(job);
    return job->status == 200 || job->status == 302;
}

namespace {

// Replaces `file` with a whole body, atomically: a crash or a full disk never
// leaves half a file in place of the old one.
bool saveDownload(const FetchResult &result, const QString &file)
{
    if (!result.ok)
        return false;
    const QString failure = WriteCacheFile(file, result.body);
    if (!failure.isEmpty())
        throw AppError(failure);
    return QFileInfo::exists(file);
}

} // namespace

bool DownloadToFile(const QString &address, const QString &file)
{
    return saveDownload(Fetch(DownloadRequest(address)), file);
}

bool DownloadToFileBlocking(const QString &address, const QString &file)
{
    return saveDownload(FetchBlocking(DownloadRequest(address)), file);
}

QByteArray FetchPageText(const QString &address)
{
    FetchResult result = Fetch(DownloadRequest(address));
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

// --- file listing and UTF-8 files -------------------------------------------

namespace {

// Whether a name ends in ".gif" or ".jpg" and has no other dot: removing
// every ".gif" and then every ".jpg" then takes exactly its last four bytes
// (the name of every archived snapshot).
bool plainStem(const char *name, size_t length)
{
    if (length < 4)
        return false;
    const char *ending = name + length - 4;
    if (std::memcmp(ending, ".gif", 4) != 0 && std::memcmp(ending, ".jpg", 4) != 0)
        return false;
    return std::memchr(name, '.', length - 4) == nullptr;
}

} // namespace

FileMask::FileMask(const QString &mask)
    : m_pattern(QFile::encodeName(mask))
    , m_ending(m_pattern.mid(1))
{
    // The usual mask is "*" and a plain ending ("*.gif"), and the usual name
    // ends in exactly those bytes: such a name matches whatever the case rules
    // of the desktop's language, without fnmatch's conversion of every name to
    // wide characters (most of the time of a listing of thousands). Any other
    // name is left to fnmatch.
    m_plainEnding = m_pattern.startsWith('*') && !m_ending.isEmpty()
        && std::none_of(m_ending.begin(), m_ending.end(), [](char b) {
               return b == '*' || b == '?' || b == '[' || b == '\\' || (static_cast<unsigned char>(b) & 0x80);
           });
}

bool FileMask::matches(const char *name, size_t length) const
{
    const bool endsAsMask = m_plainEnding && length >= size_t(m_ending.size())
        && std::memcmp(name + length - size_t(m_ending.size()), m_ending.constData(), size_t(m_ending.size())) == 0;
    // Matched without regard to case, as the desktop's own file search does.
    return endsAsMask || ::fnmatch(m_pattern.constData(), name, FNM_CASEFOLD) == 0;
}

void ListFileStems(const QString &folder, QStringList &list, const QString &mask, const QStringList &earlier,
                   bool *linked)
{
    qsizetype reused = 0; // the next entry of `earlier` to compare with
    // The archive's day folders can hold many thousands of snapshots, and this
    // runs at every archived change: read the folder directly rather than
    // build a file-information object for every entry.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const FileMask fileMask(mask);
    const QByteArray base = QFile::encodeName(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    while (const dirent *entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (!fileMask.matches(entry->d_name, length))
            continue;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            if (linked)
                *linked = true;
            struct stat info;
            isFile = ::stat((base + entry->d_name).constData(), &info) == 0 && S_ISREG(info.st_mode);
        }
        if (!isFile)
            continue; // folders (also "." and "..") never count
        const bool ascii = std::all_of(entry->d_name, entry->d_name + length, [](char b) {
            return !(static_cast<unsigned char>(b) & 0x80);
        });
        if (ascii && plainStem(entry->d_name, length)) {
            // One ending and no other dot before it: the stem is the name
            // without its last four bytes, as the removals below would give.
            const QLatin1StringView stem(entry->d_name, qsizetype(length - 4));
            if (reused < earlier.size() && earlier.at(reused) == stem)
                list.append(earlier.at(reused++));
            else
                list.append(QString(stem));
            continue;
        }
        QString name = ascii ? QString::fromLatin1(entry->d_name, qsizetype(length)) : QFile::decodeName(entry->d_name);
        name.remove(QStringLiteral(".gif"), Qt::CaseSensitive);
        name.remove(QStringLiteral(".jpg"), Qt::CaseSensitive);
        list.append(name);
    }
    ::closedir(dir);
}

ListingChange CompareListings(const QStringList &before, const QStringList &now)
{
    if (now.size() == before.size())
        return now == before ? ListingChange{ListingChange::Same, -1} : ListingChange{};
    if (now.size() != before.size() + 1)
        return {};
    qsizetype row = 0;
    while (row < before.size() && before.at(row) == now.at(row))
        ++row;
    for (qsizetype i = row; i < before.size(); ++i) {
        if (before.at(i) != now.at(i + 1))
            return {};
    }
    return {ListingChange::OneAdded, int(row)};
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

// --- taskbar ------------------------------------------------------------------

void HideTaskbarButton()
{
    DesktopIntegration::instance().keepProgramOffTaskbar();
}
