#pragma once

#include <QString>

// Keeps one instance of the program per user. The lock is a file lock, so the
// system drops it when the process ends, also when it crashed or was killed.
class SingleInstance
{
public:
    // Takes the lock named `name` in the user's runtime folder (else the
    // temporary folder).
    explicit SingleInstance(const QString &name);
    ~SingleInstance();

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process holds the lock: no other instance runs.
    bool isFirst() const { return m_fd >= 0; }

    QString lockPath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};
