/*
 * Remembers a left press, so that only a release that follows it is taken.
 */
#include "platform/controls/LeftClick.h"

#include <QMouseEvent>
#include <QWidget>

bool LeftClick::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_pressed = true;
    event->accept();
    return true;
}

bool LeftClick::release(QMouseEvent *event, const QWidget *widget, bool &clicked)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return false;
    m_pressed = false;
    event->accept();
    // A release outside the widget still ends the press, but clicked is false.
    clicked = widget->rect().contains(event->position().toPoint());
    return true;
}
