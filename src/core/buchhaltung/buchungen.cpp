/*
 * Records income and expense bookings and transfers between accounts, and supplies the choices and
 * messages their forms need. The lists from ea_konto_choices and um_konto_choices also serve as
 * the check on saving: an account id missing from a freshly read list is refused. Both saves
 * validate the input, claim the receipt number inside the write transaction, then insert the
 * booking and its audit entry before one commit. kassa_im_minus is a separate forecast that stores
 * nothing and that the saves do not call.
 */
#include "buchhaltung/buchungen.h"

#include "buchhaltung/belegnr.h"
#include "buchhaltung/betrag.h"
#include "buchhaltung/positionen.h"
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

// The pointer refers into `choices`, so the caller must keep that list alive and unchanged while
// using the result. Null means the id is not on offer.
const KontoChoice *find_choice(const QList<KontoChoice> &choices, qint64 id) {
    for (const auto &c : choices)
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace

// `art` is compared directly with the account type, so the caller decides which types may come
// through. Loosening this query also widens what save_buchung accepts.
QList<KontoChoice> ea_konto_choices(Connection &conn, const QString &art) {
    QList<KontoChoice> list;
    Query q = conn.query(
        QStringLiteral("SELECT id, kontonr, bezeichnung FROM konten WHERE aktiv = 1 AND typ = ? ORDER BY kontonr"), {art});
    while (q.next())
        list << KontoChoice{q.text(1) + QStringLiteral(" - ") + q.text(2), q.integer(0), q.text(1)};
    return list;
}

QList<KontoChoice> um_konto_choices(Connection &conn) {
    // Income and expenses are bookings: a transfer naming such an account
    // would count in no statement and in the tax figures as income.
    QList<KontoChoice> list;
    Query q = conn.query(QStringLiteral("SELECT id, kontonr, bezeichnung, typ FROM konten WHERE aktiv = 1 "
                                        "AND typ IN ('Aktiv', 'Passiv') ORDER BY kontonr"));
    // The form of arg with several values replaces in a single pass, so a "%1" inside an account
    // name stays as it is. A label reads "1000 - Kassa [Aktiv]".
    while (q.next())
        list << KontoChoice{QStringLiteral("%1 - %2 [%3]").arg(q.text(1), q.text(2), q.text(3)), q.integer(0), q.text(1)};
    return list;
}

QString choice_label_for_kontonr(const QList<KontoChoice> &choices, const QString &kontonr) {
    for (const auto &c : choices)
        if (c.kontonr == kontonr)
            return c.label;
    return {};
}

// Returns 0 when the list has no such number, for example because the account is inactive and was
// never listed.
qint64 choice_id_for_kontonr(const QList<KontoChoice> &choices, const QString &kontonr) {
    for (const auto &c : choices)
        if (c.kontonr == kontonr)
            return c.id;
    return 0;
}

QList<Auswahl> zahlungsart_auswahl(Connection &conn) {
    QList<Auswahl> list;
    Query q = conn.query(QStringLiteral("SELECT id, bezeichnung FROM zahlungsarten ORDER BY id"));
    while (q.next())
        list << Auswahl{q.integer(0), q.text(1)};
    return list;
}

QList<Auswahl> aktive_projekt_auswahl(Connection &conn) {
    QList<Auswahl> list;
    Query q = conn.query(QStringLiteral("SELECT id, name FROM projekte WHERE aktiv = 1 ORDER BY name"));
    while (q.next())
        list << Auswahl{q.integer(0), q.text(1)};
    return list;
}

// Same table and order as zahlungsart_auswahl, so a position means the same payment type in both
// lists as long as the table does not change between the calls.
QStringList zahlungsart_namen(Connection &conn) {
    QStringList names;
    Query q = conn.query(QStringLiteral("SELECT bezeichnung FROM zahlungsarten ORDER BY id"));
    while (q.next())
        names << q.text(0);
    return names;
}

// Uses the same filter and order as aktive_projekt_auswahl; change both together. Projects of
// equal name have no fixed order among themselves.
QStringList aktive_projekt_namen(Connection &conn) {
    QStringList names;
    Query q = conn.query(QStringLiteral("SELECT name FROM projekte WHERE aktiv = 1 ORDER BY name"));
    while (q.next())
        names << q.text(0);
    return names;
}

// Only a default: save_buchung does not consult it and stores the flag given in its input.
bool koest_befreit_default(Connection &conn) {
    return setting::KOEST_BEFREIT.get(conn);
}

namespace {
/// The trimmed receipt number, checked for presence and uniqueness inside
/// the write transaction that the insert then uses (no window in between).
QString claim_belegnr(Connection &c, const QString &text) {
    const QString nr = text.trimmed();
    if (nr.isEmpty())
        throw InputError(QStringLiteral("Belegnummer eingeben"));
    // Must come before the uniqueness check; otherwise another connection could store the same
    // number between check and insert. The empty case is refused earlier, without taking the write
    // lock.
    begin_write(c);
    if (!check_belegnr_unique(c, nr))
        throw InputError(QStringLiteral("Belegnummer '%1' existiert bereits!").arg(nr));
    return nr;
}

} // namespace

// Leaves the commit to the caller, so the booking can share a transaction with other work. After
// claim_belegnr the transaction is open, and an exception from a later check leaves it to the
// caller to end.
GespeicherteBuchung save_buchung(Connection &c, const UserRecord &user, const BuchungInput &in) {
    require_page(user, QStringLiteral("buchung"));
    // 1. date: the field's value, else its text
    QString datum;
    // An empty or unreadable ISO value gives an invalid date and falls through to the typed text.
    // A valid date with a refused year stops here instead and gets its own message.
    const QDate d = QDate::fromString(in.datumIso.trimmed(), Qt::ISODate);
    if (d.isValid() && !datum_jahr_ok(d))
        throw InputError(datum_jahr_text(d.toString(QStringLiteral("dd.MM.yyyy"))));
    if (d.isValid())
        datum = d.toString(Qt::ISODate);
    else
        datum = try_parse_datum(in.datumText);
    if (datum.isEmpty())
        throw InputError(QStringLiteral("Ungültiges Datum (TT.MM.JJJJ)"));
    // 2. account: one of the chooser's entries
    const bool artOk = in.art == QStringLiteral("Einnahme") || in.art == QStringLiteral("Ausgabe");
    // The test of art keeps another account type, such as "Aktiv", from being used as the query's
    // filter. An unknown art gives an empty list and so ends in the message to choose an account.
    const QList<KontoChoice> choices = artOk ? ea_konto_choices(c, in.art) : QList<KontoChoice>();
    const KontoChoice *konto = find_choice(choices, in.kontoId);
    if (!konto)
        throw InputError(QStringLiteral("Konto auswählen"));
    // 3. amount
    const double betrag = positiver_betrag(in.betrag, QStringLiteral("Gültigen Betrag > 0 eingeben"));
    // 4./5. receipt number
    const QString nr = claim_belegnr(c, in.belegnr);
    // 6. payment type
    const QVariant za = c.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE id = ?"), {in.zahlungsartId});
    // The id is looked up rather than taken as given, so a payment type that no longer exists is
    // refused with a message before the insert.
    if (!za.isValid())
        throw InputError(QStringLiteral("Ungültige Zahlungsart"));
    QVariant projekt;
    // 0 stands for no project and leaves the variant null, which is stored as NULL. Another id
    // must belong to a project that is active now, so one deactivated while the form was open is
    // refused.
    if (in.projektId != 0) {
        projekt = c.scalar(QStringLiteral("SELECT id FROM projekte WHERE id = ? AND aktiv = 1"), {in.projektId});
        if (!projekt.isValid())
            throw InputError(QStringLiteral("Unbekanntes Projekt"));
    }
    // 7. insert and audit entry
    c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, "
                          "betrag, zahlungsart_id, notiz, benutzer_id, projekt_id, koest_befreit, erstellt_am) "
                          "VALUES (?, ?, 'EA', ?, NULL, ?, ?, ?, ?, ?, ?, ?, jetzt())"),
           {datum, nr, konto->id, in.beschreibung.trimmed(), betrag, za, in.notiz.trimmed(),
            user.id > 0 ? QVariant(user.id) : QVariant(), projekt, in.koestBefreit ? 1 : 0});
    // Read before the audit entry is written, because a further insert on this connection would
    // replace the value.
    const qint64 id = c.lastInsertId();
    audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("buchungen"), id,
              QStringLiteral("E/A Buchung: %1, %2, %3€%4")
                  .arg(nr, konto->label, amount_2dp(betrag),
                       in.koestBefreit ? QStringLiteral(" [KöSt-befreit]") : QStringLiteral(" [KöSt-pflichtig]")));
    return GespeicherteBuchung{id, nr, betrag, in.art};
}

// Checks the right before a connection is requested; the inner overload checks again because it
// can also be called on its own.
GespeicherteBuchung save_buchung(const UserRecord &user, const BuchungInput &in) {
    require_page(user, QStringLiteral("buchung"));
    return db_connection([&](Connection &c) {
        const GespeicherteBuchung b = save_buchung(c, user, in);
        c.commit();
        return b;
    });
}

// Works out the lowest cash position from the booking's day onward if this expense were saved, and
// returns it with its day when it is below zero. Example: 100 in cash on 10 March, an expense of
// 80 that day, and an existing expense of 50 on 12 March give 20, then -30; the result is 12 March
// with -30, even if income follows on the 15th.
std::optional<KassaImMinus> kassa_im_minus(Connection &conn, const BuchungInput &in) {
    if (in.art != QLatin1String("Ausgabe"))
        return std::nullopt;
    const QString za =
        conn.scalar(QStringLiteral("SELECT bezeichnung FROM zahlungsarten WHERE id = ?"), {in.zahlungsartId}).toString();
    if (za != QLatin1String("Kassa"))
        return std::nullopt;
    const GelesenerBetrag betrag = lies_betrag(in.betrag);
    QString datum = in.datumIso;
    if (datum.isEmpty())
        datum = try_parse_datum(in.datumText);
    if (!betrag.ok() || betrag.wert <= 0 || datum.isEmpty())
        return std::nullopt; // the save refuses it with its own message
    // the position on the day after the booking, then every later day
    Decimal stand = geldstand(conn, za, datum) - Decimal::from_double(betrag.wert);
    // Starting with the booking's own day reports a shortfall there even when no later movement
    // exists.
    KassaImMinus tief{datum, stand};
    // Begins one day later because geldstand already includes the movements of the booking's day;
    // starting on that day would count them twice.
    for (const Geldbewegung &m : geldbewegungen(conn, za, QDate::fromString(datum, Qt::ISODate).addDays(1).toString(Qt::ISODate),
                                                QStringLiteral("9999-12-31"))) {
        stand += m.wirkung();
        // The strict comparison keeps the earlier date when the same low is reached again.
        if (stand < tief.stand)
            tief = {m.datum, stand};
    }
    // A cash box emptied to exactly 0 is no shortfall.
    if (!tief.stand.is_negative())
        return std::nullopt;
    return tief;
}

// Only builds the question. Nothing in the save enforces the answer, so the caller has to ask
// before saving.
QString kassa_im_minus_frage(const KassaImMinus &m) {
    return QStringLiteral("Nach dieser Buchung wäre die Kassa am %1 mit %2 im Minus.\n\n"
                          "Eine Kasse kann nicht weniger als nichts enthalten – meist fehlt eine Einnahme, "
                          "oder die Ausgabe wurde von der Bank bezahlt.\n\nTrotzdem speichern?")
        .arg(format_datum(m.datum), format_eur(m.stand));
}

// All three values go in with one arg call, so a "%2" typed into a receipt number is not taken for
// a placeholder.
QString buchung_feedback(const GespeicherteBuchung &b) {
    return QStringLiteral("✅ Buchung %1 gespeichert (%2 %3)").arg(b.belegnr, b.art, format_eur(b.betrag));
}

QString buchung_feedback_belege(const GespeicherteBuchung &b, int belege) {
    return QStringLiteral("✅ Buchung %1 gespeichert + %2 Beleg(e)").arg(b.belegnr, QString::number(belege));
}

// Stores the source account in konto_id and the target in gegenkonto_id: moving 200 from Kassa to
// the bank puts Kassa first. The payment type stays NULL, since the two accounts already say where
// the money moves.
GespeicherteBuchung save_umbuchung(const UserRecord &user, const UmbuchungInput &in) {
    require_page(user, QStringLiteral("umbuchung"));
    return db_connection([&](Connection &c) {
        const QString datum = try_parse_datum(in.datum);
        if (datum.isEmpty())
            throw InputError(QStringLiteral("Ungültiges Datum"));
        const QList<KontoChoice> choices = um_konto_choices(c);
        const KontoChoice *von = find_choice(choices, in.vonId);
        const KontoChoice *an = find_choice(choices, in.anId);
        // Must precede the comparison of the ids, which dereferences both pointers. Income and
        // expense accounts also end here, as um_konto_choices does not list them.
        if (!von || !an)
            throw InputError(QStringLiteral("Beide Konten auswählen"));
        if (von->id == an->id)
            throw InputError(QStringLiteral("Konten dürfen nicht gleich sein"));
        const double betrag = positiver_betrag(in.betrag, QStringLiteral("Gültigen Betrag eingeben"));
        const QString nr = claim_belegnr(c, in.belegnr);
        c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, "
                              "betrag, zahlungsart_id, notiz, benutzer_id, erstellt_am) "
                              "VALUES (?, ?, 'UM', ?, ?, ?, ?, NULL, '', ?, jetzt())"),
               {datum, nr, von->id, an->id, in.beschreibung.trimmed(), betrag,
                user.id > 0 ? QVariant(user.id) : QVariant()});
        const qint64 id = c.lastInsertId();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("buchungen"), id,
                  QStringLiteral("Umbuchung: %1, %2€").arg(nr, amount_2dp(betrag)));
        // Comes after the audit entry, so booking and entry become permanent together.
        c.commit();
        return GespeicherteBuchung{id, nr, betrag, QStringLiteral("Umbuchung")};
    });
}

QString umbuchung_feedback(const GespeicherteBuchung &b) {
    return QStringLiteral("✅ Umbuchung %1 gespeichert (%2)").arg(b.belegnr, format_eur(b.betrag));
}

// `belege` is simply printed; the files are attached separately, using the id in the returned
// booking.
QString umbuchung_feedback_belege(const GespeicherteBuchung &b, int belege) {
    return QStringLiteral("✅ Umbuchung %1 gespeichert + %2 Beleg(e)").arg(b.belegnr, QString::number(belege));
}

} // namespace velmora
