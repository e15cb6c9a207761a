#pragma once

#include <QObject>
#include <QTimer>

// A timer that runs while it is enabled and its interval is above 0; an
// interval of 0 means stopped. (A QTimer with interval 0 would fire without
// pause.) Changing the interval of a running timer starts its period anew.
class Timer : public QObject
{
    Q_OBJECT

public:
    explicit Timer(QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int ms);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Running right now: enabled with an interval above 0.
    bool isActive() const { return m_timer.isActive(); }

Q_SIGNALS:
    void timeout();

private:
    void update();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};
