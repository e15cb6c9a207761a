#pragma once

#include "platform/controls/LeftClick.h"

#include <QImage>
#include <QWidget>

#include <functional>

// A picture control: shows one image, either stretched to the control's size
// or at its own size from the top-left corner. Empty parts stay transparent.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QImage &image);
    // The picture as it would be drawn at the control's present size (scaled
    // when stretched), made ahead of time: a frame prepared while the one
    // before it shows is then only drawn when it is set with it.
    QImage prepared(const QImage &image) const;
    void setPicture(const QImage &image, const QImage &prepared);
    QImage picture() const;
    bool hasPicture() const { return !picture().isNull(); }
    void clear();

    // A picture that is only read (and decoded) when it is first needed:
    // drawn or asked for. Pictures on pages that are seldom opened cost
    // nothing at start.
    void setDeferredPicture(std::function<QImage()> load);

    void setStretch(bool stretch);
    bool stretch() const { return m_stretch; }

Q_SIGNALS:
    // Left click.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // `image` scaled to `target` as the control shows a stretched picture:
    // enlarged, or reduced to no less than half its width and height, it is
    // interpolated between its four nearest pixels by the raster engine
    // (Qt's smooth scaling of an enlarged picture gives the same pixels, and
    // within a few levels of a reduced one, at a quarter to a seventh of the
    // work); reduced further, every pixel of it must count, and Qt's
    // area-averaging smooth scaling makes it.
    static QImage scaledToShow(const QImage &image, const QSize &target);
    void updateOpaque();

    mutable std::function<QImage()> m_load;
    mutable QImage m_image;
    // m_image as drawn last, at its own size or stretched to the control's,
    // in a format the raster engine draws without converting it.
    QImage m_drawn;
    bool m_stretch = false;
    LeftClick m_click;
};
