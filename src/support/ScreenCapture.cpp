#include "support/ScreenCapture.h"

#include "base/net/AppDir.h"
#include "support/AtomicFile.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QBuffer>
#include <QWidget>

bool CaptureWidgetToJpeg(QWidget *widget, const QRect &area)
{
    if (!widget || area.isEmpty())
        return false;
    QImage image(area.size(), QImage::Format_RGB32);
    if (image.isNull())
        return false;
    image.fill(widget->palette().color(widget->backgroundRole()));
    widget->render(&image, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(60);
    if (!writer.write(image))
        return false;
    const QString path = CachePath(QStringLiteral("Screenshots1.jpg"));
    if (!WriteWholeFile(path, jpeg).isEmpty())
        return false;
    return QFileInfo::exists(path);
}
