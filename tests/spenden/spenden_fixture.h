#pragma once

// A small book of donations for the donation tests: similar names, a
// cancelled booking, bookings on other accounts and in the neighbouring
// years, cent amounts.

#include "bericht_fixture.h"
#include "temp_data_dir.h"
#include "db/connection.h"
#include "security/login.h"

namespace velmora::test {

inline void spenden_buch(const QString &dbPath = {}) {
    db_connection([](Connection &c) {
        // The expected counts and sums of the donation tests are worked out from these rows, so a
        // changed amount, date or description changes them too. The trailing 1 marks the cancelled
        // booking.
        const Buchung bs[] = {
            {"2024-12-31", "2024-0001", "4100", 11.00, "Kassa", "Spende Max Mustermann"},
            {"2025-01-01", "2025-0001", "4100", 3.00, "Kassa", "Spende Max Mustermann Neujahr"},
            {"2025-02-01", "2025-0002", "4100", 50.00, "Bank", "Spende Max Mustermann"},
            {"2025-03-01", "2025-0003", "4110", 20.50, "Kassa", "Sachspende Max Mustermann Tombola"},
            {"2025-04-01", "2025-0004", "4100", 0.10, "Kassa", "Spende max mustermann"},
            {"2025-04-02", "2025-0005", "4100", 0.20, "Kassa", "Spende MAX MUSTERMANN"},
            {"2025-05-01", "2025-0006", "4100", 100.00, "Bank", "Spende Maximilian Huber"},
            {"2025-05-02", "2025-0007", "4100", 30.00, "Bank", "Spende Erika Mustermann"},
            {"2025-06-01", "2025-0008", "4100", 999.00, "Bank", "Spende Max Mustermann", "EA", "", 1},
            {"2025-06-02", "2025-0009", "4000", 40.00, "Kassa", "Mitgliedsbeitrag Max Mustermann"},
            {"2025-06-03", "2025-0010", "5100", 9.90, "Kassa", "Auslage Max Mustermann"},
            {"2025-07-01", "2025-0011", "4100", 0.10, "Kassa", "Kleinspender Kaffeekassa"},
            {"2025-07-02", "2025-0012", "4100", 0.20, "Kassa", "Kleinspender Kaffeekassa"},
            {"2025-08-01", "2025-0013", "4100", 25.00, "Kassa", "Spende Jörg Müller"},
            {"2025-12-31", "2025-0014", "4100", 7.00, "Kassa", "Spende Max Mustermann Silvester"},
            {"2026-01-01", "2026-0001", "4100", 12.00, "Kassa", "Spende Max Mustermann"},
        };
        for (const Buchung &b : bs)
            buchen(c, b);
        c.commit();
    }, dbPath);
}

inline UserRecord admin() { return user_of(QStringLiteral("Admin"), QStringLiteral("admin")); }

/// Entries of the audit trail other than the session's own (logins,
/// logouts, backups), which every program run adds, and the hash chain's
/// own (seals, recorded breaks: the fixture writes a user past the program).
inline const char *const KEINE_SITZUNG = "aktion NOT IN ('LOGIN', 'LOGOUT', 'LOGIN_FAIL', 'BACKUP') AND NOT "
                                         "(benutzer = 'System' AND tabelle = 'schema')";

inline int audit_count(const QString &dbPath = {}) {
    Connection c(dbPath);
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log WHERE %1").arg(KEINE_SITZUNG)).toInt();
}

/// "user|action|table|details" of the newest such entry.
inline QString last_audit(const QString &dbPath = {}) {
    Connection c(dbPath);
    // The highest id is the newest entry. The filter is the same constant as in audit_count, so
    // both look at the same set of entries.
    Query q = c.query(QStringLiteral("SELECT benutzer, aktion, tabelle, details FROM audit_log WHERE %1 "
                                     "ORDER BY id DESC LIMIT 1").arg(KEINE_SITZUNG));
    // An empty trail gives an empty text, which matches none of the expected lines.
    if (!q.next())
        return {};
    // An empty column keeps its place, so an export without a table has two bars in a row after
    // EXPORT.
    return QStringList{q.text("benutzer"), q.text("aktion"), q.text("tabelle"), q.text("details")}.join(u'|');
}

} // namespace velmora::test
