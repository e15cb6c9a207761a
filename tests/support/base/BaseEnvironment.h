#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// What a test of the engines needs of its surroundings, without the window:
// points home, the desktop folder and the runtime folder at temporary
// folders, points the session bus at none, and makes the fetch engine refuse
// every request that would leave 127.0.0.1 and the local files. Call once, in
// initTestCase (PrepareTestEnvironment calls it for the window's tests).
void PrepareBaseTestEnvironment();

// True for local files and addresses on this machine; every other host is
// noted once and refused.
bool StaysOnThisMachine(const QUrl &url);

// A temporary program folder: AppDir points at it while the object lives.
class TestProgramDir
{
public:
    TestProgramDir();
    ~TestProgramDir();

    QString path() const { return m_dir.path(); }
    // Path of a file under the program folder, e.g. filePath("temp/temp.gif").
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes sources.ini ([hosts] key=host) and makes the program read it.
    void writeSources(const QMap<QString, QString> &hosts);

    // Copies the program's content files (Sound/, Plugins/...) into the folder.
    void copyContent();

private:
    QTemporaryDir m_dir;
};

// Writes `bytes` to `path`, creating the folders on the way.
bool WriteTestFile(const QString &path, const QByteArray &bytes);
QByteArray ReadTestFile(const QString &path);
