/*
 * Turns a bank statement file into stored statement lines and reads those lines back for later
 * matching. An import parses the raw bytes into a preview, checks that they concern one account,
 * inserts the lines in one transaction, and then compares the closing balances with the bank book.
 * A dry run takes the same path and ends in a rollback, so its figures come from real inserts.
 * Importing books nothing: lines are only stored, and those with status "offen" or
 * "zurueckgestellt" count as open. The column mapping saved here for CSV statements is the one the
 * preview loads for its next parse.
 */
#include "bank/bank_import.h"

#include "buchhaltung/positionen.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/settings.h"
#include "db/write_lock.h"
#include "verwaltung/rechte.h"
#include "util/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace velmora::bank {

QString Abstimmung::text() const {
    if (stimmt())
        return QStringLiteral("Bankbuch stimmt mit dem Kontoauszug überein (%1: %2).")
            .arg(QDate::fromString(datum, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")), format_eur(auszug));
    // The difference is printed without its sign; the two balances that follow show which side is
    // higher.
    const Decimal d = differenz();
    return QStringLiteral("Bankbuch weicht um %1 vom Kontoauszug ab (Kontoauszug %2: %3, Bankbuch: %4).")
        .arg(format_eur(d.is_negative() ? -d : d),
             QDate::fromString(datum, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")), format_eur(auszug),
             format_eur(bankbuch));
}

// A statement that names no account is never foreign, since bank_vorschau has given it the club's
// IBAN. If the settings hold no club IBAN, a statement that does name one counts as foreign and
// needs confirmation.
bool ImportVorschau::fremdesKonto() const { return !kontoIban.isEmpty() && kontoIban != vereinsIban; }

QString ImportVorschau::fremdesKontoText() const {
    if (vereinsIban.isEmpty())
        return QStringLiteral("Der Kontoauszug ist für das Konto %1; in den Einstellungen ist keine IBAN des Vereins "
                              "eingetragen.")
            .arg(kontoIban);
    return QStringLiteral("Der Kontoauszug ist für das Konto %1, nicht für das Vereinskonto %2.").arg(kontoIban, vereinsIban);
}

namespace {
// Only exactly 1 takes the singular, so zero reads "0 neue Zeilen". The words are decoded as UTF-8
// because some, such as "Einträge", contain umlauts.
QString zeilen_text(int n, const char *eine, const char *mehrere) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? eine : mehrere));
}
} // namespace

QStringList ImportErgebnis::text() const {
    QStringList t;
    // The three strings fill %1 to %3 in one call; the number then goes to the lowest marker left,
    // %4. Changing the order of the arg calls would mix up the texts.
    t << QStringLiteral("%1Kontoauszug (%2): %3, %4 bereits bekannt.")
             .arg(probelauf ? QStringLiteral("Probelauf – nichts gespeichert. ") : QString(), format,
                  zeilen_text(neu, "neue Zeile", "neue Zeilen"))
             .arg(bekannt);
    if (uebergangen > 0)
        t << QStringLiteral("Nicht übernommen, weil von der Bank noch nicht gebucht: %1.")
                 .arg(zeilen_text(uebergangen, "Eintrag", "Einträge"));
    for (const Abstimmung &a : abstimmungen) t << a.text();
    // Left out of a dry run because the count was taken before the rollback and includes lines
    // that are no longer stored.
    if (!probelauf) t << QStringLiteral("Offen: %1.").arg(zeilen_text(offen, "Zeile", "Zeilen"));
    return t;
}

QByteArray auszug_datei_lesen(const QString &pfad, qint64 maxGroesse) {
    const QFileInfo info(pfad);
    // The isFile check also turns away directories. Size is checked before opening, so an
    // oversized file is refused without being read into memory.
    if (!info.exists() || !info.isFile()) throw InputError(QStringLiteral("Datei '%1' nicht gefunden.").arg(pfad));
    if (info.size() > maxGroesse)
        throw InputError(QStringLiteral("Die Datei ist zu groß (%1 MB, höchstens %2 MB).")
                             .arg(info.size() / (1024 * 1024))
                             .arg(maxGroesse / (1024 * 1024)));
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("Datei '%1' kann nicht gelesen werden: %2").arg(pfad, f.errorString()));
    return f.readAll();
}

// Writes nothing, so it can serve a preview as well as the import. Throws InputError if the file
// mixes accounts or has nothing to report.
ImportVorschau bank_vorschau(Connection &conn, const QByteArray &daten, qint64 maxGroesse) {
    ImportVorschau v;
    v.vereinsIban = iban_normal(setting::VEREINS_IBAN.get(conn));
    const auto zuordnung = CsvZuordnung::fromJson(setting::BANK_CSV_ZUORDNUNG.get(conn));
    v.datei = lies_auszug(daten, zuordnung, maxGroesse);
    // The hash covers the raw bytes, not the parsed lines: the same bookings exported in another
    // format give a different hash.
    v.dateiHash = QString::fromLatin1(QCryptographicHash::hash(daten, QCryptographicHash::Sha256).toHex());
    for (Auszug &a : v.datei.auszuege) {
        // Must come before the comparison below: a statement without an IBAN is taken as the
        // club's, so a file that combines it with a statement of another account is refused. The
        // IBAN is written into the parsed data itself, because the import stores it with each
        // line.
        if (a.kontoIban.isEmpty()) a.kontoIban = v.vereinsIban;
        if (v.kontoIban.isEmpty()) v.kontoIban = a.kontoIban;
        if (a.kontoIban != v.kontoIban)
            throw InputError(QStringLiteral("Die Datei enthält Kontoauszüge mehrerer Konten (%1, %2); bitte je Konto "
                                            "eine Datei importieren.")
                                 .arg(v.kontoIban, a.kontoIban));
    }
    // A file holding only entries the bank has not booked yet is accepted, so that the result can
    // report how many were passed over.
    if (v.datei.zeilenAnzahl() == 0 && v.datei.uebergangen == 0)
        throw InputError(QStringLiteral("Der Kontoauszug (%1) enthält keine Buchungszeilen.").arg(v.datei.format));
    return v;
}

// Statements without a dated closing balance are skipped, so the result can be shorter than the
// list of statements, or empty.
QList<Abstimmung> abstimmen(Connection &conn, const AuszugDatei &datei) {
    QList<Abstimmung> r;
    for (const Auszug &a : datei.auszuege) {
        if (!a.schluss || a.schluss->datum.isEmpty()) continue;
        Abstimmung s;
        s.datum = a.schluss->datum;
        s.auszug = a.schluss->betrag;
        // The bank book is taken as of the statement's closing date, not today, and rounded to
        // cents to be comparable with the statement.
        s.bankbuch = geldstand(conn, QStringLiteral("Bank"), s.datum).rounded(2);
        r << s;
    }
    return r;
}

ImportErgebnis bank_import(const UserRecord &user, const QByteArray &daten, const QString &dateiname,
                           const ImportOptionen &opt) {
    require_recht(user, Recht::Finanzen);
    return db_connection([&](Connection &c) {
        // Parsing and the account check come before the first insert, so a refused file leaves no
        // trace in the tables.
        const ImportVorschau v = bank_vorschau(c, daten);
        if (v.fremdesKonto() && !opt.fremdesKontoBestaetigt) throw InputError(v.fremdesKontoText());
        ImportErgebnis e;
        e.format = v.datei.format;
        e.dateiHash = v.dateiHash;
        e.kontoIban = v.kontoIban;
        e.uebergangen = v.datei.uebergangen;
        e.probelauf = opt.probelauf;
        begin_write(c);
        // The file's row has room for one closing balance and takes that of the last statement, or
        // NULL if it has none. The comparison further down still covers the earlier statements.
        const std::optional<Saldo> schluss = v.datei.auszuege.isEmpty() ? std::nullopt : v.datei.auszuege.last().schluss;
        c.exec(QStringLiteral("INSERT INTO bank_dateien (datei_hash, dateiname, format, konto_iban, schluss_datum, "
                              "schluss_cent, importiert_am, importiert_von) VALUES (?, ?, ?, ?, ?, ?, jetzt(), ?)"),
               {v.dateiHash, dateiname, e.format, v.kontoIban, schluss ? schluss->datum : QString(),
                schluss ? QVariant(qlonglong(schluss->betrag.cents())) : QVariant(), user.benutzername});
        // Read right after the insert, before the line inserts replace the last id; each line
        // refers to its file by it.
        e.dateiId = c.lastInsertId();
        for (const Auszug &a : v.datei.auszuege) {
            for (const AuszugZeile &z : a.zeilen) {
                // A line already stored is ignored by the database and changes no row, so n is 0
                // and it counts as known. Overlapping statements can therefore be imported: of 10
                // lines with 4 already stored, neu becomes 6 and bekannt 4.
                const int n = c.exec(
                    QStringLiteral(
                        "INSERT OR IGNORE INTO bank_zeilen (datei_id, konto_iban, schluessel, position, buchungsdatum, "
                        "valutadatum, betrag_cent, richtung, gegen_name, gegen_iban, gegen_bic, referenz, "
                        "verwendungszweck, zusatzinfo, end_to_end_id, mandats_id, bank_referenz, eintrag_referenz, "
                        "rueckgabe_grund, bank_code, originaltext) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {e.dateiId, a.kontoIban, z.schluessel, z.positionText, z.buchungsdatum, z.valutadatum,
                     qlonglong(z.betrag.cents()), richtung_code(z.richtung), z.gegenName, z.gegenIban, z.gegenBic,
                     z.glaeubigerReferenz, z.verwendungszweck, z.zusatzinfo, z.endToEndId, z.mandatsId,
                     z.bankReferenz, z.eintragReferenz, z.rueckgabeGrund, z.bankCode, z.originaltext});
                (n > 0 ? e.neu : e.bekannt)++;
            }
        }
        // The lines need the file's id, but the counts exist only after the lines are in, hence an
        // insert first and an update here.
        c.exec(QStringLiteral("UPDATE bank_dateien SET zeilen_neu = ?, zeilen_bekannt = ? WHERE id = ?"),
               {e.neu, e.bekannt, e.dateiId});
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("bank_dateien"), e.dateiId,
                  QStringLiteral("Kontoauszug importiert: %1 (%2, Konto %3), %4 neue Zeilen, %5 bereits bekannt, "
                                 "SHA-256 %6")
                      .arg(dateiname, e.format, v.kontoIban)
                      .arg(e.neu)
                      .arg(e.bekannt)
                      .arg(v.dateiHash));
        e.abstimmungen = abstimmen(c, v.datei);
        // Counts the whole account, including lines from earlier imports, not just this file.
        e.offen = int(c.scalar(QStringLiteral("SELECT COUNT(*) FROM bank_zeilen WHERE konto_iban = ? AND status IN "
                                              "('offen','zurueckgestellt')"),
                               {v.kontoIban})
                          .toLongLong());
        if (opt.probelauf) {
            // Also discards the file's row and the audit entry, so the id is reset to 0 rather
            // than pointing to a row that does not exist.
            c.rollback();
            e.dateiId = 0;
        } else {
            c.commit();
        }
        return e;
    });
}

// The only keys a column mapping may use; an unknown key is answered with this list.
const QStringList &csv_felder() {
    static const QStringList f{QStringLiteral("buchungsdatum"), QStringLiteral("valutadatum"), QStringLiteral("betrag"),
                               QStringLiteral("waehrung"),      QStringLiteral("name"),        QStringLiteral("iban"),
                               QStringLiteral("bic"),           QStringLiteral("text"),        QStringLiteral("referenz"),
                               QStringLiteral("zahlungsreferenz")};
    return f;
}

void bank_csv_zuordnung_speichern(const UserRecord &user, const CsvZuordnung &z) {
    require_recht(user, Recht::Finanzen);
    // The checked mapping is built up in a copy with trimmed names, and only that copy is saved.
    // All checks throw before the database is touched.
    CsvZuordnung n;
    n.trenner = z.trenner;
    if (n.trenner != u";" && n.trenner != u"," && n.trenner != u"\t")
        throw InputError(QStringLiteral("Trennzeichen muss ; , oder ein Tabulator sein."));
    QStringList namen;
    for (auto it = z.spalten.begin(); it != z.spalten.end(); ++it) {
        if (!csv_felder().contains(it.key()))
            throw InputError(QStringLiteral("Unbekanntes Feld „%1“ (möglich: %2).").arg(it.key(), csv_felder().join(QStringLiteral(", "))));
        const QString name = it.value().trimmed();
        // An empty name means the field is not mapped. The key is checked first, so an unknown
        // field is refused even with an empty name.
        if (name.isEmpty()) continue;
        // Only the chosen delimiter is forbidden: "Betrag, EUR" passes with a semicolon but not
        // with a comma.
        if (name.contains(u'\n') || name.contains(n.trenner))
            throw InputError(QStringLiteral("Spaltenname „%1“ enthält das Trennzeichen oder einen Zeilenumbruch.").arg(name));
        // Case is ignored, so "Betrag" and "betrag" count as the same column.
        if (namen.contains(name, Qt::CaseInsensitive))
            throw InputError(QStringLiteral("Die Spalte „%1“ ist zwei Feldern zugeordnet.").arg(name));
        namen << name;
        n.spalten.insert(it.key(), name);
    }
    // Tested on the copy, where blank names are already dropped: a booking date mapped to spaces
    // counts as missing.
    if (!n.gueltig())
        throw InputError(QStringLiteral("Für die eigene Zuordnung sind die Spalten für Buchungsdatum und Betrag nötig."));
    db_connection([&](Connection &c) {
        begin_write(c);
        const QString alt = setting::BANK_CSV_ZUORDNUNG.get(c);
        const QString neu = n.toJson();
        // Saving an unchanged mapping writes neither the setting nor an audit entry.
        if (alt == neu) return;
        setting::BANK_CSV_ZUORDNUNG.set(c, neu);
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.details = QStringLiteral("%1: '%2' → '%3'").arg(setting::BANK_CSV_ZUORDNUNG.key, alt, neu);
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
}

// Empty fields still add their separator: name "A" and purpose "Miete" alone give "A  Miete ",
// with two spaces inside and one at the end.
QString BankZeile::volltext() const {
    return QStringList{gegenName, referenz, verwendungszweck, zusatzinfo}.join(u' ');
}

// Turns the stored code into the wording shown to users; other codes are returned as they are.
QString status_text(const QString &status) {
    if (status == u"zurueckgestellt") return QStringLiteral("zurückgestellt");
    if (status == u"kein_buchungsfall") return QStringLiteral("kein Buchungsfall");
    return status;
}

namespace {
// Shared by both queries below. zeile_aus reads these columns by name, so a new field has to be
// added in both places.
const char *kSpalten = "id, konto_iban, buchungsdatum, valutadatum, betrag_cent, richtung, gegen_name, gegen_iban, "
                       "referenz, verwendungszweck, zusatzinfo, end_to_end_id, mandats_id, rueckgabe_grund, bank_code, "
                       "status, status_grund, buchung_id, rechnung_id";

BankZeile zeile_aus(Query &q) {
    BankZeile z;
    z.id = q.integer("id");
    z.kontoIban = q.text("konto_iban");
    z.buchungsdatum = q.text("buchungsdatum");
    z.valutadatum = q.text("valutadatum");
    z.betrag = Decimal::from_cents(q.integer("betrag_cent"));
    // Anything other than "DBIT" is read as a credit.
    z.richtung = q.text("richtung") == u"DBIT" ? Richtung::Lastschrift : Richtung::Gutschrift;
    z.gegenName = q.text("gegen_name");
    z.gegenIban = q.text("gegen_iban");
    z.referenz = q.text("referenz");
    z.verwendungszweck = q.text("verwendungszweck");
    z.zusatzinfo = q.text("zusatzinfo");
    z.endToEndId = q.text("end_to_end_id");
    z.mandatsId = q.text("mandats_id");
    z.rueckgabeGrund = q.text("rueckgabe_grund");
    z.bankCode = q.text("bank_code");
    z.status = q.text("status");
    z.statusGrund = q.text("status_grund");
    z.buchungId = q.integer("buchung_id");
    z.rechnungId = q.integer("rechnung_id");
    return z;
}
} // namespace

// With nurOffen, lines set aside are included too, as they still await a decision. The id settles
// the order of lines with the same booking date.
QList<BankZeile> bank_zeilen(Connection &conn, bool nurOffen) {
    QList<BankZeile> r;
    Query q = conn.query(QStringLiteral("SELECT %1 FROM bank_zeilen %2 ORDER BY buchungsdatum, id")
                             .arg(QString::fromLatin1(kSpalten),
                                  nurOffen ? QStringLiteral("WHERE status IN ('offen','zurueckgestellt')") : QString()));
    while (q.next()) r << zeile_aus(q);
    return r;
}

// Finds a line whatever its status; an unknown id gives nullopt, not an error.
std::optional<BankZeile> bank_zeile(Connection &conn, qint64 id) {
    Query q = conn.query(QStringLiteral("SELECT %1 FROM bank_zeilen WHERE id = ?").arg(QString::fromLatin1(kSpalten)), {id});
    if (!q.next()) return std::nullopt;
    return zeile_aus(q);
}

} // namespace velmora::bank
