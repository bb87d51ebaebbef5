#include "buchhaltung/storno.h"

#include "config/logging.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

namespace velmora {

StornoKandidat find_storno_kandidat(Connection &conn, const QString &belegnr) {
    const QString nr = belegnr.trimmed();
    // A number held by a cancelled and an active booking (re-entered
    // opening balances) means the active one.
    Query q = conn.query(QStringLiteral("SELECT id, belegnr, beschreibung, betrag, storniert FROM buchungen "
                                        "WHERE belegnr = ? ORDER BY storniert <> 0, id LIMIT 1"),
                         {nr});
    if (!q.next())
        throw InputError(QStringLiteral("Keine Buchung '%1'").arg(nr));
    if (q.integer(4) != 0)
        throw InputError(QStringLiteral("Buchung '%1' ist bereits storniert.").arg(nr), Severity::Hinweis);
    return StornoKandidat{q.integer(0), q.text(1), q.text(2), q.real(3)};
}

QString storno_frage(const StornoKandidat &k) {
    return QStringLiteral("Buchung '%1' wirklich stornieren?\n\n%2\n%3\n\nDie Buchung wird als storniert markiert und aus\n"
                          "allen Berechnungen ausgeschlossen.")
        .arg(k.belegnr, k.beschreibung, format_eur(k.betrag));
}

StornoKandidat storno_buchung(const UserRecord &user, const QString &belegnr) {
    require_recht(user, Recht::Stornieren);
    const StornoKandidat k = db_connection([&](Connection &c) {
        begin_write(c);
        const StornoKandidat found = find_storno_kandidat(c, belegnr);
        c.exec(QStringLiteral("UPDATE buchungen SET storniert = 1, geaendert_am = datetime('now','localtime') "
                              "WHERE id = ? AND storniert = 0"),
               {found.id});
        audit_log(c, user.benutzername, QStringLiteral("STORNO"), QStringLiteral("buchungen"), found.id,
                  QStringLiteral("Storniert: %1, %2, %3€").arg(found.belegnr, found.beschreibung, amount_2dp(found.betrag)));
        c.commit();
        return found;
    });
    log_info(QStringLiteral("Buchung %1 (ID: %2) storniert von %3").arg(k.belegnr, QString::number(k.id), user.benutzername));
    return k;
}

QString storno_info(const StornoKandidat &k) { return QStringLiteral("Buchung %1 storniert.").arg(k.belegnr); }

} // namespace velmora
