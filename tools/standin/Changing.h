#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>

#include <functional>

// When the changing content moves on to its next version: after every N
// counted requests, after every M minutes, or both (the two steps add up).
struct ChangePolicy {
    int everyRequests = 2;   // 0: requests never move it on
    int everyMinutes = 0;    // 0: time never moves it on
};

// One piece of content that has versions ("generations"). A version is
// rendered once, when it is first asked for, and then served byte for byte
// the same until the policy moves on, so that repeated fetches within one
// version see equal sizes. Safe to call from any server thread.
class ChangingResource
{
public:
    // `render` gets the generation and the previous version's bytes (empty
    // for the first); it must return bytes that differ in size from them.
    using Render = std::function<QByteArray(int generation, const QByteArray &previous)>;

    ChangingResource(const ChangePolicy &policy, Render render);

    // The bytes of the current version. `counted` requests advance the count
    // after they are served: with N = 2 the first and second answer are
    // version 0, the third and fourth version 1.
    QByteArray serve(bool counted);
    int generation() const;

private:
    ChangePolicy m_policy;
    Render m_render;
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    int m_count = 0;
    int m_generation = -1;
    QByteArray m_bytes;
};
