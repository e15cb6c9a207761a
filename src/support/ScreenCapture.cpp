#include "support/ScreenCapture.h"

#include "support/AppDir.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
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

    const QString path = AppPath(QStringLiteral("Screenshots1.jpg"));
    // Written aside and put in place in one step: a failed save leaves no
    // half-written picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(60);
    if (!writer.write(image) || !file.commit())
        return false;
    return QFileInfo::exists(path);
}
