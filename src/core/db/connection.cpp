#include "db/connection.h"

#include "config/paths.h"
#include "util/heute.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace velmora {
namespace {

/// SQL's jetzt(): the program's clock as the books store a timestamp. The
/// statements never ask SQLite for its own idea of the time, so that a row
/// and the code that wrote it agree on what day it is.
void sql_jetzt(sqlite3_context *ctx, int, sqlite3_value **) {
    const QByteArray text = jetzt_text().toUtf8();
    sqlite3_result_text(ctx, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Opening a connection and committing hold the gate shared; the end of the
// process takes it once, exclusively, to close it for good. Never destroyed:
// the exit guard may use it while static objects are being torn down.
std::shared_timed_mutex &gate() {
    static auto *m = new std::shared_timed_mutex;
    return *m;
}
std::atomic<bool> g_stopped{false};

// The exception takes its message from the handle's latest error, so this has to run before
// another call on that handle.
[[noreturn]] void fail(sqlite3 *db, int rc) {
    throw SQLite::Exception(db, rc);
}

// The index counts from 1. Type decides the storage class: a bool becomes the integer 1 or 0, and
// types without a case of their own are bound as UTF-8 text.
void bind_value(sqlite3 *db, sqlite3_stmt *st, int index, const QVariant &v) {
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(st, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array is gone before
            // the statement is stepped.
            rc = sqlite3_bind_blob64(st, index, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(st, index, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(db, rc);
}

} // namespace

// ---------------------------------------------------------------- Query

Query::Query(Connection &conn, const QString &sql, const QVariantList &params) : m_conn(&conn) {
    sqlite3 *db = conn.m_db->getHandle();
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The exception is built before the finalize call so that it holds the message of the
        // failed prepare.
        SQLite::Exception e(db, rc);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw e;
    }
    // SQL that is empty or holds only a comment prepares without an error but yields no statement.
    if (!m_stmt)
        throw SQLite::Exception("Leere SQL-Anweisung");
    try {
        for (int i = 0; i < params.size(); ++i)
            bind_value(db, m_stmt, i + 1, params[i]);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the statement has
        // to be released here.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
}

Query::~Query() {
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Query::Query(Query &&other) noexcept
    : m_conn(other.m_conn), m_stmt(other.m_stmt), m_began(other.m_began), m_done(other.m_done) {
    // Ownership moves with the pointer; left in place, both destructors would finalize the same
    // statement.
    other.m_stmt = nullptr;
}

bool Query::next() {
    // Stepping a finished statement again would restart it, and an INSERT would then run twice.
    if (m_done)
        return false;
    if (!m_began) {
        // The transaction opens at the first step, not in the constructor, so a query that is
        // prepared but never stepped leaves none open.
        m_conn->beginIfNeeded(m_stmt);
        m_began = true;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Set for errors as well, so a call after a failed step returns false instead of running the
    // statement again.
    m_done = true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_conn->m_db->getHandle(), rc);
}

int Query::columnCount() const { return sqlite3_column_count(m_stmt); }
QString Query::columnName(int column) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, column)); }
// Names are compared exactly, including case; with duplicate names, as a join can give, the
// leftmost column wins.
int Query::columnIndex(const char *column) const {
    const int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(sqlite3_column_name(m_stmt, i), column) == 0)
            return i;
    throw SQLite::Exception(std::string("Unbekannte Spalte: ") + column);
}

QVariant Query::value(int i) const {
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT: return QVariant(text(i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                   sqlite3_column_bytes(m_stmt, i)));
    default: return QVariant();
    }
}
QVariant Query::value(const char *column) const { return value(columnIndex(column)); }

QString Query::text(int column) const {
    const unsigned char *t = sqlite3_column_text(m_stmt, column);
    if (!t)
        return QString();
    // The byte count is passed explicitly so that a text with an embedded zero byte is not cut
    // short there.
    return QString::fromUtf8(reinterpret_cast<const char *>(t), sqlite3_column_bytes(m_stmt, column));
}
QString Query::text(const char *column) const { return text(columnIndex(column)); }
double Query::real(int column) const { return sqlite3_column_double(m_stmt, column); }
double Query::real(const char *column) const { return real(columnIndex(column)); }
// A NULL column reads as 0 here and as 0.0 in real(); isNull() tells it from a stored zero.
qint64 Query::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
qint64 Query::integer(const char *column) const { return integer(columnIndex(column)); }
bool Query::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
bool Query::isNull(const char *column) const { return isNull(columnIndex(column)); }

// ----------------------------------------------------------- Connection

void stop_connections(bool wait) {
    g_stopped = true;
    // Waits for an opening or a commit under way. Bounded: a thread that
    // hangs inside one must not keep the books open.
    if (wait && gate().try_lock_for(std::chrono::seconds(10)))
        gate().unlock();
}

bool connections_stopped() { return g_stopped.load(); }

ProgramEndingError::ProgramEndingError()
    : VereinError(QStringLiteral("Das Programm wird beendet – der Befehl wurde abgebrochen.")) {}

Connection::Connection(const QString &path) : m_path(path.isEmpty() ? paths().dbPath : path) {
    if (m_path.isEmpty())
        throw VereinError(QStringLiteral("Kein Datenbankpfad festgelegt."));
    std::shared_lock lock(gate());
    if (g_stopped)
        throw ProgramEndingError();
    // A connection belongs to the thread that opened it and is never shared,
    // so SQLite's per-call mutex only costs time (a tenth of a long read).
    m_db = std::make_unique<SQLite::Database>(m_path.toStdString(),
                                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 5000);
    // Books are read far more than written: the reports and the check of the
    // hash chain read every booking, and with 16 KiB pages SQLite reads a
    // large book about a tenth faster than with 4 KiB. Only a new, empty
    // database takes the size; a book made earlier keeps its own.
    m_db->exec("PRAGMA page_size=16384");
    m_db->exec("PRAGMA journal_mode=WAL");
    m_db->exec("PRAGMA foreign_keys=ON");
    const int rc = sqlite3_create_function_v2(m_db->getHandle(), "jetzt", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                              nullptr, sql_jetzt, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(m_db->getHandle(), rc);
}

Connection::~Connection() {
    if (m_db && inTransaction()) {
        // An exception leaving a destructor would end the program, so a failed rollback is only
        // logged.
        try {
            m_db->exec("ROLLBACK");
        } catch (const std::exception &e) {
            // SQLite rolls an open transaction back when the connection closes
            logger::log(LogLevel::Warning, QStringLiteral("Rollback fehlgeschlagen: %1").arg(error_text(e)));
        }
    }
}

void Connection::beginIfNeeded(sqlite3_stmt *st) {
    // Autocommit is on exactly while no transaction is open, so later writes join the first one's.
    // SQLite counts a plain BEGIN or COMMIT as read-only, so passing one to exec() does not
    // trigger a second BEGIN.
    if (sqlite3_get_autocommit(m_db->getHandle()) && !sqlite3_stmt_readonly(st))
        m_db->exec("BEGIN");
}

Query Connection::query(const QString &sql, const QVariantList &params) { return Query(*this, sql, params); }

int Connection::exec(const QString &sql, const QVariantList &params) {
    Query q(*this, sql, params);
    // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
    while (q.next()) {
    }
    // SQLite counts the latest INSERT, UPDATE or DELETE; after other statements, such as CREATE
    // TABLE, the number is still that of the earlier change.
    return sqlite3_changes(m_db->getHandle());
}

QVariant Connection::scalar(const QString &sql, const QVariantList &params) {
    Query q(*this, sql, params);
    if (q.next())
        return q.value(0);
    // A NULL in the first column also comes back invalid, so callers cannot tell it from a missing
    // row.
    return QVariant();
}

bool Connection::exists(const QString &sql, const QVariantList &params) {
    Query q(*this, sql, params);
    return q.next();
}

qint64 Connection::lastInsertId() const { return m_db->getLastInsertRowid(); }

void Connection::commit() {
    if (!inTransaction())
        return;
    // a commit after the books were closed would land in a file about to be
    // wiped: refused, so that no command reports a change that is lost
    std::shared_lock lock(gate());
    if (g_stopped)
        throw ProgramEndingError();
    m_db->exec("COMMIT");
}

void Connection::rollback() {
    if (m_db && inTransaction())
        m_db->exec("ROLLBACK");
}

// Asking the handle also covers a BEGIN issued by hand and a transaction SQLite has itself rolled
// back after an error.
bool Connection::inTransaction() const { return !sqlite3_get_autocommit(m_db->getHandle()); }

bool Connection::hasColumn(const QString &table, const QString &column) {
    Query q(*this, QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {table, column});
    return q.next();
}

bool Connection::hasTable(const QString &table) {
    return exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table});
}

std::unique_ptr<Connection> get_db() { return std::make_unique<Connection>(); }

} // namespace velmora
