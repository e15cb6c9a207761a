#pragma once

#include "platform/controls/LeftClick.h"

#include <QImage>
#include <QPixmap>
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
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    mutable std::function<QImage()> m_load;
    mutable QImage m_image;
    QPixmap m_drawn; // m_image as drawn last: at its own size, or stretched to the control's
    bool m_stretch = false;
    LeftClick m_click;
};
