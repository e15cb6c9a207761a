#include "catalogue/CatalogueModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// An early warning and a catalogue event are the same quake by the merge
// rule of the catalogue's reports: a minute, 100 km, one magnitude unit.
// How the table names itself in its warnings.
constexpr char kWho[] = "Catalogue";
constexpr qint64 kEewMatchMs = 60 * 1000;
constexpr double kEewMatchKm = 100;

// Magnitude bands of the rows, from the strongest down.
const struct {
    double from;
    QRgb colour;
} kMagnitudeBands[] = {
    {7.0, qRgb(0xd0, 0x20, 0x20)},
    {6.0, qRgb(0xff, 0x80, 0x70)},
    {5.0, qRgb(0xff, 0xb8, 0x70)},
    {4.0, qRgb(0xff, 0xe0, 0x90)},
    {3.0, qRgb(0xff, 0xf8, 0xd0)},
};

CatalogueEvent readEvent(const QSqlQuery &q)
{
    CatalogueEvent e;
    static_cast<CatalogueEventValues &>(e) = ReadEventValues(q);
    return e;
}

QString numberText(double value, int decimals)
{
    return std::isnan(value) ? QString() : QString::number(value, 'f', decimals);
}

} // namespace

QString PlainTooltip(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Always rich text, every character escaped: the tooltip shows the text
    // as it came, whatever it looks like.
    return QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped());
}

QColor MagnitudeColour(double mag)
{
    for (const auto &band : kMagnitudeBands) {
        if (mag >= band.from)
            return QColor::fromRgb(band.colour);
    }
    return QColor();
}

CatalogueModel::CatalogueModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_connection(QStringLiteral("catalogue-view-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

CatalogueModel::~CatalogueModel()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void CatalogueModel::setDatabasePath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    reload(kBlockRows);
}

void CatalogueModel::reopenDatabase()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    reload(kBlockRows);
}

void CatalogueModel::setFilter(const CatalogueFilter &filter)
{
    m_filter = filter;
    reload(kBlockRows);
}

void CatalogueModel::refresh()
{
    if (m_waitingOrder) {
        Q_EMIT orderWanted();   // the list asked for may lack the new events
        return;
    }
    refreshRows();
    // New and changed events change the order too: the rows are read by the
    // order there is until the new one comes.
    if (!byTime())
        Q_EMIT orderWanted();
}

void CatalogueModel::refreshRows()
{
    m_warningNotes.clear();
    // As many rows as were loaded, up to a few blocks: reading 100,000 rows
    // again at each new event would hold the window for seconds.
    const int loaded = int(m_rows.size());
    const int wanted = std::clamp((loaded + kBlockRows - 1) / kBlockRows * kBlockRows, kBlockRows, kRefreshRows);
    Rows fresh;
    const qint64 now = m_filter.nowMs ? m_filter.nowMs : QDateTime::currentMSecsSinceEpoch();
    const qint64 before = m_queryNowMs;
    m_queryNowMs = now;
    Cursor cursor;
    const bool atEnd = !readBlock(wanted, cursor, fresh);

    // In place where the old rows still follow one another after the new
    // ones on top: the view keeps its rows, its selection and its scroll.
    std::size_t lead = 0;
    bool follows = !m_rows.empty();
    if (follows) {
        while (lead < fresh.size() && fresh[lead].id != m_rows.front().id)
            ++lead;
        follows = lead < fresh.size();
        for (std::size_t i = 0; follows && i < m_rows.size() && lead + i < fresh.size(); ++i)
            follows = fresh[lead + i].id == m_rows[i].id;
    }
    if (!follows) {
        m_queryNowMs = before;
        beginResetModel();
        m_queryNowMs = now;
        m_rows = std::move(fresh);
        m_cursor = cursor;
        m_atEnd = atEnd;
        endResetModel();
        return;
    }
    if (lead > 0) {
        beginInsertRows(QModelIndex(), 0, int(lead) - 1);
        m_rows.insert(m_rows.begin(), std::make_move_iterator(fresh.begin()),
                      std::make_move_iterator(fresh.begin() + std::ptrdiff_t(lead)));
        endInsertRows();
    }
    const std::size_t common = std::min(m_rows.size(), fresh.size());
    for (std::size_t i = lead; i < common; ++i)
        m_rows[i] = std::move(fresh[i]);
    if (common > lead)
        Q_EMIT dataChanged(index(int(lead), 0), index(int(common) - 1, ColumnCount - 1));
    if (fresh.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(fresh.size()) - 1);
        m_rows.insert(m_rows.end(), std::make_move_iterator(fresh.begin() + std::ptrdiff_t(common)),
                      std::make_move_iterator(fresh.end()));
        endInsertRows();
    } else if (fresh.size() < m_rows.size()) {
        beginRemoveRows(QModelIndex(), int(fresh.size()), int(m_rows.size()) - 1);
        m_rows.resize(fresh.size());
        endRemoveRows();
    }
    m_cursor = cursor;
    m_atEnd = atEnd;
}

bool CatalogueModel::open()
{
    // Until the writer made the file there is nothing to show.
    return OpenCatalogueForReading(m_connection, m_path, kWho);
}

CatalogueWhere CatalogueModel::where(const Cursor &cursor) const
{
    CatalogueWhere w = CatalogueFilterWhere(m_filter, m_queryNowMs);
    if (!w.none && !cursor.atStart && byTime()) {
        w.sql += QStringLiteral(" AND time_ms <= :ctime AND (time_ms < :ctime OR id > :cid)");
        w.binds.insert(QStringLiteral(":ctime"), cursor.timeMs);
        w.binds.insert(QStringLiteral(":cid"), cursor.id);
    }
    return w;
}

// Runs the filter's query after `cursor` and hands each event it keeps to
// `visit`, until `wanted` were kept (wanted < 0: all). The cursor moves past
// every row read, kept or not. False when the rows are exhausted.
bool CatalogueModel::usesOrder() const
{
    return !byTime() && m_orderReady && m_orderColumn == m_sortColumn && m_orderSort == m_sortOrder;
}

void CatalogueModel::setOrder(const QList<qint64> &ids)
{
    if (byTime())
        return;
    const bool hadOrder = m_orderReady;
    m_order.assign(ids.cbegin(), ids.cend());
    m_orderReady = true;
    m_orderColumn = m_sortColumn;
    m_orderSort = m_sortOrder;
    if (m_waitingOrder) {
        m_waitingOrder = false;
        m_warningNotes.clear();
        beginResetModel();
        m_rows.clear();
        m_cursor = Cursor();
        m_atEnd = !readBlock(kBlockRows, m_cursor, m_rows);
        endResetModel();
        return;
    }
    // The rows loaded are the first of the list, unless events came or
    // changed since they were read (a refresh read them by the old list).
    bool same = m_rows.size() <= m_order.size();
    for (std::size_t i = 0; same && i < m_rows.size(); ++i)
        same = m_rows[i].id == m_order[i];
    if (same) {
        m_cursor.offset = qint64(m_rows.size());
        m_atEnd = m_rows.size() >= m_order.size();
    } else if (hadOrder || !m_rows.empty()) {
        refreshRows();
    }
}

// The rows of setOrder()'s list after `cursor`, read by id a block at a time.
template <typename Visit>
bool CatalogueModel::scanOrder(Cursor &cursor, int wanted, Visit visit)
{
    const qint64 total = qint64(m_order.size());
    int kept = 0;
    while (cursor.offset < total) {
        const qint64 from = cursor.offset;
        const qint64 count = std::min<qint64>(total - from, wanted < 0 ? 4 * kBlockRows : std::max(wanted - kept, 1));
        QStringList ids;
        ids.reserve(count);
        for (qint64 i = from; i < from + count; ++i)
            ids << QString::number(m_order[std::size_t(i)]);
        // The ids are the program's own numbers.
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!RunCatalogueQuery(q,
                  QStringLiteral("SELECT %1 FROM events WHERE id IN (%2)")
                      .arg(QLatin1String(kEventValueColumns), ids.join(QLatin1Char(','))),
                  {}, kWho))
            return false;
        QHash<qint64, CatalogueEvent> found;
        found.reserve(count);
        while (q.next()) {
            CatalogueEvent e = readEvent(q);
            found.insert(e.id, e);
        }
        for (qint64 i = from; i < from + count; ++i) {
            ++cursor.offset;
            const auto it = found.constFind(m_order[std::size_t(i)]);
            if (it == found.cend())
                continue;   // removed since
            CatalogueEvent e = *it;
            if (m_filter.home)
                e.distanceKm = DistanceKm(*m_filter.home, GeoPoint{e.lat, e.lon});
            visit(e);
            if (wanted >= 0 && ++kept >= wanted)
                return cursor.offset < total;
        }
    }
    return false;
}

template <typename Visit>
bool CatalogueModel::scan(Cursor &cursor, int wanted, Visit visit)
{
    if (!open())
        return false;
    if (usesOrder())
        return scanOrder(cursor, wanted, visit);
    // The time index lists equal times in ascending id, so that is the
    // tie-break: the order is total and each block starts where the last one
    // ended.
    const int chunk = wanted < 0 ? -1 : std::max(wanted, kBlockRows);
    int kept = 0;
    for (;;) {
        CatalogueWhere w = where(cursor);
        if (w.none)
            return false;
        QString limit;
        if (chunk >= 0) {
            w.binds.insert(QStringLiteral(":limit"), chunk);
            limit = QStringLiteral(" LIMIT :limit");
            if (!byTime()) {
                w.binds.insert(QStringLiteral(":offset"), cursor.offset);
                limit += QStringLiteral(" OFFSET :offset");
            }
        }
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!RunCatalogueQuery(q,
                  QStringLiteral("SELECT %1 FROM events WHERE %2 ORDER BY %3%4")
                      .arg(QLatin1String(kEventValueColumns), w.sql, orderBy(), limit),
                  w.binds, kWho))
            return false;
        int read = 0;
        while (q.next()) {
            ++read;
            CatalogueEvent e = readEvent(q);
            cursor = Cursor{false, e.timeMs, e.id, cursor.offset + 1};
            if (m_filter.home)
                e.distanceKm = DistanceKm(*m_filter.home, GeoPoint{e.lat, e.lon});
            if (w.nearHome && !(e.distanceKm <= m_filter.radiusKm))
                continue;
            visit(e);
            if (wanted >= 0 && ++kept >= wanted)
                return true;
        }
        if (chunk < 0 || read < chunk)
            return false;
    }
}

CatalogueOrder CatalogueModel::order() const
{
    switch (m_sortColumn) {
    case MagColumn: return CatalogueOrder::Mag;
    case DepthColumn: return CatalogueOrder::Depth;
    case DistanceColumn: return CatalogueOrder::Distance;
    default: return CatalogueOrder::Time;
    }
}

QString CatalogueModel::orderBy() const
{
    return CatalogueOrderBy(order(), m_sortOrder == Qt::AscendingOrder, m_filter.home);
}

void CatalogueModel::sort(int column, Qt::SortOrder order)
{
    switch (column) {
    case TimeColumn:
    case MagColumn:
    case DepthColumn:
    case DistanceColumn:
        break;
    default:
        return;   // the place and the sources keep the order there is
    }
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    if (m_deferOrders && !byTime()) {
        // The rows stay as they are until the list in the new order comes;
        // none are read in the old order meanwhile.
        m_warningNotes.clear();
        m_order.clear();
        m_orderReady = false;
        m_waitingOrder = true;
        m_atEnd = true;
        Q_EMIT orderWanted();
        return;
    }
    reload(kBlockRows);
}

int CatalogueModel::shownCount()
{
    if (m_filter.area == CatalogueFilter::NearHome) {
        int count = 0;
        Cursor cursor;
        scan(cursor, -1, [&count](const CatalogueEvent &) { ++count; });
        return count;
    }
    if (!open())
        return 0;
    const CatalogueWhere w = where(Cursor());
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!RunCatalogueQuery(q, QStringLiteral("SELECT COUNT(*) FROM events WHERE ") + w.sql, w.binds, kWho) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool CatalogueModel::readBlock(int wanted, Cursor &cursor, Rows &rows)
{
    return scan(cursor, wanted, [this, &rows](const CatalogueEvent &e) {
        QString &sources = m_sourceTexts[e.sources];
        if (sources.isNull())
            sources = e.sources;
        rows.push_back(Row{e.id, e.timeMs, float(e.mag), float(e.depthKm), float(e.distanceKm), e.shownPlace(),
                           e.place, sources, float(e.lat), float(e.lon)});
    });
}

QString CatalogueModel::warningNote(const Row &r) const
{
    const auto known = m_warningNotes.constFind(r.id);
    if (known != m_warningNotes.cend())
        return *known;
    QString note;
    // The early warnings keep their record in the same file; before their
    // first start the table is missing and nothing is noted.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT warning_s, lat, lon FROM eew_warning WHERE origin_ms BETWEEN ? AND ? "
                             "AND is_training = 0 AND abs(mag - ?) <= 1.0 ORDER BY abs(origin_ms - ?)"));
    q.addBindValue(r.timeMs - kEewMatchMs);
    q.addBindValue(r.timeMs + kEewMatchMs);
    q.addBindValue(double(r.mag));
    q.addBindValue(r.timeMs);
    if (q.exec()) {
        while (q.next()) {
            if (DistanceKm(GeoPoint{r.lat, r.lon}, GeoPoint{q.value(1).toDouble(), q.value(2).toDouble()})
                > kEewMatchKm)
                continue;
            const QVariant seconds = q.value(0);
            note = seconds.isNull() ? QStringLiteral(" · 有预警")
                                    : QStringLiteral(" · 有预警 提前%1秒").arg(std::max(0, qRound(seconds.toDouble())));
            break;
        }
    }
    m_warningNotes.insert(r.id, note);
    return note;
}

void CatalogueModel::reload(int wanted)
{
    m_warningNotes.clear();
    m_order.clear();
    m_orderReady = false;
    m_waitingOrder = false;
    beginResetModel();
    m_rows.clear();
    m_queryNowMs = m_filter.nowMs ? m_filter.nowMs : QDateTime::currentMSecsSinceEpoch();
    m_cursor = Cursor();
    if (m_deferOrders && !byTime()) {
        // Sorting every shown row for the first block takes longer than a
        // frame: the rows come with the list.
        m_waitingOrder = true;
        m_atEnd = true;
        endResetModel();
        Q_EMIT orderWanted();
        return;
    }
    m_atEnd = !readBlock(wanted, m_cursor, m_rows);
    endResetModel();
    if (!byTime() && !m_atEnd)
        Q_EMIT orderWanted();
}

qint64 CatalogueModel::eventId(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].id : 0;
}

int CatalogueModel::loadedRowOf(qint64 id) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].id == id)
            return int(row);
    }
    return -1;
}

int CatalogueModel::rowOfEvent(qint64 id)
{
    std::size_t row = 0;
    for (;;) {
        for (; row < m_rows.size(); ++row) {
            if (m_rows[row].id == id)
                return int(row);
        }
        if (!canFetchMore(QModelIndex()))
            return -1;
        fetchMore(QModelIndex());
    }
}

std::optional<CatalogueEvent> CatalogueModel::event(qint64 id)
{
    if (!open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM events WHERE id = :id").arg(QLatin1String(kEventValueColumns)));
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    CatalogueEvent e = readEvent(q);
    if (m_filter.home)
        e.distanceKm = DistanceKm(*m_filter.home, GeoPoint{e.lat, e.lon});
    return e;
}

QList<CatalogueEvent> CatalogueModel::shownEvents(int limit)
{
    QList<CatalogueEvent> events;
    Cursor cursor;
    scan(cursor, limit, [&events](const CatalogueEvent &e) { events.append(e); });
    return events;
}

QList<CatalogueEvent> CatalogueModel::strongestEvents(int limit)
{
    const int column = m_sortColumn;
    const Qt::SortOrder order = m_sortOrder;
    m_sortColumn = MagColumn;
    m_sortOrder = Qt::DescendingOrder;
    const QList<CatalogueEvent> events = shownEvents(limit);
    m_sortColumn = column;
    m_sortOrder = order;
    return events;
}

int CatalogueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CatalogueModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CatalogueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const Row &r = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn: return BeijingTimeText(r.timeMs);
        case MagColumn: return QString::number(r.mag, 'f', 1);
        case PlaceColumn: return r.place;
        case DepthColumn: return numberText(r.depthKm, 0);
        case SourcesColumn: return r.sources + warningNote(r);
        case DistanceColumn: return numberText(r.distanceKm, 0);
        default: return QVariant();
        }
    case Qt::ToolTipRole:
        // A tooltip that looks like markup is read as markup; a feed's text
        // is shown as the text it is.
        return index.column() == PlaceColumn ? QVariant(PlainTooltip(r.agencyPlace)) : QVariant();
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case MagColumn:
        case DepthColumn:
        case DistanceColumn:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case Qt::BackgroundRole: {
        const QColor colour = MagnitudeColour(r.mag);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::ForegroundRole:
        return r.mag >= kMagnitudeBands[0].from ? QVariant(QColor(Qt::white)) : QVariant();
    case EventIdRole:
        return r.id;
    default:
        return QVariant();
    }
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        switch (section) {
        case DepthColumn: return QStringLiteral("震源深度(公里)");
        case DistanceColumn: return QStringLiteral("震中距住地(公里)");
        default: return QVariant();
        }
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn: return QStringLiteral("北京时间");
    case MagColumn: return QStringLiteral("震级");
    case PlaceColumn: return QStringLiteral("地点");
    case DepthColumn: return QStringLiteral("深度");
    case SourcesColumn: return QStringLiteral("来源");
    case DistanceColumn: return QStringLiteral("距离(公里)");
    default: return QVariant();
    }
}

bool CatalogueModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void CatalogueModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    Rows block;
    m_atEnd = !readBlock(kBlockRows, m_cursor, block);
    if (block.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(block.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    endInsertRows();
}
