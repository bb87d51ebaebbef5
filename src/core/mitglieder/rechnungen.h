#pragma once

#include "buchhaltung/buchungen.h"
#include "security/login.h"
#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class Connection;

/// The right to keep invoices (Admin and Kassier), one function so that a
/// rights table can take it over.
void require_fakturierung(const UserRecord &user);

/// The VAT rates an invoice may carry.
const QList<int> &ust_saetze();

/// One position row as typed in the dialog.
struct PositionInput {
    QString bezeichnung;
    QString menge = QStringLiteral("1");
    QString einheit = QStringLiteral("Stk");
    QString einzelpreis;
};

/// The new-invoice dialog's fields as typed; the member by id.
struct RechnungInput {
    qint64 mitgliedId = 0; // 0 = none
    QString kundeName;
    QString kundeAdresse;
    QString kundeUid;
    QString datum;          // TT.MM.JJJJ
    QString leistungsdatum; // TT.MM.JJJJ or empty
    QString zahlungsziel = QStringLiteral("14");
    int ustSatz = 0;
    QList<PositionInput> positionen;
    QString notiz;
    qint64 kontoId = 0; // income account the payment books on; 0 = 4900
};

/// Net, VAT and gross of an invoice, exact to the cent.
struct RechnungSummen {
    Decimal netto;
    Decimal ust;
    Decimal brutto;
};

/// A quantity as typed ("2,5"): a number ≥ 0 with at most four decimals.
std::optional<Decimal> parse_menge(const QString &text);
/// A position's total: quantity × unit price, rounded half-up to the cent.
Decimal positionsbetrag(const Decimal &menge, const Decimal &einzelpreis);
/// The totals of rounded position totals; VAT rounded half-up to the cent.
RechnungSummen rechnung_summen(const QList<Decimal> &positionsbetraege, int ustSatz);
/// The dialog's live totals: rows whose quantity and price both read as
/// numbers count, others count 0.
RechnungSummen live_summen(const QList<PositionInput> &rows, int ustSatz);
/// "Netto: {netto}  |  USt ({satz}%): {ust}  |  Brutto: {brutto}"
QString summenzeile(const RechnungSummen &s, int ustSatz);
/// The totals line before anything was entered.
QString leere_summenzeile();

/// "RE-{year}-" and the number of the most recently inserted invoice of the
/// current calendar year plus one, at least four digits.
/// A number whose invoice was deleted with its member still counts.
QString naechste_rechnungsnr(Connection &conn, const QDate &today = QDate());
/// naechste_rechnungsnr, then onwards past numbers an older invoice already
/// holds: the number a new invoice gets.
QString freie_rechnungsnr(Connection &conn, const QDate &today);
/// Records the number of an invoice about to be deleted, so that it is
/// never given out again (call in the deleting transaction).
void merke_geloeschte_rechnungsnr(Connection &conn, const QString &rechnungsnr);

/// A customer address from member data: the street and "{plz} {ort}"
/// joined by ", ", empty parts left out.
QString kunden_adresse(const QString &adresse, const QString &plz, const QString &ort);

/// An active member as the invoice dialogs offer it.
struct MitgliedAuswahl {
    qint64 id = 0;
    QString mitgliedsnr;
    QString vorname;
    QString nachname;
    QString adresse; // kunden_adresse()
    QString label;   // "{mitgliedsnr} – {vorname} {nachname}"
};
/// Active members by last name then first name.
QList<MitgliedAuswahl> aktive_mitglieder_auswahl(Connection &conn);

struct GespeicherteRechnung {
    qint64 id = 0;
    QString rechnungsnr;
    QString kunde;
    double brutto = 0;
    QString faelligIso;
};

/// Checks in the dialog's order and saves the invoice, its positions and the
/// audit entry in one transaction. Throws InputError before writing.
GespeicherteRechnung save_rechnung(const UserRecord &user, const RechnungInput &input, const QDate &today = QDate());
/// "Rechnung {nr} erstellt.\n\nKunde: …\nBrutto: …\nFällig: …"
QString rechnung_gespeichert_text(const GespeicherteRechnung &r);

/// One row of the invoice list, typed.
struct RechnungZeile {
    qint64 id = 0;
    QString rechnungsnr;
    QString datum; // ISO
    QString kunde; // "[{mitgliedsnr}] {kunde_name}" or the name
    double brutto = 0;
    QString status;
    QString faellig; // ISO
};
/// All invoices, newest first.
QList<RechnungZeile> rechnungen_liste(Connection &conn);
/// The same for who may open the finance pages (RechtError for anyone else).
QList<RechnungZeile> rechnungen_liste(const UserRecord &user, Connection &conn);
QStringList rechnungen_spalten();
/// "📬 Offen", "✅ Bezahlt", "❌ Storniert"; other values unchanged.
QString rechnung_status_text(const QString &status);
QStringList rechnung_zellen(const RechnungZeile &r);

struct RechnungStatistik {
    int offen = 0;
    int bezahlt = 0;
    int storniert = 0;
    Decimal summeOffen;
    Decimal summeBezahlt;
};
RechnungStatistik rechnungen_statistik(Connection &conn);

/// One position of a stored invoice.
struct RechnungPosition {
    int posNr = 1;
    QString bezeichnung;
    double menge = 1;
    QString einheit;
    double einzelpreis = 0;
    double gesamtpreis = 0;
};

/// A stored invoice with its positions in pos_nr order.
struct RechnungDaten {
    qint64 id = 0;
    QString rechnungsnr;
    QString datum;
    QString leistungsdatum;
    QString kundeName;
    QString kundeAdresse;
    QString kundeUid;
    int zahlungszielTage = 14;
    QString faelligAm;
    QString status;
    double nettoSumme = 0;
    double ustSatz = 0;
    double ustBetrag = 0;
    double bruttoSumme = 0;
    QString notiz;
    qint64 buchungId = 0;
    qint64 mitgliedId = 0;
    QString bezahltAm;
    qint64 kontoId = 0; // 0 = not stored (invoices written before)
    QList<RechnungPosition> positionen;
};
std::optional<RechnungDaten> lade_rechnung(Connection &conn, qint64 id);
/// The same for who may open the finance pages (RechtError for anyone else).
std::optional<RechnungDaten> lade_rechnung(const UserRecord &user, Connection &conn, qint64 id);
/// The id of the invoice with exactly this number, or 0.
qint64 rechnung_id_fuer_nr(Connection &conn, const QString &rechnungsnr);
/// A quantity as its exact decimal text with up to four decimals and a
/// decimal point ("1", "2.5", "1.125").
QString menge_text(double menge);
/// The detail dialog's position line.
QString detail_positionszeile(const RechnungPosition &p);
/// The detail dialog's totals line (rate without decimals).
QString detail_summenzeile(const RechnungDaten &r);

/// A membership-fee invoice: one for a member whose only position is the
/// fee (its description begins with "Mitgliedsbeitrag" or "Jahresbeitrag").
/// Its payment books on 4000 Mitgliedsbeiträge.
bool ist_beitragsrechnung(qint64 mitgliedId, const QStringList &positionen);
/// The income accounts the invoice dialog offers: active, by number.
QList<KontoChoice> rechnung_konto_auswahl(Connection &conn);
/// The account the dialog proposes: 4900, else the first income account;
/// 0 when there is none.
qint64 standard_rechnungskonto(Connection &conn);
/// 4000 Mitgliedsbeiträge, else the proposed account.
qint64 beitragskonto(Connection &conn);
/// The income account a payment of this invoice books on: the stored one;
/// for an invoice without one, 4000 for a fee invoice, else 4900; else the
/// first income account. 0 when there is none.
qint64 einnahmekonto_fuer_rechnung(Connection &conn, const RechnungDaten &r);
/// The detail dialog's account line: "{kontonr} - {bezeichnung}" of the
/// account the payment books (or booked) on, "–" when there is none.
QString rechnung_konto_text(Connection &conn, const RechnungDaten &r);
/// The account a new invoice stores: 4000 for a fee invoice, else the
/// chosen active income account (0 = the proposed one). Throws InputError
/// for a chosen account that is no active income account.
qint64 rechnungskonto_fuer_neue(Connection &conn, qint64 mitgliedId, const QStringList &positionen, qint64 gewaehlt);

enum class Zahlungsweg { Bank, Kassa };
/// "Bank" or "Kassa".
QString zahlungsweg_name(Zahlungsweg z);

struct Zahlungseingang {
    QString rechnungsnr;
    QString belegnr;
    QString zahlungsart;
    qint64 buchungId = 0;
    QString datum; // ISO, the day the money came
};

/// Why a payment date cannot be booked (in the future, or outside the
/// years the books take); empty when it can.
QString zahlungsdatum_fehler(const QDate &zahlungstag);
/// The question before an advance payment (a payment date before the
/// invoice date); empty when the date needs none.
QString vorauszahlung_frage(const RechnungDaten &r, const QDate &zahlungstag);

/// Marks an open invoice paid on the day the money came (`zahlungstag`,
/// today when empty): one income booking on that date on the invoice's
/// income account, carrying the invoice number as its receipt number, the
/// invoice update and the audit entries, in one transaction. A date in the
/// future is refused; one before the invoice date only with
/// `vorauszahlung` set. Throws InputError (title "Hinweis" when the
/// invoice is not open) and writes nothing when it cannot book.
Zahlungseingang rechnung_bezahlt(const UserRecord &user, qint64 id, Zahlungsweg weg, const QDate &zahlungstag = QDate(),
                                 bool vorauszahlung = false);
/// "Rechnung {nr} als bezahlt markiert.\nEinnahme verbucht: {belegnr} ({art})\nZahlungsdatum: {TT.MM.JJJJ}"
QString bezahlt_text(const Zahlungseingang &z);

/// Cancels an open or paid invoice (a payment booking stays). Returns false
/// and writes nothing when the invoice is missing or already cancelled.
bool rechnung_storno(const UserRecord &user, qint64 id);

/// The association data an invoice PDF prints, read from the settings.
QMap<QString, QString> vereinsdaten_fuer_rechnung(Connection &conn);

/// After the PDF of an invoice was written: copies it into the receipts
/// directory as "{rechnungsnr}.pdf" (a failure is only logged) and writes
/// the EXPORT audit entry (a failure is only logged).
void rechnung_pdf_erstellt(const UserRecord &user, qint64 id, const QString &pdfPfad);

} // namespace velmora
