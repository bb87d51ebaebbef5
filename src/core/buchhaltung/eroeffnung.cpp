/*
 * Records the opening balances of cash box and bank as ordinary bookings, recognised afterwards
 * only by their document number prefix. The typed texts become amounts before the database is
 * touched; the check for earlier fiscal years, the cancelling of old openings, the new bookings
 * and the stored settings then share one connection and a single commit at the end. The remaining
 * functions build the confirmation text, refill the form from the stored settings and tell whether
 * an opening was ever booked.
 */
#include "buchhaltung/eroeffnung.h"

#include "buchhaltung/betrag.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/settings.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

namespace velmora {
namespace {

// A blank field counts as 0, so one balance can be entered alone: "500" and "" give 500 and 0.
double read_field(const QString &text) {
    if (text.trimmed().isEmpty())
        return 0;
    return nicht_negativer_betrag(text, QStringLiteral("Bitte gültige Beträge eingeben."), false);
}

QVariant id_of(Connection &c, const QString &sql, const QString &key) { return c.scalar(sql, {key}); }

} // namespace

Eroeffnung parse_eroeffnung(const QString &kassa, const QString &bank) {
    Eroeffnung e{read_field(kassa), read_field(bank)};
    // Two typed zeros are refused just like two blank fields, so a save cannot be used merely to
    // cancel the existing openings.
    if (e.kassa == 0 && e.bank == 0)
        throw InputError(QStringLiteral("Keine Beträge eingegeben."), Severity::Hinweis);
    return e;
}

Eroeffnung save_opening(const UserRecord &user, const QString &kassaText, const QString &bankText, const QDate &today,
                        bool earlierYearsConfirmed) {
    require_recht(user, Recht::Eroeffnung);
    const Eroeffnung e = parse_eroeffnung(kassaText, bankText);
    db_connection([&](Connection &c) {
        // Begun before the first read, so that the check for earlier openings and the changes
        // resting on it belong to the same transaction.
        begin_write(c);
        const QString datum = get_wj_range(c, 0, today).startIso();
        // ISO dates sort as text, so MIN and < work on the stored strings. With a year starting
        // 2025-01-01, an opening dated 2024-01-01 is found, one dated 2025-01-01 is not. Without a
        // match MIN yields NULL, read here as an empty text.
        const QString frueher = c.scalar(QStringLiteral("SELECT MIN(datum) FROM buchungen WHERE belegnr GLOB 'ERÖFFNUNG-*' "
                                                        "AND storniert = 0 AND datum < ?"),
                                         {datum})
                                    .toString();
        if (!frueher.isEmpty() && !earlierYearsConfirmed)
            throw FruehereEroeffnungError(
                QStringLiteral("Die Anfangsbestände sind bereits zum %1 erfasst, in einem früheren Wirtschaftsjahr. "
                               "Neu erfasst, werden diese Eröffnungsbuchungen storniert, und die Berichte der früheren "
                               "Jahre ändern sich. Die Bestände späterer Jahre ergeben sich von selbst aus den Buchungen "
                               "(Vortrag) und müssen nicht neu erfasst werden.")
                    .arg(format_datum(frueher)),
                QStringLiteral("Eröffnungssaldo"));
        // old opening bookings of any year are cancelled, never deleted
        QList<qint64> alte;
        {
            // The ids are gathered first and the query ends with this block, so no cursor is open
            // on the table while the loop below updates it.
            Query q = c.query(QStringLiteral("SELECT id FROM buchungen WHERE belegnr GLOB 'ERÖFFNUNG-*' AND storniert = 0 "
                                             "ORDER BY id"));
            while (q.next())
                alte << q.integer(0);
        }
        for (qint64 id : alte) {
            c.exec(QStringLiteral("UPDATE buchungen SET storniert = 1, geaendert_am = jetzt() WHERE id = ?"),
                   {id});
            audit_log(c, user.benutzername, QStringLiteral("STORNO"), QStringLiteral("buchungen"), id,
                      QStringLiteral("Eröffnungsbuchung storniert (Neuerfassung)"));
        }
        const QString kontoSql = QStringLiteral("SELECT id FROM konten WHERE kontonr = ?");
        const QString zaSql = QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = ?");
        const QVariant k1000 = id_of(c, kontoSql, QStringLiteral("1000"));
        const QVariant k1100 = id_of(c, kontoSql, QStringLiteral("1100"));
        const QVariant k2000 = id_of(c, kontoSql, QStringLiteral("2000"));
        const QVariant zKassa = id_of(c, zaSql, QStringLiteral("Kassa"));
        const QVariant zBank = id_of(c, zaSql, QStringLiteral("Bank"));
        // A zero amount gets no booking: re-entering 500 for cash with a blank bank field cancels
        // both old openings and writes only the cash one.
        auto book = [&](double betrag, const QString &nr, const QVariant &konto, const QVariant &za, const QString &art) {
            if (!(betrag > 0) || !konto.isValid() || !k2000.isValid() || !za.isValid())
                return;
            // Both openings share account 2000 as the contra account. A user id of 0 or below is
            // stored as NULL.
            c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, "
                                  "betrag, zahlungsart_id, notiz, benutzer_id, erstellt_am) "
                                  "VALUES (?, ?, 'EA', ?, ?, ?, ?, ?, '', ?, jetzt())"),
                   {datum, nr, konto, k2000, QStringLiteral("Eröffnungssaldo %1").arg(art), betrag, za,
                    user.id > 0 ? QVariant(user.id) : QVariant()});
            // The argument lastInsertId() is evaluated before audit_log runs, so it still names
            // the booking just inserted.
            audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("buchungen"), c.lastInsertId(),
                      QStringLiteral("Eröffnungssaldo %1: %2€").arg(art, amount_2dp(betrag)));
        };
        book(e.kassa, EROEFFNUNG_KASSA, k1000, zKassa, QStringLiteral("Kassa"));
        book(e.bank, EROEFFNUNG_BANK, k1100, zBank, QStringLiteral("Bank"));
        // Zeros are stored too, replacing an amount from an earlier entry. The names in setting::
        // are the settings; the unqualified ones above are document numbers.
        setting::EROEFFNUNG_KASSA.set(c, decimal_text(e.kassa));
        setting::EROEFFNUNG_BANK.set(c, decimal_text(e.bank));
        c.commit();
    });
    return e;
}

QString opening_info(const Eroeffnung &e) {
    return QStringLiteral("Anfangsbestände erfasst:\nKassa: %1\nBank: %2").arg(format_eur(e.kassa), format_eur(e.bank));
}

// A missing, unreadable or zero setting leaves the field blank.
QString opening_prefill(Connection &conn, const QString &key) {
    const auto v = parse_betrag(get_config(conn, key, QStringLiteral("0")), false);
    if (!v || *v == 0)
        return {};
    return amount_2dp(*v);
}

bool opening_exists(Connection &conn) {
    return conn.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE belegnr GLOB 'ERÖFFNUNG-*'"));
}

} // namespace velmora
