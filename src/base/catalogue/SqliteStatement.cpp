/*
 * Drives one SQLite statement directly, on the connection that handleOf() takes from an open
 * QSQLITE database, in the same cycle as QSqlQuery. prepare() finalizes any earlier statement and
 * compiles the new text. addBindValue() binds placeholders in order, and its first call of a run
 * ends any pending read and drops the kept texts. exec() checks the placeholder count and steps
 * once, keeping a first row back for next(). next() steps on from there and resets the statement
 * after the last row. failed() records each error in m_error and always returns false.
 */
#include "base/catalogue/SqliteStatement.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

sqlite3 *SqliteStatement::handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The driver's variant holds a sqlite3* by value, so constData() points at that pointer and
    // needs one more dereference.
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Prefers the connection's own last message; with no connection only the code's generic text is
// available. Returning false lets callers write return failed(...).
bool SqliteStatement::failed(int code, const char *what)
{
    // As the Qt driver words it: SQLite's message, then what failed.
    m_error = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code)) + QLatin1Char(' ')
        + QLatin1String(what);
    return false;
}

bool SqliteStatement::prepare(sqlite3 *db, const QString &sql)
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    // Kept even when null, so lastInsertId() and numRowsAffected() then give 0.
    m_db = db;
    if (!db)
        return failed(SQLITE_MISUSE, "No SQLite connection");
    const QByteArray text = sql.toUtf8();
    // The length counts the NUL that QByteArray keeps after its data.
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()) + 1, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_stmt = nullptr;
        return failed(rc, "Unable to execute statement");
    }
    return true;
}

void SqliteStatement::addBindValue(const QVariant &value)
{
    if (!m_stmt)
        return;
    if (m_bound == 0) {
        // A new run: the last one may still be on a row.
        finish();
        m_bindFailed = false;
        m_texts.clear();
    }
    // SQLite numbers placeholders from 1, which the pre-increment gives for the first bind.
    const int at = ++m_bound;
    int rc = SQLITE_OK;
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        rc = sqlite3_bind_null(m_stmt, at);
        break;
    case QMetaType::Int:
    case QMetaType::Bool:
        rc = value.isNull() ? sqlite3_bind_null(m_stmt, at) : sqlite3_bind_int(m_stmt, at, value.toInt());
        break;
    case QMetaType::Double:
        rc = value.isNull() ? sqlite3_bind_null(m_stmt, at) : sqlite3_bind_double(m_stmt, at, value.toDouble());
        break;
    // UInt goes through int64 because a value such as 4000000000 does not fit sqlite3_bind_int.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        rc = value.isNull() ? sqlite3_bind_null(m_stmt, at) : sqlite3_bind_int64(m_stmt, at, value.toLongLong());
        break;
    default: {
        const QString text = value.toString();
        if (text.isNull()) {
            rc = sqlite3_bind_null(m_stmt, at);
        } else {
            // The bytes stay here until the next run binds anew, so SQLite
            // need not copy them. An empty text is '' rather than NULL: SQLite
            // needs a pointer for it.
            m_texts.push_back(text.toUtf8());
            // Growing m_texts moves the QByteArray objects but not their heap data, so pointers
            // already handed to SQLite stay where they were.
            const QByteArray &utf8 = m_texts.back();
            rc = sqlite3_bind_text(m_stmt, at, utf8.isEmpty() ? "" : utf8.constData(), int(utf8.size()),
                                   SQLITE_STATIC);
        }
        break;
    }
    }
    // Only the first failing bind's message is kept for the run.
    if (rc != SQLITE_OK && !m_bindFailed) {
        m_bindFailed = true;
        failed(rc, "Unable to bind parameters");
    }
}

bool SqliteStatement::exec()
{
    if (!m_stmt)
        return failed(SQLITE_MISUSE, "Unable to execute statement");
    // A statement without placeholders never reaches addBindValue's reset, so a read left open by
    // the last run ends here.
    if (m_bound == 0)
        finish();
    // With 3 placeholders and 2 bound this is false: the run fails with "Parameter count
    // mismatch", and m_bound drops to 0 so the next bind starts at placeholder 1 again.
    const bool complete = !m_bindFailed && m_bound == sqlite3_bind_parameter_count(m_stmt);
    const bool bindFailed = m_bindFailed;
    m_bound = 0;
    m_bindFailed = false;
    if (!complete) {
        if (!bindFailed)
            m_error = QStringLiteral("Parameter count mismatch");
        return false;
    }
    m_error.clear();
    const int rc = sqlite3_step(m_stmt);
    // The row stays current and m_firstRow makes the next next() hand it out without stepping.
    if (rc == SQLITE_ROW) {
        m_firstRow = true;
        return true;
    }
    if (rc == SQLITE_DONE) {
        // Reset at once so that the statement holds nothing and can run again.
        sqlite3_reset(m_stmt);
        return true;
    }
    failed(rc, "Unable to fetch row");
    sqlite3_reset(m_stmt);
    return false;
}

bool SqliteStatement::next()
{
    if (m_firstRow) {
        m_firstRow = false;
        m_onRow = true;
        return true;
    }
    // After the last row, or before any exec(), this answers false without stepping.
    if (!m_onRow)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    m_onRow = false;
    if (rc != SQLITE_DONE)
        failed(rc, "Unable to fetch row");
    sqlite3_reset(m_stmt);
    return false;
}

QVariant SqliteStatement::value(int column) const
{
    // An invalid QVariant comes back for a NULL column, a column out of range, or no current row.
    if (!m_onRow || column < 0 || column >= sqlite3_column_count(m_stmt))
        return {};
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)));
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QVariant(QByteArray(blob, sqlite3_column_bytes(m_stmt, column)));
    }
    default:
        return {};
    }
}

void SqliteStatement::finish()
{
    // Resets only when a read is pending; otherwise it just clears the flags.
    if (m_stmt && (m_firstRow || m_onRow))
        sqlite3_reset(m_stmt);
    m_firstRow = false;
    m_onRow = false;
}

qint64 SqliteStatement::lastInsertId() const
{
    // Both values belong to the connection, so they reflect its last statement, which need not be
    // this one.
    return m_db ? qint64(sqlite3_last_insert_rowid(m_db)) : 0;
}

int SqliteStatement::numRowsAffected() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}
