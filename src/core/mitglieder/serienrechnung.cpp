/*
 * Turns one template and a selection of members into a batch of invoices, and supplies the list
 * cells, filter, preview, question and summary around it. The typed input passes
 * pruefe_serien_input first, which yields parsed values or throws before the database is opened.
 * serien_rechnungen_erstellen then walks the active members inside one transaction and writes
 * invoice, position and audit entry for each selected one. A member that fails is undone alone and
 * noted in the result, whereas a stop through the progress callback undoes the whole batch. The
 * result object is what serien_zusammenfassung turns into text.
 */
#include "mitglieder/serienrechnung.h"

#include "buchhaltung/betrag.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/write_lock.h"
#include "mitglieder/rechnungen.h"
#include "util/errors.h"

#include <QRegularExpression>

#include <SQLiteCpp/Database.h>

namespace velmora {

// The batch walks this same list, so its sort order is also the order in which invoice numbers are
// handed out. The fields are read by position, so a column added to the SELECT must keep indexes 0
// to 8 in step.
QList<SerienMitglied> serien_mitglieder(Connection &conn) {
    QList<SerienMitglied> list;
    Query q = conn.query(QStringLiteral("SELECT id, COALESCE(mitgliedsnr, ''), vorname, nachname, COALESCE(adresse, ''), "
                                        "COALESCE(plz, ''), COALESCE(ort, ''), COALESCE(mitgliedsbeitrag, 0), "
                                        "COALESCE(beitrag_bezahlt_bis, '') FROM mitglieder WHERE status = 'aktiv' "
                                        "ORDER BY nachname, vorname"));
    // With no street on record the pattern "%1, %2 %3" gives ", 1010 Wien", which becomes "1010
    // Wien"; with all three parts empty nothing but comma and blanks is left, and the result is an
    // empty text.
    static const QRegularExpression rand(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    while (q.next()) {
        SerienMitglied m;
        m.id = q.integer(0);
        m.mitgliedsnr = q.text(1);
        m.name = QStringLiteral("%1 %2").arg(q.text(2), q.text(3));
        m.adresse = q.text(4);
        m.plz = q.text(5);
        m.ort = q.text(6);
        m.anzeigeAdresse = QStringLiteral("%1, %2 %3").arg(m.adresse, m.plz, m.ort).remove(rand);
        m.beitrag = q.real(7);
        m.bezahltBis = q.text(8);
        list << m;
    }
    return list;
}

QStringList serien_spalten() {
    return {QStringLiteral("☑"),       QStringLiteral("Nr."),       QStringLiteral("Name"),
            QStringLiteral("Adresse"), QStringLiteral("Beitrag €"), QStringLiteral("Bezahlt bis")};
}

QStringList serien_zellen(const SerienMitglied &m, bool ausgewaehlt) {
    // A missing fee was already read as 0 by the query, so NULL and 0 both end up as the dash.
    const bool keinBeitrag = Decimal::from_double(m.beitrag).is_zero();
    return {ausgewaehlt ? QStringLiteral("☑") : QStringLiteral("☐"),
            m.mitgliedsnr,
            m.name,
            m.anzeigeAdresse,
            keinBeitrag ? QStringLiteral("–") : amount_2dp(m.beitrag),
            m.bezahltBis.isEmpty() ? QStringLiteral("–") : format_datum(m.bezahltBis)};
}

bool serien_sichtbar(const SerienMitglied &m, const QString &suche, bool nurUnbezahlt, const QDate &today) {
    // Number and name are searched as one text without regard to case, so "12 an" finds number 12
    // with the name Anna.
    if (!suche.isEmpty() && !QStringLiteral("%1 %2").arg(m.mitgliedsnr, m.name).toLower().contains(suche.toLower()))
        return false;
    // ISO dates sort as text in date order, so a plain string comparison is enough. Someone paid
    // until today still counts as paid and is hidden; an empty date counts as unpaid and stays
    // visible.
    if (nurUnbezahlt && !m.bezahltBis.isEmpty() && !(m.bezahltBis < today.toString(Qt::ISODate)))
        return false;
    return true;
}

QString serien_auswahl_text(int n) {
    return n == 1 ? QStringLiteral("1 Mitglied ausgewählt") : QStringLiteral("%1 Mitglieder ausgewählt").arg(n);
}

QStringList serien_vorlagen() {
    return {QStringLiteral("Mitgliedsbeitrag"), QStringLiteral("Kursgebühr"), QStringLiteral("Jahresbeitrag"),
            QStringLiteral("Sonderbeitrag"), QStringLiteral("Benutzerdefiniert")};
}

// The names are compared with the exact texts of serien_vorlagen, so both must change together.
// Anything else, "Benutzerdefiniert" included, gives an empty description. The first word of the
// two yearly fees matters beyond display, because ist_beitragsrechnung recognises a fee by it.
VorlageWerte serien_vorlage(const QString &vorlage, int jahr) {
    const QString y = QString::number(jahr);
    if (vorlage == QStringLiteral("Mitgliedsbeitrag"))
        return {QStringLiteral("Mitgliedsbeitrag ") + y, QStringLiteral("Jahr")};
    if (vorlage == QStringLiteral("Kursgebühr"))
        return {QStringLiteral("Kursgebühr"), QStringLiteral("Kurs")};
    if (vorlage == QStringLiteral("Jahresbeitrag"))
        return {QStringLiteral("Jahresbeitrag ") + y, QStringLiteral("Jahr")};
    if (vorlage == QStringLiteral("Sonderbeitrag"))
        return {QStringLiteral("Sonderbeitrag"), QStringLiteral("Stk")};
    return {QString(), QStringLiteral("Stk")};
}

namespace {
/// The fixed amount as the preview reads it: not a number counts 0.
Decimal fix_oder_null(const QString &text) {
    // Half-typed text must not interrupt the preview, so it counts as 0 here, while the same text
    // makes pruefe_serien_input throw.
    const GelesenerBetrag v = lies_betrag(text);
    return v.ok() ? Decimal::from_double(v.wert) : Decimal();
}
} // namespace

QString serien_vorschau(const QList<SerienMitglied> &ausgewaehlt, Preisoption option, const QString &fixbetrag) {
    const int n = static_cast<int>(ausgewaehlt.size());
    if (n == 0)
        return QStringLiteral("Wählen Sie links Mitglieder aus.");
    Decimal total;
    if (option == Preisoption::Mitglied) {
        for (const auto &m : ausgewaehlt)
            total += Decimal::from_double(m.beitrag);
    } else {
        // The one amount applies to each selected member: 25,00 with three members shows 75,00.
        total = fix_oder_null(fixbetrag) * n;
    }
    return QStringLiteral("📋 %1 %2\n💰 Gesamtsumme: %3")
        .arg(QString::number(n), n == 1 ? QStringLiteral("Rechnung") : QStringLiteral("Rechnungen"), format_eur(total));
}

bool ist_beitragslauf(const SerienInput &in) {
    // The 1 merely stands for "has a member", since a fee invoice needs one and each invoice of a
    // batch is written for a member.
    return in.option == Preisoption::Mitglied || ist_beitragsrechnung(1, {in.bezeichnung});
}

// Stops at the first failing check, so the order of the blocks decides which message appears.
// Nothing is read from or written to the database here, which lets the dialog call it for the
// question before the batch.
SerienVorlage pruefe_serien_input(const SerienInput &in) {
    SerienVorlage v;
    v.anzahl = static_cast<int>(in.mitgliedIds.size());
    if (v.anzahl == 0)
        throw InputError(QStringLiteral("Bitte mindestens ein Mitglied auswählen."), QStringLiteral("Hinweis"));
    v.bezeichnung = in.bezeichnung.trimmed();
    if (v.bezeichnung.isEmpty())
        throw InputError(QStringLiteral("Bitte eine Bezeichnung eingeben."));
    v.datumIso = try_parse_datum(in.datum);
    if (v.datumIso.isEmpty())
        throw InputError(QStringLiteral("Ungültiges Datum (TT.MM.JJJJ)."));
    const QString ziel = in.zahlungsziel.trimmed();
    // Four digits at most keep toInt within range, and a sign or decimal comma is refused. 0 is
    // accepted and makes the invoice due on its own date.
    static const QRegularExpression ganz(QStringLiteral("^[0-9]{1,4}$"));
    if (ziel.isEmpty())
        v.zahlungsziel = 14;
    else if (ganz.match(ziel).hasMatch())
        v.zahlungsziel = ziel.toInt();
    else
        throw InputError(QStringLiteral("Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."));
    // Calendar days are added: 2025-01-31 with 14 days is due on 2025-02-14. The date was parsed
    // above, so it is valid at this point.
    v.faelligIso = QDate::fromString(v.datumIso, Qt::ISODate).addDays(v.zahlungsziel).toString(Qt::ISODate);
    if (!ust_saetze().contains(in.ustSatz))
        throw InputError(QStringLiteral("Ungültiger USt-Satz: erlaubt sind 0, 10, 13 und 20 %."));
    v.ustSatz = in.ustSatz;
    if (in.menge.trimmed().isEmpty()) {
        v.menge = Decimal::from_int(1);
    } else {
        const auto m = parse_menge(in.menge);
        // parse_menge accepts 0 as a quantity, so zero has to be refused separately.
        if (!m || m->is_zero())
            throw InputError(QStringLiteral("Menge ungültig: bitte eine Zahl größer als 0 eingeben (z.B. 1 oder 0,5)."));
        v.menge = *m;
    }
    v.einheit = in.einheit.trimmed().isEmpty() ? QStringLiteral("Stk") : in.einheit.trimmed();
    // The amount is read only when it will be used, so leftover text does not block a run on the
    // members' own fees. A blank amount stays 0, and the batch then reports each member as a
    // problem instead of invoicing.
    if (in.option == Preisoption::Fix && !in.fixbetrag.trimmed().isEmpty()) {
        const GelesenerBetrag f = lies_betrag(in.fixbetrag);
        const QString ungueltig = QStringLiteral("Fester Betrag ungültig: bitte einen Betrag wie 25,00 eingeben.");
        if (!f.ok())
            throw InputError(betrag_meldung(f.fehler, in.fixbetrag, ungueltig));
        v.fixbetrag = Decimal::from_double(f.wert);
    }
    return v;
}

QString serien_frage(const SerienVorlage &v) {
    return QStringLiteral("%1 %2 erstellen?\n\nPosition: %3\nDatum: %4\nFällig: %5")
        .arg(QString::number(v.anzahl), v.anzahl == 1 ? QStringLiteral("Rechnung") : QStringLiteral("Rechnungen"),
             v.bezeichnung, format_datum(v.datumIso), format_datum(v.faelligIso));
}

SerienErgebnis serien_rechnungen_erstellen(const UserRecord &user, const SerienInput &in, const QDate &today,
                                           const SerienFortschritt &fortschritt) {
    require_fakturierung(user);
    const SerienVorlage v = pruefe_serien_input(in);
    SerienErgebnis ergebnis;
    db_connection([&](Connection &c) {
        begin_write(c);
        // Read afresh inside the transaction, so fees, addresses and status are those of the
        // moment of writing, not those the dialog showed.
        const QList<SerienMitglied> liste = serien_mitglieder(c);
        // a fee run (the members' own fees, or a fee position) books on 4000
        // Mitgliedsbeiträge, every other run on the proposed account (4900)
        const qint64 konto = ist_beitragslauf(in)
                                 ? beitragskonto(c)
                                 : standard_rechnungskonto(c);
        // Counted in advance over active members only, so the total agrees with the steps
        // reported: five selected with one inactive gives four steps.
        int schritte = 0, schritt = 0;
        for (const SerienMitglied &m : liste)
            schritte += in.mitgliedIds.contains(m.id) ? 1 : 0;
        // A working copy from which each member met is struck off; what remains after the loop was
        // selected but is not in the active list.
        QSet<qint64> offen = in.mitgliedIds;
        for (const SerienMitglied &m : liste) {
            if (!offen.remove(m.id))
                continue;
            // Asked before the member's work begins, so a stop cannot leave a member half written.
            // After the last member there is no further question.
            if (fortschritt && !fortschritt(++schritt, schritte, m.name)) {
                c.rollback(); // all or nothing: the numbers stay free as well
                // Invoices and problems collected so far are dropped too, because their rows no
                // longer exist after the rollback.
                ergebnis = SerienErgebnis{};
                ergebnis.abgebrochen = true;
                return;
            }
            const Decimal preis = in.option == Preisoption::Mitglied ? Decimal::from_double(m.beitrag) : v.fixbetrag;
            // Zero and negative prices are noted before a number is drawn or a savepoint opened,
            // so such a member leaves no gap in the numbering.
            if (preis <= Decimal()) {
                ergebnis.probleme << QStringLiteral("%1: Kein Beitrag hinterlegt").arg(m.name);
                continue;
            }
            // A quantity of 0,5 at 25,00 gives 12,50 net; at 20 % that is 2,50 VAT and 15,00
            // gross.
            const Decimal netto = positionsbetrag(v.menge, preis);
            const RechnungSummen s = rechnung_summen({netto}, v.ustSatz);
            // each member in a savepoint: a failure drops that member's rows only
            c.raw().exec("SAVEPOINT serienrechnung");
            try {
                // The number follows from the invoices already inserted, so it must be drawn anew
                // per member and after the previous insert. Inside the savepoint, a failed
                // member's number becomes free again for the next.
                const QString nr = freie_rechnungsnr(c, today);
                c.exec(QStringLiteral("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, kunde_adresse, "
                                      "zahlungsziel_tage, faellig_am, netto_summe, ust_satz, ust_betrag, brutto_summe, "
                                      "mitglied_id, konto_id, erstellt_am, erstellt_von) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, jetzt(), ?)"),
                       {nr, v.datumIso, m.name, kunden_adresse(m.adresse, m.plz, m.ort), v.zahlungsziel, v.faelligIso,
                        s.netto.to_double(), static_cast<double>(v.ustSatz), s.ust.to_double(), s.brutto.to_double(),
                        m.id, konto > 0 ? QVariant(konto) : QVariant(), user.benutzername});
                // Must be read before the position is inserted, since that insert replaces the
                // last id.
                const qint64 id = c.lastInsertId();
                c.exec(QStringLiteral("INSERT INTO rechnungspositionen (rechnung_id, pos_nr, bezeichnung, menge, einheit, "
                                      "einzelpreis, gesamtpreis) VALUES (?, 1, ?, ?, ?, ?, ?)"),
                       {id, v.bezeichnung, v.menge.to_double(), v.einheit, preis.to_double(), netto.to_double()});
                audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("rechnungen"), id,
                          QStringLiteral("Serien-Rechnung %1 für %2: %3").arg(nr, m.name, format_eur(s.brutto)));
                // Released before the invoice joins the result, so a failing release still reaches
                // the handler and is not reported as created.
                c.raw().exec("RELEASE serienrechnung");
                ergebnis.rechnungen << SerienRechnung{id, nr, m.name, s.brutto};
            } catch (const std::exception &e) {
                // In SQLite, ROLLBACK TO undoes the rows but keeps the savepoint open; the RELEASE
                // after it closes it, or savepoints would pile up over the batch.
                c.raw().exec("ROLLBACK TO serienrechnung");
                c.raw().exec("RELEASE serienrechnung");
                ergebnis.probleme << QStringLiteral("%1: %2").arg(m.name, error_text(e));
                logger::log(LogLevel::Error, QStringLiteral("Serien-Rechnung Fehler: %1 – %2").arg(m.name, error_text(e)));
            }
        }
        // selected members that are not (or no longer) active get no invoice
        for (const qint64 id : std::as_const(offen)) {
            const QVariant name =
                c.scalar(QStringLiteral("SELECT vorname || ' ' || nachname FROM mitglieder WHERE id = ?"), {id});
            // No row for the id means the member is gone, which gets its own text with the id as
            // there is no name to show.
            ergebnis.probleme << (name.isValid() ? QStringLiteral("%1: Mitglied ist nicht aktiv").arg(name.toString())
                                                 : QStringLiteral("Mitglied %1: nicht gefunden").arg(id));
        }
        c.commit();
    });
    // The return inside the lambda leaves only the lambda, so the flag carries the stop out here
    // and skips the success log.
    if (ergebnis.abgebrochen) {
        logger::log(LogLevel::Info, QStringLiteral("Serien-Rechnungen abgebrochen: keine erstellt"));
        return ergebnis;
    }
    logger::log(LogLevel::Info, QStringLiteral("Serien-Rechnungen: %1 erstellt, %2 Fehler")
                                    .arg(ergebnis.rechnungen.size())
                                    .arg(ergebnis.probleme.size()));
    return ergebnis;
}

QString serien_zusammenfassung(const SerienErgebnis &e) {
    const int n = static_cast<int>(e.rechnungen.size());
    QStringList lines;
    lines << (n == 1 ? QStringLiteral("✅ 1 Rechnung erstellt") : QStringLiteral("✅ %1 Rechnungen erstellt").arg(n))
          << QString();
    if (n > 0) {
        Decimal total;
        for (const auto &r : e.rechnungen)
            total += r.brutto;
        lines << QStringLiteral("Gesamtsumme: %1").arg(format_eur(total)) << QString();
        // The lists are cut to keep the message short: seven invoices show five lines and "... und
        // 2 weitere". Problems are cut after three in the same way, while the totals still cover
        // all.
        for (int i = 0; i < n && i < 5; ++i)
            lines << QStringLiteral("  • %1: %2 – %3")
                         .arg(e.rechnungen[i].rechnungsnr, e.rechnungen[i].name, format_eur(e.rechnungen[i].brutto));
        if (n > 5)
            lines << QStringLiteral("  ... und %1 weitere").arg(n - 5);
    }
    const int m = static_cast<int>(e.probleme.size());
    if (m > 0) {
        lines << QString() << QStringLiteral("⚠️ %1 Fehler:").arg(m);
        for (int i = 0; i < m && i < 3; ++i)
            lines << QStringLiteral("  • %1").arg(e.probleme[i]);
        if (m > 3)
            lines << QStringLiteral("  ... und %1 weitere").arg(m - 3);
    }
    return lines.join(u'\n');
}

} // namespace velmora
