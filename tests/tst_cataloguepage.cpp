// The live catalogue sheet: its model over a real SQLite file, the exports,
// the map and the table selecting each other through the real web view, and
// the stand-in's feeds.
#include "TestEnvironment.h"

#include "base/catalogue/CatalogueSchema.h"
#include "base/catalogue/CatalogueSettings.h"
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
#include <QTableView>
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
constexpr qint64 kMinute = 60 * 1000LL;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

const GeoPoint kBeijing{39.90, 116.40};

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
    explicit CatalogueFile(const QString &path)
        : m_path(path)
        , m_name(QStringLiteral("fixture-") + QString::number(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            for (const char *statement : kCatalogueSchema)
                q.exec(QLatin1String(statement));
        }
    }
    ~CatalogueFile()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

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
            q.addBindValue(std::isnan(e.depthKm) ? QVariant() : QVariant(e.depthKm));
            q.addBindValue(e.mag);
            q.addBindValue(QStringLiteral("mb"));
            q.addBindValue(QString::fromUtf8(e.place));
            q.addBindValue(QString::fromUtf8(e.placeZh));
            q.addBindValue(QString::fromUtf8(e.url));
            q.addBindValue(e.inChina ? 1 : 0);
            q.addBindValue(e.inChina ? QStringLiteral("CENC,EMSC,USGS") : QStringLiteral("EMSC,USGS"));
            q.addBindValue(e.timeMs);
            if (!q.exec()) {
                qWarning("%s", qPrintable(q.lastError().text()));
                return false;
            }
        }
        return d.commit();
    }

    bool exec(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }

private:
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

QList<qint64> modelIds(CatalogueModel &model)
{
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.eventId(row);
    return ids;
}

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
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r')) {
            continue;
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Runs a script in the map page and waits for its value.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view->page()->runJavaScript(script, [result](const QVariant &v) {
        result->first = true;
        result->second = v;
    });
    if (!QTest::qWaitFor([result] { return result->first; }, 10000))
        qWarning("script gave no answer: %s", qPrintable(script));
    return result->second;
}

void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray encoding;
};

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
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("Stop with") || m_process.state() != QProcess::Running;
        }, 30000) && m_output.contains("Stop with");
    }
    ~StandInProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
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
    qsizetype i = text.indexOf("\"" + key + "\"");
    i = i < 0 ? -1 : text.indexOf('[', i);
    if (i < 0)
        return QByteArray();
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
        QTest::addColumn<double>("minMag");
        QTest::addColumn<qint64>("window");
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<double>("radiusKm");
        QTest::addColumn<QList<qint64>>("expected");

        const int all = CatalogueFilter::All;
        const int china = CatalogueFilter::China;
        const int near = CatalogueFilter::NearHome;
        // Equal times (3 and 4) come in ascending id.
        QTest::newRow("30 d, newest first") << 0.0 << 30 * kDay << all << false << 300.0
                                            << QList<qint64>{1, 9, 2, 3, 4, 8, 5, 6};
        QTest::newRow("7 d") << 0.0 << 7 * kDay << all << false << 300.0 << QList<qint64>{1, 9, 2, 3, 4, 8, 5};
        QTest::newRow("24 h") << 0.0 << kDay << all << false << 300.0 << QList<qint64>{1, 9, 2, 3, 4, 8};
        QTest::newRow("1 h") << 0.0 << kHour << all << false << 300.0 << QList<qint64>{1, 9, 2};
        QTest::newRow("M4.5 and up") << 4.5 << 30 * kDay << all << false << 300.0 << QList<qint64>{9, 2, 4, 6};
        QTest::newRow("China") << 0.0 << 30 * kDay << china << false << 300.0 << QList<qint64>{1, 9, 3, 4, 8};
        QTest::newRow("near home: the circle, not its box")
            << 0.0 << 30 * kDay << near << true << 300.0 << QList<qint64>{1, 9, 3};
        QTest::newRow("near home, wider, M4.5 and up")
            << 4.5 << 30 * kDay << near << true << 1800.0 << QList<qint64>{9, 4};
        QTest::newRow("near an unset home: nothing") << 0.0 << 30 * kDay << near << false << 300.0 << QList<qint64>{};
    }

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
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        QCOMPARE(modelIds(model), expected);
        QCOMPARE(model.shownCount(), expected.size());
        QList<qint64> shown;
        for (const CatalogueEvent &e : model.shownEvents())
            shown << e.id;
        QCOMPARE(shown, expected);
    }

    // What a row shows: Beijing time (past midnight of the UTC day), the
    // Chinese place before the English one, an unknown depth left empty, the
    // distance only with a home, and colours by magnitude band.
    void rowTexts()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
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
        QCOMPARE(cell(model, 0, CatalogueModel::TimeColumn), QStringLiteral("2024-06-01 00:30:05"));
        QCOMPARE(cell(model, 0, CatalogueModel::MagColumn), QStringLiteral("6.2"));
        QCOMPARE(cell(model, 0, CatalogueModel::PlaceColumn), QStringLiteral("北京市海淀区"));
        QCOMPARE(cell(model, 0, CatalogueModel::SourcesColumn), QStringLiteral("CENC,EMSC,USGS"));
        QCOMPARE(cell(model, 1, CatalogueModel::PlaceColumn), QStringLiteral("Honshu, Japan"));
        QCOMPARE(cell(model, 1, CatalogueModel::DepthColumn), QString());
        QCOMPARE(cell(model, 0, CatalogueModel::DepthColumn), QStringLiteral("10"));
        QCOMPARE(cell(model, 0, CatalogueModel::DistanceColumn), QString());

        const QVariant strong = model.data(model.index(0, 0), Qt::BackgroundRole);
        const QVariant light = model.data(model.index(1, 0), Qt::BackgroundRole);
        QVERIFY(strong.isValid() && light.isValid() && strong != light);
        QVERIFY(!model.data(model.index(2, 0), Qt::BackgroundRole).isValid());

        f.home = kBeijing;
        model.setFilter(f);
        const double km = DistanceKm(kBeijing, GeoPoint{39.95, 116.30});
        QCOMPARE(cell(model, 0, CatalogueModel::DistanceColumn), QString::number(km, 'f', 0));
        QVERIFY(cell(model, 1, CatalogueModel::DistanceColumn).toDouble() > 2000);
    }

    // Blocks of rows whose equal times straddle the block edges: every row
    // once, in order, and an event deep in the list is reached on demand.
    void lazyBlocksCoverEveryRowOnce()
    {
        QTemporaryDir dir;
        CatalogueFile file(dir.filePath(QStringLiteral("catalogue.sqlite")));
        QList<FixtureEvent> events;
        const int total = 3 * CatalogueModel::kBlockRows + 17;
        for (int i = 0; i < total; ++i)
            events.append({i + 1, kNow - (i / 3) * kMinute, 3.0 + (i % 40) / 10.0, i % 2 == 0, 30, 100, "x", "某地"});
        QVERIFY(file.add(events));

        CatalogueModel model;
        CatalogueFilter f;
        f.nowMs = kNow;
        model.setFilter(f);
        model.setDatabasePath(file.db().databaseName());
        QCOMPARE(model.rowCount(), CatalogueModel::kBlockRows);
        QVERIFY(model.canFetchMore(QModelIndex()));

        QCOMPARE(model.rowOfEvent(total - 1), total - 2);   // (i/3) ties: ids ascending
        QVERIFY(model.rowCount() < total + 1);

        const QList<qint64> ids = modelIds(model);
        QCOMPARE(ids.size(), total);
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), total);
        for (int i = 0; i < total; ++i)
            QCOMPARE(ids.at(i), qint64(i + 1));
        QVERIFY(!model.canFetchMore(QModelIndex()));
    }

    // The database appears after the page (the writer makes it), then new and
    // revised events come: refresh() shows them.
    void refreshReadsNewAndRevisedEvents()
    {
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
        model.refresh();
        QCOMPARE(modelIds(model), (QList<qint64>{1, 2, 3}));

        QVERIFY(file.add({{20, kNow - kMinute, 4.4, true, 30, 100, "new", "新地点"}}));
        QVERIFY(file.exec(QStringLiteral("UPDATE events SET mag = 6.9 WHERE id = 2")));
        model.refresh();
        QCOMPARE(modelIds(model), (QList<qint64>{20, 1, 2, 3}));
        QCOMPARE(cell(model, 2, CatalogueModel::MagColumn), QStringLiteral("6.9"));
    }

    void exportCsv()
    {
        CatalogueEvent tricky;
        tricky.id = 7;
        tricky.timeMs = QDateTime(QDate(2024, 5, 31), QTime(16, 30, 5), Qt::UTC).toMSecsSinceEpoch();
        tricky.lat = 39.95;
        tricky.lon = -116.3;
        tricky.depthKm = qQNaN();
        tricky.mag = 5.3;
        tricky.magType = QStringLiteral("mb");
        tricky.place = QStringLiteral("12 km \"N\" of Somewhere,\nRegion");
        tricky.placeZh = QStringLiteral("=HYPERLINK(\"x\")四川");
        tricky.sources = QStringLiteral("CENC,USGS");
        tricky.url = QStringLiteral("https://example.org/a?b=1,2");
        tricky.distanceKm = 123.4;
        CatalogueEvent plain = tricky;
        plain.id = 8;
        plain.place = QStringLiteral("-Offshore");
        plain.placeZh.clear();
        plain.depthKm = 35;
        plain.distanceKm = qQNaN();

        const QByteArray bytes = CatalogueCsv({tricky, plain});
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), 3);
        const QStringList header = rows.at(0);
        QCOMPARE(header.size(), 12);
        for (const QStringList &row : rows)
            QCOMPARE(row.size(), header.size());
        const auto field = [&header](const QStringList &row, const char *name) {
            return row.value(header.indexOf(QLatin1String(name)));
        };
        QCOMPARE(field(rows.at(1), "time_utc"), QStringLiteral("2024-05-31T16:30:05.000Z"));
        QCOMPARE(field(rows.at(1), "beijing_time"), QStringLiteral("2024-06-01 00:30:05"));
        QCOMPARE(field(rows.at(1), "lon"), QStringLiteral("-116.3000"));
        QCOMPARE(field(rows.at(1), "depth_km"), QString());
        QCOMPARE(field(rows.at(1), "place"), tricky.place);
        QCOMPARE(field(rows.at(1), "place_zh"), QStringLiteral("'=HYPERLINK(\"x\")四川"));
        QCOMPARE(field(rows.at(1), "url"), tricky.url);
        QCOMPARE(field(rows.at(1), "distance_km"), QStringLiteral("123"));
        QCOMPARE(field(rows.at(2), "place"), QStringLiteral("'-Offshore"));
        QCOMPARE(field(rows.at(2), "depth_km"), QStringLiteral("35.0"));
        QCOMPARE(field(rows.at(2), "distance_km"), QString());
    }

    void exportGeoJson()
    {
        CatalogueEvent e;
        e.id = 3;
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
        QCOMPARE(first.value(QLatin1String("geometry")).toObject().value(QLatin1String("coordinates")).toArray(),
                 (QJsonArray{-72.0, -33.5, 25.0}));
        const QJsonObject p = first.value(QLatin1String("properties")).toObject();
        QCOMPARE(p.value(QLatin1String("place")).toString(), e.place);
        QCOMPARE(p.value(QLatin1String("place_zh")).toString(), e.placeZh);
        QCOMPARE(p.value(QLatin1String("mag")).toDouble(), 7.1);
        QCOMPARE(p.value(QLatin1String("time")).toString(), QStringLiteral("2024-06-01T12:00:00.000Z"));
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
        TestProgramDir program;
        program.copyContent();
        copyFolder(QStringLiteral(QUORVANE_BIN_DIR "/Plugins/Maps/leaflet"),
                   program.filePath(QStringLiteral("Plugins/Maps/leaflet")));
        QVERIFY(QFileInfo::exists(program.filePath(QStringLiteral("Plugins/Maps/leaflet/leaflet.js"))));
        const QString path = program.filePath(QStringLiteral("temp/catalogue.sqlite"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        CatalogueFile file(path);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QList<FixtureEvent> events;
        for (const FixtureEvent &e : kEvents) {
            FixtureEvent recent = e;
            recent.timeMs = now - (kNow - e.timeMs);
            events << recent;
        }
        QVERIFY(file.add(events));

        CataloguePage page;
        QSignalSpy settingsSaved(&page, &CataloguePage::settingsChanged);
        page.resize(1100, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY_WITH_TIMEOUT(page.isMapReady(), 60000);
        auto *view = qobject_cast<QWebEngineView *>(page.mapView()->engineView());
        QVERIFY(view);
        QTRY_VERIFY(evaluate(view, QStringLiteral("quorvaneMap.circlePoint(2) !== null")).toBool());
        QCOMPARE(page.model()->rowCount(), 7);   // 7 days by default
        evaluate(view, QStringLiteral("window.loadedOnce = true;"));

        // Table to map.
        page.table()->setCurrentIndex(page.model()->index(page.model()->loadedRowOf(4), 0));
        QTRY_COMPARE(evaluate(view, QStringLiteral("quorvaneMap.selectedId()")).toLongLong(), 4LL);

        // Map to table: a real click on the Japan circle.
        const QVariantMap at = evaluate(view, QStringLiteral("quorvaneMap.circlePoint(2)")).toMap();
        QVERIFY(!at.isEmpty());
        QWidget *surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(qRound(at.value("x").toDouble()), qRound(at.value("y").toDouble())));
        QTRY_COMPARE(page.selectedEventId(), 2LL);
        QCOMPARE(evaluate(view, QStringLiteral("quorvaneMap.selectedId()")).toLongLong(), 2LL);

        // The home by clicking the map, here beside a circle (on its rim).
        auto *pick = page.findChild<QPushButton *>(QStringLiteral("Catalogue_PickHome"));
        QVERIFY(pick);
        pick->click();
        const QVariantMap there = evaluate(view, QStringLiteral("quorvaneMap.pagePoint(30.5, 104.0)")).toMap();
        QTest::mouseClick(surface, Qt::LeftButton, {},
                          QPoint(qRound(there.value("x").toDouble()), qRound(there.value("y").toDouble())));
        QTRY_COMPARE(settingsSaved.count(), 1);
        const CatalogueSettings saved = CatalogueSettings::load();
        QVERIFY(saved.home);
        QVERIFY(std::abs(saved.home->lat - 30.5) < 1.0 && std::abs(saved.home->lon - 104.0) < 1.0);
        QVERIFY(!pick->isChecked());
        QCOMPARE(page.model()->data(page.model()->index(0, CatalogueModel::DistanceColumn)).toString().isEmpty(),
                 false);

        // A new event: the same page gains a circle.
        QVERIFY(file.add({{30, now - kMinute, 5.5, true, 31.0, 103.4, "Wenchuan, Sichuan, China", "四川阿坝州汶川县"}}));
        page.refresh();
        QTRY_VERIFY(evaluate(view, QStringLiteral("quorvaneMap.circlePoint(30) !== null")).toBool());
        QCOMPARE(page.model()->eventId(0), 30LL);
        QCOMPARE(page.selectedEventId(), 2LL);
        QVERIFY(evaluate(view, QStringLiteral("window.loadedOnce === true")).toBool());
    }

    void doubleClickOpensOnlyWebPages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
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
        TestProgramDir program;
        const QString path = program.filePath(QStringLiteral("temp/catalogue.sqlite"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        CatalogueFile file(path);
        const QByteArray urlBytes = url.toUtf8();
        QVERIFY(file.add({{1, QDateTime::currentMSecsSinceEpoch() - kMinute, 4.0, true, 30, 100, "x", "某地",
                           urlBytes.constData()}}));
        QList<QUrl> seen;
        SetUrlOpenerHook([&seen](const QUrl &u) { seen << u; });
        CataloguePage page;
        page.resize(900, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.model()->rowCount(), 1);
        QTableView *table = page.table();
        const QRect rect = table->visualRect(page.model()->index(0, CatalogueModel::PlaceColumn));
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
            AppFolders folders = CurrentAppFolders();
            folders.portable = false;
            folders.command = QStringLiteral("quorvane");
            folders.desktopId = QStringLiteral("org.quorvane.Quorvane");
            SetAppFolders(folders);
        }
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        const QString entry = folder + QStringLiteral("/quorvane.desktop");
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        if (mode == QLatin1String("blocked"))
            QVERIFY(WriteTestFile(folder, "a file where the folder would be"));

        const auto clickBox = [](CataloguePage &page) {
            auto *box = page.findChild<QCheckBox *>(QStringLiteral("Catalogue_Autostart"));
            if (box)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->iconSize().width() / 2 + 2, box->height() / 2));
            return box;
        };
        {
            CataloguePage page;
            page.resize(1000, 600);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            auto *box = page.findChild<QCheckBox *>(QStringLiteral("Catalogue_Autostart"));
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("开机自动启动"));
            QVERIFY(!box->isChecked());
            MessageBoxRecorder boxes;
            clickBox(page);
            if (mode == QLatin1String("blocked")) {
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
            QVERIFY2(text.contains("\nExec=quorvane --autostart\n"), text.constData());
            QVERIFY(text.contains("\nIcon=org.quorvane.Quorvane\n"));
        } else {
            QVERIFY2(text.contains("\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath())
                                   + "\" --autostart\n"),
                     text.constData());
        }
        // The desktop's own rules for entries.
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validate.isEmpty(), "desktop-file-validate (desktop-file-utils) checks the entry");
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validate, {entry});
        QVERIFY(check.waitForFinished(10000));
        QVERIFY2(check.exitCode() == 0 && !check.readAll().contains("error"), qPrintable(entry));

        // A later start shows the box ticked; unticking removes the entry.
        CataloguePage page;
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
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
        SourceState ok{QStringLiteral("usgsfeed"), QStringLiteral("USGS"), kNow, SourceState::Ok};
        SourceState late{QStringLiteral("emscpush"), QStringLiteral("EMSC <推送>"), kNow, SourceState::Late};
        SourceState failed{QStringLiteral("cencfeed"), QStringLiteral("CENC"), 0, SourceState::Failed};
        page.setSourceStates({ok, late, failed});
        const auto text = [&page](const char *key) {
            auto *label = page.findChild<QLabel *>(QStringLiteral("Catalogue_Source_") + QLatin1String(key));
            return label ? label->text() : QString();
        };
        QVERIFY(text("usgsfeed").contains(QStringLiteral("正常")));
        QVERIFY(text("usgsfeed").contains(QStringLiteral("20:00:00")));   // 12:00 UTC in Beijing
        QVERIFY(text("emscpush").contains(QStringLiteral("延迟")));
        QVERIFY(text("emscpush").contains(QStringLiteral("EMSC &lt;推送&gt;")));
        QVERIFY(text("cencfeed").contains(QStringLiteral("失败")));
        page.setSourceStates({ok});
        QVERIFY(text("emscpush").isEmpty());
        QVERIFY(!text("usgsfeed").isEmpty());
    }
    // The feeds as their formats say, conditional requests, gzip, the push
    // service, and one quake seen by several sources a little differently.
    void standInFeeds()
    {
        StandInProcess standIn;
        QVERIFY(standIn.start());
        const QString usgs = standIn.host("usgsfeed");
        const QString emsc = standIn.host("emscfeed");
        const QString push = standIn.host("emscpush");
        const QString cenc = standIn.host("cencfeed");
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
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, 10000);

        QNetworkAccessManager network;
        const QString usgsUrl = usgs + QStringLiteral("/earthquakes/feed/v1.0/summary/2.5_day.geojson");
        QTRY_VERIFY_WITH_TIMEOUT(!QJsonDocument::fromJson(fetch(network, usgsUrl).body)
                                      .object().value(QLatin1String("features")).toArray().isEmpty(), 10000);
        const Answer day = fetch(network, usgsUrl);
        QCOMPARE(day.status, 200);
        QVERIFY(!day.etag.isEmpty() && !day.lastModified.isEmpty());
        const QJsonObject collection = QJsonDocument::fromJson(day.body).object();
        QCOMPARE(collection.value(QLatin1String("type")).toString(), QStringLiteral("FeatureCollection"));
        const QJsonArray usgsFeatures = collection.value(QLatin1String("features")).toArray();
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
            const Answer fresh = fetch(network, usgsUrl);
            const QByteArray value = header == "If-None-Match" ? fresh.etag : fresh.lastModified;
            return fetch(network, usgsUrl, {{header, value}}).status == 304;
        };
        QTRY_VERIFY_WITH_TIMEOUT(revalidates("If-None-Match"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(revalidates("If-Modified-Since"), 10000);
        QCOMPARE(fetch(network, usgsUrl, {{"If-None-Match", "\"other\""}}).status, 200);
        const Answer zipped = fetch(network, usgsUrl, {{"Accept-Encoding", "gzip"}});
        QCOMPARE(zipped.encoding, QByteArray("gzip"));
        QVERIFY(zipped.body.startsWith("\x1f\x8b"));

        // The European poll.
        const Answer query = fetch(network, emsc + QStringLiteral("/fdsnws/event/1/query?limit=5&format=json"));
        QCOMPARE(query.status, 200);
        const QJsonArray emscFeatures =
            QJsonDocument::fromJson(query.body).object().value(QLatin1String("features")).toArray();
        QCOMPARE(emscFeatures.size(), 5);
        for (const QJsonValue &v : emscFeatures) {
            const QJsonObject p = v.toObject().value(QLatin1String("properties")).toObject();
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
        QVERIFY(speed.body.startsWith('(') && speed.body.endsWith(')'));
        QJsonParseError whole;
        QJsonDocument::fromJson(speed.body.mid(1, speed.body.size() - 2), &whole);
        QVERIFY(whole.error != QJsonParseError::NoError);
        const QJsonArray shuju = QJsonDocument::fromJson(arrayAfter(speed.body, "shuju")).array();
        QVERIFY(!shuju.isEmpty());
        const QTimeZone beijing(8 * 3600);
        QList<QJsonObject> reports;
        for (const QJsonValue &v : shuju) {
            const QJsonObject item = v.toObject();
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
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(messages.cbegin(), messages.cend(),
                                             [](const QString &m) { return m.contains(QLatin1String("\"update\"")); }),
                                 15000);
    }
};

QTEST_MAIN(TestCataloguePage)
#include "tst_cataloguepage.moc"
