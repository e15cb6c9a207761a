#pragma once

#include <QWidget>

class PictureBox;
class QPushButton;
class StatusPanels;

// The window with the large live map. Closing it only hides it.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

    PictureBox *Image1 = nullptr;
    QPushButton *Button_ShuaXin = nullptr;
    StatusPanels *StatusBar1 = nullptr;

    void Button_ShuaXinClick();

protected:
    void closeEvent(QCloseEvent *event) override;
};
