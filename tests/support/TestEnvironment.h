#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Points everything a test could touch outside its own folders (home, the
// desktop folder, the single-instance lock, the program folder) at temporary
// folders, points the session bus at none, pins the clock formats (short date
// yyyy-M-d, long time H:mm:ss) and says the machine is online; the main window
// does not start the live catalogue by itself. Web views and fetches made
// afterwards refuse every request that would leave 127.0.0.1 and the local
// files. Call once, in initTestCase.
void PrepareTestEnvironment();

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

// Answers the program's message boxes while it lives and records their texts.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();

    QStringList texts;
};

// Writes `bytes` to `path`, creating the folders on the way.
bool WriteTestFile(const QString &path, const QByteArray &bytes);
QByteArray ReadTestFile(const QString &path);
