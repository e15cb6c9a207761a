#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

struct CatalogueEventValues;
struct EventRow;
struct FeedReport;

// One column of a catalogue table and the value it holds of a row: every
// statement that writes or reads the column is made from these tables, so a
// column is named, bound and read in one place.
template <class Row>
struct Column {
    const char *name;
    QVariant (*get)(const Row &row);
    void (*set)(Row &row, const QVariant &value);
};

template <class Row>
using Columns = QList<Column<Row>>;

// `events`: the shown values (id first), then the event's own state.
const Columns<CatalogueEventValues> &EventValueColumns();
const Columns<EventRow> &EventStateColumns();
// `reports`: the report's values (source and source_id first).
const Columns<FeedReport> &ReportColumns();
// What report_history keeps of a report before each update.
const QStringList &ReportHistoryColumns();

// "a, b, c" of the columns from `from` up to `to` (-1: to the last).
template <class Row>
QString ColumnNames(const Columns<Row> &columns, int from = 0, int to = -1)
{
    QStringList names;
    for (int i = from; i < (to < 0 ? columns.size() : to); ++i)
        names << QLatin1String(columns[i].name);
    return names.join(QStringLiteral(", "));
}

// "a=?, b=?" of the columns from `from` up to `to` (-1: to the last).
template <class Row>
QString ColumnAssignments(const Columns<Row> &columns, int from = 0, int to = -1)
{
    QStringList names;
    for (int i = from; i < (to < 0 ? columns.size() : to); ++i)
        names << QLatin1String(columns[i].name) + QStringLiteral("=?");
    return names.join(QStringLiteral(", "));
}

// "?,?,?" for `count` values.
inline QString Placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Binds the row's values of the columns from `from` up to `to`, in order,
// to a QSqlQuery or a SqliteStatement.
template <class Row, class Query>
void BindColumns(Query &q, const Columns<Row> &columns, const Row &row, int from = 0, int to = -1)
{
    for (int i = from; i < (to < 0 ? columns.size() : to); ++i)
        q.addBindValue(columns[i].get(row));
}

// Reads the columns from `from` on out of the current row of a QSqlQuery or
// a SqliteStatement, the first of them at result column `at`; returns the
// result column after them.
template <class Row, class Query>
int ReadColumns(const Query &q, int at, const Columns<Row> &columns, Row &row, int from = 0)
{
    for (int i = from; i < columns.size(); ++i)
        columns[i].set(row, q.value(at++));
    return at;
}
