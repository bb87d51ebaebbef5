/*
 * Shared helpers for tests on members and invoices: they supply users by role, insert members past
 * the input checks, read query results as text and turn a refusal into its message. The database
 * helpers open their own connection on each call rather than taking the caller's.
 */
#pragma once

#include "db/connection.h"
#include "security/login.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <QStringList>

#include <ostream>

// GoogleTest finds PrintTo through the namespace of the argument type, so the overload has to sit
// where QString lives, which these macros open even if Qt was built with its own namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace velmora::test {

inline UserRecord rolle(const QString &r, const QString &name = QStringLiteral("kassier")) { return user_of(r, name); }

/// Rows of one query, columns joined by "|".
inline QStringList zeilen(const QString &sql, const QVariantList &params = {}) {
    Connection c;
    Query q = c.query(sql, params);
    QStringList rows;
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.columnCount(); ++i)
            cols << q.text(i);
        rows << cols.join(u'|');
    }
    return rows;
}

inline qint64 anzahl(const QString &sql, const QVariantList &params = {}) {
    Connection c;
    return c.scalar(sql, params).toLongLong();
}

/// Everything a refused action must leave untouched.
inline qint64 schreibstand() {
    // Only good for a before and after comparison. The status lengths let a changed invoice status
    // show although no row was added. total() returns 0 for an empty table, where sum() would
    // return NULL and make the whole result NULL.
    return anzahl("SELECT (SELECT COUNT(*) FROM mitglieder) + (SELECT COUNT(*) FROM rechnungen) + "
                  "(SELECT COUNT(*) FROM rechnungspositionen) + (SELECT COUNT(*) FROM buchungen) + "
                  "(SELECT COUNT(*) FROM audit_log) + (SELECT total(length(status)) FROM rechnungen)");
}

/// The message of the InputError `f` throws, or "(ausgeführt)".
template <class F>
QString ablehnung(F &&f) {
    try {
        // Other exception types pass through and fail the test.
        f();
    } catch (const InputError &e) {
        return e.message();
    }
    return QStringLiteral("(ausgeführt)");
}

/// A member inserted directly (fixtures only).
inline qint64 mitglied_roh(const QString &nr, const QString &vor, const QString &nach, double beitrag = 0,
                           const QString &status = QStringLiteral("aktiv")) {
    return db_connection([&](Connection &c) {
        // An empty number is stored as NULL, not as empty text.
        c.exec("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, mitgliedsbeitrag, status, erstellt_am) "
               "VALUES (?, ?, ?, ?, ?, 'x')",
               {nr.isEmpty() ? QVariant() : QVariant(nr), vor, nach, beitrag, status});
        const qint64 id = c.lastInsertId();
        c.commit();
        return id;
    });
}

} // namespace velmora::test
