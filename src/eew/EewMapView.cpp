/*
 * Draws the warning window's map in two stages. The first is a background picture of land,
 * borders, coast and province names for the current view. The second, on every paint, adds the P
 * and S wave rings, the epicentre star, the home marker and a legend. setScene and resizes call
 * rebuildBase, which picks the view's centre and scale and renders the background on the global
 * thread pool. A generation counter makes baseDrawn keep only the picture of the newest view.
 * setFeedNow moves the rings, whose radii frontRadiusKm finds by bisecting the travel times; the
 * base map's loaded signal triggers a rebuild.
 */
#include "eew/EewMapView.h"

#include "base/eew/TravelTimes.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace {

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kRad = M_PI / 180.0;
// About 111.19 km per degree of latitude on a sphere of this radius.
constexpr double kKmPerDegree = kEarthRadiusKm * kRad;
// The view shows at least this far around its centre.
constexpr double kMinRadiusKm = 150.0;
// Fronts stop growing here; frontRadiusKm searches only up to this distance.
constexpr double kMaxFrontKm = 5000.0;

const QColor kSea(0xdc, 0xe8, 0xf2);
const QColor kLand(0xf5, 0xf2, 0xe9);
const QColor kProvinceBorder(0x9a, 0x9e, 0xa6);
const QColor kCountryBorder(0xb0, 0xb0, 0xb0);
const QColor kCoast(0x6d, 0x8f, 0xb3);
const QColor kPFront(0x1e, 0x6f, 0xd9);
const QColor kSFront(0xe0, 0x20, 0x20);

double wrapDegrees(double d)
{
    // Folds a longitude difference into -180..180, so 350 becomes -10. Points across the
    // antimeridian from the centre therefore land beside it.
    return std::remainder(d, 360.0);
}

// The point `km` away from (lat, lon) towards `bearing` (radians).
QPointF destination(double lat, double lon, double bearing, double km)
{
    // Great-circle destination on a sphere, with the bearing measured clockwise from north. The
    // longitude is not wrapped; project handles that.
    const double delta = km / kEarthRadiusKm;
    const double lat1 = lat * kRad;
    const double lon1 = lon * kRad;
    const double lat2 =
        std::asin(std::sin(lat1) * std::cos(delta) + std::cos(lat1) * std::sin(delta) * std::cos(bearing));
    const double lon2 = lon1 + std::atan2(std::sin(bearing) * std::sin(delta) * std::cos(lat1),
                                          std::cos(delta) - std::sin(lat1) * std::sin(lat2));
    return QPointF(lon2 / kRad, lat2 / kRad);   // x: longitude, y: latitude
}

double distanceKm(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Haversine distance. The min guards against rounding pushing sqrt(a) just above 1, where asin
    // would give NaN.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

} // namespace

EewMapView::EewMapView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Eew_Map"));
    setAccessibleName(QStringLiteral("震中与住地地图"));
    // paintEvent covers every pixel with the picture or a sea fill, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
    // Until the base map is read there is no land; its loaded signal rebuilds the view so the
    // picture follows.
    connect(&EewBaseMap::instance(), &EewBaseMap::loaded, this, &EewMapView::rebuildBase);
}

EewMapView::~EewMapView() = default;

void EewMapView::setScene(double lat, double lon, double depthKm, qint64 originMs, bool hasHome, double homeLat,
                          double homeLon)
{
    // Only a change of epicentre or home moves the view and needs a new background. A new depth or
    // origin time just repaints the fronts.
    const bool moved = !m_hasScene || lat != m_lat || lon != m_lon || hasHome != m_hasHome
        || (hasHome && (homeLat != m_homeLat || homeLon != m_homeLon));
    m_lat = lat;
    m_lon = lon;
    // An unknown (NaN) depth is drawn as 10 km deep.
    m_depthKm = std::isfinite(depthKm) ? depthKm : 10.0;
    m_originMs = originMs;
    m_hasHome = hasHome;
    m_homeLat = homeLat;
    m_homeLon = homeLon;
    m_hasScene = true;
    if (moved)
        rebuildBase();
    update();
}

void EewMapView::setFeedNow(qint64 feedNowMs)
{
    m_feedNowMs = feedNowMs;
    update();
}

double EewMapView::frontRadiusKm(bool sWave, double depthKm, double seconds)
{
    const auto time = [sWave, depthKm](double km) {
        const TravelTime t = EewTravelTimes(depthKm, km);
        return sWave ? t.sSeconds : t.pSeconds;
    };
    // time(0) is the time straight up from the focus, and before it the front has not reached the
    // surface. A NaN time also lands here, since the comparison is false.
    if (!(seconds > time(0)))
        return 0;
    double lo = 0;
    double hi = kMaxFrontKm;
    // A front beyond the search range is drawn at the range's edge.
    if (time(hi) <= seconds)
        return hi;
    // Travel time grows with distance: halve the interval down to 10 m.
    while (hi - lo > 0.01) {
        const double mid = (lo + hi) / 2;
        if (time(mid) < seconds)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

double EewMapView::pRadiusKm() const
{
    // Seconds since the origin, measured on the feed's clock as set by setFeedNow.
    return frontRadiusKm(false, m_depthKm, (m_feedNowMs - m_originMs) / 1000.0);
}

double EewMapView::sRadiusKm() const
{
    return frontRadiusKm(true, m_depthKm, (m_feedNowMs - m_originMs) / 1000.0);
}

QPointF EewMapView::project(const View &v, double lat, double lon)
{
    // Equirectangular projection around the view's centre: longitude distances shrink by the
    // cosine of the centre latitude.
    const double x = wrapDegrees(lon - v.lon0) * std::cos(v.lat0 * kRad) * kKmPerDegree / v.kmPerPixel;
    const double y = (lat - v.lat0) * kKmPerDegree / v.kmPerPixel;
    // Screen y grows downwards, so north is subtracted. Worked: on a 400 by 400 view at 1 km per
    // pixel, a point one degree north of the centre lands at y = 200 - 111.2 = 88.8.
    return QPointF(v.size.width() / 2.0 + x, v.size.height() / 2.0 - y);
}

void EewMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scale and the picture size depend on the widget's size, and paintEvent uses the picture
    // only when its size matches.
    rebuildBase();
}

// The view: centred between the epicentre and the home, wide enough for both
// with room around them.
void EewMapView::rebuildBase()
{
    // Bumped before any early return, so a picture still being drawn for an older view is
    // discarded.
    ++m_generation;
    if (!m_hasScene || width() < 10 || height() < 10)
        return;
    View v;
    v.size = size();
    double radiusKm = kMinRadiusKm;
    if (m_hasHome) {
        const double d = distanceKm(m_lat, m_lon, m_homeLat, m_homeLon);
        // The initial bearing from the epicentre to the home; going half the distance along it
        // reaches the great-circle midpoint.
        const double bearing = std::atan2(
            std::sin((m_homeLon - m_lon) * kRad) * std::cos(m_homeLat * kRad),
            std::cos(m_lat * kRad) * std::sin(m_homeLat * kRad)
                - std::sin(m_lat * kRad) * std::cos(m_homeLat * kRad) * std::cos((m_homeLon - m_lon) * kRad));
        const QPointF mid = destination(m_lat, m_lon, bearing, d / 2);
        v.lat0 = mid.y();
        v.lon0 = mid.x();
        // Worked: a home 400 km away gives a 300 km radius, and 100 km gives 75, raised to 150.
        // From 4000 km on, the radius stays at 3000.
        radiusKm = std::max(kMinRadiusKm, std::min(d * 0.75, 3000.0));
    } else {
        v.lat0 = m_lat;
        v.lon0 = m_lon;
    }
    // The radius fits the shorter side: a 600 by 400 view with 300 km has 1.5 km per pixel.
    v.kmPerPixel = radiusKm / (std::min(v.size.width(), v.size.height()) / 2.0);
    m_view = v;
    // The old picture is dropped, so paint shows plain sea rather than the land of the previous
    // view.
    m_base = QImage();

    // Without the base map yet, the land follows when it has been read.
    std::shared_ptr<const EewBaseMapData> map = EewBaseMap::instance().data();
    if (!map)
        return;
    // Drawn on a worker: the window shows at once, the land follows.
    const quint64 generation = m_generation;
    QPointer<EewMapView> self(this);
    // The worker gets copies of the view and the shared map data, so it reads nothing of the
    // widget.
    QThreadPool::globalInstance()->start([v, map, generation, self] {
        const QImage image = drawBase(v, map);
        // Posted to the application object so it runs on the main thread, where the QPointer is
        // checked before the widget is used.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, image] {
            if (self)
                self->baseDrawn(generation, image);
        }, Qt::QueuedConnection);
    });
}

void EewMapView::baseDrawn(quint64 generation, const QImage &image)
{
    // A picture of an older view, or one from before a resize, is ignored.
    if (generation != m_generation)
        return;
    m_base = image;
    update();
}

QImage EewMapView::drawBase(const View &v, std::shared_ptr<const EewBaseMapData> map)
{
    QImage image(v.size, QImage::Format_RGB32);
    image.fill(kSea);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The degrees the view covers, a little more, to skip the other lines.
    const double halfH = v.size.height() / 2.0 * v.kmPerPixel / kKmPerDegree + 0.5;
    // Takes the cosine at the view's latitude furthest from the equator, kept at 0.05 or more. The
    // longitude window is then at least as wide as the widest row of the view.
    const double cosLat = std::max(0.05, std::cos(std::min(89.0, std::abs(v.lat0) + halfH) * kRad));
    const double halfW = v.size.width() / 2.0 * v.kmPerPixel / (kKmPerDegree * cosLat) + 0.5;
    const QRectF window(v.lon0 - halfW, v.lat0 - halfH, 2 * halfW, 2 * halfH);
    const auto visible = [&window](const QRectF &bounds) {
        // A window of a full turn or more lets every longitude through and tests latitude only.
        if (window.width() >= 360)
            return bounds.bottom() >= window.top() && bounds.top() <= window.bottom();
        // Bounds are also tried shifted by a full turn each way, for lines stored on the other
        // side of the antimeridian.
        for (const double shift : {-360.0, 0.0, 360.0}) {
            if (bounds.translated(shift, 0).intersects(window))
                return true;
        }
        return false;
    };
    const auto polygon = [&v](const EewBaseMapLayer &layer, int line) {
        QPolygonF poly;
        const quint32 from = layer.starts[line];
        const quint32 to = layer.starts[line + 1];
        poly.reserve(int(to - from));
        for (quint32 i = from; i < to; ++i)
            poly << project(v, layer.points[int(2 * i + 1)], layer.points[int(2 * i)]);
        return poly;
    };
    const auto drawLayer = [&](const EewBaseMapLayer &layer, const QColor &fill, const QColor &border, qreal width) {
        p.setPen(QPen(border, width));
        p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
        for (int i = 0; i < layer.lineCount(); ++i) {
            if (!visible(layer.bounds[i]))
                continue;
            const QPolygonF poly = polygon(layer, i);
            if (layer.closed)
                p.drawPolygon(poly);
            else
                p.drawPolyline(poly);
        }
    };
    // Later layers draw over earlier ones: provinces over countries, and the coast on top.
    drawLayer(map->countries, kLand, kCountryBorder, 1.0);
    drawLayer(map->provinces, kLand, kProvinceBorder, 1.0);
    // An invalid colour means no fill; the coast layer is drawn as open lines anyway.
    drawLayer(map->coast, QColor(), kCoast, 1.2);

    // The provinces' names, where the map pages put them.
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(0x70, 0x70, 0x78));
    const EewBaseMapLayer &provinces = map->provinces;
    // A name is drawn only when its point lies 16 by 10 pixels inside the edges, which keeps most
    // of its 80 by 20 box in view.
    const QRectF inside = QRectF(QPointF(0, 0), QSizeF(v.size)).adjusted(16, 10, -16, -10);
    for (int i = 0; i < provinces.names.size() && i < provinces.labels.size(); ++i) {
        const QPointF at = provinces.labels[i];
        if (!std::isfinite(at.x()) || provinces.names[i].isEmpty())
            continue;
        const QPointF xy = project(v, at.y(), at.x());
        if (inside.contains(xy))
            p.drawText(QRectF(xy.x() - 40, xy.y() - 10, 80, 20), Qt::AlignCenter, provinces.names[i]);
    }
    return image;
}

void EewMapView::drawFront(QPainter &p, double radiusKm, const QColor &colour, bool filled) const
{
    if (radiusKm <= 0)
        return;
    QPolygonF ring;
    // 97 points, the last equal to the first, trace the ring at the given surface distance. The
    // projection turns it into an oval away from the equator.
    constexpr int kSteps = 96;
    for (int i = 0; i <= kSteps; ++i) {
        const QPointF at = destination(m_lat, m_lon, 2 * M_PI * i / kSteps, radiusKm);
        ring << project(m_view, at.y(), at.x());
    }
    QColor fill = colour;
    // A faint fill, so the land stays visible under the S ring.
    fill.setAlpha(40);
    p.setBrush(filled ? QBrush(fill) : Qt::NoBrush);
    p.setPen(QPen(colour, 2.5, filled ? Qt::SolidLine : Qt::DashLine));
    p.drawPolygon(ring);
}

void EewMapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The picture is used only when it matches the widget's size; otherwise the sea colour stands
    // in until the new picture arrives.
    if (!m_base.isNull() && m_base.size() == size())
        p.drawImage(0, 0, m_base);
    else
        p.fillRect(rect(), kSea);
    if (!m_hasScene)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    // The P ring is drawn first, dashed, so the filled S ring lies over it.
    drawFront(p, pRadiusKm(), kPFront, false);
    drawFront(p, sRadiusKm(), kSFront, true);

    // The epicentre: a red star.
    const QPointF epi = project(m_view, m_lat, m_lon);
    QPolygonF star;
    // Ten points alternate 12 and 5 pixels out, starting at the top and turning 36 degrees each
    // time.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 5.0 : 12.0;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << epi + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0xd0, 0x00, 0x00));
    p.drawPolygon(star);

    if (m_hasHome) {
        const QPointF home = project(m_view, m_homeLat, m_homeLon);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0x10, 0x50, 0xc0));
        p.drawEllipse(home, 7, 7);
        QFont font = p.font();
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x10, 0x30, 0x80));
        p.drawText(home + QPointF(10, 5), QStringLiteral("住地"));
    }
    // Which ring is which.
    QFont legend = p.font();
    legend.setPixelSize(12);
    legend.setBold(false);
    p.setFont(legend);
    p.setPen(kPFront);
    p.drawText(QPointF(6, height() - 22), QStringLiteral("--- 纵波 (P)"));
    p.setPen(kSFront);
    p.drawText(QPointF(6, height() - 7), QStringLiteral("— 横波 (S)"));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    // Shrunk by a pixel so the right and bottom border lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
