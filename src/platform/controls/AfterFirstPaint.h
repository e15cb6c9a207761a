#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

// Work a window does not need for its first picture, run once that picture is
// on screen: the window shows sooner, and the work follows at once. A window
// that is not shown when the event loop first runs does not wait; one that is
// shown but not painted within a while (an unmapped or off-screen window)
// does not wait for ever either.
class AfterFirstPaint : public QObject
{
    Q_OBJECT

public:
    explicit AfterFirstPaint(QWidget *window);

    // Jobs run in the order added, each once.
    void add(std::function<void()> job);
    // Runs what is still waiting, now (also when called again later).
    void runNow();
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void firstLoopTurn();

    QPointer<QWidget> m_window;
    std::vector<std::function<void()>> m_jobs;
    bool m_painted = false;
    bool m_done = false;
};
