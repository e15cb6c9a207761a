#include "CeicPages.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QTimeZone>

namespace CeicPages {

namespace {

const char kHiddenField[] = "<input type=\"hidden\" name=\"eqDetailId\" id=\"eqDetailId\" />";
const char kNoteList[] = "<ul class=\"detailListNote\">";

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString jsString(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString beijingNow()
{
    return QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(8 * 3600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The map script as the site writes it: a data list and a function that puts
// it on the map. Indented with tabs, as the site's templates are.
QString mapScript(const QList<Quake> &quakes)
{
    QString s;
    s += QStringLiteral("<script type=\"text/javascript\">\n<!--\n");
    s += QStringLiteral("\t// 最近一周的地震，在地图上标出\n");
    s += QStringLiteral("\tfunction showMap() {\n");
    s += QStringLiteral("\t\tvar eqList = [\n");
    for (qsizetype i = 0; i < quakes.size(); ++i) {
        const Quake &q = quakes.at(i);
        s += QStringLiteral("\t\t\t{id: %1, time: %2, lat: %3, lon: %4, depth: %5, mag: %6, place: %7}%8\n")
                 .arg(jsString(q.id), jsString(q.beijingTime()), number(q.latitude, 2), number(q.longitude, 2))
                 .arg(q.depthKm)
                 .arg(number(q.magnitude, 1), jsString(q.place), i + 1 < quakes.size() ? QStringLiteral(",") : QString());
    }
    s += QStringLiteral("\t\t];\n");
    // A Leaflet map called `map` gets circles; a page with the classic map
    // interface gets its map and markers; a page without either gets nothing.
    s += QStringLiteral("\t\tvar leaflet = typeof L !== \"undefined\" && typeof map !== \"undefined\" && map "
                        "&& typeof map.addLayer === \"function\" ? map : null;\n");
    s += QStringLiteral("\t\tvar classic = null;\n");
    s += QStringLiteral("\t\tif (!leaflet && typeof GMap2 === \"function\" && typeof document !== \"undefined\") {\n");
    s += QStringLiteral("\t\t\tclassic = new GMap2(document.getElementById(\"map_canvas\"));\n");
    s += QStringLiteral("\t\t\tclassic.setCenter(new GLatLng(35.0, 105.0), 4);\n\t\t}\n");
    s += QStringLiteral("\t\tif (!leaflet && !classic) {\n\t\t\treturn 0;\n\t\t}\n");
    s += QStringLiteral("\t\tfor (var i = 0; i < eqList.length; i++) {\n");
    s += QStringLiteral("\t\t\tvar eq = eqList[i];\n");
    s += QStringLiteral("\t\t\tvar text = \"<b>\" + eq.place + \" M\" + eq.mag.toFixed(1) + \"</b><br />\" + eq.time "
                        "+ \"<br />深度:\" + eq.depth + \"千米\";\n");
    s += QStringLiteral("\t\t\tif (leaflet) {\n");
    s += QStringLiteral("\t\t\t\tvar colour = i == 0 ? \"#ff0000\" : (eq.mag >= 5 ? \"#ff8800\" : \"#ffcc00\");\n");
    s += QStringLiteral("\t\t\t\tL.circleMarker([eq.lat, eq.lon], {radius: 3 + (eq.mag - 3) * 2, color: \"#880000\", "
                        "weight: 1, fillColor: colour, fillOpacity: 0.8}).addTo(leaflet).bindPopup(text);\n");
    s += QStringLiteral("\t\t\t} else {\n");
    s += QStringLiteral("\t\t\t\tvar marker = new GMarker(new GLatLng(eq.lat, eq.lon), {title: eq.place});\n");
    s += QStringLiteral("\t\t\t\tclassic.addOverlay(marker);\n");
    s += QStringLiteral("\t\t\t\tmarker.bindInfoWindowHtml(text);\n");
    s += QStringLiteral("\t\t\t}\n\t\t}\n\t\treturn eqList.length;\n\t}\n");
    s += QStringLiteral("\tfunction initialize() {\n\t\tshowMap();\n\t}\n");
    s += QStringLiteral("//-->\n</script>\n");
    return s;
}

QString tableRow(const Quake &q, const QString &host)
{
    QString r;
    r += QStringLiteral("\t\t\t\t<tr>\n");
    r += QStringLiteral("\t\t\t\t\t<td><a href=\"eq_detail2.jsp?id=%1\" target=\"_blank\">%2</a></td>\n").arg(q.id, q.place);
    r += QStringLiteral("\t\t\t\t\t<td>%1</td>\n").arg(q.beijingTime());
    r += QStringLiteral("\t\t\t\t\t<td width=\"40px\">%1</td>\n").arg(number(q.magnitude, 1));
    r += QStringLiteral("\t\t\t\t\t<td>%1</td>\n").arg(number(q.latitude, 2));
    r += QStringLiteral("\t\t\t\t\t<td>%1</td>\n").arg(number(q.longitude, 2));
    r += QStringLiteral("\t\t\t\t\t<td width=\"40px\">%1</td>\n").arg(q.depthKm);
    r += QStringLiteral("\t\t\t\t\t<td width=\"40px\" style=\"cursor:pointer\" "
                        "onclick=\"window.location='http://%1/eq_map.jsp?id=%2'\">地图</td>\n")
             .arg(host, q.id);
    r += QStringLiteral("\t\t\t\t</tr>\n");
    return r;
}

QByteArray smallPage(const QString &title, const QString &body)
{
    return (QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n<title>")
            + title + QStringLiteral("</title>\n</head>\n<body>\n") + body + QStringLiteral("</body>\n</html>\n"))
        .toUtf8();
}

} // namespace

QByteArray homePage(const QList<Quake> &quakes, int rows, const QString &host)
{
    QString p;
    p += QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n");
    p += QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">\n");
    p += QStringLiteral("<head>\n");
    p += QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n");
    p += QStringLiteral("<title>中国地震台网——首页</title>\n");
    p += QStringLiteral("<link href=\"css/index.css\" rel=\"stylesheet\" type=\"text/css\" />\n");
    p += mapScript(quakes);
    p += QStringLiteral("</head>\n");
    p += QStringLiteral("<body onload=\"initialize()\">\n");
    p += QStringLiteral("<div id=\"wrap\">\n");
    p += QStringLiteral("\t<div id=\"header\">\n\t\t<h1>中国地震台网</h1>\n");
    p += QStringLiteral("\t\t<div class=\"nav\"><a href=\"index.jsp\">首页</a> | <a href=\"m/list.jsp\">速报列表</a>"
                        " | <a href=\"eq_map.jsp\">震中分布图</a></div>\n");
    p += QStringLiteral("\t\t<div class=\"update\">更新时间: %1</div>\n\t</div>\n").arg(beijingNow());
    p += QStringLiteral("\t<div id=\"main\">\n");
    p += QStringLiteral("\t\t<form id=\"eqForm\" name=\"eqForm\" method=\"post\" action=\"eq_detail2.jsp\">\n");
    p += QStringLiteral("\t\t<div class=\"newsList\">\n");
    p += QStringLiteral("\t\t\t<h2>最新地震速报</h2>\n");
    p += QStringLiteral("\t\t\t") + QLatin1String(kHiddenField) + QLatin1Char('\n');
    p += QStringLiteral("\t\t\t<!-- 最新地震列表 开始 -->\n");
    p += QStringLiteral("\t\t\t<table>\n");
    for (qsizetype i = 0; i < qMin<qsizetype>(rows, quakes.size()); ++i)
        p += tableRow(quakes.at(i), host);
    p += QStringLiteral("\t\t\t</table>\n");
    p += QStringLiteral("\t\t\t<!-- 最新地震列表 结束 -->\n");
    p += QStringLiteral("\t\t</div>\n\t\t</form>\n");
    p += QStringLiteral("\t\t") + QLatin1String(kNoteList) + QLatin1Char('\n');
    p += QStringLiteral("\t\t\t<li>注：以上信息为自动测定或正式测定结果，时间为北京时间。</li>\n");
    p += QStringLiteral("\t\t\t<li>点击震中位置查看地震详情，点击地图查看震中位置。</li>\n");
    p += QStringLiteral("\t\t</ul>\n");
    p += QStringLiteral("\t</div>\n");
    p += QStringLiteral("\t<div id=\"footer\">中国地震台网中心 版权所有</div>\n");
    p += QStringLiteral("</div>\n</body>\n</html>\n");
    return p.toUtf8();
}

qsizetype tablePartAnsiSize(const QByteArray &page)
{
    const qsizetype from = page.indexOf(kHiddenField);
    const qsizetype to = page.indexOf(kNoteList);
    if (from < 0 || to < from)
        return -1;
    QStringEncoder gbk("GBK");
    const QByteArray ansi = gbk.encode(QString::fromUtf8(page.mid(from, to - from)));
    return ansi.size();
}

QByteArray listPage(const QList<Quake> &quakes)
{
    QString body = QStringLiteral("<h2>地震速报</h2>\n<ul>\n");
    for (qsizetype i = 0; i < qMin<qsizetype>(kTableRows, quakes.size()); ++i) {
        const Quake &q = quakes.at(i);
        body += QStringLiteral("<li><a href=\"../eq_detail2.jsp?id=%1\">%2 %3级</a> %4</li>\n")
                    .arg(q.id, q.place, number(q.magnitude, 1), q.beijingTime());
    }
    body += QStringLiteral("</ul>\n");
    return smallPage(QStringLiteral("地震速报列表"), body);
}

QByteArray detailPage(const Quake &q)
{
    const QString body =
        QStringLiteral("<h2>%1发生%2级地震</h2>\n<p>中国地震台网正式测定：%3在%1（纬度%4度，经度%5度）发生%2级地震，"
                       "震源深度%6千米。</p>\n")
            .arg(q.place, number(q.magnitude, 1), q.beijingTime(), number(q.latitude, 2), number(q.longitude, 2))
            .arg(q.depthKm);
    return smallPage(q.place + QStringLiteral("地震"), body);
}

QByteArray mapPage(const Quake &q)
{
    const QString body = QStringLiteral("<h2>震中位置</h2>\n<p>%1 M%2</p>\n<p>纬度 %3°，经度 %4°，深度 %5 千米</p>\n")
                             .arg(q.place, number(q.magnitude, 1), number(q.latitude, 2), number(q.longitude, 2))
                             .arg(q.depthKm);
    return smallPage(QStringLiteral("震中分布图"), body);
}

QByteArray notFoundPage()
{
    return smallPage(QStringLiteral("未找到"), QStringLiteral("<p>没有找到这次地震。</p>\n"));
}

} // namespace CeicPages
