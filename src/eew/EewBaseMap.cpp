/*
 * Turns the offline map's script files into the flat arrays of EewBaseMapLayer, and answers which
 * province a point lies in. load reads the three files in turn and hands each text to parseInto.
 * parseInto finds every shape by its "rings" key and reads the name and label written before it.
 * It then reads the point counts with readRings and the packed coordinates with readPoints.
 * requestLoad runs load once on the global thread pool and posts the result back to the map
 * object's thread. There take stores it behind an atomic shared pointer, which data() reads from
 * any thread, and emits loaded.
 */
#include "eew/EewBaseMap.h"

#include "base/net/AppDir.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <cmath>

namespace {

// More than the files hold by far; a broken file cannot make it grow past this.
constexpr int kMaxPoints = 4 * 1000 * 1000;
// A file larger than this is not read at all; it is reported in the same way as a file that does
// not open.
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A plain decimal number ("-12.34", "5", "1e-3") at `p`; the files are made
// by our own tool, but a number that does not read still ends the parse
// cleanly. Independent of the C locale.
bool readNumber(const char *&p, const char *end, double *out)
{
    // Worked: "-12.34" reads 12, adds .3 and .04, then negates to -12.34; "1e-3" reads 1 and
    // scales it by 10^-3. A sign with no digits after it fails, leaving p past the sign.
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    double value = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        ++digits;
    }
    if (p < end && *p == '.') {
        ++p;
        double scale = 0.1;
        while (p < end && *p >= '0' && *p <= '9') {
            value += (*p++ - '0') * scale;
            scale *= 0.1;
            ++digits;
        }
    }
    // At least one digit is needed before or after the point, so "." or "-" alone fails before any
    // exponent is read.
    if (!digits)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negExp = false;
        if (p < end && (*p == '-' || *p == '+'))
            negExp = *p++ == '-';
        int exp = 0;
        // The exponent stops growing at 400, so a long run of digits cannot overflow the int. A
        // large positive exponent then gives infinity, which the finiteness check rejects; a large
        // negative one gives 0.
        while (p < end && *p >= '0' && *p <= '9' && exp < 400)
            exp = exp * 10 + (*p++ - '0');
        value *= std::pow(10.0, negExp ? -exp : exp);
    }
    *out = negative ? -value : value;
    return std::isfinite(*out);
}

// Blanks, and the escaped line breaks of the script's string ("\\n\\" and a
// line break) that the file has between shapes.
void skipSpace(const char *&p, const char *end)
{
    // A backslash is skipped together with the character after it, so the file's escaped line
    // breaks vanish. A lone backslash at the very end stops the loop.
    while (p < end) {
        if (isSpace(*p))
            ++p;
        else if (*p == '\\' && p + 1 < end)
            p += 2;
        else
            break;
    }
}

// Reads a shape's "rings" value, [[n, n], [n]]: the number of points of each
// ring of each polygon, in order; a line is a ring too.
bool readRings(const char *&p, const char *end, QVector<int> &counts)
{
    skipSpace(p, end);
    if (p >= end || *p++ != '[')
        return false;
    // Counts the points of all rings of this shape, so the shape fails before any of its points
    // are read when the sum passes kMaxPoints.
    qint64 total = 0;
    bool first = true;
    while (true) {
        skipSpace(p, end);
        // An empty list "[]" is a shape with no rings; it is read as success and adds nothing.
        if (p < end && *p == ']' && first)
            return ++p, true;
        if (p >= end || *p++ != '[')
            return false;
        bool firstRing = true;
        while (true) {
            skipSpace(p, end);
            // An empty polygon "[]" adds no counts.
            if (p < end && *p == ']' && firstRing)
                break;
            qint64 n = 0;
            const char *digits = p;
            // The loop stops once n passes kMaxPoints, so a long digit run cannot overflow; the
            // total check below then rejects it. Worked: "[[3, 4], [5]]" appends 3, 4 and 5 to
            // counts.
            while (p < end && *p >= '0' && *p <= '9' && n <= kMaxPoints)
                n = n * 10 + (*p++ - '0');
            total += n;
            if (p == digits || total > kMaxPoints)
                return false;
            counts.append(int(n));
            firstRing = false;
            skipSpace(p, end);
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            break;
        }
        if (p >= end || *p++ != ']')
            return false;
        first = false;
        skipSpace(p, end);
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        // After the last polygon the outer list must close; anything else fails the shape.
        return p < end && *p++ == ']';
    }
}

// Gives the position of c in the standard Base64 alphabet (A-Z, a-z, 0-9, +, /). Any other
// character gives -1, which makes the shape unreadable.
int pointLetterValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Reads the shape's "points" text after its rings and adds each ring of
// `counts` as one line. Each point's longitude and latitude are in
// hundredths of a degree, each the difference from the point before, in
// five-bit groups (lowest first, one letter each, 32 added to all groups of
// a value but its last); 2n stands for n >= 0 and -2n - 1 for n < 0.
bool readPoints(const char *&p, const char *end, const QVector<int> &counts, EewBaseMapLayer &layer)
{
    static const QByteArray key(",\"points\":\"");
    skipSpace(p, end);
    if (end - p < key.size() || QByteArrayView(p, key.size()) != key)
        return false;
    p += key.size();
    // Running totals in hundredths of a degree, for longitude (axis 0) and latitude (axis 1). They
    // carry on across every ring of the shape.
    qint64 last[2] = {0, 0};
    const auto nextValue = [&](int axis, double *degrees) {
        quint32 n = 0;
        int shift = 0;
        int v = 0;
        do {
            // A value takes at most six letters (30 bits). A seventh letter with the continuation
            // bit, or running out of text, fails.
            if (p >= end || shift > 25)
                return false;
            v = pointLetterValue(*p++);
            if (v < 0)
                return false;
            n |= quint32(v & 31) << shift;
            shift += 5;
        } while (v & 32);
        // Worked: "C" is 2 with no continuation, so +1, which is +0.01 degree. "D" is 3, which is
        // odd, so -2. "gB" is 32 (low bits 0, continue) and then 1 shifted by five, so n = 32 and
        // the step is +16, which is +0.16 degree.
        last[axis] += (n & 1) ? -qint64(n >> 1) - 1 : qint64(n >> 1);
        *degrees = double(last[axis]) / 100;
        return true;
    };
    for (const int count : counts) {
        const qsizetype start = layer.points.size();
        // Checks the running point total before the ring is read, so the layer never grows past
        // kMaxPoints.
        if (start / 2 + count > kMaxPoints)
            return false;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int i = 0; i < count; ++i) {
            double x = 0;
            double y = 0;
            // Longitudes up to ±540 are accepted, since the running deltas may carry a ring past
            // the antimeridian. Latitudes beyond ±90 fail the shape.
            if (!nextValue(0, &x) || !nextValue(1, &y) || std::abs(x) > 540 || std::abs(y) > 90)
                return false;
            const float fx = float(x);
            const float fy = float(y);
            // The first point sets the bounds, and each later point widens them.
            minX = i ? qMin(minX, fx) : fx;
            maxX = i ? qMax(maxX, fx) : fx;
            minY = i ? qMin(minY, fy) : fy;
            maxY = i ? qMax(maxY, fy) : fy;
            layer.points.append(fx);
            layer.points.append(fy);
        }
        // A ring of fewer than two points is dropped after its letters have been read, so decoding
        // stays in step for the next ring; no line is added for it.
        if (count < 2) {
            layer.points.resize(start);
            continue;
        }
        // starts already ends with this line's first point, so appending the new end closes line i
        // as [starts[i], starts[i+1]).
        layer.starts.append(quint32(layer.points.size() / 2));
        layer.bounds.append(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)));
    }
    // The points text must end with its closing quote.
    return p < end && *p++ == '"';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A name as the file holds it inside the script's string: JSON escapes
// ("\\u56db") with their backslash doubled, up to the closing quote.
QString readName(const char *p, const char *end)
{
    // Plain bytes collect in `plain` and are decoded as UTF-8 only when an escape or the end
    // comes, so multi-byte characters stay whole. The name stops at 200 units in all.
    QString name;
    QByteArray plain;
    while (p < end && *p != '"' && name.size() + plain.size() < 200) {
        if (*p == '\\') {
            // Any run of backslashes counts as one escape.
            while (p < end && *p == '\\')
                ++p;
            // A "u" with four hex digits becomes one UTF-16 unit, so a character written as two
            // escapes comes out as its surrogate pair.
            if (p + 4 < end && *p == 'u') {
                int unit = 0;
                bool ok = true;
                for (int i = 1; i <= 4; ++i) {
                    const int d = hexDigit(p[i]);
                    ok = ok && d >= 0;
                    unit = unit * 16 + qMax(0, d);
                }
                if (ok) {
                    name += QString::fromUtf8(plain);
                    plain.clear();
                    name += QChar(char16_t(unit));
                    p += 5;
                    continue;
                }
            }
            // Any other escape drops only the backslashes; the character after them is then read
            // as plain text.
            continue;
        }
        plain += *p++;
    }
    return name + QString::fromUtf8(plain);
}

QString defaultFolder()
{
    return ContentPath(QStringLiteral("Plugins/Maps/data"));
}

} // namespace

// Counts only the point, start and bounds arrays of the three layers, not the names, labels or
// owner arrays.
qint64 EewBaseMapData::bytes() const
{
    qint64 total = 0;
    for (const EewBaseMapLayer *l : {&countries, &provinces, &coast})
        total += l->points.size() * qint64(sizeof(float)) + l->starts.size() * qint64(sizeof(quint32))
            + l->bounds.size() * qint64(sizeof(QRectF));
    return total;
}

QString EewBaseMapData::provinceAt(double lat, double lon) const
{
    const EewBaseMapLayer &l = provinces;
    const QPointF at(lon, lat);
    for (int i = 0; i < l.lineCount(); ++i) {
        // The bounds test skips most rings without touching their points.
        if (!l.bounds[i].contains(at))
            continue;
        // Even-odd crossings of a ray towards the east.
        bool inside = false;
        const int from = int(l.starts[i]);
        const int to = int(l.starts[i + 1]);
        // b starts at the ring's last point, so the edge from the last point to the first closes
        // the ring.
        for (int a = from, b = to - 1; a < to; b = a++) {
            const double ax = l.points[2 * a], ay = l.points[2 * a + 1];
            const double bx = l.points[2 * b], by = l.points[2 * b + 1];
            // The edge must straddle the latitude, which also keeps by - ay from being zero in the
            // division. The crossing's longitude is interpolated along the edge.
            if ((ay > lat) != (by > lat) && lon < (bx - ax) * (lat - ay) / (by - ay) + ax)
                inside = !inside;
        }
        if (inside)
            return l.names.value(l.owner.value(i));
    }
    return QString();
}

EewBaseMap &EewBaseMap::instance()
{
    // A function-local static built on first use; the constructor is private, so this is the only
    // instance.
    static EewBaseMap map;
    return map;
}

bool EewBaseMap::parseInto(const QByteArray &text, EewBaseMapLayer &layer)
{
    // Seeds the first start so that starts keeps one more entry than there are lines; load seeds
    // it already.
    if (layer.starts.isEmpty())
        layer.starts.append(0);
    const int linesBefore = layer.lineCount();
    static const QByteArray key("\"rings\":");
    static const QByteArray nameKey("\"name\":\"");
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    qsizetype at = 0;
    qsizetype previous = 0;
    while ((at = text.indexOf(key, at)) >= 0) {
        // The shape's name stands in its properties, before its rings.
        const qsizetype nameIn = QByteArrayView(begin + previous, at - previous).lastIndexOf(nameKey);
        // One name and one label are appended for each shape found, whether or not it yields
        // lines, so owner indices line up with both lists.
        layer.names.append(nameIn >= 0 ? readName(begin + previous + nameIn + nameKey.size(), begin + at) : QString());
        static const QByteArray labelKey("\"label\":[");
        const qsizetype labelIn = QByteArrayView(begin + previous, at - previous).lastIndexOf(labelKey);
        QPointF label(qQNaN(), qQNaN());
        if (labelIn >= 0) {
            const char *q = begin + previous + labelIn + labelKey.size();
            double x = 0;
            double y = 0;
            // A label is kept only when both numbers read, are separated by a comma and lie within
            // ±180 and ±90; otherwise it stays NaN.
            if (readNumber(q, end, &x) && q < end && *q == ',' && readNumber(++q, end, &y) && std::abs(x) <= 180
                && std::abs(y) <= 90)
                label = QPointF(x, y);
        }
        layer.labels.append(label);
        const int owner = int(layer.names.size() - 1);
        const char *p = begin + at + key.size();
        skipSpace(p, end);
        const qsizetype linesAt = layer.lineCount();
        const qsizetype pointsAt = layer.points.size();
        QVector<int> counts;
        // readRings and readPoints move p past the shape. The first shape that fails ends the
        // whole parse, so later shapes in the text are not read.
        if (!readRings(p, end, counts) || !readPoints(p, end, counts, layer)) {
            // Drops the broken shape and what it had added.
            layer.points.resize(pointsAt);
            // Truncating starts, bounds and owner back to the line count from before the shape
            // removes its partial lines.
            layer.starts.resize(linesAt + 1);
            layer.bounds.resize(linesAt);
            layer.owner.resize(linesAt);
            return false;
        }
        // Every line the shape added gets the shape's index.
        layer.owner.resize(layer.lineCount(), owner);
        // The next key search, and the next shape's name and label search, start after this
        // shape's points.
        at = p - begin;
        previous = at;
    }
    // True only when this text added at least one line.
    return layer.lineCount() > linesBefore;
}

std::shared_ptr<EewBaseMapData> EewBaseMap::load(const QString &folder)
{
    // Always returns data, which may be partial; failures are collected in error.
    auto data = std::make_shared<EewBaseMapData>();
    const QDir dir(folder.isEmpty() ? defaultFolder() : folder);
    const struct {
        const char *file;
        EewBaseMapLayer *layer;
        bool closed;
    } files[] = {
        {"countries.js", &data->countries, true},
        {"provinces.js", &data->provinces, true},
        {"coast.js", &data->coast, false},
    };
    for (const auto &f : files) {
        f.layer->closed = f.closed;
        // Seeds starts here, so parseInto does not add its own leading zero.
        f.layer->starts.append(0);
        QFile file(dir.filePath(QLatin1String(f.file)));
        // A missing or oversized file leaves its layer empty but does not stop the other files.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
            data->error += QStringLiteral("%1: %2; ").arg(file.fileName(), file.errorString());
            continue;
        }
        // A failed parse keeps the shapes that were read before the broken one.
        if (!parseInto(file.readAll(), *f.layer))
            data->error += QStringLiteral("%1: 无法读取; ").arg(file.fileName());
        // Drops spare capacity, since the arrays are not grown again once loaded.
        f.layer->points.squeeze();
        f.layer->starts.squeeze();
        f.layer->bounds.squeeze();
        f.layer->owner.squeeze();
        f.layer->labels.squeeze();
    }
    return data;
}

void EewBaseMap::requestLoad(const QString &folder)
{
    // A second call while reading, or after data has arrived, returns at once. Because load always
    // returns data, a failed read is not retried.
    if (m_loading || m_data)
        return;
    m_loading = true;
    const QString from = folder.isEmpty() ? defaultFolder() : folder;
    // The base map object lives as long as the program.
    EewBaseMap *self = this;
    QThreadPool::globalInstance()->start([from, self] {
        std::shared_ptr<const EewBaseMapData> data = load(from);
        // Queued with self as the context, so take runs on the map object's thread, not on the
        // worker.
        QMetaObject::invokeMethod(self, [self, data] { self->take(data); }, Qt::QueuedConnection);
    });
}

std::shared_ptr<const EewBaseMapData> EewBaseMap::data() const
{
    // Pairs with the atomic store in take, so a reader on another thread gets either null or the
    // whole data.
    return std::atomic_load(&m_data);
}

void EewBaseMap::take(std::shared_ptr<const EewBaseMapData> data)
{
    // Cleared before the signal, so handlers of loaded see isLoading() as false.
    m_loading = false;
    std::atomic_store(&m_data, std::move(data));
    Q_EMIT loaded();
}
