#include "reference/ReferenceFeature.h"

#include "base/net/AppDir.h"
#include "base/net/Sources.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PictureBox.h"
#include "platform/desktop/DesktopIntegration.h"
#include "reference/Unit_BigMap.h"
#include "support/AtomicFile.h"
#include "support/MainShell.h"
#include "support/PictureCheck.h"
#include "support/ScreenCapture.h"
#include "support/Unit_Function.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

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

SavePictureDialogHook &savePictureHook()
{
    static SavePictureDialogHook hook;
    return hook;
}

// Where the save dialog opens: the user's pictures folder, or the home
// folder where there is none (the program's own folder is no place for the
// user's files).
QString SavePictureFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

// The save dialog: no default extension is added and an existing file is
// replaced without a question. Empty when the user cancels. Qt's own dialog,
// not the desktop's: it speaks the program's language (Chinese) whatever
// language the desktop is set to.
QString RunSavePictureDialog(QWidget *parent, const QString &title, const QString &filter)
{
    const QString folder = SavePictureFolder();
    if (savePictureHook()) {
        const SavePictureDialogHook current = savePictureHook();
        return current(title, filter, folder);
    }
    QFileDialog dialog(parent, title, folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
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
    const QString cache = CachePath(QLatin1String(row.cacheFile));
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
    const QString path = ContentPath(QString::fromUtf8(kWeatherPages[int(page)]));
    if (QFileInfo::exists(path))
        m_controls.WebBrowser3->navigateToFile(path);
}

void ReferenceFeature::showBigMap(TForm2 *window)
{
    if (window)
        DesktopIntegration::instance().bringToFront(window);
}

void ReferenceFeature::saveMapPicture()
{
    // The map as the program draws it, with the overlays its box lays over
    // it: the same picture on every desktop, and never another window that
    // happens to lie over the map.
    QWidget *map = m_controls.Image_1_Map;
    if (!CaptureWidgetToJpeg(map->parentWidget(), map->geometry()))
        return;

    const QString target = RunSavePictureDialog(m_controls.Image_1_Map->window(), QStringLiteral("图片另存为"),
                                                QStringLiteral("*.jpg"));
    if (target.isEmpty())
        return;

    // The name exactly as chosen; an existing file is replaced in one step,
    // a read-only one is left alone. Failures are not reported.
    QFile capture(CachePath(QStringLiteral("Screenshots1.jpg")));
    if (!capture.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = capture.readAll();
    const QFileInfo existing(target);
    if (existing.exists() && !existing.isWritable())
        return;
    WriteWholeFile(target, bytes);
}
