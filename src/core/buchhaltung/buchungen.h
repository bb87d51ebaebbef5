#pragma once

#include "security/login.h"

#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class Connection;

/// One entry of an account chooser: its label and the account.
struct KontoChoice {
    QString label;
    qint64 id = 0;
    QString kontonr;
};

/// Active accounts of one kind ("Einnahme" or "Ausgabe"), labelled
/// "{number} - {name}", ordered by number.
QList<KontoChoice> ea_konto_choices(Connection &conn, const QString &art);
/// All active accounts, labelled "{number} - {name} [{type}]" (transfers).
QList<KontoChoice> um_konto_choices(Connection &conn);
/// The label of the account with this number among the choices, or empty.
QString choice_label_for_kontonr(const QList<KontoChoice> &choices, const QString &kontonr);

/// Payment type names in id order.
QStringList zahlungsart_namen(Connection &conn);
/// Names of the active projects in name order.
QStringList aktive_projekt_namen(Connection &conn);
inline const QString KEIN_PROJEKT = QStringLiteral("(kein Projekt)");

/// An entry of a plain chooser (payment type, project): the row's id and
/// the name shown.
struct Auswahl {
    qint64 id = 0;
    QString name;
};
/// Payment types in id order.
QList<Auswahl> zahlungsart_auswahl(Connection &conn);
/// Active projects in name order.
QList<Auswahl> aktive_projekt_auswahl(Connection &conn);
/// The id of the entry with this account number among the choices, or 0.
qint64 choice_id_for_kontonr(const QList<KontoChoice> &choices, const QString &kontonr);

/// What the booking form hands over: the typed texts and the chosen rows by
/// id (the labels are the form's business).
struct BuchungInput {
    QString art = QStringLiteral("Ausgabe"); // "Einnahme" or "Ausgabe"
    QString datumIso;                        // the date field's value (may be empty)
    QString datumText;                       // its text, read when the value is not a date
    qint64 kontoId = 0;                      // the chosen account; 0 when none
    QString betrag;
    QString belegnr;
    QString beschreibung;
    qint64 zahlungsartId = 0;                // 0 when none
    qint64 projektId = 0;                    // 0 for "(kein Projekt)"
    QString notiz;
    bool koestBefreit = true;
};

struct GespeicherteBuchung {
    qint64 id = 0;
    QString belegnr;
    double betrag = 0;
    QString art;
};

/// Validates in the form's order and saves the booking with its audit
/// entry on one connection. Throws InputError before writing anything.
GespeicherteBuchung save_buchung(const UserRecord &user, const BuchungInput &input);
/// The same on the caller's connection, inside the caller's transaction:
/// does not commit, so that a change that belongs to the booking (a bank
/// statement line marked as booked) commits with it.
GespeicherteBuchung save_buchung(Connection &conn, const UserRecord &user, const BuchungInput &input);

/// Where a cash booking would take the Kassa below zero: the day of the
/// lowest position from the booking's date on, and that position.
struct KassaImMinus {
    QString datum; // ISO
    Decimal stand;
};
/// For an expense paid in cash ("Kassa"): the lowest the cash position would
/// reach from the booking's date on, when it is below zero. Nothing for any
/// other booking, and for input the save would refuse anyway.
std::optional<KassaImMinus> kassa_im_minus(Connection &conn, const BuchungInput &input);
/// The question before such a booking is saved: a cash box cannot hold less
/// than nothing, so a booking is most likely missing.
QString kassa_im_minus_frage(const KassaImMinus &m);
/// "✅ Buchung {nr} gespeichert ({art} {amount})"
QString buchung_feedback(const GespeicherteBuchung &b);
/// "✅ Buchung {nr} gespeichert + {n} Beleg(e)"
QString buchung_feedback_belege(const GespeicherteBuchung &b, int belege);

struct UmbuchungInput {
    QString datum;    // DD.MM.YYYY as typed
    qint64 vonId = 0; // the account the amount leaves; 0 when none chosen
    qint64 anId = 0;  // the account it goes to
    QString betrag;
    QString beschreibung;
    QString belegnr;
};

GespeicherteBuchung save_umbuchung(const UserRecord &user, const UmbuchungInput &input);
QString umbuchung_feedback(const GespeicherteBuchung &b);
QString umbuchung_feedback_belege(const GespeicherteBuchung &b, int belege);

/// The default setting of a new booking's corporate-tax exemption.
bool koest_befreit_default(Connection &conn);

} // namespace velmora
