#pragma once

#include "db/connection.h"
#include "security/login.h"
#include "temp_data_dir.h"

#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace velmora::test {

inline UserRecord admin() { return user_of(QStringLiteral("Admin"), QStringLiteral("admin")); }

/// Rows of one query, each row's columns joined by "|".
inline QStringList rows_of(const QString &sql, const QVariantList &params = {}) {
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

inline qint64 count_of(const QString &sql, const QVariantList &params = {}) {
    Connection c;
    return c.scalar(sql, params).toLongLong();
}

/// Row ids by their natural keys (0 when there is none), as a chooser hands them on.
inline qint64 konto_id_of(const QString &kontonr) { return count_of(QStringLiteral("SELECT id FROM konten WHERE kontonr = ?"), {kontonr}); }
inline qint64 zahlungsart_id_of(const QString &name) {
    return count_of(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = ?"), {name});
}
inline qint64 projekt_id_of(const QString &name) { return count_of(QStringLiteral("SELECT id FROM projekte WHERE name = ?"), {name}); }

} // namespace velmora::test
