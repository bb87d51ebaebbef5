/*
 * Turns typed invoice input into exact sums, stores invoices with their positions, books incoming
 * payments, cancels invoices and prepares the texts for list, detail view and PDF. Input passes
 * through parse_menge and parse_preis into Decimal amounts, which positionsbetrag and
 * rechnung_summen round and add up for the live preview and for save_rechnung alike. Saving,
 * paying and cancelling check the user first, then work between begin_write and commit, so the
 * rows and their audit entries are stored together. The status column steers the life of an
 * invoice: payment needs 'offen', and cancelling needs anything but 'storniert'. The income
 * account is settled when the invoice is saved and looked at again when it is paid.
 */
#include "db/settings.h"
#include "mitglieder/rechnungen.h"

#include "buchhaltung/belegnr.h"
#include "buchhaltung/betrag.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/write_lock.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "verwaltung/rechte.h"
#include "verwaltung/vereinsadresse.h"
#include "util/heute.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace velmora {

// save_rechnung, rechnung_bezahlt, rechnung_storno and rechnung_pdf_erstellt call this before they
// touch the database. A new function that changes invoices has to do the same, because nothing
// further down checks the user again.
void require_fakturierung(const UserRecord &user) { require_page(user, QStringLiteral("fakturierung")); }

// pruefe_ust_satz tests against this list but spells the rates out in its error text, so a changed
// rate has to be entered in both places.
const QList<int> &ust_saetze() {
    static const QList<int> s{0, 10, 13, 20};
    return s;
}

// Comma and point both count as the decimal sign and there is no thousands separator: "1.000" is
// one, and "1.000,5" is refused because it has two points. A sign does not match either, so a
// quantity is never negative; a discount has to come from the price. Zero is accepted.
std::optional<Decimal> parse_menge(const QString &text) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,6})(\\.[0-9]{0,4})?$|^\\.[0-9]{1,4}$"));
    if (!re.match(t).hasMatch())
        return std::nullopt;
    // The pattern lets through short forms, which are completed before Decimal::parse sees them:
    // ",5" becomes "0.5" and "3," becomes "3".
    if (t.startsWith(u'.'))
        t.prepend(u'0');
    if (t.endsWith(u'.'))
        t.chop(1);
    Decimal d;
    if (!Decimal::parse(t, d))
        return std::nullopt;
    return d;
}

// Quantity 0,3333 at 10,00 €: the quantity becomes 3333 ten-thousandths, 10,00 × 3333 is 33330,
// divided by 10000 that is 3,333, and the line amount is 3,33. More than four decimals in the
// quantity would be cut off here, which is why parse_menge refuses them.
Decimal positionsbetrag(const Decimal &menge, const Decimal &einzelpreis) {
    // The quantity has at most four decimals: as a whole number of
    // ten-thousandths the product stays exact before it is rounded.
    const int64_t zehntausendstel = (menge * 10000).cents() / 100;
    return (einzelpreis * zehntausendstel).divided_by(10000).rounded(2);
}

// The tax is worked out once from the net total and not per line, so rounding happens a single
// time. Three lines of 0,33 at 20 % give 0,99 net, 0,198 and so 0,20 tax, and 1,19 gross; rounding
// the tax per line would make it 0,21. Adding the rounded tax to the net keeps net + tax = gross
// to the cent.
RechnungSummen rechnung_summen(const QList<Decimal> &betraege, int ustSatz) {
    RechnungSummen s;
    for (const Decimal &b : betraege)
        s.netto += b;
    s.ust = (s.netto * ustSatz).divided_by(100).rounded(2);
    s.brutto = s.netto + s.ust;
    return s;
}

namespace {
/// A unit price as typed: euros and cents below one billion, negative for a
/// discount line.
std::optional<Decimal> parse_preis(const QString &text, BetragFehler *fehler = nullptr) {
    const GelesenerBetrag b = lies_betrag(text);
    // Set on success too, so the caller's variable reflects this call whatever it held before.
    if (fehler)
        *fehler = b.fehler;
    if (!b.ok())
        return std::nullopt;
    return Decimal::from_double(b.wert);
}
} // namespace

// Preview while the user is still typing: a row whose quantity or price cannot be read yet is left
// out instead of raising an error. save_rechnung refuses such a row once it has a description.
// Both use the same two calculation functions, so equal rows give equal sums.
RechnungSummen live_summen(const QList<PositionInput> &rows, int ustSatz) {
    QList<Decimal> betraege;
    for (const auto &r : rows) {
        const auto m = parse_menge(r.menge);
        const auto p = parse_preis(r.einzelpreis);
        if (m && p)
            betraege << positionsbetrag(*m, *p);
    }
    return rechnung_summen(betraege, ustSatz);
}

// The arg() call with several strings fills the markers in one pass, so the percent sign after %2
// stays as it is and a value is not searched for markers itself.
QString summenzeile(const RechnungSummen &s, int ustSatz) {
    return QStringLiteral("Netto: %1  |  USt (%2%): %3  |  Brutto: %4")
        .arg(format_eur(s.netto), QString::number(ustSatz), format_eur(s.ust), format_eur(s.brutto));
}

QString leere_summenzeile() { return QStringLiteral("Netto: € 0,00  |  USt: € 0,00  |  Brutto: € 0,00"); }

namespace {
/// The running number after the last "-" of an invoice or member number;
/// 0 when there is none.
qint64 laufnummer(const QString &nr) {
    bool ok = false;
    // "RE-2024-0017" gives 17. Without a dash lastIndexOf returns -1, mid then starts at 0 and the
    // whole text is read as the number; text that is not a number ends up as 0.
    const qint64 v = nr.mid(nr.lastIndexOf(u'-') + 1).toLongLong(&ok);
    return ok && v >= 0 ? v : 0;
}

/// Where the highest number of a deleted invoice of a year is kept.
QString geloeschte_schluessel(const QString &jahr) { return QStringLiteral("rechnungsnr_geloescht_") + jahr; }
} // namespace

// Proposes the next number of the year without reserving it. If the newest invoice is RE-2024-0041
// and 45 is remembered as deleted, the result is RE-2024-0046. Four digits are the minimum width,
// so 10000 follows 9999 without being cut. An invalid date means the current year.
QString naechste_rechnungsnr(Connection &conn, const QDate &today) {
    const QString jahr = QString::number((today.isValid() ? today : heute()).year());
    const QString prefix = QStringLiteral("RE-%1-").arg(jahr);
    // The newest row is found by id, since sorting the text would place RE-2024-10000 before
    // RE-2024-9999. The newest row need not carry the highest number, so freie_rechnungsnr still
    // tests the proposal against the table.
    const QVariant last = conn.scalar(
        QStringLiteral("SELECT rechnungsnr FROM rechnungen WHERE rechnungsnr LIKE ? ORDER BY id DESC LIMIT 1"),
        {prefix + u'%'});
    qint64 n = last.isValid() && !last.isNull() ? laufnummer(last.toString()) : 0;
    // a number once given out is never given out again, even when its
    // invoice was deleted with its member
    n = std::max<qint64>(n, get_config(conn, geloeschte_schluessel(jahr)).toLongLong());
    return prefix + QStringLiteral("%1").arg(n + 1, 4, 10, QLatin1Char('0'));
}

// Keeps the highest deleted number per year, which naechste_rechnungsnr reads back. The year comes
// from the number itself and not from today's date. A number of another form is ignored, as it
// does not belong to this sequence.
void merke_geloeschte_rechnungsnr(Connection &conn, const QString &rechnungsnr) {
    static const QRegularExpression re(QStringLiteral("^RE-([0-9]{4})-([0-9]+)$"));
    const QRegularExpressionMatch m = re.match(rechnungsnr);
    if (!m.hasMatch())
        return;
    const QString key = geloeschte_schluessel(m.captured(1));
    const qint64 n = m.captured(2).toLongLong();
    // The stored value only rises: deleting number 12 after number 45 leaves 45 in place,
    // otherwise 13 to 45 could be given out again.
    if (n > get_config(conn, key).toLongLong())
        set_config(conn, key, QString::number(n));
}

// Steps upwards from the proposal until no invoice has the number. As the start already lies above
// the highest remembered deleted number of the year, stepping up cannot land on one of those. The
// result holds only as long as nobody else inserts, so save_rechnung calls it after begin_write
// and in the same transaction as the INSERT.
QString freie_rechnungsnr(Connection &c, const QDate &today) {
    QString nr = naechste_rechnungsnr(c, today);
    while (c.exists(QStringLiteral("SELECT 1 FROM rechnungen WHERE rechnungsnr = ?"), {nr})) {
        const qsizetype dash = nr.lastIndexOf(u'-');
        nr = nr.left(dash + 1) + QStringLiteral("%1").arg(laufnummer(nr) + 1, 4, 10, QLatin1Char('0'));
    }
    return nr;
}

namespace {

// An empty field means 14 days, the same default lade_rechnung uses for a NULL column. Otherwise 0
// to 9999 is accepted, and 0 makes the invoice due on its own date. The four-digit limit also
// means toInt cannot overflow.
int parse_zahlungsziel(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 14;
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,4}$"));
    if (!re.match(t).hasMatch())
        throw InputError(QStringLiteral("Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."));
    return t.toInt();
}

void pruefe_ust_satz(int satz) {
    if (!ust_saetze().contains(satz))
        throw InputError(QStringLiteral("Ungültiger USt-Satz: erlaubt sind 0, 10, 13 und 20 %."));
}

// Works on calendar days across month ends: 2024-01-20 plus 14 gives 2024-02-03. An invalid date
// yields an empty string, so save_rechnung checks the date before calling this.
QString iso_plus_tage(const QString &iso, int tage) {
    return QDate::fromString(iso, Qt::ISODate).addDays(tage).toString(Qt::ISODate);
}

} // namespace

// Empty parts are dropped before joining, so a missing street or town leaves no stray comma. If
// nothing is filled in, the result is an empty string.
QString kunden_adresse(const QString &adresse, const QString &plz, const QString &ort) {
    QStringList parts;
    if (!adresse.trimmed().isEmpty())
        parts << adresse.trimmed();
    const QString plzOrt = QStringLiteral("%1 %2").arg(plz, ort).trimmed();
    if (!plz.trimmed().isEmpty() || !ort.trimmed().isEmpty())
        if (!plzOrt.isEmpty())
            parts << plzOrt;
    return parts.join(QStringLiteral(", "));
}

// Only members with status 'aktiv' are offered. save_rechnung later tests that the chosen member
// still exists, not its status, so a member who became inactive after the list was read can still
// be saved on the invoice.
QList<MitgliedAuswahl> aktive_mitglieder_auswahl(Connection &conn) {
    QList<MitgliedAuswahl> list;
    Query q = conn.query(QStringLiteral("SELECT id, COALESCE(mitgliedsnr, ''), vorname, nachname, COALESCE(adresse, ''), "
                                        "COALESCE(plz, ''), COALESCE(ort, '') FROM mitglieder WHERE status = 'aktiv' "
                                        "ORDER BY nachname, vorname"));
    while (q.next()) {
        MitgliedAuswahl m;
        m.id = q.integer(0);
        m.mitgliedsnr = q.text(1);
        m.vorname = q.text(2);
        m.nachname = q.text(3);
        m.adresse = kunden_adresse(q.text(4), q.text(5), q.text(6));
        m.label = QStringLiteral("%1 – %2 %3").arg(m.mitgliedsnr, m.vorname, m.nachname);
        list << m;
    }
    return list;
}

// The wording decides the account: a member and exactly one position whose text begins with one of
// the two words, in upper or lower case. "Mitgliedsbeitrag 2024" alone qualifies; with a second
// position beside it the invoice counts as an ordinary one. An invoice without a member never
// qualifies.
bool ist_beitragsrechnung(qint64 mitgliedId, const QStringList &positionen) {
    if (mitgliedId <= 0 || positionen.size() != 1)
        return false;
    const QString b = positionen.first().trimmed();
    return b.startsWith(QStringLiteral("Mitgliedsbeitrag"), Qt::CaseInsensitive) ||
           b.startsWith(QStringLiteral("Jahresbeitrag"), Qt::CaseInsensitive);
}

QList<KontoChoice> rechnung_konto_auswahl(Connection &conn) { return ea_konto_choices(conn, QStringLiteral("Einnahme")); }

namespace {
// Returns 0 when there is no such income account, because an empty result converts to 0. The
// callers rely on that to move on to their fallback.
qint64 einnahmekonto_nr(Connection &conn, const QString &kontonr) {
    return conn.scalar(QStringLiteral("SELECT id FROM konten WHERE kontonr = ? AND typ = 'Einnahme'"), {kontonr}).toLongLong();
}
} // namespace

// Account 4900 if it exists as an income account, otherwise the income account with the lowest id.
// The result is 0 if there is no income account at all, and callers have to expect that.
qint64 standard_rechnungskonto(Connection &conn) {
    if (const qint64 k = einnahmekonto_nr(conn, QStringLiteral("4900")))
        return k;
    return conn.scalar(QStringLiteral("SELECT id FROM konten WHERE typ = 'Einnahme' ORDER BY id LIMIT 1")).toLongLong();
}

// Account 4000 for fees; if it is missing the fee goes to the general invoice account, so this too
// can return 0.
qint64 beitragskonto(Connection &conn) {
    if (const qint64 k = einnahmekonto_nr(conn, QStringLiteral("4000")))
        return k;
    return standard_rechnungskonto(conn);
}

// Account for an invoice that is already stored. The saved account wins while it is still an
// income account, even if it has been deactivated since; otherwise the choice is made again from
// member and positions. Unlike rechnungskonto_fuer_neue it does not throw but may return 0, which
// rechnung_bezahlt turns into an error.
qint64 einnahmekonto_fuer_rechnung(Connection &conn, const RechnungDaten &r) {
    if (r.kontoId > 0 &&
        conn.exists(QStringLiteral("SELECT 1 FROM konten WHERE id = ? AND typ = 'Einnahme'"), {r.kontoId}))
        return r.kontoId;
    QStringList bezeichnungen;
    for (const auto &p : r.positionen)
        bezeichnungen << p.bezeichnung;
    return ist_beitragsrechnung(r.mitgliedId, bezeichnungen) ? beitragskonto(conn) : standard_rechnungskonto(conn);
}

QString rechnung_konto_text(Connection &conn, const RechnungDaten &r) {
    // A paid invoice shows the account its booking really uses, which may differ from what the
    // rules would choose today. For the others it is the account a payment would be booked on now.
    const qint64 id = r.status == QStringLiteral("bezahlt") && r.buchungId > 0
                          ? conn.scalar(QStringLiteral("SELECT konto_id FROM buchungen WHERE id = ?"), {r.buchungId}).toLongLong()
                          : einnahmekonto_fuer_rechnung(conn, r);
    Query q = conn.query(QStringLiteral("SELECT kontonr, bezeichnung FROM konten WHERE id = ?"), {id});
    return q.next() ? QStringLiteral("%1 - %2").arg(q.text(0), q.text(1)) : QStringLiteral("–");
}

qint64 rechnungskonto_fuer_neue(Connection &conn, qint64 mitgliedId, const QStringList &positionen, qint64 gewaehlt) {
    // a fee invoice always books on the fee account; the choice in the
    // dialog applies to every other invoice
    if (ist_beitragsrechnung(mitgliedId, positionen))
        return beitragskonto(conn);
    // A choice has to be an active income account at the moment of saving, since the dialog's list
    // may be out of date. A value of 0 or less means that nothing was chosen.
    if (gewaehlt > 0) {
        if (!conn.exists(QStringLiteral("SELECT 1 FROM konten WHERE id = ? AND typ = 'Einnahme' AND aktiv = 1"), {gewaehlt}))
            throw InputError(QStringLiteral("Das gewählte Einnahmenkonto gibt es nicht (mehr) oder es ist inaktiv."));
        return gewaehlt;
    }
    return standard_rechnungskonto(conn);
}

// Everything that can be judged from the input alone is checked before the connection is opened,
// so the write transaction stays short. Member, account and number depend on the database and are
// settled inside it. An exception in there leaves the function before commit is reached.
GespeicherteRechnung save_rechnung(const UserRecord &user, const RechnungInput &in, const QDate &today) {
    require_fakturierung(user);
    // 1.–8. checks in the dialog's order; nothing is written before
    const QString kunde = in.kundeName.trimmed();
    if (kunde.isEmpty())
        throw InputError(QStringLiteral("Kundenname ist erforderlich."));
    if (in.positionen.isEmpty())
        throw InputError(QStringLiteral("Mindestens eine Position erforderlich."));
    const QString datum = try_parse_datum(in.datum);
    if (datum.isEmpty())
        throw InputError(QStringLiteral("Ungültiges Datum (TT.MM.JJJJ)."));
    const int ziel = parse_zahlungsziel(in.zahlungsziel);
    const QString faellig = iso_plus_tage(datum, ziel);
    pruefe_ust_satz(in.ustSatz);
    QString leistung;
    // The service date is optional: an empty field is stored as an empty text, but a date that was
    // typed and cannot be read is an error and is not dropped silently.
    if (!in.leistungsdatum.trimmed().isEmpty()) {
        leistung = try_parse_datum(in.leistungsdatum);
        if (leistung.isEmpty())
            throw InputError(QStringLiteral("Ungültiges Leistungsdatum (TT.MM.JJJJ)."));
    }
    struct Pos {
        int nr;
        QString bezeichnung, einheit;
        Decimal menge, preis, gesamt;
    };
    QList<Pos> positionen;
    // Rows without a description are skipped, yet i + 1 still counts them. With rows 1 and 3
    // filled in, the stored numbers are 1 and 3, and an error message names the row as the user
    // sees it.
    for (int i = 0; i < in.positionen.size(); ++i) {
        const PositionInput &r = in.positionen[i];
        const QString bez = r.bezeichnung.trimmed();
        if (bez.isEmpty())
            continue;
        const auto m = parse_menge(r.menge);
        BetragFehler fehler = BetragFehler::Keiner;
        const auto p = parse_preis(r.einzelpreis, &fehler);
        const QString ungueltig = QStringLiteral("Position %1: Ungültige Menge oder Preis.").arg(i + 1);
        // A bad quantity or a price that is no number gets the general message. Other price errors
        // are explained one by one below, so this test has to come first.
        if (!m || fehler == BetragFehler::KeineZahl)
            throw InputError(ungueltig);
        if (!p) // too many decimal places, or too large
            throw InputError(QStringLiteral("Position %1: %2").arg(i + 1).arg(betrag_meldung(fehler, r.einzelpreis, ungueltig)));
        const QString einheit = r.einheit.trimmed().isEmpty() ? QStringLiteral("Stk") : r.einheit.trimmed();
        positionen << Pos{i + 1, bez, einheit, *m, *p, positionsbetrag(*m, *p)};
    }
    if (positionen.isEmpty())
        throw InputError(QStringLiteral("Mindestens eine Position mit Bezeichnung erforderlich."));
    QList<Decimal> betraege;
    for (const auto &p : positionen)
        betraege << p.gesamt;
    const RechnungSummen s = rechnung_summen(betraege, in.ustSatz);
    // nothing to pay: such an invoice could never be settled (discount
    // lines are fine as long as the invoice stays above 0)
    if (s.brutto <= Decimal())
        throw InputError(QStringLiteral("Der Rechnungsbetrag muss größer als 0 € sein (Brutto: %1).").arg(format_eur(s.brutto)));
    // the sums are stored as numbers that keep every cent up to here
    const Decimal hoechstens = Decimal::from_cents(99999999999);
    // Prices are limited when they are read, but the quantity multiplies them and several lines
    // add up, so the total needs its own limit of 999.999.999,99 €.
    if (s.brutto > hoechstens || s.netto > hoechstens)
        throw InputError(QStringLiteral("Der Rechnungsbetrag ist zu groß (höchstens %1).").arg(format_eur(hoechstens)));

    return db_connection([&](Connection &c) {
        begin_write(c);
        QVariant mitglied;
        // Tested inside the write transaction because the member may have been deleted while the
        // dialog was open. Without a member the QVariant stays empty and NULL is stored.
        if (in.mitgliedId > 0) {
            if (!c.exists(QStringLiteral("SELECT 1 FROM mitglieder WHERE id = ?"), {in.mitgliedId}))
                throw InputError(QStringLiteral("Das gewählte Mitglied existiert nicht mehr."));
            mitglied = in.mitgliedId;
        }
        QStringList bezeichnungen;
        for (const auto &p : positionen)
            bezeichnungen << p.bezeichnung;
        const qint64 konto = rechnungskonto_fuer_neue(c, in.mitgliedId, bezeichnungen, in.kontoId);
        // Drawn last before the INSERT: an error about member or account has then already been
        // raised, and no number is used up by it.
        const QString nr = freie_rechnungsnr(c, today);
        // The status is not in the column list, so the row starts with the table's default. A
        // missing account is stored as NULL rather than 0; rechnung_bezahlt then chooses one and
        // fills it in.
        c.exec(QStringLiteral("INSERT INTO rechnungen (rechnungsnr, datum, leistungsdatum, kunde_name, kunde_adresse, "
                              "kunde_uid, zahlungsziel_tage, faellig_am, netto_summe, ust_satz, ust_betrag, brutto_summe, "
                              "notiz, mitglied_id, konto_id, erstellt_am, erstellt_von) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, jetzt(), ?)"),
               {nr, datum, leistung, kunde, in.kundeAdresse.trimmed(), in.kundeUid.trimmed(), ziel, faellig,
                s.netto.to_double(), static_cast<double>(in.ustSatz), s.ust.to_double(), s.brutto.to_double(),
                in.notiz.trimmed(), mitglied, konto > 0 ? QVariant(konto) : QVariant(), user.benutzername});
        // Has to be read before the positions and the audit entry are written, because later
        // inserts on this connection change the last id.
        const qint64 id = c.lastInsertId();
        for (const auto &p : positionen)
            c.exec(QStringLiteral("INSERT INTO rechnungspositionen (rechnung_id, pos_nr, bezeichnung, menge, einheit, "
                                  "einzelpreis, gesamtpreis) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {id, p.nr, p.bezeichnung, p.menge.to_double(), p.einheit, p.preis.to_double(), p.gesamt.to_double()});
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("rechnungen"), id,
                  QStringLiteral("Rechnung %1 erstellt: %2, %3").arg(nr, kunde, format_eur(s.brutto)));
        // Invoice, positions and audit entry become permanent together here, so an invoice without
        // its lines or its log entry cannot remain.
        c.commit();
        return GespeicherteRechnung{id, nr, kunde, s.brutto.to_double(), faellig};
    });
}

QString rechnung_gespeichert_text(const GespeicherteRechnung &r) {
    return QStringLiteral("Rechnung %1 erstellt.\n\nKunde: %2\nBrutto: %3\nFällig: %4")
        .arg(r.rechnungsnr, r.kunde, format_eur(r.brutto), format_datum(r.faelligIso));
}

QList<RechnungZeile> rechnungen_liste(Connection &conn) {
    QList<RechnungZeile> list;
    // The LEFT JOIN keeps invoices without a member in the list; their member number comes back as
    // an empty text and the customer is then shown without the bracket prefix.
    Query q = conn.query(QStringLiteral("SELECT r.id, r.rechnungsnr, r.datum, r.kunde_name, COALESCE(m.mitgliedsnr, ''), "
                                        "r.brutto_summe, r.status, COALESCE(r.faellig_am, '') "
                                        "FROM rechnungen r LEFT JOIN mitglieder m ON m.id = r.mitglied_id "
                                        "ORDER BY r.id DESC"));
    while (q.next()) {
        RechnungZeile r;
        r.id = q.integer(0);
        r.rechnungsnr = q.text(1);
        r.datum = q.text(2);
        const QString mnr = q.text(4);
        r.kunde = mnr.isEmpty() ? q.text(3) : u'[' + mnr + QStringLiteral("] ") + q.text(3);
        r.brutto = q.real(5);
        r.status = q.text(6);
        r.faellig = q.text(7);
        list << r;
    }
    return list;
}

// rechnung_zellen returns its cells in this same order; a column added or moved here has to be
// changed there as well.
QStringList rechnungen_spalten() {
    return {QStringLiteral("Re.-Nr."), QStringLiteral("Datum"),  QStringLiteral("Kunde"),
            QStringLiteral("Brutto"),  QStringLiteral("Status"), QStringLiteral("Fällig am")};
}

QString rechnung_status_text(const QString &status) {
    if (status == QStringLiteral("offen"))
        return QStringLiteral("📬 Offen");
    if (status == QStringLiteral("bezahlt"))
        return QStringLiteral("✅ Bezahlt");
    if (status == QStringLiteral("storniert"))
        return QStringLiteral("❌ Storniert");
    // An unknown status is shown as stored, so it stays visible in the list.
    return status;
}

QStringList rechnung_zellen(const RechnungZeile &r) {
    return {r.rechnungsnr, format_datum(r.datum), r.kunde, format_eur(r.brutto), rechnung_status_text(r.status),
            format_datum(r.faellig)};
}

RechnungStatistik rechnungen_statistik(Connection &conn) {
    // Equal amounts are read once: the sum stays exact (each stored amount
    // through its shortest decimal text) without converting every row.
    RechnungStatistik s;
    // Three open invoices of 0,10 € arrive as one row with a count of 3 and add 0,30 to the open
    // sum. Cancelled invoices are counted but have no sum, and a status other than these three is
    // left out.
    Query q = conn.query(QStringLiteral("SELECT status, brutto_summe, COUNT(*) FROM rechnungen GROUP BY status, brutto_summe"));
    while (q.next()) {
        const QString st = q.text(0);
        const int n = static_cast<int>(q.integer(2));
        if (st == QStringLiteral("offen")) {
            s.offen += n;
            s.summeOffen += Decimal::from_double(q.real(1)) * n;
        } else if (st == QStringLiteral("bezahlt")) {
            s.bezahlt += n;
            s.summeBezahlt += Decimal::from_double(q.real(1)) * n;
        } else if (st == QStringLiteral("storniert")) {
            s.storniert += n;
        }
    }
    return s;
}

// Reads the invoice and its positions on the caller's connection, so rechnung_bezahlt can use it
// inside its write transaction. A missing invoice gives an empty optional, whereas one without
// positions is still returned. Columns are fetched by name, so their order in the table does not
// matter.
std::optional<RechnungDaten> lade_rechnung(Connection &conn, qint64 id) {
    Query q = conn.query(QStringLiteral("SELECT * FROM rechnungen WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    RechnungDaten r;
    r.id = q.integer("id");
    r.rechnungsnr = q.text("rechnungsnr");
    r.datum = q.text("datum");
    r.leistungsdatum = q.text("leistungsdatum");
    r.kundeName = q.text("kunde_name");
    r.kundeAdresse = q.text("kunde_adresse");
    r.kundeUid = q.text("kunde_uid");
    r.zahlungszielTage = q.isNull("zahlungsziel_tage") ? 14 : static_cast<int>(q.integer("zahlungsziel_tage"));
    r.faelligAm = q.text("faellig_am");
    r.status = q.text("status");
    r.nettoSumme = q.real("netto_summe");
    r.ustSatz = q.real("ust_satz");
    r.ustBetrag = q.real("ust_betrag");
    r.bruttoSumme = q.real("brutto_summe");
    r.notiz = q.text("notiz");
    // The ids of booking, member and account count as set only when they are above 0; the account
    // functions here test them that way.
    r.buchungId = q.integer("buchung_id");
    r.mitgliedId = q.integer("mitglied_id");
    r.bezahltAm = q.text("bezahlt_am");
    r.kontoId = q.integer("konto_id");
    Query p = conn.query(QStringLiteral("SELECT pos_nr, bezeichnung, menge, COALESCE(einheit, 'Stk'), einzelpreis, "
                                        "gesamtpreis FROM rechnungspositionen WHERE rechnung_id = ? ORDER BY pos_nr, id"),
                         {id});
    while (p.next())
        r.positionen << RechnungPosition{static_cast<int>(p.integer(0)), p.text(1), p.real(2), p.text(3), p.real(4), p.real(5)};
    return r;
}

// Returns 0 when no invoice has this number; blanks around the typed number are ignored.
qint64 rechnung_id_fuer_nr(Connection &conn, const QString &rechnungsnr) {
    return conn.scalar(QStringLiteral("SELECT id FROM rechnungen WHERE rechnungsnr = ?"), {rechnungsnr.trimmed()})
        .toLongLong();
}

// Rounding to four decimals matches what parse_menge accepts and removes the tail a stored double
// may carry. A result of "-0" is shown as plain "0".
QString menge_text(double menge) {
    const QString t = Decimal::from_double(menge).rounded(4).to_string();
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

QString detail_positionszeile(const RechnungPosition &p) {
    // two decimals at least (1.00), more where the quantity has them
    const QString exakt = menge_text(p.menge);
    // section() yields the part after the point: "1.125" has three digits there and is shown in
    // full, while "1.5" and "2" go through the two-decimal form.
    const QString menge = exakt.section(u'.', 1).size() > 2 ? exakt : amount_2dp(p.menge);
    return QStringLiteral("  %1. %2  –  %3 %4 × %5 = %6")
        .arg(QString::number(p.posNr), p.bezeichnung, menge, p.einheit, format_eur(p.einzelpreis),
             format_eur(p.gesamtpreis));
}

// Shows the stored sums and does not add up the positions again, so the detail view agrees with
// the invoice as it was saved.
QString detail_summenzeile(const RechnungDaten &r) {
    return QStringLiteral("Netto: %1  |  USt (%2%): %3  |  Brutto: %4")
        .arg(format_eur(r.nettoSumme), QString::number(r.ustSatz, 'f', 0), format_eur(r.ustBetrag),
             format_eur(r.bruttoSumme));
}

// More than a label: rechnung_bezahlt looks the payment type up in zahlungsarten by this exact
// text, so a different wording here would make every payment of that kind fail.
QString zahlungsweg_name(Zahlungsweg z) { return z == Zahlungsweg::Bank ? QStringLiteral("Bank") : QStringLiteral("Kassa"); }

// An empty result means the day is acceptable. Today itself is allowed, and the year is checked
// after that.
QString zahlungsdatum_fehler(const QDate &tag) {
    const QString tagText = tag.toString(QStringLiteral("dd.MM.yyyy"));
    // cash basis: the income belongs to the day the money came, never later
    if (tag > heute())
        return QStringLiteral("Das Zahlungsdatum %1 liegt in der Zukunft. Bitte den Tag angeben, an dem das Geld "
                              "eingegangen ist.")
            .arg(tagText);
    if (!datum_jahr_ok(tag))
        return datum_jahr_text(tagText);
    return {};
}

// An empty result means there is nothing to ask: the payment is on or after the invoice date, or
// one of the two dates is invalid. rechnung_bezahlt calls the same function for its own check, so
// the question and the refusal follow one rule.
QString vorauszahlung_frage(const RechnungDaten &r, const QDate &zahlungstag) {
    const QDate rd = QDate::fromString(r.datum, Qt::ISODate);
    if (!rd.isValid() || !zahlungstag.isValid() || zahlungstag >= rd)
        return {};
    return QStringLiteral("Das Zahlungsdatum %1 liegt vor dem Rechnungsdatum %2 der Rechnung %3.\n\n"
                          "Als Vorauszahlung am %1 verbuchen?")
        .arg(zahlungstag.toString(QStringLiteral("dd.MM.yyyy")), rd.toString(QStringLiteral("dd.MM.yyyy")), r.rechnungsnr);
}

// Books the income and marks the invoice as paid in one transaction, so neither can exist without
// the other. The payment day is checked first because it needs no database; an invalid day means
// today. The checks that depend on the invoice follow after begin_write and come before the first
// INSERT.
Zahlungseingang rechnung_bezahlt(const UserRecord &user, qint64 id, Zahlungsweg weg, const QDate &zahlungstag,
                                 bool vorauszahlung) {
    require_fakturierung(user);
    const QDate tag = zahlungstag.isValid() ? zahlungstag : heute();
    const QString tagText = tag.toString(QStringLiteral("dd.MM.yyyy"));
    if (const QString fehler = zahlungsdatum_fehler(tag); !fehler.isEmpty())
        throw InputError(fehler);
    return db_connection([&](Connection &c) {
        begin_write(c);
        // Loaded here and not taken from the caller, so the status test below sees the current
        // row. A second attempt to pay the same invoice finds 'bezahlt' and stops before a second
        // booking is made.
        const auto r = lade_rechnung(c, id);
        if (!r)
            throw InputError(QStringLiteral("Die Rechnung existiert nicht mehr."));
        if (r->status != QStringLiteral("offen"))
            throw InputError(QStringLiteral("Rechnung ist bereits '%1'.").arg(r->status), QStringLiteral("Hinweis"));
        if (Decimal::from_double(r->bruttoSumme) <= Decimal())
            throw InputError(QStringLiteral("Rechnung %1 hat keinen Betrag über 0 €; es wurde nichts verbucht.")
                                 .arg(r->rechnungsnr));
        // The caller has to pass vorauszahlung = true once the user has agreed; without it a
        // payment dated before the invoice is refused and not booked quietly.
        if (!vorauszahlung && !vorauszahlung_frage(*r, tag).isEmpty())
            throw InputError(QStringLiteral("Das Zahlungsdatum %1 liegt vor dem Rechnungsdatum %2. Eine Vorauszahlung "
                                            "muss ausdrücklich bestätigt werden; es wurde nichts verbucht.")
                                 .arg(tagText, format_datum(r->datum)));
        const qint64 konto = einnahmekonto_fuer_rechnung(c, *r);
        if (konto == 0)
            throw InputError(QStringLiteral("Kein Einnahmenkonto vorhanden (weder 4900 noch ein anderes Einnahmenkonto). "
                                            "Die Zahlung wurde nicht verbucht."));
        const QString art = zahlungsweg_name(weg);
        const QVariant za = c.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = ?"), {art});
        // Without a matching row there is no id to store with the booking, so the payment stops
        // here while nothing has been written.
        if (!za.isValid())
            throw InputError(QStringLiteral("Die Zahlungsart '%1' fehlt. Die Zahlung wurde nicht verbucht.").arg(art));
        // The payment carries the invoice's own number; a cancelled earlier
        // payment keeps it too. Books of earlier versions may have given the
        // number to another invoice's payment (their own RE sequence): the
        // payment then takes the number with "/Z", never a second booking
        // with the same valid number.
        QString belegnr = r->rechnungsnr;
        // Only valid bookings block a number. For RE-2024-0007 the loop tries the number itself,
        // then RE-2024-0007/Z, then /Z2, /Z3 and so on until one is free. The suffix is always
        // added to the invoice number, so suffixes do not pile up.
        for (int n = 1; c.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE belegnr = ? AND storniert = 0"), {belegnr});
             ++n)
            belegnr = r->rechnungsnr + (n == 1 ? QStringLiteral("/Z") : QStringLiteral("/Z%1").arg(n));
        c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, "
                              "zahlungsart_id, benutzer_id, erstellt_am) "
                              "VALUES (?, ?, 'EA', ?, ?, ?, ?, ?, jetzt())"),
               {tag.toString(Qt::ISODate), belegnr, konto, QStringLiteral("Rechnung %1 – %2").arg(r->rechnungsnr, r->kundeName),
                r->bruttoSumme, za, user.id > 0 ? QVariant(user.id) : QVariant()});
        // Taken before audit_log writes its own entry; the invoice row, the log and the returned
        // result all refer to this id.
        const qint64 buchungId = c.lastInsertId();
        // the booking's own INSERT entry seals it into the hash chain
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("buchungen"), buchungId,
                  QStringLiteral("Zahlungseingang Rechnung %1: %2, %3€").arg(r->rechnungsnr, belegnr, amount_2dp(r->bruttoSumme)));
        // an invoice written before its account was stored keeps the one
        // its payment used
        c.exec(QStringLiteral("UPDATE rechnungen SET status = 'bezahlt', buchung_id = ?, "
                              "bezahlt_am = jetzt(), konto_id = COALESCE(konto_id, ?) WHERE id = ?"),
               {buchungId, konto, id});
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"),
                  {.tabelle = QStringLiteral("rechnungen"),
                   .datensatz_id = id,
                   .feld = QStringLiteral("status"),
                   .alter_wert = QStringLiteral("offen"),
                   .neuer_wert = QStringLiteral("bezahlt"),
                   .details = QStringLiteral("Bezahlt via %1, Buchung %2").arg(art, belegnr)});
        c.commit();
        return Zahlungseingang{r->rechnungsnr, belegnr, art, buchungId, tag.toString(Qt::ISODate)};
    });
}

// Adds an explanation when the booking had to take a number with a suffix, since the user would
// otherwise look for it under the invoice number.
QString bezahlt_text(const Zahlungseingang &z) {
    QString t = QStringLiteral("Rechnung %1 als bezahlt markiert.\nEinnahme verbucht: %2 (%3)\nZahlungsdatum: %4")
                    .arg(z.rechnungsnr, z.belegnr, z.zahlungsart, format_datum(z.datum));
    if (z.belegnr != z.rechnungsnr)
        t += QStringLiteral("\n\nDie Belegnummer %1 trägt schon eine andere gültige Buchung (z.B. die Zahlung einer "
                            "anderen Rechnung aus einer früheren Version); die Zahlung hat daher die Belegnummer %2.")
                 .arg(z.rechnungsnr, z.belegnr);
    return t;
}

// Returns false if the invoice does not exist or is already cancelled; a repeated call therefore
// changes nothing and writes no second audit entry. The row is kept, so its number stays taken for
// freie_rechnungsnr.
bool rechnung_storno(const UserRecord &user, qint64 id) {
    require_fakturierung(user);
    return db_connection([&](Connection &c) {
        begin_write(c);
        const QVariant nr = c.scalar(QStringLiteral("SELECT rechnungsnr FROM rechnungen WHERE id = ? AND status <> 'storniert'"),
                                     {id});
        if (!nr.isValid())
            return false;
        c.exec(QStringLiteral("UPDATE rechnungen SET status = 'storniert' WHERE id = ?"), {id});
        audit_log(c, user.benutzername, QStringLiteral("STORNO"), QStringLiteral("rechnungen"), id,
                  QStringLiteral("Rechnung %1 storniert").arg(nr.toString()));
        c.commit();
        return true;
    });
}

// The map keys are the names under which the PDF side has to ask for the values. They are all
// entered even where a setting is empty, so an empty value and not a missing key means that
// nothing is filled in.
QMap<QString, QString> vereinsdaten_fuer_rechnung(Connection &conn) {
    QMap<QString, QString> d;
    d[QStringLiteral("vereinsname")] = setting::VEREINSNAME.get(conn);
    // the one address of the association, its parts made whole
    const Vereinsadresse a = vereinsadresse(conn);
    d[QStringLiteral("vereinsadresse")] = a.strasse;
    d[QStringLiteral("vereins_plz")] = a.plz;
    d[QStringLiteral("vereins_ort")] = a.ort;
    for (const char *key : {"zvr_zahl", "uid_nummer", "steuernummer",
                            "vereins_email", "vereins_website", "vereins_telefon", "vereins_iban", "vereins_bic",
                            "vereins_bank"})
        d[QLatin1String(key)] = get_config(conn, QLatin1String(key));
    return d;
}

// Called with the path of a finished PDF to keep a copy among the receipts and to log the export.
// Errors in either step are written to the log and go no further, as the user's PDF already
// exists. The permission check and the lookup of the invoice lie outside the try blocks and still
// reach the caller.
void rechnung_pdf_erstellt(const UserRecord &user, qint64 id, const QString &pdfPfad) {
    require_fakturierung(user);
    QString nr, status;
    db_connection([&](Connection &c) {
        Query q = c.query(QStringLiteral("SELECT rechnungsnr, status FROM rechnungen WHERE id = ?"), {id});
        if (q.next()) {
            nr = q.text(0);
            status = q.text(1);
        }
    });
    // An unknown id leaves the number empty; without it there is neither a file name nor anything
    // to log.
    if (nr.isEmpty())
        return;
    // a copy among the receipt files; written beside and renamed into place
    try {
        QFile src(pdfPfad);
        if (!src.open(QIODevice::ReadOnly))
            throw VereinError(src.errorString());
        const QString ziel = QDir(paths().belegDir).filePath(nr + QStringLiteral(".pdf"));
        if (!einfacher_dateiname(nr + QStringLiteral(".pdf"))) {
            // a number no invoice of this program has (books changed
            // elsewhere): it must not lead the copy out of the folder
            logger::log(LogLevel::Warning,
                        QStringLiteral("Beleg-Kopie übersprungen: die Rechnungsnummer %1 taugt nicht als Dateiname").arg(nr));
        } else if (status != QLatin1String("storniert") || !QFile::exists(ziel)) {
            // the copy of the invoice as it was issued stays: a cancelled one
            // printed again (marked, without payment details) does not replace it
            write_file_atomic(ziel, src.readAll(), true);
            // setFileTime needs an open file, hence the second opening; ReadWrite does not
            // truncate, so the copied content stays. The copy takes over the times of the source,
            // and if it cannot be opened it simply keeps its own.
            QFile out(ziel);
            if (out.open(QIODevice::ReadWrite)) {
                const QFileInfo info(pdfPfad);
                out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
                out.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
            }
        }
    } catch (const std::exception &e) {
        logger::log(LogLevel::Warning, QStringLiteral("Beleg-Kopie fehlgeschlagen: %1").arg(error_text(e)));
    }
    // A separate try block, so the export is logged even when the copy failed.
    try {
        db_connection([&](Connection &c) {
            audit_log(c, user.benutzername, QStringLiteral("EXPORT"), QStringLiteral("rechnungen"), id,
                      QStringLiteral("Rechnung %1 als PDF exportiert").arg(nr));
            c.commit();
        });
    } catch (const std::exception &e) {
        logger::log(LogLevel::Warning, QStringLiteral("Protokolleintrag zum Rechnungs-PDF fehlgeschlagen: %1").arg(error_text(e)));
    }
}

// This overload and the one below ask for the finance right before they read, while the functions
// that change invoices ask for the invoicing page.
QList<RechnungZeile> rechnungen_liste(const UserRecord &user, Connection &conn) {
    require_recht(user, Recht::Finanzen);
    return rechnungen_liste(conn);
}

std::optional<RechnungDaten> lade_rechnung(const UserRecord &user, Connection &conn, qint64 id) {
    require_recht(user, Recht::Finanzen);
    return lade_rechnung(conn, id);
}

} // namespace velmora
