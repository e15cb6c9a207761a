/*
 * Feeds the label's presses and releases to a LeftClick and emits clicked() for a left release
 * over the label; other mouse events go to QLabel.
 */
#include "platform/controls/ClickLabel.h"

#include <QMouseEvent>

ClickLabel::ClickLabel(QWidget *parent)
    : QLabel(parent)
{
}

ClickLabel::ClickLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    if (!m_click.press(event))
        QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    bool clicked = false;
    if (!m_click.release(event, this, clicked)) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    if (clicked)
        Q_EMIT this->clicked();
}
