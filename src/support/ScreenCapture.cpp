#include "support/ScreenCapture.h"

#include "support/AppDir.h"
#include "support/Unit_Function.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

namespace {

bool IsAllBlack(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if ((line[x] & 0x00ffffffu) != 0)
                return false;
        }
    }
    return true;
}

// Our visible top-level windows that reach into the area, in the order to
// paint them: the active one last, as it normally lies on top. (On Wayland
// every window believes it sits at the origin; the active one is the one the
// user works in.)
QList<QWidget *> WindowsOver(const QRect &area)
{
    QList<QWidget *> windows;
    QWidget *active = QApplication::activeWindow();
    const auto all = QApplication::topLevelWidgets();
    for (QWidget *window : all) {
        if (window != active && window->isVisible() && window->frameGeometry().intersects(area))
            windows << window;
    }
    if (active && active->isVisible() && active->frameGeometry().intersects(area))
        windows << active;
    return windows;
}

QImage ExactSize(const QImage &image, const QSize &size)
{
    if (image.size() == size)
        return image;
    // A scaled screen hands out more device pixels than the rectangle has.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage RenderWindowArea(const QRect &area)
{
    if (area.isEmpty())
        return QImage();
    QImage image(area.size(), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::black);
    QPainter painter(&image);
    const auto windows = WindowsOver(area);
    for (QWidget *window : windows) {
        const QPoint origin = window->mapToGlobal(QPoint(0, 0)) - area.topLeft();
        painter.drawPixmap(QRect(origin, window->size()), window->grab());
    }
    return image;
}

QImage GrabScreenArea(const QRect &area)
{
    if (area.isEmpty())
        return QImage();
    QScreen *screen = QGuiApplication::screenAt(area.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // With window 0 the coordinates are relative to the screen's origin.
        const QPoint offset = area.topLeft() - screen->geometry().topLeft();
        const QPixmap grabbed = screen->grabWindow(0, offset.x(), offset.y(), area.width(), area.height());
        if (!grabbed.isNull()) {
            const QImage image = grabbed.toImage();
            if (!IsAllBlack(image))
                return ExactSize(image, area.size());
        }
    }
    return RenderWindowArea(area);
}

bool CaptureScreenToJpeg(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return false;
    try {
        const QImage image = GrabScreenArea(QRect(QPoint(left, top), QSize(right - left, bottom - top)));
        if (image.isNull())
            return false;
        const QString path = AppPath(QStringLiteral("Screenshots1.jpg"));
        // Written aside and put in place in one step: a failed save leaves
        // no half-written picture.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(60);
        if (!writer.write(image) || !file.commit())
            return false;
        return QFileInfo::exists(path);
    } catch (...) {
        return false;
    }
}
