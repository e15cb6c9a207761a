#pragma once

#include <QByteArray>

// The two rewrites of the CEIC home page. All texts are GBK byte strings; the
// steps run in a fixed order because later steps match text that earlier ones
// produce (the ")" before "window.open(", the red "查看地图").
namespace ChinaPageText {

// The quick-report page: the style block, CR LF and the event table cut out of
// `page` (which must contain "<head>"). `ceicHost` goes into the absolute
// detail links.
QByteArray RewriteQuickReport(const QByteArray &page, const QByteArray &ceicHost);

// The map script of `page`: from "function showMap()" up to, not including,
// "function initialize()", with form and layout remnants and tab pairs taken
// out.
QByteArray CutMapScript(const QByteArray &page);

// The template with every "<|--ABC--|>" replaced by `script`, then every
// "<|--Time--|>" by the load-time line ending in `clockText`.
QByteArray FillMapTemplate(const QByteArray &pageTemplate, const QByteArray &script, const QByteArray &clockText);

// The map page with a "<base href>" to `folderUrl` (an encoded file URL of a
// folder, ending in "/") as the first element of its head, so that its
// relative links reach the template's folder wherever the page is written.
// Without a head element it goes after the "<html>" tag, or first of all.
QByteArray WithBaseAddress(const QByteArray &page, const QByteArray &folderUrl);

// "<head>" occurs in `page`.
bool HasHead(const QByteArray &page);

} // namespace ChinaPageText
