// The live catalogue sheet: its model over a real SQLite file, the exports,
// the map and the table selecting each other through the real web view, and
// the stand-in's feeds.
#include "TestEnvironment.h"

#include "base/catalogue/CatalogueQuery.h"
#include "base/catalogue/CatalogueReader.h"
#include "base/catalogue/CatalogueSchema.h"
#include "base/catalogue/CatalogueSettings.h"
#include "base/eew/EewStore.h"
#include "base/net/AppDir.h"
#include "catalogue/CatalogueExport.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/CataloguePage.h"
#include "platform/controls/BrowserView.h"
#include "platform/desktop/UrlOpener.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTextDocument>
#include <QTest>
#include <QTimeZone>
#include <QWebEngineView>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// 2024-06-01 12:00:00 UTC
constexpr qint64 kNow = 1717243200000LL;
// Durations are in milliseconds, the same unit as kNow and the time_ms column, so kHour is
// 3,600,000 and kDay is 86,400,000.
constexpr qint64 kMinute = 60 * 1000LL;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// The home that the near-home filters, the distance column and the distance sort measure from,
// given as latitude and longitude in degrees.
const GeoPoint kBeijing{39.90, 116.40};

// One row of the events table as the fixtures write it. url and depthKm have defaults, so most
// entries give only the first eight fields. A NaN depthKm is written as SQL NULL by
// CatalogueFile::add.
struct FixtureEvent {
    qint64 id;
    qint64 timeMs;
    double mag;
    bool inChina;
    double lat;
    double lon;
    const char *place;
    const char *placeZh;
    const char *url = "https://example.org/event";
    double depthKm = 10;
};

// A catalogue database file with the program's schema and these events.
class CatalogueFile
{
public:
    // Each instance registers its own Qt connection, named "fixture-" plus a running number.
    // Several fixture files can then be open in one process without clashing in Qt's connection
    // registry. If the file cannot be opened, nothing is created, and later calls to add() fail.
    explicit CatalogueFile(const QString &path)
        : m_path(path)
        , m_name(QStringLiteral("fixture-") + QString::number(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // With write-ahead logging, SQLite keeps -wal and -shm files beside the main file and
            // lets other connections read while this one writes.
            // replacedDatabaseIsNamedAndReadAnew renames those side files together with the main
            // file.
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // The program's own schema statements run in order. Their results are not checked, so
            // a statement that fails shows up only when a later insert fails.
            for (const char *statement : kCatalogueSchema)
                q.exec(QLatin1String(statement));
        }
    }
    // The handle is closed before it is removed. Qt warns when a connection is removed while it is
    // still in use, so every QSqlDatabase copy returned by db() must be gone by then.
    ~CatalogueFile()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // Looks up the connection that the constructor registered, with open set to false. It returns
    // the same open handle and never reopens it.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Writes every event in one transaction with a single prepared statement, binding 13 values
    // per row in the column order of the INSERT. At the first failed row it logs the SQL error and
    // returns false without committing. Otherwise the result of the commit is the result.
    bool add(const QList<FixtureEvent> &events)
    {
        QSqlDatabase d = db();
        d.transaction();
        QSqlQuery q(d);
        q.prepare(QStringLiteral("INSERT INTO events(id, time_ms, lat, lon, depth_km, mag, mag_type, place, place_zh,"
                                 " url, in_china, sources, first_seen_ms) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (const FixtureEvent &e : events) {
            q.addBindValue(e.id);
            q.addBindValue(e.timeMs);
            q.addBindValue(e.lat);
            q.addBindValue(e.lon);
            // NaN becomes a null QVariant, which is stored as NULL. rowTexts then expects an empty
            // depth cell, and sortByColumn expects event 5, given NULL there, to sort last among
            // the depths.
            q.addBindValue(std::isnan(e.depthKm) ? QVariant() : QVariant(e.depthKm));
            q.addBindValue(e.mag);
            q.addBindValue(QStringLiteral("mb"));
            q.addBindValue(QString::fromUtf8(e.place));
            q.addBindValue(QString::fromUtf8(e.placeZh));
            q.addBindValue(QString::fromUtf8(e.url));
            // in_china is stored as 0 or 1, and the sources text follows from it. Events in China
            // get three agencies, and eventsShowTheirEarlyWarning and rowTexts expect that exact
            // text in the sources column.
            q.addBindValue(e.inChina ? 1 : 0);
            q.addBindValue(e.inChina ? QStringLiteral("CENC,EMSC,USGS") : QStringLiteral("EMSC,USGS"));
            // first_seen_ms is set equal to the event time, so every fixture row counts as seen at
            // its origin time.
            q.addBindValue(e.timeMs);
            if (!q.exec()) {
                qWarning("%s", qPrintable(q.lastError().text()));
                return false;
            }
        }
        return d.commit();
    }

    // Runs one statement on the fixture connection and reports only whether it succeeded. Tests
    // use it to revise or reshape rows after add().
    bool exec(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }

private:
    // The counter is shared by all instances in the process and is never reset, so every
    // connection name stays unique, even when a test makes a second file at the same path.
    static inline int s_count = 0;
    QString m_path;
    QString m_name;
};

// The small catalogue the filter cases read. Times count back from kNow.
const QList<FixtureEvent> kEvents = {
    {1, kNow - 10 * kMinute, 4.0, true, 39.95, 116.30, "Beijing, China", "北京市海淀区"},
    {2, kNow - 30 * kMinute, 6.5, false, 38.10, 142.60, "near east coast of Honshu, Japan", ""},
    {3, kNow - 3 * kHour, 3.0, true, 39.70, 118.40, "Tangshan, Hebei, China", "河北唐山市古冶区"},
    {4, kNow - 3 * kHour, 5.2, true, 29.60, 102.10, "Luding, Sichuan, China", "四川甘孜州泸定县"},
    {5, kNow - 2 * kDay, 2.6, false, 40.30, -124.50, "offshore Northern California", ""},
    {6, kNow - 10 * kDay, 7.1, false, -33.50, -72.00, "offshore Valparaiso, Chile", ""},
    {7, kNow - 40 * kDay, 5.0, false, 36.50, 70.80, "Hindu Kush, Afghanistan", ""},
    // Inside the box around Beijing that the query narrows by, but 350 km away.
    {8, kNow - 5 * kHour, 3.5, true, 42.10, 119.40, "Chifeng, Inner Mongolia, China", "内蒙古赤峰市"},
    {9, kNow - 20 * kMinute, 4.8, true, 40.80, 114.90, "Zhangjiakou, Hebei, China", "河北张家口市"},
};

// rowCount() counts only the blocks loaded so far, so every remaining block is fetched first. The
// ids come back in the order the table shows them.
QList<qint64> modelIds(CatalogueModel &model)
{
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.eventId(row);
    return ids;
}

// The sheet's way of sorting: the model reads no rows in an order other than
// the newest first until the reader's list of ids in that order comes.
class ReaderFedModel
{
public:
    // The model, in deferred mode, emits orderWanted whenever it needs an order other than newest
    // first. The lambda passes the filter, clock, column and direction to the reader. The reader
    // answers with orderRead, and setOrder hands the ids to the model. The model is the context of
    // both connections, and as the member declared later it is destroyed first, which drops both
    // connections before the reader goes.
    explicit ReaderFedModel(const QString &path)
    {
        reader.setDatabasePath(path);
        model.setDeferredOrders(true);
        QObject::connect(&model, &CatalogueModel::orderWanted, &model, [this] {
            reader.askOrder(model.filter(), model.queryNowMs(), model.order(), model.ascending());
        });
        QObject::connect(&reader, &CatalogueReader::orderRead, &model,
                         [this](quint64, const QList<qint64> &ids) { model.setOrder(ids); });
    }
    CatalogueReader reader;
    CatalogueModel model;
};

// The display text of one cell. A null or missing value gives an empty QString, which the
// empty-depth and empty-distance checks rely on.
QString cell(const CatalogueModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// A small reader of comma-separated values (quotes, doubled quotes, line
// breaks inside quotes), to read the export back.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // A two-state scanner over the text: inside quotes or outside. For example, a,"b ""c""",d
    // followed by CR LF gives the three fields a, b "c", and d.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote, and the second quote is
            // skipped.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                // A closing quote ends quoting, but the field goes on until the next comma or line
                // break outside quotes.
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote outside quotes starts quoting wherever it appears in the field.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r')) {
            // A carriage return outside quotes is dropped, so CR LF line ends read like LF. Inside
            // quotes it is kept as part of the field.
            continue;
        } else if (c == QLatin1Char('\n')) {
            // A line break outside quotes ends both the field and the row. A line break inside
            // quotes stays in the field, as the tricky place in exportCsv needs.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // A last row without a trailing line break is still added. Text that ends in a line break adds
    // no empty row at the end.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Runs a script in the map page and waits for its value.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    // The flag and value live in a shared pair. If the wait times out, a callback that arrives
    // late still writes into memory that exists.
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view->page()->runJavaScript(script, [result](const QVariant &v) {
        result->first = true;
        result->second = v;
    });
    // qWaitFor spins the event loop, which is what delivers the web page's callback. After 10
    // seconds without an answer, the result is an invalid QVariant and a warning is logged.
    if (!QTest::qWaitFor([result] { return result->first; }, 10000))
        qWarning("script gave no answer: %s", qPrintable(script));
    return result->second;
}

void copyFolder(const QString &from, const QString &to)
{
    // Walks every file under the source folder, recursively. Folders are recreated from each
    // file's relative path, so empty folders are not copied.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite an existing target, and its result is not checked.
        QFile::copy(file, target);
    }
}

// Where the sheet finds the catalogue in a program folder: temp/, made here
// as the writer would.
QString catalogueFilePath(const TestProgramDir &program)
{
    // The temp folder is made first because SQLite creates the database file but not the folder it
    // goes in.
    const QString path = program.filePath(QStringLiteral("temp/catalogue.sqlite"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// A program folder for the sheet with the catalogue file in it. WithMap adds
// the content and the map's leaflet folder, which the map page loads.
struct ProgramWithCatalogue
{
    // WithMap costs a copy of the program content and the leaflet folder, so it is used only by
    // the tests that load the real map page.
    enum Map { WithoutMap, WithMap };

    // file is initialised from dir, which works because dir is declared first and so is built
    // first. In reverse, the database is closed before the folder is removed.
    explicit ProgramWithCatalogue(Map map = WithoutMap)
        : file(catalogueFilePath(dir))
    {
        if (map == WithMap) {
            // QUORVANE_BIN_DIR comes from the build. The map page loads leaflet from the program
            // folder's Plugins/Maps path, so that path is reproduced here.
            dir.copyContent();
            copyFolder(QStringLiteral(QUORVANE_BIN_DIR "/Plugins/Maps/leaflet"),
                       dir.filePath(QStringLiteral("Plugins/Maps/leaflet")));
        }
    }

    // Declared before file on purpose: see the constructor.
    TestProgramDir dir;
    CatalogueFile file;
};

// kEvents moved so that `now` stands where kNow stood: the page filters by
// the clock, not by kNow.
QList<FixtureEvent> recentEvents(qint64 now)
{
    // Keeps each event's age and nothing else. For example, event 1, ten minutes before kNow,
    // becomes ten minutes before now, so the page's default seven-day window still shows the same
    // seven events: 1 to 5, 8 and 9.
    QList<FixtureEvent> events;
    for (const FixtureEvent &e : kEvents) {
        FixtureEvent recent = e;
        recent.timeMs = now - (kNow - e.timeMs);
        events << recent;
    }
    return events;
}

// Shows the page at this size; false if its window never comes up.
bool showPage(QWidget &page, QSize size)
{
    // qWaitForWindowExposed returns false if the window is not exposed within its timeout, and the
    // caller's QVERIFY then stops the test.
    page.resize(size);
    page.show();
    return QTest::qWaitForWindowExposed(&page);
}

// Waits until the map page has loaded in the real web view; the web engine's
// first start under a virtual display can take most of a minute.
bool waitForMap(const CataloguePage &page)
{
    // Polls page.isMapReady() for up to 60 seconds while the event loop runs.
    return QTest::qWaitFor([&page] { return page.isMapReady(); }, 60000);
}

QWebEngineView *mapWebView(const CataloguePage &page)
{
    // Returns null if the map's engine view is not a QWebEngineView. Callers check for that with
    // QVERIFY(view).
    return qobject_cast<QWebEngineView *>(page.mapView()->engineView());
}

// A status of 0 means the request did not finish within 10 seconds or carried no HTTP status.
// Headers that were absent are empty byte arrays.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray encoding;
};

// The reply is owned by a unique_ptr and deleted on return. isFinished() is checked after the spy
// is attached, so a reply that finished before the spy existed is not waited for.
Answer fetch(QNetworkAccessManager &network, const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkRequest request{QUrl(url)};
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(10000))
        return Answer();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.etag = reply->rawHeader("ETag");
    a.lastModified = reply->rawHeader("Last-Modified");
    a.encoding = reply->rawHeader("Content-Encoding");
    return a;
}

// The stand-in with a new quake every second and revisions after two.
class StandInProcess
{
public:
    // The child gets the offscreen platform so it needs no display, and its standard error goes to
    // the test's own. The ports it listens on are read afterwards from the sources.ini it writes
    // into m_dir, not taken from the arguments. start() is true only if the process printed "Stop
    // with" within 30 seconds. The wait also ends early if the process stops running.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(QUORVANE_BIN_DIR "/quorvane-standin"),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--write-sources"), m_dir.path(),
                         QStringLiteral("--quake-seconds"), QStringLiteral("1"), QStringLiteral("--revise-seconds"),
                         QStringLiteral("2")});
        if (!m_process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([this] {
            // Standard output is gathered across polls because the marker text may arrive split
            // over several reads.
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("Stop with") || m_process.state() != QProcess::Running;
        }, 30000) && m_output.contains("Stop with");
    }
    // Asks the process to end, waits up to five seconds, then kills it, so a hung child cannot
    // outlive the test.
    ~StandInProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // Reads hosts/<key> from the file the process wrote. A missing key gives an empty string,
    // which fails the startsWith checks in standInFeeds.
    QString host(const char *key) const
    {
        const QSettings ini(m_dir.filePath(QStringLiteral("sources.ini")), QSettings::IniFormat);
        return ini.value(QStringLiteral("hosts/") + QLatin1String(key)).toString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};

// The JSON array that follows `"key":` in `text`, cut out by bracket depth
// (strings with brackets in them included).
QByteArray arrayAfter(const QByteArray &text, const QByteArray &key)
{
    // Takes the first place where the quoted key appears anywhere in the text, then the first '['
    // after it.
    qsizetype i = text.indexOf("\"" + key + "\"");
    i = i < 0 ? -1 : text.indexOf('[', i);
    if (i < 0)
        return QByteArray();
    // Counts bracket depth from that '[' and returns the span where the depth comes back to zero.
    // Inside strings a backslash skips the next character and brackets do not count. For example,
    // {"shuju":[{"a":"]"}]} yields [{"a":"]"}]. It returns an empty array when the key or a
    // balanced end is missing.
    int depth = 0;
    bool inString = false;
    for (qsizetype j = i; j < text.size(); ++j) {
        const char c = text.at(j);
        if (inString) {
            if (c == '\\')
                ++j;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return text.mid(i, j - i + 1);
        }
    }
    return QByteArray();
}

} // namespace

// QTest runs the private slots in declaration order, with each _data slot feeding its namesake row
// by row. Each slot makes its own temporary files, so no slot depends on what another left behind.
class TestCataloguePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
    }

    void filtersAndOrder_data()
    {
        // Every row reads the same kEvents fixture, with the clock fixed at kNow. The columns give
        // the filter fields and the ids expected, newest first.
        QTest::addColumn<double>("minMag");
        QTest::addColumn<qint64>("window");
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<double>("radiusKm");
        QTest::addColumn<QList<qint64>>("expected");

        // The areas are stored as int because the data column is declared as int. filtersAndOrder
        // turns them back into CatalogueFilter::Area.
        const int all = CatalogueFilter::All;
        const int china = CatalogueFilter::China;
        const int near = CatalogueFilter::NearHome;
        // Equal times (3 and 4) come in ascending id.
        QTest::newRow("30 d, newest first") << 0.0 << 30 * kDay << all << false << 300.0
                                            << QList<qint64>{1, 9, 2, 3, 4, 8, 5, 6};
        // For the seven-day row, event 6 (ten days) and event 7 (40 days) drop out. The one-hour
        // row keeps 1, 9 and 2 (10, 20 and 30 minutes old) and loses 3 and 4, which are three
        // hours old.
        QTest::newRow("7 d") << 0.0 << 7 * kDay << all << false << 300.0 << QList<qint64>{1, 9, 2, 3, 4, 8, 5};
        QTest::newRow("24 h") << 0.0 << kDay << all << false << 300.0 << QList<qint64>{1, 9, 2, 3, 4, 8};
        QTest::newRow("1 h") << 0.0 << kHour << all << false << 300.0 << QList<qint64>{1, 9, 2};
        // M4.5 and up within 30 days keeps 9 (4.8), 2 (6.5), 4 (5.2) and 6 (7.1). Event 7 at 5.0
        // is older than the window.
        QTest::newRow("M4.5 and up") << 4.5 << 30 * kDay << all << false << 300.0 << QList<qint64>{9, 2, 4, 6};
        // Only the in_china rows, newest first: 1 (10 minutes), 9 (20 minutes), 3 and 4 (3 hours,
        // ids ascending), then 8 (5 hours).
        QTest::newRow("China") << 0.0 << 30 * kDay << china << false << 300.0 << QList<qint64>{1, 9, 3, 4, 8};
        // Within 300 km of kBeijing: 1 lies a few kilometres away, 9 and 3 roughly 150 to 200 km.
        // Event 8 lies inside the bounding box but about 350 km away, so a box alone would wrongly
        // keep it.
        QTest::newRow("near home: the circle, not its box")
            << 0.0 << 30 * kDay << near << true << 300.0 << QList<qint64>{1, 9, 3};
        // At 1800 km with M4.5, 9 and Luding's 4 remain. Honshu's 2 lies beyond 2000 km, as
        // rowTexts also checks.
        QTest::newRow("near home, wider, M4.5 and up")
            << 4.5 << 30 * kDay << near << true << 1800.0 << QList<qint64>{9, 4};
        // NearHome with no home set must give an empty list, not the whole catalogue.
        QTest::newRow("near an unset home: nothing") << 0.0 << 30 * kDay << near << false << 300.0 << QList<qint64>{};
    }

    // The same filter is checked through three outputs: every row after all blocks are fetched,
    // shownCount(), and shownEvents(). Setting nowMs to kNow measures the windows from the
    // fixture's clock rather than the wall clock.
    void filtersAndOrder()
    {
        QFETCH(double, minMag);
        QFETCH(qint64, window);
        QFETCH(int, area);
        QFETCH(bool, withHome);
        QFETCH(double, radiusKm);
        QFETCH(QList<qint64>, expected);

        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QVERIFY(file.add(kEvents));

        CatalogueModel model;
        CatalogueFilter f;
        f.minMag = minMag;
        f.windowMs = window;
        f.area = CatalogueFilter::Area(area);
        if (withHome)
            f.home = kBeijing;
        f.radiusKm = radiusKm;
        f.nowMs = kNow;
        // The filter is set before the database path, so the first read already uses it.
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        QCOMPARE(modelIds(model), expected);
        QCOMPARE(model.shownCount(), expected.size());
        QList<qint64> shown;
        for (const CatalogueEvent &e : model.shownEvents())
            shown << e.id;
        QCOMPARE(shown, expected);
    }

    // An event that had an early warning says so in its sources, with the
    // seconds of warning the home had; another quake's warning, a training
    // one, or one 150 km away does not count.
    void eventsShowTheirEarlyWarning()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        const qint64 t = kNow - kHour;
        QVERIFY(file.add({{1, t, 6.2, true, 30.30, 102.95, "Sichuan, China", "四川雅安市芦山县"},
                          {2, t - kHour, 5.0, true, 30.30, 102.95, "Sichuan, China", "四川雅安市芦山县"},
                          {3, t - 2 * kHour, 5.5, true, 30.30, 102.95, "Sichuan, China", "四川雅安市芦山县"}}));
        // The warning store writes into the same database file, so the model can join warnings
        // with events.
        EewStore record(file.db().databaseName());
        QVERIFY2(record.open(), qPrintable(record.error()));
        // Builds one report and its warning. The seconds of warning are the gap between receipt
        // and the S-wave arrival at home: 23 seconds gives an arrival 23,000 ms after receipt, and
        // the sources cell of event 1 ends with that 23.
        auto warn = [&record](const char *id, qint64 originMs, double lat, bool training, qint64 secondsOfWarning) {
            EewReport r;
            r.agency = QStringLiteral("sc");
            r.eventId = QString::fromLatin1(id);
            r.reportNum = 1;
            r.originMs = originMs;
            r.lat = lat;
            r.lon = 102.95;
            r.magnitude = 6.0;
            r.place = QStringLiteral("四川雅安市芦山县");
            r.isTraining = training;
            r.receivedMs = originMs + 5000;
            EewWarning w;
            w.warningId = r.quakeKey();
            w.report = r;
            w.reportCount = 1;
            w.isTraining = training;
            w.firstReceivedMs = r.receivedMs;
            w.home.hasHome = true;
            w.home.sArrivalMs = r.receivedMs + secondsOfWarning * 1000;
            return record.store(r, w);
        };
        // Three seconds later and 0.05 degrees north of event 1, about 5.6 km, so it counts as the
        // same quake.
        QVERIFY(warn("a", t + 3000, 30.35, false, 23));                  // event 1
        // 150 km divided by 111.19 km per degree of latitude is about 1.349 degrees north of event
        // 2, far enough that it is not matched.
        QVERIFY(warn("b", t - kHour, 30.30 + 150 / 111.19, false, 9));   // 150 km from event 2
        // Same time and place as event 3, but marked as training, so the sources cell of event 3
        // stays plain.
        QVERIFY(warn("c", t - 2 * kHour, 30.30, true, 9));              // a drill of the agency
        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        // Three rows fit in the first block, so no fetchMore is needed before reading them.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(cell(model, 0, CatalogueModel::SourcesColumn), QStringLiteral("CENC,EMSC,USGS · 有预警 提前23秒"));
        QCOMPARE(cell(model, 1, CatalogueModel::SourcesColumn), QStringLiteral("CENC,EMSC,USGS"));
        QCOMPARE(cell(model, 2, CatalogueModel::SourcesColumn), QStringLiteral("CENC,EMSC,USGS"));
    }

    // What a row shows: Beijing time (past midnight of the UTC day), the
    // Chinese place before the English one, an unknown depth left empty, the
    // distance only with a home, and colours by magnitude band.
    void rowTexts()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        // 16:30:05 UTC plus eight hours is 00:30:05 on the next day in Beijing, which is what the
        // time cell must show.
        const qint64 lateUtc = QDateTime(QDate(2024, 5, 31), QTime(16, 30, 5), Qt::UTC).toMSecsSinceEpoch();
        QVERIFY(file.add({{1, lateUtc, 6.2, true, 39.95, 116.30, "Beijing, China", "北京市海淀区"},
                          {2, lateUtc - kHour, 3.4, false, 38.10, 142.60, "Honshu, Japan", "", "", qQNaN()},
                          {3, lateUtc - 2 * kHour, 2.0, false, 38.10, 142.60, "Honshu, Japan", ""}}));
        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        QCOMPARE(model.rowCount(), 3);
        // Rows are newest first, so row 0 is event 1, row 1 is event 2 (no Chinese place, NaN
        // depth) and row 2 is event 3.
        QCOMPARE(cell(model, 0, CatalogueModel::TimeColumn), QStringLiteral("2024-06-01 00:30:05"));
        QCOMPARE(cell(model, 0, CatalogueModel::MagColumn), QStringLiteral("6.2"));
        QCOMPARE(cell(model, 0, CatalogueModel::PlaceColumn), QStringLiteral("北京市海淀区"));
        QCOMPARE(cell(model, 0, CatalogueModel::SourcesColumn), QStringLiteral("CENC,EMSC,USGS"));
        QCOMPARE(cell(model, 1, CatalogueModel::PlaceColumn), QStringLiteral("Honshu, Japan"));
        QCOMPARE(cell(model, 1, CatalogueModel::DepthColumn), QString());
        QCOMPARE(cell(model, 0, CatalogueModel::DepthColumn), QStringLiteral("10"));
        QCOMPARE(cell(model, 0, CatalogueModel::DistanceColumn), QString());

        // Events at M6.2 and M3.4 fall in different coloured bands. Event 3 at M2.0 gets no
        // background at all.
        const QVariant strong = model.data(model.index(0, 0), Qt::BackgroundRole);
        const QVariant light = model.data(model.index(1, 0), Qt::BackgroundRole);
        QVERIFY(strong.isValid() && light.isValid() && strong != light);
        QVERIFY(!model.data(model.index(2, 0), Qt::BackgroundRole).isValid());

        // Setting a home through setFilter fills the distance column. Row 0 must match DistanceKm
        // rounded to whole kilometres, and the distance to Honshu must exceed 2000 km.
        f.home = kBeijing;
        model.setFilter(f);
        const double km = DistanceKm(kBeijing, GeoPoint{39.95, 116.30});
        QCOMPARE(cell(model, 0, CatalogueModel::DistanceColumn), QString::number(km, 'f', 0));
        QVERIFY(cell(model, 1, CatalogueModel::DistanceColumn).toDouble() > 2000);
    }

    // A feed's texts are text: the table shows the Chinese name, the tooltip
    // the agency's own text exactly as it came, markup or not.
    void feedTextIsPlainText_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("image tag") << QStringLiteral("<img src=\"/dev/zero\">");
        QTest::newRow("bold and entity") << QStringLiteral("<b>Honshu</b> &amp; <i>Japan</i>");
        QTest::newRow("plain") << QStringLiteral("12 km N of Somewhere, Japan");
    }

    // The place goes in as the English text, and each data row is one way markup could reach a
    // tooltip or the table.
    void feedTextIsPlainText()
    {
        QFETCH(QString, place);
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        // The bytes are held in a local because FixtureEvent keeps only a pointer into them until
        // add() has written the row.
        const QByteArray placeUtf8 = place.toUtf8();
        QVERIFY(file.add({{1, kNow - kMinute, 5.0, false, 38.1, 142.6, placeUtf8.constData(), "日本本州东岸近海"}}));
        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cell(model, 0, CatalogueModel::PlaceColumn), QStringLiteral("日本本州东岸近海"));
        const QString tip = model.data(model.index(0, CatalogueModel::PlaceColumn), Qt::ToolTipRole).toString();
        QVERIFY(!tip.contains(QLatin1String("<img")));
        QVERIFY(!tip.contains(QLatin1String("<b>")));
        // What the tooltip shows, read the way QToolTip reads it.
        if (Qt::mightBeRichText(tip)) {
            QTextDocument doc;
            doc.setHtml(tip);
            QCOMPARE(doc.toPlainText(), place);
        } else {
            QCOMPARE(tip, place);
        }
    }

    // A click on a column's header: the database sorts by it.
    void sortByColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<qint64>>("expected");
        const int asc = Qt::AscendingOrder;
        const int desc = Qt::DescendingOrder;
        // Events 3 and 4 have equal times and keep ascending id in both directions: 3, 4 when
        // newest first, and still 3, 4 when oldest first.
        QTest::newRow("time, newest first") << int(CatalogueModel::TimeColumn) << desc << QList<qint64>{1, 9, 2, 3, 4, 8, 5, 6};
        QTest::newRow("time, oldest first") << int(CatalogueModel::TimeColumn) << asc << QList<qint64>{6, 5, 8, 3, 4, 2, 9, 1};
        // Magnitudes from strongest: 6 at 7.1, 2 at 6.5, 4 at 5.2, 9 at 4.8, 1 at 4.0, 8 at 3.5, 3
        // at 3.0, 5 at 2.6. Event 7 is outside the 30-day window.
        QTest::newRow("magnitude, strongest first") << int(CatalogueModel::MagColumn) << desc << QList<qint64>{6, 2, 4, 9, 1, 8, 3, 5};
        QTest::newRow("magnitude, weakest first") << int(CatalogueModel::MagColumn) << asc << QList<qint64>{5, 3, 8, 1, 9, 4, 2, 6};
        // After the UPDATEs below, 6 (600 km) and 2 (40 km) lead. The 10 km rows keep newest-first
        // order among themselves, and event 5's NULL depth comes last.
        QTest::newRow("depth, deepest first") << int(CatalogueModel::DepthColumn) << desc << QList<qint64>{6, 2, 1, 9, 3, 4, 8, 5};
        // Distances from kBeijing: the three rows within 300 km, then 8 at about 350 km, Luding,
        // Honshu, California, and Chile farthest.
        QTest::newRow("distance, nearest first") << int(CatalogueModel::DistanceColumn) << asc << QList<qint64>{1, 9, 3, 8, 4, 2, 5, 6};
        QTest::newRow("distance, farthest first") << int(CatalogueModel::DistanceColumn) << desc << QList<qint64>{6, 5, 2, 4, 8, 3, 9, 1};
    }

    // One sort is checked twice: once with the model querying the database per block, and once
    // with the order delivered by ReaderFedModel.
    void sortByColumn()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QList<qint64>, expected);
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QVERIFY(file.add(kEvents));
        // Deeper quakes for the depth order; the rest keep 10 km.
        QVERIFY(file.exec(QStringLiteral("UPDATE events SET depth_km = 600 WHERE id = 6")));
        QVERIFY(file.exec(QStringLiteral("UPDATE events SET depth_km = 40 WHERE id = 2")));
        QVERIFY(file.exec(QStringLiteral("UPDATE events SET depth_km = NULL WHERE id = 5")));
        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        f.windowMs = 30 * kDay;
        f.home = kBeijing;
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(modelIds(model), expected);

        // The same order from the reader's list of ids.
        ReaderFedModel fed(file.db().databaseName());
        // The same filter and path are given to the fed model, which then asks its reader for the
        // order.
        fed.model.setFilter(f);
        fed.model.setDatabasePath(file.db().databaseName());
        fed.model.sort(column, Qt::SortOrder(order));
        // Newest first needs no list from the reader, so hasOrder() is awaited only for the other
        // orders.
        if (column != CatalogueModel::TimeColumn || order != Qt::DescendingOrder)
            QTRY_VERIFY(fed.model.hasOrder());
        QCOMPARE(modelIds(fed.model), expected);
        // The map draws the strongest, whatever the table's order.
        QList<qint64> strongest;
        // strongestEvents() ignores the table's sort. Within 30 days the three strongest are 6, 2
        // and 4, in every data row.
        for (const CatalogueEvent &e : model.strongestEvents(3))
            strongest << e.id;
        QCOMPARE(strongest, (QList<qint64>{6, 2, 4}));
    }

    // Blocks of rows in the magnitude order, full of equal magnitudes: every
    // row once, in order.
    void sortedBlocksCoverEveryRowOnce()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QList<FixtureEvent> events;
        // Three full blocks plus 17, so the last block is partial and every block edge is crossed.
        const int total = 3 * CatalogueModel::kBlockRows + 17;
        for (int i = 0; i < total; ++i)
            events.append({i + 1, kNow - (i / 3) * kMinute, 3.0 + (i % 40) / 10.0, i % 2 == 0, 30, 100, "x", "某地"});
        QVERIFY(file.add(events));
        // Read by the database's order at each block, and by the reader's
        // list of ids.
        ReaderFedModel fed(file.db().databaseName());
        CatalogueModel plain;
        for (CatalogueModel *model : {&plain, &fed.model}) {
            CatalogueFilter f;
            f.nowMs = kNow;
            model->setFilter(f);
            model->setDatabasePath(file.db().databaseName());
            model->sort(CatalogueModel::MagColumn, Qt::DescendingOrder);
            // A model that has been sorted reports the column at once but reads rows in that order
            // only once the reader's list has come.
            if (model == &fed.model) {
                // The rows in the new order come with the list.
                QCOMPARE(model->sortColumn(), int(CatalogueModel::MagColumn));
                QTRY_VERIFY(model->hasOrder());
            }
            // After the sort, only the first block is loaded.
            QCOMPARE(model->rowCount(), CatalogueModel::kBlockRows);
            while (model->canFetchMore(QModelIndex()))
                model->fetchMore(QModelIndex());
            QCOMPARE(model->rowCount(), total);
            QSet<qint64> ids;
            for (int row = 0; row < total; ++row) {
                ids.insert(model->eventId(row));
                if (row > 0)
                    QVERIFY(cell(*model, row - 1, CatalogueModel::MagColumn).toDouble()
                            >= cell(*model, row, CatalogueModel::MagColumn).toDouble());
            }
            QCOMPARE(ids.size(), total);
        }
        // Both models must agree row for row, ties included, so the database's order and the
        // reader's list must break ties in the same way.
        QCOMPARE(modelIds(fed.model), modelIds(plain));
    }

    // What a page may report as its view: numbers out of range or not
    // numbers at all are refused; the longitudes it covers, across the
    // antimeridian and around the world more than once.
    void mapViewLongitudes_data()
    {
        QTest::addColumn<QList<double>>("bounds");   // south, west, north, east, zoom
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QList<double>>("ranges");   // from, to, from, to ...
        const double nan = qQNaN();
        const double inf = qInf();
        // Each row gives south, west, north, east and zoom, and the longitude ranges expected
        // back, after wrapping into -180 to 180.
        QTest::newRow("inside one world") << QList<double>{20, 70, 55, 150, 3} << true << QList<double>{70, 150};
        // 150 to 250 crosses 180, so it splits into 150 to 180, and 180 to 250 less 360, which is
        // -180 to -110.
        QTest::newRow("across 180 eastwards") << QList<double>{-10, 150, 40, 250, 3} << true
                                              << QList<double>{150, 180, -180, -110};
        // Starting from -210 to -110 and adding 360 gives 150 to 250, the same two ranges as the
        // eastward row.
        QTest::newRow("across 180 westwards") << QList<double>{-10, -210, 40, -110, 3} << true
                                              << QList<double>{150, 180, -180, -110};
        // 400 to 420 minus a whole turn of 360 is 40 to 60, one range.
        QTest::newRow("a whole turn further east") << QList<double>{0, 400, 10, 420, 5} << true
                                                   << QList<double>{40, 60};
        // A view wider than 360 degrees covers every longitude, so the answer is the one range
        // from -180 to 180.
        QTest::newRow("the world more than once") << QList<double>{-85, -400, 85, 400, 0} << true
                                                  << QList<double>{-180, 180};
        // Rows that must be refused: a latitude past 90, south above north, west east of east,
        // NaN, infinite or huge longitudes, and a zoom above or below what a map accepts.
        QTest::newRow("latitude past the pole") << QList<double>{-10, 0, 91, 10, 3} << false << QList<double>{};
        QTest::newRow("south above north") << QList<double>{40, 0, 30, 10, 3} << false << QList<double>{};
        QTest::newRow("west beyond east") << QList<double>{0, 20, 10, 10, 3} << false << QList<double>{};
        QTest::newRow("not a number") << QList<double>{nan, 0, 10, 10, 3} << false << QList<double>{};
        QTest::newRow("endless longitude") << QList<double>{0, -inf, 10, inf, 3} << false << QList<double>{};
        QTest::newRow("far-fetched longitude") << QList<double>{0, 1e9, 10, 1e9 + 1, 3} << false << QList<double>{};
        QTest::newRow("zoom out of range") << QList<double>{0, 0, 10, 10, 99} << false << QList<double>{};
        QTest::newRow("negative zoom") << QList<double>{0, 0, 10, 10, -1} << false << QList<double>{};
    }

    void mapViewLongitudes()
    {
        QFETCH(QList<double>, bounds);
        QFETCH(bool, accepted);
        QFETCH(QList<double>, ranges);
        // CheckedMapBounds returns no value for a refused view. The range check runs only on
        // accepted ones.
        const std::optional<MapBounds> view = CheckedMapBounds(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4]);
        QCOMPARE(view.has_value(), accepted);
        if (!view)
            return;
        QList<double> got;
        for (const LonRange &r : ViewLongitudes(view->west, view->east))
            got << r.from << r.to;
        QCOMPARE(got, ranges);
    }

    // The reader's answer for the map: the strongest events of the filter
    // inside the view, strongest first, the selected one wherever it lies.
    void readerAnswersForAView_data()
    {
        QTest::addColumn<QList<double>>("bounds");   // south, west, north, east
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("limit");
        QTest::addColumn<qint64>("alsoId");
        QTest::addColumn<QList<qint64>>("expected");
        const int all = CatalogueFilter::All;
        const int china = CatalogueFilter::China;
        const int near = CatalogueFilter::NearHome;
        // 30 days: events 1-6, 8 and 9 (7 is older).
        QTest::newRow("the world") << QList<double>{-90, -180, 90, 180} << all << 100 << qint64(0)
                                   << QList<qint64>{6, 2, 4, 9, 1, 8, 3, 5};
        QTest::newRow("the world, strongest three") << QList<double>{-90, -180, 90, 180} << all << 3 << qint64(0)
                                                    << QList<qint64>{6, 2, 4};
        // North China, 35 to 45 north and 110 to 125 east, holds 9 (4.8), 1 (4.0), 8 (3.5) and 3
        // (3.0).
        QTest::newRow("north China") << QList<double>{35, 110, 45, 125} << all << 100 << qint64(0)
                                     << QList<qint64>{9, 1, 8, 3};
        // 130 to 250 east takes in Honshu at 142.6 and California at -124.5, which is 235.5 once
        // shifted by a turn.
        QTest::newRow("the Pacific across 180") << QList<double>{30, 130, 50, 250} << all << 100 << qint64(0)
                                                << QList<qint64>{2, 5};
        QTest::newRow("the same, west of -180") << QList<double>{30, -230, 50, -110} << all << 100 << qint64(0)
                                                << QList<qint64>{2, 5};
        QTest::newRow("California a turn further east") << QList<double>{30, 220, 50, 250} << all << 100 << qint64(0)
                                                        << QList<qint64>{5};
        QTest::newRow("China only, in the Pacific view") << QList<double>{30, 130, 50, 250} << china << 100 << qint64(0)
                                                         << QList<qint64>{};
        // Luding lies outside the Pacific view, but as the selected event it is appended after the
        // events in view.
        QTest::newRow("the selected one outside the view") << QList<double>{30, 130, 50, 250} << all << 100 << qint64(4)
                                                           << QList<qint64>{2, 5, 4};
        // A selected event that the China filter hides is not added, so nothing is returned.
        QTest::newRow("the selected one the filter hides") << QList<double>{30, 130, 50, 250} << china << 100 << qint64(2)
                                                           << QList<qint64>{};
        // Near home uses the 300 km circle from f's default radius here (not set in this test).
        // Event 8 inside the box drops out, leaving 9, 1 and 3 by magnitude.
        QTest::newRow("near home: the circle, not its box") << QList<double>{-90, -180, 90, 180} << near << 100 << qint64(0)
                                                            << QList<qint64>{9, 1, 3};
        QTest::newRow("near home, strongest one") << QList<double>{-90, -180, 90, 180} << near << 1 << qint64(0)
                                                  << QList<qint64>{9};
    }

    // The reader answers asynchronously. askMap returns a generation number, and the answer must
    // carry the same number.
    void readerAnswersForAView()
    {
        QFETCH(QList<double>, bounds);
        QFETCH(int, area);
        QFETCH(int, limit);
        QFETCH(qint64, alsoId);
        QFETCH(QList<qint64>, expected);
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QVERIFY(file.add(kEvents));
        CatalogueReader reader;
        reader.setDatabasePath(file.db().databaseName());
        QSignalSpy answers(&reader, &CatalogueReader::mapRead);
        CatalogueFilter f;
        f.windowMs = 30 * kDay;
        f.area = CatalogueFilter::Area(area);
        f.home = kBeijing;
        // Zoom is fixed at 4 here, which every data row's bounds must pass.
        const std::optional<MapBounds> view = CheckedMapBounds(bounds[0], bounds[1], bounds[2], bounds[3], 4);
        QVERIFY(view);
        const quint64 generation = reader.askMap(f, kNow, *view, limit, alsoId);
        QVERIFY(answers.wait(10000));
        const CatalogueMapAnswer answer = answers.first().first().value<CatalogueMapAnswer>();
        QCOMPARE(answer.generation, generation);
        QCOMPARE(answer.ids, expected);
        // The JSON the map gets holds the same events, the Chinese place first.
        const QJsonArray list = QJsonDocument::fromJson(answer.json).array();
        QCOMPARE(list.size(), expected.size());
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject e = list.at(i).toObject();
            // JSON numbers arrive as doubles, so the id is cast back before comparing.
            QCOMPARE(qint64(e.value(QLatin1String("id")).toDouble()), expected.at(i));
            const auto fixture = std::find_if(kEvents.cbegin(), kEvents.cend(),
                                              [&](const FixtureEvent &x) { return x.id == expected.at(i); });
            // The map's label is the Chinese place when the fixture has one, otherwise the English
            // one.
            QCOMPARE(e.value(QLatin1String("place")).toString(),
                     QString::fromUtf8(*fixture->placeZh ? fixture->placeZh : fixture->place));
            QCOMPARE(e.value(QLatin1String("timeText")).toString(), BeijingTimeText(fixture->timeMs));
        }
    }

    // Questions asked one after another: only the answer to the latest is
    // handed on, for the map and for the count alike.
    void readerDropsStaleAnswers()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QVERIFY(file.add(kEvents));
        CatalogueReader reader;
        reader.setDatabasePath(file.db().databaseName());
        QSignalSpy maps(&reader, &CatalogueReader::mapRead);
        QSignalSpy counts(&reader, &CatalogueReader::countRead);
        CatalogueFilter f;
        f.windowMs = 30 * kDay;
        const MapBounds world;
        const MapBounds china{25, 95, 45, 125, 4};
        // Five questions are asked before the event loop runs, so none can be answered in between.
        // Only the last map question (the China box with the 30-day filter) and the last count
        // question (M5 and up) may be answered.
        reader.askMap(f, kNow, world, 100);
        reader.askCount(f, kNow);
        CatalogueFilter strong = f;
        strong.minMag = 5.0;
        reader.askMap(strong, kNow, world, 100);
        const quint64 lastCount = reader.askCount(strong, kNow);
        const quint64 lastMap = reader.askMap(f, kNow, china, 100);
        // Several questions have been asked, so both generation counters have moved past 1.
        QVERIFY(lastMap > 1 && lastCount > 1);
        QTRY_COMPARE(maps.size(), 1);
        QTRY_COMPARE(counts.size(), 1);
        // Answers come in the order asked: a question asked now is answered
        // after any late answer to the earlier ones.
        const quint64 check = reader.askCount(f, kNow);
        QTRY_COMPARE(counts.size(), 2);
        QCOMPARE(maps.size(), 1);
        const CatalogueMapAnswer answer = maps.first().first().value<CatalogueMapAnswer>();
        QCOMPARE(answer.generation, lastMap);
        // Inside 25 to 45 north and 95 to 125 east within 30 days: Luding 5.2, then 9, 1, 8 and 3
        // by falling magnitude.
        QCOMPARE(answer.ids, (QList<qint64>{4, 9, 1, 8, 3}));
        QCOMPARE(counts.at(0).at(0).toULongLong(), lastCount);
        QCOMPARE(counts.at(0).at(1).toInt(), 3);   // M5 and up in 30 days: 2, 4, 6
        QCOMPARE(counts.at(1).at(0).toULongLong(), check);
        // The 30-day window with no magnitude floor holds eight events: all but event 7.
        QCOMPARE(counts.at(1).at(1).toInt(), 8);
    }

    // Blocks of rows whose equal times straddle the block edges: every row
    // once, in order, and an event deep in the list is reached on demand.
    void lazyBlocksCoverEveryRowOnce()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QList<FixtureEvent> events;
        // The same layout as sortedBlocksCoverEveryRowOnce, read here in the default newest-first
        // order.
        const int total = 3 * CatalogueModel::kBlockRows + 17;
        for (int i = 0; i < total; ++i)
            events.append({i + 1, kNow - (i / 3) * kMinute, 3.0 + (i % 40) / 10.0, i % 2 == 0, 30, 100, "x", "某地"});
        QVERIFY(file.add(events));

        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        // Only the first block is loaded, and the model reports that more can be fetched.
        QCOMPARE(model.rowCount(), CatalogueModel::kBlockRows);
        QVERIFY(model.canFetchMore(QModelIndex()));

        // Id i+1 is the i-th event, and ties within each time go by ascending id, so every id sits
        // in row id-1. Id total-1 is in row total-2, and asking for it loads the block that holds
        // it.
        QCOMPARE(model.rowOfEvent(total - 1), total - 2);   // (i/3) ties: ids ascending
        QVERIFY(model.rowCount() < total + 1);

        const QList<qint64> ids = modelIds(model);
        QCOMPARE(ids.size(), total);
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), total);
        // Times fall as i rises and ties go by ascending id, so the full list must be exactly 1 to
        // total.
        for (int i = 0; i < total; ++i)
            QCOMPARE(ids.at(i), qint64(i + 1));
        QVERIFY(!model.canFetchMore(QModelIndex()));
    }

    // The database appears after the page (the writer makes it), then new and
    // revised events come: refresh() shows them.
    void refreshReadsNewAndRevisedEvents()
    {
        // The model is pointed at a path with no file yet. It must show zero rows and must not
        // create the file itself.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("catalogue.sqlite"));
        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        model.setFilter(f);
        model.setDatabasePath(path);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!QFileInfo::exists(path));   // the view makes no file of its own

        CatalogueFile file(path);
        QVERIFY(file.add(kEvents.mid(0, 3)));
        // Once the file exists, refresh() reads it without a new setDatabasePath.
        model.refresh();
        QCOMPARE(modelIds(model), (QList<qint64>{1, 2, 3}));

        // Event 20 is newest, so it goes on top. Event 2's magnitude is revised in the database
        // behind the model's back.
        QVERIFY(file.add({{20, kNow - kMinute, 4.4, true, 30, 100, "new", "新地点"}}));
        QVERIFY(file.exec(QStringLiteral("UPDATE events SET mag = 6.9 WHERE id = 2")));
        // In place: the new row goes in on top, the revised one changes; the
        // view is not reset (it keeps its selection and scroll).
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.refresh();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries parent, first and last. Both 0 means exactly one row was inserted
        // at the top.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        // One dataChanged for the revised row, and no reset, keep the view's selection and scroll.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(modelIds(model), (QList<qint64>{20, 1, 2, 3}));
        // After the insert, event 2 moved from row 1 to row 2, and it now shows the revised 6.9.
        QCOMPARE(cell(model, 2, CatalogueModel::MagColumn), QStringLiteral("6.9"));
    }

    void exportCsv()
    {
        CatalogueEvent tricky;
        tricky.id = 7;
        // 16:30:05 UTC is 00:30:05 the next day in Beijing, so the export writes both times.
        tricky.timeMs = QDateTime(QDate(2024, 5, 31), QTime(16, 30, 5), Qt::UTC).toMSecsSinceEpoch();
        tricky.lat = 39.95;
        tricky.lon = -116.3;
        tricky.depthKm = qQNaN();
        tricky.mag = 5.3;
        tricky.magType = QStringLiteral("mb");
        // The English place holds quotes, a comma and a line break, all of which the CSV quoting
        // must carry through unchanged.
        tricky.place = QStringLiteral("12 km \"N\" of Somewhere,\nRegion");
        // A Chinese place beginning with '=' would be read as a formula by a spreadsheet, so the
        // export prefixes it with an apostrophe.
        tricky.placeZh = QStringLiteral("=HYPERLINK(\"x\")四川");
        tricky.sources = QStringLiteral("CENC,USGS");
        tricky.url = QStringLiteral("https://example.org/a?b=1,2");
        tricky.distanceKm = 123.4;
        // A copy with a known depth, no distance and an English place that starts with '-'.
        CatalogueEvent plain = tricky;
        plain.id = 8;
        plain.place = QStringLiteral("-Offshore");
        plain.placeZh.clear();
        plain.depthKm = 35;
        plain.distanceKm = qQNaN();

        const QByteArray bytes = CatalogueCsv({tricky, plain});
        // The export starts with the UTF-8 byte order mark, which is cut off before parsing.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), 3);
        const QStringList header = rows.at(0);
        // Every row, the header included, has exactly 12 fields, so embedded commas and line
        // breaks did not split any field.
        QCOMPARE(header.size(), 12);
        for (const QStringList &row : rows)
            QCOMPARE(row.size(), header.size());
        const auto field = [&header](const QStringList &row, const char *name) {
            return row.value(header.indexOf(QLatin1String(name)));
        };
        QCOMPARE(field(rows.at(1), "time_utc"), QStringLiteral("2024-05-31T16:30:05.000Z"));
        QCOMPARE(field(rows.at(1), "beijing_time"), QStringLiteral("2024-06-01 00:30:05"));
        // Longitude has four decimals, depth one (35 gives 35.0), and distance none (123.4 gives
        // 123). A NaN depth or distance gives an empty field.
        QCOMPARE(field(rows.at(1), "lon"), QStringLiteral("-116.3000"));
        QCOMPARE(field(rows.at(1), "depth_km"), QString());
        QCOMPARE(field(rows.at(1), "place"), tricky.place);
        QCOMPARE(field(rows.at(1), "place_zh"), QStringLiteral("'=HYPERLINK(\"x\")四川"));
        QCOMPARE(field(rows.at(1), "url"), tricky.url);
        QCOMPARE(field(rows.at(1), "distance_km"), QStringLiteral("123"));
        QCOMPARE(field(rows.at(2), "place"), QStringLiteral("'-Offshore"));
        QCOMPARE(field(rows.at(2), "depth_km"), QStringLiteral("35.0"));
        QCOMPARE(field(rows.at(2), "distance_km"), QString());

        // Every start a spreadsheet reads as a formula is made text.
        QList<CatalogueEvent> guarded;
        // The tab and carriage return rows show that a formula is still guarded when the '=' comes
        // after a leading control character.
        const QStringList starts{QStringLiteral("=1+1"), QStringLiteral("+1"), QStringLiteral("-1"),
                                 QStringLiteral("@SUM(A1)"), QStringLiteral("\t=1+1"), QStringLiteral("\r=1+1")};
        for (const QString &start : starts) {
            CatalogueEvent e = plain;
            e.place = start;
            guarded << e;
        }
        const QList<QStringList> guardedRows = parseCsv(QString::fromUtf8(CatalogueCsv(guarded).mid(3)));
        QCOMPARE(guardedRows.size(), starts.size() + 1);
        for (int i = 0; i < starts.size(); ++i)
            QCOMPARE(field(guardedRows.at(i + 1), "place"), QLatin1Char('\'') + starts.at(i));
    }

    void exportGeoJson()
    {
        CatalogueEvent e;
        e.id = 3;
        // kNow is 12:00:00 UTC, so the time property must be that instant in ISO form with
        // milliseconds and Z.
        e.timeMs = kNow;
        e.lat = -33.5;
        e.lon = -72.0;
        e.depthKm = 25;
        e.mag = 7.1;
        e.place = QStringLiteral("offshore \"Valparaiso\"");
        e.placeZh = QStringLiteral("智利中部沿岸近海");
        e.sources = QStringLiteral("EMSC,USGS");
        CatalogueEvent noDepth = e;
        noDepth.id = 4;
        noDepth.depthKm = qQNaN();

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(CatalogueGeoJson({e, noDepth}), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.object().value(QLatin1String("type")).toString(), QStringLiteral("FeatureCollection"));
        const QJsonArray features = doc.object().value(QLatin1String("features")).toArray();
        QCOMPARE(features.size(), 2);
        const QJsonObject first = features.at(0).toObject();
        // GeoJSON orders coordinates as longitude, latitude and depth. Without a depth the third
        // element is left out, and depth_km in the properties is null.
        QCOMPARE(first.value(QLatin1String("geometry")).toObject().value(QLatin1String("coordinates")).toArray(),
                 (QJsonArray{-72.0, -33.5, 25.0}));
        const QJsonObject p = first.value(QLatin1String("properties")).toObject();
        QCOMPARE(p.value(QLatin1String("place")).toString(), e.place);
        QCOMPARE(p.value(QLatin1String("place_zh")).toString(), e.placeZh);
        QCOMPARE(p.value(QLatin1String("mag")).toDouble(), 7.1);
        QCOMPARE(p.value(QLatin1String("time")).toString(), QStringLiteral("2024-06-01T12:00:00.000Z"));
        // distanceKm was never set on this event, and the test expects it to come out as JSON
        // null.
        QVERIFY(p.value(QLatin1String("distance_km")).isNull());
        const QJsonObject second = features.at(1).toObject();
        QCOMPARE(second.value(QLatin1String("geometry")).toObject().value(QLatin1String("coordinates")).toArray(),
                 (QJsonArray{-72.0, -33.5}));
        QVERIFY(second.value(QLatin1String("properties")).toObject().value(QLatin1String("depth_km")).isNull());
    }

    // The real page in the real web view: a row selects its circle, a click on
    // a circle selects its row, a click on the map in pick mode saves the
    // home, and new events change the map in place.
    void mapAndTable()
    {
        ProgramWithCatalogue program(ProgramWithCatalogue::WithMap);
        // Checks that the leaflet copy reached the program folder before relying on the map.
        QVERIFY(QFileInfo::exists(program.dir.filePath(QStringLiteral("Plugins/Maps/leaflet/leaflet.js"))));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The page filters by the wall clock, so the events are shifted to now. Seven of them (1
        // to 5, 8 and 9) fall inside its default seven days.
        QVERIFY(program.file.add(recentEvents(now)));

        CataloguePage page;
        QSignalSpy settingsSaved(&page, &CataloguePage::settingsChanged);
        QVERIFY(showPage(page, QSize(1100, 640)));
        QVERIFY(waitForMap(page));
        QWebEngineView *view = mapWebView(page);
        QVERIFY(view);
        // The map is ready only once its page has drawn event 2, since the events arrive after the
        // page loads.
        QTRY_VERIFY(evaluate(view, QStringLiteral("quorvaneMap.circlePoint(2) !== null")).toBool());
        QCOMPARE(page.model()->rowCount(), 7);   // 7 days by default
        // A marker in the page's JavaScript state. If it is still true at the end, the new event
        // was drawn without reloading the page.
        evaluate(view, QStringLiteral("window.loadedOnce = true;"));

        // One colour means one magnitude band, in the table and on the map.
        for (const double mag : {7.3, 6.0, 5.5, 4.1, 3.0}) {
            // For each magnitude band, the colour the page's script picks must equal the one the
            // table's model uses.
            QCOMPARE(evaluate(view, QStringLiteral("quorvaneMap.colourOf(%1)").arg(mag)).toString(),
                     MagnitudeColour(mag).name());
        }
        // Leaflet's own texts are Chinese.
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('.leaflet-control-zoom-in').title")).toString(),
                 QStringLiteral("放大"));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('.leaflet-control-zoom-out').title")).toString(),
                 QStringLiteral("缩小"));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('.leaflet-control-layers-toggle').title"))
                     .toString(),
                 QStringLiteral("图层"));
        auto *legend = page.findChild<QLabel *>(QStringLiteral("Catalogue_Legend"));
        QVERIFY(legend && legend->isVisible() && legend->text().contains(QStringLiteral("震级")));

        // Table to map.
        page.table()->setCurrentIndex(page.model()->index(page.model()->loadedRowOf(4), 0));
        QTRY_COMPARE(evaluate(view, QStringLiteral("quorvaneMap.selectedId()")).toLongLong(), 4LL);

        // Map to table: a real click on the Japan circle.
        const QVariantMap at = evaluate(view, QStringLiteral("quorvaneMap.circlePoint(2)")).toMap();
        QVERIFY(!at.isEmpty());
        // QWebEngineView takes input through its focus proxy when it has one, so the click goes
        // there.
        QWidget *surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(qRound(at.value("x").toDouble()), qRound(at.value("y").toDouble())));
        QTRY_COMPARE(page.selectedEventId(), 2LL);
        QCOMPARE(evaluate(view, QStringLiteral("quorvaneMap.selectedId()")).toLongLong(), 2LL);

        // The home by clicking the map, here beside a circle (on its rim).
        auto *pick = page.findChild<QPushButton *>(QStringLiteral("Catalogue_PickHome"));
        QVERIFY(pick);
        // Pick mode turns the next map click into a home. 30.5, 104.0 is clicked here beside a
        // circle, and the click must still set the home rather than select that circle.
        pick->click();
        const QVariantMap there = evaluate(view, QStringLiteral("quorvaneMap.pagePoint(30.5, 104.0)")).toMap();
        QTest::mouseClick(surface, Qt::LeftButton, {},
                          QPoint(qRound(there.value("x").toDouble()), qRound(there.value("y").toDouble())));
        // One settingsChanged means the home was saved exactly once. The stored home must be
        // within one degree of the click.
        QTRY_COMPARE(settingsSaved.count(), 1);
        const CatalogueSettings saved = CatalogueSettings::load();
        QVERIFY(saved.home);
        QVERIFY(std::abs(saved.home->lat - 30.5) < 1.0 && std::abs(saved.home->lon - 104.0) < 1.0);
        QVERIFY(!pick->isChecked());
        // With a home set, the distance cell of row 0 is no longer empty.
        QCOMPARE(page.model()->data(page.model()->index(0, CatalogueModel::DistanceColumn)).toString().isEmpty(),
                 false);

        // A new event: the same page gains a circle.
        QVERIFY(program.file.add({{30, now - kMinute, 5.5, true, 31.0, 103.4, "Wenchuan, Sichuan, China", "四川阿坝州汶川县"}}));
        // refresh() must add event 30 to both the map and the top of the table, while the
        // selection stays on event 2.
        page.refresh();
        QTRY_VERIFY(evaluate(view, QStringLiteral("quorvaneMap.circlePoint(30) !== null")).toBool());
        QTRY_COMPARE(page.model()->eventId(0), 30LL);
        QCOMPARE(page.selectedEventId(), 2LL);
        QVERIFY(evaluate(view, QStringLiteral("window.loadedOnce === true")).toBool());
    }

    // The real page tells the sheet what it shows and gets the events there
    // only: a view of China, one across the antimeridian; an event selected
    // in the table outside the view is added to it and brought into view.
    // The count is of every shown event, whatever the map shows.
    void mapGetsOnlyItsView()
    {
        // Same setup as mapAndTable. The map shows only events inside its view, while the count
        // covers every row the filter shows.
        ProgramWithCatalogue program(ProgramWithCatalogue::WithMap);
        QVERIFY(program.file.add(recentEvents(QDateTime::currentMSecsSinceEpoch())));

        CataloguePage page;
        QSignalSpy drawn(&page, &CataloguePage::mapEventsShown);
        QVERIFY(showPage(page, QSize(1100, 640)));
        QVERIFY(waitForMap(page));
        QWebEngineView *view = mapWebView(page);
        QVERIFY(view);
        auto *count = page.findChild<QLabel *>(QStringLiteral("Catalogue_Count"));
        QVERIFY(count);
        // Seven events inside the default seven days, so the label shows 7.
        QTRY_COMPARE(count->text(), QStringLiteral("共 7 次地震"));   // 7 days by default
        // Ids drawn on the map, sorted, so they can be compared regardless of drawing order.
        const auto shownIds = [view] {
            QList<qint64> ids;
            for (const QVariant &v : evaluate(view, QStringLiteral("quorvaneMap.eventIds()")).toList())
                ids << v.toLongLong();
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        // The first report after loading is waited for and then cleared, so the next wait sees
        // only the report caused by showArea.
        QTRY_VERIFY(!drawn.isEmpty());
        drawn.clear();
        evaluate(view, QStringLiteral("quorvaneMap.showArea(25, 95, 45, 125); true"));
        QTRY_VERIFY(!drawn.isEmpty());
        // The China box, 25 to 45 north and 95 to 125 east, holds 1, 3, 4, 8 and 9. Honshu and
        // California stay off the map.
        QTRY_COMPARE(shownIds(), (QList<qint64>{1, 3, 4, 8, 9}));
        QVERIFY(page.mapBounds().west >= 80 && page.mapBounds().east <= 140);

        drawn.clear();
        // 170 to 240 east reaches California at 235.5 but stops short of Honshu's 142.6, so only
        // event 5 remains, and the view's bounds cross 180.
        evaluate(view, QStringLiteral("quorvaneMap.showArea(30, 170, 45, 240); true"));
        QTRY_VERIFY(!drawn.isEmpty());
        QTRY_COMPARE(shownIds(), (QList<qint64>{5}));
        QVERIFY(page.mapBounds().west < 180 && page.mapBounds().east > 180);
        // California's circle lies on the copy of the world in view.
        const QVariantMap at = evaluate(view, QStringLiteral("quorvaneMap.circlePoint(5)")).toMap();
        QVERIFY(!at.isEmpty());
        // The circle must be drawn on the copy of the world inside the widget, not on one a turn
        // away.
        QVERIFY2(QRect(QPoint(0, 0), view->size()).contains(QPoint(qRound(at.value("x").toDouble()), qRound(at.value("y").toDouble()))),
                 qPrintable(QStringLiteral("%1,%2").arg(at.value("x").toDouble()).arg(at.value("y").toDouble())));
        // Moving the map changes neither the count nor the table.
        QCOMPARE(count->text(), QStringLiteral("共 7 次地震"));
        QCOMPARE(page.model()->rowCount(), 7);

        // Beijing selected in the table: its circle comes and is shown.
        page.table()->setCurrentIndex(page.model()->index(page.model()->loadedRowOf(1), 0));
        QTRY_COMPARE(evaluate(view, QStringLiteral("quorvaneMap.selectedId()")).toLongLong(), 1LL);
        QTRY_VERIFY(shownIds().contains(1));
        QTRY_VERIFY(page.mapBounds().west <= 116.3 && page.mapBounds().east >= 116.3);

        // What the page says is checked: views out of range and counts that
        // are no counts are ignored. Messages are handled in order, so the
        // good count after them shows they were seen.
        const MapBounds before = page.mapBounds();
        // Feeds a message into the page channel by logging it with the prefix the page listens
        // for, as the map's own page would.
        const auto say = [view](const QString &json) {
            evaluate(view, QStringLiteral("console.info('quorvane-page-message:' + JSON.stringify(%1)); true").arg(json));
        };
        drawn.clear();
        // Three views the page must refuse: latitude -100, a zoom that is not a number, and
        // longitudes of 1e300. After these, mapBounds must be unchanged.
        say(QStringLiteral("{type: 'view', south: -100, west: 0, north: 10, east: 10, zoom: 3}"));
        say(QStringLiteral("{type: 'view', south: 0, west: 0, north: 10, east: 10, zoom: 'near'}"));
        say(QStringLiteral("{type: 'view', south: 0, west: -1e300, north: 10, east: 1e300, zoom: 3}"));
        // Three counts the page must refuse: a negative one, a fraction and 1e12. The plain 777
        // that follows is accepted, and its arrival shows the earlier messages were handled.
        say(QStringLiteral("{type: 'events', count: -1}"));
        say(QStringLiteral("{type: 'events', count: 7000.5}"));
        say(QStringLiteral("{type: 'events', count: 1e12}"));
        say(QStringLiteral("{type: 'events', count: 777}"));
        // The map's own reports (at most the 9 events there are) may come
        // between.
        const auto said = [&drawn] {
            QList<int> counts;
            for (const QList<QVariant> &signal : std::as_const(drawn))
                counts << signal.first().toInt();
            return counts;
        };
        QTRY_VERIFY(said().contains(777));
        // Every count reported must be 777 or a count from the map itself, between 0 and 9, so
        // none of the refused ones got through.
        for (const int n : said())
            QVERIFY2(n == 777 || (n >= 0 && n <= 9), qPrintable(QString::number(n)));
        QCOMPARE(page.mapBounds().south, before.south);
        QCOMPARE(page.mapBounds().west, before.west);
        QCOMPARE(page.mapBounds().east, before.east);
        QCOMPARE(page.mapBounds().zoom, before.zoom);
    }

    // Pushed messages come in bursts, each asking the sheet to refresh: the
    // rows are read again a few times a second, not once per message.
    void burstOfRefreshesReadsOnce()
    {
        // Without a map, so only the table and the reading schedule are involved.
        ProgramWithCatalogue program;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(program.file.add({{1, now - kMinute, 4.0, true, 30, 100, "x", "某地"}}));
        CataloguePage page;
        QVERIFY(showPage(page, QSize(900, 500)));
        QTRY_COMPARE(page.model()->rowCount(), 1);

        QSignalSpy resets(page.model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(page.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(page.model(), &QAbstractItemModel::dataChanged);
        QVERIFY(program.file.add({{2, now, 5.0, true, 31, 101, "y", "另一地"}}));
        // Ten thousand refresh calls in a row. None of them may read synchronously: the model
        // signals nothing until the event loop runs, and then it reads once.
        for (int i = 0; i < 10000; ++i)
            page.refresh();
        QCOMPARE(resets.count() + inserted.count() + changed.count(), 0);
        QTRY_COMPARE(page.model()->rowCount(), 2);
        QCOMPARE(page.model()->eventId(0), 2LL);
        QCOMPARE(resets.count(), 0);
        // The coalesced read inserts event 2 on top in place, with no reset.
        QCOMPARE(inserted.count(), 1);

        // Near home with no home set: the sheet says what to do, not "0".
        auto *area = page.findChild<QComboBox *>(QStringLiteral("Catalogue_Area"));
        auto *count = page.findChild<QLabel *>(QStringLiteral("Catalogue_Count"));
        QVERIFY(area && count);
        // Choosing NearHome with no home set: the count label asks for a home instead of showing a
        // count of zero.
        area->setCurrentIndex(area->findData(int(CatalogueFilter::NearHome)));
        QVERIFY(count->text().contains(QStringLiteral("请先设定住地")));
        QVERIFY(!count->text().contains(QLatin1Char('0')));
        QCOMPARE(page.model()->headerData(CatalogueModel::DistanceColumn, Qt::Horizontal).toString(),
                 QStringLiteral("距离(公里)"));

        // A click on a header that cannot sort leaves the order and its arrow.
        QHeaderView *header = page.table()->horizontalHeader();
        // Clicks the header near the left of each section. Magnitude sorts, while the place column
        // does not, and its click leaves both the model's sort and the header's arrow on
        // magnitude.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(CatalogueModel::MagColumn) + 5, header->height() / 2));
        QCOMPARE(page.model()->sortColumn(), int(CatalogueModel::MagColumn));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(CatalogueModel::PlaceColumn) + 5, header->height() / 2));
        QCOMPARE(page.model()->sortColumn(), int(CatalogueModel::MagColumn));
        QCOMPARE(header->sortIndicatorSection(), int(CatalogueModel::MagColumn));
    }

    // A broken database was set aside and a new one made under its name: the
    // sheet says where each lies and reads the new file, not the old one its
    // connection still points at.
    void replacedDatabaseIsNamedAndReadAnew()
    {
        // The file is let go of and renamed below, so it is made here, not
        // kept by a ProgramWithCatalogue.
        TestProgramDir program;
        // The connection is released and the file renamed below, so it is held by a unique_ptr
        // that can be reset at that point.
        const QString path = catalogueFilePath(program);
        const QString keptAs = program.filePath(QStringLiteral("temp/catalogue.sqlite.broken-1"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        auto file = std::make_unique<CatalogueFile>(path);
        QVERIFY(file->add({{1, now - kMinute, 4.0, true, 30, 100, "old", "旧文件"}}));
        CataloguePage page;
        QVERIFY(showPage(page, QSize(900, 500)));
        // The page first reads the old file, which holds event 1, and the notice starts hidden.
        QTRY_COMPARE(page.model()->rowCount(), 1);
        auto *notice = page.findChild<QLabel *>(QStringLiteral("Catalogue_DatabaseNotice"));
        QVERIFY(notice);
        QVERIFY(!notice->isVisible());

        // Closes and removes the fixture connection so the file can be renamed.
        file.reset();
        QVERIFY(QFile::rename(path, keptAs));
        // In WAL mode the side files belong with the main file, so they are moved when present.
        // Otherwise the new file at the old name would pick up their contents.
        for (const char *suffix : {"-wal", "-shm"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                QVERIFY(QFile::rename(path + QLatin1String(suffix), keptAs + QLatin1String(suffix)));
        }
        // A new file at the old path holding only event 7, which the page must read instead of
        // event 1.
        CatalogueFile fresh(path);
        QVERIFY(fresh.add({{7, now - kMinute, 5.0, true, 31, 101, "new", "新文件"}}));
        CatalogueDatabaseNotice replaced;
        replaced.action = CatalogueDatabaseNotice::Replaced;
        replaced.path = path;
        replaced.keptAs = keptAs;
        page.setDatabaseNotice(replaced);
        // The notice is plain text, so paths and error text show as written. It names both where
        // the broken file was kept and where the new one is.
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QVERIFY(notice->text().contains(path));
        QVERIFY(notice->text().contains(keptAs));
        // The rows come from the new file immediately on setDatabaseNotice, without waiting.
        QCOMPARE(page.model()->rowCount(), 1);
        QCOMPARE(page.model()->eventId(0), 7LL);

        CatalogueDatabaseNotice unavailable;
        unavailable.action = CatalogueDatabaseNotice::Unavailable;
        unavailable.path = path;
        // The error text holds markup, which must appear literally, since the label is plain text.
        unavailable.error = QStringLiteral("<b>disk I/O error</b>");
        page.setDatabaseNotice(unavailable);
        QVERIFY(notice->text().contains(path));
        QVERIFY(notice->text().contains(unavailable.error));
    }

    void doubleClickOpensOnlyWebPages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        // Only http and https links may be opened. A script link, a local file and an empty url
        // open nothing.
        QTest::newRow("https") << QStringLiteral("https://earthquake.example.org/event/us7000abcd") << true;
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8080/eventdetails?unid=1") << true;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("none") << QString() << false;
    }

    void doubleClickOpensOnlyWebPages()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        ProgramWithCatalogue program;
        const QByteArray urlBytes = url.toUtf8();
        // urlBytes keeps the UTF-8 url alive while add() writes it through the fixture's pointer.
        QVERIFY(program.file.add({{1, QDateTime::currentMSecsSinceEpoch() - kMinute, 4.0, true, 30, 100, "x", "某地",
                                   urlBytes.constData()}}));
        QList<QUrl> seen;
        // The hook records the url instead of opening it. It is cleared before the comparison so
        // later tests open nothing through this list.
        SetUrlOpenerHook([&seen](const QUrl &u) { seen << u; });
        CataloguePage page;
        QVERIFY(showPage(page, QSize(900, 500)));
        QTRY_COMPARE(page.model()->rowCount(), 1);
        QTableView *table = page.table();
        const QRect rect = table->visualRect(page.model()->index(0, CatalogueModel::PlaceColumn));
        // A single click selects the row first. The double click on the place cell then asks to
        // open the event's url.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        SetUrlOpenerHook({});
        QCOMPARE(seen, opened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    }

    // "开机自动启动" writes the desktop's autostart entry for this program,
    // which starts it with --autostart, and removes it; the box shows whether
    // the entry is there. An entry that cannot be written leaves the box
    // unticked and says why.
    void autostartBox_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("build folder") << QStringLiteral("portable");
        QTest::newRow("installed") << QStringLiteral("installed");
        QTest::newRow("autostart folder cannot be made") << QStringLiteral("blocked");
    }

    void autostartBox()
    {
        QFETCH(QString, mode);
        TestProgramDir program;
        // The folders go back to the plain program folder whatever happens.
        struct Restore {
            QString dir;
            ~Restore() { SetAppDir(dir); }
        } restore{program.path()};
        if (mode == QLatin1String("installed")) {
            // The installed layout starts the program by its command name and names the desktop
            // id, which the entry's Exec and Icon lines must use.
            AppFolders folders = CurrentAppFolders();
            folders.portable = false;
            folders.command = QStringLiteral("quorvane");
            folders.desktopId = QStringLiteral("org.quorvane.Quorvane");
            SetAppFolders(folders);
        }
        // The autostart folder sits under XDG_CONFIG_HOME. It is removed both as a folder and as a
        // file, so each data row starts with no entry.
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        const QString entry = folder + QStringLiteral("/quorvane.desktop");
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        // A file where the folder would go makes creating the folder impossible.
        if (mode == QLatin1String("blocked"))
            QVERIFY(WriteTestFile(folder, "a file where the folder would be"));

        // Clicks at the left edge, on the check indicator, so the box toggles as a user click
        // would.
        const auto clickBox = [](CataloguePage &page) {
            auto *box = page.findChild<QCheckBox *>(QStringLiteral("Catalogue_Autostart"));
            if (box)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->iconSize().width() / 2 + 2, box->height() / 2));
            return box;
        };
        {
            // The first page is closed at the end of this scope, so the entry is read afterwards
            // and a second page can show it.
            CataloguePage page;
            QVERIFY(showPage(page, QSize(1000, 600)));
            auto *box = page.findChild<QCheckBox *>(QStringLiteral("Catalogue_Autostart"));
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("开机自动启动"));
            QVERIFY(!box->isChecked());
            MessageBoxRecorder boxes;
            clickBox(page);
            if (mode == QLatin1String("blocked")) {
                // When the entry cannot be written, one message box mentions the setting, the box
                // stays unticked and no entry appears.
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY(boxes.texts.first().contains(QStringLiteral("开机自动启动")));
                QVERIFY(!box->isChecked());
                QVERIFY(!QFileInfo(entry).exists());
                return;
            }
            QVERIFY(boxes.texts.isEmpty());
            QVERIFY(box->isChecked());
        }
        const QByteArray text = ReadTestFile(entry);
        if (mode == QLatin1String("installed")) {
            // Installed, the entry runs the command name with --autostart and uses the desktop id
            // as its icon. From a build folder, it runs the test binary's own quoted path.
            QVERIFY2(text.contains("\nExec=quorvane --autostart\n"), text.constData());
            QVERIFY(text.contains("\nIcon=org.quorvane.Quorvane\n"));
        } else {
            QVERIFY2(text.contains("\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath())
                                   + "\" --autostart\n"),
                     text.constData());
        }
        // The desktop's own rules for entries.
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The test needs desktop-file-validate and fails if it is not installed.
        QVERIFY2(!validate.isEmpty(), "desktop-file-validate (desktop-file-utils) checks the entry");
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validate, {entry});
        QVERIFY(check.waitForFinished(10000));
        // Passes only with exit code 0 and no "error" in the merged output.
        QVERIFY2(check.exitCode() == 0 && !check.readAll().contains("error"), qPrintable(entry));

        // A later start shows the box ticked; unticking removes the entry.
        CataloguePage page;
        QVERIFY(showPage(page, QSize(1000, 600)));
        auto *box = page.findChild<QCheckBox *>(QStringLiteral("Catalogue_Autostart"));
        QVERIFY(box);
        QVERIFY(box->isChecked());
        clickBox(page);
        QVERIFY(!box->isChecked());
        QVERIFY(!QFileInfo::exists(entry));
    }

    void sourceStrip()
    {
        CataloguePage page;
        // Each state gives a key, the name shown, the time of the last success, a status and an
        // error. A time of 0 means the source has never succeeded.
        SourceState ok{QStringLiteral("usgsfeed"), QStringLiteral("USGS"), kNow, SourceState::Ok, {}};
        SourceState late{QStringLiteral("emscpush"), QStringLiteral("EMSC <推送>"), kNow, SourceState::Late, {}};
        SourceState failed{QStringLiteral("cencfeed"), QStringLiteral("CENC"), 0, SourceState::Failed,
                           QStringLiteral("连接失败: <img src=\"/dev/zero\"> 404 (Not Found)")};
        page.setSourceStates({ok, late, failed});
        // Each source gets a label named Catalogue_Source_ plus its key. A missing label gives an
        // empty text or tooltip.
        const auto text = [&page](const char *key) {
            auto *label = page.findChild<QLabel *>(QStringLiteral("Catalogue_Source_") + QLatin1String(key));
            return label ? label->text() : QString();
        };
        const auto tip = [&page](const char *key) {
            auto *label = page.findChild<QLabel *>(QStringLiteral("Catalogue_Source_") + QLatin1String(key));
            return label ? label->toolTip() : QString();
        };
        // Why a source failed, as plain text.
        QCOMPARE(tip("cencfeed"), QStringLiteral("<qt>尚无成功的更新<br>连接失败: &lt;img src=&quot;/dev/zero&quot;&gt; 404 (Not Found)</qt>"));
        QVERIFY(!tip("usgsfeed").contains(QStringLiteral("<br>")));
        QVERIFY(text("usgsfeed").contains(QStringLiteral("正常")));
        // The last update at kNow, 12:00 UTC, shows as 20:00:00 with the eight-hour offset.
        QVERIFY(text("usgsfeed").contains(QStringLiteral("20:00:00")));   // 12:00 UTC in Beijing
        QVERIFY(text("emscpush").contains(QStringLiteral("延迟")));
        // The display name with angle brackets appears escaped in the label text.
        QVERIFY(text("emscpush").contains(QStringLiteral("EMSC &lt;推送&gt;")));
        QVERIFY(text("cencfeed").contains(QStringLiteral("失败")));
        // Dropping a source from the list clears its label, while the sources still listed keep
        // theirs.
        page.setSourceStates({ok});
        QVERIFY(text("emscpush").isEmpty());
        QVERIFY(!text("usgsfeed").isEmpty());
    }
    // The feeds as their formats say, conditional requests, gzip, the push
    // service, and one quake seen by several sources a little differently.
    void standInFeeds()
    {
        StandInProcess standIn;
        // start() is false if the process never printed its ready line, which ends the test here.
        QVERIFY(standIn.start());
        const QString usgs = standIn.host("usgsfeed");
        const QString emsc = standIn.host("emscfeed");
        const QString push = standIn.host("emscpush");
        const QString cenc = standIn.host("cencfeed");
        // The feeds are plain http and the push service is a WebSocket, all on the loopback
        // address.
        QVERIFY(usgs.startsWith(QLatin1String("http://127.0.0.1:")));
        QVERIFY(emsc.startsWith(QLatin1String("http://127.0.0.1:")));
        QVERIFY(cenc.startsWith(QLatin1String("http://127.0.0.1:")));
        QVERIFY(push.startsWith(QLatin1String("ws://127.0.0.1:")));

        // The push service first, so that it sees the quakes to come.
        QWebSocket socket;
        QStringList messages;
        connect(&socket, &QWebSocket::textMessageReceived, &socket,
                [&messages](const QString &m) { messages << m; });
        socket.open(QUrl(push + QStringLiteral("/standing_order/websocket")));
        // Waits up to ten seconds for the socket to connect before any quake it should report can
        // come.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, 10000);

        QNetworkAccessManager network;
        const QString usgsUrl = usgs + QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson");
        // Quakes appear one a second, so the day feed is polled until it holds at least one
        // feature.
        QTRY_VERIFY_WITH_TIMEOUT(!QJsonDocument::fromJson(fetch(network, usgsUrl).body)
                                      .object().value(QLatin1String("features")).toArray().isEmpty(), 10000);
        const Answer day = fetch(network, usgsUrl);
        QCOMPARE(day.status, 200);
        QVERIFY(!day.etag.isEmpty() && !day.lastModified.isEmpty());
        const QJsonObject collection = QJsonDocument::fromJson(day.body).object();
        QCOMPARE(collection.value(QLatin1String("type")).toString(), QStringLiteral("FeatureCollection"));
        const QJsonArray usgsFeatures = collection.value(QLatin1String("features")).toArray();
        // Each USGS feature needs a string id, numeric mag and time, an update time no earlier
        // than five seconds before the origin, an event url on the same host, the text fields, a
        // tsunami number, and three coordinates with longitude within ±180 and latitude within
        // ±90.
        for (const QJsonValue &v : usgsFeatures) {
            const QJsonObject f = v.toObject();
            const QJsonObject p = f.value(QLatin1String("properties")).toObject();
            const QJsonArray c = f.value(QLatin1String("geometry")).toObject().value(QLatin1String("coordinates")).toArray();
            QVERIFY(f.value(QLatin1String("id")).isString());
            QVERIFY(p.value(QLatin1String("mag")).isDouble() && p.value(QLatin1String("time")).isDouble());
            QVERIFY(p.value(QLatin1String("updated")).toDouble() >= p.value(QLatin1String("time")).toDouble() - 5000);
            QVERIFY(p.value(QLatin1String("url")).toString().startsWith(usgs));
            for (const char *text : {"place", "magType", "status"})
                QVERIFY2(p.value(QLatin1String(text)).isString(), text);
            QVERIFY(p.value(QLatin1String("tsunami")).isDouble());
            QCOMPARE(c.size(), 3);
            QVERIFY(std::abs(c.at(0).toDouble()) <= 180 && std::abs(c.at(1).toDouble()) <= 90);
        }

        // Conditional requests and gzip. New quakes come every second, so a
        // pair of requests may straddle a change: such a pair is tried again.
        const auto revalidates = [&network, &usgsUrl](const QByteArray &header) {
            // Takes fresh validators, then sends them back. A 304 means nothing changed. A new
            // quake between the two requests gives 200, and QTRY repeats the pair.
            const Answer fresh = fetch(network, usgsUrl);
            const QByteArray value = header == "If-None-Match" ? fresh.etag : fresh.lastModified;
            return fetch(network, usgsUrl, {{header, value}}).status == 304;
        };
        QTRY_VERIFY_WITH_TIMEOUT(revalidates("If-None-Match"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(revalidates("If-Modified-Since"), 10000);
        // A validator that does not match must give the full 200 answer.
        QCOMPARE(fetch(network, usgsUrl, {{"If-None-Match", "\"other\""}}).status, 200);
        const Answer zipped = fetch(network, usgsUrl, {{"Accept-Encoding", "gzip"}});
        QCOMPARE(zipped.encoding, QByteArray("gzip"));
        // 1f 8b is the magic number that starts every gzip stream.
        QVERIFY(zipped.body.startsWith("\x1f\x8b"));

        // The European poll.
        const Answer query = fetch(network, emsc + QStringLiteral("/fdsnws/event/1/query?limit=5&format=json"));
        QCOMPARE(query.status, 200);
        const QJsonArray emscFeatures =
            QJsonDocument::fromJson(query.body).object().value(QLatin1String("features")).toArray();
        QCOMPARE(emscFeatures.size(), 5);
        for (const QJsonValue &v : emscFeatures) {
            const QJsonObject p = v.toObject().value(QLatin1String("properties")).toObject();
            // EMSC properties: these five as strings, these four as numbers, and the time in ISO
            // form with milliseconds.
            for (const char *text : {"unid", "time", "magtype", "flynn_region", "lastupdate"})
                QVERIFY2(p.value(QLatin1String(text)).isString(), text);
            for (const char *number : {"lat", "lon", "depth", "mag"})
                QVERIFY2(p.value(QLatin1String(number)).isDouble(), number);
            QVERIFY(QDateTime::fromString(p.value(QLatin1String("time")).toString(), Qt::ISODateWithMs).isValid());
        }

        // The quick reports: JSON in parentheses that no JSON reader takes
        // whole, numbers as strings, the list itself well formed.
        const Answer speed = fetch(network, cenc + QStringLiteral("/ajax/speedsearch?num=1"));
        QCOMPARE(speed.status, 200);
        // The CENC body is wrapped in parentheses, and even without them it is not valid JSON.
        // Only the shuju array, cut out by arrayAfter, can be parsed.
        QVERIFY(speed.body.startsWith('(') && speed.body.endsWith(')'));
        QJsonParseError whole;
        QJsonDocument::fromJson(speed.body.mid(1, speed.body.size() - 2), &whole);
        QVERIFY(whole.error != QJsonParseError::NoError);
        const QJsonArray shuju = QJsonDocument::fromJson(arrayAfter(speed.body, "shuju")).array();
        QVERIFY(!shuju.isEmpty());
        // CENC times carry no zone and are read as UTC+8.
        const QTimeZone beijing(8 * 3600);
        QList<QJsonObject> reports;
        for (const QJsonValue &v : shuju) {
            const QJsonObject item = v.toObject();
            // CENC gives every field, numbers included, as a string. The magnitude must still
            // parse as a number and the origin time as a date.
            for (const char *field : {"CATA_ID", "M", "O_TIME", "EPI_LAT", "EPI_LON", "EPI_DEPTH", "LOCATION_C"})
                QVERIFY2(item.value(QLatin1String(field)).isString(), field);
            bool ok = false;
            item.value(QLatin1String("M")).toString().toDouble(&ok);
            QVERIFY(ok);
            QVERIFY(QDateTime::fromString(item.value(QLatin1String("O_TIME")).toString(),
                                          QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
            reports << item;
        }

        // A CENC quake also in the European list: close in time and place,
        // not the same to the digit.
        const QJsonArray allEmsc = QJsonDocument::fromJson(
            fetch(network, emsc + QStringLiteral("/fdsnws/event/1/query?limit=100&format=json")).body)
            .object().value(QLatin1String("features")).toArray();
        int matched = 0;
        for (const QJsonObject &r : reports) {
            QDateTime t = QDateTime::fromString(r.value(QLatin1String("O_TIME")).toString(),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            t.setTimeZone(beijing);
            const GeoPoint at{r.value(QLatin1String("EPI_LAT")).toString().toDouble(),
                              r.value(QLatin1String("EPI_LON")).toString().toDouble()};
            for (const QJsonValue &v : allEmsc) {
                const QJsonObject p = v.toObject().value(QLatin1String("properties")).toObject();
                const qint64 emscMs = QDateTime::fromString(p.value(QLatin1String("time")).toString(),
                                                            Qt::ISODateWithMs).toMSecsSinceEpoch();
                const GeoPoint there{p.value(QLatin1String("lat")).toDouble(), p.value(QLatin1String("lon")).toDouble()};
                // Counts pairs within 60 seconds and 100 km that differ in time or in place. At
                // least one such pair must exist, so the same quake reaches several sources with
                // slightly different values.
                if (std::abs(emscMs - t.toMSecsSinceEpoch()) <= 60000 && DistanceKm(at, there) <= 100
                    && (emscMs != t.toMSecsSinceEpoch() || DistanceKm(at, there) > 0))
                    ++matched;
            }
        }
        QVERIFY(matched > 0);

        // Pushed: a new quake, then its revision.
        QTRY_VERIFY_WITH_TIMEOUT(messages.size() >= 2, 15000);
        QSet<QString> actions;
        for (const QString &m : std::as_const(messages)) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            actions << o.value(QLatin1String("action")).toString();
            const QJsonObject data = o.value(QLatin1String("data")).toObject();
            QCOMPARE(data.value(QLatin1String("type")).toString(), QStringLiteral("Feature"));
            QVERIFY(data.value(QLatin1String("properties")).toObject().value(QLatin1String("unid")).isString());
        }
        QVERIFY(actions.contains(QStringLiteral("create")));
        // A revision is sent two seconds after its quake, so an update message is awaited for up
        // to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(messages.cbegin(), messages.cend(),
                                             [](const QString &m) { return m.contains(QLatin1String("\"update\"")); }),
                                 15000);
    }
};

// Because QtWidgets headers are included, QTEST_MAIN builds a QApplication, which the pages and
// the web view need. The moc file is included because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCataloguePage)
#include "tst_cataloguepage.moc"
