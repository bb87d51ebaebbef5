/*
 * Cancels bookings by flagging them and opens the invoice again that such a booking had paid. The
 * finders turn a receipt number or an id into a StornoKandidat, which feeds the question, the
 * cancellation and the closing message. Both storno_buchung overloads share one template that
 * looks the booking up again inside its write transaction, so a candidate shown earlier is not
 * relied on. A direct caller of storno_in_transaktion gets only flag and STORNO entry: right,
 * invoice and commit are its own concern.
 */
#include "buchhaltung/storno.h"

#include "config/logging.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

namespace velmora {

namespace {

/// The candidate from a row (id, belegnr, beschreibung, betrag, storniert),
/// with the invoice it pays.
StornoKandidat kandidat_aus(Connection &conn, Query &q) {
    // Refusing here, in the helper of both finders, means that a returned candidate was active
    // when it was read.
    if (q.integer(4) != 0)
        throw InputError(QStringLiteral("Buchung '%1' ist bereits storniert.").arg(q.text(1)), Severity::Hinweis);
    StornoKandidat k{q.integer(0), q.text(1), q.text(2), q.real(3), {}};
    // Only an invoice still marked 'bezahlt' counts. If several point to this booking, the one
    // with the lowest id is taken.
    Query r = conn.query(QStringLiteral("SELECT rechnungsnr FROM rechnungen WHERE buchung_id = ? AND status = 'bezahlt' "
                                        "ORDER BY id LIMIT 1"),
                         {k.id});
    if (r.next()) k.rechnungsnr = r.text(0);
    return k;
}

/// Flag, time of change, STORNO entry and the invoice opened again, inside
/// the caller's write transaction.
void storniere(Connection &c, const UserRecord &user, const StornoKandidat &found) {
    // The result can be ignored: the lookup in the same transaction has already refused a missing
    // or cancelled booking.
    storno_in_transaktion(c, user.benutzername, found.id);
    if (found.rechnungsnr.isEmpty())
        return;
    // an invoice must not stay paid by a payment that is cancelled
    const qint64 rechnung =
        c.scalar(QStringLiteral("SELECT id FROM rechnungen WHERE rechnungsnr = ?"), {found.rechnungsnr}).toLongLong();
    c.exec(QStringLiteral("UPDATE rechnungen SET status = 'offen', buchung_id = NULL, bezahlt_am = NULL "
                          "WHERE id = ?"),
           {rechnung});
    // The old value can be fixed text, since the candidate carries an invoice number only if its
    // status was read as 'bezahlt'.
    audit_log(c, user.benutzername, QStringLiteral("UPDATE"),
              {.tabelle = QStringLiteral("rechnungen"),
               .datensatz_id = rechnung,
               .feld = QStringLiteral("status"),
               .alter_wert = QStringLiteral("bezahlt"),
               .neuer_wert = QStringLiteral("offen"),
               .details = QStringLiteral("Zahlung storniert (Buchung %1) – Rechnung %2 wieder offen")
                              .arg(found.belegnr, found.rechnungsnr)});
}

// Key is QString or qint64 and picks the matching finder overload at compile time.
template <class Key>
StornoKandidat storno(const UserRecord &user, const Key &key) {
    require_recht(user, Recht::Stornieren);
    const StornoKandidat k = db_connection([&](Connection &c) {
        begin_write(c);
        // Looked up after begin_write, so a booking cancelled since the user was asked is found
        // flagged and refused, with no second entry.
        const StornoKandidat found = find_storno_kandidat(c, key);
        storniere(c, user, found);
        c.commit();
        return found;
    });
    // Reached only after the commit; a cancellation that throws leaves no such line in the log.
    log_info(QStringLiteral("Buchung %1 (ID: %2) storniert von %3").arg(k.belegnr, QString::number(k.id), user.benutzername));
    return k;
}

} // namespace

// `storniert <> 0` is 0 for active rows and sorts them first: of id 3 (cancelled) and id 8
// (active) with the same number, id 8 is taken. Only if all are cancelled does kandidat_aus get a
// cancelled one and throw.
StornoKandidat find_storno_kandidat(Connection &conn, const QString &belegnr) {
    const QString nr = belegnr.trimmed();
    // A number held by a cancelled and an active booking (re-entered
    // opening balances) means the active one.
    Query q = conn.query(QStringLiteral("SELECT id, belegnr, beschreibung, betrag, storniert FROM buchungen "
                                        "WHERE belegnr = ? ORDER BY storniert <> 0, id LIMIT 1"),
                         {nr});
    if (!q.next())
        throw InputError(QStringLiteral("Keine Buchung '%1'").arg(nr));
    return kandidat_aus(conn, q);
}

// Has no filter on storniert, so that a cancelled booking is reported as such and not as missing.
StornoKandidat find_storno_kandidat(Connection &conn, qint64 buchungId) {
    Query q = conn.query(QStringLiteral("SELECT id, belegnr, beschreibung, betrag, storniert FROM buchungen WHERE id = ?"),
                         {buchungId});
    if (!q.next())
        throw InputError(QStringLiteral("Keine Buchung mit der ID %1").arg(buchungId));
    return kandidat_aus(conn, q);
}

// One arg() call fills all places in a single pass, so a "%1" inside a description stays as typed.
QString storno_frage(const StornoKandidat &k) {
    QString frage = QStringLiteral("Buchung '%1' wirklich stornieren?\n\n%2\n%3\n\nDie Buchung wird als storniert markiert und aus\n"
                                   "allen Berechnungen ausgeschlossen.")
                        .arg(k.belegnr, k.beschreibung, format_eur(k.betrag));
    if (!k.rechnungsnr.isEmpty())
        frage += QStringLiteral("\n\nSie ist die Zahlung der Rechnung %1; die Rechnung ist danach wieder offen.").arg(k.rechnungsnr);
    return frage;
}

bool storno_in_transaktion(Connection &c, const QString &benutzer, qint64 buchungId) {
    // The texts for the audit entry are read first, and the filter on storniert turns a repeated
    // call into a plain false without a write.
    Query q = c.query(QStringLiteral("SELECT belegnr, beschreibung, betrag FROM buchungen WHERE id = ? AND storniert = 0"),
                      {buchungId});
    if (!q.next())
        return false;
    const QString belegnr = q.text(0), beschreibung = q.text(1);
    const double betrag = q.real(2);
    c.exec(QStringLiteral("UPDATE buchungen SET storniert = 1, geaendert_am = jetzt() WHERE id = ? AND storniert = 0"),
           {buchungId});
    audit_log(c, benutzer, QStringLiteral("STORNO"), QStringLiteral("buchungen"), buchungId,
              QStringLiteral("Storniert: %1, %2, %3€").arg(belegnr, beschreibung, amount_2dp(betrag)));
    return true;
}

StornoKandidat storno_buchung(const UserRecord &user, const QString &belegnr) { return storno(user, belegnr); }

StornoKandidat storno_buchung(const UserRecord &user, qint64 buchungId) { return storno(user, buchungId); }

// Works after the cancellation too, because the candidate keeps the invoice number read before the
// link was cleared.
QString storno_info(const StornoKandidat &k) {
    QString info = QStringLiteral("Buchung %1 storniert.").arg(k.belegnr);
    if (!k.rechnungsnr.isEmpty()) info += QStringLiteral(" Rechnung %1 ist wieder offen.").arg(k.rechnungsnr);
    return info;
}

} // namespace velmora
