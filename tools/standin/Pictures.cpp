#include "Pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>

namespace Pictures {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rough coastlines as (longitude, latitude) pairs: enough to read as a world.
constexpr double kNorthAmerica[] = {-168, 66, -162, 70, -140, 70, -120, 72, -95, 72, -80, 68, -62, 60, -55, 52,
                                    -66, 45, -70, 41, -76, 35, -81, 31, -80, 25, -83, 29, -90, 30, -97, 27,
                                    -97, 21, -92, 18, -88, 16, -83, 10, -78, 8, -80, 7, -86, 12, -92, 15,
                                    -105, 20, -110, 24, -114, 31, -118, 34, -124, 40, -124, 48, -130, 55,
                                    -140, 60, -150, 61, -158, 57, -165, 60};
constexpr double kGreenland[] = {-55, 60, -45, 60, -20, 70, -20, 80, -40, 83, -65, 80, -72, 77, -58, 70};
constexpr double kSouthAmerica[] = {-78, 8, -72, 12, -62, 11, -50, 2, -35, -5, -38, -13, -48, -26, -58, -35,
                                    -65, -42, -68, -55, -75, -50, -73, -38, -71, -30, -70, -18, -76, -13,
                                    -81, -5, -80, 1};
constexpr double kEurasia[] = {-10, 36, -9, 43, -2, 44, -5, 48, 2, 51, 8, 54, 5, 58, 10, 63, 15, 68, 25, 71,
                               40, 68, 60, 70, 80, 73, 100, 78, 120, 73, 140, 72, 160, 70, 180, 68, 180, 65,
                               165, 60, 157, 51, 155, 58, 140, 55, 135, 44, 128, 38, 126, 35, 122, 40, 118, 38,
                               122, 30, 118, 24, 110, 20, 108, 15, 106, 10, 100, 13, 100, 6, 104, 1, 98, 8,
                               98, 16, 94, 17, 90, 22, 86, 20, 80, 15, 77, 8, 72, 20, 67, 25, 57, 25, 56, 27,
                               50, 30, 48, 28, 56, 22, 59, 22, 52, 16, 44, 12, 43, 15, 35, 28, 34, 31, 36, 36,
                               27, 37, 26, 40, 29, 41, 41, 41, 35, 45, 30, 46, 29, 45, 27, 41, 24, 38, 22, 37,
                               20, 40, 19, 42, 13, 45, 16, 40, 16, 38, 12, 42, 9, 44, 3, 43, 0, 39, -6, 37};
constexpr double kAfrica[] = {-17, 21, -16, 12, -8, 5, 5, 5, 9, 4, 13, -5, 12, -17, 18, -34, 25, -34, 33, -26,
                              35, -20, 40, -15, 40, -5, 51, 12, 43, 12, 38, 18, 33, 27, 32, 31, 20, 32, 10, 37,
                              -6, 36, -10, 30};
constexpr double kAustralia[] = {113, -22, 122, -18, 130, -12, 137, -12, 142, -11, 146, -19, 153, -26, 150, -37,
                                 141, -38, 135, -35, 130, -32, 115, -34};
constexpr double kJapan[] = {130, 31, 135, 34, 140, 35, 142, 40, 141, 45, 145, 44, 140, 41, 138, 37, 132, 34};
constexpr double kBritain[] = {-5, 50, 2, 51, 0, 54, -3, 58, -6, 57, -5, 54};
constexpr double kBorneo[] = {109, 2, 117, 7, 119, 1, 116, -4, 110, -3};
constexpr double kSumatra[] = {95, 5, 100, 1, 106, -6, 104, -6, 99, -1, 95, 3};
constexpr double kNewGuinea[] = {131, -1, 141, -3, 150, -10, 141, -9, 135, -4};
constexpr double kMadagascar[] = {44, -25, 49, -15, 50, -16, 47, -25};
constexpr double kNewZealand[] = {172, -34, 178, -38, 174, -41, 167, -46, 172, -41};

struct Outline {
    const double *points;
    int count;
};

template <int N>
constexpr Outline outline(const double (&points)[N])
{
    return {points, N / 2};
}

const Outline kOutlines[] = {
    outline(kNorthAmerica), outline(kGreenland), outline(kSouthAmerica), outline(kEurasia),
    outline(kAfrica), outline(kAustralia), outline(kJapan), outline(kBritain),
    outline(kBorneo), outline(kSumatra), outline(kNewGuinea), outline(kMadagascar),
    outline(kNewZealand),
};

class Projector
{
public:
    Projector(Projection projection, const QRectF &area)
        : m_projection(projection)
        , m_area(area)
    {
    }

    QPointF operator()(double longitude, double latitude) const
    {
        const double lambda = longitude * kPi / 180.0;
        const double phi = latitude * kPi / 180.0;
        double x = 0;
        double y = 0;
        if (m_projection == Projection::Plain) {
            x = lambda / kPi;
            y = phi / (kPi / 2);
        } else {
            // Solve 2θ + sin 2θ = π sin φ by Newton's method.
            double theta = phi;
            for (int i = 0; i < 20 && std::abs(std::abs(phi) - kPi / 2) > 1e-9; ++i) {
                const double f = 2 * theta + std::sin(2 * theta) - kPi * std::sin(phi);
                const double d = 2 + 2 * std::cos(2 * theta);
                if (std::abs(d) < 1e-12)
                    break;
                theta -= f / d;
            }
            if (std::abs(std::abs(phi) - kPi / 2) <= 1e-9)
                theta = phi;
            x = lambda / kPi * std::cos(theta);
            y = std::sin(theta);
        }
        return {m_area.center().x() + x * m_area.width() / 2, m_area.center().y() - y * m_area.height() / 2};
    }

    // A closed shape through the points, edges split into short steps so
    // that they bend with the projection.
    QPainterPath path(const double *points, int count) const
    {
        QPainterPath result;
        for (int i = 0; i < count; ++i) {
            const double lon0 = points[2 * i];
            const double lat0 = points[2 * i + 1];
            const double lon1 = points[2 * ((i + 1) % count)];
            const double lat1 = points[2 * ((i + 1) % count) + 1];
            const int steps = qMax(1, int(qMax(std::abs(lon1 - lon0), std::abs(lat1 - lat0)) / 2));
            for (int s = 0; s < steps; ++s) {
                const double t = double(s) / steps;
                const QPointF p = (*this)(lon0 + (lon1 - lon0) * t, lat0 + (lat1 - lat0) * t);
                if (i == 0 && s == 0)
                    result.moveTo(p);
                else
                    result.lineTo(p);
            }
        }
        result.closeSubpath();
        return result;
    }

private:
    Projection m_projection;
    QRectF m_area;
};

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

struct Palette {
    QColor background;
    QColor sea;
    QColor land;
    QColor coast;
    QColor grid;
    QColor text;
};

Palette paletteFor(MapStyle style)
{
    switch (style) {
    case MapStyle::Iris:
        return {QColor(0, 0, 40), QColor(16, 36, 96), QColor(70, 110, 60), QColor(150, 180, 140),
                QColor(60, 80, 140), QColor(230, 230, 230)};
    case MapStyle::Usgs:
        return {QColor(255, 255, 255), QColor(200, 225, 245), QColor(240, 235, 215), QColor(140, 140, 140),
                QColor(170, 195, 220), QColor(30, 30, 30)};
    case MapStyle::Emsc:
        return {QColor(245, 245, 240), QColor(170, 205, 230), QColor(225, 215, 190), QColor(120, 110, 90),
                QColor(150, 185, 210), QColor(20, 40, 80)};
    }
    return {};
}

QColor quakeColour(MapStyle style, const Quake &quake, const QDateTime &now)
{
    if (style == MapStyle::Emsc) {
        if (quake.magnitude >= 6.0)
            return QColor(200, 0, 0);
        if (quake.magnitude >= 5.0)
            return QColor(240, 120, 0);
        if (quake.magnitude >= 4.0)
            return QColor(250, 210, 0);
        return QColor(120, 200, 60);
    }
    const qint64 age = quake.time.secsTo(now);
    if (age < 3600 * 24)
        return QColor(255, 30, 30);
    if (age < 3600 * 24 * 3)
        return QColor(255, 150, 0);
    return QColor(255, 240, 60);
}

} // namespace

QImage worldMap(int width, int height, Projection projection, MapStyle style, const QList<Quake> &quakes,
                const QString &title)
{
    const Palette colours = paletteFor(style);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int strip = 22;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colours.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF area(4, 4, width - 8, height - strip - 8);
    const Projector project(projection, area);

    // Sea: the whole frame, or the oval.
    QPainterPath sea;
    if (projection == Projection::Plain) {
        sea.addRect(area);
    } else {
        sea.addEllipse(area);
    }
    painter.fillPath(sea, colours.sea);
    painter.save();
    painter.setClipPath(sea);

    // Graticule every 30 degrees.
    painter.setPen(QPen(colours.grid, 0.8, Qt::DotLine));
    for (int lon = -180; lon <= 180; lon += 30) {
        QPainterPath line;
        for (int lat = -90; lat <= 90; lat += 3) {
            const QPointF p = project(lon, lat);
            lat == -90 ? line.moveTo(p) : line.lineTo(p);
        }
        painter.drawPath(line);
    }
    for (int lat = -60; lat <= 60; lat += 30) {
        painter.drawLine(project(-180, lat), project(180, lat));
    }

    painter.setPen(QPen(colours.coast, 1.0));
    painter.setBrush(colours.land);
    for (const Outline &o : kOutlines)
        painter.drawPath(project.path(o.points, o.count));
    // Antarctica: everything south of 70 degrees.
    QList<double> south;
    for (int lon = -180; lon <= 180; lon += 10)
        south << lon << -70;
    south << 180 << -90 << -180 << -90;
    painter.drawPath(project.path(south.constData(), int(south.size() / 2)));

    // Oldest first, so that the newest quakes lie on top.
    for (qsizetype i = quakes.size() - 1; i >= 0; --i) {
        const Quake &q = quakes.at(i);
        const double radius = 1.8 + (q.magnitude - 3.0) * 1.6 * width / 600.0;
        painter.setPen(QPen(Qt::black, 0.8));
        painter.setBrush(quakeColour(style, q, now));
        painter.drawEllipse(project(q.longitude, q.latitude), radius, radius);
    }
    painter.restore();
    if (projection == Projection::Mollweide) {
        painter.setPen(QPen(colours.coast, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(area);
    }

    // Title and the time of drawing.
    painter.setPen(colours.text);
    painter.setFont(pixelFont(12, true));
    const QRectF stripArea(6, height - strip - 2, width - 12, strip);
    painter.drawText(stripArea, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(pixelFont(11));
    const QString when = QStringLiteral("%1 events  |  updated %2 UTC")
                             .arg(quakes.size())
                             .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    painter.drawText(stripArea, Qt::AlignRight | Qt::AlignVCenter, when);
    return image;
}

namespace {

struct Series {
    QList<double> values;
    QColor colour;
    bool bars = false;
    double width = 1.5;
};

// A plain line or bar chart with a title, a y axis and labels along x.
QImage chart(const QString &title, const QString &unit, double low, double high, double step,
             const QList<Series> &series, const QList<QPair<double, QString>> &xLabels)
{
    QImage image(640, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot(62, 38, 556, 240);

    painter.setPen(Qt::black);
    painter.setFont(pixelFont(15, true));
    painter.drawText(QRectF(0, 6, image.width(), 24), Qt::AlignCenter, title);

    painter.setFont(pixelFont(11));
    for (double v = low; v <= high + 1e-9; v += step) {
        const double y = plot.bottom() - (v - low) / (high - low) * plot.height();
        painter.setPen(QPen(QColor(210, 210, 210), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v));
    }
    for (const auto &label : xLabels) {
        const double x = plot.left() + label.first * plot.width();
        painter.setPen(QPen(QColor(210, 210, 210), 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - 50, plot.bottom() + 4, 100, 16), Qt::AlignCenter, label.second);
    }
    painter.save();
    painter.translate(14, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-100, -8, 200, 16), Qt::AlignCenter, unit);
    painter.restore();

    painter.setClipRect(plot);
    for (const Series &s : series) {
        const qsizetype n = s.values.size();
        if (n == 0)
            continue;
        const double dx = plot.width() / double(n);
        const auto yOf = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };
        if (s.bars) {
            const double zero = yOf(qMax(low, 0.0));
            for (qsizetype i = 0; i < n; ++i) {
                const double y = yOf(s.values.at(i));
                painter.fillRect(QRectF(plot.left() + i * dx + dx * 0.1, qMin(y, zero), dx * 0.8, std::abs(zero - y)),
                                 s.colour);
            }
        } else {
            QPainterPath path;
            for (qsizetype i = 0; i < n; ++i) {
                const QPointF p(plot.left() + (i + 0.5) * dx, yOf(s.values.at(i)));
                i == 0 ? path.moveTo(p) : path.lineTo(p);
            }
            painter.setPen(QPen(s.colour, s.width));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    }
    painter.setClipping(false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    painter.setFont(pixelFont(10));
    painter.setPen(QColor(110, 110, 110));
    painter.drawText(QRectF(plot.left(), image.height() - 20, plot.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Local stand-in data, drawn %1")
                         .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"))));
    return image;
}

// Smoothed sunspot number at a fractional year: two solar cycles, each a
// squared sine between its minima.
double sunspotCycle(double year)
{
    struct Cycle { double start; double end; double peak; };
    constexpr Cycle cycles[] = {{1996.4, 2008.9, 180}, {2008.9, 2019.9, 116}, {2019.9, 2030.9, 160}, {2030.9, 2041.9, 140}};
    for (const Cycle &c : cycles) {
        if (year >= c.start && year < c.end) {
            // Cycles rise faster than they decay.
            const double t = (year - c.start) / (c.end - c.start);
            const double skewed = std::pow(t, 0.75);
            return 2 + c.peak * std::pow(std::sin(kPi * skewed), 2);
        }
    }
    return 5;
}

double fractionalYear(const QDate &date)
{
    return date.year() + (date.dayOfYear() - 1) / double(date.daysInYear());
}

QList<QPair<double, QString>> yearLabels(const QDate &first, int months)
{
    QList<QPair<double, QString>> labels;
    for (int m = 0; m < months; ++m) {
        const QDate d = first.addMonths(m);
        if (d.month() == 1 && d.year() % 2 == 0)
            labels.append({(m + 0.5) / months, QString::number(d.year())});
    }
    return labels;
}

} // namespace

QImage dstChart(const QDate &today)
{
    QRandomGenerator random(quint32(today.toJulianDay()));
    Series dst{{}, QColor(20, 60, 200), false, 1.4};
    const int hours = 7 * 24;
    const int stormAt = 60 + random.bounded(60);
    const double depth = 60 + random.bounded(90);
    double noise = 0;
    for (int h = 0; h < hours; ++h) {
        noise = noise * 0.8 + (random.generateDouble() - 0.5) * 6;
        double value = -8 + 6 * std::sin(h * 2 * kPi / 24) + noise;
        if (h >= stormAt - 3 && h < stormAt)
            value += 15;  // the sudden commencement
        if (h >= stormAt)
            value -= depth * std::exp(-(h - stormAt) / 22.0) * qMin(1.0, (h - stormAt + 1) / 6.0);
        dst.values.append(value);
    }
    Series zero{QList<double>(hours, 0.0), QColor(120, 120, 120), false, 0.8};
    QList<QPair<double, QString>> labels;
    for (int d = 0; d < 7; ++d)
        labels.append({(d + 0.5) / 7.0, today.addDays(d - 6).toString(QStringLiteral("MM-dd"))});
    return chart(QStringLiteral("Dst index, last 7 days"), QStringLiteral("Dst (nT)"), -200, 50, 50, {zero, dst},
                 labels);
}

QImage sunspotChart(const QDate &today)
{
    const int months = 13 * 12;
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-months + 1);
    QRandomGenerator random(quint32(first.toJulianDay()));
    Series monthly{{}, QColor(240, 170, 40), true, 1};
    Series smooth{{}, QColor(180, 30, 30), false, 2.0};
    for (int m = 0; m < months; ++m) {
        const double s = sunspotCycle(fractionalYear(first.addMonths(m)));
        monthly.values.append(qMax(0.0, s * (0.7 + random.generateDouble() * 0.6)));
        smooth.values.append(s);
    }
    return chart(QStringLiteral("Monthly sunspot number"), QStringLiteral("Sunspot number"), 0, 250, 50,
                 {monthly, smooth}, yearLabels(first, months));
}

QImage f107Chart(const QDate &today)
{
    const int months = 13 * 12;
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-months + 1);
    QRandomGenerator random(quint32(first.toJulianDay()) + 7u);
    Series monthly{{}, QColor(40, 120, 40), false, 1.2};
    Series smooth{{}, QColor(30, 30, 160), false, 2.0};
    for (int m = 0; m < months; ++m) {
        const double s = sunspotCycle(fractionalYear(first.addMonths(m)));
        const double flux = 63.7 + 0.728 * s + 0.00089 * s * s;
        monthly.values.append(flux * (0.88 + random.generateDouble() * 0.24));
        smooth.values.append(flux);
    }
    return chart(QStringLiteral("Solar radio flux F10.7, monthly mean"), QStringLiteral("F10.7 (sfu)"), 50, 250, 50,
                 {monthly, smooth}, yearLabels(first, months));
}

} // namespace Pictures
