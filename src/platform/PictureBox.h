#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// A picture control: shows one image, either stretched to the control's size
// or at its own size from the top-left corner. Empty parts stay transparent.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QImage &image);
    QImage picture() const { return m_image; }
    bool hasPicture() const { return !m_image.isNull(); }
    void clear();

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
    QImage m_image;
    QPixmap m_pixmap;   // m_image, converted once for drawing
    QPixmap m_scaled;   // m_pixmap at the size it was last drawn stretched
    bool m_stretch = false;
    bool m_pressed = false;
};
