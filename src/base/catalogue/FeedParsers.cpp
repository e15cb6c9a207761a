/*
 * Turns the raw answers of four feed formats into checked FeedReport lists. Each public parser
 * makes one CheckedReports for its answer and unwraps the format: GeoJSON, a push message, or a
 * parenthesised search answer whose "shuju" array is cut out by ExtractJsonArray. It then hands
 * each item to a per-source reader, which maps that source's field names and units and rejects
 * items it cannot read. The readers pass the rest to CheckedReports::add for the shared range,
 * time-window and duplicate-id checks, and take() returns the collected reports and log lines.
 */
#include "base/catalogue/FeedParsers.h"

#include "base/catalogue/SummaryScan.h"
#include "base/text/FeedInput.h"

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
// The feeds are live: a quake is reported minutes after it happened, and
// the sheet looks back 30 days at most. A time further ahead than a clock
// may be off, or older than twice the longest window, is a broken value.
constexpr qint64 kMostAheadMs = 10 * 60 * 1000;
// kDayMs is qint64, so this product (60 × 86,400,000 = 5,184,000,000) is computed without
// overflowing int.
constexpr qint64 kMostAgoMs = 60 * kDayMs;
// Times as numbers are ms since 1970; past this a double is no such time
// (and would not convert to an integer).
constexpr double kTimeNumberLimit = 1e15;

// Every text value is taken through here: no NUL, no lone surrogate, one line.
QString text(const QJsonValue &v)
{
    return FeedInputText(v.toString());
}

// Formats a time for log lines in UTC, e.g. 0 gives "1970-01-01 00:00:00".
QString utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString logPrefix(const QString &source)
{
    // Every log line starts with the catalogue tag and the source name, e.g. "[目录] EMSC ".
    return QStringLiteral("[目录] ") + source + QLatin1Char(' ');
}

// Shows a JSON value in a log line: strings quoted and cut to 40 characters, numbers with up to 10
// significant digits, and missing and null values by name.
QString valueForLog(const QJsonValue &v)
{
    if (v.isString())
        return QLatin1Char('"') + text(v).left(40) + QLatin1Char('"');
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 10);
    if (v.isUndefined())
        return QStringLiteral("缺失");
    if (v.isNull())
        return QStringLiteral("null");
    // Objects, arrays and booleans are serialised by wrapping them in a one-element array, because
    // a document cannot hold a bare value; the brackets are then cut off, so true becomes "[true]"
    // and then "true".
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1).left(40);
}

// Collects the checked reports of one answer.
class CheckedReports
{
public:
    // Holds one answer's state: the source name stamped on each report that passes, the context
    // whose clock bounds the times, the output so far, and the ids already accepted.
    CheckedReports(const QString &source, const ParseContext &context)
        : m_source(source), m_context(context)
    {
    }

    // Marks the whole answer refused; reports already added are kept, but every caller here
    // refuses before adding any.
    void refuse(const QString &why)
    {
        m_out.refused = true;
        m_out.rejected.append(logPrefix(m_source) + QStringLiteral("答复已拒绝: ") + why);
    }

    // One log line per dropped item; an item without an id is logged as "(无编号)".
    void reject(const QString &id, const QString &why)
    {
        m_out.rejected.append(logPrefix(m_source) + (id.isEmpty() ? QStringLiteral("(无编号)") : id)
                              + QStringLiteral(" 已拒绝: ") + why);
    }

    // A number from a JSON number, or nothing with a log line.
    std::optional<double> number(const QString &id, const QJsonValue &v, const QString &what, bool stringsToo)
    {
        // Accepts a JSON number, and a numeric string only when stringsToo is set (CENC sends
        // numbers as text, e.g. " 35.2 " gives 35.2); any other type is rejected.
        bool ok = false;
        double d = 0;
        if (v.isDouble()) {
            d = v.toDouble();
            ok = true;
        } else if (stringsToo && v.isString()) {
            d = v.toString().trimmed().toDouble(&ok);
        }
        // The finiteness check also catches strings such as "inf" that convert successfully to a
        // non-finite value.
        if (!ok || !std::isfinite(d)) {
            reject(id, what + QStringLiteral("不是数字 (") + valueForLog(v) + QLatin1Char(')'));
            return std::nullopt;
        }
        return d;
    }

    // Range checks shared by every source; adds the report when it passes.
    void add(FeedReport r)
    {
        // The checks run in order and the first failure rejects the report. Each range is written
        // as !(in range), so a NaN latitude, longitude or magnitude fails too; only depth treats
        // NaN as "not given" and lets it pass.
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
        // The window runs from 60 days before nowMs to 10 minutes after it; with nowMs = N, a time
        // of N + 600,001 is refused as future.
        if (r.timeMs > m_context.nowMs + kMostAheadMs)
            return reject(id, QStringLiteral("发震时间在未来 (%1 UTC)").arg(utcText(r.timeMs)));
        if (r.timeMs < m_context.nowMs - kMostAgoMs)
            return reject(id, QStringLiteral("发震时间过旧 (%1 UTC)").arg(utcText(r.timeMs)));
        // The duplicate test comes after every range check, so a report rejected for range does
        // not reserve its id.
        if (m_ids.contains(id))
            return reject(id, QStringLiteral("事件编号重复"));
        m_ids.insert(id);
        // The source name is stamped here, so the readers never set it.
        r.source = m_source;
        m_out.reports.append(r);
    }

    // Moves the output out, which leaves this object empty; it is called once, at the end of a
    // parse.
    ParsedFeed take() { return std::move(m_out); }
    const ParseContext &context() const { return m_context; }

private:
    QString m_source;
    ParseContext m_context;
    ParsedFeed m_out;
    QSet<QString> m_ids;
};

// The coordinates of a Point geometry (empty when it has none).
QJsonArray coordinatesOf(const QJsonValue &geometry)
{
    // A missing or non-object geometry, or missing coordinates, yields an empty array, which
    // readPoint then rejects as having no coordinates.
    return geometry.toObject().value(QLatin1String("coordinates")).toArray();
}

// [lon, lat, depth] of a Point geometry's coordinates; false (with a log
// line) otherwise.
bool readPoint(CheckedReports &c, const QString &id, const QJsonArray &xyz, FeedReport &r, bool depthDown)
{
    // Only the first two entries are required. A third that is absent or null leaves depthKm as
    // NaN; a third of any other non-number type rejects the report.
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
        // depthDown false means the value is a height: an EMSC geometry depth of -10 becomes a
        // depthKm of 10.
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
    // An answer that parses as an array gives an empty object here, which then fails the type
    // check and is refused.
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
    // 0 stands for "no time": the EMSC reader rejects a report whose origin time is 0 and treats a
    // lastupdate of 0 as not given.
    if (!v.isString())
        return 0;
    QDateTime t = QDateTime::fromString(text(v).trimmed(), Qt::ISODateWithMs);
    // A text without an offset parses as local time and is re-labelled UTC with the same wall
    // clock; a "Z" or an explicit offset is kept as it is.
    if (t.isValid() && t.timeSpec() == Qt::LocalTime)
        t.setTimeZone(QTimeZone::utc());
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

// What the summary reader looks at of a feature QJsonDocument read.
SummaryFeature summaryFeature(const QJsonObject &feature)
{
    // Builds the same form that the one-pass scan yields, so both USGS paths go through
    // readUsgsFeature. Values stay raw JSON so that the checks happen in one place; string fields
    // read as empty when they are not strings.
    SummaryFeature f;
    f.id = feature.value(QLatin1String("id")).toString();
    f.coordinates = coordinatesOf(feature.value(QLatin1String("geometry")));
    const QJsonObject p = feature.value(QLatin1String("properties")).toObject();
    f.mag = p.value(QLatin1String("mag"));
    f.time = p.value(QLatin1String("time"));
    f.updated = p.value(QLatin1String("updated"));
    f.magType = p.value(QLatin1String("magType")).toString();
    f.place = p.value(QLatin1String("place")).toString();
    f.url = p.value(QLatin1String("url")).toString();
    f.status = p.value(QLatin1String("status")).toString();
    f.tsunami = p.value(QLatin1String("tsunami"));
    return f;
}

// An id that is not a string becomes empty and is rejected by add; the rejections raised before
// that point log "(无编号)".
void readUsgsFeature(CheckedReports &c, const SummaryFeature &f)
{
    FeedReport r;
    r.sourceId = FeedInputText(f.id);
    if (!readPoint(c, r.sourceId, f.coordinates, r, true))
        return;
    const auto mag = c.number(r.sourceId, f.mag, QStringLiteral("震级"), false);
    if (!mag)
        return;
    r.mag = *mag;
    const QJsonValue &time = f.time;
    if (!time.isDouble())
        return c.reject(r.sourceId, QStringLiteral("发震时间不是数字 (") + valueForLog(time) + QLatin1Char(')'));
    // The limit is checked before the cast, because converting a double beyond qint64 range is
    // undefined; here 1e15 ms is the largest time accepted.
    if (!(std::abs(time.toDouble()) < kTimeNumberLimit))
        return c.reject(r.sourceId, QStringLiteral("发震时间无效 (") + valueForLog(time) + QLatin1Char(')'));
    r.timeMs = qint64(time.toDouble());
    const double updated = f.updated.toDouble();
    // A missing or non-numeric "updated" reads as 0.0, and so does an out-of-range one; all three
    // mean "not given".
    r.updatedMs = updated > 0 && updated < kTimeNumberLimit ? qint64(updated) : 0;
    r.magType = FeedInputText(f.magType);
    r.place = FeedInputText(f.place);
    r.url = FeedInputText(f.url);
    r.status = FeedInputText(f.status);
    const QJsonValue &tsunami = f.tsunami;
    // tsunami is set only for numeric values, with any nonzero number giving 1; otherwise it stays
    // at -1.
    if (tsunami.isDouble())
        r.tsunami = tsunami.toInt() ? 1 : 0;
    c.add(r);
}

void readEmscFeature(CheckedReports &c, const QJsonObject &feature)
{
    FeedReport r;
    const QJsonObject p = feature.value(QLatin1String("properties")).toObject();
    // The unid property is preferred, with the feature's own id as the fallback when unid is
    // missing or empty.
    r.sourceId = text(p.value(QLatin1String("unid")));
    if (r.sourceId.isEmpty())
        r.sourceId = text(feature.value(QLatin1String("id")));
    // The properties carry the epicentre (depth positive down); the geometry
    // repeats it with the depth as a negative height.
    if (p.contains(QLatin1String("lat")) || p.contains(QLatin1String("lon"))) {
        // Once either property key is present, both lat and lon must be numbers; the geometry is
        // then not consulted at all.
        const auto lat = c.number(r.sourceId, p.value(QLatin1String("lat")), QStringLiteral("纬度"), false);
        if (!lat)
            return;
        const auto lon = c.number(r.sourceId, p.value(QLatin1String("lon")), QStringLiteral("经度"), false);
        if (!lon)
            return;
        r.lat = *lat;
        r.lon = *lon;
        const QJsonValue depth = p.value(QLatin1String("depth"));
        // An absent or null depth leaves depthKm as NaN, meaning no depth given.
        if (!depth.isUndefined() && !depth.isNull()) {
            const auto d = c.number(r.sourceId, depth, QStringLiteral("深度"), false);
            if (!d)
                return;
            r.depthKm = *d;
        }
    } else if (!readPoint(c, r.sourceId, coordinatesOf(feature.value(QLatin1String("geometry"))), r, false)) {
        return;
    }
    const auto mag = c.number(r.sourceId, p.value(QLatin1String("mag")), QStringLiteral("震级"), false);
    if (!mag)
        return;
    r.mag = *mag;
    // The origin time is required; 0 covers both a missing value and one that would not parse.
    r.timeMs = isoUtcMs(p.value(QLatin1String("time")));
    if (r.timeMs == 0)
        return c.reject(r.sourceId, QStringLiteral("发震时间无效 (") + valueForLog(p.value(QLatin1String("time"))) + QLatin1Char(')'));
    // lastupdate is optional, so 0 here simply means not given.
    r.updatedMs = isoUtcMs(p.value(QLatin1String("lastupdate")));
    r.magType = text(p.value(QLatin1String("magtype")));
    r.place = text(p.value(QLatin1String("flynn_region")));
    // A link is built only when a base is configured. QUrlQuery encodes the id, so base "B" and id
    // "X1" give "B/eventdetails.html?unid=X1", and characters such as & in an id cannot split the
    // query.
    if (!c.context().linkBase.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("unid"), r.sourceId);
        r.url = c.context().linkBase + QStringLiteral("/eventdetails.html?")
            + query.toString(QUrl::FullyEncoded);
    }
    c.add(r);
}

} // namespace

// A refusal can come only from the fallback path, because the scan either yields features or hands
// the answer over.
ParsedFeed ParseUsgsSummary(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("USGS"), context);
    // The one pass reads what it can read exactly as QJsonDocument does,
    // which is nearly every answer; anything else is read by QJsonDocument.
    if (const auto scanned = ScanSummaryFeatures(bytes)) {
        for (const SummaryFeature &f : *scanned)
            readUsgsFeature(c, f);
    } else if (const auto list = features(c, bytes)) {
        for (const QJsonValue &f : *list)
            readUsgsFeature(c, summaryFeature(f.toObject()));
    }
    return c.take();
}

ParsedFeed ParseEmscFdsn(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("EMSC"), context);
    // Items that are not objects become empty objects and are rejected one by one; they do not
    // refuse the answer.
    if (const auto list = features(c, bytes)) {
        for (const QJsonValue &f : *list)
            readEmscFeature(c, f.toObject());
    }
    return c.take();
}

// The message is parsed once. On a parse error object() is empty, which is why the error test
// comes first: it gives that case its own message.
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

// Tries each occurrence of the quoted key in turn, skipping any not followed by optional
// whitespace, a colon, more whitespace and '['. The first occurrence that opens an array decides
// the result.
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
        // '[' and '{' count toward one depth, and the slice ends at the closer that brings it back
        // to zero; e.g. {"shuju":[{"a":"]"}]} gives [{"a":"]"}]. The caller's JSON parse then
        // checks the slice.
        int depth = 0;
        bool inString = false;
        for (; i < text.size(); ++i) {
            const char ch = text[i];
            if (inString) {
                // A backslash skips the next byte, so \" inside a string does not end it.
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
        // An array that opens but never closes gives empty, and later occurrences of the key are
        // not tried.
        return {};
    }
    return {};
}

// The list of quick reports in an answer: the service wraps a JSON object in
// parentheses, other tools keep it plain, or keep only the list; each with or
// without the parentheses. The service's object holds markup that is not
// JSON in other fields, so only its "shuju" array is read.
std::optional<QJsonArray> cencList(CheckedReports &c, const QByteArray &bytes)
{
    // One surrounding pair of parentheses is stripped; after that, only the first and last bytes
    // decide between the object and array forms.
    QByteArray body = bytes.trimmed();
    if (body.startsWith('(') && body.endsWith(')'))
        body = body.mid(1, body.size() - 2).trimmed();
    const bool object = body.startsWith('{') && body.endsWith('}');
    const bool array = body.startsWith('[') && body.endsWith(']');
    if (!object && !array) {
        c.refuse(QStringLiteral("不是 JSON 对象或数组"));
        return std::nullopt;
    }
    // The object form is searched for "shuju" without parsing the whole object, while the array
    // form is parsed as it is. A missing array gives empty bytes, which fail the parse below.
    const QByteArray list = object ? ExtractJsonArray(body, "shuju") : body;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(list, &error);
    if (list.isEmpty() || error.error != QJsonParseError::NoError || !doc.isArray()) {
        if (object)
            c.refuse(QStringLiteral("找不到可读的 shuju 数组"));
        else
            c.refuse(QStringLiteral("不是有效的 JSON (%1, 第 %2 字节)").arg(error.errorString()).arg(error.offset));
        return std::nullopt;
    }
    return doc.array();
}

ParsedFeed ParseCencSpeedSearch(const QByteArray &bytes, const ParseContext &context)
{
    CheckedReports c(QStringLiteral("CENC"), context);
    const auto list = cencList(c, bytes);
    // A refused answer returns with no reports and its single log line.
    if (!list)
        return c.take();
    // Beijing time as a fixed +8 hour offset, with no daylight saving.
    const QTimeZone beijing(8 * 3600);
    for (const QJsonValue &v : *list) {
        const QJsonObject item = v.toObject();
        FeedReport r;
        const QJsonValue id = item.value(QLatin1String("CATA_ID"));
        // A numeric id becomes integer text, so 12345.0 gives "12345". An id beyond the limit
        // becomes empty and is rejected by add.
        if (id.isDouble())
            r.sourceId = std::abs(id.toDouble()) < kTimeNumberLimit ? QString::number(qint64(id.toDouble())) : QString();
        else
            r.sourceId = text(id).trimmed();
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
        // An absent, null or blank-string depth all mean not given and leave NaN; any other text
        // must parse as a number.
        if (!depth.isUndefined() && !depth.isNull() && !(depth.isString() && depth.toString().trimmed().isEmpty())) {
            const auto d = c.number(r.sourceId, depth, QStringLiteral("深度"), true);
            if (!d)
                continue;
            r.depthKm = *d;
        }
        const QString time = text(item.value(QLatin1String("O_TIME"))).trimmed();
        const QDate date = QDate::fromString(time.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime clock = QTime::fromString(time.mid(11, 8), QStringLiteral("HH:mm:ss"));
        // The size test runs before time[10] is indexed; left() and mid() above are safe on short
        // strings. Characters after the 19th are ignored, so "2024-01-02 11:04:05" followed by
        // more text reads as 03:04:05 UTC.
        if (time.size() < 19 || time[10] != QLatin1Char(' ') || !date.isValid() || !clock.isValid()) {
            c.reject(r.sourceId, QStringLiteral("发震时间无效 (") + valueForLog(item.value(QLatin1String("O_TIME"))) + QLatin1Char(')'));
            continue;
        }
        const QDateTime t(date, clock, beijing);
        r.lat = *lat;
        r.lon = *lon;
        r.mag = *mag;
        // The magnitude type is always "M", and place repeats the Chinese name so that place is
        // filled for CENC too.
        r.magType = QStringLiteral("M");
        r.timeMs = t.toMSecsSinceEpoch();
        r.placeZh = text(item.value(QLatin1String("LOCATION_C"))).trimmed();
        r.place = r.placeZh;
        c.add(r);
    }
    return c.take();
}
