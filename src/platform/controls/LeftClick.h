#pragma once

class QMouseEvent;
class QWidget;

// A left click as a button knows it: a press and a release over the widget.
// Widgets that are no buttons but react to clicks feed it their mouse events.
class LeftClick
{
public:
    // True when the event was the left button's and the widget takes it.
    bool press(QMouseEvent *event);
    // True when the event was the left button's release after a press; then
    // `clicked` tells whether it ended over the widget.
    bool release(QMouseEvent *event, const QWidget *widget, bool &clicked);

private:
    bool m_pressed = false;
};
