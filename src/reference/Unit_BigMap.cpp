#include "reference/Unit_BigMap.h"

#include "base/net/AppDir.h"
#include "base/net/Sources.h"
#include "platform/controls/Controls.h"
#include "platform/controls/DesignLayout.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "support/PictureCheck.h"
#include "support/Unit_Function.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr QSize kDesignClient(753, 586); // outer 761 x 613

const char *const kBigMapPath = "/seismon/views/eveday_big/imgs/topMap.eveday_big.gif";
const char *const kWorkingFile = "temp/temp_Big.gif";

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("全球地震实况放大图"));
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(11);
    setFont(f);
    resize(kDesignClient);
    DesignLayout *layout = DesignLayout::of(this, kDesignClient);

    StatusBar1 = new StatusPanels(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setPanelWidths({50});
    layout->place(StatusBar1, QRect(0, 0, 0, 24), DesignLayout::AlignBottom);

    Image1 = new PictureBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setStretch(true);
    layout->place(Image1, QRect(), DesignLayout::AlignClient);

    Button_ShuaXin = new QPushButton(QStringLiteral("刷新"), this);
    Button_ShuaXin->setObjectName(QStringLiteral("Button_ShuaXin"));
    layout->place(Button_ShuaXin, QRect(8, 8, 75, 25), DesignLayout::AnchorLeftTop);
    ConnectClickHandler(Button_ShuaXin, this, &TForm2::Button_ShuaXinClick);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), kDesignClient);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm2::Button_ShuaXinClick()
{
    // The working file only ever holds the picture of the refresh under way.
    const QString working = CachePath(QLatin1String(kWorkingFile));
    QFile::remove(working);
    StatusBar1->setPanelText(0, QStringLiteral("正在加载全球地震实况大型图片,请稍后...[可能需要数秒]"));
    ProcessMessages();

    if (!IsOnline()) {
        ShowMessage(QStringLiteral("网络未连接!"));
        return;
    }
    const QString base = SourceBase(Source::Iris);
    if (!CheckUrl(base + QLatin1Char('/'))) {
        ShowMessage(QStringLiteral("地震国际数据服务器繁忙请稍后再进行查询..."));
        return;
    }
    if (!DownloadToFileBlocking(base + QLatin1String(kBigMapPath), working))
        return;
    if (!QFile::exists(working))
        return;

    Image1->setPicture(LoadPicture(working, "gif"));
    StatusBar1->setPanelText(0, QStringLiteral("全球地震实况大型图片加载完毕.."));
}

void TForm2::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}
