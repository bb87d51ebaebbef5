#pragma once

#include "security/login.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// One master-data field of the settings page.
/// Master data stand on one line of the documents: a line break or other
/// control character in `wert` is refused ("{feld}: Zeilenumbrüche und
/// Steuerzeichen sind nicht erlaubt.", InputError).
void pruefe_einzeilig(const QString &feld, const QString &wert);

struct StammdatenFeld {
    QString key;
    QString label;
    int breite = 0;
    QString hinweis;
    int zeile = 0;
    int spalte = 0;
    bool pflicht = false;
    QString block; // "verein", "bank", "vorstand"
};

/// The master-data fields in save order (association, bank, board).
const QList<StammdatenFeld> &STAMMDATEN_FELDER();
/// The stored master data (absent keys as empty text), plus statuten_pfad.
QMap<QString, QString> load_stammdaten(Connection &conn);

/// Saves changed values (trimmed) with one audit entry per changed key in
/// field order, then the statutes path. Returns the number of changes.
/// Throws InputError "Vereinsname ist ein Pflichtfeld.".
int save_stammdaten(const UserRecord &user, const QMap<QString, QString> &werte, const QString &statutenPfad);
/// The information text after saving.
QString stammdaten_info();
/// The note above the settings for who may not change them (all but Admin
/// and Kassier, Recht::EinstellungenAendern).
QString einstellungen_nur_lesen_hinweis();

/// Copies the chosen statutes file into the receipts folder as "Statuten"
/// plus its extension (replacing an earlier copy of that name), with its
/// file times; returns the copy's path. Throws VereinError
/// "Datei konnte nicht kopiert werden:\n{error}".
/// Who may change the settings only (RechtError otherwise).
QString copy_statuten(const UserRecord &user, const QString &source);

/// The fiscal-year start: day text and month entry ("9 - September").
/// Throws InputError "Ungültiger Tag (1-28) oder Monat"; returns the
/// information text "Wirtschaftsjahr-Beginn: {day}.{month}.".
QString save_wj(const UserRecord &user, const QString &tagText, const QString &monatEintrag);
/// "1 - Jänner" … "12 - Dezember"
const QStringList &wj_monate();

struct SteuerFlags {
    bool kleinunternehmer = true;
    bool koestBefreit = true;
};
SteuerFlags load_steuer(Connection &conn);
/// Stores both flags with one audit entry per changed flag; returns the count.
int save_steuer(const UserRecord &user, const SteuerFlags &flags);

/// One setting as the command line shows and sets it.
struct EinstellungZeile {
    QString key;   // the stored key; "wj_start" for the fiscal-year start
    QString label; // the page's label without the required mark
    QString wert;
};

/// The settings the settings page edits: master data in field order, the
/// fiscal-year start ("TT.MM") and both tax flags ("1"/"0").
QList<EinstellungZeile> einstellungen_zeilen(Connection &conn);

/// Sets one of them through the page's own save (save_stammdaten, save_wj,
/// save_steuer: same checks, same audit entries). "wj_start" takes "TT.MM",
/// the flags "1"/"0" or "ja"/"nein". Throws InputError for an unknown key
/// or a bad value; returns the information text.
QString set_einstellung(const UserRecord &user, const QString &key, const QString &value);

/// Adds a payment type (trimmed; empty does nothing and returns false).
/// Throws InputError "Existiert bereits".
bool add_zahlungsart(const UserRecord &user, const QString &name);

/// The keys visible for a user (all without a stored choice; always with
/// "einstellungen").
QStringList get_menu_visibility(Connection &conn, qint64 userId);
/// Stores the keys, with "einstellungen", sorted, as a JSON array.
void save_menu_visibility(qint64 userId, const QStringList &keys);

/// Sets the legal acceptance back to "0" with its audit entry (Admin).
void reset_eula(const UserRecord &user);
/// "EULA v{version} akzeptiert am: {date}"
QString eula_line(Connection &conn);

/// The nine lines of the info card.
QStringList info_lines(Connection &conn);

} // namespace velmora
