#include "platform/controls/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
// A shown window is painted within a few hundred milliseconds even on a busy
// machine; past this the work goes ahead without the picture.
constexpr int kLongestWaitMs = 3000;
} // namespace

AfterFirstPaint::AfterFirstPaint(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
    QTimer::singleShot(0, this, &AfterFirstPaint::firstLoopTurn);
}

void AfterFirstPaint::add(std::function<void()> job)
{
    if (m_done) {
        job();
        return;
    }
    m_jobs.push_back(std::move(job));
}

void AfterFirstPaint::runNow()
{
    m_done = true;
    if (m_window)
        m_window->removeEventFilter(this);
    // A job may add another; it then runs at once (m_done is set).
    std::vector<std::function<void()>> jobs;
    jobs.swap(m_jobs);
    for (const auto &job : jobs)
        job();
}

void AfterFirstPaint::firstLoopTurn()
{
    if (m_done)
        return;
    if (!m_window || !m_window->isVisible()) {
        runNow();
        return;
    }
    QTimer::singleShot(kLongestWaitMs, this, [this] {
        if (!m_done)
            runNow();
    });
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_painted && watched == m_window && event->type() == QEvent::Paint) {
        m_painted = true;
        // The paint event is handled first; the picture reaches the screen
        // when the painting of the window ends, before the next turn of the
        // event loop.
        QTimer::singleShot(0, this, [this] {
            if (!m_done)
                runNow();
        });
    }
    return QObject::eventFilter(watched, event);
}
