#pragma once

#include "base/eew/EewTypes.h"

#include <QString>

// What the early-warning window shows, speaks and logs, as pure functions of
// the warning's values and of the seconds left until the S wave reaches home
// (negative once it passed). Place names come from the feeds: they reach the
// window only as plain text.
namespace EewText {

// "中国地震台网 第2报", with " 最终报" or " 已取消"; "演练 " in front of a
// drill or a training report.
QString reportLine(const EewWarning &w);
// "M6.0"
QString magnitude(double magnitude);
// "深度 10 公里", "深度未知"
QString depth(const EewReport &r);
// "发震时间 2024-05-01 12:00:03 (北京时间)"
QString originTime(qint64 originMs);
// "yyyy-MM-dd HH:mm:ss" in Beijing time.
QString beijingTime(qint64 utcMs);

// The whole seconds shown: the seconds left rounded up, so the count shows
// each number for a second and reaches 0 as the wave arrives.
int countdownNumber(double secondsLeft);
// "横波 13 秒后到达", then "横波已到达".
QString countdown(double secondsLeft);
// "预计本地烈度 6 度 (5.8)"
QString intensity(const EewHomeResult &home);
// "距您 80 公里"
QString distance(const EewHomeResult &home);
// "设置住地后可显示倒计时"
QString noHome();
// "本机时钟偏差 3 秒，已校正" when the offset is worth telling, else empty.
QString clockOffset(qint64 clockOffsetMs);
// "震中烈度 7.1" from the agency's own value, empty when it gave none.
QString epicentralIntensity(const EewReport &r);
// "另有: 四川省地震局 第3报 M6.1; ..." for the other agencies, empty when none.
QString others(const EewWarning &w);

// "地震预警。<place>发生<M>级地震，预计本地烈度<n>度，横波<N>秒后到达" (or
// "…横波已到达"); "演练。" in front of a drill; "地震预警已取消。<place>" for a
// cancel.
QString speech(const EewWarning &w, double secondsLeft);
// "[预警] <agency> 第N报 M<m> <place> <Beijing time> 预计本地烈度<n>度 横波<N>秒";
// a cancel: "[预警] <agency> 第N报 已取消 M<m> <place> <Beijing time>".
QString logLine(const EewWarning &w, double secondsLeft);

} // namespace EewText
