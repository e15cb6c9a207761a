/*
 * Turns raw feed bytes into EewParsed values. These are a validated report, a heartbeat or pong
 * carrying the server's clock, an ignored quake list, or a refusal whose reason is a ready log
 * line. ParseEewFeed handles one agency's HTTP answer and ParseEewMessage the websocket's typed
 * messages; both go through object() and then parseReport. parseReport checks fields in a fixed
 * order and returns the first failure. A cancel may lack place, position and magnitude.
 * EewPlainText and EewParseLocalTime clean the feeds' texts and read their times in each agency's
 * UTC offset.
 */
#include "base/eew/EewParsers.h"

#include "base/regions/Regions.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <optional>

namespace {

// A reported origin more than this beyond nowMs is refused as in the future.
constexpr qint64 kDayMs = 24 * 3600 * 1000;
// The feeds' messages are a few hundred bytes; a list of quakes a few tens of
// kilobytes. More is not a message of theirs.
constexpr int kMaxMessageBytes = 256 * 1024;
constexpr int kMaxIdChars = 64;
constexpr int kMaxReportNum = 9999;
// Early warnings exist since the 2000s: an earlier time is a broken value.
const qint64 kEarliestMs = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();

struct AgencyInfo {
    const char *code;
    const char *name;
    int utcOffsetS;
};

// Agencies not listed here are refused. utcOffsetS is the zone in which their OriginTime and
// ReportTime texts are read. The order is the order of EewAgencies().
constexpr AgencyInfo kAgencies[] = {
    {"sc", "四川省地震局", 8 * 3600},
    {"fj", "福建省地震局", 8 * 3600},
    {"cenc", "中国地震台网", 8 * 3600},
    {"cq", "重庆市地震局", 8 * 3600},
    {"cwa", "台湾气象署", 8 * 3600},
    {"jma", "日本气象厅", 9 * 3600},
};

const AgencyInfo *agencyInfo(const QString &code)
{
    for (const AgencyInfo &a : kAgencies) {
        if (code == QLatin1String(a.code))
            return &a;
    }
    return nullptr;
}

// The websocket path passes an empty agency, which is labelled as the push feed.
QString tag(const QString &agency)
{
    return QStringLiteral("[预警] ") + (agency.isEmpty() ? QStringLiteral("推送") : agency) + QLatin1Char(' ');
}

// A JSON value as a log line shows it: short, plain.
QString shown(const QJsonValue &v)
{
    // Strings are cleaned and cut to 40 characters, so a hostile or huge value cannot bloat the
    // log line.
    if (v.isString())
        return QLatin1Char('"') + EewPlainText(v.toString()).left(40) + QLatin1Char('"');
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 10);
    if (v.isUndefined())
        return QStringLiteral("缺失");
    if (v.isNull())
        return QStringLiteral("null");
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("(对象)");
}

// The first of `keys` that the object has.
QJsonValue field(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        const auto it = o.constFind(QLatin1String(k));
        if (it != o.constEnd())
            return *it;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Only JSON numbers count; a numeric string such as "3" gives nullopt.
std::optional<double> number(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// A flag: true/false, or absent (false). Anything else is refused.
std::optional<bool> flag(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return false;
    if (v.isBool())
        return v.toBool();
    return std::nullopt;
}

// The reason reads as the tag, the event id when known, the refusal text, then why.
EewParsed refuse(const QString &agency, const QString &id, const QString &why)
{
    EewParsed out;
    out.kind = EewParsed::Refused;
    out.reason = tag(agency) + (id.isEmpty() ? QString() : id + QLatin1Char(' ')) + QStringLiteral("已拒绝: ") + why;
    return out;
}

// The event id as text: a string or a whole number, printable characters only.
QString idText(const QJsonValue &v)
{
    QString s;
    if (v.isString()) {
        s = v.toString().trimmed();
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d >= 0 && d < 1e15 && d == std::floor(d))
            s = QString::number(qint64(d));
    }
    if (s.size() > kMaxIdChars)
        return QString();
    for (const QChar c : s) {
        if (!c.isPrint() || c.isSpace())
            return QString();
    }
    return s;
}

// The epicentral intensity as given: a number 0..12 or a short intensity
// text of the agency's scale ("3", "5弱", "6強", "7+"). Empty when unusable.
QString intensityText(const QJsonValue &v, bool *bad)
{
    *bad = false;
    if (v.isUndefined() || v.isNull())
        return QString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d < 0 || d > 12) {
            *bad = true;
            return QString();
        }
        return QString::number(std::round(d * 10) / 10, 'f', d == std::floor(d) ? 0 : 1);
    }
    if (v.isString()) {
        static const QRegularExpression kScale(
            QStringLiteral("^(1[0-2]|[0-9])(\\.[0-9])?(弱|強|强|\\+|-)?$"));
        const QString s = v.toString().trimmed();
        if (s.isEmpty() || s == QStringLiteral("不明") || s == QLatin1String("-"))
            return QString();
        if (kScale.match(s).hasMatch())
            return s;
    }
    *bad = true;
    return QString();
}

// Fields are checked in this order: agency, id, report number, flags, origin time, issue time,
// position, magnitude, depth, place, then intensity. The first failure is returned. A bad
// intensity alone only adds a note.
EewParsed parseReport(const QString &agency, const QJsonObject &o, qint64 nowMs)
{
    const AgencyInfo *info = agencyInfo(agency);
    if (!info)
        return refuse(agency, QString(), QStringLiteral("未知的机构"));

    // The quake's id: "EventID"; Taiwan's feed numbers its quakes in "ID" (elsewhere
    // "ID" numbers the messages).
    QJsonValue idValue = field(o, {"EventID"});
    // Only for cwa, and only when EventID is missing or null.
    if ((idValue.isUndefined() || idValue.isNull()) && agency == QLatin1String("cwa"))
        idValue = field(o, {"ID"});
    QString id = idText(idValue);
    if (id.isEmpty())
        return refuse(agency, QString(), QStringLiteral("缺少事件编号 (%1)").arg(shown(idValue)));
    // Some feeds number each report of a quake "<id>_<n>": the quake is the id.
    static const QRegularExpression kSuffix(QStringLiteral("_[0-9]+$"));
    // "abc_3" becomes "abc". An id such as "_12" becomes empty and is refused just below.
    id.remove(kSuffix);
    if (id.isEmpty())
        return refuse(agency, QString(), QStringLiteral("缺少事件编号"));

    EewParsed out;
    EewReport &r = out.report;
    r.agency = agency;
    r.eventId = id;

    const QJsonValue numValue = field(o, {"ReportNum", "Serial"});
    const std::optional<double> num = number(numValue);
    // It must be a whole number from 1 to 9999: 2.0 passes, while 2.5 and 0 are refused.
    if (!num || *num != std::floor(*num) || *num < 1 || *num > kMaxReportNum)
        return refuse(agency, id, QStringLiteral("报数无效 (%1)").arg(shown(numValue)));
    r.reportNum = int(*num);

    const std::optional<bool> isFinal = flag(o.value(QLatin1String("isFinal")));
    const std::optional<bool> isCancel = flag(o.value(QLatin1String("isCancel")));
    const std::optional<bool> isTraining = flag(o.value(QLatin1String("isTraining")));
    const std::optional<bool> isAssumption = flag(o.value(QLatin1String("isAssumption")));
    if (!isFinal || !isCancel || !isTraining || !isAssumption)
        return refuse(agency, id, QStringLiteral("标志不是真假值"));
    r.isFinal = *isFinal;
    r.isCancel = *isCancel;
    r.isTraining = *isTraining;
    r.isAssumption = *isAssumption;

    const QJsonValue originValue = field(o, {"OriginTime"});
    // A non-string or unparseable time gives 0 and is refused.
    r.originMs = originValue.isString() ? EewParseLocalTime(originValue.toString(), info->utcOffsetS) : 0;
    if (r.originMs == 0)
        return refuse(agency, id, QStringLiteral("发震时间无效 (%1)").arg(shown(originValue)));
    if (r.originMs < kEarliestMs)
        return refuse(agency, id, QStringLiteral("发震时间过早"));
    // A nowMs of 0 or less skips the future check.
    if (nowMs > 0 && r.originMs > nowMs + kDayMs)
        return refuse(agency, id, QStringLiteral("发震时间在未来 (%1)").arg(originValue.toString()));
    const QJsonValue issuedValue = field(o, {"ReportTime", "AnnouncedTime"});
    // A missing or unreadable issue time is not a refusal; issuedMs is simply not set here.
    if (issuedValue.isString())
        r.issuedMs = EewParseLocalTime(issuedValue.toString(), info->utcOffsetS);

    // A cancel names the quake it ends; its place and size may be missing.
    const bool lenient = r.isCancel;
    const QJsonValue latValue = field(o, {"Latitude"});
    const QJsonValue lonValue = field(o, {"Longitude"});
    const QJsonValue magValue = field(o, {"Magnitude", "Magunitude"});
    const std::optional<double> lat = number(latValue);
    const std::optional<double> lon = number(lonValue);
    const std::optional<double> mag = number(magValue);
    if (lat) {
        if (!(*lat >= -90 && *lat <= 90))
            return refuse(agency, id, QStringLiteral("纬度超出范围 (%1)").arg(shown(latValue)));
        r.lat = *lat;
    } else if (!lenient || !(latValue.isUndefined() || latValue.isNull())) {
        return refuse(agency, id, QStringLiteral("纬度不是数字 (%1)").arg(shown(latValue)));
    } else {
        r.lat = std::nan("");
    }
    if (lon) {
        if (!(*lon >= -180 && *lon <= 180))
            return refuse(agency, id, QStringLiteral("经度超出范围 (%1)").arg(shown(lonValue)));
        r.lon = *lon;
    } else if (!lenient || !(lonValue.isUndefined() || lonValue.isNull())) {
        return refuse(agency, id, QStringLiteral("经度不是数字 (%1)").arg(shown(lonValue)));
    } else {
        r.lon = std::nan("");
    }
    // A position needs both coordinates. A cancel with only latitude is refused.
    if (std::isnan(r.lat) != std::isnan(r.lon))
        return refuse(agency, id, QStringLiteral("缺少经纬度"));
    if (mag) {
        if (!(*mag >= 0 && *mag <= 10))
            return refuse(agency, id, QStringLiteral("震级超出范围 (%1)").arg(shown(magValue)));
        r.magnitude = *mag;
    } else if (!lenient || !(magValue.isUndefined() || magValue.isNull())) {
        return refuse(agency, id, QStringLiteral("震级不是数字 (%1)").arg(shown(magValue)));
    } else {
        r.magnitude = std::nan("");
    }

    // Depth: null, missing or 0.0 is "unknown".
    const QJsonValue depthValue = field(o, {"Depth"});
    // A depth of exactly 0 is accepted but leaves depthKm untouched, the same as a missing depth.
    if (!depthValue.isUndefined() && !depthValue.isNull()) {
        const std::optional<double> depth = number(depthValue);
        if (!depth)
            return refuse(agency, id, QStringLiteral("深度不是数字 (%1)").arg(shown(depthValue)));
        if (!(*depth >= 0 && *depth <= 800))
            return refuse(agency, id, QStringLiteral("深度超出范围 (%1)").arg(shown(depthValue)));
        if (*depth > 0)
            r.depthKm = *depth;
    }

    const QJsonValue placeValue = field(o, {"HypoCenter", "Hypocenter"});
    if (placeValue.isString()) {
        r.place = EewPlainText(placeValue.toString());
    } else if (!placeValue.isUndefined() && !placeValue.isNull()) {
        return refuse(agency, id, QStringLiteral("震中地名不是文字"));
    }
    // The place is checked before the jma replacement, so a Japanese report still needs a
    // non-empty HypoCenter unless it cancels.
    if (r.place.isEmpty() && !lenient)
        return refuse(agency, id, QStringLiteral("缺少震中地名"));
    // Japan's agency names its places in Japanese; they are named in Chinese
    // as every other quake abroad is.
    if (agency == QLatin1String("jma") && !std::isnan(r.lat))
        r.place = Regions::chineseRegionName(r.lat, r.lon);

    bool badIntensity = false;
    const QJsonValue intensityValue = field(o, {"MaxIntensity"});
    // An unusable intensity is dropped to empty and recorded in out.note, and the report is still
    // accepted.
    r.maxIntensity = intensityText(intensityValue, &badIntensity);
    if (badIntensity)
        out.note = tag(agency) + id + QStringLiteral(" 最大烈度无效，已略去 (%1)").arg(shown(intensityValue));

    out.kind = EewParsed::Report;
    return out;
}

// The text as a JSON object, or a refusal.
std::optional<QJsonObject> object(const QByteArray &bytes, const QString &agency, EewParsed *refused)
{
    if (bytes.size() > kMaxMessageBytes) {
        *refused = refuse(agency, QString(), QStringLiteral("消息过大 (%1 字节)").arg(bytes.size()));
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *refused = refuse(agency, QString(), QStringLiteral("不是 JSON 对象"));
        return std::nullopt;
    }
    return doc.object();
}

// The server's clock of a heartbeat or pong, 0 when missing or absurd.
qint64 serverTime(const QJsonObject &o)
{
    const std::optional<double> t = number(o.value(QLatin1String("timestamp")));
    if (!t || *t < double(kEarliestMs) || *t > 4102444800000.0) // 2100-01-01
        return 0;
    return qint64(*t);
}

} // namespace

const QStringList &EewAgencies()
{
    // Built once on first use, in kAgencies order.
    static const QStringList list = [] {
        QStringList l;
        for (const AgencyInfo &a : kAgencies)
            l << QLatin1String(a.code);
        return l;
    }();
    return list;
}

QString EewAgencyName(const QString &agency)
{
    const AgencyInfo *info = agencyInfo(agency);
    // An unknown code is returned unchanged as its own name.
    return info ? QString::fromUtf8(info->name) : agency;
}

// Each run of control, format, separator, whitespace or non-character code points becomes one
// space, and leading and trailing runs are dropped. For example, "  a\n\tb " becomes "a b". The
// result is capped at 80 UTF-16 units.
QString EewPlainText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        const QChar::Category cat = c.category();
        const bool fold = cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line
            || cat == QChar::Separator_Paragraph || c.isSpace() || c.isNonCharacter();
        if (fold) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    if (out.size() > 80) {
        out.truncate(80);
        // Never end inside a surrogate pair.
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

// Either '-' or '/' may separate the date, and they may be mixed. Either a space or 'T' may
// separate the date from the time. An impossible date or time, such as month 13 or hour 24, gives
// 0.
qint64 EewParseLocalTime(const QString &text, int utcOffsetS)
{
    static const QRegularExpression kTime(
        QStringLiteral("^(\\d{4})[-/](\\d{2})[-/](\\d{2})[ T](\\d{2}):(\\d{2}):(\\d{2})(\\.\\d{1,3})?$"));
    const QRegularExpressionMatch m = kTime.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return 0;
    int ms = 0;
    if (m.hasCaptured(7))
        ms = int(m.captured(7).mid(1).leftJustified(3, QLatin1Char('0')).toInt());
    // The text is taken as wall time at the given offset. With 8*3600, 08:00:00 is 00:00:00 UTC of
    // the same day.
    const QDateTime dt(date, time.addMSecs(ms), QTimeZone(utcOffsetS));
    return dt.isValid() ? dt.toMSecsSinceEpoch() : 0;
}

EewParsed ParseEewFeed(const QString &agency, const QByteArray &bytes, qint64 nowMs)
{
    EewParsed refused;
    const std::optional<QJsonObject> o = object(bytes, agency, &refused);
    if (!o)
        return refused;
    const QJsonValue type = o->value(QLatin1String("type"));
    // A type is optional, but when present it must equal "<agency>_eew". A non-string type reads
    // as empty and is refused.
    if (!type.isUndefined() && type.toString() != agency + QLatin1String("_eew"))
        return refuse(agency, QString(), QStringLiteral("类型不符 (%1)").arg(shown(type)));
    return parseReport(agency, *o, nowMs);
}

// The message's type selects the handling. Heartbeats and pongs carry only the server clock, the
// two quake lists are ignored, and a known agency's "_eew" report is parsed. Anything else,
// including a missing type, is refused under the push tag.
EewParsed ParseEewMessage(const QByteArray &bytes, qint64 nowMs)
{
    EewParsed refused;
    const std::optional<QJsonObject> o = object(bytes, QString(), &refused);
    if (!o)
        return refused;
    const QJsonValue typeValue = o->value(QLatin1String("type"));
    const QString type = typeValue.toString();
    EewParsed out;
    if (type == QLatin1String("heartbeat")) {
        out.kind = EewParsed::Heartbeat;
        out.serverMs = serverTime(*o);
        return out;
    }
    if (type == QLatin1String("pong")) {
        out.kind = EewParsed::Pong;
        out.serverMs = serverTime(*o);
        return out;
    }
    if (type == QLatin1String("cenc_eqlist") || type == QLatin1String("jma_eqlist")) {
        out.kind = EewParsed::Ignored;
        return out;
    }
    if (type.endsWith(QLatin1String("_eew"))) {
        // Drops the four characters of "_eew", so "jma_eew" gives "jma".
        const QString agency = type.chopped(4);
        if (agencyInfo(agency))
            return parseReport(agency, *o, nowMs);
    }
    return refuse(QString(), QString(), QStringLiteral("未知的消息类型 (%1)").arg(shown(typeValue)));
}
