#pragma once

#include <QRect>

class QWidget;

// Renders `area` (in `widget`'s coordinates) of the widget and the children
// over it into "Screenshots1.jpg" in the cache folder, JPEG quality 60,
// replacing an earlier capture; the picture has the area's size. The program
// draws its own pixels instead of reading the screen: that works on every
// desktop (a Wayland session hands out no screen pixels, XWayland gives
// black), and no other window that lies over the area ends up in the
// picture. True when the file exists afterwards; false for an empty area.
bool CaptureWidgetToJpeg(QWidget *widget, const QRect &area);
