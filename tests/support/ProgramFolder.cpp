#include "ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

constexpr int kStandInStartMs = 30000;

} // namespace

ProgramFolder::ProgramFolder(const QString &binDir)
    // Absolute, as the copy below names each file by its place under the
    // build's folder (a relative one put the content a level too deep).
    : m_binDir(QFileInfo(binDir).absoluteFilePath())
{
    m_folder = m_root.filePath(QStringLiteral("program"));
    const QString home = m_root.filePath(QStringLiteral("home"));
    const QString runtime = m_root.filePath(QStringLiteral("runtime"));
    for (const QString &dir : {m_folder, home + QStringLiteral("/Desktop"), runtime}) {
        if (!QDir().mkpath(dir))
            m_error = QStringLiteral("cannot make %1").arg(dir);
    }
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The program and everything the build puts beside it.
    const QDir bin(m_binDir);
    QStringList files = bin.entryList({QStringLiteral("quorvane_*.so")}, QDir::Files);
    files.prepend(QStringLiteral("quorvane"));
    for (const QString &file : files) {
        if (!QFile::copy(bin.filePath(file), filePath(file)))
            m_error = QStringLiteral("cannot copy %1").arg(bin.filePath(file));
    }
    for (const char *folder : {"Sound", "Plugins"}) {
        if (!copyTree(bin.filePath(QLatin1String(folder)), filePath(QLatin1String(folder))))
            m_error = QStringLiteral("cannot copy %1").arg(bin.filePath(QLatin1String(folder)));
    }

    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("HOME"), home);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
    // No session bus: the program's notices and tray icon never reach a
    // desktop this machine may run, nor a notification daemon it has
    // installed (an unset address would let the bus library launch one).
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    m_env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The stand-in is on 127.0.0.1; no proxy may come between.
    for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        m_env.remove(QLatin1String(proxy));
}

ProgramFolder::~ProgramFolder()
{
    if (m_standIn.state() == QProcess::NotRunning)
        return;
    m_standIn.terminate();
    if (!m_standIn.waitForFinished(10000))
        m_standIn.kill();
}

QString ProgramFolder::filePath(const QString &relative) const
{
    return QDir(m_folder).filePath(relative);
}

bool ProgramFolder::startStandIn(const QStringList &arguments)
{
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_standIn.setProcessEnvironment(env);
    m_standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_standIn.start(QDir(m_binDir).filePath(QStringLiteral("quorvane-standin")),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--write-sources"),
                                m_folder}
                        + arguments);
    if (!m_standIn.waitForStarted(5000)) {
        m_error = m_standIn.errorString();
        return false;
    }
    // It prints its stop hint once the servers listen and sources.ini is written.
    QElapsedTimer clock;
    clock.start();
    while (!m_standInOutput.contains("Stop with") && clock.elapsed() < kStandInStartMs
           && m_standIn.state() == QProcess::Running) {
        if (m_standIn.waitForReadyRead(200))
            m_standInOutput += m_standIn.readAllStandardOutput();
    }
    if (!m_standInOutput.contains("Stop with")) {
        m_error = QStringLiteral("the stand-in did not start: ") + QString::fromLocal8Bit(m_standInOutput);
        return false;
    }
    return true;
}
