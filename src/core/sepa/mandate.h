#pragma once

// SEPA mandates of the members: the signed permission to collect their
// fees by direct debit. A member can hold several; the reference is unique
// for the association, ignoring case.

#include "security/login.h"
#include "sepa/pain008.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class Connection;

enum class MandatStatus { Aktiv, Widerrufen, Verfallen };

/// What the mandate dialog and `mandate add` hand over.
struct MandatInput {
    qint64 mitgliedId = 0;
    QString referenz;     // empty: the proposal
    QDate unterschrieben; // the date of signature
    QString name;         // empty: the member's name
    QString iban;
    QString bic;          // may stay empty
    Sequenz sequenz = Sequenz::Erst;
};

struct Mandat {
    qint64 id = 0;
    qint64 mitgliedId = 0;
    QString mitgliedsnr;
    QString referenz;
    QDate unterschrieben;
    QString name, iban, bic;
    Sequenz sequenz = Sequenz::Erst;
    QDate zuletztVerwendet;
    QDate widerrufenAm;
    MandatStatus status = MandatStatus::Aktiv; // as of the day asked
};

/// Creates the table where it is missing.
void mandate_tabelle_anlegen(Connection &conn);

/// The proposed reference: the member number, a dash and the next running
/// number of that member's mandates ("M-0007-2").
QString mandatsreferenz_vorschlag(Connection &conn, qint64 mitgliedId);

/// Checks and stores a new mandate with its audit entry; returns its id.
/// Refused (InputError, nothing written): an unknown member, a reference
/// outside the SEPA set, over 35 characters or already taken (ignoring
/// case), no or a future signature date, an invalid IBAN or BIC.
qint64 mandat_anlegen(const UserRecord &user, const MandatInput &in, const QDate &heute = QDate());

/// Revokes the mandate on `am` (not before its signature, not in the
/// future); an entry records it. Refused for an unknown or already revoked
/// mandate.
void mandat_widerrufen(const UserRecord &user, const QString &referenz, const QDate &am, const QDate &heute = QDate());

/// The mandates (of one member, or all with 0), by member number and
/// signature; the status as of `heute`: revoked, or lapsed 36 months after
/// the last use (after the signature when never used).
QList<Mandat> mandate(const UserRecord &user, Connection &conn, qint64 mitgliedId = 0, const QDate &heute = QDate());

/// "aktiv", "widerrufen am 01.03.2026", "verfallen seit 10.01.2028".
QString mandat_status_text(const Mandat &m);
/// "Erstlastschrift", "Folgelastschrift", "letzte Lastschrift", "einmalig".
QString sequenz_text(Sequenz s);
/// The sequence typed on the command line: first, recurrent, final, one-off.
std::optional<Sequenz> sequenz_aus_text(const QString &text);

} // namespace velmora
