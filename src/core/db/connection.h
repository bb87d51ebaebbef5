#pragma once

#include "config/logging.h"
#include "util/errors.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

namespace SQLite {
class Database;
} // namespace SQLite
struct sqlite3_stmt;

namespace velmora {

class Connection;

/// One prepared statement and its rows. Columns are read by name or position.
class Query {
public:
    Query(Connection &conn, const QString &sql, const QVariantList &params);
    ~Query();
    Query(Query &&other) noexcept;
    Query(const Query &) = delete;
    Query &operator=(Query &&) = delete;

    /// Steps to the next row; false when there is none.
    bool next();

    QVariant value(int column) const;
    QVariant value(const char *column) const;
    QString text(int column) const;
    QString text(const char *column) const;
    double real(int column) const;
    double real(const char *column) const;
    qint64 integer(int column) const;
    qint64 integer(const char *column) const;
    bool isNull(int column) const;
    bool isNull(const char *column) const;
    int columnCount() const;
    QString columnName(int column) const;
    int columnIndex(const char *column) const;

private:
    Connection *m_conn;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_began = false;
    bool m_done = false;
};

/// A connection to the database file with write-ahead logging and foreign
/// keys on. A transaction begins with the first write and ends with
/// commit(); what is not committed is rolled back when the object goes.
class Connection {
public:
    /// Opens the program's working database (paths().dbPath) or `path`.
    explicit Connection(const QString &path = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Query query(const QString &sql, const QVariantList &params = {});
    /// Runs one statement; returns the number of changed rows.
    int exec(const QString &sql, const QVariantList &params = {});
    /// First column of the first row, or an invalid QVariant when no row.
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    qint64 lastInsertId() const;
    /// True when a statement with this exact result would find a row.
    bool exists(const QString &sql, const QVariantList &params = {});

    void commit();
    void rollback();
    bool inTransaction() const;

    /// True when `table` has a column named `column`.
    bool hasColumn(const QString &table, const QString &column);
    bool hasTable(const QString &table);

    const QString &path() const { return m_path; }
    SQLite::Database &raw() { return *m_db; }

private:
    friend class Query;
    void beginIfNeeded(sqlite3_stmt *stmt);

    QString m_path;
    std::unique_ptr<SQLite::Database> m_db;
};

/// The scoped connection: opens a connection, hands it to `work`, and on
/// an error rolls back, logs "Datenbankfehler: {error}" and passes the error
/// on. The connection is always closed at the end.
template <class F>
auto db_connection(F &&work, const QString &path = {}) -> decltype(work(std::declval<Connection &>())) {
    Connection conn(path);
    try {
        return work(conn);
    } catch (const InputError &) {
        conn.rollback();
        throw;
    } catch (const std::exception &e) {
        conn.rollback();
        // the log keeps the database's own words beside the German ones
        const QString text = error_text(e), roh = QString::fromUtf8(e.what());
        logger::log(LogLevel::Error, text == roh ? QStringLiteral("Datenbankfehler: %1").arg(text)
                                                 : QStringLiteral("Datenbankfehler: %1 (%2)").arg(text, roh));
        throw;
    }
}

/// Ends the opening of connections and the committing of transactions for
/// the rest of the process, once a signal or a crash has begun to close the
/// books: the working file is about to be encrypted and wiped, and a
/// connection opened now would make a new, empty database under its name
/// (and a commit now would be lost although the command reported it).
/// With `wait`, waits (up to 10 s) for a commit that is under way, so that
/// it is in the encrypted state; after a crash the crashed thread may hold
/// one for ever, and nothing is waited for. Called from the exit guard
/// before it closes the books.
void stop_connections(bool wait = true);

/// True once stop_connections() has run: the process is ending, and a
/// failure from here on is the end of the process, not a fault of the books.
bool connections_stopped();

/// Thrown by a connection opened, or a commit tried, after stop_connections().
class ProgramEndingError : public VereinError {
public:
    ProgramEndingError();
};

/// The older form: an open connection the caller owns and closes.
std::unique_ptr<Connection> get_db();

} // namespace velmora
