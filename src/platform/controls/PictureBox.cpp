#include "platform/controls/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The picture as the raster engine draws it fastest: opaque pixels as RGB32,
// others premultiplied. Either is shared, not copied.
QImage drawable(const QImage &image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}

} // namespace

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
}

void PictureBox::setPicture(const QImage &image)
{
    // The very picture shown already (a map that has not changed): what is
    // drawn stays, without scaling it again.
    if (!m_load && !image.isNull() && image.cacheKey() == m_image.cacheKey())
        return;
    m_load = nullptr;
    m_image = image;
    m_drawn = QImage();
    updateOpaque();
    update();
}

QImage PictureBox::prepared(const QImage &image) const
{
    if (image.isNull() || !m_stretch)
        return image;
    return scaledToShow(image, size() * devicePixelRatioF());
}

QImage PictureBox::scaledToShow(const QImage &image, const QSize &target)
{
    if (image.isNull() || target.isEmpty())
        return QImage();
    if (image.size() == target)
        return drawable(image);
    if (target.width() * 2 < image.width() || target.height() * 2 < image.height())
        return drawable(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QImage scaled(target, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QPainter painter(&scaled);
    painter.setCompositionMode(QPainter::CompositionMode_Source); // every pixel written, none blended
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), target), image);
    painter.end();
    return scaled;
}

void PictureBox::setPicture(const QImage &image, const QImage &prepared)
{
    setPicture(image);
    // Taken only as long as it fits the size it was made for: the paint
    // makes its own otherwise.
    const QSize target = m_stretch ? size() * devicePixelRatioF() : image.size();
    if (!image.isNull() && m_drawn.isNull() && prepared.size() == target) {
        m_drawn = drawable(prepared);
        if (m_stretch)
            m_drawn.setDevicePixelRatio(devicePixelRatioF());
    }
}

void PictureBox::setDeferredPicture(std::function<QImage()> load)
{
    m_image = QImage();
    m_load = std::move(load);
    m_drawn = QImage();
    updateOpaque();
    update();
}

QImage PictureBox::picture() const
{
    if (m_load) {
        m_image = m_load();
        m_load = nullptr;
    }
    return m_image;
}

void PictureBox::clear()
{
    setPicture(QImage());
}

void PictureBox::setStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    m_drawn = QImage();
    updateOpaque();
    update();
}

void PictureBox::updateOpaque()
{
    // A stretched opaque picture covers every pixel of the control, unless
    // the screen's scale leaves part of a pixel at its edge: only then is
    // nothing drawn behind it (the page and the frame under a replay frame
    // are not painted again for every frame).
    const qreal ratio = devicePixelRatioF();
    const QSizeF exact = QSizeF(size()) * ratio;
    const bool covers = m_stretch && !m_load && !m_image.isNull() && !m_image.hasAlphaChannel()
                        && exact == QSizeF(exact.toSize());
    setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void PictureBox::resizeEvent(QResizeEvent *event)
{
    updateOpaque();
    QWidget::resizeEvent(event);
}

void PictureBox::paintEvent(QPaintEvent *)
{
    const QImage image = picture();
    updateOpaque(); // a deferred picture is known from here on
    if (image.isNull())
        return;
    // Converting and smoothly scaling a large picture takes milliseconds:
    // do it once per size, not on every repaint.
    const qreal ratio = devicePixelRatioF();
    const QSize target = m_stretch ? size() * ratio : image.size();
    if (target.isEmpty())
        return;
    if (m_drawn.isNull() || m_drawn.size() != target) {
        m_drawn = m_stretch ? scaledToShow(image, target) : drawable(image);
        if (m_stretch)
            m_drawn.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_drawn);
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    if (!m_click.press(event))
        QWidget::mousePressEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    bool clicked = false;
    if (!m_click.release(event, this, clicked)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (clicked)
        Q_EMIT this->clicked();
}
