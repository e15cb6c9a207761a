// The browser view with the real web engine under X: hostile pages from the
// test's folder and a real HTTP server on 127.0.0.1 try to take the view
// elsewhere, to open windows and to reach the network; the user's clicks
// still open the user's browser; tile requests say who asks; pages load
// without taking the keyboard and read in the view's own default text.
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "platform/controls/BrowserView.h"
#include "platform/controls/Controls.h"
#include "platform/desktop/UrlOpener.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

const QByteArray kUserAgent = "Quorvane/1.11.20100820";
const QByteArray kReferer = "http://publisher.test/";

QByteArray png()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The categories of every message handed to Qt's message handler.
QStringList &messageCategories()
{
    static QStringList categories;
    return categories;
}

QtMessageHandler &testHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void recordCategory(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    messageCategories() << QString::fromLatin1(context.category ? context.category : "default");
    if (testHandler())
        testHandler()(type, context, message);
}

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_field = nullptr;
    BrowserView *m_view = nullptr;
    std::unique_ptr<QSignalSpy> m_loads;
    std::unique_ptr<QSignalSpy> m_log;
    QList<QUrl> m_opened;

    QString pagePath(const QString &name = QStringLiteral("page.htm")) const
    {
        return m_dir.filePath(QStringLiteral("pages/") + name);
    }

    // `html` with %1 standing for the server's base address.
    QByteArray fill(const QByteArray &html) const
    {
        return QString::fromUtf8(html).replace(QLatin1String("%1"), m_server.baseUrl()).toUtf8();
    }

    QWebEnginePage *webPage() const { return qobject_cast<QWebEngineView *>(m_view->engineView())->page(); }

    // Writes the page and shows it, as the program does; true once the view
    // has reported the end of that load.
    bool show(const QByteArray &html, const QString &name = QStringLiteral("page.htm"))
    {
        if (!WriteTestFile(pagePath(name), html))
            return false;
        const int before = m_loads->count();
        m_view->navigateToFile(pagePath(name));
        return QTest::qWaitFor([&] { return m_loads->count() > before; }, 30000);
    }

    QVariant evaluate(const QString &script) const
    {
        auto result = std::make_shared<QVariant>(QStringLiteral("<no answer>"));
        auto done = std::make_shared<bool>(false);
        webPage()->runJavaScript(script, [result, done](const QVariant &value) {
            *result = value;
            *done = true;
        });
        if (!QTest::qWaitFor([done] { return *done; }, 10000))
            return QStringLiteral("<no answer>");
        return *result;
    }

    // A real left click on the middle of the element `id`.
    bool click(const QString &id) const
    {
        const QVariantList centre
            = evaluate(QStringLiteral("(function () { var r = document.getElementById('%1').getBoundingClientRect();"
                                      " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                           .arg(id))
                  .toList();
        if (centre.size() != 2)
            return false;
        QWidget *target = m_view->engineView()->focusProxy();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(centre.at(0).toInt(), centre.at(1).toInt()));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testHandler() = qInstallMessageHandler(recordCategory);
        PrepareTestEnvironment();
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.listen());
        m_server.setBody(QStringLiteral("/elsewhere"), "<html><body>elsewhere</body></html>");
        m_server.setBody(QStringLiteral("/7/105/52.png"), png(), "image/png");
        m_server.setBody(QStringLiteral("/picture.png"), png(), "image/png");
        SetUrlOpenerHook([this](const QUrl &url) { m_opened << url; });
        BrowserView::SetTileIdentity(kUserAgent, kReferer);
    }

    void cleanupTestCase()
    {
        SetUrlOpenerHook({});
        qInstallMessageHandler(testHandler());
    }

    // A window with a text field that has the keyboard, and a view.
    void init()
    {
        m_opened.clear();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_field = new QLineEdit(m_window.get());
        m_view = new BrowserView(m_window.get());
        layout->addWidget(m_field);
        layout->addWidget(m_view, 1);
        m_window->resize(780, 480);
        m_loads = std::make_unique<QSignalSpy>(m_view, &BrowserView::downloadComplete);
        m_log = std::make_unique<QSignalSpy>(m_view, &BrowserView::logLine);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        m_field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_field);
    }

    void cleanup()
    {
        m_log.reset();
        m_loads.reset();
        m_window.reset();
    }

    // --- what a page does by itself ---------------------------------------

    void pageCannotNavigate_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("noted");
        QTest::newRow("meta refresh") << QByteArray("<meta http-equiv=\"refresh\" content=\"0;url=%1/elsewhere\">") << true;
        QTest::newRow("location =") << QByteArray("<script>location = '%1/elsewhere';</script>") << true;
        QTest::newRow("a local folder") << QByteArray("<script>location.replace('file:///etc/');</script>") << true;
        QTest::newRow("a file beside the page") << QByteArray("<script>location = 'other.htm';</script>") << true;
        QTest::newRow("form submit") << QByteArray("<form action=\"%1/elsewhere\" method=\"post\"><input name=\"q\" value=\"1\">"
                                                   "</form><script>document.forms[0].submit();</script>")
                                     << true;
        QTest::newRow("script clicks a link") << QByteArray("<a id=\"l\" href=\"%1/elsewhere\">x</a>"
                                                            "<script>document.getElementById('l').click();</script>")
                                              << true;
        // The engine refuses these before they reach the view.
        QTest::newRow("data address") << QByteArray("<script>location = 'data:text/html,elsewhere';</script>") << false;
        QTest::newRow("ftp address") << QByteArray("<script>location = 'ftp://127.0.0.1/elsewhere';</script>") << false;
        QTest::newRow("mail address") << QByteArray("<script>location = 'mailto:someone@example.com';</script>") << false;
        QTest::newRow("view-source") << QByteArray("<script>location = 'view-source:%1/elsewhere';</script>") << false;
        QTest::newRow("reload") << QByteArray("<script>setTimeout(function () { location.reload(); }, 0);</script>") << true;
        QTest::newRow("frame with a local file") << QByteArray("<iframe src=\"file:///etc/hostname\"></iframe>") << true;
        QTest::newRow("frame with a web page") << QByteArray("<iframe src=\"%1/elsewhere\"></iframe>") << true;
        // Without a click the engine's pop-up blocker stops it before it is a window.
        QTest::newRow("window.open") << QByteArray("<script>window.open('%1/elsewhere');</script>") << false;
        QTest::newRow("many tries, one note")
            << QByteArray("<script>var n = 0; function again() { location = '%1/elsewhere?' + n;"
                          " if (++n < 5) setTimeout(again, 20); } again();</script>")
            << true;
    }

    // The quick report's view: it stays on the page the program showed, the
    // attempt is noted once, nothing leaves, and no second load is reported.
    void pageCannotNavigate()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, noted);
        QVERIFY(WriteTestFile(pagePath(QStringLiteral("other.htm")), "<html>other</html>"));

        QVERIFY(show("<html><body>" + fill(page) + "</body></html>"));

        if (noted)
            QTRY_COMPARE_WITH_TIMEOUT(m_log->count(), 1, 10000);
        // Let whatever the page does next reach the engine. A page that tries
        // while it loads stops its own load, but it is still the page shown.
        QTRY_VERIFY(evaluate(QStringLiteral("document.readyState")).toString() == QLatin1String("complete"));
        QCOMPARE(evaluate(QStringLiteral("location.href")).toUrl(), QUrl::fromLocalFile(pagePath()));
        QCOMPARE(m_view->url(), QUrl::fromLocalFile(pagePath()));
        QCOMPARE(m_loads->count(), 1);
        QCOMPARE(m_log->count(), noted ? 1 : 0);
        if (noted)
            QVERIFY(m_log->at(0).at(0).toString().startsWith(QStringLiteral("[网页]已阻止页面自行打开")));
        QCOMPARE(m_server.requestCount(QStringLiteral("/elsewhere")), 0);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(webPage()->findChildren<QWebEnginePage *>().isEmpty());
    }

    // Each load of the program's page notes again.
    void noteOncePerLoad()
    {
        const QByteArray hostile = fill("<script>location = '%1/elsewhere';</script>");
        QVERIFY(show(hostile));
        QTRY_COMPARE(m_log->count(), 1);
        QVERIFY(show(hostile));
        QTRY_COMPARE(m_log->count(), 2);
        QCOMPARE(m_loads->count(), 2);
    }

    // A page out of sight is frozen (its scripts' timers wait, the engine
    // stops drawing for it) and woken when it shows; hidden, it still loads
    // what the program sends it to, as monitoring does from the tray.
    void hiddenPageSleeps()
    {
        using State = QWebEnginePage::LifecycleState;
        QVERIFY(show("<script>window.seen = [];"
                     " document.addEventListener('freeze', function () { seen.push('freeze'); });"
                     " document.addEventListener('resume', function () { seen.push('resume'); });</script>"));
        QCOMPARE(webPage()->lifecycleState(), State::Active);
        m_window->hide();
        QTRY_COMPARE(webPage()->lifecycleState(), State::Frozen);
        m_window->show();
        QTRY_COMPARE(webPage()->lifecycleState(), State::Active);
        QTRY_COMPARE(evaluate(QStringLiteral("seen.join()")).toString(), QStringLiteral("freeze,resume"));

        m_window->hide();
        QTRY_COMPARE(webPage()->lifecycleState(), State::Frozen);
        QVERIFY(show("<p id='later'>later</p>", QStringLiteral("later.htm")));
        QTRY_COMPARE(evaluate(QStringLiteral("document.getElementById('later').textContent")).toString(),
                     QStringLiteral("later"));
        QTRY_COMPARE(webPage()->lifecycleState(), State::Frozen);
    }

    // --- what the user does -------------------------------------------------

    void userClick_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("opened"); // %1: the server; empty: nothing
        QTest::newRow("link") << QByteArray("<a id=\"t\" href=\"%1/elsewhere\">link</a>") << QStringLiteral("%1/elsewhere");
        QTest::newRow("link to a new window") << QByteArray("<a id=\"t\" href=\"%1/elsewhere\" target=\"_blank\">link</a>")
                                              << QStringLiteral("%1/elsewhere");
        QTest::newRow("map cell") << QByteArray("<table><tr><td id=\"t\" style=\"cursor:pointer\""
                                                " onclick=\"window.open('%1/elsewhere')\">map</td></tr></table>")
                                  << QStringLiteral("%1/elsewhere");
        QTest::newRow("link to a local file") << QByteArray("<a id=\"t\" href=\"file:///etc/hostname\">link</a>") << QString();
        QTest::newRow("window of a local file")
            << QByteArray("<a id=\"t\" href=\"file:///etc/hostname\" target=\"_blank\">link</a>") << QString();
        QTest::newRow("empty window") << QByteArray("<p id=\"t\" onclick=\"window.open('')\">open</p>") << QString();
    }

    // A click opens the user's browser once, for a web address only; the
    // view stays, and no page of a window is left behind.
    void userClick()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, opened);
        QVERIFY(show("<html><body style=\"font-size:40px\">" + fill(page) + "</body></html>"));

        QVERIFY(click(QStringLiteral("t")));

        if (opened.isEmpty()) {
            // Wait for what the click started to end one way or the other.
            QTRY_VERIFY_WITH_TIMEOUT(m_log->count() == 1 || !webPage()->findChildren<QWebEnginePage *>().isEmpty(), 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 10000);
            QCOMPARE(m_opened.at(0), QUrl(opened.arg(m_server.baseUrl())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(webPage()->findChildren<QWebEnginePage *>().isEmpty(), 10000);
        QCOMPARE(m_opened.size(), opened.isEmpty() ? 0 : 1);
        QCOMPARE(m_view->url(), QUrl::fromLocalFile(pagePath()));
        QCOMPARE(m_loads->count(), 1);
        QCOMPARE(m_server.requestCount(QStringLiteral("/elsewhere")), 0);
    }

    // --- the network --------------------------------------------------------

    void remoteContent_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("quick report: nothing remote") << false;
        QTest::newRow("map page: tiles") << true;
    }

    // Where the view allows the network, a map tile request names the
    // program and a referring page; elsewhere nothing leaves.
    void remoteContent()
    {
        QFETCH(bool, remote);
        m_view->setRemoteContent(remote);
        QVERIFY(show(fill("<html><body><script>var done = 0;</script>"
                          "<img src=\"%1/7/105/52.png\" onload=\"done++\" onerror=\"done++\">"
                          "<img src=\"%1/picture.png\" onload=\"done++\" onerror=\"done++\"></body></html>")));
        QTRY_COMPARE(evaluate(QStringLiteral("done")).toInt(), 2);

        QCOMPARE(m_server.requestCount(QStringLiteral("/7/105/52.png")), remote ? 1 : 0);
        QCOMPARE(m_server.requestCount(QStringLiteral("/picture.png")), remote ? 1 : 0);
        if (remote) {
            // The last request the server saw: load the tile once more alone.
            QVERIFY(show(fill("<html><body><img src=\"%1/7/105/52.png?again\"></body></html>"), QStringLiteral("tile.htm")));
            QTRY_COMPARE(m_server.requestCount(QStringLiteral("/7/105/52.png")), 2);
            QCOMPARE(m_server.lastHeader("user-agent"), kUserAgent);
            QCOMPARE(m_server.lastHeader("referer"), kReferer);
        }
    }

    // --- the keyboard and the text ---------------------------------------

    // A page that asks for the keyboard does not get it: the field keeps it
    // over loads of the view, the first one too. The window itself is never
    // made anew for the engine (a compositor would place it anew: it would
    // jump).
    void loadsLeaveFocusAlone()
    {
        const WId window = m_window->winId();
        const QByteArray page = "<html><body><input id=\"i\" autofocus><script>window.focus();"
                                " document.getElementById('i').focus();</script></body></html>";
        for (int load = 0; load < 3; ++load) {
            QVERIFY(show(page));
            QCOMPARE(evaluate(QStringLiteral("document.readyState")).toString(), QStringLiteral("complete"));
            QTRY_COMPARE(QApplication::focusWidget(), m_field);
            QCOMPARE(m_window->winId(), window);
        }
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QCOMPARE(m_field->text(), QStringLiteral("abc"));
    }

    // In the program's window: the China map refresh that the user clicked
    // leaves the keyboard on its button once the page has shown (it used to
    // land in the version field of the banner, where typing changes the
    // version that the links carry).
    void mapRefreshLeavesFocusAlone()
    {
        TestProgramDir dir;
        dir.copyContent();
        dir.writeSources({{QStringLiteral("ceic"), m_server.hostAndPort()}});
        m_server.setStatus(QStringLiteral("/m/list.jsp"), 200);
        m_server.setBody(QStringLiteral("/index.jsp"),
                         "<head><script>function showMap() {}function initialize() {}</script>", "text/html; charset=utf-8");
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        auto *refresh = form.findChild<QPushButton *>(QStringLiteral("Button_CEM_Refresh"));
        auto *map = form.findChild<BrowserView *>(QStringLiteral("WebBrowser2"));
        ClickFromCode(form.findChild<QPushButton *>(QStringLiteral("Button_LoadMb")));
        // Show the map's page, through every tab level above it.
        for (QWidget *w = map; w->parentWidget(); w = w->parentWidget()) {
            if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget()))
                tabs->setCurrentWidget(w);
        }
        QTRY_VERIFY(refresh->isVisible());
        QTRY_VERIFY(form.isActiveWindow());
        const int before = m_server.requestCount(QStringLiteral("/index.jsp"));

        QTest::mouseClick(refresh, Qt::LeftButton);

        QCOMPARE(m_server.requestCount(QStringLiteral("/index.jsp")), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled() && map->engineView(), 30000);
        QTRY_COMPARE(QApplication::focusWidget(), refresh);
    }

    // The quick report's style is no valid CSS; in the view's default text
    // its header reads on one line in a face that has the Chinese.
    void defaultTextIsReadable()
    {
        m_view->setDefaultText(12, 10);
        QVERIFY(show("<style type=\"text/css\">body,td,th  {font:12px, Arial, Helvetica, sans-serif;margin: 0;padding: 0;}"
                     "</style>\r\n\r\n<table><tr><td id=\"h\" width=\"50\">\xe5\x8f\x91\xe9\x9c\x87\xe6\x97\xb6\xe5\x88\xbb</td>"
                     "<td><font size=\"1\" id=\"small\">small</font></td></tr></table>"));
        QCOMPARE(evaluate(QStringLiteral("getComputedStyle(document.getElementById('h')).fontSize")).toString(),
                 QStringLiteral("12px"));
        const QString family = evaluate(QStringLiteral("getComputedStyle(document.getElementById('h')).fontFamily")).toString();
        QVERIFY2(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(QString(family).remove(QLatin1Char('"'))),
                 qPrintable(family));
        // One line: as high as a line of its text.
        QVERIFY(evaluate(QStringLiteral("(function () { var r = document.createRange();"
                                        " r.selectNodeContents(document.getElementById('h'));"
                                        " return r.getClientRects().length; })()"))
                    .toInt()
                == 1);
        QVERIFY(evaluate(QStringLiteral("parseFloat(getComputedStyle(document.getElementById('small')).fontSize)")).toDouble() >= 10);
    }

    // The engine's start-up settings (some twenty lines at the first page)
    // never reach standard error.
    void engineStartIsQuiet()
    {
        QVERIFY(show("<p>quiet</p>"));
        QVERIFY2(!messageCategories().contains(QStringLiteral("qt.webenginecontext")),
                 qPrintable(messageCategories().join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
