#pragma once

#include "base/catalogue/CatalogueEvent.h"
#include "base/catalogue/CatalogueQuery.h"
#include "base/catalogue/CatalogueSettings.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <optional>
#include <vector>

class QSqlQuery;

// One event with everything the exports and the map carry.
struct CatalogueEvent : CatalogueEventValues {
    double distanceKm = qQNaN();   // from home, NaN without one
};

// A tooltip for a text from outside: shown as that text, never read as markup.
QString PlainTooltip(const QString &text);
// The row colour of a magnitude band; invalid below the lowest band.
QColor MagnitudeColour(double mag);

// The events of the catalogue database, newest first, as a table model. It
// reads the file itself (its own connection; the writer works in WAL mode,
// so reading never waits for it) and fetches rows in blocks as the view
// scrolls, so a table of 100,000 events costs one block until it is scrolled.
class CatalogueModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, MagColumn, PlaceColumn, DepthColumn, SourcesColumn, DistanceColumn, ColumnCount };
    enum Role { EventIdRole = Qt::UserRole + 1 };

    static constexpr int kBlockRows = 250;
    // A refresh reads again at most this many rows.
    static constexpr int kRefreshRows = 8 * kBlockRows;

    explicit CatalogueModel(QObject *parent = nullptr);
    ~CatalogueModel() override;

    // The database file; it is opened at the next query (and retried at each
    // one while it does not exist yet).
    void setDatabasePath(const QString &path);
    QString databasePath() const { return m_path; }
    // Opens the file again: after it was replaced, the old connection still
    // reads the file that was moved away.
    void reopenDatabase();

    const CatalogueFilter &filter() const { return m_filter; }
    // "Now" of the rows shown: the start of the filter's time window.
    qint64 queryNowMs() const { return m_queryNowMs; }
    void setFilter(const CatalogueFilter &filter);

    // Reads the rows again (new and changed events): as many as were loaded,
    // up to kRefreshRows.
    void refresh();

    qint64 eventId(int row) const;
    // The row of an event, fetching further blocks to reach it; -1 when the
    // filter does not show it.
    int rowOfEvent(qint64 id);
    // The row of an event among the rows loaded; -1 when not among them.
    int loadedRowOf(qint64 id) const;
    // One event by id, whether shown or not.
    std::optional<CatalogueEvent> event(qint64 id);
    // Every event the filter shows (newest first), at most `limit` (<0: all).
    QList<CatalogueEvent> shownEvents(int limit = -1);
    // The strongest `limit` of the events the filter shows, strongest first,
    // whatever order the table is sorted in: what the map draws.
    QList<CatalogueEvent> strongestEvents(int limit);
    // How many events the filter shows (all of them, not only those loaded).
    int shownCount();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The database sorts: by time, magnitude, depth or distance from home
    // (the other columns leave the order as it is).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // The sort order as the database query names it.
    CatalogueOrder order() const;
    bool ascending() const { return m_sortOrder == Qt::AscendingOrder; }
    // The ids of every shown event in the current order other than newest
    // first (what orderWanted asks for, read elsewhere): the rows after the
    // first block are then read by id, whereas without it each block sorts
    // every shown row again and skips those before it, which takes a second
    // 90,000 rows down. Ignored in the time order, which pages by its index.
    void setOrder(const QList<qint64> &ids);
    bool hasOrder() const { return m_orderReady; }
    // With deferred orders a sort or filter in an order other than newest
    // first reads no rows itself: they come with setOrder() (the sheet has
    // the list read on another thread). Off by default.
    void setDeferredOrders(bool on) { m_deferOrders = on; }
    // The rows in the current order come with setOrder().
    bool isWaitingForOrder() const { return m_waitingOrder; }
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    // The rows are in an order other than newest first: setOrder() with the
    // ids of the shown events in that order makes the further blocks cheap.
    void orderWanted();

private:
    // What a table row keeps: small, as a model may hold 100,000 of them.
    struct Row {
        qint64 id;
        qint64 timeMs;
        float mag;
        float depthKm;       // NaN when unknown
        float distanceKm;    // NaN without home
        QString place;       // the shown place: the Chinese name where there is one
        QString agencyPlace; // the agency's own text, for the tooltip
        QString sources;     // shared between rows
        float lat;
        float lon;
    };
    // " · 预警 提前 N 秒" when an early warning of the event is on record (the
    // same quake by the catalogue's merge rule), else empty; looked up when a
    // row is first shown and kept until the rows are read again.
    QString warningNote(const Row &r) const;
    mutable QHash<qint64, QString> m_warningNotes;
    // Where the next block starts: after this (time, id) in the sort order.
    struct Cursor {
        bool atStart = true;
        qint64 timeMs = 0;
        qint64 id = 0;
        qint64 offset = 0;   // rows read so far, for orders other than the time's
    };
    // The ORDER BY of the chosen column; the time order pages by (time, id).
    QString orderBy() const;
    bool byTime() const { return m_sortColumn == TimeColumn && m_sortOrder == Qt::DescendingOrder; }

    // The filter's WHERE clause after `cursor`, with its values.
    CatalogueWhere where(const Cursor &cursor) const;
    bool open();
    // Reads up to `wanted` rows after `cursor` into `rows`; false at the end.
    // The rows in a deque: appending a block never moves the rows before it
    // (a vector of 65,000 rows moved them all at once, 25 ms).
    using Rows = std::deque<Row>;
    bool readBlock(int wanted, Cursor &cursor, Rows &rows);
    template <typename Visit>
    bool scan(Cursor &cursor, int wanted, Visit visit);
    // The same by the ids of setOrder().
    template <typename Visit>
    bool scanOrder(Cursor &cursor, int wanted, Visit visit);
    bool usesOrder() const;
    void refreshRows();
    void reload(int wanted);

    QString m_path;
    QString m_connection;
    CatalogueFilter m_filter;
    qint64 m_queryNowMs = 0;     // "now" of the current row set
    Rows m_rows;
    Cursor m_cursor;
    bool m_atEnd = true;
    QHash<QString, QString> m_sourceTexts;
    int m_sortColumn = TimeColumn;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    // The shown events' ids in the current order, when given.
    std::vector<qint64> m_order;
    bool m_orderReady = false;
    bool m_deferOrders = false;
    bool m_waitingOrder = false;   // the rows come with the list
    int m_orderColumn = TimeColumn;
    Qt::SortOrder m_orderSort = Qt::DescendingOrder;
};
