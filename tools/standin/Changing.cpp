#include "Changing.h"

#include <QMutexLocker>

ChangingResource::ChangingResource(const ChangePolicy &policy, Render render)
    : m_policy(policy)
    , m_render(std::move(render))
{
    m_clock.start();
}

QByteArray ChangingResource::serve(bool counted)
{
    QMutexLocker lock(&m_mutex);
    int generation = 0;
    if (m_policy.everyRequests > 0)
        generation += m_count / m_policy.everyRequests;
    if (m_policy.everyMinutes > 0)
        generation += int(m_clock.elapsed() / (qint64(m_policy.everyMinutes) * 60 * 1000));
    if (counted)
        ++m_count;
    if (generation != m_generation) {
        m_bytes = m_render(generation, m_bytes);
        m_generation = generation;
    }
    return m_bytes;
}

int ChangingResource::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}
