/*
 * Keeps the recipients of travel allowances and their payouts, ties a payout to an expense booking
 * on request, and adds up the yearly report. Typed payout fields go through read_fields and
 * pruefe_prae_auszahlung, which adds the limit check; save_prae_auszahlung repeats that check
 * inside its write transaction, stores the row and lets ausgabe_nachziehen bring the booking in
 * line. The link between both is buchung_id, and bookings are cancelled rather than changed or
 * removed. Every write requires the "prae" page right and leaves an audit entry before its commit.
 * Column checks let the same code work on tables of an earlier layout.
 */
#include "prae/prae_verwaltung.h"

#include "app/navigation.h"
#include "buchhaltung/belegnr.h"
#include "buchhaltung/betrag.h"
#include "buchhaltung/storno.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/standard_konten.h"
#include "db/write_lock.h"
#include "util/errors.h"
#include "util/heute.h"
#include "verwaltung/rechte.h"
#include "verwaltung/vereinsadresse.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>

namespace velmora {
namespace {

const QString kTabEmpf = QStringLiteral("prae_empfaenger");
const QString kTabAusz = QStringLiteral("prae_auszahlungen");

// With an empty street, ", 1010 Wien" becomes "1010 Wien"; with all parts empty the result is an
// empty text. Commas inside the street stay.
QString trimmed_address(const QString &adresse, const QString &plz, const QString &ort) {
    QString s = QStringLiteral("%1, %2 %3").arg(adresse.trimmed(), plz.trimmed(), ort.trimmed());
    // leading and trailing commas and blanks go
    static const QRegularExpression edges(QStringLiteral("^[,\\s]+|[,\\s]+$"));
    s.remove(edges);
    return s;
}

// Reads by column name, so any query handed in must provide the aliases of kEmpfCols. Only the
// member link may be absent.
PraeEmpfaenger read_empfaenger(Query &q) {
    PraeEmpfaenger e;
    e.id = q.integer("id");
    e.vorname = q.text("vorname");
    e.nachname = q.text("nachname");
    e.geburtsdatum = q.text("geburtsdatum");
    e.svnr = q.text("svnr");
    e.adresse = q.text("adresse");
    e.plz = q.text("plz");
    e.ort = q.text("ort");
    e.funktion = q.text("funktion");
    e.aktiv = q.integer("aktiv") == 1;
    // queries for reports read no member link
    for (int i = 0; i < q.columnCount(); ++i)
        if (q.columnName(i) == QLatin1String("mitglied_id"))
            e.mitglied_id = q.integer(i);
    return e;
}

// The aliases are needed because read_empfaenger looks the columns up by name, and COALESCE turns
// NULL into an empty text.
const QString kEmpfCols =
    QStringLiteral("id, COALESCE(vorname, '') AS vorname, COALESCE(nachname, '') AS nachname, "
                   "COALESCE(geburtsdatum, '') AS geburtsdatum, COALESCE(svnr, '') AS svnr, "
                   "COALESCE(adresse, '') AS adresse, COALESCE(plz, '') AS plz, "
                   "COALESCE(ort, '') AS ort, COALESCE(funktion, '') AS funktion, aktiv");

/// The columns read for a recipient; the member link only where the books
/// have it (migration 10).
QString empf_cols(Connection &conn) {
    // Without the column a constant 0 takes its place under the same name, so readers see "no
    // member linked" and need no second query form.
    return kEmpfCols + (conn.hasColumn(kTabEmpf, QStringLiteral("mitglied_id"))
                            ? QStringLiteral(", COALESCE(mitglied_id, 0) AS mitglied_id")
                            : QStringLiteral(", 0 AS mitglied_id"));
}

// The conditions and the order become part of the SQL text and are not bound, so pass fixed
// strings only, as the callers here do; values from input belong in bound parameters.
QList<PraeEmpfaenger> query_empfaenger(Connection &conn, const QString &where, const QString &order) {
    QList<PraeEmpfaenger> out;
    Query q = conn.query(
        QStringLiteral("SELECT %1 FROM prae_empfaenger %2 ORDER BY %3").arg(empf_cols(conn), where, order));
    while (q.next())
        out << read_empfaenger(q);
    return out;
}

// The outer joins keep a payout in the list even without a recipient or booking. The storniert
// test sits in the join condition: a payout whose booking was cancelled then reads buchung_id 0,
// whereas in a WHERE clause the payout itself would vanish. For the same reason the id comes from
// b and not from a.buchung_id.
const QString kAuszSelect = QStringLiteral(
    "SELECT a.id, a.empfaenger_id, COALESCE(e.vorname, '') AS vorname, COALESCE(e.nachname, '') AS nachname, "
    "COALESCE(e.aktiv, 0) AS aktiv, a.datum, a.einsatztage, a.betrag, COALESCE(a.taetigkeit, '') AS "
    "taetigkeit, "
    "COALESCE(a.veranstaltung, '') AS veranstaltung, COALESCE(a.notiz, '') AS notiz, "
    "COALESCE(b.id, 0) AS buchung_id, COALESCE(b.belegnr, '') AS belegnr, COALESCE(b.zahlungsart_id, 0) AS zahlungsart_id "
    "FROM prae_auszahlungen a LEFT JOIN prae_empfaenger e ON e.id = a.empfaenger_id "
    "LEFT JOIN buchungen b ON b.id = a.buchung_id AND b.storniert = 0 ");

PraeAuszahlung read_auszahlung(Query &q) {
    PraeAuszahlung a;
    a.id = q.integer("id");
    a.empfaenger_id = q.integer("empfaenger_id");
    // If the recipient row is missing, both names are empty and only the blank between them
    // remains; such a payout also reads as inactive.
    a.empfaenger = q.text("vorname") + u' ' + q.text("nachname");
    a.empfaenger_aktiv = q.integer("aktiv") == 1;
    a.datum = q.text("datum");
    a.einsatztage = static_cast<int>(q.integer("einsatztage"));
    a.betrag = q.real("betrag");
    a.taetigkeit = q.text("taetigkeit");
    a.veranstaltung = q.text("veranstaltung");
    a.notiz = q.text("notiz");
    a.buchung_id = q.integer("buchung_id");
    a.belegnr = q.text("belegnr");
    a.zahlungsart_id = q.integer("zahlungsart_id");
    return a;
}

/// Reads the payment fields in the dialog's order; throws the dialog's texts.
struct GeleseneAuszahlung {
    // ISO, unlike the typed TT.MM.JJJJ.
    QString datum;
    // Stays 1 when the days field is left blank.
    int tage = 1;
    double betrag = 0;
};

GeleseneAuszahlung read_fields(const PraeAuszahlungInput &in) {
    GeleseneAuszahlung g;
    g.datum = try_parse_datum(in.datum);
    if (g.datum.isEmpty()) throw InputError(QStringLiteral("Ungültiges Datum (TT.MM.JJJJ)."));
    // euros and cents: with a third decimal the list and the audit entry
    // (which round the stored value) and the limits and the annual report
    // (which round half up) would show different cents
    g.betrag = positiver_betrag(in.betrag, QStringLiteral("Ungültiger Betrag."));
    const QString tage = in.einsatztage.trimmed();
    if (!tage.isEmpty()) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
        // The pattern limits the text to four digits, so toInt cannot overflow; it lets "0"
        // through, which the second test refuses.
        if (!digits.match(tage).hasMatch() || tage.toInt() < 1)
            throw InputError(QStringLiteral("Ungültige Anzahl Einsatztage."));
        g.tage = tage.toInt();
    }
    return g;
}

/// Values for the columns of the earlier layout that are required without
/// a default there; the current columns carry the data.
void insert_row(Connection &conn, const QString &table, QStringList cols, QVariantList values,
                const QList<QPair<QString, QVariant>> &earlier) {
    for (const auto &[col, value] : earlier)
        if (conn.hasColumn(table, col)) {
            // Column and value are appended as a pair, which keeps both lists equally long. On a
            // current table without these columns nothing is added.
            cols << col;
            values << value;
        }
    // Built after the loop above, so that the appended columns get their mark as well: eleven
    // columns plus "name" make twelve marks.
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    // Table and column names go into the text because SQL cannot bind them; all values are bound.
    conn.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
              values);
}

QString local_now(Connection &) { return jetzt_text(); }

} // namespace

// The quiet form for deciding what to offer. It asks for the same page key as require_prae_recht,
// so change the key in both.
bool has_prae_recht(const UserRecord &user) {
    return role_may_open(user.rolle, QStringLiteral("prae"));
}

void require_prae_recht(const UserRecord &user) {
    require_page(user, QStringLiteral("prae"));
}

QString PraeEmpfaenger::name() const {
    return vorname + u' ' + nachname;
}

QString PraeEmpfaenger::adresszeile() const {
    return trimmed_address(adresse, plz, ort);
}

QString svnr_maskiert(const QString &svnr) {
    const QString s = svnr.trimmed();
    if (s.isEmpty()) return s;
    // A number of ten characters shows eight bullets and its last two digits. With four characters
    // or fewer, two digits would give away half or more, so everything is covered.
    const qsizetype shown = s.size() > 4 ? 2 : 0;
    return QString(s.size() - shown, QChar(0x2022)) + s.right(shown);
}

QList<PraeEmpfaenger> list_prae_empfaenger(Connection &conn) {
    // Active recipients come first, and the id settles the order between people of the same name,
    // so the list does not jump between calls.
    return query_empfaenger(conn, QString(), QStringLiteral("aktiv DESC, nachname, vorname, id"));
}

QList<PraeEmpfaenger> aktive_prae_empfaenger(Connection &conn) {
    return query_empfaenger(conn, QStringLiteral("WHERE aktiv = 1"), QStringLiteral("nachname, vorname, id"));
}

PraeEmpfaenger load_prae_empfaenger(Connection &conn, qint64 id) {
    Query q = conn.query(QStringLiteral("SELECT %1 FROM prae_empfaenger WHERE id = ?").arg(empf_cols(conn)), {id});
    // An unknown id gives a default object; callers test its id for 0 instead of catching an
    // exception.
    return q.next() ? read_empfaenger(q) : PraeEmpfaenger{};
}

// Handles both cases: id 0 in the input creates a recipient, any other id changes that one. Name
// and birth date are checked before the connection is opened, member and recipient inside it, and
// an exception leaves before the commit.
qint64 save_prae_empfaenger(const UserRecord &user, const PraeEmpfaengerInput &in) {
    require_prae_recht(user);
    const QString vorname = in.vorname.trimmed(), nachname = in.nachname.trimmed();
    if (vorname.isEmpty() || nachname.isEmpty())
        throw InputError(QStringLiteral("Vor- und Nachname sind erforderlich."));
    // Stays empty when no birth date was typed; only a text that is there but unreadable is an
    // error.
    QString geburt;
    if (!in.geburtsdatum.trimmed().isEmpty()) {
        geburt = try_parse_datum(in.geburtsdatum);
        if (geburt.isEmpty()) throw InputError(QStringLiteral("Ungültiges Geburtsdatum (TT.MM.JJJJ)."));
    }
    // The order of these nine values must match both the SET list of the UPDATE and the column
    // list of the INSERT below, as both bind by position.
    const QVariantList values{vorname,
                              nachname,
                              geburt,
                              in.svnr.trimmed(),
                              in.funktion.trimmed(),
                              in.adresse.trimmed(),
                              in.plz.trimmed(),
                              in.ort.trimmed(),
                              in.aktiv ? 1 : 0};
    const QString name = vorname + u' ' + nachname;
    return db_connection([&](Connection &c) -> qint64 {
        const bool verknuepfbar = c.hasColumn(kTabEmpf, QStringLiteral("mitglied_id"));
        // On a table without the link column a chosen member is refused as well, since the link
        // could not be stored and would be lost unnoticed.
        if (in.mitglied_id != 0 &&
            (!verknuepfbar || !c.exists(QStringLiteral("SELECT 1 FROM mitglieder WHERE id = ?"), {in.mitglied_id})))
            throw InputError(QStringLiteral("Mitglied nicht gefunden."));
        // the link goes into the audit entry by member number, never by name
        const QString mitgliedsnr =
            in.mitglied_id != 0
                ? c.scalar(QStringLiteral("SELECT COALESCE(mitgliedsnr, '') FROM mitglieder WHERE id = ?"), {in.mitglied_id})
                      .toString()
                : QString();
        // A member without a number appears as "(Mitglied ID 7)", so the entry can still be
        // traced.
        const QString verknuepfung =
            in.mitglied_id == 0 ? QString()
                                : QStringLiteral(" (Mitglied %1)")
                                      .arg(mitgliedsnr.isEmpty() ? QStringLiteral("ID %1").arg(in.mitglied_id) : mitgliedsnr);
        // Separate from the main statements because the column may be missing. NULLIF stores 0 as
        // NULL, so saving with no member chosen also removes an existing link.
        auto link = [&](qint64 id) {
            if (verknuepfbar)
                c.exec(QStringLiteral("UPDATE prae_empfaenger SET mitglied_id = NULLIF(?, 0) WHERE id = ?"),
                       {in.mitglied_id, id});
        };
        if (in.id != 0) {
            // An UPDATE on an unknown id would change no row without an error, and the audit entry
            // would then record a change that did not happen.
            if (load_prae_empfaenger(c, in.id).id == 0)
                throw InputError(QStringLiteral("Empfänger nicht gefunden."));
            QVariantList v = values;
            v << in.id;
            c.exec(QStringLiteral(
                       "UPDATE prae_empfaenger SET vorname = ?, nachname = ?, geburtsdatum = ?, svnr = ?, "
                       "funktion = ?, adresse = ?, plz = ?, ort = ?, aktiv = ? WHERE id = ?"),
                   v);
            // The earlier layout holds the full name in one column; it has to follow each rename
            // or the two would disagree.
            if (c.hasColumn(kTabEmpf, QStringLiteral("name")))
                c.exec(QStringLiteral("UPDATE prae_empfaenger SET name = ? WHERE id = ?"), {name, in.id});
            link(in.id);
            audit_log(c, user.benutzername, QStringLiteral("UPDATE"), kTabEmpf, in.id,
                      QStringLiteral("Empfänger geändert: %1%2").arg(name, verknuepfung));
            c.commit();
            return in.id;
        }
        QVariantList v = values;
        // These two belong to the last two columns, erstellt_am and erstellt_von, and are set on
        // creation only.
        v << local_now(c) << user.benutzername;
        insert_row(c, kTabEmpf,
                   {"vorname", "nachname", "geburtsdatum", "svnr", "funktion", "adresse", "plz", "ort",
                    "aktiv", "erstellt_am", "erstellt_von"},
                   v, {{QStringLiteral("name"), name}});
        // Taken before the audit entry, whose own insert could replace the last id.
        const qint64 id = c.lastInsertId();
        link(id);
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), kTabEmpf, id,
                  QStringLiteral("Empfänger angelegt: %1%2").arg(name, verknuepfung));
        c.commit();
        return id;
    });
}

QString prae_empfaenger_meldung(const PraeEmpfaengerInput &in) {
    return QStringLiteral("Empfänger %1:\n%2 %3")
        .arg(in.id ? QStringLiteral("aktualisiert") : QStringLiteral("angelegt"), in.vorname.trimmed(),
             in.nachname.trimmed());
}

void deactivate_prae_empfaenger(const UserRecord &user, qint64 id) {
    require_prae_recht(user);
    db_connection([&](Connection &c) {
        if (load_prae_empfaenger(c, id).id == 0)
            throw InputError(QStringLiteral("Empfänger nicht gefunden."));
        // The row stays, so payouts already made keep their recipient in lists and in the yearly
        // report; only new payouts are refused from now on.
        c.exec(QStringLiteral("UPDATE prae_empfaenger SET aktiv = 0 WHERE id = ?"), {id});
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), kTabEmpf, id,
                  QStringLiteral("PRAE-Empfänger deaktiviert"));
        c.commit();
    });
}

QString PraeAuszahlung::taetigkeit_text() const {
    // "Trainer" with "Cup" gives "Trainer (Cup)"; if one of them is empty, the other stands alone
    // without brackets.
    if (veranstaltung.isEmpty()) return taetigkeit;
    if (taetigkeit.isEmpty()) return veranstaltung;
    return QStringLiteral("%1 (%2)").arg(taetigkeit, veranstaltung);
}

QList<PraeAuszahlung> list_prae_auszahlungen(Connection &conn, int jahr) {
    QList<PraeAuszahlung> out;
    // The year is compared as text with the first four characters of the ISO date, hence the
    // padding to four digits. Payouts on the same day are ordered with the latest entry first.
    Query q = conn.query(
        kAuszSelect + QStringLiteral("WHERE substr(a.datum, 1, 4) = ? ORDER BY a.datum DESC, a.id DESC"),
        {QStringLiteral("%1").arg(jahr, 4, 10, QLatin1Char('0'))});
    while (q.next())
        out << read_auszahlung(q);
    return out;
}

PraeAuszahlung load_prae_auszahlung(Connection &conn, qint64 id) {
    Query q = conn.query(kAuszSelect + QStringLiteral("WHERE a.id = ?"), {id});
    return q.next() ? read_auszahlung(q) : PraeAuszahlung{};
}

// Reads and judges without writing, so the live check line and the saving share it and cannot
// disagree on the rules. Broken limits are not thrown but returned in grenzen; exceptions stand
// for a missing recipient or unreadable fields.
PraeAuszahlungPruefung pruefe_prae_auszahlung(Connection &conn, const PraeAuszahlungInput &in) {
    const PraeEmpfaenger e =
        in.empfaenger_id > 0 ? load_prae_empfaenger(conn, in.empfaenger_id) : PraeEmpfaenger{};
    if (e.id == 0) throw InputError(QStringLiteral("Bitte einen Empfänger auswählen."));
    const GeleseneAuszahlung g = read_fields(in);
    PraeAuszahlungPruefung p;
    p.empfaenger_id = e.id;
    p.empfaenger = e.name();
    p.datum = g.datum;
    p.einsatztage = g.tage;
    p.betrag = g.betrag;
    // Passing in.id leaves the edited payout out of the sums. Otherwise raising a payout from
    // 100,00 to 110,00 € would be checked as 210,00 € on that day and break the daily limit of
    // 120,00 €.
    p.grenzen = validate_prae_auszahlung(conn, e.id, g.datum, g.betrag, g.tage, in.id);
    return p;
}

// Shows one message only: the first error, else the first warning, else what is left of the month.
PraeCheckLine prae_check_line(const PraeAuszahlungInput &in) {
    try {
        const PraeAuszahlungPruefung p =
            db_connection([&](Connection &c) { return pruefe_prae_auszahlung(c, in); });
        const PraeValidierung &v = p.grenzen;
        if (!v.errors.isEmpty()) return {QStringLiteral("❌ ") + v.errors.first(), QStringLiteral("danger")};
        if (!v.warnings.isEmpty())
            return {QStringLiteral("⚠️ ") + v.warnings.first(), QStringLiteral("warning")};
        return {QStringLiteral("✅ OK – noch %1 im Monat verfügbar").arg(format_eur(v.monat_rest)),
                QStringLiteral("success")};
    } catch (const InputError &) {
        // Fields still being filled in are no reason for a message, so the line stays empty. Other
        // exceptions, such as database errors, pass through.
        return {};
    }
}

namespace {

/// What the payment dialog asks of the books.
struct AusgabeWunsch {
    // When false, the remaining fields are ignored and an existing booking is cancelled.
    bool buchen = false;
    qint64 zahlungsart_id = 0;
    QString datum; // ISO
    double betrag = 0;
    // Serves as the booking's description and is compared with the stored one to detect a change.
    QString text;
};

/// The expense account of payouts, or 0.
qint64 prae_konto(Connection &c) {
    // An account with the right number but another type does not count. Without a row the empty
    // value converts to 0, which callers treat as missing.
    return c.scalar(QStringLiteral("SELECT id FROM konten WHERE kontonr = ? AND typ = 'Ausgabe'"), {PRAE_KONTO_NR})
        .toLongLong();
}

/// Checks, before anything is written, that the booking can be made.
void pruefe_ausgabe(Connection &c, const AusgabeWunsch &w) {
    // Without a booking neither payment type nor account matters, so a payout can be saved even if
    // the chart of accounts lacks the account.
    if (!w.buchen)
        return;
    if (!c.exists(QStringLiteral("SELECT 1 FROM zahlungsarten WHERE id = ?"), {w.zahlungsart_id}))
        throw InputError(QStringLiteral("Bitte die Zahlungsart wählen (Kassa oder Bank)."));
    if (prae_konto(c) == 0)
        throw InputError(QStringLiteral("Das Konto %1 %2 fehlt im Kontenplan; die Auszahlung wurde nicht gespeichert. "
                                        "Bitte das Konto anlegen oder „als Ausgabe buchen“ abwählen.")
                             .arg(PRAE_KONTO_NR, PRAE_KONTO_BEZEICHNUNG));
}

/// Brings the payout's booking in line with the payment as saved: an
/// unchanged booking stays; a changed one is cancelled and booked anew; no
/// booking is made when the tick is off. Returns the new receipt number
/// (empty when nothing was booked).
QString ausgabe_nachziehen(Connection &c, const UserRecord &user, qint64 auszahlungId, const PraeAuszahlung &alt,
                           const AusgabeWunsch &w) {
    // The id comes from the join on bookings that are not cancelled, so a booking cancelled
    // elsewhere reads as 0 here and is not cancelled a second time.
    if (alt.buchung_id > 0) {
        Query q = c.query(QStringLiteral("SELECT datum, betrag, zahlungsart_id, beschreibung FROM buchungen WHERE id = ?"),
                          {alt.buchung_id});
        // The order matters: q.next() has to succeed before the columns are read, and an unticked
        // booking ends the test at once. Date, amount, payment type and text must all agree, so
        // editing just the note or the number of days leaves the booking and its receipt number
        // alone.
        const bool gleich = w.buchen && q.next() && q.text(0) == w.datum && q.real(1) == w.betrag &&
                            q.integer(2) == w.zahlungsart_id && q.text(3) == w.text;
        if (gleich)
            return {};
        storno_in_transaktion(c, user.benutzername, alt.buchung_id);
    }
    if (!w.buchen) {
        // Removes the link that still points to the booking just cancelled.
        c.exec(QStringLiteral("UPDATE prae_auszahlungen SET buchung_id = NULL WHERE id = ?"), {auszahlungId});
        return {};
    }
    QString nr = naechste_belegnr(c);
    // Steps past receipt numbers already in use. The part up to the last hyphen stays and the
    // running number goes up by one, so "X-0041" becomes "X-0042"; the padding widens but does not
    // cut, so 9999 is followed by 10000. A negative running number counts as 0 and continues with
    // 0001.
    while (!check_belegnr_unique(c, nr)) {
        const qint64 n = belegnr_laufnummer(nr);
        nr = nr.left(nr.lastIndexOf(u'-') + 1) + QStringLiteral("%1").arg(std::max<qint64>(n, 0) + 1, 4, 10, QLatin1Char('0'));
    }
    // Not tested for 0 again, because pruefe_ausgabe has done so earlier in the same transaction.
    // Call that function first when using this one elsewhere.
    const qint64 konto = prae_konto(c);
    c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, "
                          "zahlungsart_id, benutzer_id, erstellt_am) VALUES (?, ?, 'EA', ?, ?, ?, ?, ?, jetzt())"),
           {w.datum, nr, konto, w.text, w.betrag, w.zahlungsart_id, user.id > 0 ? QVariant(user.id) : QVariant()});
    // Needed twice below, for the audit entry and the link, and must be read before either
    // statement runs.
    const qint64 id = c.lastInsertId();
    audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("buchungen"), id,
              QStringLiteral("PRAE-Auszahlung gebucht: %1, %2 – %3, %4€")
                  .arg(nr, PRAE_KONTO_NR, PRAE_KONTO_BEZEICHNUNG, amount_2dp(w.betrag)));
    // The payout now points to the new booking; a replaced one stays in the books as cancelled.
    c.exec(QStringLiteral("UPDATE prae_auszahlungen SET buchung_id = ? WHERE id = ?"), {id, auszahlungId});
    return nr;
}

} // namespace

QString prae_loeschen_frage(const PraeAuszahlung &a) {
    // Mentions a booking only if one is still in force, matching the condition under which
    // delete_prae_auszahlung cancels it.
    const QString storno = a.buchung_id > 0
                               ? QStringLiteral("Ihre Ausgabebuchung %1 wird dabei storniert.\n\n").arg(a.belegnr)
                               : QString();
    return QStringLiteral("Auszahlung wirklich löschen?\n\n%1Diese Aktion kann nicht rückgängig gemacht werden.")
        .arg(storno);
}

QString prae_buchungstext(const QString &empfaenger, const QString &taetigkeit, const QString &veranstaltung) {
    // A throwaway payout is filled just to reuse taetigkeit_text. The result must stay the same
    // for the same input: ausgabe_nachziehen compares it with the stored description, so a new
    // wording would make older bookings count as changed and be rebooked on their next save.
    PraeAuszahlung a;
    a.taetigkeit = taetigkeit;
    a.veranstaltung = veranstaltung;
    const QString t = a.taetigkeit_text();
    return t.isEmpty() ? QStringLiteral("PRAE %1").arg(empfaenger) : QStringLiteral("PRAE %1: %2").arg(empfaenger, t);
}

PraeSpeicherErgebnis save_prae_auszahlung(const UserRecord &user, const PraeAuszahlungInput &in,
                                          bool warnungen_bestaetigt) {
    require_prae_recht(user);
    return db_connection([&](Connection &c) {
        // Begun before the old payout and the limits are read, so that check and write form one
        // unit and the sums checked are those the new row is added to.
        begin_write(c);
        // Keeps the state before the UPDATE, above all the old booking, which ausgabe_nachziehen
        // compares and cancels.
        PraeAuszahlung alt;
        if (in.id != 0) {
            alt = load_prae_auszahlung(c, in.id);
            if (alt.id == 0) throw InputError(QStringLiteral("Auszahlung nicht gefunden."));
        }
        const PraeAuszahlungPruefung p = pruefe_prae_auszahlung(c, in);
        // a deactivated recipient keeps the payments it has, but gets no others
        const bool bleibt = in.id != 0 && alt.empfaenger_id == p.empfaenger_id;
        // Moving an existing payout over to a deactivated recipient is refused too, since that
        // recipient would gain a payout.
        if (!bleibt && !load_prae_empfaenger(c, p.empfaenger_id).aktiv)
            throw InputError(QStringLiteral("%1 ist deaktiviert und kann keine PRAE-Auszahlungen erhalten.")
                                 .arg(p.empfaenger));
        if (!p.grenzen.errors.isEmpty())
            throw InputError(p.grenzen.errors.join(u'\n'), QStringLiteral("PRAE-Grenzen überschritten"));
        PraeSpeicherErgebnis r;
        // Leaves before the first write. The caller shows the warnings and calls again with
        // warnungen_bestaetigt set; all checks then run anew, so a limit exceeded in the meantime
        // is still caught.
        if (!p.grenzen.warnings.isEmpty() && !warnungen_bestaetigt) {
            r.warnungen = p.grenzen.warnings;
            return r;
        }
        const QString taetigkeit = in.taetigkeit.trimmed(), veranstaltung = in.veranstaltung.trimmed(),
                      notiz = in.notiz.trimmed();
        // Filled by position, so the values must follow the field order of AusgabeWunsch.
        const AusgabeWunsch wunsch{in.als_ausgabe, in.zahlungsart_id, p.datum, p.betrag,
                                   prae_buchungstext(p.empfaenger, taetigkeit, veranstaltung)};
        // Has to come before the payout is written, so that a missing account or payment type is
        // reported while nothing has changed yet.
        pruefe_ausgabe(c, wunsch);
        const QString betrag = format_eur(p.betrag);
        if (in.id != 0) {
            c.exec(
                QStringLiteral("UPDATE prae_auszahlungen SET empfaenger_id = ?, datum = ?, einsatztage = ?, "
                               "betrag = ?, taetigkeit = ?, veranstaltung = ?, notiz = ? WHERE id = ?"),
                {p.empfaenger_id, p.datum, p.einsatztage, p.betrag, taetigkeit, veranstaltung, notiz, in.id});
            // The earlier layout keeps the date in a column of its own as well; it is updated
            // along with datum so both hold the same day.
            if (c.hasColumn(kTabAusz, QStringLiteral("auszahlungsdatum")))
                c.exec(QStringLiteral("UPDATE prae_auszahlungen SET auszahlungsdatum = ? WHERE id = ?"),
                       {p.datum, in.id});
            audit_log(c, user.benutzername, QStringLiteral("UPDATE"), kTabAusz, in.id,
                      QStringLiteral("PRAE-Auszahlung geändert: %1, %2").arg(p.empfaenger, betrag));
            r.id = in.id;
            // Runs after the payout itself is updated but in the same transaction, so payout and
            // booking are saved together or not at all.
            r.belegnr = ausgabe_nachziehen(c, user, in.id, alt, wunsch);
        } else {
            insert_row(c, kTabAusz,
                       {"empfaenger_id", "datum", "einsatztage", "betrag", "taetigkeit", "veranstaltung",
                        "notiz", "erstellt_am", "erstellt_von"},
                       {p.empfaenger_id, p.datum, p.einsatztage, p.betrag, taetigkeit, veranstaltung, notiz,
                        local_now(c), user.benutzername},
                       {{QStringLiteral("auszahlungsdatum"), p.datum}});
            // Read at once, because the audit entry and the booking that follow insert rows of
            // their own.
            r.id = c.lastInsertId();
            audit_log(c, user.benutzername, QStringLiteral("INSERT"), kTabAusz, r.id,
                      QStringLiteral("PRAE-Auszahlung: %1, %2").arg(p.empfaenger, betrag));
            // A new payout has no earlier state, so an empty one is passed and there is nothing to
            // cancel.
            r.belegnr = ausgabe_nachziehen(c, user, r.id, PraeAuszahlung{}, wunsch);
        }
        c.commit();
        // Set after the commit, so a caller can tell a stored payout from one held back by
        // warnings.
        r.gespeichert = true;
        r.meldung = QStringLiteral("PRAE-Auszahlung %1.\n\nEmpfänger: %2\nBetrag: %3\nEinsatztage: %4")
                        .arg(in.id ? QStringLiteral("aktualisiert") : QStringLiteral("erstellt"),
                             p.empfaenger, betrag, QString::number(p.einsatztage));
        // The receipt number is empty when no booking was wanted or the existing one was left as
        // it is, so the line appears just for a booking made now.
        if (!r.belegnr.isEmpty())
            r.meldung += QStringLiteral("\nAusgabe gebucht: %1 (Konto %2)").arg(r.belegnr, PRAE_KONTO_NR);
        return r;
    });
}

void delete_prae_auszahlung(const UserRecord &user, qint64 id) {
    require_prae_recht(user);
    db_connection([&](Connection &c) {
        begin_write(c);
        // Loaded before anything is removed, since the booking id and receipt number are needed
        // for the cancellation and the audit entry.
        const PraeAuszahlung alt = load_prae_auszahlung(c, id);
        if (alt.id == 0)
            throw InputError(QStringLiteral("Auszahlung nicht gefunden."));
        // the payout leaves the books by a cancellation, never silently
        if (alt.buchung_id > 0)
            storno_in_transaktion(c, user.benutzername, alt.buchung_id);
        c.exec(QStringLiteral("DELETE FROM prae_auszahlungen WHERE id = ?"), {id});
        audit_log(c, user.benutzername, QStringLiteral("DELETE"), kTabAusz, id,
                  alt.buchung_id > 0 ? QStringLiteral("Buchung %1 storniert").arg(alt.belegnr) : QString());
        c.commit();
    });
}

QList<int> prae_jahre(Connection &conn, const QDate &today) {
    QList<int> mitZahlungen;
    Query q = conn.query(QStringLiteral("SELECT DISTINCT substr(datum, 1, 4) FROM prae_auszahlungen"));
    while (q.next()) {
        bool ok = false;
        const int j = q.text(0).toInt(&ok);
        // Dates that do not begin with a positive year are skipped instead of appearing as a
        // choice.
        if (ok && j > 0) mitZahlungen << j;
    }
    return jahre_auswahl(mitZahlungen, today);
}

// Builds one line per recipient in a single pass over the payouts, sorted so that those of one
// recipient follow each other. Recipients deactivated since then are included and marked through
// aktiv, as their payouts still belong to the year.
PraeJahresmeldung prae_jahresmeldung(Connection &conn, int jahr) {
    PraeJahresmeldung m;
    m.jahr = jahr;
    m.vereinsadresse = vereinsadresse(conn).einzeilig();
    m.zvr_zahl = get_config(conn, QStringLiteral("zvr_zahl")).trimmed();
    // The inner SELECT gives e.* the aliases read_empfaenger expects. e.id in the ORDER BY is
    // essential: without it the payouts of two people with the same name could alternate and split
    // into several lines.
    Query q = conn.query(QStringLiteral("SELECT e.*, a.betrag AS betrag, a.einsatztage AS tage "
                                        "FROM (SELECT %1 FROM prae_empfaenger) e "
                                        "JOIN prae_auszahlungen a ON a.empfaenger_id = e.id "
                                        "WHERE substr(a.datum, 1, 4) = ? "
                                        "ORDER BY e.nachname, e.vorname, e.id, a.id")
                             .arg(kEmpfCols),
                         {QStringLiteral("%1").arg(jahr, 4, 10, QLatin1Char('0'))});
    QList<PraeMeldungZeile> zeilen;
    while (q.next()) {
        const qint64 id = q.integer("id");
        // A change of id starts the next recipient, which works only because of the sort order
        // above.
        if (zeilen.isEmpty() || zeilen.last().empfaenger_id != id) {
            const PraeEmpfaenger e = read_empfaenger(q);
            PraeMeldungZeile z;
            z.empfaenger_id = id;
            z.vorname = e.vorname;
            z.nachname = e.nachname;
            z.geburtsdatum = e.geburtsdatum;
            z.svnr = e.svnr;
            z.adresse = e.adresszeile();
            z.aktiv = e.aktiv;
            zeilen << z;
        }
        // Taken after the append, as growing the list may move its elements and leave an earlier
        // reference dangling.
        PraeMeldungZeile &z = zeilen.last();
        // A payout without an amount adds nothing, but its days still count. Adding as Decimal
        // keeps the cents exact, where sums of doubles would drift.
        if (!q.isNull("betrag")) z.summe += Decimal::from_double(q.real("betrag"));
        z.einsatztage += q.integer("tage");
    }
    // Recipients whose sum is not above zero are left out, and the total is built from the lines
    // kept, so it always equals the sum of the lines shown.
    for (const PraeMeldungZeile &z : zeilen)
        if (z.summe > Decimal()) {
            m.zeilen << z;
            m.gesamt += z.summe;
        }
    return m;
}

// The overloads taking a user check the right to the finances and then hand over to the form
// without a user, which checks nothing itself. Code acting for a logged-in user should call these.
QList<PraeEmpfaenger> list_prae_empfaenger(const UserRecord &user, Connection &conn) {
    require_recht(user, Recht::Finanzen);
    return list_prae_empfaenger(conn);
}

QList<PraeAuszahlung> list_prae_auszahlungen(const UserRecord &user, Connection &conn, int jahr) {
    require_recht(user, Recht::Finanzen);
    return list_prae_auszahlungen(conn, jahr);
}

// The check comes before any read, so a user without the right gets no part of the report, which
// holds birth dates and unmasked insurance numbers.
PraeJahresmeldung prae_jahresmeldung(const UserRecord &user, Connection &conn, int jahr) {
    require_recht(user, Recht::Finanzen);
    return prae_jahresmeldung(conn, jahr);
}

} // namespace velmora
