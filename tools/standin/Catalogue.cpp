#include "Catalogue.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

struct Place {
    const char *name;
    double latitude;
    double longitude;
    int depthMin;
    int depthMax;
    bool domestic;
    const char *town;     // the English town the international feeds name
    const char *region;   // the Flynn region the European feed names
};

// Seismically busy places, about where the quakes happen.
constexpr Place kPlaces[] = {
    {"新疆喀什地区伽师县", 39.62, 77.18, 8, 25, true, "Jiashi, China", "SOUTHERN XINJIANG, CHINA"},
    {"新疆阿克苏地区乌什县", 41.26, 78.63, 10, 22, true, "Wushi, China", "SOUTHERN XINJIANG, CHINA"},
    {"新疆和田地区于田县", 36.15, 81.52, 10, 20, true, "Yutian, China", "SOUTHERN XINJIANG, CHINA"},
    {"四川甘孜州泸定县", 29.59, 102.08, 10, 16, true, "Luding, China", "SICHUAN, CHINA"},
    {"四川阿坝州九寨沟县", 33.20, 103.82, 10, 20, true, "Jiuzhaigou, China", "NORTHERN SICHUAN, CHINA"},
    {"四川宜宾市珙县", 28.39, 104.81, 5, 12, true, "Gongxian, China", "SICHUAN, CHINA"},
    {"云南大理州漾濞县", 25.67, 99.87, 8, 12, true, "Yangbi, China", "YUNNAN, CHINA"},
    {"云南昭通市永善县", 28.21, 103.63, 8, 14, true, "Yongshan, China", "YUNNAN, CHINA"},
    {"云南保山市隆阳区", 25.41, 98.96, 8, 12, true, "Baoshan, China", "MYANMAR-CHINA BORDER REGION"},
    {"西藏日喀则市定日县", 28.50, 87.45, 10, 20, true, "Tingri, China", "WESTERN XIZANG"},
    {"西藏那曲市尼玛县", 32.75, 86.60, 8, 15, true, "Nyima, China", "WESTERN XIZANG"},
    {"青海海西州茫崖市", 38.27, 90.91, 8, 12, true, "Mangnai, China", "NORTHERN QINGHAI, CHINA"},
    {"青海果洛州玛多县", 34.59, 98.34, 10, 17, true, "Madoi, China", "SOUTHERN QINGHAI, CHINA"},
    {"甘肃临夏州积石山县", 35.70, 102.79, 10, 12, true, "Jishishan, China", "GANSU, CHINA"},
    {"甘肃张掖市肃南县", 38.46, 100.87, 8, 12, true, "Sunan, China", "GANSU, CHINA"},
    {"台湾花莲县海域", 23.81, 121.74, 10, 30, true, "Hualien City, Taiwan", "TAIWAN REGION"},
    {"河北唐山市古冶区", 39.73, 118.44, 8, 12, true, "Tangshan, China", "NORTHEASTERN CHINA"},
    {"吉林松原市宁江区", 45.27, 124.71, 8, 12, true, "Songyuan, China", "NORTHEASTERN CHINA"},
    {"内蒙古阿拉善盟阿拉善左旗", 39.53, 105.52, 10, 15, true, "Bayan Hot, China", "WESTERN NEI MONGOL, CHINA"},
    {"日本本州东海岸近海", 38.10, 142.60, 20, 60, false, "Namie, Japan", "NEAR EAST COAST OF HONSHU, JAPAN"},
    {"日本九州岛", 32.75, 130.76, 10, 40, false, "Kumamoto, Japan", "KYUSHU, JAPAN"},
    {"印度尼西亚苏门答腊岛北部", 2.50, 96.00, 10, 80, false, "Sinabang, Indonesia", "NORTHERN SUMATRA, INDONESIA"},
    {"印度尼西亚爪哇岛南部海域", -9.20, 110.50, 20, 90, false, "Pelabuhanratu, Indonesia", "SOUTH OF JAVA, INDONESIA"},
    {"菲律宾棉兰老岛", 7.00, 126.50, 20, 120, false, "Cotabato, Philippines", "MINDANAO, PHILIPPINES"},
    {"巴布亚新几内亚新不列颠地区", -5.50, 151.50, 30, 90, false, "Kimbe, Papua New Guinea", "NEW BRITAIN REGION, P.N.G."},
    {"瓦努阿图群岛", -16.00, 168.00, 20, 200, false, "Port-Olry, Vanuatu", "VANUATU"},
    {"斐济群岛地区", -17.90, -178.50, 350, 620, false, "Ndoi Island, Fiji", "FIJI REGION"},
    {"汤加群岛", -20.00, -175.00, 20, 250, false, "Neiafu, Tonga", "TONGA"},
    {"新西兰北岛", -38.50, 176.50, 10, 80, false, "Taupo, New Zealand", "NORTH ISLAND OF NEW ZEALAND"},
    {"堪察加东岸近海", 52.50, 160.00, 20, 60, false, "Petropavlovsk-Kamchatsky, Russia", "OFF EAST COAST OF KAMCHATKA"},
    {"阿拉斯加南部", 60.00, -152.00, 40, 120, false, "Anchorage, Alaska", "SOUTHERN ALASKA"},
    {"美国加利福尼亚州北部", 40.30, -124.50, 5, 20, false, "Petrolia, CA", "OFFSHORE NORTHERN CALIFORNIA"},
    {"墨西哥南部沿岸", 16.50, -98.50, 15, 50, false, "Pinotepa, Mexico", "NEAR COAST OF GUERRERO, MEXICO"},
    {"秘鲁中部沿岸近海", -12.00, -77.50, 30, 70, false, "Callao, Peru", "NEAR COAST OF CENTRAL PERU"},
    {"智利中部沿岸近海", -33.50, -72.00, 20, 50, false, "Valparaiso, Chile", "OFFSHORE VALPARAISO, CHILE"},
    {"冰岛", 64.00, -21.50, 5, 10, false, "Grindavik, Iceland", "ICELAND"},
    {"希腊南部海域", 35.50, 23.00, 10, 60, false, "Kythira, Greece", "SOUTHERN GREECE"},
    {"土耳其东部", 38.00, 37.20, 10, 20, false, "Malatya, Turkey", "EASTERN TURKEY"},
    {"伊朗南部", 27.50, 56.00, 10, 20, false, "Bandar Abbas, Iran", "SOUTHERN IRAN"},
    {"阿富汗兴都库什地区", 36.50, 70.80, 180, 220, false, "Jurm, Afghanistan", "HINDU KUSH REGION, AFGHANISTAN"},
    {"尼泊尔", 28.20, 84.70, 10, 20, false, "Gorkha, Nepal", "NEPAL"},
    {"缅甸", 22.00, 95.90, 10, 20, false, "Mandalay, Myanmar", "MYANMAR"},
};
constexpr int kPlaceCount = int(sizeof(kPlaces) / sizeof(kPlaces[0]));
constexpr int kPastQuakes = 30;
constexpr int kPastHours = 7 * 24;

} // namespace

QString Quake::beijingTime() const
{
    return time.toTimeZone(QTimeZone(8 * 3600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Catalogue::Catalogue()
{
    // A week of past quakes, at whole seconds, spread unevenly.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QRandomGenerator random(20240501u);
    QList<qint64> ages;
    for (int i = 0; i < kPastQuakes; ++i)
        ages.append(60 * 10 + random.bounded(kPastHours * 3600));
    std::sort(ages.begin(), ages.end());
    for (qint64 age : ages)
        m_quakes.append(make(now.addSecs(-age)));
}

Quake Catalogue::make(const QDateTime &time)
{
    QRandomGenerator random(m_seed++ * 2654435761u);
    const Place &place = kPlaces[random.bounded(kPlaceCount)];
    Quake q;
    q.time = QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
    q.id = QStringLiteral("CC") + time.toTimeZone(QTimeZone(8 * 3600)).toString(QStringLiteral("yyyyMMddHHmmss"))
        + QStringLiteral(".00");
    q.latitude = place.latitude + (random.generateDouble() - 0.5) * 0.6;
    q.longitude = place.longitude + (random.generateDouble() - 0.5) * 0.6;
    q.depthKm = place.depthMin + random.bounded(place.depthMax - place.depthMin + 1);
    // Small quakes are common, large ones rare; the lists keep M3 and above.
    const double magnitude = 3.0 + 3.8 * std::pow(random.generateDouble(), 2.2);
    q.magnitude = std::round(magnitude * 10.0) / 10.0;
    if (!place.domestic && q.magnitude < 4.5)
        q.magnitude += 1.5;
    q.place = QString::fromUtf8(place.name);
    q.town = QString::fromUtf8(place.town);
    q.region = QString::fromUtf8(place.region);
    q.domestic = place.domestic;
    return q;
}

Quake Catalogue::addNew()
{
    QMutexLocker lock(&m_mutex);
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Ids stay unique even when two sources move on within one second.
    if (!m_quakes.isEmpty() && now.toSecsSinceEpoch() <= m_quakes.first().time.toSecsSinceEpoch())
        now = m_quakes.first().time.addSecs(1);
    const Quake q = make(now);
    m_quakes.prepend(q);
    return q;
}

QList<Quake> Catalogue::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_quakes;
}

Quake Catalogue::find(const QString &id) const
{
    QMutexLocker lock(&m_mutex);
    for (const Quake &q : m_quakes) {
        if (q.id == id)
            return q;
    }
    return Quake();
}
