#pragma once

#include "catalogue/CatalogueModel.h"

#include <QByteArray>
#include <QList>

// The shown events as files other programs read. Both are UTF-8.

// Comma-separated values with a header line and a byte-order mark (so that
// spreadsheets read the Chinese places). Text fields are quoted where needed;
// a text field that a spreadsheet would take for a formula (=, +, -, @) is
// written with a leading apostrophe, as the places come from outside.
QByteArray CatalogueCsv(const QList<CatalogueEvent> &events);

// A GeoJSON FeatureCollection of points [lon, lat, depth km].
QByteArray CatalogueGeoJson(const QList<CatalogueEvent> &events);
