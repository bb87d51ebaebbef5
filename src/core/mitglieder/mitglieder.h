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

/// Rights of the member register, one function each, so that a rights
/// table can take them over. Every role that sees the register may keep it.
void require_mitglieder_lesen(const UserRecord &user);
void require_mitglieder_bearbeiten(const UserRecord &user);

/// The status filter of the member list. The SQL condition comes from this
/// fixed mapping, never from user text.
enum class MitgliedFilter { Aktiv, Alle, Inaktiv, Ausgetreten };
/// "aktiv", "alle", "inaktiv", "ausgetreten" (any letter case) or nothing.
std::optional<MitgliedFilter> mitglied_filter_aus_text(const QString &text);
/// The selector's labels in order: "Aktiv", "Alle", "Inaktiv", "Ausgetreten".
QStringList mitglied_filter_labels();

/// One row of the member list, typed.
struct MitgliedZeile {
    qint64 id = 0;
    QString mitgliedsnr;
    QString titel;
    QString vorname;
    QString nachname;
    QString email;
    QString telefon;
    QString funktion;
    double beitrag = 0;
    QString status;
};

/// The list for a filter, by last name then first name.
QList<MitgliedZeile> mitglieder_liste(Connection &conn, MitgliedFilter filter);
/// "{titel} {vorname} {nachname}" trimmed, without title "{vorname} {nachname}".
QString mitglied_listenname(const MitgliedZeile &m);
/// "✅ Aktiv", "⏸ Inaktiv", "🚪 Austritt"; other values unchanged.
QString mitglied_status_text(const QString &status);
/// The headings of the member list.
QStringList mitglieder_spalten();
/// The cells of one row as the list shows them.
QStringList mitglied_zellen(const MitgliedZeile &m);

struct MitgliederStatistik {
    int aktiv = 0;
    int inaktiv = 0;
    int ausgetreten = 0;
    /// Sum of the fees of the active members, exact.
    Decimal beitraegeAktiv;
};
MitgliederStatistik mitglieder_statistik(Connection &conn);

/// "M-" and the number of the most recently created numbered member plus
/// one, at least four digits (M-0001, M-0010, M-10000).
/// The number of a member deleted under GDPR still counts.
QString naechste_mitgliedsnr(Connection &conn);
/// Records the number of a member about to be deleted, so that it is never
/// given out again (call in the deleting transaction).
void merke_geloeschte_mitgliedsnr(Connection &conn, const QString &mitgliedsnr);

/// The member dialog's fields as typed (dates TT.MM.JJJJ, fee as text).
struct MitgliedInput {
    QString anrede;
    QString titel;
    QString vorname;
    QString nachname;
    QString email;
    QString telefon;
    QString adresse;
    QString plz;
    QString ort;
    QString geburtsdatum;
    QString eintrittsdatum;
    QString funktion;
    QString beitrag;
    QString status = QStringLiteral("aktiv");
    QString notiz;
};

/// A stored member, all columns the program reads.
struct MitgliedDaten {
    qint64 id = 0;
    QString mitgliedsnr;
    QString anrede, titel, vorname, nachname, email, telefon, adresse, plz, ort;
    QString geburtsdatum, eintrittsdatum, austrittsdatum; // ISO or empty
    double beitrag = 0;
    QString beitragBezahltBis;
    QString status;
    QString funktion, notiz;
    QString erstelltAm, erstelltVon;
};

std::optional<MitgliedDaten> lade_mitglied(Connection &conn, qint64 id);
/// The id of the member with exactly this number, or 0.
qint64 mitglied_id_fuer_nr(Connection &conn, const QString &mitgliedsnr);
/// The dialog's prefill for editing: stored values that are not empty and
/// not 0; dates as TT.MM.JJJJ, the fee as a plain decimal number.
MitgliedInput mitglied_input_aus(const MitgliedDaten &m);

struct GespeichertesMitglied {
    qint64 id = 0;
    QString mitgliedsnr;
};

/// Creates (id 0) or edits a member with its audit entry in one
/// transaction. Throws InputError (nothing written) for refused input.
GespeichertesMitglied save_mitglied(const UserRecord &user, const MitgliedInput &input, qint64 id = 0);

/// Marks the member as left today (`today` for tests) with the audit entry
/// of the old status. Throws InputError when the member does not exist.
void mitglied_austritt(const UserRecord &user, qint64 id, const QDate &today = QDate());

} // namespace velmora
