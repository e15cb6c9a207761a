#include "china/ChinaPageText.h"

#include "platform/text/AnsiText.h"

#include <QString>

#include <limits>

namespace ChinaPageText {

namespace {

QByteArray gbk(const char *utf8)
{
    return Ansi::fromUnicode(QString::fromUtf8(utf8));
}

const QByteArray kHead = "<head>";
const QByteArray kHiddenInput = "<input type=\"hidden\" name=\"eqDetailId\" id=\"eqDetailId\" />";
const QByteArray kListMarker = "<ul class=\"detailListNote\">";
const QByteArray kTwoTabs = "\t\t";
const QByteArray kCrLf = "\r\n";

// Everything from the first "<head>" on.
QByteArray fromHead(const QByteArray &page)
{
    return Ansi::copy(page, Ansi::pos(kHead, page), std::numeric_limits<int>::max());
}

// The text from the first `begin` up to, not including, the first `end`. A
// missing `end` gives nothing; a missing `begin` starts at the first byte.
QByteArray between(const QByteArray &text, const QByteArray &begin, const QByteArray &end)
{
    const int p1 = Ansi::pos(begin, text);
    const int p2 = Ansi::pos(end, text);
    return Ansi::copy(text, p1, p2 - p1);
}

QByteArray styleBlock()
{
    return QByteArray("<style type=\"text/css\">") + "body,td,th  {" + "font:12px, Arial, Helvetica, sans-serif;"
        + "margin: 0;" + "padding: 0;" + "}" + "</style>" + kCrLf;
}

QByteArray headerRow()
{
    return "<tr>" + gbk("<TD height=\"25\" bgcolor=\"#99FF00\" width=\"150\">震中</TD>")
        + gbk("<TD bgcolor=\"#99FF00\" width=\"50\">发震时刻</TD>")
        + gbk("<TD bgcolor=\"#99FF00\" width=\"50\">震级(M)</TD>")
        + gbk("<TD bgcolor=\"#99FF00\" width=\"60\">纬度(°)</TD>")
        + gbk("<TD bgcolor=\"#99FF00\" width=\"60\">经度(°)</TD>")
        + gbk("<TD bgcolor=\"#99FF00\" width=\"60\">深度(千米)</TD>")
        + gbk("<TD bgcolor=\"#99FF00\" >参考位置</TD>") + "</tr>";
}

} // namespace

bool HasHead(const QByteArray &page)
{
    return Ansi::pos(kHead, page) > 0;
}

QByteArray RewriteQuickReport(const QByteArray &page, const QByteArray &ceicHost)
{
    QByteArray text = fromHead(page);
    text = between(text, kHiddenInput, kListMarker);
    text = Ansi::removeAll(text, kHiddenInput);
    text = Ansi::removeAll(text, "</form>");
    text = Ansi::removeAll(text, "</div>");
    // Only the opening of a comment goes; its "-->" stays as plain text.
    text = Ansi::removeAll(text, "<!--");
    text = Ansi::replaceAll(text, "eq_detail2.jsp?id=", "http://" + ceicHost + "/eq_detail2.jsp?id=");
    text = Ansi::replaceAll(text, "<td width=\"40px\"", "<td ");
    // The map cells navigate the current page; the ")" closes the
    // "window.open(" that replaces "window.location=" below, so a click
    // opens a window (the user's browser) instead.
    text = Ansi::replaceAll(text, gbk("\">地图</td>"), gbk(")\">地图</td>"));
    text = Ansi::replaceAll(text, gbk("地图"), gbk("<font color=\"#FF0000\">查看地图</font>"));
    text = Ansi::replaceAll(text, "window.location=", "window.open(");
    text = Ansi::removeAll(text, kTwoTabs);
    text = Ansi::replaceAll(text, "<table>", "<table>" + kCrLf + headerRow());
    return styleBlock() + kCrLf + text;
}

QByteArray CutMapScript(const QByteArray &page)
{
    QByteArray script = between(fromHead(page), "function showMap()", "function initialize()");
    script = Ansi::removeAll(script, kHiddenInput);
    script = Ansi::removeAll(script, "</form>");
    script = Ansi::removeAll(script, "</div>");
    script = Ansi::removeAll(script, "<!--");
    script = Ansi::removeAll(script, kTwoTabs);
    return script;
}

QByteArray FillMapTemplate(const QByteArray &pageTemplate, const QByteArray &script, const QByteArray &clockText)
{
    // The script goes in first, so a time placeholder inside it is filled too.
    QByteArray page = Ansi::replaceAll(pageTemplate, "<|--ABC--|>", script);
    return Ansi::replaceAll(page, "<|--Time--|>", gbk("<B>页面加载时间:</B>") + clockText);
}

} // namespace ChinaPageText
