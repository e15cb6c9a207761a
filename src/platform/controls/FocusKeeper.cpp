#include "platform/controls/FocusKeeper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

FocusKeeper::FocusKeeper(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        button->installEventFilter(this);
}

bool FocusKeeper::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::FocusOut && !button->isEnabled()) {
        // Being disabled: Qt is moving the keyboard on.
        m_parked = button;
    } else if (event->type() == QEvent::EnabledChange && m_parked == button && m_window) {
        if (!button->isEnabled()) {
            // The move is done: the keyboard goes to the window itself, which
            // takes no keys (with no focus at all, Qt would give it to the
            // first control when the window is next activated).
            m_window->setFocus(Qt::OtherFocusReason);
        } else {
            m_parked.clear();
            QWidget *now = m_window->focusWidget();
            if (!now || now == m_window)
                button->setFocus(Qt::OtherFocusReason);
        }
    }
    return QObject::eventFilter(watched, event);
}
