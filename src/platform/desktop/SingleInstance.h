#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Keeps one instance of the program per user. The lock is a file lock, so the
// system drops it when the process ends, also when it crashed or was killed.
// The first instance listens on a local socket beside the lock; a later start
// asks it through that socket to come to the front.
//
// Lock and socket lie in a folder only the user can reach: the runtime folder
// (XDG_RUNTIME_DIR), else a folder of the user's own in the temporary folder,
// else one in the user's cache folder when someone else holds that name in
// the temporary folder. Nobody else can then take or fake the lock.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class State { First, Running, Unavailable };

    // Takes the lock named `name`.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    State state() const { return m_state; }
    // True when this process holds the lock: no other instance runs.
    bool isFirst() const { return m_state == State::First; }

    QString lockPath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

    // First instance: answers later starts from now on (needs the
    // application object); showRequested() tells of each.
    bool listen();

    // A later start: asks the running instance to show its window. True when
    // it confirmed within `timeoutMs`.
    bool askRunningToShow(int timeoutMs = 5000) const;

    // The folder for the lock named `name`, made when missing; empty when
    // there is none the user alone controls.
    static QString privateFolder(const QString &name);

Q_SIGNALS:
    void showRequested();

private:
    void serveNewConnection();

    State m_state = State::Unavailable;
    QString m_lockPath;
    QString m_socketPath;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
};
