#include "china/ChinaPagesFeature.h"

#include "alarm/AlarmOutput.h"

#include "base/net/AppDir.h"
#include "base/net/Sources.h"
#include "china/ChinaPageText.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/Timer.h"
#include "platform/text/AnsiText.h"
#include "support/AtomicFile.h"
#include "support/ClockText.h"
#include "support/MainShell.h"
#include "support/SourceRefresh.h"
#include "support/Unit_Function.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <exception>

namespace {

const QString kBusySite = QStringLiteral("国内数据服务器繁忙暂时不能访问...");
const QString kSeparator = QString(38, QLatin1Char('-'));

QString probeAddress()
{
    return SourceBase(Source::Ceic) + QStringLiteral("/m/list.jsp");
}

QString homePageAddress()
{
    return SourceBase(Source::Ceic) + QStringLiteral("/index.jsp");
}

// Enables a button when the scope is left through an error: a failed fetch or
// an unwritable file must not leave the refresh button dead.
class EnableOnError
{
public:
    explicit EnableOnError(QPushButton *button)
        : m_button(button)
        , m_exceptions(std::uncaught_exceptions())
    {
    }
    ~EnableOnError()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            m_button->setEnabled(true);
    }
    EnableOnError(const EnableOnError &) = delete;
    EnableOnError &operator=(const EnableOnError &) = delete;

private:
    QPushButton *m_button;
    int m_exceptions;
};

} // namespace

ChinaPagesFeature::ChinaPagesFeature(const ChinaPagesControls &controls, MainShell *shell, AlarmOutput *alarms,
                                     QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_shell(shell)
    , m_alarms(alarms)
    , m_template(Ansi::fromUnicode(controls.mapTemplate->toPlainText()))
    , m_info(QStringLiteral("[3]"), controls.infoRefresh, shell)
{
}

QString ChinaPagesFeature::quickReportPath()
{
    return DataPath(QStringLiteral("temp/temp.htm"));
}

QString ChinaPagesFeature::mapTemplatePath()
{
    return ContentPath(QStringLiteral("Plugins/ChinaEarthquakeMap/MB.htm"));
}

QString ChinaPagesFeature::mapPagePath()
{
    return DataPath(QStringLiteral("Plugins/ChinaEarthquakeMap/ChinaEarthquakeMap.htm"));
}

void ChinaPagesFeature::log(const QString &message)
{
    m_shell->AppendLog(message);
}

void ChinaPagesFeature::logWithClock(const QString &message)
{
    m_shell->AppendLog(message + m_shell->StatusClockText());
}

// --- quick report -----------------------------------------------------------

void ChinaPagesFeature::refreshQuickReport()
{
    // A tick or a click from code while the refresh waits is skipped.
    m_info.run([this] { return runQuickReport(); });
}

QString ChinaPagesFeature::runQuickReport()
{
    m_shell->SetStatusText(QStringLiteral("[3]正在加载数据..."));
    log(kSeparator);
    logWithClock(QStringLiteral("[3]正在加载数据..."));
    ProcessMessages();

    if (!IsOnline())
        return QStringLiteral("[3]网络未连接!");

    if (!CheckUrl(probeAddress())) {
        m_c.infoRefresh->setEnabled(true);
        // Unticking runs the box's handler, which stops the timer as well.
        m_c.infoMonitor->setChecked(false);
        m_c.infoTimer->setEnabled(false);
        m_c.infoTimer->setInterval(0);
        reportBusySite();
        logWithClock(QStringLiteral("[3]") + kBusySite);
        return {};
    }

    SourceRefresh::makeWorkingFolder();
    const QString pagePath = quickReportPath();
    QFile::remove(pagePath);

    const QString address = homePageAddress() + QLatin1Char('?') + FeatureCode();
    log(QStringLiteral("[3]特征码:") + FeatureCode());
    logWithClock(QStringLiteral("[3]正在下载数据..."));
    ProcessMessages();

    const QByteArray text = Ansi::fromUtf8(FetchPageText(address));
    bool unchanged = false;
    if (ChinaPageText::HasHead(text)) {
        // Monitoring mostly fetches the very answer of last time: its page is
        // written back as it was, without making it again, and the memo and
        // the view, which hold it already, are left alone.
        const QByteArray host = SourceHost(Source::Ceic).toLatin1();
        const QByteArray answer = host + '\n' + text;
        unchanged = !m_lastPage.isEmpty() && answer == m_lastAnswer;
        const QByteArray page = unchanged ? m_lastPage : ChinaPageText::RewriteQuickReport(text, host);
        const QString error = unchanged ? WriteWholeFile(pagePath, page) : writeQuickReport(page);
        m_lastAnswer = error.isEmpty() ? answer : QByteArray();
        m_lastPage = error.isEmpty() ? page : QByteArray();
        if (!error.isEmpty()) {
            // Nothing of the page is on disk: no size, no alarm, no view.
            logWithClock(QStringLiteral("[3]数据保存失败..."));
            return error;
        }
    }

    if (QFileInfo::exists(pagePath)) {
        // A new size runs the change alarm right here, before the page shows.
        m_c.infoMapSize->setText(QString::number(GetFileSizeByName(pagePath)));
        const QUrl page = QUrl::fromLocalFile(QFileInfo(pagePath).absoluteFilePath());
        if (unchanged && m_c.infoView->url() == page && !m_c.infoView->isBusy())
            quickReportViewLoaded();
        else
            m_c.infoView->navigate(page);
        logWithClock(QStringLiteral("[3]数据保存成功..."));
    } else {
        reportBusySite();
        logWithClock(QStringLiteral("[3]数据保存失败..."));
    }
    return {};
}

void ChinaPagesFeature::reportBusySite()
{
    m_shell->SetStatusText(kBusySite);
    m_shell->ShowTrayBalloon(kBusySite);
}

QString ChinaPagesFeature::writeQuickReport(const QByteArray &page)
{
    // The hidden memo holds the page for anyone who looks; the file gets the
    // exact GBK bytes, CR LF included. It is replaced whole or not at all: a
    // full disk or a killed program never leaves half a page behind.
    m_c.infoPageText->setPlainText(Ansi::toUnicode(page));
    const QString path = quickReportPath();
    return WriteWholeFile(path, page);
}

void ChinaPagesFeature::quickReportSizeChanged()
{
    if (m_c.infoMapSize->text().isEmpty())
        return;
    if (!m_c.infoPlaySound->isChecked())
        return;
    if (m_c.infoPrimed->isChecked()) {
        // The hidden sound button plays the sound sequence; the notice and
        // the log line follow once it returns.
        ClickFromCode(m_c.infoPlayAlarm);
        Alarm alarm;
        alarm.source = AlarmSource::QuickReport;
        alarm.noticeTitle = QStringLiteral("提示:");
        alarm.noticeText = QStringLiteral("中国地震监测数据发生变化...(仅供参考)");
        alarm.logLine = QStringLiteral("[3]中国地震监测数据发生变化 时间:") + m_shell->StatusClockText();
        m_alarms->raise(alarm);
    } else {
        m_c.infoPrimed->setChecked(true);
    }
}

void ChinaPagesFeature::quickReportViewLoaded()
{
    if (!m_c.infoView->isBusy())
        m_shell->SetStatusText(QStringLiteral("数据加载成功..."));
}

// --- China map --------------------------------------------------------------

void ChinaPagesFeature::loadMapTemplate()
{
    const QString path = mapTemplatePath();
    if (!QFileInfo::exists(path))
        return;
    QByteArray text;
    ReadUtf8File(path, text);
    m_template = text;
    m_c.mapTemplate->clear();
    m_c.mapTemplate->setPlainText(Ansi::toUnicode(text));
}

void ChinaPagesFeature::refreshMap()
{
    EnableOnError enableOnError(m_c.mapRefresh);

    m_c.mapRefresh->setEnabled(false);
    m_shell->SetStatusText(QStringLiteral("正在加载数据..."));
    ProcessMessages();

    if (!IsOnline()) {
        ShowMessage(QStringLiteral("网络未连接!"));
        m_c.mapRefresh->setEnabled(true);
        return;
    }

    if (!CheckUrl(probeAddress())) {
        reportBusySite();
        m_c.mapRefresh->setEnabled(true);
        return;
    }

    ProcessMessages();
    const QByteArray text = Ansi::fromUtf8(FetchPageText(homePageAddress()));
    if (!ChinaPageText::HasHead(text)) {
        m_c.mapRefresh->setEnabled(true);
        return;
    }

    const QByteArray script = ChinaPageText::CutMapScript(text);
    QByteArray page
        = ChinaPageText::FillMapTemplate(m_template, script, Ansi::fromUnicode(m_shell->StatusClockText()));
    const QString path = mapPagePath();
    const QString templateFolder = QFileInfo(mapTemplatePath()).absolutePath() + QLatin1Char('/');
    if (QFileInfo(path).absolutePath() + QLatin1Char('/') != templateFolder) {
        // The page is written into the user's data, away from the template:
        // its map library and base map stay in the content folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        page = ChinaPageText::WithBaseAddress(page, QUrl::fromLocalFile(templateFolder).toEncoded());
    }
    WriteUtf8File(page, path);

    if (QFileInfo::exists(path)) {
        // The button comes back when the view has finished loading the page.
        m_c.mapView->navigateToFile(QFileInfo(path).absoluteFilePath());
    } else {
        m_c.mapRefresh->setEnabled(true);
    }
}

void ChinaPagesFeature::mapViewLoaded()
{
    if (m_c.mapView->isBusy())
        return;
    m_shell->SetStatusText(QStringLiteral("..."));
    m_c.mapRefresh->setEnabled(true);
}
