#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built program in a fresh folder of its own, as a user would have it:
// the program, its modules and its content files, a home, runtime and
// configuration folders of its own, and the local stand-in for the outside
// sources serving it (its sources.ini points there). For the end-to-end test
// and the benchmarks, which start the real program in `environment()`.
class ProgramFolder
{
public:
    // Copies what the build put into `binDir`; see isReady().
    explicit ProgramFolder(const QString &binDir);
    // Stops the stand-in.
    ~ProgramFolder();

    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // Starts the stand-in on free ports with `arguments` added, and waits
    // until it listens and has written sources.ini. False when it does not.
    bool startStandIn(const QStringList &arguments = {});
    QByteArray standInOutput() const { return m_standInOutput; }

    QString path() const { return m_folder; }
    QString filePath(const QString &relative) const;
    QString program() const { return filePath(QStringLiteral("quorvane")); }
    const QProcessEnvironment &environment() const { return m_env; }

private:
    QString m_binDir;
    QTemporaryDir m_root;
    QString m_folder;
    QString m_error;
    QProcessEnvironment m_env;
    QProcess m_standIn;
    QByteArray m_standInOutput;
};
