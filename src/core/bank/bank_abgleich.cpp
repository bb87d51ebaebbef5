/*
 * Matches bank statement lines with open invoices and accounts, and turns a confirmed match into a
 * booking. An Abgleich loads invoices, member IBANs, earlier bookings and rules once, and then
 * proposes for a line the first match in a fixed order of steps. Confirming a line works out the
 * proposal again, pays the invoice or saves a booking, and marks the line as settled with an audit
 * entry. Settled lines feed the next Abgleich, so each confirmation teaches later proposals. The
 * functions that take a user check the finance right before they touch the database or hand over
 * to code that books.
 */
#include "bank/bank_abgleich.h"

#include "bank/rf_referenz.h"
#include "buchhaltung/belegnr.h"
#include "buchhaltung/betrag.h"
#include "buchhaltung/buchungen.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/write_lock.h"
#include "mitglieder/rechnungen.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QDate>
#include <QRegularExpression>

namespace velmora::bank {
namespace {

// Turns "2026-03-05" into "05.03.2026"; a text that is no ISO date gives an empty string.
QString tag(const QString &iso) {
    return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
}

/// The invoice numbers and RF references a text holds, in the order found,
/// each as "RE-2026-0001" or the RF reference without blanks.
QStringList referenzen_in(const QString &text) {
    // RF references come first in the result and invoice numbers after them, wherever they stand
    // in the text. Both searches run over the whole text, so an invoice number swallowed by a long
    // RF match is still found.
    QStringList r;
    QString ohne = text.toUpper();
    // After "RF" and two digits this takes up to 21 letters or digits, each with at most one blank
    // before it, so references printed in groups of four are caught as well.
    static const QRegularExpression rf(QStringLiteral("RF\\d\\d(?: ?[A-Z0-9]){1,21}"));
    auto it = rf.globalMatch(ohne);
    while (it.hasNext()) {
        QString k = it.next().captured(0);
        k.remove(u' ');
        // a reference may run into the next word; the longest valid prefix counts
        while (k.size() > 4 && !rf_gueltig(k)) k.chop(1);
        if (k.size() > 4) r << k;
    }
    // "RE-2026-0001", "re 2026 0001" and "RE20260001" all match, since the text is in upper case
    // and the separators are optional. The number is put back together with hyphens, the form in
    // which m_nachNr keeps its keys.
    static const QRegularExpression nr(QStringLiteral("\\bRE[- ]?(\\d{4})[- ]?(\\d{4,6})\\b"));
    auto it2 = nr.globalMatch(ohne);
    while (it2.hasNext()) {
        const auto m = it2.next();
        r << QStringLiteral("RE-%1-%2").arg(m.captured(1), m.captured(2));
    }
    return r;
}

// Only a debit can be a charge; a refund of charges comes as a credit and goes through the other
// steps.
bool ist_spesen(const BankZeile &z) {
    if (z.richtung != Richtung::Lastschrift) return false;
    return z.bankCode.contains(QStringLiteral("CHRG"));
}

} // namespace

// The invoice is asked first, in the same order as in bank_bestaetigen. Neither an invoice nor an
// account is the case of a returned debit.
QString Vorschlag::text() const {
    if (rechnungId) return QStringLiteral("Rechnung %1 bezahlen").arg(rechnungsnr);
    if (!kontoId) return QStringLiteral("von Hand zuordnen");
    return QStringLiteral("Buchung auf %1").arg(konto);
}

// Conditions left empty are skipped and all others must hold. A rule without any condition would
// fit every line, which is why bank_regel_anlegen refuses one. Both amount limits are inclusive:
// with „ab“ 50,00 a line of exactly 50,00 still fits. The rule's IBAN is normalised here, while
// the line's is compared as it stands.
bool Regel::passt(const BankZeile &z) const {
    if (!textEnthaelt.isEmpty() && !z.volltext().contains(textEnthaelt, Qt::CaseInsensitive)) return false;
    if (!gegenpartei.isEmpty() && !z.gegenName.contains(gegenpartei, Qt::CaseInsensitive)) return false;
    if (!iban.isEmpty() && iban_normal(iban) != z.gegenIban) return false;
    if (betragVon && z.betrag < *betragVon) return false;
    if (betragBis && z.betrag > *betragBis) return false;
    if (!richtung.isEmpty() && richtung != richtung_code(z.richtung)) return false;
    return true;
}

// Takes a snapshot of all that vorschlag needs, so that many lines can be judged without further
// queries. Bookings made afterwards are not seen; a new object is needed for them.
Abgleich::Abgleich(Connection &c) {
    {
        Query q = c.query(QStringLiteral("SELECT id, kontonr, bezeichnung FROM konten"));
        while (q.next()) {
            m_kontoLabel.insert(q.integer(0), q.text(1) + u' ' + q.text(2));
            // If the chart lacks the account for bank charges, m_spesenKonto is not set and
            // vorschlag passes over that step.
            if (q.text(1) == SPESEN_KONTONR) m_spesenKonto = q.integer(0);
        }
    }
    {
        Query q = c.query(QStringLiteral("SELECT id, rechnungsnr, brutto_summe, COALESCE(mitglied_id, 0), kunde_name "
                                         "FROM rechnungen WHERE status = 'offen' ORDER BY datum, id"));
        while (q.next()) {
            // Amounts are held in whole cents, so that later comparisons are exact. A mitglied_id
            // of 0 stands for an invoice without a member.
            OffeneRechnung r{q.integer(0), q.text(1), Decimal::from_double(q.real(2)).cents(), q.integer(3), q.text(4)};
            m_offen << r;
            // The invoice is filed under its number and, where one can be formed, under its RF
            // reference, so either of them in a payment text leads to it.
            m_nachNr.insert(r.nr.toUpper(), r);
            const QString rf = rf_referenz(r.nr);
            if (!rf.isEmpty()) m_nachNr.insert(rf, r);
            // The query sorts by date, so each member's list starts with the oldest open invoice.
            if (r.mitgliedId) m_nachMitglied[r.mitgliedId] << r;
        }
    }
    // a member's IBAN: from the member register where it keeps one, and
    // learned from the lines that paid the member's invoices
    if (c.hasColumn(QStringLiteral("mitglieder"), QStringLiteral("iban"))) {
        Query q = c.query(QStringLiteral("SELECT id, iban FROM mitglieder WHERE COALESCE(iban, '') <> ''"));
        while (q.next()) m_mitgliedNachIban.insert(iban_normal(q.text(1)), q.integer(0));
    }
    {
        // Runs after the register and in line order, and insert replaces an existing entry. The
        // IBAN a member last paid with therefore wins over the register and over older lines.
        Query q = c.query(QStringLiteral("SELECT z.gegen_iban, r.mitglied_id FROM bank_zeilen z "
                                         "JOIN rechnungen r ON r.id = z.rechnung_id "
                                         "WHERE z.status = 'gebucht' AND z.gegen_iban <> '' AND r.mitglied_id IS NOT NULL "
                                         "ORDER BY z.id"));
        while (q.next()) m_mitgliedNachIban.insert(q.text(0), q.integer(1));
    }
    {
        // Lines that paid an invoice have no konto_id and are left out here; only direct bookings
        // on an account teach an account.
        Query q = c.query(QStringLiteral("SELECT richtung, gegen_iban, gegen_name, konto_id, buchungsdatum FROM bank_zeilen "
                                         "WHERE status = 'gebucht' AND konto_id IS NOT NULL ORDER BY id"));
        while (q.next()) {
            const Frueher f{q.integer(3), q.text(4)};
            // The direction is part of the key, as in "CRDT|" followed by the IBAN, because money
            // from and money to the same counterparty belong on different accounts. As the rows
            // come in order of id, the latest line replaces the earlier ones.
            if (!q.text(1).isEmpty()) m_frueherIban.insert(q.text(0) + u'|' + q.text(1), f);
            if (!q.text(2).trimmed().isEmpty()) m_frueherName.insert(q.text(0) + u'|' + q.text(2).trimmed().toLower(), f);
        }
    }
    m_regeln = bank_regeln(c);
}

// Sets rechnungId and leaves kontoId alone, which sends bank_bestaetigen down its invoice path.
// sicher decides whether bank_alle_sicheren may confirm the line without being asked.
std::optional<Vorschlag> Abgleich::rechnung_vorschlag(const OffeneRechnung &r, const BankZeile &z, Stufe s, bool sicher,
                                                      const QString &grund) const {
    Vorschlag v;
    v.stufe = s;
    v.sicher = sicher;
    v.grund = grund;
    v.rechnungId = r.id;
    v.rechnungsnr = r.nr;
    v.beschreibung = QStringLiteral("Rechnung %1 – %2").arg(r.nr, r.kunde);
    Q_UNUSED(z);
    return v;
}

// Leaves sicher at its default and the description empty; the caller adds what its step knows
// beyond that.
Vorschlag Abgleich::konto_vorschlag(Stufe s, qint64 kontoId, const QString &grund) const {
    Vorschlag v;
    v.stufe = s;
    v.grund = grund;
    v.kontoId = kontoId;
    v.konto = m_kontoLabel.value(kontoId);
    return v;
}

// The steps run from the strongest evidence to the weakest, and the first hit ends the search.
// Invoice steps apply to credits only. sicher is set to true in two places: for an invoice named
// in the payment whose amount agrees to the cent, and for the bank's own charges.
std::optional<Vorschlag> Abgleich::vorschlag(const BankZeile &z) const {
    const qint64 cent = z.betrag.cents();
    const bool gut = z.richtung == Richtung::Gutschrift;
    if (!z.rueckgabeGrund.isEmpty()) {
        // a returned debit is assigned by hand: which invoice it concerns
        // and where the return goes is the treasurer's decision
        Vorschlag v;
        // Neither an invoice nor an account is set, so bank_bestaetigen refuses this proposal
        // until an account is given. Coming first, it also keeps a rule from catching the line.
        v.stufe = Stufe::Rueckgabe;
        v.grund = QStringLiteral("Rücklastschrift (Grund %1): bezahlte Rechnung prüfen").arg(z.rueckgabeGrund);
        return v;
    }
    // 1. the invoice's reference or number, with its amount
    if (gut) {
        // The bank's structured reference field is searched before the free text, so its hits are
        // tried first.
        QStringList refs = referenzen_in(z.referenz);
        refs += referenzen_in(z.verwendungszweck + u' ' + z.zusatzinfo);
        for (const QString &ref : refs) {
            // Only open invoices are in the map. A number that belongs to a paid or unknown
            // invoice is passed over, and the next reference is tried.
            const auto it = m_nachNr.constFind(ref);
            if (it == m_nachNr.cend()) continue;
            const QString wo = ref.startsWith(QStringLiteral("RF")) ? QStringLiteral("Zahlungsreferenz %1").arg(ref)
                                                                    : QStringLiteral("Rechnungsnummer %1").arg(ref);
            if (it->cent == cent)
                return rechnung_vorschlag(*it, z, Stufe::Rechnung, true,
                                          QStringLiteral("%1 = Rechnung %2, Betrag stimmt").arg(wo, it->nr));
            // The first reference that leads to an open invoice decides, even if the amount
            // differs. With an invoice of 120,00 (12000 cents) and a payment of 119,50 (11950
            // cents) the invoice is still named, but not as certain.
            return rechnung_vorschlag(*it, z, Stufe::Rechnung, false,
                                      QStringLiteral("%1 = Rechnung %2, aber der Betrag weicht ab (Rechnung %3)")
                                          .arg(wo, it->nr, format_eur(Decimal::from_cents(it->cent))));
        }
    }
    // 2. a member's IBAN and an open invoice of the member with this amount
    if (gut && !z.gegenIban.isEmpty()) {
        // Of several open invoices with the same amount the oldest is proposed. Since the payment
        // names none of them, the proposal stays uncertain.
        const auto m = m_mitgliedNachIban.constFind(z.gegenIban);
        if (m != m_mitgliedNachIban.cend())
            for (const OffeneRechnung &r : m_nachMitglied.value(*m))
                if (r.cent == cent)
                    return rechnung_vorschlag(r, z, Stufe::Mitglied, false,
                                              QStringLiteral("IBAN %1 gehört dem Mitglied von Rechnung %2, Betrag stimmt")
                                                  .arg(z.gegenIban, r.nr));
    }
    // the bank's own charges
    if (ist_spesen(z) && m_spesenKonto)
        return [&] {
            Vorschlag v = konto_vorschlag(Stufe::Spesen, m_spesenKonto,
                                          QStringLiteral("Entgelt der Bank (Buchungscode %1)").arg(z.bankCode));
            // konto_vorschlag does not mark its result as certain; for charges it is done here, so
            // they can be booked in the batch.
            v.sicher = true;
            return v;
        }();
    // 3. the rules, the first that fits
    for (const Regel &r : m_regeln)
        if (m_kontoLabel.contains(r.kontoId) && r.passt(z)) {
            // Reached only if the rule's account is still in the chart; rules whose account was
            // deleted are passed over and the next one is tried.
            Vorschlag v = konto_vorschlag(Stufe::Regel, r.kontoId, QStringLiteral("Regel „%1“").arg(r.name));
            v.projektId = r.projektId;
            // With the template "{name} {datum}", the counterparty Huber and the date 2026-03-05
            // the text becomes "Huber 05.03.2026". simplified() closes the gaps that empty values
            // leave. Without a template the description stays empty, and bank_bestaetigen forms
            // one from the line.
            if (!r.textVorlage.isEmpty()) {
                QString t = r.textVorlage;
                t.replace(QStringLiteral("{name}"), z.gegenName)
                    .replace(QStringLiteral("{zweck}"), z.verwendungszweck)
                    .replace(QStringLiteral("{datum}"), tag(z.buchungsdatum));
                v.beschreibung = t.simplified();
            }
            return v;
        }
    // 4. what the counterparty's last confirmed line was booked as
    const QString r = richtung_code(z.richtung);
    if (!z.gegenIban.isEmpty())
        if (const auto f = m_frueherIban.constFind(r + u'|' + z.gegenIban); f != m_frueherIban.cend())
            return konto_vorschlag(Stufe::Frueher, f->kontoId,
                                   QStringLiteral("IBAN %1 wurde zuletzt am %2 so gebucht").arg(z.gegenIban, tag(f->datum)));
    if (!z.gegenName.trimmed().isEmpty())
        if (const auto f = m_frueherName.constFind(r + u'|' + z.gegenName.trimmed().toLower()); f != m_frueherName.cend())
            return konto_vorschlag(Stufe::Frueher, f->kontoId,
                                   QStringLiteral("„%1“ wurde zuletzt am %2 so gebucht").arg(z.gegenName.trimmed(), tag(f->datum)));
    // 5. name and amount of an open invoice: a suggestion only
    if (gut && !z.gegenName.trimmed().isEmpty())
        for (const OffeneRechnung &o : m_offen)
            if (o.cent == cent && o.kunde.trimmed().compare(z.gegenName.trimmed(), Qt::CaseInsensitive) == 0)
                return rechnung_vorschlag(o, z, Stufe::NameBetrag, false,
                                          QStringLiteral("Name und Betrag wie Rechnung %1 (nur Vorschlag)").arg(o.nr));
    // Not an error: the line simply needs an account chosen by hand.
    return std::nullopt;
}

// An error text takes precedence over all else. The line number is filled in first, because a
// number cannot bring in a new placeholder, and the texts follow.
QString Bestaetigung::text() const {
    if (!fehler.isEmpty()) return QStringLiteral("Zeile %1: nicht gebucht – %2").arg(zeileId).arg(fehler);
    if (!rechnungsnr.isEmpty())
        return QStringLiteral("Zeile %1: Rechnung %2 bezahlt, Buchung %3").arg(zeileId).arg(rechnungsnr, belegnr);
    return QStringLiteral("Zeile %1: Buchung %2").arg(zeileId).arg(belegnr);
}

// Returns the id of the new booking and hands its receipt number out through belegnr.
qint64 bank_rechnung_bezahlen(const UserRecord &user, qint64 rechnungId, const QDate &buchungsdatum, QString &belegnr) {
    // The invoice payment of the invoice page, through Bank, on the day the
    // statement says the money came; a day before the invoice date is an
    // advance payment, which the treasurer confirms by confirming the line.
    const Zahlungseingang z =
        rechnung_bezahlt(user, rechnungId, Zahlungsweg::Bank, buchungsdatum, /*vorauszahlung=*/true);
    belegnr = z.belegnr;
    return z.buchungId;
}

namespace {

// Deferred lines count as open and may still be confirmed. Callers that write call it again after
// begin_write, because the line may have been settled since it was shown.
BankZeile offene_zeile(Connection &c, qint64 id) {
    const auto z = bank_zeile(c, id);
    if (!z) throw InputError(QStringLiteral("Kontoauszugszeile %1 gibt es nicht.").arg(id));
    if (z->status != u"offen" && z->status != u"zurueckgestellt")
        throw InputError(QStringLiteral("Kontoauszugszeile %1 ist bereits erledigt (%2).").arg(id).arg(status_text(z->status)),
                         QStringLiteral("Hinweis"));
    return *z;
}

// Settles the line but does not commit; that is left to the caller, so the line and whatever was
// written with it stand or fall together. An id of 0 is stored as NULL, which the constructor of
// Abgleich relies on when it tells invoice payments from account bookings.
void als_erledigt(Connection &c, const UserRecord &user, const BankZeile &z, const QString &status, qint64 buchungId,
                  qint64 rechnungId, qint64 kontoId, const QString &grund, const QString &details) {
    const int n = c.exec(QStringLiteral("UPDATE bank_zeilen SET status = ?, status_grund = ?, buchung_id = ?, rechnung_id = ?, "
                                        "konto_id = ?, erledigt_am = jetzt(), erledigt_von = ? "
                                        "WHERE id = ? AND status IN ('offen','zurueckgestellt')"),
                         {status, grund, buchungId ? QVariant(buchungId) : QVariant(), rechnungId ? QVariant(rechnungId) : QVariant(),
                          kontoId ? QVariant(kontoId) : QVariant(), user.benutzername, z.id});
    // The status in the WHERE clause makes the change take effect once at most. If another user
    // was faster, no row is changed, and the exception keeps the caller from committing.
    if (n != 1) throw InputError(QStringLiteral("Kontoauszugszeile %1 wurde inzwischen erledigt.").arg(z.id));
    audit_log(c, user.benutzername, QStringLiteral("UPDATE"),
              {.tabelle = QStringLiteral("bank_zeilen"),
               .datensatz_id = z.id,
               .feld = QStringLiteral("status"),
               .alter_wert = z.status,
               .neuer_wert = status,
               .details = details});
}

// A name "Huber" and a purpose "Beitrag  2026" give "Huber: Beitrag 2026". Empty parts are removed
// before joining, so no lone colon remains, and the result is cut at 200 characters.
QString buchungstext(const BankZeile &z) {
    QStringList t{z.gegenName.trimmed(), (!z.verwendungszweck.isEmpty() ? z.verwendungszweck : z.zusatzinfo).simplified()};
    t.removeAll(QString());
    return t.join(QStringLiteral(": ")).left(200);
}

} // namespace

// An empty kontonr accepts the proposal; a given one overrides it, including any invoice it names.
// The plan is made in a first read and checked again before writing. The invoice path pays and
// then closes the line in separate steps, while the account path does both in one transaction.
Bestaetigung bank_bestaetigen(const UserRecord &user, qint64 zeileId, const QString &kontonr) {
    require_recht(user, Recht::Finanzen);
    require_page(user, QStringLiteral("buchung"));
    // what to book, decided on a first look
    struct Plan {
        BankZeile zeile;
        Vorschlag v;
    };
    const Plan p = db_connection([&](Connection &c) {
        const BankZeile z = offene_zeile(c, zeileId);
        Vorschlag v;
        // An account given by hand leaves rechnungId unset, so the money is booked on the account
        // and an invoice the payment may belong to is not touched.
        if (!kontonr.trimmed().isEmpty()) {
            const QVariant k = c.scalar(QStringLiteral("SELECT id FROM konten WHERE kontonr = ?"), {kontonr.trimmed()});
            if (!k.isValid()) throw InputError(QStringLiteral("Konto %1 gibt es nicht.").arg(kontonr.trimmed()));
            v.kontoId = k.toLongLong();
            v.stufe = Stufe::Regel;
            v.grund = QStringLiteral("von Hand zugeordnet");
        } else {
            // Built anew for each call, so an invoice that was paid by an earlier line of the same
            // batch is no longer proposed.
            const Abgleich a(c);
            const auto vs = a.vorschlag(z);
            if (!vs)
                throw InputError(QStringLiteral("Für Kontoauszugszeile %1 gibt es keinen Vorschlag; bitte ein Konto angeben.")
                                     .arg(zeileId));
            v = *vs;
            // This is the returned debit, whose proposal gives a reason but nothing to book on.
            if (!v.rechnungId && !v.kontoId)
                throw InputError(QStringLiteral("Kontoauszugszeile %1: %2. Bitte mit einem Konto bestätigen.").arg(zeileId).arg(v.grund));
        }
        return Plan{z, v};
    });
    const BankZeile &z = p.zeile;
    Bestaetigung b;
    b.zeileId = z.id;
    if (p.v.rechnungId) {
        // Loaded again, because the invoice may have been paid or cancelled since the plan was
        // made.
        const auto r = db_connection([&](Connection &c) { return lade_rechnung(c, p.v.rechnungId); });
        if (!r || r->status != u"offen")
            throw InputError(QStringLiteral("Rechnung %1 ist nicht mehr offen.").arg(p.v.rechnungsnr), QStringLiteral("Hinweis"));
        // Stops the uncertain proposals of the reference step: a line of 100,00 never settles an
        // invoice of 120,00 here. Such a payment has to be confirmed with an account.
        if (Decimal::from_double(r->bruttoSumme).cents() != z.betrag.cents() || z.richtung != Richtung::Gutschrift)
            throw InputError(QStringLiteral("Der Betrag der Zeile (%1) passt nicht zu Rechnung %2 (%3); bitte ein Konto angeben.")
                                 .arg(format_eur(z.vorzeichenBetrag()), r->rechnungsnr, format_eur(r->bruttoSumme)));
        QString belegnr;
        const qint64 buchungId =
            bank_rechnung_bezahlen(user, p.v.rechnungId, QDate::fromString(z.buchungsdatum, Qt::ISODate), belegnr);
        try {
            // The line is closed only after the payment exists, since it stores the booking's id.
            // A failure here, for instance because the line was settled meanwhile, must not look
            // as if nothing had been booked, hence the special message below.
            db_connection([&](Connection &c) {
                begin_write(c);
                // The account is passed as 0: the line then teaches the member's IBAN through its
                // invoice, but no account for the counterparty.
                als_erledigt(c, user, z, QStringLiteral("gebucht"), buchungId, p.v.rechnungId, 0, p.v.grund,
                             QStringLiteral("Kontoauszug-Zeile %1: Rechnung %2 bezahlt, Buchung %3 (%4)")
                                 .arg(z.id)
                                 .arg(r->rechnungsnr, belegnr, p.v.grund));
                c.commit();
            });
        } catch (const std::exception &e) {
            // the payment stands; say so, and how to close the line
            throw VereinError(QStringLiteral("Rechnung %1 ist bezahlt (Buchung %2), aber Kontoauszugszeile %3 konnte nicht "
                                             "als erledigt vermerkt werden: %4\nBitte die Zeile als „kein Buchungsfall“ mit "
                                             "dem Grund „Buchung %2“ abschließen.")
                                  .arg(r->rechnungsnr, belegnr)
                                  .arg(z.id)
                                  .arg(error_text(e)));
        }
        b.belegnr = belegnr;
        b.buchungId = buchungId;
        b.rechnungsnr = r->rechnungsnr;
        return b;
    }
    // Saving the booking and settling the line share one commit, so neither a booking with its
    // line still open nor a settled line without a booking can remain.
    return db_connection([&](Connection &c) {
        begin_write(c);
        // Checked again under the write lock, as the first look was taken in an earlier step. It
        // also supplies the current status for the audit entry.
        const BankZeile jetzt = offene_zeile(c, zeileId);
        const QString art = z.richtung == Richtung::Gutschrift ? QStringLiteral("Einnahme") : QStringLiteral("Ausgabe");
        // A credit must go to an income account and a debit to an expense account. A rule without
        // a direction, or a wrong account number typed by hand, can propose the other kind and is
        // refused here.
        const QString typ = c.scalar(QStringLiteral("SELECT typ FROM konten WHERE id = ?"), {p.v.kontoId}).toString();
        if (typ != art)
            throw InputError(QStringLiteral("Die Zeile ist eine %1; Konto %2 ist ein Konto der Art „%3“.")
                                 .arg(z.richtung == Richtung::Gutschrift ? QStringLiteral("Gutschrift") : QStringLiteral("Lastschrift"),
                                      c.scalar(QStringLiteral("SELECT kontonr FROM konten WHERE id = ?"), {p.v.kontoId}).toString(), typ));
        BuchungInput in;
        in.art = art;
        // The booking carries the date of the statement line, not the day on which it is
        // confirmed.
        in.datumIso = z.buchungsdatum;
        in.kontoId = p.v.kontoId;
        in.betrag = z.betrag.to_string();
        // Drawn after begin_write and used in the same transaction, so that the number is not
        // taken by another writer in between.
        in.belegnr = naechste_belegnr(c);
        // A description from a rule's template takes precedence over the text formed from the
        // line.
        in.beschreibung = !p.v.beschreibung.isEmpty() ? p.v.beschreibung : buchungstext(z);
        in.zahlungsartId = c.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'")).toLongLong();
        in.projektId = p.v.projektId;
        // Leads from the booking back to its statement line; the line in turn stores the booking's
        // id.
        in.notiz = QStringLiteral("Kontoauszug-Zeile %1").arg(z.id);
        in.koestBefreit = koest_befreit_default(c);
        const GespeicherteBuchung g = save_buchung(c, user, in);
        // The receipt number in the audit text is the one save_buchung returned, not the one drawn
        // above.
        als_erledigt(c, user, jetzt, QStringLiteral("gebucht"), g.id, 0, p.v.kontoId, p.v.grund,
                     QStringLiteral("Kontoauszug-Zeile %1 gebucht: Buchung %2 (%3)").arg(z.id).arg(g.belegnr, p.v.grund));
        c.commit();
        b.belegnr = g.belegnr;
        b.buchungId = g.id;
        return b;
    });
}

// Collects the ids of the certain lines first and then confirms them one by one, each with its own
// commit. A line that is refused with an InputError therefore undoes none of those before it and
// does not stop those after it.
QList<Bestaetigung> bank_alle_sicheren(const UserRecord &user) {
    require_recht(user, Recht::Finanzen);
    const QList<qint64> ids = db_connection([&](Connection &c) {
        QList<qint64> r;
        const Abgleich a(c);
        for (const BankZeile &z : bank_zeilen(c, true))
            if (const auto v = a.vorschlag(z); v && v->sicher) r << z.id;
        return r;
    });
    QList<Bestaetigung> r;
    for (qint64 id : ids) {
        try {
            r << bank_bestaetigen(user, id);
        } catch (const RechtError &) {
            // A missing right is no fault of a single line, so it ends the run instead of being
            // reported for each line.
            throw;
        } catch (const InputError &e) {
            // The refusal becomes an entry of its own, so the caller can show every collected line
            // with its outcome.
            Bestaetigung b;
            b.zeileId = id;
            b.fehler = e.message();
            r << b;
        }
    }
    return r;
}

// Has two outcomes: „kein Buchungsfall“ settles the line for good and needs a reason, while
// deferring keeps it open for a later confirmation and works without one.
void bank_zurueckstellen(const UserRecord &user, qint64 zeileId, const QString &grund, bool keinBuchungsfall) {
    require_recht(user, Recht::Finanzen);
    const QString g = grund.trimmed();
    if (keinBuchungsfall && g.isEmpty())
        throw InputError(QStringLiteral("Bitte einen Grund angeben, warum die Zeile kein Buchungsfall ist."));
    db_connection([&](Connection &c) {
        begin_write(c);
        const BankZeile z = offene_zeile(c, zeileId);
        if (keinBuchungsfall)
            als_erledigt(c, user, z, QStringLiteral("kein_buchungsfall"), 0, 0, 0, g,
                         QStringLiteral("Kontoauszug-Zeile %1: kein Buchungsfall – %2").arg(zeileId).arg(g));
        else {
            // Needs no status condition, because offene_zeile has checked the line in the same
            // write transaction. erledigt_am and erledigt_von stay untouched, as the line is not
            // settled. Deferring a line again replaces its reason.
            c.exec(QStringLiteral("UPDATE bank_zeilen SET status = 'zurueckgestellt', status_grund = ? WHERE id = ?"), {g, zeileId});
            audit_log(c, user.benutzername, QStringLiteral("UPDATE"),
                      {.tabelle = QStringLiteral("bank_zeilen"),
                       .datensatz_id = zeileId,
                       .feld = QStringLiteral("status"),
                       .alter_wert = z.status,
                       .neuer_wert = QStringLiteral("zurueckgestellt"),
                       .details = QStringLiteral("Kontoauszug-Zeile %1 zurückgestellt%2")
                                      .arg(zeileId)
                                      .arg(g.isEmpty() ? QString() : QStringLiteral(": ") + g)});
        }
        c.commit();
    });
}

// The order by id is part of the meaning: vorschlag takes the first rule that fits, so an older
// rule wins over a newer one. bank_regel_anlegen also counts on the newest rule being last.
QList<Regel> bank_regeln(Connection &c) {
    QList<Regel> r;
    Query q = c.query(QStringLiteral("SELECT id, name, text_enthaelt, gegenpartei, iban, betrag_von_cent, betrag_bis_cent, "
                                     "richtung, konto_id, COALESCE(projekt_id, 0), text_vorlage FROM bank_regeln ORDER BY id"));
    while (q.next()) {
        Regel x;
        x.id = q.integer(0);
        x.name = q.text(1);
        x.textEnthaelt = q.text(2);
        x.gegenpartei = q.text(3);
        x.iban = q.text(4);
        // NULL means no limit and must stay distinct from 0, which is a real limit of 0,00.
        if (!q.isNull(5)) x.betragVon = Decimal::from_cents(q.integer(5));
        if (!q.isNull(6)) x.betragBis = Decimal::from_cents(q.integer(6));
        x.richtung = q.text(7);
        x.kontoId = q.integer(8);
        // A projektId of 0 stands for no project.
        x.projektId = q.integer(9);
        x.textVorlage = q.text(10);
        r << x;
    }
    return r;
}

// Puts a rule into one sentence for display and for the audit log, for example "Wenn Text enthält
// „Miete“ und Ausgang → " followed by the account's number and name.
QString regel_text(Connection &c, const Regel &r) {
    QStringList b;
    if (!r.textEnthaelt.isEmpty()) b << QStringLiteral("Text enthält „%1“").arg(r.textEnthaelt);
    if (!r.gegenpartei.isEmpty()) b << QStringLiteral("Gegenpartei enthält „%1“").arg(r.gegenpartei);
    if (!r.iban.isEmpty()) b << QStringLiteral("IBAN %1").arg(r.iban);
    if (r.betragVon) b << QStringLiteral("Betrag ab %1").arg(format_eur(*r.betragVon));
    if (r.betragBis) b << QStringLiteral("Betrag bis %1").arg(format_eur(*r.betragBis));
    if (!r.richtung.isEmpty()) b << (r.richtung == u"CRDT" ? QStringLiteral("Eingang") : QStringLiteral("Ausgang"));
    // The account is looked up now and not remembered, so a rule whose account was deleted says
    // that it has no effect, in line with vorschlag passing over it.
    const QVariant konto = c.scalar(QStringLiteral("SELECT kontonr || ' ' || bezeichnung FROM konten WHERE id = ?"), {r.kontoId});
    QString ziel = konto.isValid() ? konto.toString() : QStringLiteral("(Konto gelöscht – Regel wirkt nicht)");
    if (r.projektId)
        ziel += QStringLiteral(", Projekt %1").arg(c.scalar(QStringLiteral("SELECT name FROM projekte WHERE id = ?"), {r.projektId}).toString());
    return QStringLiteral("Wenn %1 → %2").arg(b.join(QStringLiteral(" und ")), ziel);
}

// Every check comes before begin_write, so refused input writes nothing. Returns the id of the new
// rule.
qint64 bank_regel_anlegen(const UserRecord &user, const RegelInput &in) {
    require_recht(user, Recht::Finanzen);
    return db_connection([&](Connection &c) {
        const QString name = in.name.trimmed();
        if (name.isEmpty()) throw InputError(QStringLiteral("Bitte einen Namen für die Regel angeben."));
        // An empty field leaves the limit unset, which is stored as NULL; a typed 0 becomes a
        // limit of its own.
        std::optional<Decimal> von, bis;
        if (!in.betragVon.trimmed().isEmpty())
            von = Decimal::from_double(nicht_negativer_betrag(in.betragVon, QStringLiteral("Ungültiger Betrag „ab“")));
        if (!in.betragBis.trimmed().isEmpty())
            bis = Decimal::from_double(nicht_negativer_betrag(in.betragBis, QStringLiteral("Ungültiger Betrag „bis“")));
        // Equal limits are allowed and describe one exact amount: 50,00 to 50,00 fits 50,00 only.
        if (von && bis && *von > *bis) throw InputError(QStringLiteral("Der Betrag „ab“ ist größer als der Betrag „bis“."));
        const QString r = in.richtung.trimmed().toLower();
        if (!r.isEmpty() && r != u"ein" && r != u"aus")
            throw InputError(QStringLiteral("Richtung muss „ein“ oder „aus“ sein."));
        const QString iban = iban_normal(in.iban);
        // Without a condition the rule would fit every line that reaches the rules and would hide
        // all rules created after it.
        if (in.textEnthaelt.trimmed().isEmpty() && in.gegenpartei.trimmed().isEmpty() && iban.isEmpty() && !von && !bis &&
            r.isEmpty())
            throw InputError(QStringLiteral("Eine Regel braucht mindestens eine Bedingung."));
        Query k = c.query(QStringLiteral("SELECT id, typ FROM konten WHERE kontonr = ? AND aktiv = 1"), {in.kontonr.trimmed()});
        // Other kinds of account could never be confirmed, since bank_bestaetigen accepts only
        // Einnahme or Ausgabe to match the direction of the line.
        if (!k.next() || (k.text(1) != u"Einnahme" && k.text(1) != u"Ausgabe"))
            throw InputError(QStringLiteral("Konto %1 ist kein aktives Einnahmen- oder Ausgabenkonto.").arg(in.kontonr.trimmed()));
        const qint64 kontoId = k.integer(0);
        // Stays an invalid QVariant when no project is given, which is bound as NULL.
        QVariant projekt;
        if (!in.projekt.trimmed().isEmpty()) {
            projekt = c.scalar(QStringLiteral("SELECT id FROM projekte WHERE name = ? AND aktiv = 1"), {in.projekt.trimmed()});
            if (!projekt.isValid()) throw InputError(QStringLiteral("Unbekanntes Projekt „%1“.").arg(in.projekt.trimmed()));
        }
        begin_write(c);
        // The direction is translated from the input words to the codes Regel::passt compares
        // with: "ein" is stored as CRDT, "aus" as DBIT, and an empty one fits both.
        c.exec(QStringLiteral("INSERT INTO bank_regeln (name, text_enthaelt, gegenpartei, iban, betrag_von_cent, "
                              "betrag_bis_cent, richtung, konto_id, projekt_id, text_vorlage, erstellt_am, erstellt_von) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, jetzt(), ?)"),
               {name, in.textEnthaelt.trimmed(), in.gegenpartei.trimmed(), iban,
                von ? QVariant(qlonglong(von->cents())) : QVariant(), bis ? QVariant(qlonglong(bis->cents())) : QVariant(),
                r.isEmpty() ? QString() : r == u"ein" ? QStringLiteral("CRDT") : QStringLiteral("DBIT"), kontoId, projekt,
                in.textVorlage.trimmed(), user.benutzername});
        const qint64 id = c.lastInsertId();
        // Read back inside the same transaction, so the audit text describes the rule as it was
        // stored. last() is the new row because the list is sorted by id.
        Regel neu = bank_regeln(c).last();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("bank_regeln"), id,
                  QStringLiteral("Zuordnungsregel „%1“ angelegt: %2").arg(name, regel_text(c, neu)));
        c.commit();
        return id;
    });
}

// Bookings made through the rule remain, and their lines keep its name in status_grund.
void bank_regel_loeschen(const UserRecord &user, qint64 id) {
    require_recht(user, Recht::Finanzen);
    db_connection([&](Connection &c) {
        begin_write(c);
        Regel alt;
        bool da = false;
        // Searches the loaded list to get the complete rule, which the audit text needs; an
        // unknown id is reported and nothing is deleted.
        for (const Regel &r : bank_regeln(c))
            if (r.id == id) {
                alt = r;
                da = true;
            }
        if (!da) throw InputError(QStringLiteral("Regel %1 gibt es nicht.").arg(id));
        // The text has to be formed before the DELETE, so that the audit log keeps what the rule
        // said.
        const QString text = regel_text(c, alt);
        c.exec(QStringLiteral("DELETE FROM bank_regeln WHERE id = ?"), {id});
        audit_log(c, user.benutzername, QStringLiteral("DELETE"), QStringLiteral("bank_regeln"), id,
                  QStringLiteral("Zuordnungsregel „%1“ gelöscht: %2").arg(alt.name, text));
        c.commit();
    });
}

} // namespace velmora::bank
