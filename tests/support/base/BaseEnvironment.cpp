#include "BaseEnvironment.h"

#include "base/net/AppDir.h"
#include "base/net/FetchEngine.h"
#include "base/net/Sources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>

// Local files and addresses on 127.0.0.1 stay on this machine; so do the
// engine's own inner addresses. Everything else is blocked, once noted per
// host, so that a test gives the same result with and without a network.
bool StaysOnThisMachine(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (url.isLocalFile() || scheme == QLatin1String("data") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("about") || scheme == QLatin1String("qrc"))
        return true;
    const QString host = url.host();
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    // Fetches of the catalogue ask from their own thread.
    static QMutex lock;
    const QMutexLocker locked(&lock);
    static QSet<QString> noted;
    if (!noted.contains(host)) {
        noted.insert(host);
        qInfo("kept on this machine: %s", qPrintable(url.toDisplayString(QUrl::RemoveQuery)));
    }
    return false;
}

void PrepareBaseTestEnvironment()
{
    static QTemporaryDir home;
    const QString root = home.path();
    for (const char *sub : {"home", "home/Desktop", "config", "data", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No session bus unless a test starts its own: notices and tray icons
    // never reach the desktop the tests run on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/runtime/no-bus")));
    FetchEngine::SetRequestFilter(StaysOnThisMachine);
}

TestProgramDir::TestProgramDir()
{
    SetAppDir(m_dir.path());
    ReloadSources();
}

TestProgramDir::~TestProgramDir()
{
    ReloadSources();
}

void TestProgramDir::writeSources(const QMap<QString, QString> &hosts)
{
    {
        QSettings ini(filePath(QStringLiteral("sources.ini")), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("hosts"));
        for (auto it = hosts.cbegin(); it != hosts.cend(); ++it)
            ini.setValue(it.key(), it.value());
        ini.endGroup();
    }
    ReloadSources();
}

void TestProgramDir::copyContent()
{
    const QDir source(QStringLiteral(QUORVANE_CONTENT_DIR_FOR_SUPPORT));
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = filePath(source.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
}

bool WriteTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
