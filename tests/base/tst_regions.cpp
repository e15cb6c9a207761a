// Where a point lies and what it is called: the Flinn-Engdahl regions, the
// table of their Chinese names, China's provinces and waters.
#include "base/regions/Regions.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>

// Each slot ending in _data adds rows with newRow; QtTest then runs the slot of the same name
// without the suffix once per row, reading the columns with QFETCH.
class TestRegions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void feRegionPassesTheCheckTable();
    void feRegionCellEdges_data();
    void feRegionCellEdges();
    void namesTableHasEveryRegion();
    void inChina_data();
    void inChina();
    void cencNamePlacesInChina_data();
    void cencNamePlacesInChina();
    void chineseRegionName_data();
    void chineseRegionName();
    void provinceAt_data();
    void provinceAt();
};

namespace {

// QUORVANE_SHARED_DATA must expand to a string literal, because it is pasted beside one to form
// the feregion folder's path.
QString feregionFile(const char *name)
{
    return QStringLiteral(QUORVANE_SHARED_DATA "/feregion/") + QLatin1String(name);
}

} // namespace

// Every point of the published check table, compared by the region's English
// name. The table wants the region east of the date line for a point at
// -180.0, while the rule puts -180 in the western column 180 (ambiguous on
// the line itself): that one point is the only difference allowed.
void TestRegions::feRegionPassesTheCheckTable()
{
    QFile file(feregionFile("obspy-test-flinnengdahl.csv"));
    // A missing table makes the test skip rather than fail.
    if (!file.exists())
        QSKIP("the Flinn-Engdahl check table is not beside the project");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves an empty last entry when the file ends in a newline; the blank-line
    // check below drops it.
    const QList<QByteArray> lines = file.readAll().split('\n');
    int points = 0;
    QStringList differences;
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // Fields are longitude, latitude, name. feRegion below takes latitude first, so the order
        // swaps.
        const QList<QByteArray> fields = line.split('\t');
        QCOMPARE(fields.size(), 3);
        bool lonOk = false, latOk = false;
        const double lon = fields.at(0).toDouble(&lonOk);
        const double lat = fields.at(1).toDouble(&latOk);
        QVERIFY(lonOk && latOk);
        // trimmed also drops a '\r' left by CRLF line ends.
        const QString expected = QString::fromUtf8(fields.at(2)).trimmed();
        const QString got = Regions::feRegionEnglishName(Regions::feRegion(lat, lon));
        ++points;
        // Mismatches are gathered so that one run reports all of them. The text must match the
        // allowed entry exactly; QString::arg(double) prints -180.0 as "-180".
        if (got != expected)
            differences << QStringLiteral("%1 %2: %3, expected %4").arg(lon).arg(lat).arg(got, expected);
    }
    // A file with missing or extra rows fails here even when every row it has matches.
    QCOMPARE(points, 7200);
    qInfo("%d of %d check points give the expected region", points - int(differences.size()), points);
    const QStringList allowed = {QStringLiteral("-180 -19.6: FIJI ISLANDS REGION, expected SOUTH OF FIJI ISLANDS")};
    QCOMPARE(differences, allowed);
}

void TestRegions::feRegionCellEdges_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("region");

    // At 105.5 E the rows 1 N, 0 S and 1 S lie in three different regions.
    QTest::newRow("0.5 N") << 0.5 << 105.5 << 301;               // SOUTH CHINA SEA
    // These rows expect southern latitudes to fall into rows by whole degrees: -0.5 and -0.99 stay
    // in row 0, and -1.0 starts row 1.
    QTest::newRow("0.5 S, southern row 0") << -0.5 << 105.5 << 275;
    QTest::newRow("-0.99, still row 0") << -0.99 << 105.5 << 275;
    QTest::newRow("-1.0, southern row 1") << -1.0 << 105.5 << 274;
    QTest::newRow("1.5 S") << -1.5 << 105.5 << 274;
    // Longitudes one turn further, or two turns back, must give the same region as 105.5.
    QTest::newRow("longitude a turn further") << -1.5 << 105.5 + 360.0 << 274;
    QTest::newRow("longitude a turn back") << -1.5 << 105.5 - 720.0 << 274;
    QTest::newRow("Honshu east coast") << 38.3 << 142.7 << 228;
    // Both poles must land in row 90 and not fall off the table.
    QTest::newRow("North Pole, row 90") << 90.0 << 0.0 << 633;     // LOMONOSOV RIDGE
    QTest::newRow("South Pole, row 90") << -90.0 << 0.0 << 729;    // ANTARCTICA
    // Out-of-range, NaN or infinite input gives 0, which no region has.
    QTest::newRow("latitude past the pole") << 90.5 << 0.0 << 0;
    QTest::newRow("latitude not a number") << std::numeric_limits<double>::quiet_NaN() << 10.0 << 0;
    QTest::newRow("longitude infinite") << 10.0 << std::numeric_limits<double>::infinity() << 0;
}

void TestRegions::feRegionCellEdges()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, region);
    QCOMPARE(Regions::feRegion(lat, lon), region);
}

// The table is one file people edit: 757 regions in order, the English names
// as the regionalisation spells them, and a Chinese name for each.
void TestRegions::namesTableHasEveryRegion()
{
    // Any Latin letter in a Chinese name marks it as untranslated. The regex is static so it is
    // compiled once.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList english;
    QFile names(feregionFile("names.asc"));
    // Without names.asc the English names are only checked for being non-empty.
    if (names.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : names.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                english << QString::fromLatin1(line.trimmed());
        }
        // The file must list exactly kFeRegionCount names, one per non-blank line.
        QCOMPARE(english.size(), Regions::kFeRegionCount);
    }
    QStringList missing;
    // Regions are numbered from 1, so region n pairs with english.at(n - 1).
    for (int region = 1; region <= Regions::kFeRegionCount; ++region) {
        const QString zh = Regions::feRegionChineseName(region);
        // Each gap is noted as number and name, and all are reported together by the QVERIFY2
        // below.
        if (zh.isEmpty() || zh.contains(latin))
            missing << QStringLiteral("%1 %2").arg(region).arg(zh);
        if (!english.isEmpty())
            QCOMPARE(Regions::feRegionEnglishName(region), english.at(region - 1));
        else
            QVERIFY(!Regions::feRegionEnglishName(region).isEmpty());
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    // Numbers just outside 1..757 have no Chinese name.
    QCOMPARE(Regions::feRegionChineseName(0), QString());
    QCOMPARE(Regions::feRegionChineseName(758), QString());
    // Names the quick reports use for the same regions.
    QCOMPARE(Regions::feRegionChineseName(228), QStringLiteral("日本本州东岸近海"));
    QCOMPARE(Regions::feRegionChineseName(188), QStringLiteral("洛亚蒂群岛附近海域"));
    QCOMPARE(Regions::feRegionChineseName(715), QStringLiteral("塔吉克斯坦"));
}

void TestRegions::inChina_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("cencName");
    QTest::addColumn<bool>("inside");

    // A null QString stands for a report that gives no place name.
    const QString none;
    // Off Jiangsu's coast, about 45 km out.
    QTest::newRow("Jiangsu offshore, CENC's name") << 33.06 << 121.37 << QStringLiteral("江苏盐城市东台市海域") << true;
    // The same point with and without a name: the coordinates alone already place it inside.
    QTest::newRow("Jiangsu offshore, no name") << 33.06 << 121.37 << none << true;
    QTest::newRow("150 km off Honshu's east coast") << 38.30 << 142.70 << none << false;
    // A name placing the point abroad does not bring it in.
    QTest::newRow("150 km off Honshu, CENC's foreign name") << 38.30 << 142.70 << QStringLiteral("日本本州东岸近海") << false;
    QTest::newRow("west of Kyushu") << 32.50 << 128.30 << none << false;
    // 100 km from Taiwan, 9 km from Yonaguni: Japan's side of the halfway line.
    QTest::newRow("beside Yonaguni") << 24.45 << 122.85 << none << false;
    QTest::newRow("Beijing") << 39.90 << 116.40 << none << true;
    QTest::newRow("Lhasa") << 29.65 << 91.10 << none << true;
    QTest::newRow("Taipei") << 25.03 << 121.56 << none << true;
    QTest::newRow("Haikou") << 20.03 << 110.33 << none << true;
    QTest::newRow("Hong Kong") << 22.30 << 114.17 << none << true;
    QTest::newRow("Dandong, on the border") << 40.13 << 124.38 << none << true;
    QTest::newRow("Bohai") << 38.80 << 119.80 << none << true;
    QTest::newRow("Bohai Strait") << 38.30 << 121.00 << none << true;
    QTest::newRow("off Hualien, 35 km") << 23.97 << 121.90 << none << true;
    QTest::newRow("Yellow Sea off Qingdao") << 35.80 << 120.80 << none << true;
    // Same line of latitude: 50 km out counts as inside, 200 km out does not.
    QTest::newRow("50 km off Shanghai") << 30.90 << 122.47 << none << true;
    QTest::newRow("200 km off Shanghai") << 30.90 << 124.04 << none << false;
    // Off Jiangsu along 33 N: the mask's edge lies within a few km of 100 km.
    QTest::newRow("89 km off Jiangsu") << 33.00 << 122.00 << none << true;
    QTest::newRow("110 km off Jiangsu") << 33.00 << 122.30 << none << false;
    QTest::newRow("Yellow Sea, mid-way") << 35.00 << 123.00 << none << false;
    // Inside the neighbours, 15-45 km from China's border.
    QTest::newRow("Vietnam, Lao Cai province") << 22.35 << 104.10 << none << false;
    QTest::newRow("Vietnam, Ha Giang") << 22.70 << 105.20 << none << false;
    QTest::newRow("North Korea, by the Yalu") << 40.00 << 124.60 << none << false;
    QTest::newRow("North Korea, by the Tumen") << 41.20 << 128.00 << none << false;
    QTest::newRow("Mongolia") << 44.00 << 111.00 << none << false;
    QTest::newRow("Kazakhstan, by Khorgos") << 44.15 << 80.20 << none << false;
    QTest::newRow("Kazakhstan, Zharkent district") << 45.30 << 79.90 << none << false;
    QTest::newRow("Xinjiang by the Kazakh border") << 45.00 << 81.50 << none << true;
    // Near another country's coast, though within 100 km of China's.
    QTest::newRow("Gulf of Tonkin off Quang Ninh") << 21.30 << 107.70 << none << false;
    QTest::newRow("Korea Bay off Sinuiju") << 39.60 << 124.40 << none << false;
    // Far out, only CENC's name puts it in China.
    QTest::newRow("South China Sea, no name") << 15.00 << 115.00 << none << false;
    // In these rows a name can turn an outside point inside, but a foreign name never does.
    QTest::newRow("South China Sea, CENC's name") << 15.00 << 115.00 << QStringLiteral("南海海域") << true;
    QTest::newRow("CENC's name of a Japanese coast") << 35.00 << 141.50 << QStringLiteral("日本本州东海岸远海") << false;
    // A NaN latitude is outside even though the longitude is valid.
    QTest::newRow("invalid point") << std::numeric_limits<double>::quiet_NaN() << 116.40 << none << false;
}

void TestRegions::inChina()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, cencName);
    QFETCH(bool, inside);
    QCOMPARE(Regions::inChina(lat, lon, cencName), inside);
}

void TestRegions::cencNamePlacesInChina_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inside");

    QTest::newRow("Sichuan") << QStringLiteral("四川雅安市芦山县") << true;
    QTest::newRow("Xinjiang, a prefecture") << QStringLiteral("新疆阿克苏地区温宿县") << true;
    QTest::newRow("Inner Mongolia") << QStringLiteral("内蒙古阿拉善盟阿拉善左旗") << true;
    QTest::newRow("Taiwan's waters") << QStringLiteral("台湾花莲县海域") << true;
    QTest::newRow("Taiwan Strait") << QStringLiteral("台湾海峡") << true;
    QTest::newRow("Yellow Sea") << QStringLiteral("黄海海域") << true;
    QTest::newRow("southern Yellow Sea") << QStringLiteral("南黄海") << true;
    QTest::newRow("Bohai") << QStringLiteral("渤海") << true;
    QTest::newRow("East China Sea") << QStringLiteral("东海海域") << true;
    QTest::newRow("with China in front") << QStringLiteral("中国台湾") << true;
    QTest::newRow("spaces around") << QStringLiteral("  西藏日喀则市定日县 ") << true;
    // The text of this name occurs inside the Inner Mongolia name above, so a bare substring
    // search would wrongly accept it.
    QTest::newRow("Mongolia") << QStringLiteral("蒙古") << false;
    QTest::newRow("Kyrgyzstan") << QStringLiteral("吉尔吉斯斯坦") << false;
    QTest::newRow("a Japanese coast") << QStringLiteral("日本本州东海岸远海") << false;
    // This name ends in the same character as the Bohai and East China Sea names, so that ending
    // alone must not count.
    QTest::newRow("Sea of Japan") << QStringLiteral("日本海") << false;
    // An empty name never places a point in China.
    QTest::newRow("empty") << QString() << false;
}

void TestRegions::cencNamePlacesInChina()
{
    QFETCH(QString, name);
    QFETCH(bool, inside);
    QCOMPARE(Regions::cencNamePlacesInChina(name), inside);
}

void TestRegions::chineseRegionName_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("name");

    // A region that is a part of the province adds its part.
    QTest::newRow("Aksu, southern Xinjiang") << 41.30 << 80.20 << QStringLiteral("新疆南部");
    QTest::newRow("Urumqi, northern Xinjiang") << 43.80 << 87.60 << QStringLiteral("新疆北部");
    QTest::newRow("Alxa, western Inner Mongolia") << 38.80 << 105.70 << QStringLiteral("内蒙古西部");
    // A region that is the province, or larger, leaves the province alone.
    QTest::newRow("Lushan, Sichuan") << 30.30 << 102.95 << QStringLiteral("四川");
    QTest::newRow("Lhasa") << 29.65 << 91.10 << QStringLiteral("西藏");
    QTest::newRow("Hohhot, in the north-east region") << 40.80 << 111.70 << QStringLiteral("内蒙古");
    QTest::newRow("Maqu, Gansu in the Gansu region") << 34.00 << 102.10 << QStringLiteral("甘肃");
    QTest::newRow("Yushu, Qinghai") << 33.00 << 96.90 << QStringLiteral("青海");
    QTest::newRow("Hualien, Taiwan") << 23.97 << 121.55 << QStringLiteral("台湾");
    QTest::newRow("Haikou") << 20.03 << 110.33 << QStringLiteral("海南");
    // China's waters by the nearest province.
    QTest::newRow("off Jiangsu") << 33.06 << 121.37 << QStringLiteral("江苏附近海域");
    QTest::newRow("off Qingdao") << 35.80 << 120.80 << QStringLiteral("山东附近海域");
    QTest::newRow("off Hualien") << 23.97 << 121.90 << QStringLiteral("台湾附近海域");
    // Elsewhere the region's own name.
    QTest::newRow("off Honshu") << 38.30 << 142.70 << QStringLiteral("日本本州东岸近海");
    QTest::newRow("Loyalty Islands") << -21.00 << 168.00 << QStringLiteral("洛亚蒂群岛附近海域");
    QTest::newRow("Tajikistan") << 38.56 << 68.78 << QStringLiteral("塔吉克斯坦");
    QTest::newRow("South China Sea, far out") << 15.00 << 115.00 << QStringLiteral("南海海域");
    QTest::newRow("west of Kyushu") << 32.50 << 128.30 << QStringLiteral("日本九州");
    // A latitude past the pole gives an empty name.
    QTest::newRow("invalid point") << 95.0 << 10.0 << QString();
}

void TestRegions::chineseRegionName()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, name);
    QCOMPARE(Regions::chineseRegionName(lat, lon), name);
}

void TestRegions::provinceAt_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("province");

    QTest::newRow("Chengdu") << 30.67 << 104.07 << QStringLiteral("四川");
    QTest::newRow("Chongqing") << 29.56 << 106.55 << QStringLiteral("重庆");
    QTest::newRow("Shanghai") << 31.23 << 121.47 << QStringLiteral("上海");
    QTest::newRow("Macau") << 22.19 << 113.54 << QStringLiteral("澳门");
    QTest::newRow("Zhoushan island") << 30.02 << 122.10 << QStringLiteral("浙江");
    QTest::newRow("Harbin") << 45.75 << 126.65 << QStringLiteral("黑龙江");
    QTest::newRow("Kashgar") << 39.47 << 75.99 << QStringLiteral("新疆");
    // The same point counts as inside China in the inChina rows, yet it has no province, because
    // it lies at sea.
    QTest::newRow("at sea off Shanghai") << 30.90 << 122.47 << QString();
    QTest::newRow("Ulaanbaatar") << 47.90 << 106.90 << QString();
    QTest::newRow("Hanoi") << 21.03 << 105.85 << QString();
    // The longitude wraps here as it does for feRegion.
    QTest::newRow("Chengdu a turn further east") << 30.67 << 104.07 + 360.0 << QStringLiteral("四川");
}

void TestRegions::provinceAt()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, province);
    QCOMPARE(Regions::provinceName(Regions::provinceAt(lat, lon)), province);
    // inChinaLand must be true exactly when provinceAt finds a named province.
    QCOMPARE(Regions::inChinaLand(lat, lon), !province.isEmpty());
}

QTEST_GUILESS_MAIN(TestRegions)
#include "tst_regions.moc"
