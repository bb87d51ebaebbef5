#pragma once

// Recipients and payments of the flat travel allowance, the year list and the
// data of the annual report. Every change checks the user's right, runs the
// limit check where it concerns a payment and commits with its audit entry.

#include "prae/prae.h"
#include "security/login.h"
#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// Refuses ("Keine Berechtigung für diese Aktion.") unless the user may work
/// with the travel allowances.
void require_prae_recht(const UserRecord &user);
bool has_prae_recht(const UserRecord &user);

// ---------------------------------------------------------------- recipients

struct PraeEmpfaenger {
    qint64 id = 0;
    QString vorname;
    QString nachname;
    QString geburtsdatum; // ISO or empty
    QString svnr;         // as entered; personal data: show masked unless needed in full
    QString adresse;
    QString plz;
    QString ort;
    QString funktion;
    bool aktiv = true;
    /// The member this recipient is (0: none); the GDPR deletion and
    /// anonymisation of the member reach the recipient through it.
    qint64 mitglied_id = 0;

    /// "{vorname} {nachname}"
    QString name() const;
    /// "{adresse}, {plz} {ort}" without leading or trailing commas and blanks;
    /// empty when nothing is left.
    QString adresszeile() const;
};

/// The social-insurance number with all but its last two characters hidden
/// ("••••••••56"); empty stays empty.
QString svnr_maskiert(const QString &svnr);

/// All recipients, active ones first, then by last and first name.
QList<PraeEmpfaenger> list_prae_empfaenger(Connection &conn);
/// The same for who may open the finance pages (RechtError for anyone else).
QList<PraeEmpfaenger> list_prae_empfaenger(const UserRecord &user, Connection &conn);
/// The recipients that may receive payments, by last and first name.
QList<PraeEmpfaenger> aktive_prae_empfaenger(Connection &conn);
/// One recipient; id 0 when there is none.
PraeEmpfaenger load_prae_empfaenger(Connection &conn, qint64 id);

/// A recipient as typed in the dialog or given on the command line.
struct PraeEmpfaengerInput {
    qint64 id = 0; // 0 = new recipient
    QString vorname;
    QString nachname;
    QString geburtsdatum; // TT.MM.JJJJ or empty
    QString svnr;
    QString funktion;
    QString adresse;
    QString plz;
    QString ort;
    bool aktiv = true;
    qint64 mitglied_id = 0; // the linked member, 0 = none
};

/// Creates or edits a recipient with its audit entry; returns its id.
/// A linked member must exist ("Mitglied nicht gefunden.").
/// Refused input throws InputError and writes nothing.
qint64 save_prae_empfaenger(const UserRecord &user, const PraeEmpfaengerInput &input);
/// "Empfänger angelegt:\n{name}" or "Empfänger aktualisiert:\n{name}".
QString prae_empfaenger_meldung(const PraeEmpfaengerInput &input);
/// Sets `aktiv` to 0 with its audit entry. Earlier payments stay.
void deactivate_prae_empfaenger(const UserRecord &user, qint64 id);

// ------------------------------------------------------------------ payments

struct PraeAuszahlung {
    qint64 id = 0;
    qint64 empfaenger_id = 0;
    QString empfaenger; // "{vorname} {nachname}"
    bool empfaenger_aktiv = true;
    QString datum; // ISO
    int einsatztage = 1;
    double betrag = 0; // as stored
    QString taetigkeit;
    QString veranstaltung;
    QString notiz;
    /// The expense booking of the payout while it is valid (0 / empty when
    /// there is none: booked by hand, saved before payouts were booked, or
    /// cancelled in the journal).
    qint64 buchung_id = 0;
    QString belegnr;
    qint64 zahlungsart_id = 0;

    /// The list's activity column: "{taetigkeit} ({veranstaltung})", either
    /// one alone, or empty.
    QString taetigkeit_text() const;
};

/// Every payment dated in the calendar year (recipients active or not),
/// newest date first.
QList<PraeAuszahlung> list_prae_auszahlungen(Connection &conn, int jahr);
/// The same for who may open the finance pages (RechtError for anyone else).
QList<PraeAuszahlung> list_prae_auszahlungen(const UserRecord &user, Connection &conn, int jahr);
/// One payment; id 0 when there is none.
PraeAuszahlung load_prae_auszahlung(Connection &conn, qint64 id);

/// A payment as typed: the texts are read and checked by core.
struct PraeAuszahlungInput {
    qint64 id = 0; // 0 = new payment
    qint64 empfaenger_id = 0;
    QString datum;       // TT.MM.JJJJ
    QString einsatztage; // whole number, empty = 1
    QString betrag;      // "," or "." as decimal point
    QString taetigkeit;
    QString veranstaltung;
    QString notiz;
    /// "als Ausgabe buchen": the payout is booked on 5450 in the same
    /// transaction, with this payment type (Kassa or Bank).
    bool als_ausgabe = true;
    qint64 zahlungsart_id = 0;
};

/// The input read and checked against the limits (nothing written).
struct PraeAuszahlungPruefung {
    qint64 empfaenger_id = 0;
    QString empfaenger;
    QString datum; // ISO
    int einsatztage = 1;
    double betrag = 0;
    PraeValidierung grenzen;
};

/// Reads the fields in the order of the dialog and runs the limit check of
/// the month, leaving the payment itself out when it is edited. Field errors
/// throw InputError with the dialog's texts ("Bitte einen Empfänger
/// auswählen.", "Ungültiges Datum (TT.MM.JJJJ).", "Ungültiger Betrag.",
/// "Ungültige Anzahl Einsatztage."); limit errors are returned, not thrown.
PraeAuszahlungPruefung pruefe_prae_auszahlung(Connection &conn, const PraeAuszahlungInput &input);

/// The live check line of the payment dialog, or an empty text when the
/// input is not complete enough to check.
struct PraeCheckLine {
    QString text;
    QString tone; // "danger", "warning" or "success"
};
PraeCheckLine prae_check_line(const PraeAuszahlungInput &input);

struct PraeSpeicherErgebnis {
    bool gespeichert = false;
    /// Limit warnings that need the user's confirmation (nothing written).
    QStringList warnungen;
    qint64 id = 0;
    /// "PRAE-Auszahlung erstellt.\n\nEmpfänger: …" after a save.
    QString meldung;
    /// The receipt number of the expense booked with it (empty: none new).
    QString belegnr;
};

/// Creates or edits a payment with its audit entry. The limit check runs in
/// the same transaction before the write: errors throw InputError (title
/// "PRAE-Grenzen überschritten", all errors one per line) and write nothing;
/// warnings write nothing either unless `warnungen_bestaetigt`, and come back
/// for the question. A new payment needs an active recipient.
PraeSpeicherErgebnis save_prae_auszahlung(const UserRecord &user, const PraeAuszahlungInput &input,
                                          bool warnungen_bestaetigt);
/// Deletes a payment for good, with its audit entry; its expense booking
/// is cancelled (Storno) in the same transaction.
void delete_prae_auszahlung(const UserRecord &user, qint64 id);
/// The question before deleting a payment; it names the booking that is
/// cancelled with it.
QString prae_loeschen_frage(const PraeAuszahlung &a);
/// The booking text of a payout: "PRAE {name}" and the activity.
QString prae_buchungstext(const QString &empfaenger, const QString &taetigkeit, const QString &veranstaltung);

// ---------------------------------------------------------- years and report

/// The years the page offers, newest first: every year that holds a
/// payment, the running year and the next.
QList<int> prae_jahre(Connection &conn, const QDate &today = QDate());

struct PraeMeldungZeile {
    qint64 empfaenger_id = 0;
    QString vorname;
    QString nachname;
    QString geburtsdatum; // ISO or empty
    QString svnr;         // in full: the report goes to the tax office
    QString adresse;      // the address line, empty when there is none
    qint64 einsatztage = 0;
    Decimal summe; // exact sum of the year's amounts
    bool aktiv = true;
};

struct PraeJahresmeldung {
    int jahr = 0;
    QString vereinsadresse;
    QString zvr_zahl;
    QList<PraeMeldungZeile> zeilen;
    Decimal gesamt;
};

/// One row per recipient with a payment dated in the year and a sum above 0,
/// active or not, by last then first name; the association's address and ZVR
/// number from the settings.
PraeJahresmeldung prae_jahresmeldung(Connection &conn, int jahr);
/// The same for who may open the finance pages (RechtError for anyone else):
/// it carries the social-insurance numbers.
PraeJahresmeldung prae_jahresmeldung(const UserRecord &user, Connection &conn, int jahr);

} // namespace velmora
