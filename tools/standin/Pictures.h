#pragma once

#include "Catalogue.h"

#include <QDate>
#include <QImage>
#include <QList>

// The pictures the stand-in serves, drawn anew rather than shipped.
namespace Pictures {

enum class Projection {
    Plain,       // longitude and latitude as x and y
    Mollweide,   // the equal-area oval
};

enum class MapStyle {
    Iris,        // dark blue sea, age-coloured dots
    Usgs,        // oval, light colours
    Emsc,        // pale sea, magnitude-coloured dots
};

// A world map with the quakes as dots (age and magnitude shown by colour and
// size) and the time it was drawn.
QImage worldMap(int width, int height, Projection projection, MapStyle style, const QList<Quake> &quakes,
                const QString &title);

// The three space-weather charts, as of `today`.
QImage dstChart(const QDate &today);
QImage sunspotChart(const QDate &today);
QImage f107Chart(const QDate &today);

} // namespace Pictures
