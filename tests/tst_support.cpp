// The network, file, text and clock routines, against a real HTTP server on
// 127.0.0.1 and real files in a temporary folder.
#include "LoopbackServer.h"

#include "platform/AnsiText.h"
#include "platform/ErrorGuard.h"
#include "support/HttpFetch.h"
#include "support/Unit_Function.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestSupport : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    QTemporaryDir m_dir;

    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        QVERIFY(m_dir.isValid());
        m_server.setBody(QStringLiteral("/ok"), "hello");
        m_server.setBody(QStringLiteral("/empty"), "");
        m_server.setStatus(QStringLiteral("/missing"), 404);
        m_server.setStatus(QStringLiteral("/broken"), 500);
        m_server.setRedirect(QStringLiteral("/moved"), 302, url(QStringLiteral("/ok")));
        m_server.setRedirect(QStringLiteral("/moved-away"), 302, url(QStringLiteral("/missing")));
        LoopbackServer::Response slow;
        slow.body = "slow";
        slow.delayMs = 400;
        m_server.setResponse(QStringLiteral("/slow"), slow);
        LoopbackServer::Response silent;
        silent.silent = true;
        m_server.setResponse(QStringLiteral("/silent"), silent);
    }

    // --- CheckUrl ---------------------------------------------------------

    void checkUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("expected");
        const QString host = m_server.hostAndPort();
        QTest::newRow("200") << url(QStringLiteral("/ok")) << true;
        QTest::newRow("302 to 200") << url(QStringLiteral("/moved")) << true;
        QTest::newRow("302 to 404") << url(QStringLiteral("/moved-away")) << false;
        QTest::newRow("404") << url(QStringLiteral("/missing")) << false;
        QTest::newRow("500") << url(QStringLiteral("/broken")) << false;
        QTest::newRow("no scheme gets http://") << host + QStringLiteral("/ok") << true;
        QTest::newRow("capital scheme left alone") << QStringLiteral("HTTP://") + host + QStringLiteral("/ok") << true;
        // "http://" inside the query counts as present: nothing is put in front,
        // and the address without a scheme then fails.
        QTest::newRow("http:// in query") << host + QStringLiteral("/ok?u=http://x") << false;
        // A secure scheme gets "http://" in front of it and so fails.
        QTest::newRow("https gets prefixed") << QStringLiteral("https://") + host + QStringLiteral("/ok") << false;
        QTest::newRow("refused port") << QStringLiteral("http://127.0.0.1:1/") << false;
    }
    void checkUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, expected);
        QCOMPARE(CheckUrl(address), expected);
    }

    void checkUrlSendsItsUserAgent()
    {
        QVERIFY(CheckUrl(url(QStringLiteral("/ok"))));
        QCOMPARE(m_server.lastHeader("User-Agent"), QByteArray("InetURL:/1.0"));
    }

    // The probe blocks the thread; the fetches serve events while they wait.
    void eventsDuringProbeAndFetch()
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();

        QVERIFY(CheckUrl(url(QStringLiteral("/slow"))));
        QCOMPARE(ticks, 0);

        QVERIFY(DownloadToFile(url(QStringLiteral("/slow")), file(QStringLiteral("slow.bin"))));
        QVERIFY(ticks >= 5);
    }

    // --- DownloadToFile and FetchPageText ---------------------------------

    void downloadWritesBody()
    {
        const QString target = file(QStringLiteral("map.gif"));
        QVERIFY(DownloadToFile(url(QStringLiteral("/ok")) + QStringLiteral("?20101020120000"), target));
        QCOMPARE(readAll(target), QByteArray("hello"));
        QCOMPARE(m_server.lastQuery(QStringLiteral("/ok")), QStringLiteral("20101020120000"));
    }

    void failedDownloadLeavesFileAlone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << QStringLiteral("/missing");
        QTest::newRow("500") << QStringLiteral("/broken");
        QTest::newRow("redirect is not followed") << QStringLiteral("/moved");
    }
    void failedDownloadLeavesFileAlone()
    {
        QFETCH(QString, path);
        const QString target = file(QStringLiteral("keep.gif"));
        writeFile(target, "old picture");
        QVERIFY(!DownloadToFile(url(path), target));
        QCOMPARE(readAll(target), QByteArray("old picture"));
    }

    void emptyBodyWritesEmptyFile()
    {
        const QString target = file(QStringLiteral("empty.gif"));
        writeFile(target, "old");
        QVERIFY(DownloadToFile(url(QStringLiteral("/empty")), target));
        QCOMPARE(readAll(target), QByteArray());
    }

    void oversizeBodyFails()
    {
        m_server.setBody(QStringLiteral("/huge"), QByteArray(NetLimits::kMaxBodyBytes + 1, 'x'));
        const QString target = file(QStringLiteral("huge.gif"));
        QVERIFY(!DownloadToFile(url(QStringLiteral("/huge")), target));
        QVERIFY(!QFile::exists(target));
        m_server.setBody(QStringLiteral("/huge"), QByteArray());
    }

    void silentServerHitsTimeLimit()
    {
        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/silent")));
        request.timeoutMs = 300;
        QElapsedTimer clock;
        clock.start();
        const FetchResult result = Fetch(request);
        QVERIFY(!result.ok);
        QVERIFY2(clock.elapsed() >= 290, qPrintable(result.error));
        QVERIFY(!result.error.isEmpty());
    }

    void writeErrorReachesCaller()
    {
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 DownloadToFile(url(QStringLiteral("/ok")), file(QStringLiteral("no/such/dir/x.gif"))));
    }

    void fetchPageText()
    {
        m_server.setBody(QStringLiteral("/page"), QByteArray("\xE5\x9C\xB0<b>"), "text/html; charset=utf-8");
        QCOMPARE(FetchPageText(url(QStringLiteral("/page"))), QByteArray("\xE5\x9C\xB0<b>"));
        QCOMPARE(FetchPageText(url(QStringLiteral("/empty"))), QByteArray());
        try {
            FetchPageText(url(QStringLiteral("/missing")));
            QFAIL("no error for 404");
        } catch (const AppError &error) {
            QVERIFY2(error.message().contains(QLatin1String("404")), qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(AppError, FetchPageText(QStringLiteral("http://127.0.0.1:1/")));
    }

    // --- files --------------------------------------------------------------

    void fileSize()
    {
        writeFile(file(QStringLiteral("five.bin")), "12345");
        writeFile(file(QStringLiteral("zero.bin")), "");
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("five.bin"))), 5);
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("zero.bin"))), 0);
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("folder"))), 0);
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("nothing.bin"))), -1);
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("fiv?.bin"))), 5);
    }

    void listFileStems_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("stems");
        QTest::newRow("numbers") << QStringList{"1.gif", "2.gif", "3.jpg"} << "*.gif" << QStringList{"1", "2"};
        QTest::newRow("double ending") << QStringList{"a.gif.gif"} << "*.gif" << QStringList{"a"};
        QTest::newRow("jpg then gif") << QStringList{"x.jpg.gif"} << "*.gif" << QStringList{"x"};
        QTest::newRow("bare ending") << QStringList{".gif"} << "*.gif" << QStringList{""};
        QTest::newRow("upper case kept") << QStringList{"4.GIF"} << "*.gif" << QStringList{"4.GIF"};
        QTest::newRow("hidden listed") << QStringList{".5.jpg"} << "*.jpg" << QStringList{".5"};
        QTest::newRow("foreign name") << QStringList{"map.gif", "1.gif"} << "*.gif" << QStringList{"1", "map"};
    }
    void listFileStems()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, mask);
        QFETCH(QStringList, stems);
        QTemporaryDir dir;
        for (const QString &name : files)
            writeFile(dir.filePath(name), "x");
        QDir(dir.path()).mkdir(QStringLiteral("3.gif")); // folders never count
        QStringList found;
        ListFileStems(dir.path(), found, mask);
        found.sort();
        QCOMPARE(found, stems);

        // With a trailing separator, and a second call appends again.
        ListFileStems(dir.path() + QLatin1Char('/'), found, mask);
        QCOMPARE(found.size(), stems.size() * 2);
    }

    void listMissingFolderAddsNothing()
    {
        QStringList list{QStringLiteral("kept")};
        ListFileStems(file(QStringLiteral("no-such-folder")), list, QStringLiteral("*.gif"));
        QCOMPARE(list, QStringList{QStringLiteral("kept")});
    }

    void utf8FileLayoutAndRoundTrip()
    {
        const QString path = file(QStringLiteral("page.htm"));
        const QByteArray text = Ansi::fromUnicode(QStringLiteral("<p>全球地震 €\r\n</p>"));
        WriteUtf8File(text, path);
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.left(3), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), QStringLiteral("<p>全球地震 €\r\n</p>"));
        QByteArray back;
        ReadUtf8File(path, back);
        QCOMPARE(back, text);

        WriteUtf8File(QByteArray(), path);
        QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF"));
    }

    void readUtf8File_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no mark loses three bytes") << QByteArray("abcdef") << QByteArray("def");
        QTest::newRow("three bytes") << QByteArray("\xEF\xBB\xBF") << QByteArray();
        QTest::newRow("two bytes") << QByteArray("ab") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("lone C3 at end") << QByteArray("\xEF\xBB\xBF" "ab\xC3") << QByteArray();
        QTest::newRow("E4 then letter") << QByteArray("\xEF\xBB\xBF\xE4" "a") << QByteArray();
    }
    void readUtf8File()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        const QString path = file(QStringLiteral("read.txt"));
        writeFile(path, bytes);
        QByteArray text = "previous";
        ReadUtf8File(path, text);
        QCOMPARE(text, expected);
    }

    void utf8FileErrors()
    {
        QByteArray text = "unchanged";
        QVERIFY_THROWS_EXCEPTION(AppError, ReadUtf8File(file(QStringLiteral("absent.htm")), text));
        QCOMPARE(text, QByteArray("unchanged"));
        QVERIFY_THROWS_EXCEPTION(AppError, WriteUtf8File("x", file(QStringLiteral("absent/dir/x.htm"))));
    }

    // --- waiting ------------------------------------------------------------

    void delayWaitsAndServesEvents()
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        Delay(200);
        QVERIFY(clock.elapsed() >= 200);
        QVERIFY(ticks >= 5);
    }

    void delayZeroServesPendingEventsOnce()
    {
        bool served = false;
        QMetaObject::invokeMethod(this, [&served] { served = true; }, Qt::QueuedConnection);
        Delay(0);
        QVERIFY(served);
        served = false;
        QMetaObject::invokeMethod(this, [&served] { served = true; }, Qt::QueuedConnection);
        Delay(-5);
        QVERIFY(served);
    }

    // --- clock and names ----------------------------------------------------

    void clockTexts()
    {
        SetLocaleFormats(QStringLiteral("yyyy-M-d"), QStringLiteral("H:mm:ss"));
        const QDateTime when(QDate(2010, 8, 20), QTime(14, 3, 5));
        QCOMPARE(ClockText(when), QStringLiteral("2010-8-20 14:03:05"));
        QCOMPARE(DateFolderName(when.date()), QStringLiteral("2010820"));
        QCOMPARE(DateFolderName(QDate(2010, 1, 12)), DateFolderName(QDate(2010, 11, 2)));
        QCOMPARE(FeatureCode(when), QStringLiteral("20100820140305"));

        SetLocaleFormats(QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm:ss"));
        QCOMPARE(DateFolderName(when.date()), QStringLiteral("20082010"));
        SetLocaleFormats(QString(), QString());
        QVERIFY(!LongTimeFormat().contains(QLatin1Char('t')));
        QCOMPARE(FeatureCode().size(), 14);
    }

    void onlineOverride()
    {
        SetOnlineOverride(false);
        QVERIFY(!IsOnline());
        SetOnlineOverride(true);
        QVERIFY(IsOnline());
        SetOnlineOverride(std::nullopt);
    }

    // Runs the application's own loop, so it comes last.
    void delayEndsWhenTheProgramQuits()
    {
        // Quitting while a delay waits must not leave it spinning until its
        // time is up.
        QTimer::singleShot(0, this, &TestSupport::waitLong);
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY(m_waitedMs >= 0);
        QVERIFY2(m_waitedMs < 4000, qPrintable(QString::number(m_waitedMs)));
    }

private:
    void waitLong()
    {
        QElapsedTimer clock;
        clock.start();
        Delay(5000);
        m_waitedMs = clock.elapsed();
    }

    qint64 m_waitedMs = -1;
};

QTEST_MAIN(TestSupport)
#include "tst_support.moc"
