#include "reference/ReferenceFeature.h"

#include "platform/BrowserView.h"
#include "platform/ErrorGuard.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/PictureBox.h"
#include "reference/Unit_BigMap.h"
#include "support/AppDir.h"
#include "support/MainShell.h"
#include "support/Sources.h"
#include "support/Unit_Function.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

namespace {

struct SpaceWeatherRow {
    const char *probePath;
    const char *picturePath;
    const char *cacheFile;
};

// One row per picture, in the order of ReferenceFeature::SpaceWeather.
constexpr SpaceWeatherRow kSpaceWeather[] = {
    {"/Dst.jsp", "/pics/last_7_days.png", "temp/DiCi.png"},
    {"/ssn.jsp", "/pics/ssn.png", "temp/HeiZi.png"},
    {"/F107-month.jsp", "/pics/f107.png", "temp/FuShe.png"},
};

// In the order of ReferenceFeature::WeatherPage.
constexpr const char *kWeatherPages[] = {
    "Plugins/weather/中国天气查询/Index.htm",
    "Plugins/weather/中国卫星云图/Index.htm",
};

// The capture ends this far from the window's outer right and bottom edges.
constexpr int kCaptureRightMargin = 20;
constexpr int kCaptureBottomMargin = 60;

SavePictureDialogHook &savePictureHook()
{
    static SavePictureDialogHook hook;
    return hook;
}

// The save dialog: no default extension is added and an existing file is
// replaced without a question. Empty when the user cancels.
QString RunSavePictureDialog(QWidget *parent, const QString &title, const QString &filter)
{
    if (savePictureHook()) {
        const SavePictureDialogHook current = savePictureHook();
        return current(title, filter);
    }
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

void SetSavePictureDialogHook(SavePictureDialogHook hook)
{
    savePictureHook() = std::move(hook);
}

ReferenceFeature::ReferenceFeature(const ReferenceControls &controls, MainShell *shell, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_shell(shell)
{
    // The map's right-click menu.
    if (m_controls.Image_1_Map && m_controls.PopupMenu_JieTu) {
        m_controls.Image_1_Map->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_controls.Image_1_Map, &QWidget::customContextMenuRequested, this, &ReferenceFeature::showMapMenu);
    }
}

void ReferenceFeature::showMapMenu(const QPoint &pos)
{
    m_controls.PopupMenu_JieTu->popup(m_controls.Image_1_Map->mapToGlobal(pos));
}

PictureBox *ReferenceFeature::spaceWeatherImage(SpaceWeather picture) const
{
    switch (picture) {
    case SpaceWeather::GeomagneticDst:
        return m_controls.Image_DiCi;
    case SpaceWeather::Sunspots:
        return m_controls.Image_HeiZi;
    case SpaceWeather::SolarFlux:
        return m_controls.Image_FuShe;
    }
    return nullptr;
}

void ReferenceFeature::refreshSpaceWeather(SpaceWeather picture)
{
    const SpaceWeatherRow &row = kSpaceWeather[int(picture)];
    m_shell->SetStatusText(QStringLiteral("请稍候正在加载数据..."));
    ProcessMessages();

    if (!IsOnline()) {
        ShowMessage(QStringLiteral("网络未连接!"));
        return;
    }
    const QString base = SourceBase(Source::SpaceWeather);
    if (!CheckUrl(base + QLatin1String(row.probePath))) {
        m_shell->SetStatusText(QStringLiteral("数据服务器繁忙请稍后再进行查询..."));
        return;
    }

    // A failed download leaves the previous cache file and picture; a file
    // that cannot be written or decoded goes to the error report.
    const QString cache = AppPath(QLatin1String(row.cacheFile));
    if (DownloadToFile(base + QLatin1String(row.picturePath), cache))
        spaceWeatherImage(picture)->setPicture(LoadPicture(cache, "png"));
    m_shell->SetStatusText(QStringLiteral("..."));
}

void ReferenceFeature::openWeatherPage(WeatherPage page)
{
    if (!IsOnline()) {
        ShowMessage(QStringLiteral("网络未连接!"));
        return;
    }
    // A page missing from the installation leaves the view as it is.
    const QString path = AppPath(QString::fromUtf8(kWeatherPages[int(page)]));
    if (QFileInfo::exists(path))
        m_controls.WebBrowser3->navigateToFile(path);
}

void ReferenceFeature::showBigMap(TForm2 *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

QRect ReferenceFeature::mapCaptureRect() const
{
    const QWidget *window = m_controls.Image_1_Map->window();
    const QPoint topLeft = m_controls.Image_1_Map->mapToGlobal(QPoint(0, 0));
    const QRect frame = window->frameGeometry();
    const int right = frame.x() + frame.width() - kCaptureRightMargin;
    const int bottom = frame.y() + frame.height() - kCaptureBottomMargin;
    return QRect(topLeft, QSize(right - topLeft.x(), bottom - topLeft.y()));
}

void ReferenceFeature::saveMapPicture()
{
    // The menu that started this has just closed; what lay under it is
    // only repainted when the window system asks for it. Bring our windows
    // on screen up to date first, so the capture shows the map and not the
    // menu's remains.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible())
            window->repaint();
    }

    const QRect area = mapCaptureRect();
    if (!CaptureScreenToJpeg(area.left(), area.top(), area.left() + area.width(), area.top() + area.height()))
        return;

    const QString target = RunSavePictureDialog(m_controls.Image_1_Map->window(), QStringLiteral("图片另存为"),
                                                QStringLiteral("*.jpg"));
    if (target.isEmpty())
        return;

    // The name exactly as chosen; an existing file is replaced in one step,
    // a read-only one is left alone. Failures are not reported.
    QFile capture(AppPath(QStringLiteral("Screenshots1.jpg")));
    if (!capture.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = capture.readAll();
    const QFileInfo existing(target);
    if (existing.exists() && !existing.isWritable())
        return;
    QSaveFile out(target);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        out.commit();
}
