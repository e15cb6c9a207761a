#include "base/catalogue/FeedParsers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace {

constexpr qint64 kDayMs = 24 * 3600 * 1000;
// Nothing older is a catalogue event; an earlier time is a broken value.
const qint64 kEarliestMs = QDateTime(QDate(1900, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();

QString logPrefix(const QString &source)
{
    return QStringLiteral("[目录] ") + source + QLatin1Char(' ');
}

QString valueForLog(const QJsonValue &v)
{
    if (v.isString())
        return QLatin1Char('"') + v.toString().left(40) + QLatin1Char('"');
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 10);
    if (v.isUndefined())
        return QStringLiteral("缺失");
    if (v.isNull())
        return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1).left(40);
}

// Collects the checked reports of one answer.
class CheckedReports
{
public:
    CheckedReports(const QString &source, const ParseContext &context)
        : m_source(source), m_context(context)
    {
    }

    void refuse(const QString &why)
    {
        m_out.refused = true;
        m_out.rejected.append(logPrefix(m_source) + QStringLiteral("答复已拒绝: ") + why);
    }

    void reject(const QString &id, const QString &why)
    {
        m_out.rejected.append(logPrefix(m_source) + (id.isEmpty() ? QStringLiteral("(无编号)") : id)
                              + QStringLiteral(" 已拒绝: ") + why);
    }

    // A number from a JSON number, or nothing with a log line.
    std::optional<double> number(const QString &id, const QJsonValue &v, const QString &what, bool stringsToo)
    {
        bool ok = false;
        double d = 0;
        if (v.isDouble()) {
            d = v.toDouble();
            ok = true;
        } else if (stringsToo && v.isString()) {
            d = v.toString().trimmed().toDouble(&ok);
        }
        if (!ok || !std::isfinite(d)) {
            reject(id, what + QStringLiteral("不是数字 (") + valueForLog(v) + QLatin1Char(')'));
            return std::nullopt;
        }
        return d;
    }

    // Range checks shared by every source; adds the report when it passes.
    void add(FeedReport r)
    {
        const QString &id = r.sourceId;
        if (id.isEmpty())
            return reject(id, QStringLiteral("缺少事件编号"));
        if (!(r.lat >= -90 && r.lat <= 90))
            return reject(id, QStringLiteral("纬度超出范围 (%1)").arg(r.lat));
        if (!(r.lon >= -180 && r.lon <= 180))
            return reject(id, QStringLiteral("经度超出范围 (%1)").arg(r.lon));
        if (!std::isnan(r.depthKm) && !(r.depthKm >= -15 && r.depthKm <= 1000))
            return reject(id, QStringLiteral("深度超出范围 (%1)").arg(r.depthKm));
        if (!(r.mag >= -2 && r.mag <= 10))
            return reject(id, QStringLiteral("震级超出范围 (%1)").arg(r.mag));
        if (r.timeMs < kEarliestMs)
            return reject(id, QStringLiteral("发震时间无效"));
        if (r.timeMs > m_context.nowMs + kDayMs)
            return reject(id, QStringLiteral("发震时间在未来 (%1 UTC)")
                                  .arg(QDateTime::fromMSecsSinceEpoch(r.timeMs, QTimeZone::utc())
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        if (m_ids.contains(id))
            return reject(id, QStringLiteral("事件编号重复"));
        m_ids.insert(id);
        r.source = m_source;
        m_out.reports.append(r);
    }

    ParsedFeed take() { return std::move(m_out); }
    const ParseContext &context() const { return m_context; }

private:
    QString m_source;
    ParseContext m_context;
    ParsedFeed m_out;
    QSet<QString> m_ids;
};

// [lon, lat, depth] of a Point geometry; false (with a log line) otherwise.
bool readPoint(CheckedReports &c, const QString &id, const QJsonValue &geometry, FeedReport &r, bool depthDown)
{
    const QJsonArray xyz = geometry.toObject().value(QLatin1String("coordinates")).toArray();
    if (xyz.size() < 2) {
        c.reject(id, QStringLiteral("缺少坐标"));
        return false;
    }
    const auto lon = c.number(id, xyz.at(0), QStringLiteral("经度"), false);
    if (!lon)
        return false;
    const auto lat = c.number(id, xyz.at(1), QStringLiteral("纬度"), false);
    if (!lat)
        return false;
    r.lon = *lon;
    r.lat = *lat;
    if (xyz.size() > 2 && !xyz.at(2).isNull()) {
        const auto depth = c.number(id, xyz.at(2), QStringLiteral("深度"), false);
        if (!depth)
            return false;
        r.depthKm = depthDown ? *depth : -*depth;
    }
    return true;
}

// The features array of a GeoJSON FeatureCollection, or nothing (refused).
std::optional<QJsonArray> features(CheckedReports &c, const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        c.refuse(QStringLiteral("不是有效的 JSON (%1, 第 %2 字节)").arg(error.errorString()).arg(error.offset));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QJsonValue list = root.value(QLatin1String("features"));
    if (root.value(QLatin1String("type")).toString() != QLatin1String("FeatureCollection") || !list.isArray()) {
        c.refuse(QStringLiteral("不是 GeoJSON 要素集合"));
        return std::nullopt;
    }
    return list.toArray();
}

// "2024-01-02T03:04:05.6Z" and the like; a time without an offset is UTC.
qint64 isoUtcMs(const QJsonValue &v)
{
    if (!v.isString())
        return 0;
    QString text = v.toString().trimmed();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid() && t.timeSpec() == Qt::LocalTime)
        t.setTimeZone(QTimeZone::utc());
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

void readUsgsFeature(CheckedReports &c, const QJsonObject &feature)
{
    FeedReport r;
    r.sourceId = feature.value(QLatin1String("id")).toString();
    const QJsonObject p = feature.value(QLatin1String("properties")).toObject();
    if (!readPoint(c, r.sourceId, feature.value(QLatin1String("geometry")), r, true))
        return;
    const auto mag = c.number(r.sourceId, p.value(QLatin1String("mag")), QStringLiteral("震级"), false);
    if (!mag)
        return;
    r.mag = *mag;
    const QJsonValue time = p.value(QLatin1String("time"));
    if (!time.isDouble())
        return c.reject(r.sourceId, QStringLiteral("发震时间不是数字 (") + valueForLog(time) + QLatin1Char(')'));
    r.timeMs = qint64(time.toDouble());
    r.updatedMs = qint64(p.value(QLatin1String("updated")).toDouble());
    r.magType = p.value(QLatin1String("magType")).toString();
    r.place = p.value(QLatin1String("place")).toString();
    r.url = p.value(QLatin1String("url")).toString();
    r.status = p.value(QLatin1String("status")).toString();
    const QJsonValue tsunami = p.value(QLatin1String("tsunami"));
    if (tsunami.isDouble())
        r.tsunami = tsunami.toInt() ? 1 : 0;
    c.add(r);
}

void readEmscFeature(CheckedReports &c, const QJsonObject &feature)
{
    FeedReport r;
    const QJsonObject p = feature.value(QLatin1String("properties")).toObject();
    r.sourceId = p.value(QLatin1String("unid")).toString();
    if (r.sourceId.isEmpty())
        r.sourceId = feature.value(QLatin1String("id")).toString();
    // The properties carry the epicentre (depth positive down); the geometry
    // repeats it with the depth as a negative height.
    if (p.contains(QLatin1String("lat")) || p.contains(QLatin1String("lon"))) {
        const auto lat = c.number(r.sourceId, p.value(QLatin1String("lat")), QStringLiteral("纬度"), false);
        if (!lat)
            return;
        const auto lon = c.number(r.sourceId, p.value(QLatin1String("lon")), QStringLiteral("经度"), false);
        if (!lon)
            return;
        r.lat = *lat;
        r.lon = *lon;
        const QJsonValue depth = p.value(QLatin1String("depth"));
        if (!depth.isUndefined() && !depth.isNull()) {
            const auto d = c.number(r.sourceId, depth, QStringLiteral("深度"), false);
            if (!d)
                return;
            r.depthKm = *d;
        }
    } else if (!readPoint(c, r.sourceId, feature.value(QLatin1String("geometry")), r, false)) {
        return;
    }
    const auto mag = c.number(r.sourceId, p.value(QLatin1String("mag")), QStringLiteral("震级"), false);
    if (!mag)
        return;
    r.mag = *mag;
    r.timeMs = isoUtcMs(p.value(QLatin1String("time")));
    if (r.timeMs == 0)
        return c.reject(r.sourceId, QStringLiteral("发震时间无效 (") + valueForLog(p.value(QLatin1String("time"))) + QLatin1Char(')'));
    r.updatedMs = isoUtcMs(p.value(QLatin1String("lastupdate")));
    r.magType = p.value(QLatin1String("magtype")).toString();
    r.place = p.value(QLatin1String("flynn_region")).toString();
    if (!c.context().linkBase.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("unid"), r.sourceId);
        r.url = c.context().linkBase + QStringLiteral("/eventdetails.html?")
            + query.toString(QUrl::FullyEncoded);
    }
    c.add(r);
}

} // namespace

ParsedFeed ParseUsgsSummary(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("USGS"), context);
    if (const auto list = features(c, bytes)) {
        for (const QJsonValue &f : *list)
            readUsgsFeature(c, f.toObject());
    }
    return c.take();
}

ParsedFeed ParseEmscFdsn(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("EMSC"), context);
    if (const auto list = features(c, bytes)) {
        for (const QJsonValue &f : *list)
            readEmscFeature(c, f.toObject());
    }
    return c.take();
}

ParsedFeed ParseEmscPush(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("EMSC"), context);
    QJsonParseError error{};
    const QJsonObject message = QJsonDocument::fromJson(bytes, &error).object();
    const QString action = message.value(QLatin1String("action")).toString();
    const QJsonValue data = message.value(QLatin1String("data"));
    if (error.error != QJsonParseError::NoError)
        c.refuse(QStringLiteral("推送消息不是有效的 JSON (%1)").arg(error.errorString()));
    else if (action != QLatin1String("create") && action != QLatin1String("update"))
        c.refuse(QStringLiteral("未知的推送动作 (") + valueForLog(message.value(QLatin1String("action"))) + QLatin1Char(')'));
    else if (!data.isObject())
        c.refuse(QStringLiteral("推送消息缺少事件"));
    else
        readEmscFeature(c, data.toObject());
    return c.take();
}

QByteArray ExtractJsonArray(const QByteArray &text, const QByteArray &key)
{
    const QByteArray quoted = '"' + key + '"';
    for (qsizetype at = text.indexOf(quoted); at >= 0; at = text.indexOf(quoted, at + 1)) {
        qsizetype i = at + quoted.size();
        while (i < text.size() && QChar::isSpace(uchar(text[i])))
            ++i;
        if (i >= text.size() || text[i] != ':')
            continue;
        ++i;
        while (i < text.size() && QChar::isSpace(uchar(text[i])))
            ++i;
        if (i >= text.size() || text[i] != '[')
            continue;
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < text.size(); ++i) {
            const char ch = text[i];
            if (inString) {
                if (ch == '\\')
                    ++i;
                else if (ch == '"')
                    inString = false;
            } else if (ch == '"') {
                inString = true;
            } else if (ch == '[' || ch == '{') {
                ++depth;
            } else if (ch == ']' || ch == '}') {
                if (--depth == 0)
                    return text.mid(start, i - start + 1);
            }
        }
        return {};
    }
    return {};
}

ParsedFeed ParseCencSpeedSearch(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("CENC"), context);
    const QByteArray body = bytes.trimmed();
    if (!body.startsWith('(') || !body.endsWith(')')) {
        c.refuse(QStringLiteral("不是括号包裹的 JSON"));
        return c.take();
    }
    const QByteArray array = ExtractJsonArray(body, "shuju");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(array, &error);
    if (array.isEmpty() || error.error != QJsonParseError::NoError || !doc.isArray()) {
        c.refuse(QStringLiteral("找不到可读的 shuju 数组"));
        return c.take();
    }
    const QTimeZone beijing(8 * 3600);
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject item = v.toObject();
        FeedReport r;
        const QJsonValue id = item.value(QLatin1String("CATA_ID"));
        r.sourceId = id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString().trimmed();
        const auto lat = c.number(r.sourceId, item.value(QLatin1String("EPI_LAT")), QStringLiteral("纬度"), true);
        if (!lat)
            continue;
        const auto lon = c.number(r.sourceId, item.value(QLatin1String("EPI_LON")), QStringLiteral("经度"), true);
        if (!lon)
            continue;
        const auto mag = c.number(r.sourceId, item.value(QLatin1String("M")), QStringLiteral("震级"), true);
        if (!mag)
            continue;
        // An empty depth is a depth not given.
        const QJsonValue depth = item.value(QLatin1String("EPI_DEPTH"));
        if (!depth.isUndefined() && !depth.isNull() && !(depth.isString() && depth.toString().trimmed().isEmpty())) {
            const auto d = c.number(r.sourceId, depth, QStringLiteral("深度"), true);
            if (!d)
                continue;
            r.depthKm = *d;
        }
        const QString time = item.value(QLatin1String("O_TIME")).toString().trimmed();
        const QDate date = QDate::fromString(time.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime clock = QTime::fromString(time.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (time.size() < 19 || time[10] != QLatin1Char(' ') || !date.isValid() || !clock.isValid()) {
            c.reject(r.sourceId, QStringLiteral("发震时间无效 (") + valueForLog(item.value(QLatin1String("O_TIME"))) + QLatin1Char(')'));
            continue;
        }
        const QDateTime t(date, clock, beijing);
        r.lat = *lat;
        r.lon = *lon;
        r.mag = *mag;
        r.magType = QStringLiteral("M");
        r.timeMs = t.toMSecsSinceEpoch();
        r.placeZh = item.value(QLatin1String("LOCATION_C")).toString().trimmed();
        r.place = r.placeZh;
        c.add(r);
    }
    return c.take();
}
