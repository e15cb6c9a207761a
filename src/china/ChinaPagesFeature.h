#pragma once

#include <QByteArray>
#include <QObject>

#include "support/SourceRefresh.h"

class AlarmOutput;
class BrowserView;
class MainShell;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Timer;

// The controls of the quick-report tab and the China map tab.
struct ChinaPagesControls {
    // Quick report.
    QPushButton *infoRefresh = nullptr;      // Button_Info_Refresh
    QCheckBox *infoMonitor = nullptr;        // CheckBox_Info_Monitor
    Timer *infoTimer = nullptr;              // Timer_Info_Refresh
    QCheckBox *infoPlaySound = nullptr;      // CheckBox_Info_PlaySound
    QLineEdit *infoMapSize = nullptr;        // Edit_Info_MapSize
    QCheckBox *infoPrimed = nullptr;         // CheckBox_Info
    BrowserView *infoView = nullptr;         // WebBrowser_Info
    QPlainTextEdit *infoPageText = nullptr;  // Memo_TempHtml
    QPushButton *infoPlayAlarm = nullptr;    // Button_PlaySoundinfo
    // China map.
    QPushButton *mapRefresh = nullptr;       // Button_CEM_Refresh
    BrowserView *mapView = nullptr;          // WebBrowser2
    QPlainTextEdit *mapTemplate = nullptr;   // Memo_WebPageMb
};

// The quick-report list (the CEIC event table rewritten into "temp/temp.htm",
// watched by its byte size) and the China map page (a local template filled
// with the map script of the CEIC home page).
class ChinaPagesFeature : public QObject
{
    Q_OBJECT

public:
    ChinaPagesFeature(const ChinaPagesControls &controls, MainShell *shell, AlarmOutput *alarms,
                      QObject *parent = nullptr);

    // Quick report.
    void refreshQuickReport();
    void quickReportSizeChanged();
    void quickReportViewLoaded();

    // China map.
    void loadMapTemplate();
    void refreshMap();
    void mapViewLoaded();

    static QString quickReportPath();
    static QString mapTemplatePath();
    static QString mapPagePath();

private:
    void log(const QString &message);
    void logWithClock(const QString &message);
    // One quick-report refresh; returns the text of an error box to show, or
    // nothing.
    QString runQuickReport();
    void reportBusySite();
    // Writes the page file; returns the error's text when it was not written
    // whole.
    QString writeQuickReport(const QByteArray &page);

    ChinaPagesControls m_c;
    MainShell *m_shell;
    AlarmOutput *m_alarms;
    // The template's GBK bytes. The hidden memo shows the same text, but a
    // text edit would fold the template's CR LF line ends.
    QByteArray m_template;
    // One quick-report refresh at a time, and one error box of it at a time.
    SourceRefresh m_info;
    // The last answer of the quick-report site (with the host its links were
    // made for) and the page made of it: the same answer again makes the
    // same page, which the memo and the view hold already.
    QByteArray m_lastAnswer;
    QByteArray m_lastPage;
};
