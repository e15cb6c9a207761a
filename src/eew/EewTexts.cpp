/*
 * Pure formatting helpers that turn warning values into the window's, the speech's and the log's
 * strings. countdownNumber is the single rounding used by countdown, speech and logLine, so all
 * three show the same number for the same seconds left. Times are formatted at a fixed UTC+8
 * offset, whatever the machine's zone.
 */
#include "eew/EewTexts.h"

#include "base/eew/EewIntensity.h"
#include "base/eew/EewParsers.h"
#include "base/eew/EewRules.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace EewText {

namespace {

bool marked(const EewWarning &w)
{
    // Drill and training reports are marked alike.
    return w.isDrill || w.isTraining;
}

QString agencyOf(const EewWarning &w)
{
    return EewAgencyName(w.report.agency);
}

} // namespace

QString reportLine(const EewWarning &w)
{
    // A cancel is checked before final, so a cancelled final report reads as cancelled.
    QString line = agencyOf(w) + QStringLiteral(" 第%1报").arg(w.report.reportNum);
    if (w.state == EewWarning::Cancelled)
        line += QStringLiteral(" 已取消");
    else if (w.state == EewWarning::Final)
        line += QStringLiteral(" 最终报");
    if (marked(w))
        line = QStringLiteral("演练 ") + line;
    return line;
}

QString magnitude(double m)
{
    return QStringLiteral("M") + QString::number(m, 'f', 1);
}

QString depth(const EewReport &r)
{
    if (!r.depthKnown())
        return QStringLiteral("深度未知");
    return QStringLiteral("深度 %1 公里").arg(qRound(r.depthKm));
}

QString beijingTime(qint64 utcMs)
{
    // A fixed offset of 8 * 3600 seconds, with no daylight-saving rule.
    return QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone(8 * 3600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString originTime(qint64 originMs)
{
    return QStringLiteral("发震时间 %1 (北京时间)").arg(beijingTime(originMs));
}

int countdownNumber(double secondsLeft)
{
    // Written as !(x > 0) so that NaN (no home), zero and negatives all give 0.
    if (!(secondsLeft > 0))
        return 0;
    // Rounded up: 12.3 gives 13 and 0.2 gives 1. The cap keeps the int conversion in range;
    // infinity gives 1000000.
    return int(std::ceil(qMin(secondsLeft, 1.0e6)));
}

QString countdown(double secondsLeft)
{
    const int n = countdownNumber(secondsLeft);
    if (n <= 0)
        return QStringLiteral("横波已到达");
    return QStringLiteral("横波 %1 秒后到达").arg(n);
}

QString intensity(const EewHomeResult &home)
{
    // The degree, then the computed intensity to one decimal: degree 6, 5.83 gives "6 度 (5.8)".
    return QStringLiteral("预计本地烈度 %1 度 (%2)").arg(home.degree).arg(QString::number(home.intensity, 'f', 1));
}

QString distance(const EewHomeResult &home)
{
    // Rounded to whole kilometres: 79.6 gives 80.
    return QStringLiteral("距您 %1 公里").arg(qRound64(home.distanceKm));
}

QString noHome()
{
    return QStringLiteral("设置住地后可显示倒计时");
}

QString clockOffset(qint64 clockOffsetMs)
{
    if (!EewClockOffsetNotable(clockOffsetMs))
        return QString();
    // Only the size is told, not the sign: -2600 ms gives 3.
    return QStringLiteral("本机时钟偏差 %1 秒，已校正").arg(qRound64(std::abs(double(clockOffsetMs)) / 1000.0));
}

QString epicentralIntensity(const EewReport &r)
{
    if (r.maxIntensity.isEmpty())
        return QString();
    return QStringLiteral("震中烈度 %1").arg(r.maxIntensity);
}

QString others(const EewWarning &w)
{
    QStringList parts;
    for (const EewReport &r : w.others) {
        parts << QStringLiteral("%1 第%2报 %3")
                     .arg(EewAgencyName(r.agency))
                     .arg(r.reportNum)
                     .arg(std::isfinite(r.magnitude) ? magnitude(r.magnitude) : QString())
                     .trimmed();
    }
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("另有: ") + parts.join(QStringLiteral("; "));
}

QString speech(const EewWarning &w, double secondsLeft)
{
    QString text;
    if (w.state == EewWarning::Cancelled) {
        // A cancel's speech carries only the place: no magnitude, intensity or countdown.
        text = QStringLiteral("地震预警已取消。") + w.report.place;
    } else {
        text = QStringLiteral("地震预警。%1发生%2级地震，预计本地烈度%3度，")
                   .arg(w.report.place, QString::number(w.report.magnitude, 'f', 1))
                   .arg(w.home.degree);
        const int n = countdownNumber(secondsLeft);
        text += n > 0 ? QStringLiteral("横波%1秒后到达").arg(n) : QStringLiteral("横波已到达");
    }
    if (marked(w))
        text = QStringLiteral("演练。") + text;
    return text;
}

QString logLine(const EewWarning &w, double secondsLeft)
{
    const QString head = QStringLiteral("[预警] %1 第%2报 ").arg(agencyOf(w)).arg(w.report.reportNum);
    const QString what = QStringLiteral("M%1 %2 %3")
                             .arg(QString::number(w.report.magnitude, 'f', 1), w.report.place,
                                  beijingTime(w.report.originMs));
    if (w.state == EewWarning::Cancelled)
        return head + QStringLiteral("已取消 ") + what;
    return head + what
        + QStringLiteral(" 预计本地烈度%1度 横波%2秒").arg(w.home.degree).arg(countdownNumber(secondsLeft));
}

} // namespace EewText
