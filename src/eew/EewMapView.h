#pragma once

#include "eew/EewBaseMap.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <memory>

// The warning window's map: provinces, countries and coast from the offline
// base map around the epicentre and the home, the epicentre and the home,
// and the P and S wave fronts growing as time goes. The base map is drawn
// once per view into a picture on a worker thread; each frame only adds the
// fronts and marks.
class EewMapView : public QWidget
{
    Q_OBJECT

public:
    explicit EewMapView(QWidget *parent = nullptr);
    ~EewMapView() override;

    // The quake (depth NaN when unknown) and, when `hasHome`, the home.
    void setScene(double lat, double lon, double depthKm, qint64 originMs, bool hasHome, double homeLat,
                  double homeLon);
    // The feed's clock now: moves the fronts.
    void setFeedNow(qint64 feedNowMs);

    // How far the P and S fronts have come along the surface at `seconds`
    // after the origin, for a source `depthKm` deep (0 before they reach it).
    static double frontRadiusKm(bool sWave, double depthKm, double seconds);
    double pRadiusKm() const;
    double sRadiusKm() const;
    // The base map picture of the current view is drawn (tests, benchmark).
    bool hasBaseMap() const { return !m_base.isNull(); }

    QSize sizeHint() const override { return QSize(300, 300); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct View {
        double lat0 = 0;
        double lon0 = 0;
        double kmPerPixel = 1;
        QSize size;
    };
    static QPointF project(const View &v, double lat, double lon);
    static QImage drawBase(const View &v, std::shared_ptr<const EewBaseMapData> map);
    void rebuildBase();
    void baseDrawn(quint64 generation, const QImage &image);
    void drawFront(QPainter &p, double radiusKm, const QColor &colour, bool filled) const;

    View m_view;
    double m_lat = 0;
    double m_lon = 0;
    double m_depthKm = 10;
    qint64 m_originMs = 0;
    bool m_hasHome = false;
    double m_homeLat = 0;
    double m_homeLon = 0;
    qint64 m_feedNowMs = 0;
    bool m_hasScene = false;
    QImage m_base;
    quint64 m_generation = 0;
};
