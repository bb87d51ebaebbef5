/*
 * Prepares donation, collective donation and sponsorship confirmations: it turns raw form input
 * into checked records, supplies file names and audit texts, and records the export. The check_
 * functions test the page right first, then trim and validate, and throw InputError at the first
 * problem, so a returned record has passed its checks. The blanko_ functions skip input validation
 * and fill in little more than the association. Rendering is not done here: the caller passes it
 * as a function to issue_bestaetigung, which runs it and then writes the audit entry. Association
 * data comes from the configuration store.
 */
#include "spenden/spenden.h"

#include "buchhaltung/betrag.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/einstellungen.h"
#include "verwaltung/rechte.h"
#include "verwaltung/vereinsadresse.h"

#include <algorithm>
#include <functional>

namespace velmora {
namespace {

const QString KEY_NAME = QStringLiteral("vereinsname");
const QString KEY_SO = QStringLiteral("so_nummer");

/// The largest amount a confirmation takes (its words and sums stay exact).
const Decimal HOECHSTBETRAG = Decimal::from_cents(99999999999);

// Applied to the issuer in each check_ and blanko_ function, so the records carry no stray blanks
// from the form.
Aussteller trimmed(const Aussteller &a) { return {a.name.trimmed(), a.adresse.trimmed(), a.so_nummer.trimmed()}; }

/// An amount of a form: positive, at most two decimals, not absurdly large.
Decimal betrag_pruefen(const QString &text, const QString &message) {
    // "12,999" is above 0: it is refused for its decimals, and says so
    if (const BetragFehler f = lies_betrag(text).fehler; f == BetragFehler::ZuVieleStellen)
        throw InputError(betrag_meldung(f, text, message));
    // Unreadable, zero and negative amounts share the caller's message; too many decimals were
    // already answered above with a more precise one.
    const std::optional<double> v = parse_betrag(text);
    if (!v || *v <= 0)
        throw InputError(message);
    const Decimal d = Decimal::from_double(*v);
    // Refuses instead of rounding, so the confirmed amount is the one that was typed.
    if (d.rounded(2) != d)
        throw InputError(message);
    if (d > HOECHSTBETRAG)
        throw InputError(QStringLiteral("Betrag ist zu groß (höchstens %1).").arg(format_eur(HOECHSTBETRAG)));
    return d;
}

/// A typed date: empty, or a real date in the form TT.MM.JJJJ. Returned as
/// typed (trimmed), since the documents print it so.
QString datum_pruefen(const QString &text, const QString &was) {
    const QString t = text.trimmed();
    // Only the form is checked; the parsed value is dropped. Callers that compare dates have to
    // parse the text again.
    if (!t.isEmpty() && try_parse_datum(t).isEmpty())
        throw InputError(QStringLiteral("Ungültiges %1: '%2' (erwartet TT.MM.JJJJ)").arg(was, t));
    return t;
}

/// A name as part of a proposed file name: blanks and the characters no
/// file name may hold become "_".
QString datei_teil(const QString &name) {
    // Works on a copy, one character for one: "Huber / Söhne" becomes "Huber___Söhne". Umlauts
    // stay.
    QString s = name;
    for (QChar &c : s)
        if (c.isSpace() || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    return s;
}

// Without a stored setting the association counts as a small business, and so as exempt from VAT.
// Any stored value other than "1" switches that off.
bool kleinunternehmer(Connection &c) {
    return get_config(c, QStringLiteral("kleinunternehmer"), QStringLiteral("1")) == QStringLiteral("1");
}

} // namespace

// One place ties this module to the right for the "spenden" page; the functions that take a user
// call it before doing anything else.
void require_spenden_recht(const UserRecord &user) { require_page(user, QStringLiteral("spenden")); }

// ------------------------------------------------------------ association

Aussteller load_spenden_vereinsdaten(Connection &conn) {
    // Gives the name and number as stored and the address joined to one line.
    // save_spenden_vereinsdaten compares against that same line to see whether the address was
    // edited.
    return {get_config(conn, KEY_NAME), vereinsadresse(conn).einzeilig(), get_config(conn, KEY_SO)};
}

namespace {
/// The address as the card's one line holds it, in its parts: empty, or
/// street, postcode and town.
Vereinsadresse adresse_aus_zeile(const QString &zeile) {
    const QString t = zeile.trimmed();
    if (t.isEmpty())
        return {};
    // Accepts only what can be split into its parts, because the settings keep the parts and not
    // the line.
    if (const auto a = zerlege_adresse(t))
        return *a;
    throw InputError(QStringLiteral("Vereinsadresse bitte vollständig als „Straße Nr., PLZ Ort“ eingeben "
                                    "(z.B. Hauptplatz 1, 9220 Velden)."));
}
} // namespace

QString save_spenden_vereinsdaten(const UserRecord &user, const QString &adresse, const QString &soNummer) {
    require_spenden_recht(user);
    // Both fields are checked before the database is opened, on the trimmed text that is also what
    // gets stored.
    pruefe_einzeilig(QStringLiteral("Vereinsadresse"), adresse.trimmed());
    pruefe_einzeilig(QStringLiteral("Registrierungsnummer"), soNummer.trimmed());
    db_connection([&](Connection &c) {
        // the one address of the settings page, kept in its parts; an
        // address left as shown stays as stored (also when incomplete)
        if (adresse.trimmed() != vereinsadresse(c).einzeilig())
            speichere_vereinsadresse(c, adresse_aus_zeile(adresse));
        // Comes after the address, so an address that cannot be split throws before the number is
        // written.
        set_config(c, KEY_SO, soNummer.trimmed());
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.details = QStringLiteral("Spendenbestätigung-Daten aktualisiert");
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        // Last step, after the settings and their audit entry; an exception in between never
        // reaches it.
        c.commit();
    });
    return QStringLiteral("Vereinsdaten gespeichert.");
}

// The stored name wins, and fallbackName counts only when that is blank. Address and number come
// from the arguments, not from the settings, so edits on the form reach the document without being
// saved.
Aussteller aussteller(Connection &conn, const QString &fallbackName, const QString &adresse,
                      const QString &soNummer) {
    QString name = get_config(conn, KEY_NAME).trimmed();
    if (name.isEmpty())
        name = fallbackName.trimmed();
    // a whole address is printed in the one form every document uses
    const auto teile = zerlege_adresse(adresse.trimmed());
    // An address that cannot be split is printed as typed here, whereas saving one refuses it.
    return {name, teile ? teile->einzeilig() : adresse.trimmed(), soNummer.trimmed()};
}

// ------------------------------------------------------------ single

QString spendenart_text(Spendenart art) {
    return art == Spendenart::Sachspende ? QStringLiteral("Sachspende") : QStringLiteral("Geldspende");
}

// Touches no database tables itself and writes nothing. The order of the checks decides which
// message the user sees first: name, amount, birth date, donation date.
Einzelbestaetigung check_einzelbestaetigung(const UserRecord &user, const EinzelbestaetigungInput &in,
                                            const QDate &heute) {
    require_spenden_recht(user);
    Einzelbestaetigung b;
    b.spenderName = in.spenderName.trimmed();
    if (b.spenderName.isEmpty())
        throw InputError(QStringLiteral("Spendername ist ein Pflichtfeld."));
    b.betrag = betrag_pruefen(in.betrag, QStringLiteral("Gültigen Betrag > 0 eingeben."));
    b.spenderGebdatum = datum_pruefen(in.spenderGebdatum, QStringLiteral("Geburtsdatum"));
    b.spendendatum = datum_pruefen(in.spendendatum, QStringLiteral("Spendendatum"));
    b.verein = trimmed(in.verein);
    b.spenderAdresse = in.spenderAdresse.trimmed();
    b.art = in.art;
    b.zweck = in.zweck.trimmed();
    // The day is passed in by the caller, so the record does not depend on the clock.
    b.ausstellungsdatum = heute;
    return b;
}

// Donor, amount and dates keep their defaults, since they are filled in by hand; the blanko flag
// tells the later steps, such as the file name, not to expect them.
Einzelbestaetigung blanko_einzelbestaetigung(const UserRecord &user, const Aussteller &verein) {
    require_spenden_recht(user);
    Einzelbestaetigung b;
    b.verein = trimmed(verein);
    b.blanko = true;
    return b;
}

QString einzelbestaetigung_dateiname(const Einzelbestaetigung &b) {
    return QStringLiteral("Spendenbestaetigung_%1.pdf")
        .arg(b.blanko ? QStringLiteral("Blanko") : datei_teil(b.spenderName));
}

// Needs a checked record: a blank form has neither donor nor amount, and issue_bestaetigung does
// not log one.
QString einzelbestaetigung_audit_text(const Einzelbestaetigung &b) {
    return QStringLiteral("Spendenbestätigung: %1, %2").arg(b.spenderName, format_eur(b.betrag));
}

// ------------------------------------------------------------ collective

QList<SpendenEintrag> spenden_von(Connection &conn, const QString &nameIn, int jahr) {
    // Reads the donations of one calendar year whose description mentions the name, oldest first.
    // The bounds are ISO texts, "2025-01-01" to "2025-12-31" for 2025, so they compare in date
    // order. Cancelled bookings are left out.
    const QString name = nameIn.trimmed();
    QList<SpendenEintrag> out;
    // Needed because every text contains the empty string: without this, a blank name would
    // collect the donations of all donors.
    if (name.isEmpty())
        return out;
    // The year's donation bookings are few; the name is compared here so
    // that it matches as typed, with umlauts folded like other letters.
    Query q = conn.query(QStringLiteral("SELECT b.id, b.datum, b.betrag, b.beschreibung, k.kontonr "
                                        "FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                        "WHERE b.storniert = 0 AND k.kontonr IN ('4100', '4110') "
                                        "AND b.datum BETWEEN ? AND ? ORDER BY b.datum, b.id"),
                         {QStringLiteral("%1-01-01").arg(jahr, 4, 10, QLatin1Char('0')),
                          QStringLiteral("%1-12-31").arg(jahr, 4, 10, QLatin1Char('0'))});
    while (q.next()) {
        const QString beschreibung = q.text("beschreibung");
        // The name may stand anywhere in the description: "huber" finds "Spende Huber März".
        if (!beschreibung.contains(name, Qt::CaseInsensitive))
            continue;
        SpendenEintrag e;
        e.buchungId = q.integer("id");
        e.datum = q.text("datum");
        e.betrag = Decimal::from_double(q.real("betrag"));
        // The account decides the kind: 4110 is a donation in kind, and the query lets only 4100
        // through besides it.
        e.art = q.text("kontonr") == QStringLiteral("4110") ? Spendenart::Sachspende : Spendenart::Geldspende;
        e.zweck = beschreibung;
        out.append(e);
    }
    return out;
}

// Starts with the current year, so the list is never empty and offers that year even before its
// first donation.
QList<int> sammel_jahre(Connection &conn, const QDate &heute) {
    QList<int> jahre{heute.year()};
    Query q = conn.query(QStringLiteral("SELECT DISTINCT substr(b.datum, 1, 4) FROM buchungen b "
                                        "JOIN konten k ON k.id = b.konto_id "
                                        "WHERE b.storniert = 0 AND k.kontonr IN ('4100', '4110')"));
    while (q.next()) {
        bool ok = false;
        const int j = q.text(0).toInt(&ok);
        // Skips date texts that do not begin with a year, and the current year, which is already
        // in the list.
        if (ok && j > 0 && !jahre.contains(j))
            jahre << j;
    }
    // Newest year first; the current year was put in front without regard to later ones.
    std::sort(jahre.begin(), jahre.end(), std::greater<int>());
    return jahre;
}

// Finding no donations is not an error: the record comes back with an empty list and a sum of 0,
// and the caller has to look at the list before issuing. keine_spenden_text holds the message for
// that case.
Sammelbestaetigung check_sammelbestaetigung(const UserRecord &user, const SammelbestaetigungInput &in,
                                            const QDate &heute) {
    require_spenden_recht(user);
    Sammelbestaetigung b;
    b.spenderName = in.spenderName.trimmed();
    if (b.spenderName.isEmpty())
        throw InputError(QStringLiteral("Spendername eingeben."));
    // Keeps the year at four digits, which the date bounds in spenden_von rely on for comparing as
    // text.
    if (in.jahr < 1900 || in.jahr > 9999)
        throw InputError(QStringLiteral("Ungültiges Jahr: %1 (vierstellig, z.B. 2025)").arg(in.jahr));
    b.spenderGebdatum = datum_pruefen(in.spenderGebdatum, QStringLiteral("Geburtsdatum"));
    b.verein = trimmed(in.verein);
    b.spenderAdresse = in.spenderAdresse.trimmed();
    b.jahr = in.jahr;
    b.ausstellungsdatum = heute;
    b.spenden = db_connection([&](Connection &c) { return spenden_von(c, b.spenderName, b.jahr); });
    // Summed from the very entries the record carries, so the total and the listed donations
    // agree.
    for (const SpendenEintrag &e : b.spenden)
        b.summe += e.betrag;
    return b;
}

QString keine_spenden_text(const QString &name, int jahr) {
    return QStringLiteral("Keine Buchungen auf Konto 4100/4110 mit '%1' im Jahr %2 gefunden.\n\n"
                          "Tipp: Tragen Sie den Spendernamen in die Beschreibung der Buchung ein,\n"
                          "damit die Sammelbestätigung die Spenden automatisch findet.")
        .arg(name.trimmed())
        .arg(jahr);
}

QString sammelbestaetigung_dateiname(const Sammelbestaetigung &b) {
    return QStringLiteral("Sammelbestaetigung_%1_%2.pdf").arg(datei_teil(b.spenderName)).arg(b.jahr);
}

QString sammelbestaetigung_audit_text(const Sammelbestaetigung &b) {
    return QStringLiteral("Sammelbestätigung: %1, %2, %3 Spenden").arg(b.spenderName).arg(b.jahr).arg(b.spenden.size());
}

// ------------------------------------------------------------ sponsorship

const QStringList &WERBELEISTUNGEN() {
    // Built once, on the first call, and shared by reference. check_werbebestaetigung accepts only
    // these exact texts, so renaming an entry makes input with the old name fail.
    static const QStringList l{
        QStringLiteral("Transparentwerbung"),      QStringLiteral("Bandenwerbung"),
        QStringLiteral("Trikotwerbung"),           QStringLiteral("Logo auf Website"),
        QStringLiteral("Logo auf Drucksorten"),    QStringLiteral("Werbung in Vereinszeitung"),
        QStringLiteral("Nennung bei Veranstaltung"), QStringLiteral("Sponsoring-Paket"),
        QStringLiteral("Sonstige Werbeleistung"),
    };
    return l;
}

const QList<int> &WERBUNG_UST_SAETZE() {
    // The error message in check_werbebestaetigung spells these rates out again; both have to
    // change together.
    static const QList<int> s{0, 10, 13, 20};
    return s;
}

Decimal Werbebestaetigung::ust() const {
    if (ustFrei())
        return {};
    // The rate is a whole percentage, so the product is divided by 100: 250.00 net at 20 gives
    // 50.00.
    return (netto * ustSatz).divided_by(100);
}

QString Werbebestaetigung::ustBezeichnung() const {
    // The exemption goes before the rate: a record with ustSatz 20 still reads as exempt for a
    // small business.
    if (kleinunternehmer)
        return QStringLiteral("USt-frei (Kleinunternehmer gem. § 6 Abs. 1 Z 27 UStG)");
    if (ustSatz > 0)
        return QStringLiteral("%1% USt").arg(ustSatz);
    return QStringLiteral("USt-frei");
}

// Input is checked completely before the settings are read, so a refused form costs no database
// access.
Werbebestaetigung check_werbebestaetigung(const UserRecord &user, const WerbebestaetigungInput &in,
                                          const QDate &heute) {
    require_spenden_recht(user);
    Werbebestaetigung b;
    b.firma = in.firma.trimmed();
    if (b.firma.isEmpty())
        throw InputError(QStringLiteral("Firmenname ist ein Pflichtfeld."));
    b.netto = betrag_pruefen(in.netto, QStringLiteral("Gültigen Netto-Betrag > 0 eingeben."));
    if (!WERBUNG_UST_SAETZE().contains(in.ustSatz))
        throw InputError(QStringLiteral("Ungültiger USt-Satz: %1 (0, 10, 13 oder 20)").arg(in.ustSatz));
    b.ustSatz = in.ustSatz;
    b.werbeleistung = in.werbeleistung.trimmed();
    if (!WERBELEISTUNGEN().contains(b.werbeleistung))
        throw InputError(QStringLiteral("Unbekannte Werbeleistung: '%1'").arg(b.werbeleistung));
    b.zeitraumVon = datum_pruefen(in.zeitraumVon, QStringLiteral("Datum (Zeitraum von)"));
    b.zeitraumBis = datum_pruefen(in.zeitraumBis, QStringLiteral("Datum (Zeitraum bis)"));
    // Compares the parsed dates, because typed ones would sort by day first: "05.03.2026" stands
    // before "20.01.2026" as text. With one end missing there is nothing to compare, and a period
    // of a single day is accepted.
    if (!b.zeitraumVon.isEmpty() && !b.zeitraumBis.isEmpty() &&
        try_parse_datum(b.zeitraumBis) < try_parse_datum(b.zeitraumVon))
        throw InputError(QStringLiteral("Der Leistungszeitraum endet vor seinem Beginn."));
    b.verein = trimmed(in.verein);
    b.firmaAdresse = in.firmaAdresse.trimmed();
    b.uid = in.uid.trimmed();
    b.ansprechpartner = in.ansprechpartner.trimmed();
    b.beschreibung = in.beschreibung.trimmed();
    b.ausstellungsdatum = heute;
    // VAT status and UID are copied into the record at this moment; a later change in the settings
    // does not alter a record already checked.
    db_connection([&](Connection &c) {
        b.kleinunternehmer = kleinunternehmer(c);
        b.vereinUid = get_config(c, QStringLiteral("uid_nummer")).trimmed();
    });
    return b;
}

Werbebestaetigung blanko_werbebestaetigung(const UserRecord &user, const Aussteller &verein) {
    require_spenden_recht(user);
    Werbebestaetigung b;
    b.verein = trimmed(verein);
    b.blanko = true;
    // No rate was entered, so the form is preset to 20; for a small business the exemption text
    // still takes its place.
    b.ustSatz = 20;
    db_connection([&](Connection &c) {
        b.kleinunternehmer = kleinunternehmer(c);
        b.vereinUid = get_config(c, QStringLiteral("uid_nummer")).trimmed();
    });
    return b;
}

namespace {
const QString kUidWarnung = QStringLiteral(
    "⚠️  UID-Nummer des Vereins fehlt! Bitte unter ⚙️ Einstellungen hinterlegen.\n"
    "Eine Werbebestätigung mit Umsatzsteuer braucht sie, damit der Sponsor die Vorsteuer abziehen kann.");
} // namespace

// The early form of the warning, from the settings alone, before a rate is known: it appears for
// an association that charges VAT and has no UID. An empty result means there is nothing to warn
// about.
QString werbung_uid_warnung(Connection &conn) {
    return !kleinunternehmer(conn) && get_config(conn, QStringLiteral("uid_nummer")).trimmed().isEmpty() ? kUidWarnung
                                                                                                           : QString();
}

// The form for a finished record: a blank form and a confirmation without VAT need no UID, so they
// give no warning. Nothing is blocked; the caller decides what to do with the text.
QString werbung_uid_warnung(const Werbebestaetigung &b) {
    return !b.blanko && !b.ustFrei() && b.vereinUid.isEmpty() ? kUidWarnung : QString();
}

QString werbebestaetigung_dateiname(const Werbebestaetigung &b) {
    return QStringLiteral("Werbebestaetigung_%1.pdf").arg(b.blanko ? QStringLiteral("Blanko") : datei_teil(b.firma));
}

// Records the net amount, as the text says; VAT is not included.
QString werbebestaetigung_audit_text(const Werbebestaetigung &b) {
    return QStringLiteral("Werbebestätigung: %1, %2 netto").arg(b.firma, format_eur(b.netto));
}

// ------------------------------------------------------------ issuing

void issue_bestaetigung(const UserRecord &user, const QString &dokument, bool blanko, const QString &auditText,
                        const std::function<void()> &write) {
    // Tested again although the check_ functions did so, because a record alone does not prove
    // that this user may issue it.
    require_spenden_recht(user);
    try {
        // The document comes first and the entry second, so a failed write leaves no EXPORT entry
        // behind. If the entry itself fails, the document already exists, yet the caller still
        // gets the exception.
        write();
        // A blank form confirms nothing to anyone, so it leaves no audit entry.
        if (blanko)
            return;
        db_connection([&](Connection &c) {
            AuditEntry e;
            e.details = auditText;
            audit_log(c, user.benutzername, QStringLiteral("EXPORT"), e);
            c.commit();
        });
    } catch (const std::exception &e) {
        log_error(QStringLiteral("%1 fehlgeschlagen: %2").arg(dokument, error_text(e)));
        // Rethrows the same exception with its type intact, so callers can still tell an
        // InputError from other failures; the log line is only an addition.
        throw;
    }
}

} // namespace velmora
