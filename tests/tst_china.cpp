// The quick-report list and the China map page, through the real main window
// against a real HTTP server on 127.0.0.1: the page rewrites byte for byte,
// the size alarm, the template fill and the views' finished loads.
#include "LoopbackServer.h"
#include "RecordingAlarmOutput.h"
#include "TestEnvironment.h"

#include "platform/controls/BrowserView.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Timer.h"
#include "platform/text/AnsiText.h"
#include "support/Unit_Function.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// Expected page bytes are built with the same Ansi::fromUnicode conversion the tests then read
// back, so every comparison against the written page file can be made byte for byte.
QByteArray gbk(const QString &text)
{
    return Ansi::fromUnicode(text);
}

// Lets C string literals be passed directly: the UTF-8 source text is decoded to QString first, so
// Chinese literals such as "地图" go through the same conversion as any other text.
QByteArray gbk(const char *utf8)
{
    return gbk(QString::fromUtf8(utf8));
}

// For byte arrays holding UTF-8, such as data files read from disk or literals joined with the
// server's host and port; they are decoded first and then converted like a QString.
QByteArray gbk(const QByteArray &utf8)
{
    return gbk(QString::fromUtf8(utf8));
}

// Start marker of the quick report's cut: in the rows below, the kept text begins at this input,
// and the input itself is expected to be gone from the written page.
const QByteArray kHidden = "<input type=\"hidden\" name=\"eqDetailId\" id=\"eqDetailId\" />";
// End marker of the cut: the rows expect nothing from this list opening onward, so the "<li>"
// items that follow it never reach the page.
const QByteArray kList = "<ul class=\"detailListNote\">";

// What every quick-report page starts with: the style line and an empty line.
const QByteArray kStyle = "<style type=\"text/css\">body,td,th  {font:12px, Arial, Helvetica, sans-serif;"
                          "margin: 0;padding: 0;}</style>\r\n\r\n";

// The row the rewrite is expected to insert after each "<table>" opening, together with a "\r\n";
// it has seven header cells, which matches the seven green cells the view counts on the site's
// page further down.
QByteArray headerRow()
{
    return gbk("<tr><TD height=\"25\" bgcolor=\"#99FF00\" width=\"150\">震中</TD>"
               "<TD bgcolor=\"#99FF00\" width=\"50\">发震时刻</TD>"
               "<TD bgcolor=\"#99FF00\" width=\"50\">震级(M)</TD>"
               "<TD bgcolor=\"#99FF00\" width=\"60\">纬度(°)</TD>"
               "<TD bgcolor=\"#99FF00\" width=\"60\">经度(°)</TD>"
               "<TD bgcolor=\"#99FF00\" width=\"60\">深度(千米)</TD>"
               "<TD bgcolor=\"#99FF00\" >参考位置</TD></tr>");
}

// A home page whose event table is `table`.
QByteArray homePage(const QByteArray &table)
{
    // The form opening and title sit before kHidden, and the list after kList, so the cut leaves
    // exactly `table`. For example, homePage("x") should produce kStyle + "x" on disk.
    return "<html><head><title>t</title></head><body><form>" + kHidden + table + kList + "<li>x</li></ul></body></html>";
}

QByteArray dataFile(const QString &name)
{
    // Reads a sample file from the test data folder whose path is fixed at build time by
    // QUORVANE_TEST_DATA, for example the saved copy of the site's home page.
    return ReadTestFile(QStringLiteral(QUORVANE_TEST_DATA "/") + name);
}

// A page's text from the view, once the script has answered.
QVariant evaluate(BrowserView *view, const QString &script)
{
    // The callback may run after this function has given up and returned, so the result and the
    // done flag live in shared pointers that the lambda owns, not in locals that would already be
    // destroyed.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    qobject_cast<QWebEngineView *>(view->engineView())->page()->runJavaScript(script, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    // Spins the event loop for up to 10 s. On a timeout it returns a fixed text rather than an
    // empty QVariant, so a failing QCOMPARE prints something readable.
    if (!QTest::qWaitFor([done] { return *done; }, 10000))
        return QStringLiteral("<no answer>");
    return *result;
}

} // namespace

// Drives the real TForm1 through its controls, which it finds by object name, against one loopback
// server shared by every test. Each test gets a fresh window, program folder and alarm recorder.
class TestChina : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // A fresh program folder per test, created in init() and removed in cleanup() after the window
    // that uses it.
    std::unique_ptr<TestProgramDir> m_dir;
    // Handed to the window's constructor as a raw pointer; this is why cleanup() resets m_form
    // before this member.
    std::unique_ptr<RecordingAlarmOutput> m_alarms; // outlives the window
    // Created in init() once the sources file and the server's answers are in place, so the window
    // starts against the loopback server.
    std::unique_ptr<TForm1> m_form;

    // Looks up a child of the window by object name. A wrong name or a wrong type gives nullptr,
    // and the test that uses it then crashes instead of failing.
    template <typename T>
    T *control(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return control<QPushButton>(name); }
    QCheckBox *checkBox(const char *name) const { return control<QCheckBox>(name); }

    // Reads the monitor log memo, one entry per line. Empty lines are dropped, so last() is the
    // last line written, not a trailing blank.
    QStringList logLines() const
    {
        return control<QPlainTextEdit>("Memo_MonitorLog")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The page the quick-report refresh writes; its byte size is what Edit_Info_MapSize is
    // expected to show.
    QString quickReportFile() const { return m_dir->filePath(QStringLiteral("temp/temp.htm")); }
    // The page the China map refresh fills from the template; the map view loads it as a local
    // file.
    QString mapFile() const { return m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/ChinaEarthquakeMap.htm")); }

    // Both refreshes fetch /index.jsp; calling this again replaces the earlier answer. A non-200
    // status is used to make the fetch itself fail.
    void serveHome(const QByteArray &body, int status = 200)
    {
        LoopbackServer::Response r;
        r.status = status;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = body;
        m_server.setResponse(QStringLiteral("/index.jsp"), r);
    }

    // The template is read only when the window starts or when Button_LoadMb is clicked, so the
    // click is needed for a newly written template to be used. The three bytes are the UTF-8
    // byte-order mark.
    void writeTemplate(const QByteArray &utf8)
    {
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/MB.htm")),
                              QByteArray("\xEF\xBB\xBF") + utf8));
        ClickFromCode(button("Button_LoadMb"));
    }

    // The text of a generated map page with its clock text replaced by CLOCK.
    QString mapPageWithoutClock() const
    {
        // The map page has to start with the UTF-8 byte-order mark. Without it this returns a
        // marker text, so the QCOMPARE against the expected page fails visibly.
        const QByteArray bytes = ReadTestFile(mapFile());
        if (!bytes.startsWith("\xEF\xBB\xBF"))
            return QStringLiteral("<no byte-order mark>");
        QString text = QString::fromUtf8(bytes.mid(3));
        // Month, day and hour may have one or two digits, so for example "2024-1-2 3:04:05"
        // becomes CLOCK. This lets rows compare whole pages without knowing the time of the
        // refresh.
        text.replace(QRegularExpression(QStringLiteral("\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}")),
                     QStringLiteral("CLOCK"));
        return text;
    }

private Q_SLOTS:
    // The server listens once for the whole run; each test only changes its answers, so
    // hostAndPort() stays the same across tests.
    void initTestCase()
    {
        PrepareTestEnvironment();
        QVERIFY(m_server.listen());
    }

    // Each test gets a fresh window (fresh size field and primed flag) in a
    // program folder of its own.
    void init()
    {
        // Refreshes first check whether the machine is online; forcing true keeps that check out
        // of the tests, except the "not connected" rows, which set it to false.
        SetOnlineOverride(true);
        m_dir = std::make_unique<TestProgramDir>();
        // The "ceic" source points at the loopback server, so both refreshes fetch from it.
        m_dir->writeSources({{QStringLiteral("ceic"), m_server.hostAndPort()}});
        // /m/list.jsp is the probe fetched before the page. A 404 there gives the "server busy"
        // path in the early-end rows, so each test starts from 200.
        m_server.setStatus(QStringLiteral("/m/list.jsp"), 200);
        serveHome(dataFile(QStringLiteral("china_index.html")));
        m_alarms = std::make_unique<RecordingAlarmOutput>();
        // The recorder is passed in before any refresh, so every sound, notice and log line of an
        // alarm lands in m_alarms.
        m_form = std::make_unique<TForm1>(m_alarms.get());

        // Texts that end with the clock need the clock to have ticked once.
        QTRY_VERIFY(!m_form->StatusClockText().isEmpty());
    }

    // The window goes first because it holds a pointer to the recorder. The online override is
    // reset because some rows turn it off.
    void cleanup()
    {
        m_form.reset();
        m_alarms.reset();
        m_dir.reset();
        SetOnlineOverride(true);
    }

    // --- quick report ---------------------------------------------------------

    void quickReportRewrite_data()
    {
        // Raw bytes as the server sends them, before any rewrite.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("written");
        // When written is false, table is empty and unused.
        QTest::addColumn<QByteArray>("table"); // what follows the style block

        // The rewrite turns relative detail addresses into absolute ones on this host, so the
        // expected bytes need it.
        const QByteArray host = m_server.hostAndPort().toLatin1();
        // 110 is the length of kStyle: 23 bytes for the style tag, 53 for the font rule, 22 for
        // the margin and padding rule, 8 for the closing tag and 4 for the two line ends.
        QTest::newRow("no list marker: only the style block, 110 bytes")
            << QByteArray("<head>" + kHidden + "<table><tr><td>1</td></tr></table>") << true << QByteArray();
        // The cut runs from "<head>" up to and including the "<" of the list marker, so "junk"
        // before it and "ul class=..." after it are gone.
        QTest::newRow("no hidden-input marker: from <head> through the list marker's <")
            << QByteArray("junk<head><p>a</p>" + kList + "<li>b</li>") << true << QByteArray("<head><p>a</p><");
        // Tab pairs are removed: "\t\t\t" loses one pair and keeps one tab, "\t\t\t\t" loses two
        // pairs and keeps none, and the single tab before d stays.
        QTest::newRow("tab runs: three keep one, four keep none")
            << homePage("a\t\t\tb\t\t\t\tc\td") << true << QByteArray("a\tbc\td");
        // Each "<table>" opening gets its own "\r\n" and header row, the inner one as well as the
        // outer one.
        QTest::newRow("nested tables each get the header row")
            << homePage("<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>") << true
            << QByteArray("<table>\r\n" + headerRow() + "<tr><td><table>\r\n" + headerRow()
                          + "<tr><td>x</td></tr></table></td></tr></table>");
        // width="40px" is dropped but the space before it stays, which gives "<td  ";
        // window.location='…' becomes window.open with the address made absolute, and the cell's
        // 地图 becomes the red 查看地图.
        QTest::newRow("map cell opens a window with the absolute detail address")
            << homePage("<td width=\"40px\" onclick=\"window.location='eq_detail2.jsp?id=7'\">地图</td>") << true
            << gbk("<td  onclick=\"window.open('http://" + host
                   + "/eq_detail2.jsp?id=7')\"><font color=\"#FF0000\">查看地图</font></td>");
        // Any 地图 in the cut text turns into the red link text, not only those in map cells.
        QTest::newRow("map text outside the map cells turns red too")
            << homePage("<p>地图说明</p>") << true
            << gbk("<p><font color=\"#FF0000\">查看地图</font>说明</p>");
        // "<!--" goes but "-->" stays, so " note -->" is left; the opening "<div>" is kept while
        // "</div>" and "</form>" go.
        QTest::newRow("form and div ends and comment openings go, --> stays")
            << homePage("<div><!-- note --></div></form><td width=\"40px\">x</td>") << true
            << QByteArray("<div> note --><td >x</td>");
        QTest::newRow("characters the code page lacks become one ? each")
            << homePage("<td>中😀한ก</td>") << true << gbk("<td>中?" "?" "?</td>");
        // à is kept, while ộ and the emoji each become a single "?"; a missing character before
        // Chinese text does not stop 地图 from turning red.
        QTest::newRow("a missing character before Chinese text in the table")
            << homePage("<td>Hà Nội 😀</td><td>四川地图</td>") << true
            << gbk("<td>Hà N?i ?</td><td>四川<font color=\"#FF0000\">查看地图</font></td>");
        // The title holding characters the code page lacks lies before kHidden and is cut away, so
        // only the table's text reaches the page.
        QTest::newRow("a missing character in the head")
            << QByteArray("<html><head><title>\xF0\x9F\x8C\x8F ộ</title></head><form>" + kHidden
                          + "<td>云南地图</td>" + kList + "</ul>")
            << true << gbk("<td>云南<font color=\"#FF0000\">查看地图</font></td>");
        // 0xE4 starts a three-byte UTF-8 sequence that "x" does not continue; the answer is
        // rejected as a whole.
        QTest::newRow("malformed UTF-8 writes nothing") << homePage("<td>\xE4x</td>") << false << QByteArray();
        QTest::newRow("no <head> writes nothing")
            << QByteArray("<html><body>" + kHidden + "<table></table>" + kList) << false << QByteArray();
    }

    // Checks the written bytes, the size field, the log and the status for each row, and that a
    // refresh leaves the monitoring switch, the timer and its interval as they were.
    void quickReportRewrite()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, written);
        QFETCH(QByteArray, table);
        serveHome(body);
        // Monitoring on, as if the switch had started it; a page that cannot
        // be written must leave it on.
        {
            // Signals are blocked so that ticking the box does not run its own handler; the test
            // sets the timer by hand below.
            const QSignalBlocker blocker(checkBox("CheckBox_Info_Monitor"));
            checkBox("CheckBox_Info_Monitor")->setChecked(true);
        }
        auto *timer = m_form->findChild<Timer *>(QStringLiteral("Timer_Info_Refresh"));
        QVERIFY(timer);
        // Five minutes, so the timer cannot fire during the test, and a changed interval
        // afterwards would show the refresh touched it.
        timer->setInterval(5 * 60000);
        timer->setEnabled(true);

        ClickFromCode(button("Button_Info_Refresh"));

        QVERIFY(button("Button_Info_Refresh")->isEnabled());
        QVERIFY(checkBox("CheckBox_Info_Monitor")->isChecked());
        QVERIFY(timer->isEnabled());
        QCOMPARE(timer->interval(), 5 * 60000);
        const QString clock = QStringLiteral("\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}$");
        if (written) {
            const QByteArray expected = kStyle + table;
            QCOMPARE(ReadTestFile(quickReportFile()), expected);
            QCOMPARE(control<QLineEdit>("Edit_Info_MapSize")->text(), QString::number(expected.size()));
            // The log line ends with the clock text, as the pattern's trailing $ requires.
            QVERIFY(logLines().last().contains(QRegularExpression(QStringLiteral("^\\[3\\]数据保存成功\\.\\.\\.") + clock)));
            QTRY_COMPARE(m_form->StatusText(), QStringLiteral("数据加载成功..."));
        } else {
            // Nothing is written, the size field stays empty and the status reports the server as
            // busy, even though the server did answer.
            QVERIFY(!QFileInfo::exists(quickReportFile()));
            QVERIFY(control<QLineEdit>("Edit_Info_MapSize")->text().isEmpty());
            QVERIFY(logLines().last().contains(QRegularExpression(QStringLiteral("^\\[3\\]数据保存失败\\.\\.\\.") + clock)));
            QCOMPARE(m_form->StatusText(), QStringLiteral("国内数据服务器繁忙暂时不能访问..."));
        }
    }

    // A small page shaped like the site's, rewritten by hand step by step,
    // with the log of the refresh; then the properties the rewrite fixes, on
    // the site's page as the view shows it.
    void quickReportRealisticPage()
    {
        // A page shaped like the site's, with a script, a commented table row, tab-indented cells
        // and a map cell, so each rewrite step shows in one expected file.
        const QByteArray host = m_server.hostAndPort().toLatin1();
        serveHome("<html><head><title>中国地震台网中心</title><script>\n<!--\nfunction initialize() {}\n//-->\n"
                  "</script></head>\n<body><form name=\"eqForm\">\n<div class=\"eqList\">\n" + kHidden + "\n<table>\n"
                  "\t<!-- 最新速报 -->\n"
                  "\t<tr>\n"
                  "\t\t<td width=\"40px\"><a href=\"eq_detail2.jsp?id=1\" target=\"_blank\">四川汶川</a></td>\n"
                  "\t\t<td>5.1</td>\n"
                  "\t\t<td width=\"40px\" onclick=\"window.location='eq_detail2.jsp?id=1'\">地图</td>\n"
                  "\t</tr>\n"
                  "</table>\n</div>\n</form>\n" + kList + "\n<li>注</li>\n</ul></body></html>");
        // Cut to the text between the markers, the marker itself, </form>,
        // </div> and "<!--" removed, absolute detail addresses, "<td " for
        // the 40px cells, the map cell's ")" and red text and its window.open,
        // tab pairs gone, and the header row after <table>.
        const QByteArray expected = kStyle + "\n<table>\r\n" + headerRow()
            + gbk("\n\t 最新速报 -->\n"
                  "\t<tr>\n"
                  "<td ><a href=\"http://" + host + "/eq_detail2.jsp?id=1\" target=\"_blank\">四川汶川</a></td>\n"
                  "<td>5.1</td>\n"
                  "<td  onclick=\"window.open('http://" + host
                  + "/eq_detail2.jsp?id=1')\"><font color=\"#FF0000\">查看地图</font></td>\n"
                  "\t</tr>\n"
                  "</table>\n\n\n");

        // The expected bytes are built by hand to match exactly what the refresh writes for this
        // page.
        ClickFromCode(button("Button_Info_Refresh"));

        QCOMPARE(ReadTestFile(quickReportFile()), expected);
        // The page is fetched with a 14-digit query, and the log's third line shows a 14-digit
        // code.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}$")).match(m_server.lastQuery(QStringLiteral("/index.jsp"))).hasMatch());
        const QStringList log = logLines();
        // Five lines per refresh: a separator of 38 dashes, loading, the code, downloading and
        // saved.
        QCOMPARE(log.size(), 5);
        QCOMPARE(log.at(0), QString(38, QLatin1Char('-')));
        QVERIFY(log.at(1).startsWith(QStringLiteral("[3]正在加载数据...2")));
        QVERIFY(QRegularExpression(QStringLiteral("^\\[3\\]特征码:\\d{14}$")).match(log.at(2)).hasMatch());
        QVERIFY(log.at(3).startsWith(QStringLiteral("[3]正在下载数据...2")));
        QVERIFY(log.at(4).startsWith(QStringLiteral("[3]数据保存成功...2")));
        auto *view = control<BrowserView>("WebBrowser_Info");
        QTRY_COMPARE(m_form->StatusText(), QStringLiteral("数据加载成功..."));

        // The site's page: what lies between the markers, rewritten.
        const QByteArray site = gbk(dataFile(QStringLiteral("china_index.html")));
        // The cut is taken from the converted site page between the two markers, so the counts
        // below compare the written page with its own source text.
        const qsizetype from = site.indexOf(kHidden);
        QVERIFY(from > 0 && site.indexOf(kList) > from);
        const QByteArray cut = site.mid(from, site.indexOf(kList) - from);
        serveHome(dataFile(QStringLiteral("china_index.html")));
        checkBox("CheckBox_Info_PlaySound")->setChecked(false); // no alarm pause
        ClickFromCode(button("Button_Info_Refresh"));
        const QByteArray page = ReadTestFile(quickReportFile());

        QVERIFY(page.startsWith(kStyle));
        for (const QByteArray &gone : {kHidden, QByteArray("</form>"), QByteArray("</div>"), QByteArray("<!--"),
                                       QByteArray("window.location="), QByteArray("\t\t"), QByteArray("<td width=\"40px\"")})
            QVERIFY2(!page.contains(gone), gone.constData());
        const QByteArray red = gbk("<font color=\"#FF0000\">查看地图</font>");
        // Every 地图 in the cut becomes red text, and no plain 地图 is left over outside it.
        QCOMPARE(page.count(red), cut.count(gbk("地图")));
        QCOMPARE(page.count(gbk("地图")), page.count(red));
        // One window.open per window.location, all with the absolute address.
        QCOMPARE(page.count("onclick=\"window.open('http://" + host + "/eq_detail2.jsp?id="), cut.count("window.location="));
        QCOMPARE(page.count("')\">" + red + "</td>"), cut.count("\">" + gbk("地图") + "</td>"));
        QCOMPARE(page.count("http://" + host + "/eq_detail2.jsp?id="), cut.count("eq_detail2.jsp?id="));
        QCOMPARE(page.count("eq_detail2.jsp?id="), cut.count("eq_detail2.jsp?id="));
        // As many header rows as tables, and the rewrite adds no tables of its own.
        QCOMPARE(page.count("<table>\r\n" + headerRow()), cut.count("<table>"));
        QCOMPARE(page.count("<table>"), cut.count("<table>"));
        for (const char *place : {"四川汶川", "甘肃肃南", "台湾花莲海域"})
            QVERIFY2(page.contains(gbk(place)), place);
        // Nothing after the table but the line ends before the list marker.
        QCOMPARE(page.mid(page.lastIndexOf("</table>") + 8).trimmed(), QByteArray());

        // The view shows it: one header row per table and the red map links.
        QTRY_COMPARE(m_form->StatusText(), QStringLiteral("数据加载成功..."));
        // The view has finished loading, so the scripts below query the rewritten page and not an
        // earlier one.
        QVERIFY(!view->isBusy());
        // The page names no character set; the view reads its Chinese as GBK.
        QCOMPARE(evaluate(view, QStringLiteral("document.characterSet")).toString(), QStringLiteral("GBK"));
        // The seven green header cells of the site's single table.
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelectorAll('td[bgcolor=\"#99FF00\"]').length")).toInt(), 7);
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelectorAll('font[color=\"#FF0000\"]').length")).toInt(), 3);
    }

    // The first page after start primes, a page of another size alarms before
    // it is shown, a page of the same size does nothing.
    void quickReportSizeAlarm()
    {
        // longer is two bytes longer than first; sameSize matches longer's length with different
        // text, so only the size decides whether an alarm is raised.
        const QByteArray first = homePage("<table><tr><td>a</td></tr></table>");
        const QByteArray longer = homePage("<table><tr><td>abc</td></tr></table>");
        const QByteArray sameSize = homePage("<table><tr><td>xyz</td></tr></table>");
        // Ticked once a first size has been seen after start.
        auto *primed = checkBox("CheckBox_Info");
        // Each alarm is counted as a click on the alarm button.
        QSignalSpy alarms(button("Button_PlaySoundinfo"), &QPushButton::clicked);

        serveHome(first);
        ClickFromCode(button("Button_Info_Refresh"));
        // The first page only primes: no click and no notice.
        QVERIFY(primed->isChecked());
        QCOMPARE(alarms.count(), 0);
        QVERIFY(m_alarms->notices.isEmpty());

        serveHome(longer);
        ClickFromCode(button("Button_Info_Refresh"));
        QCOMPARE(alarms.count(), 1);
        QCOMPARE(m_alarms->notices.size(), 1);
        QCOMPARE(m_alarms->notices.at(0).noticeTitle, QStringLiteral("提示:"));
        QCOMPARE(m_alarms->notices.at(0).noticeText, QStringLiteral("中国地震监测数据发生变化...(仅供参考)"));
        // Sounds, notice, then the change line, in one alarm of the quick report.
        QCOMPARE(m_alarms->events.mid(0, 3),
                 QStringList({QStringLiteral("sound YuYin_BaoJing.wav"), QStringLiteral("sound YuYin_Info.wav"),
                              QStringLiteral("notice 提示:中国地震监测数据发生变化...(仅供参考)")}));
        // The change line follows the notice as the fourth event of the same alarm.
        QVERIFY(m_alarms->events.at(3).startsWith(QStringLiteral("log [3]中国地震监测数据发生变化 时间:2")));
        QCOMPARE(m_alarms->notices.first().replaceKey(), QStringLiteral("quickreport"));
        const QStringList log = logLines();
        QVERIFY(log.at(log.size() - 2).startsWith(QStringLiteral("[3]中国地震监测数据发生变化 时间:2")));
        QVERIFY(log.last().startsWith(QStringLiteral("[3]数据保存成功...")));

        // A page of the same length but different content gives no second alarm.
        serveHome(sameSize);
        ClickFromCode(button("Button_Info_Refresh"));
        QCOMPARE(alarms.count(), 1);
        QCOMPARE(m_alarms->notices.size(), 1);
    }

    // The same answer again (most monitored refreshes) gives the same page on
    // disk and leaves the view as it was; a new answer is shown anew.
    void quickReportSameAnswer()
    {
        auto *view = control<BrowserView>("WebBrowser_Info");
        // Counts the view's finished loads, which shows whether a refresh reloaded it.
        QSignalSpy loads(view, &BrowserView::downloadComplete);
        serveHome(homePage("<table><tr><td>a</td></tr></table>"));
        ClickFromCode(button("Button_Info_Refresh"));
        QTRY_COMPARE(loads.count(), 1);
        const QByteArray page = ReadTestFile(quickReportFile());
        QVERIFY(page.contains("<table"));

        ClickFromCode(button("Button_Info_Refresh"));
        // The same answer gives identical bytes on disk, and the log and status still report
        // success.
        QCOMPARE(ReadTestFile(quickReportFile()), page);
        QVERIFY(logLines().last().startsWith(QStringLiteral("[3]数据保存成功...")));
        QCOMPARE(m_form->StatusText(), QStringLiteral("数据加载成功..."));

        // The view shows the new answer after one more load, not two: the
        // refresh with the same answer loaded nothing.
        serveHome(homePage("<table><tr><td>b</td></tr></table>"));
        ClickFromCode(button("Button_Info_Refresh"));
        QVERIFY(ReadTestFile(quickReportFile()).contains("<td>b</td>"));
        QTRY_VERIFY(evaluate(view, QStringLiteral("document.body.innerHTML")).toString().contains(
            QStringLiteral("<td>b</td>")));
        // Two loads, not three: the refresh with the same answer loaded nothing.
        QCOMPARE(loads.count(), 2);
    }

    // With the alarm switch off a change neither alarms nor primes; switched
    // on again, the next change only primes.
    void quickReportAlarmSwitchOff()
    {
        // The alarm follows changes of this field's text, so typing into it directly stands in for
        // refreshes.
        auto *size = control<QLineEdit>("Edit_Info_MapSize");
        auto *primed = checkBox("CheckBox_Info");
        QSignalSpy alarms(button("Button_PlaySoundinfo"), &QPushButton::clicked);

        checkBox("CheckBox_Info_PlaySound")->setChecked(false);
        size->setText(QStringLiteral("100"));
        size->setText(QStringLiteral("200"));
        // With the switch off, 100 then 200 neither primes nor alarms.
        QVERIFY(!primed->isChecked());
        QCOMPARE(alarms.count(), 0);

        checkBox("CheckBox_Info_PlaySound")->setChecked(true);
        size->setText(QStringLiteral("300"));
        // Switched on again, the first change only primes.
        QVERIFY(primed->isChecked());
        QCOMPARE(alarms.count(), 0);
        size->setText(QString());
        // Clearing the field gives no alarm and does not undo the priming: 400 after the empty
        // text still alarms.
        QCOMPARE(alarms.count(), 0);
        size->setText(QStringLiteral("400"));
        QCOMPARE(alarms.count(), 1);
        QCOMPARE(m_alarms->notices.size(), 1);
    }

    // A tick of the monitoring timer while the refresh waits for the site is
    // skipped, not run inside the first.
    void quickReportNestedTickSkipped()
    {
        LoopbackServer::Response slow;
        slow.body = dataFile(QStringLiteral("china_index.html"));
        // 600 ms, so the click planned at 200 ms comes while the first refresh is still waiting
        // for the site.
        slow.delayMs = 600;
        m_server.setResponse(QStringLiteral("/index.jsp"), slow);
        const int before = m_server.requestCount(QStringLiteral("/index.jsp"));
        QPushButton *refresh = button("Button_Info_Refresh");
        QTimer::singleShot(200, refresh, [refresh] { ClickFromCode(refresh); });

        // This returns only after the whole refresh, so the timed click runs inside it.
        ClickFromCode(refresh);

        // One request and one separator line: the second click was skipped, not queued to run
        // after the first.
        QCOMPARE(m_server.requestCount(QStringLiteral("/index.jsp")), before + 1);
        QCOMPARE(logLines().count(QString(38, QLatin1Char('-'))), 1);
        QVERIFY(refresh->isEnabled());
        // The flag is cleared again: the next click refreshes.
        ClickFromCode(refresh);
        QCOMPARE(m_server.requestCount(QStringLiteral("/index.jsp")), before + 2);
    }

    void quickReportEndsEarly_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("probeStatus");
        QTest::addColumn<int>("pageStatus");
        QTest::addColumn<bool>("messageBox");    // a message box was shown
        QTest::addColumn<QString>("message");    // its text, when fixed
        QTest::addColumn<bool>("monitorOn");     // monitoring after the refresh
        QTest::addColumn<bool>("fileKept");      // the earlier page file is still there
        QTest::addColumn<QString>("lastLog");

        // Offline: the fixed message box appears, monitoring stays on, the earlier file stays and
        // the log stops at "loading".
        QTest::newRow("not connected") << false << 200 << 200 << true << QStringLiteral("[3]网络未连接!") << true << true
                                       << QStringLiteral("[3]正在加载数据...");
        // A 404 on the probe turns monitoring off without a message box.
        QTest::newRow("site busy switches monitoring off")
            << true << 404 << 200 << false << QString() << false << true
            << QStringLiteral("[3]国内数据服务器繁忙暂时不能访问...");
        // The probe passes and the page fetch fails: a box shows the error's text, monitoring
        // stays on and the earlier page file is expected to be gone.
        QTest::newRow("fetch fails: the error's text") << true << 200 << 500 << true << QString() << true << false
                                                       << QStringLiteral("[3]正在下载数据...");
    }

    void quickReportEndsEarly()
    {
        QFETCH(bool, online);
        QFETCH(int, probeStatus);
        QFETCH(int, pageStatus);
        QFETCH(bool, messageBox);
        QFETCH(QString, message);
        QFETCH(bool, monitorOn);
        QFETCH(bool, fileKept);
        QFETCH(QString, lastLog);

        // Stands in for a page from an earlier refresh.
        QVERIFY(WriteTestFile(quickReportFile(), "earlier page"));
        {
            const QSignalBlocker blocker(checkBox("CheckBox_Info_Monitor"));
            checkBox("CheckBox_Info_Monitor")->setChecked(true);
        }
        auto *timer = m_form->findChild<Timer *>(QStringLiteral("Timer_Info_Refresh"));
        timer->setInterval(5 * 60000);
        timer->setEnabled(true);
        SetOnlineOverride(online);
        m_server.setStatus(QStringLiteral("/m/list.jsp"), probeStatus);
        // "<head>" only, so the rows reaching the fetch have a minimal valid body.
        serveHome("<head>", pageStatus);
        MessageBoxRecorder boxes;

        ClickFromCode(button("Button_Info_Refresh"));

        QVERIFY(button("Button_Info_Refresh")->isEnabled());
        QCOMPARE(boxes.texts.size(), messageBox ? 1 : 0);
        if (!message.isEmpty())
            QCOMPARE(boxes.texts.value(0), message);
        else if (messageBox)
            QVERIFY(!boxes.texts.value(0).isEmpty());
        QCOMPARE(checkBox("CheckBox_Info_Monitor")->isChecked(), monitorOn);
        QCOMPARE(timer->isEnabled(), monitorOn);
        // A running timer and a positive interval go together with the switch in every row.
        QCOMPARE(timer->interval() > 0, monitorOn);
        QCOMPARE(QFileInfo::exists(quickReportFile()), fileKept);
        QVERIFY(logLines().last().startsWith(lastLog));
        QVERIFY(control<QLineEdit>("Edit_Info_MapSize")->text().isEmpty());
        if (probeStatus != 200)
            QCOMPARE(m_form->StatusText(), QStringLiteral("国内数据服务器繁忙暂时不能访问..."));
    }

    // --- China map page -------------------------------------------------------

    void mapTemplateFill_data()
    {
        // Kept as UTF-8 here and written with a byte-order mark by writeTemplate().
        QTest::addColumn<QByteArray>("pageTemplate"); // UTF-8; empty: no template file
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("expected");        // the clock text as CLOCK

        // The script cut runs from "function showMap()" up to "function initialize()". Tab pairs
        // are removed, so "\t\tgo();" becomes "go();" and "\t\t\tstop();" becomes "\tstop();".
        const QByteArray home = "<html><head><script>\n<!--\nfunction showMap() {\n\t\tgo();\n\t\t\tstop();\n}\n"
                                "function initialize() { showMap(); }\n//-->\n</script></head></html>";
        QTest::newRow("one of each placeholder")
            << QByteArray("<p><|--Time--|></p><script><|--ABC--|></script>") << home
            << QStringLiteral("<p><B>页面加载时间:</B>CLOCK</p><script>function showMap() {\ngo();\n\tstop();\n}\n</script>");
        // Each placeholder is filled every time it appears, not only the first time.
        QTest::newRow("every occurrence is filled")
            << QByteArray("<|--ABC--|>|<|--ABC--|>|<|--Time--|>|<|--Time--|>")
            << QByteArray("<head>function showMap() {}function initialize()")
            << QStringLiteral("function showMap() {}|function showMap() {}|<B>页面加载时间:</B>CLOCK|<B>页面加载时间:</B>CLOCK");
        // The time placeholder is filled after the script has been put into the template.
        QTest::newRow("a time placeholder inside the script is filled too")
            << QByteArray("[<|--ABC--|>]") << QByteArray("<head>function showMap() { t = '<|--Time--|>'; }function initialize()")
            << QStringLiteral("[function showMap() { t = '<B>页面加载时间:</B>CLOCK'; }]");
        QTest::newRow("form remnants, comment openings and tab pairs leave the script")
            << QByteArray("[<|--ABC--|>]")
            << QByteArray("<head>function showMap() {" + kHidden + "</form></div><!--a-->\t\t}function initialize()")
            << QStringLiteral("[function showMap() {a-->}]");
        // Without "function initialize()" nothing is cut and the placeholder is left empty.
        QTest::newRow("no function initialize(): empty script")
            << QByteArray("[<|--ABC--|>]") << QByteArray("<head>function showMap() {}") << QStringLiteral("[]");
        // Without "function showMap()" the cut starts at "<head>" and stops after the first letter
        // of "function initialize()", which leaves the trailing "f".
        QTest::newRow("no function showMap(): from <head> through the f")
            << QByteArray("[<|--ABC--|>]") << QByteArray("x<head>var a;function initialize() {}")
            << QStringLiteral("[<head>var a;f]");
        QTest::newRow("characters the code page lacks become ?")
            << QByteArray("<p>图한</p><|--ABC--|>")
            << QByteArray("<head>function showMap() { s = '震😀한'; }function initialize()")
            << QStringLiteral("<p>图?</p>function showMap() { s = '震?" "?'; }");
        QTest::newRow("a missing character before the script's Chinese text")
            << QByteArray("<p>ộ图</p><|--ABC--|>")
            << QByteArray("<head><title>😀</title>function showMap() { s = 'ộ震中'; }function initialize()")
            << QStringLiteral("<p>?图</p>function showMap() { s = '?震中'; }");
        // With no template file, the text the memo holds is used, and the expected page is just
        // Memo_WebPageMb.
        QTest::newRow("no template file: the memo's own text") << QByteArray() << home << QStringLiteral("Memo_WebPageMb");
    }

    void mapTemplateFill()
    {
        QFETCH(QByteArray, pageTemplate);
        QFETCH(QByteArray, home);
        QFETCH(QString, expected);
        // A fresh program folder has no Plugins folder, and the page is written into it.
        QDir(m_dir->path()).mkpath(QStringLiteral("Plugins/ChinaEarthquakeMap"));
        if (!pageTemplate.isEmpty())
            writeTemplate(pageTemplate);
        serveHome(home);

        ClickFromCode(button("Button_CEM_Refresh"));

        QCOMPARE(mapPageWithoutClock(), expected);
        // Waits for the view's load to finish so the button is enabled again before the next test.
        QTRY_VERIFY(button("Button_CEM_Refresh")->isEnabled());
    }

    // The template is read when the window starts (or the hidden button is
    // clicked), not at each refresh.
    void mapTemplateReadOnce()
    {
        // Loaded into the window; the file is then overwritten, but the refresh must still use
        // "first".
        writeTemplate("first <|--ABC--|>");
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/MB.htm")),
                              "\xEF\xBB\xBFsecond <|--ABC--|>"));
        serveHome("<head>");
        ClickFromCode(button("Button_CEM_Refresh"));
        // "<head>" has no initialize function, so the script placeholder is empty and only "first
        // " remains after the byte-order mark.
        QCOMPARE(ReadTestFile(mapFile()), QByteArray("\xEF\xBB\xBF" "first "));
    }

    // After a refresh the button stays disabled until the view has finished
    // loading the new page.
    void mapButtonDisabledUntilLoaded()
    {
        // Copies the program's real template, so the page that loads is a full HTML page.
        m_dir->copyContent();
        ClickFromCode(button("Button_LoadMb"));
        const int fetches = m_server.requestCount(QStringLiteral("/index.jsp"));
        QPushButton *refresh = button("Button_CEM_Refresh");
        auto *view = control<BrowserView>("WebBrowser2");
        // Watches the button while the view loads.
        auto enabledWhileBusy = std::make_shared<bool>(false);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [enabledWhileBusy, refresh, view] {
            if (refresh->isEnabled() && view->isBusy())
                *enabledWhileBusy = true;
        });
        poll.start(5);

        // A real mouse click, so a disabled button really ignores it.
        QTest::mouseClick(refresh, Qt::LeftButton);

        QVERIFY(!refresh->isEnabled());
        QCOMPARE(m_form->StatusText(), QStringLiteral("正在加载数据..."));
        QVERIFY(view->isBusy());
        // Ignored: the request count below rises by one, not two.
        QTest::mouseClick(refresh, Qt::LeftButton); // the user cannot start another one
        QTRY_VERIFY(refresh->isEnabled());
        QVERIFY(!view->isBusy());
        QVERIFY(!*enabledWhileBusy);
        // After the load the status reads "...".
        QCOMPARE(m_form->StatusText(), QStringLiteral("..."));
        QCOMPARE(m_server.requestCount(QStringLiteral("/index.jsp")), fetches + 1);
        // The view shows the written file, opened by its absolute local path.
        QCOMPARE(view->url(), QUrl::fromLocalFile(QFileInfo(mapFile()).absoluteFilePath()));
        QVERIFY(ReadTestFile(mapFile()).startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    }

    void mapRefreshEndsEarly_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("probeStatus");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<int>("pageStatus");
        QTest::addColumn<QString>("message");  // message box text; "*" any text
        QTest::addColumn<QString>("status");

        QTest::newRow("not connected") << false << 200 << QByteArray("<head>") << 200 << QStringLiteral("网络未连接!")
                                       << QStringLiteral("正在加载数据...");
        QTest::newRow("site busy") << true << 404 << QByteArray("<head>") << 200 << QString()
                                   << QStringLiteral("国内数据服务器繁忙暂时不能访问...");
        QTest::newRow("no <head>") << true << 200 << QByteArray("<html>function showMap()") << 200 << QString()
                                   << QStringLiteral("正在加载数据...");
        QTest::newRow("malformed UTF-8") << true << 200 << QByteArray("<head>\xC3") << 200 << QString()
                                         << QStringLiteral("正在加载数据...");
        QTest::newRow("fetch fails: the error's text") << true << 200 << QByteArray("<head>") << 404 << QStringLiteral("*")
                                                       << QStringLiteral("正在加载数据...");
    }

    // Every early end leaves the earlier page on disk and enables the button.
    void mapRefreshEndsEarly()
    {
        QFETCH(bool, online);
        QFETCH(int, probeStatus);
        QFETCH(QByteArray, home);
        QFETCH(int, pageStatus);
        QFETCH(QString, message);
        QFETCH(QString, status);
        // Each early end has to leave these bytes untouched.
        QVERIFY(WriteTestFile(mapFile(), "earlier page"));
        SetOnlineOverride(online);
        m_server.setStatus(QStringLiteral("/m/list.jsp"), probeStatus);
        serveHome(home, pageStatus);
        MessageBoxRecorder boxes;

        ClickFromCode(button("Button_CEM_Refresh"));

        QVERIFY(button("Button_CEM_Refresh")->isEnabled());
        QCOMPARE(ReadTestFile(mapFile()), QByteArray("earlier page"));
        QCOMPARE(m_form->StatusText(), status);
        QCOMPARE(boxes.texts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty() && message != QLatin1String("*"))
            QCOMPARE(boxes.texts.value(0), message);
        // No engine view was ever created, so no page was shown.
        QVERIFY(control<BrowserView>("WebBrowser2")->engineView() == nullptr); // nothing was shown
    }

    // An unwritable page file goes to the message box, and the button works
    // again afterwards.
    void mapPageNotWritable()
    {
        // With no Plugins folder the map page cannot be written.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("Plugins"))));
        MessageBoxRecorder boxes;
        ClickFromCode(button("Button_CEM_Refresh"));
        QCOMPARE(boxes.texts.size(), 1);
        // The box names the page file.
        QVERIFY(boxes.texts.value(0).contains(QStringLiteral("ChinaEarthquakeMap.htm")));
        QVERIFY(button("Button_CEM_Refresh")->isEnabled());
    }

    // The pages carry text from outside: a script in them may use the files
    // beside the page but must not read local files, not even those.
    void mapPageCannotReadLocalFiles()
    {
        // One script and one text file beside the page, and one of each two folders up.
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/beside.js")), "var beside = 1;"));
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/secret.txt")), "secret"));
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("outside.js")), "var outside = 1;"));
        QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("secret.txt")), "secret"));
        writeTemplate("<html><head><script src=\"beside.js\"></script><script src=\"../../outside.js\"></script>"
                      "</head><body><script><|--ABC--|>\nshowMap();</script></body></html>");
        // The served script tries to read both text files with synchronous requests and writes the
        // outcome into the title; "refused" stands for an exception.
        serveHome("<head><script>function showMap() {"
                  "function read(u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send();"
                  " return x.responseText; } catch (e) { return 'refused'; } }"
                  "document.title = read('secret.txt') + '|' + read('../../secret.txt'); }"
                  "function initialize() {}</script>");

        ClickFromCode(button("Button_CEM_Refresh"));
        // Twenty seconds, because the engine has to start and load the page.
        QTRY_VERIFY_WITH_TIMEOUT(button("Button_CEM_Refresh")->isEnabled(), 20000);

        auto *view = control<BrowserView>("WebBrowser2");
        // The script beside the page has run.
        QCOMPARE(evaluate(view, QStringLiteral("typeof beside")).toString(), QStringLiteral("number"));
        // The script two folders up has not run.
        QCOMPARE(evaluate(view, QStringLiteral("typeof outside")).toString(), QStringLiteral("undefined"));
        // Both local reads threw, the one beside the page as well.
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("refused|refused"));
    }

    // The delivered template shows the map with the library beside it (local
    // pages may not read other local files, but may load their own scripts)
    // and runs the cut script; a broken script leaves map and time in place.
    void mapTemplateShowsMap_data()
    {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<int>("markers");
        // The site's sample page gives three markers.
        QTest::newRow("the site's script") << dataFile(QStringLiteral("china_index.html")) << 3;
        QTest::newRow("a broken script") << QByteArray("<head>function showMap() { this is not a script }function initialize()")
                                          << 0;
        QTest::newRow("a script that throws") << QByteArray("<head>function showMap() { undefinedCall(); }function initialize()")
                                               << 0;
    }

    void mapTemplateShowsMap()
    {
        QFETCH(QByteArray, home);
        QFETCH(int, markers);
        // Taken from the build folder; the test is skipped when the library was not copied there.
        const QString leaflet = QStringLiteral(QUORVANE_BIN_DIR "/Plugins/ChinaEarthquakeMap/leaflet");
        if (!QFileInfo::exists(leaflet + QStringLiteral("/leaflet.js")))
            QSKIP("the map library was not copied beside the template (libjs-leaflet missing)");
        m_dir->copyContent();
        // Copies the library's folder tree beside the template in this test's program folder.
        QDirIterator it(leaflet, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/leaflet/")
                                               + QDir(leaflet).relativeFilePath(from));
            QDir().mkpath(QFileInfo(to).absolutePath());
            QVERIFY(QFile::copy(from, to));
        }
        // Loads the template copied by copyContent().
        ClickFromCode(button("Button_LoadMb"));
        serveHome(home);

        ClickFromCode(button("Button_CEM_Refresh"));
        QTRY_VERIFY_WITH_TIMEOUT(button("Button_CEM_Refresh")->isEnabled(), 20000);

        auto *view = control<BrowserView>("WebBrowser2");
        QCOMPARE(evaluate(view, QStringLiteral("typeof L")).toString(), QStringLiteral("object"));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelectorAll('.leaflet-container').length")).toInt(), 1);
        // The time element is filled even when the cut script fails.
        QVERIFY(evaluate(view, QStringLiteral("document.getElementById('loadTime').textContent")).toString().startsWith(
            QStringLiteral("页面加载时间:2")));
        // A broken or throwing script shows no markers but keeps the map.
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt(), markers);
        // The marker pictures come from the library's folder too.
        if (markers > 0)
            QTRY_VERIFY(evaluate(view, QStringLiteral("document.querySelector('.leaflet-marker-icon').naturalWidth")).toInt() > 0);
    }

    // The map page is drawn on screen inside the main window, and the engine
    // offers it no WebGL (the map library draws with SVG and canvas): the
    // page turns green only when WebGL is missing, red when it is there.
    void mapPageDrawnInTheWindow()
    {
        // The page turns green only when a WebGL context cannot be created; the 2000 px block
        // makes the view's centre lie on the body.
        writeTemplate("<html><body style=\"margin:0\"><script><|--ABC--|>\n</script><script>"
                      "document.body.style.background ="
                      " document.createElement('canvas').getContext('webgl') ? 'rgb(220,20,20)' : 'rgb(20,160,60)';"
                      "</script><div style=\"height:2000px\"></div></body></html>");
        serveHome("<head>function initialize()");
        // The view has to be on the visible tab to be drawn on screen.
        m_form->findChild<QTabWidget *>(QStringLiteral("PageControl3"))
            ->setCurrentWidget(control<QWidget>("TabSheet3"));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

        ClickFromCode(button("Button_CEM_Refresh"));
        QTRY_VERIFY_WITH_TIMEOUT(button("Button_CEM_Refresh")->isEnabled(), 20000);
        auto *view = control<BrowserView>("WebBrowser2");
        QCOMPARE(evaluate(view, QStringLiteral("document.body.style.background")).toString(),
                 QStringLiteral("rgb(20, 160, 60)"));
        // One pixel at the view's centre, read from the screen itself.
        const QPoint centre = view->mapToGlobal(view->rect().center());
        // Waits up to 20 s for the drawn page to show green.
        QTRY_COMPARE_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0),
            QColor(20, 160, 60), 20000);
    }
};

// Builds the test's main function; the moc include below supplies the code for Q_OBJECT.
QTEST_MAIN(TestChina)
#include "tst_china.moc"
