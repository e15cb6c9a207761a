#pragma once

#include <QImage>
#include <QRect>

// The pixels of a screen rectangle, exactly its size. Read from the screen
// where the desktop lets us; where it does not (a Wayland session hands out no
// screen pixels, an X server without our windows' contents gives black), the
// program's own windows under the rectangle are rendered instead. A null
// image when the rectangle is empty.
QImage GrabScreenArea(const QRect &area);

// The program's own windows over the rectangle, rendered into an image of the
// rectangle's size (the active window on top); what they do not cover stays
// black.
QImage RenderWindowArea(const QRect &area);
