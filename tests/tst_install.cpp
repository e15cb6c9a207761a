// Where the program keeps its files: the one rule between a program folder
// that holds its content (the build folder, a copy in the home) and an
// installed program, the settings files' machine-wide defaults, and an
// installed program at work that writes nothing beside itself and nothing
// into its content, with the pages it writes still drawing their maps.
#include "GifWriter.h"
#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "base/catalogue/CatalogueSettings.h"
#include "base/net/AppDir.h"
#include "base/net/Sources.h"
#include "catalogue/CatalogueService.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/Controls.h"
#include "support/ClockText.h"
#include "support/Unit_Function.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// Tests how the program decides where its content, data, cache, settings and modules live.
// DecideAppFolders takes the program path, whether the program's folder holds content and is
// writable, the XDG-style environment and an installation layout, and returns an AppFolders.
// SetAppFolders makes that result current, after which ReloadSources and the settings loaders read
// through it. The rule tests compare the decided paths as text. The settings test places
// sources.ini and catalogue.ini in chosen folders to see which one is read and where a save lands.
// The last test builds an installed layout in a temporary root, runs the main form against a
// loopback server and checks that the program and content folders are unchanged. kProgram lies
// outside the installation's bin folder, so it is never the installed command.
const QString kProgram = QStringLiteral("/opt/q/bin/quorvane");

// A fixed installation layout. Its buildBin folder ends the module folder list in every rule row.
AppInstallation installation()
{
    AppInstallation i;
    i.bin = QStringLiteral("/usr/bin");
    i.modules = QStringLiteral("/usr/lib/x86_64-linux-gnu/quorvane");
    i.content = QStringLiteral("/usr/share/quorvane");
    i.buildBin = QStringLiteral("/src/build/bin");
    return i;
}

// Every file under `dir` with its size and time, to see that nothing changed.
QStringList fileList(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link is recorded by its target instead of its size, so a relinked library shows as a
        // change; the modification time catches rewrites of the same size.
        files << QStringLiteral("%1 %2 %3")
                     .arg(QDir(dir).relativeFilePath(info.filePath()))
                     .arg(info.isSymLink() ? info.symLinkTarget() : QString::number(info.size()))
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Sorting makes the comparison independent of the order in which the directory is walked.
    files.sort();
    return files;
}

// Runs `script` in the view and waits for its answer as text.
QString evaluate(BrowserView *view, const QString &script)
{
    // The result lives in shared pointers because the callback can still fire after a timeout has
    // returned from this function; a local variable would be gone by then.
    auto result = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    qobject_cast<QWebEngineView *>(view->engineView())->page()->runJavaScript(script, [result, done](const QVariant &v) {
        *result = v.toString();
        *done = true;
    });
    // Waits at most 10 s; a script that never answers gives "<no answer>" instead of blocking the
    // test.
    if (!QTest::qWaitFor([done] { return *done; }, 10000))
        return QStringLiteral("<no answer>");
    return *result;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
    }

    // --- the rule ---------------------------------------------------------------

    void folders_data()
    {
        QTest::addColumn<bool>("holdsContent");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QStringList>("xdg"); // data, cache, config homes, config dirs
        QTest::addColumn<bool>("portable");
        // content, data, cache, config, defaults joined by ":", module folders joined by ":"
        QTest::addColumn<QStringList>("expected");

        const QStringList unset{QString(), QString(), QString(), QString()};
        const QString portable = QStringLiteral("/opt/q/bin/");
        // Portable only when the folder both holds content and is writable. Content, data, cache
        // and config all become the program folder, there are no machine-wide defaults, and the
        // installation's modules folder is left out of the module list.
        QTest::newRow("build folder: all beside the program")
            << true << true << QStringList{"/x/data", "/x/cache", "/x/config", "/x/xdg"} << true
            << QStringList{portable, portable, portable, portable, "", "/opt/q/bin/:/src/build/bin/"};
        QTest::newRow("installed, XDG variables unset")
            << false << false << unset << false
            << QStringList{"/usr/share/quorvane/", "/home/u/.local/share/quorvane/", "/home/u/.cache/quorvane/",
                           "/home/u/.config/quorvane/", "/etc/xdg/quorvane/",
                           "/opt/q/bin/:/usr/lib/x86_64-linux-gnu/quorvane/:/src/build/bin/"};
        // Set variables replace the home defaults. A trailing slash is not doubled ("/x/cache/"
        // gives "/x/cache/quorvane/"), and the config dirs keep their listed order.
        QTest::newRow("installed, XDG variables set")
            << false << false << QStringList{"/x/data", "/x/cache/", "/x/config", "/site/xdg:/etc/xdg"} << false
            << QStringList{"/usr/share/quorvane/", "/x/data/quorvane/", "/x/cache/quorvane/", "/x/config/quorvane/",
                           "/site/xdg/quorvane/:/etc/xdg/quorvane/", "/opt/q/bin/:/usr/lib/x86_64-linux-gnu/quorvane/:/src/build/bin/"};
        // Relative entries are dropped one by one: data, cache and config fall back to the home
        // defaults. "xdg" is dropped from the config dirs, leaving /site/xdg, and /etc/xdg is not
        // added back while an absolute entry remains.
        QTest::newRow("relative XDG paths are ignored")
            << false << false << QStringList{"data", "./cache", "config", "xdg:/site/xdg"} << false
            << QStringList{"/usr/share/quorvane/", "/home/u/.local/share/quorvane/", "/home/u/.cache/quorvane/",
                           "/home/u/.config/quorvane/", "/site/xdg/quorvane/",
                           "/opt/q/bin/:/usr/lib/x86_64-linux-gnu/quorvane/:/src/build/bin/"};
        // Root may write to /usr/bin: it holds no content, so it is no program folder.
        QTest::newRow("writable folder without content")
            << false << true << unset << false
            << QStringList{"/usr/share/quorvane/", "/home/u/.local/share/quorvane/", "/home/u/.cache/quorvane/",
                           "/home/u/.config/quorvane/", "/etc/xdg/quorvane/",
                           "/opt/q/bin/:/usr/lib/x86_64-linux-gnu/quorvane/:/src/build/bin/"};
        // Content is still taken from the program folder, but because that folder cannot be
        // written, user files go to the home folders.
        QTest::newRow("content in a read-only folder")
            << true << false << unset << false
            << QStringList{portable, "/home/u/.local/share/quorvane/", "/home/u/.cache/quorvane/",
                           "/home/u/.config/quorvane/", "/etc/xdg/quorvane/",
                           "/opt/q/bin/:/usr/lib/x86_64-linux-gnu/quorvane/:/src/build/bin/"};
    }

    void folders()
    {
        QFETCH(bool, holdsContent);
        QFETCH(bool, writable);
        QFETCH(QStringList, xdg);
        QFETCH(bool, portable);
        QFETCH(QStringList, expected);
        // Only home is set here by default, so unset variables derive paths such as
        // /home/u/.local/share from it.
        AppEnvironment env;
        env.home = QStringLiteral("/home/u");
        env.dataHome = xdg[0];
        env.cacheHome = xdg[1];
        env.configHome = xdg[2];
        env.configDirs = xdg[3];
        const AppFolders f = DecideAppFolders(kProgram, holdsContent, writable, env, installation());
        QCOMPARE(f.portable, portable);
        // The program folder is always the folder of kProgram with a trailing slash, in every row.
        QCOMPARE(f.program, QStringLiteral("/opt/q/bin/"));
        QCOMPARE((QStringList{f.content, f.data, f.cache, f.config, f.configDefaults.join(QLatin1Char(':')),
                              f.moduleFolders.join(QLatin1Char(':'))}),
                 expected);
        // Only the installed program itself is started by its command name.
        QVERIFY(f.command.isEmpty());
    }

    // Entries start the installed program as `quorvane` with the theme icon;
    // its menu entry comes with the package.
    void installedProgramLaunch_data()
    {
        QTest::addColumn<bool>("menuEntryInstalled");
        QTest::newRow("package's menu entry") << true;
        QTest::newRow("no menu entry") << false;
    }

    void installedProgramLaunch()
    {
        QFETCH(bool, menuEntryInstalled);
        QTemporaryDir share;
        AppInstallation i = installation();
        // The menu entry path points into a temporary folder, and only the first row creates the
        // file there.
        i.menuEntry = share.filePath(QStringLiteral("applications/org.quorvane.Quorvane.desktop"));
        if (menuEntryInstalled)
            QVERIFY(WriteTestFile(i.menuEntry, "[Desktop Entry]\n"));
        AppEnvironment env;
        env.home = QStringLiteral("/home/u");
        // A program inside the installation's bin folder gets its bare command name and the
        // desktop id.
        const AppFolders f = DecideAppFolders(QStringLiteral("/usr/bin/quorvane"), false, false, env, i);
        QCOMPARE(f.command, QStringLiteral("quorvane"));
        QCOMPARE(f.desktopId, QStringLiteral("org.quorvane.Quorvane"));
        QCOMPARE(f.packagedMenuEntry, menuEntryInstalled);
        // A build-folder copy on that machine does not add a menu entry of its own either.
        QCOMPARE(DecideAppFolders(kProgram, true, true, env, i).packagedMenuEntry, menuEntryInstalled);
    }

    // sources.ini and catalogue.ini: the user's own, else the first
    // machine-wide default that has one, else the user's (missing) file,
    // which is where a save goes.
    void settingsFiles_data()
    {
        QTest::addColumn<QStringList>("present"); // which folders hold the file
        QTest::addColumn<QString>("read");
        QTest::newRow("user's own") << QStringList{"user", "site", "etc"} << "user";
        QTest::newRow("first default") << QStringList{"site", "etc"} << "site";
        QTest::newRow("/etc/xdg") << QStringList{"etc"} << "etc";
        QTest::newRow("none") << QStringList{} << "user";
    }

    void settingsFiles()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, read);
        // The user's config folder is "user" and the machine-wide dirs are "site" then "etc",
        // which sets the lookup order the rows expect.
        QTemporaryDir root;
        AppEnvironment env;
        env.home = root.filePath(QStringLiteral("home"));
        env.configHome = root.filePath(QStringLiteral("user"));
        env.configDirs = root.filePath(QStringLiteral("site")) + QLatin1Char(':') + root.filePath(QStringLiteral("etc"));
        SetAppFolders(DecideAppFolders(kProgram, false, false, env, installation()));
        // Each written file names its own folder in its ceic host, so the host read back shows
        // which file won.
        for (const QString &where : present)
            QVERIFY(WriteTestFile(root.filePath(where + QStringLiteral("/quorvane/sources.ini")),
                                  "[hosts]\nceic=" + where.toUtf8() + ".example:1\n"));
        ReloadSources();
        // With no file present, the read path is the user's missing file, the place a save would
        // go.
        QCOMPARE(ConfigReadPath(QStringLiteral("sources.ini")), root.filePath(read + QStringLiteral("/quorvane/sources.ini")));
        QCOMPARE(SourceHost(Source::Ceic), present.isEmpty() ? SourceHost(Source::Ceic) : read + QStringLiteral(".example:1"));

        // A saved home keeps the rules it was read with and goes to the user.
        QVERIFY(WriteTestFile(root.filePath(QStringLiteral("etc/quorvane/catalogue.ini")),
                              "[alarm]\nanywhere_min_mag=5.5\n"));
        // No user catalogue.ini exists yet, so the value 5.5 comes from the etc default. Saving
        // writes the user file with that value kept, and the default file stays byte for byte as
        // written.
        CatalogueSettings settings = CatalogueSettings::load();
        QCOMPARE(settings.anywhereMinMag, 5.5);
        settings.home = GeoPoint{30, 104};
        QVERIFY(settings.save());
        QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("user/quorvane/catalogue.ini"))));
        QCOMPARE(CatalogueSettings::load().anywhereMinMag, 5.5);
        QVERIFY(CatalogueSettings::load().home.has_value());
        QCOMPARE(ReadTestFile(root.filePath(QStringLiteral("etc/quorvane/catalogue.ini"))),
                 QByteArray("[alarm]\nanywhere_min_mag=5.5\n"));
        // Replaces the decided folders with a plain directory and rereads sources, so later tests
        // do not keep this test's hosts.
        SetAppDir(root.path());
        ReloadSources();
    }

    // --- an installed program at work -------------------------------------------

    void installedProgramWritesNothingBesideItself()
    {
        const QString leaflet = QStringLiteral("/usr/share/javascript/leaflet");
        // The map library is used from its system location, so the test cannot run without it.
        if (!QFileInfo::exists(leaflet + QStringLiteral("/leaflet.js")))
            QSKIP("the map library is missing (libjs-leaflet)");
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("usr/bin"));
        const QString content = root.filePath(QStringLiteral("usr/share/quorvane"));
        QVERIFY(QDir().mkpath(program));
        // A placeholder program file gives the bin folder contents to snapshot; it is never
        // executed.
        QVERIFY(WriteTestFile(program + QStringLiteral("/quorvane"), "not run"));
        // The content as the package lays it out, with Debian's map library linked.
        QDirIterator files(QStringLiteral(QUORVANE_CONTENT_DIR), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            const QString to = content + QLatin1Char('/') + QDir(QStringLiteral(QUORVANE_CONTENT_DIR)).relativeFilePath(from);
            QVERIFY(QDir().mkpath(QFileInfo(to).absolutePath()));
            QVERIFY(QFile::copy(from, to));
        }
        // Both map plugin folders link to the same system library, as an installed package would
        // lay them out.
        for (const char *folder : {"ChinaEarthquakeMap", "Maps"})
            QVERIFY(QFile::link(leaflet, content + QStringLiteral("/Plugins/%1/leaflet").arg(QLatin1String(folder))));
        // A script at the content root, outside the plugin folders, for the refusal check below.
        QVERIFY(WriteTestFile(content + QStringLiteral("/outside.js"), "document.title = 'outside';"));

        AppInstallation i;
        i.bin = program;
        i.modules = QStringLiteral(QUORVANE_BIN_DIR);
        i.content = content;
        AppEnvironment env;
        env.home = root.filePath(QStringLiteral("home"));
        env.dataHome = root.filePath(QStringLiteral("home/.local/share"));
        env.configDirs = root.filePath(QStringLiteral("etc/xdg"));
        // The folder is writable but holds no content, so as in the "writable folder without
        // content" row the program is not portable.
        const AppFolders folders = DecideAppFolders(program + QStringLiteral("/quorvane"), false, true, env, i);
        QVERIFY(!folders.portable);
        SetAppFolders(folders);

        // The loopback server answers the paths the form fetches, including a generated GIF for
        // the station snapshot.
        LoopbackServer server;
        QVERIFY(server.listen());
        server.setBody(QStringLiteral("/seismon/"), "<html>ok</html>");
        server.setBody(QStringLiteral("/seismon/views/eveday/imgs/topMap.eveday.gif"), EncodeGif(MakeTestPicture(64, 32, 1)),
                       "image/gif");
        server.setBody(QStringLiteral("/m/list.jsp"), "<html>ok</html>");
        server.setBody(QStringLiteral("/index.jsp"), ReadTestFile(QStringLiteral(QUORVANE_TEST_DATA "/china_index.html")),
                       "text/html; charset=utf-8");
        // The user's sources.ini points the iris and ceic hosts at the loopback server;
        // ReloadSources makes them take effect.
        QVERIFY(WriteTestFile(folders.config + QStringLiteral("sources.ini"),
                              "[hosts]\niris=" + server.hostAndPort().toUtf8() + "\nceic=" + server.hostAndPort().toUtf8()
                                  + "\n"));
        ReloadSources();
        // Snapshots taken before the form exists, to compare once it is gone.
        const QStringList programBefore = fileList(program);
        const QStringList contentBefore = fileList(content);

        {
            TForm1 form;
            form.Timer_SysTemTimer();
            // A snapshot of station 1, the quick report, the China map, the catalogue.
            form.findChild<QCheckBox *>(QStringLiteral("CheckBox_1_Monitor"))->setChecked(true);
            ClickFromCode(form.findChild<QPushButton *>(QStringLiteral("Button_Info_Refresh")));
            auto *mapRefresh = form.findChild<QPushButton *>(QStringLiteral("Button_CEM_Refresh"));
            ClickFromCode(mapRefresh);
            // The refresh button stays disabled while the China map is being built; the wait
            // allows up to 20 s.
            QTRY_VERIFY_WITH_TIMEOUT(mapRefresh->isEnabled(), 20000);
            CatalogueService catalogue(&form, form.alarmOutput());
            catalogue.start();
            QTRY_VERIFY(QFileInfo::exists(folders.data + QStringLiteral("temp/catalogue.sqlite")));

            // Snapshots, temporary pictures and written pages must land under the user's data and
            // cache folders, named by today's date.
            const QString day = DateFolderName(QDate::currentDate());
            QVERIFY(QFileInfo::exists(folders.data + QStringLiteral("temp/1/%1/1.gif").arg(day)));
            QVERIFY(QFileInfo::exists(folders.cache + QStringLiteral("temp/temp.gif")));
            QVERIFY(QFileInfo::exists(folders.data + QStringLiteral("temp/temp.htm")));
            const QString mapPage = folders.data + QStringLiteral("Plugins/ChinaEarthquakeMap/ChinaEarthquakeMap.htm");
            QVERIFY(QFileInfo::exists(mapPage));

            // The written page draws its map from the content folder: the
            // library beside the template and the base map beside that.
            auto *view = form.findChild<BrowserView *>(QStringLiteral("WebBrowser2"));
            // The view shows the page written into the data folder, yet its scripts and base map
            // load from the content folder.
            QCOMPARE(view->url(), QUrl::fromLocalFile(mapPage));
            QCOMPARE(evaluate(view, QStringLiteral("typeof L")), QStringLiteral("object"));
            QCOMPARE(evaluate(view, QStringLiteral("typeof BaseMap")), QStringLiteral("object"));
            // Three markers on the drawn map show that the page's data reached the library.
            QCOMPARE(evaluate(view, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")),
                     QStringLiteral("3"));
            // ...and nothing else of the content or of the user's data.
            const auto loads = [view](const QString &path) {
                // Clears the title, appends a script tag, and lets onload or onerror set the
                // title. The title is then polled for up to 10 s, so each call reports "loaded",
                // "refused" or "<no answer>".
                evaluate(view, QStringLiteral("var s = document.createElement('script'); s.src = '%1';"
                                              "s.onload = function () { document.title = 'loaded'; };"
                                              "s.onerror = function () { document.title = 'refused'; };"
                                              "document.title = ''; document.head.appendChild(s); 1")
                                   .arg(QUrl::fromLocalFile(path).toString()));
                QString title;
                if (!QTest::qWaitFor([&] { return !(title = evaluate(view, QStringLiteral("document.title"))).isEmpty(); },
                                     10000))
                    return QStringLiteral("<no answer>");
                return title;
            };
            // Only the base map script beside the template may load; other content files and user
            // data files are refused.
            QCOMPARE(loads(content + QStringLiteral("/Plugins/Maps/basemap.js")), QStringLiteral("loaded"));
            QCOMPARE(loads(content + QStringLiteral("/outside.js")), QStringLiteral("refused"));
            QCOMPARE(loads(content + QStringLiteral("/Plugins/Catalogue/map.js")), QStringLiteral("refused"));
            QVERIFY(WriteTestFile(folders.data + QStringLiteral("temp/x.js"), "1;"));
            QCOMPARE(loads(folders.data + QStringLiteral("temp/x.js")), QStringLiteral("refused"));

            // A home saved on the catalogue sheet goes to the user's settings.
            CatalogueSettings settings = CatalogueSettings::load();
            settings.home = GeoPoint{39.9, 116.4};
            QVERIFY(settings.save());
            QVERIFY(QFileInfo::exists(folders.config + QStringLiteral("catalogue.ini")));
        }

        // Neither the program folder nor the content folder gained, lost or changed any file.
        QCOMPARE(fileList(program), programBefore);
        QCOMPARE(fileList(content), contentBefore);
        // The desktop shortcut starts the installed program by its name.
        const QByteArray shortcut = ReadTestFile(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                                 + QStringLiteral("/Tellorin.desktop"));
        // The shortcut starts the program by its bare name with the theme icon and sets no working
        // folder.
        QVERIFY2(shortcut.contains("\nExec=quorvane\n"), shortcut.constData());
        QVERIFY(shortcut.contains("\nIcon=org.quorvane.Quorvane\n"));
        QVERIFY(!shortcut.contains("\nPath="));

        // Replaces the installed layout with a plain directory and rereads sources before the
        // temporary root is removed.
        SetAppDir(root.path());
        ReloadSources();
    }
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
