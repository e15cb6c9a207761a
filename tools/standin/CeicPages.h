#pragma once

#include "Catalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The pages of the quick-report site, in UTF-8 as the site sends them.
namespace CeicPages {

// How many quakes the home page's table lists.
constexpr int kTableRows = 20;

// The home page: the map script in the head (showMap() puts the quakes on a
// Leaflet map called `map`, or else on a map of the classic GMap2 interface,
// when the page it ends up in has one of them), and the
// table of the latest quakes between the hidden detail-id field and the note
// list. `host` ("127.0.0.1:port") makes the map links absolute.
QByteArray homePage(const QList<Quake> &quakes, int rows, const QString &host);

// Byte size, in the Chinese ANSI code page, of the part of the home page that
// the quick report keeps (from the hidden field to the note list).
qsizetype tablePartAnsiSize(const QByteArray &page);

// The small list page that also serves as the site's probe.
QByteArray listPage(const QList<Quake> &quakes);

// The pages behind the table's links.
QByteArray detailPage(const Quake &quake);
QByteArray mapPage(const Quake &quake);
QByteArray notFoundPage();

} // namespace CeicPages
