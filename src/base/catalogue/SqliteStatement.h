#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on the SQLite connection of a QSqlDatabase, run
// through SQLite itself. The store's statements run thousands of times per
// answer: QSqlQuery names every bound value anew on each bind and hands text
// to SQLite as UTF-16 for it to convert, which cost more than SQLite's own
// work. The calls are QSqlQuery's (addBindValue, exec, next, value), with the
// same values: integers as qint64, reals as double, text as QString, NULL as
// an invalid QVariant; a null QString or an invalid QVariant is bound as
// NULL. Transactions stay with the connection: a statement takes part in
// whatever transaction the connection has open.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // The SQLite connection of an open QSqlDatabase of the QSQLITE driver;
    // nullptr for any other.
    static sqlite3 *handleOf(const class QSqlDatabase &db);

    bool prepare(sqlite3 *db, const QString &sql);
    // Binds the next placeholder, in order; the first after an exec() binds
    // the first placeholder again.
    void addBindValue(const QVariant &value);
    // Runs the statement with the values bound since the last exec(); a
    // query's rows are then read with next(). False with lastError() set
    // when SQLite refused it.
    bool exec();
    bool next();
    QVariant value(int column) const;
    // Ends reading the rows, so that the statement holds nothing.
    void finish();

    qint64 lastInsertId() const;
    int numRowsAffected() const;
    QString lastError() const { return m_error; }

private:
    bool failed(int code, const char *what);

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    int m_bound = 0;            // placeholders bound since the last exec()
    bool m_firstRow = false;    // exec() stepped onto a row next() has not handed out yet
    bool m_onRow = false;       // value() reads the current row
    bool m_bindFailed = false;
    std::vector<QByteArray> m_texts;   // the bound texts, as SQLite reads them
    QString m_error;
};
