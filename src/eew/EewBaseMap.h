#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// The offline base map (Plugins/Maps/data/*.js, the shapes the map pages
// draw) packed once into flat arrays of degrees, for the warning window's map.
// Reading takes a few tens of milliseconds, so it runs on a worker thread,
// after the main window first shows or when a map first needs it.
struct EewBaseMapLayer {
    // Longitude, latitude, longitude, latitude ... of every line in turn.
    QVector<float> points;
    // Line i is points [2*starts[i], 2*starts[i+1]); starts has lines + 1 entries.
    QVector<quint32> starts;
    // Each line's bounds in degrees (x: longitude, y: latitude), to skip the
    // lines outside a view without looking at their points.
    QVector<QRectF> bounds;
    // Each line's shape (its feature), an index into `names`.
    QVector<int> owner;
    QStringList names;   // each shape's "name", empty when it has none
    QVector<QPointF> labels;   // where each shape's name goes (longitude, latitude); NaN when none
    bool closed = false;  // rings (land) rather than open lines (coast)

    int lineCount() const { return int(bounds.size()); }
    int pointCount() const { return int(points.size() / 2); }
};

struct EewBaseMapData {
    EewBaseMapLayer countries;   // every country but China, as rings
    EewBaseMapLayer provinces;   // China's provinces, as rings
    EewBaseMapLayer coast;       // the shoreline, as open lines
    QString error;               // why a file could not be read; empty when all were

    qint64 bytes() const;
    // The name of the province ("四川") a point lies in, empty outside China.
    QString provinceAt(double lat, double lon) const;
};

class EewBaseMap : public QObject
{
    Q_OBJECT

public:
    // The one base map of the program (lives on the user-interface thread).
    static EewBaseMap &instance();

    // Starts reading the files of `folder` (default: Plugins/Maps/data beside
    // the program) on a worker thread, once; later calls do nothing.
    void requestLoad(const QString &folder = QString());
    // The packed map, null until it is read. Safe to call from any thread.
    std::shared_ptr<const EewBaseMapData> data() const;
    bool isLoading() const { return m_loading; }

    // Reads the three files of `folder` at once, on the calling thread.
    static std::shared_ptr<EewBaseMapData> load(const QString &folder);
    // Adds the shapes of one data file's text (the packed shapes inside its
    // script wrapper: each shape's properties, "rings" and "points") to
    // `layer`, each ring as one line; false when a shape does not read (it
    // is left out, with what it had added) or the text holds none.
    static bool parseInto(const QByteArray &text, EewBaseMapLayer &layer);

Q_SIGNALS:
    void loaded();

private:
    EewBaseMap() = default;
    void take(std::shared_ptr<const EewBaseMapData> data);

    std::shared_ptr<const EewBaseMapData> m_data;
    bool m_loading = false;
};
