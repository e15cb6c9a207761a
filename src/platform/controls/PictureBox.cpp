#include "platform/controls/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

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
    m_drawn = QPixmap();
    update();
}

QImage PictureBox::prepared(const QImage &image) const
{
    if (image.isNull() || !m_stretch)
        return image;
    const QSize target = size() * devicePixelRatioF();
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PictureBox::setPicture(const QImage &image, const QImage &prepared)
{
    setPicture(image);
    // Taken only as long as it fits the size it was made for: the paint
    // makes its own otherwise.
    const QSize target = m_stretch ? size() * devicePixelRatioF() : image.size();
    if (!image.isNull() && m_drawn.isNull() && prepared.size() == target) {
        m_drawn = QPixmap::fromImage(prepared);
        if (m_stretch)
            m_drawn.setDevicePixelRatio(devicePixelRatioF());
    }
}

void PictureBox::setDeferredPicture(std::function<QImage()> load)
{
    m_image = QImage();
    m_load = std::move(load);
    m_drawn = QPixmap();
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
    m_drawn = QPixmap();
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    const QImage image = picture();
    if (image.isNull())
        return;
    // Converting and smoothly scaling a large picture takes milliseconds:
    // do it once per size, not on every repaint.
    const qreal ratio = devicePixelRatioF();
    const QSize target = m_stretch ? size() * ratio : image.size();
    if (m_drawn.isNull() || m_drawn.size() != target) {
        m_drawn = QPixmap::fromImage(
            m_stretch ? image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image);
        if (m_stretch)
            m_drawn.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_drawn);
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
