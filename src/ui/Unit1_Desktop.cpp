// The main window's reports from the desktop services: what they could not do
// is told where the user looks, not on a terminal nobody reads.
#include "ui/Unit1.h"

#include "platform/desktop/SoundPlayer.h"
#include "platform/desktop/UrlOpener.h"

#include <QPointer>

void TForm1::WireDesktopReports()
{
    // The services outlive any one window; a report after this window is
    // gone goes nowhere.
    const QPointer<TForm1> form(this);
    SetUrlOpenReport([form](const QUrl &url) {
        if (form)
            form->SetStatusText(QStringLiteral("没有找到浏览器,无法打开网页: ") + url.toString());
    });
    SetSoundReport([form](const QString &line) {
        if (form)
            form->AppendLog(line + form->StatusClockText());
    });
}
