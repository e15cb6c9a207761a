// The offline base map in the China map page: the delivered template, filled
// as a refresh fills it, shown in the program's real web view.

#include "LoopbackServer.h"
#include "TestEnvironment.h"
#include "china/ChinaPageText.h"
#include "eew/EewBaseMap.h"
#include "platform/controls/BrowserView.h"
#include "platform/text/AnsiText.h"
#include "support/Unit_Function.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

namespace {

// Every request of every page, as the engine asks for it.
class RequestLog : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        QMutexLocker lock(&m_mutex);
        m_urls.append(info.requestUrl());
    }

    QList<QUrl> urls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_urls;
    }

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_urls;
};

// The site's map script, as the refresh cuts it: quakes drawn on the global
// Leaflet map, at four cities.
const char kCutScript[] = "function showMap() {\n"
                          "  var cities = [[39.90, 116.40], [30.66, 104.07], [29.65, 91.13], [25.03, 121.56]];\n"
                          "  for (var i = 0; i < cities.length; i++)\n"
                          "    L.circleMarker(cities[i], {radius: 6, stroke: false, fillColor: '#ff0000',"
                          " fillOpacity: 1, className: 'quake'}).addTo(map);\n"
                          "}\n";

} // namespace

class TestBaseMap : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgramDir> m_dir;
    RequestLog *m_log = nullptr;
    std::unique_ptr<BrowserView> m_view;
    LoopbackServer m_server;

    QVariant evaluate(const QString &script)
    {
        auto result = std::make_shared<QVariant>();
        auto done = std::make_shared<bool>(false);
        auto *engine = qobject_cast<QWebEngineView *>(m_view->engineView());
        engine->page()->runJavaScript(script, [result, done](const QVariant &value) {
            *result = value;
            *done = true;
        });
        if (!QTest::qWaitFor([done] { return *done; }, 10000))
            return QStringLiteral("<no answer>");
        return *result;
    }

    // What the user sees.
    QImage shot() const { return m_view->engineView()->grab().toImage(); }

    // Where a place is in the view.
    QPoint placeInView(double lat, double lng)
    {
        const QStringList xy = evaluate(QStringLiteral("(function () {"
                                                       "  var p = map.latLngToContainerPoint([%1, %2]);"
                                                       "  var r = map.getContainer().getBoundingClientRect();"
                                                       "  return Math.round(r.left + p.x) + ',' + Math.round(r.top + p.y);"
                                                       "})()")
                                            .arg(lat)
                                            .arg(lng))
                                   .toString()
                                   .split(QLatin1Char(','));
        return xy.size() == 2 ? QPoint(xy.at(0).toInt(), xy.at(1).toInt()) : QPoint(-1, -1);
    }

    // The colour most of the pixels around `at` have: lines and names
    // crossing the spot do not change it.
    static QColor dominantColour(const QImage &image, const QPoint &at, int radius = 6)
    {
        QMap<QRgb, int> counts;
        for (int y = at.y() - radius; y <= at.y() + radius; ++y) {
            for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
                if (image.rect().contains(x, y))
                    ++counts[image.pixel(x, y)];
            }
        }
        QRgb best = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        return QColor::fromRgb(best);
    }

    // The middle of the map, away from its controls.
    static QImage middle(const QImage &image)
    {
        return image.copy(image.rect().adjusted(image.width() / 5, image.height() / 5, -image.width() / 5,
                                                -image.height() / 5));
    }

private Q_SLOTS:
    void initTestCase()
    {
        PrepareTestEnvironment();
        const QString leaflet = QStringLiteral(QUORVANE_BIN_DIR "/Plugins/ChinaEarthquakeMap/leaflet");
        if (!QFileInfo::exists(leaflet + QStringLiteral("/leaflet.js")))
            QSKIP("the map library was not copied beside the template (libjs-leaflet missing)");
        QVERIFY(m_server.listen());
        m_log = new RequestLog(this);
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(m_log);

        m_dir = std::make_unique<TestProgramDir>();
        m_dir->copyContent();
        QDirIterator it(leaflet, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            QVERIFY(WriteTestFile(m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/leaflet/")
                                                  + QDir(leaflet).relativeFilePath(from)),
                                  ReadTestFile(from)));
        }

        // As a refresh makes the page: the template with the cut script and
        // the time, written as UTF-8 with its mark.
        QByteArray pageTemplate;
        ReadUtf8File(m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/MB.htm")), pageTemplate);
        QVERIFY(pageTemplate.contains("<|--ABC--|>"));
        QVERIFY(pageTemplate.contains("<|--Time--|>"));
        const QString page = m_dir->filePath(QStringLiteral("Plugins/ChinaEarthquakeMap/ChinaEarthquakeMap.htm"));
        WriteUtf8File(ChinaPageText::FillMapTemplate(pageTemplate, kCutScript, "2026-12-14 10:00:00"), page);

        m_view = std::make_unique<BrowserView>();
        // As the China map sheet's view: the online tiles may be switched on.
        m_view->setRemoteContent(true);
        m_view->resize(1000, 700);
        m_view->show();
        QSignalSpy loaded(m_view.get(), &BrowserView::downloadComplete);
        m_view->navigateToFile(page);
        QVERIFY(loaded.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.querySelectorAll('path.quake').length")).toInt(), 4,
                                  10000);
    }

    void cleanupTestCase()
    {
        m_view.reset();
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    }

    // As the page first shows, before anything moves the map: the sea, the
    // other countries and China's provinces each in their colour.
    void drawsLandAndSea_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("Pacific") << 20.0 << 128.0 << QColor(0xc8, 0xdb, 0xeb);
        QTest::newRow("Mongolia") << 46.8 << 103.0 << QColor(0xf0, 0xee, 0xe7);
        QTest::newRow("Qinghai") << 35.5 << 96.0 << QColor(0xf7, 0xf1, 0xe1);
    }

    void drawsLandAndSea()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(QColor, colour);
        QTRY_COMPARE(dominantColour(shot(), placeInView(lat, lng)), colour);
    }

    // The base layer's provinces, each with its Chinese name, and the world
    // around them.
    void holdsChinaAndTheWorld()
    {
        QCOMPARE(evaluate(QStringLiteral("quakeBaseMap.provinces.getLayers().length")).toInt(), 34);
        QStringList names
            = evaluate(QStringLiteral("quakeBaseMap.provinces.getLayers().map(function (l) {"
                                      " return l.feature.properties.name; }).sort().join(' ')"))
                  .toString()
                  .split(QLatin1Char(' '));
        QStringList expected = QStringLiteral("北京 天津 河北 山西 内蒙古 辽宁 吉林 黑龙江 上海 江苏 浙江 安徽 福建 江西 "
                                              "山东 河南 湖北 湖南 广东 广西 海南 重庆 四川 贵州 云南 西藏 陕西 甘肃 "
                                              "青海 宁夏 新疆 台湾 香港 澳门")
                                   .split(QLatin1Char(' '));
        std::sort(expected.begin(), expected.end());
        names.sort();
        QCOMPARE(names, QStringList(expected));
        QVERIFY(evaluate(QStringLiteral("quakeBaseMap.countries.getLayers().length")).toInt() > 200);
        QVERIFY(evaluate(QStringLiteral("quakeBaseMap.coast.getLayers().length")).toInt() > 0);
    }

    // The page and the warning window's map read the same packed files with
    // readers of their own: both find every ring and every point.
    void pageAndWindowReadTheSameShapes()
    {
        const std::shared_ptr<EewBaseMapData> map = EewBaseMap::load(m_dir->filePath(QStringLiteral("Plugins/Maps/data")));
        QVERIFY2(map->error.isEmpty(), qPrintable(map->error));
        const struct {
            const char *name;
            const EewBaseMapLayer *layer;
        } layers[] = {{"countries", &map->countries}, {"provinces", &map->provinces}, {"coast", &map->coast}};
        for (const auto &l : layers) {
            const QString set = QStringLiteral("quakeBaseMap.") + QLatin1String(l.name);
            QCOMPARE(evaluate(set + QStringLiteral("._ringStart.length - 1")).toInt(), l.layer->lineCount());
            QCOMPARE(evaluate(set + QStringLiteral("._ringStart[%1._ringStart.length - 1]").arg(set)).toInt(),
                     l.layer->pointCount());
            // The last point of the last ring, in degrees.
            const QString last = QStringLiteral("(function (s) { var l = s.getLayers(), g = l[l.length - 1].feature.geometry;"
                                                " var c = g.coordinates; while (typeof c[0][0] !== 'number') c = c[c.length - 1];"
                                                " return c[c.length - 1].join(','); })(%1)")
                                     .arg(set);
            const qsizetype n = l.layer->points.size();
            QCOMPARE(evaluate(last).toString(),
                     QStringLiteral("%1,%2").arg(double(l.layer->points[n - 2])).arg(double(l.layer->points[n - 1])));
        }
    }

    // Each city lies in its own province of the data, and its quake marker
    // is what the user sees there, above the base map.
    void quakesOnTopInTheirProvince_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<QString>("province");
        QTest::newRow("Beijing") << 39.90 << 116.40 << QStringLiteral("CN.BJ");
        QTest::newRow("Chengdu") << 30.66 << 104.07 << QStringLiteral("CN.SC");
        QTest::newRow("Lhasa") << 29.65 << 91.13 << QStringLiteral("CN.XZ");
        QTest::newRow("Taipei") << 25.03 << 121.56 << QStringLiteral("CN.TW");
    }

    void quakesOnTopInTheirProvince()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(QString, province);
        const QString containing = evaluate(QStringLiteral(
            "(function (x, y) {"
            "  function inRing(r) { var c = false;"
            "    for (var i = 0, j = r.length - 1; i < r.length; j = i++)"
            "      if ((r[i][1] > y) != (r[j][1] > y) && x < (r[j][0] - r[i][0]) * (y - r[i][1]) / (r[j][1] - r[i][1]) + r[i][0])"
            "        c = !c;"
            "    return c; }"
            "  var found = [];"
            "  quakeBaseMap.provinces.getLayers().forEach(function (l) {"
            "    l.feature.geometry.coordinates.forEach(function (polygon) {"
            "      if (inRing(polygon[0]) && !polygon.slice(1).some(inRing)) found.push(l.feature.properties.code); });"
            "  });"
            "  return found.join(' ');"
            "})(%1, %2)").arg(lng).arg(lat)).toString();
        QCOMPARE(containing, province);

        // Where the base map is busiest: borders and names all around.
        evaluate(QStringLiteral("map.setView([%1, %2], 7, {animate: false}); true").arg(lat).arg(lng));
        QTRY_COMPARE(shot().pixelColor(placeInView(lat, lng)), QColor(255, 0, 0));
    }

    // Names of the large provinces at the page's first zoom, of the small
    // ones only closer in.
    void labelsFollowTheZoom()
    {
        const QString shown = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.basemap-label'),"
                                             " function (e) { return e.textContent; }).join(' ')");
        evaluate(QStringLiteral("map.setView([35, 105], 4, {animate: false}); true"));
        QTRY_VERIFY(evaluate(shown).toString().contains(QStringLiteral("四川")));
        // A name that goes fades out first.
        QTRY_VERIFY(!evaluate(shown).toString().contains(QStringLiteral("北京")));
        evaluate(QStringLiteral("map.setView([39.9, 116.4], 6, {animate: false}); true"));
        QTRY_VERIFY(evaluate(shown).toString().contains(QStringLiteral("北京")));
    }

    // The online tiles are off until the user switches them on; a tile that
    // fails shows the base map through, not an empty square.
    void failedTilesShowTheBaseMap()
    {
        QCOMPARE(evaluate(QStringLiteral("map.hasLayer(quakeBaseMap.online)")).toBool(), false);
        QCOMPARE(evaluate(QStringLiteral("document.querySelectorAll('.leaflet-tile').length")).toInt(), 0);

        // The view shows the new place once Taipei's quake is drawn there.
        evaluate(QStringLiteral("map.setView([30, 120], 5, {animate: false}); true"));
        const QPoint taipei = placeInView(25.03, 121.56);
        QTRY_COMPARE(shot().pixelColor(taipei), QColor(255, 0, 0));
        QImage before;
        QTRY_VERIFY((before = middle(shot())) == middle(shot()));
        evaluate(QStringLiteral("window.tileErrors = 0;"
                                "quakeBaseMap.online.on('tileerror', function () { window.tileErrors++; });"
                                "quakeBaseMap.online.setUrl('%1/tiles/{z}/{x}/{y}.png');"
                                "quakeBaseMap.online.addTo(map); true")
                     .arg(m_server.baseUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(QStringLiteral("window.tileErrors > 0 && window.tileErrors =="
                                                         " document.querySelectorAll('.leaflet-tile').length"))
                                     .toBool(),
                                 10000);
        QVERIFY(m_server.totalRequests() > 0);
        QTRY_COMPARE(middle(shot()), before);
        evaluate(QStringLiteral("map.removeLayer(quakeBaseMap.online); true"));
    }

    // Everything the page loaded came from the program's folder or from
    // 127.0.0.1; the base map's files among them.
    void nothingLeftTheMachine()
    {
        const QString folder = QDir(m_dir->path()).canonicalPath() + QLatin1Char('/');
        bool baseMapLoaded = false;
        for (const QUrl &url : m_log->urls()) {
            if (url.isLocalFile()) {
                const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
                QVERIFY2(path.startsWith(folder), qPrintable(url.toString()));
                baseMapLoaded = baseMapLoaded || path.endsWith(QLatin1String("/Plugins/Maps/data/provinces.js"));
            } else {
                QVERIFY2(url.host() == QLatin1String("127.0.0.1"), qPrintable(url.toString()));
            }
        }
        QVERIFY(baseMapLoaded);
    }
};

QTEST_MAIN(TestBaseMap)
#include "tst_basemap.moc"
