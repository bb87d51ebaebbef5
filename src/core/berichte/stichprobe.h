#pragma once

#include "security/login.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// One drawn booking with the row that records the drawing.
struct GezogeneBuchung {
    qint64 stichprobe_id = 0;
    qint64 buchung_id = 0;
    QString datum; // ISO
    QString belegnr;
    QString beschreibung;
    double betrag = 0;
    QString kontonr;
    QString kontoname;
    QString kontotyp;
    int belege = 0;
    bool zufluss() const; // Einnahme or Aktiv
    /// The card text: "⬆  05.03.2026  |  2026-0001  |  4000 Mitgliedsbeiträge  |  … | +10,00 € 📎1"
    QString kartentext() const;
};

/// Draws at most `anzahl` eligible bookings of the period at random (non-
/// cancelled "EA"), records one sample row each and the INSERT audit entry,
/// and commits. Draws nothing and records nothing when none is eligible.
QList<GezogeneBuchung> stichprobe_ziehen(Connection &conn, const QString &von, const QString &bis,
                                         const QString &benutzer, int anzahl = 10);
/// The same for who may audit, in the user's name (RechtError for anyone
/// else, before anything is drawn).
QList<GezogeneBuchung> stichprobe_ziehen(const UserRecord &user, Connection &conn, const QString &von,
                                         const QString &bis, int anzahl = 10);

/// "✅  {n} Buchungen gezogen – bitte mit Originalbelegen vergleichen:"
QString stichprobe_ueberschrift(int n);

/// The samples drawn earlier and not yet marked, of bookings dated within
/// the period, in drawing order: what the auditors still have to check.
QList<GezogeneBuchung> offene_stichproben(Connection &conn, const QString &von, const QString &bis);
/// "⏳  {n} früher gezogene Buchung(en) noch nicht geprüft:"
QString offene_stichproben_ueberschrift(int n);

/// Marks a sample as correct. Commits.
void stichprobe_ok(Connection &conn, qint64 stichprobe_id, const QString &benutzer);
/// Marks a sample as faulty with the remark (refused when empty). Commits.
void stichprobe_fehler(Connection &conn, qint64 stichprobe_id, const QString &benutzer, const QString &anmerkung);

/// The summary over all samples ever drawn.
QString stichprobe_zusammenfassung(Connection &conn);

/// One recorded sample with its booking and its result.
struct StichprobeZeile {
    qint64 id = 0;
    QString gezogenAm; // YYYY-MM-DD HH:MM:SS
    QString gezogenVon;
    QString datum; // the booking's, ISO
    QString belegnr;
    QString beschreibung;
    double betrag = 0;
    QString kontonr;
    QString kontoname;
    QString kontotyp;
    bool geprueft = false;
    QString ergebnis; // "", "OK", "FEHLER"
    QString anmerkung;
    QString geprueftVon;
    /// Nr., Gezogen am, Datum, Beleg-Nr., Konto, Beschreibung, Betrag (signed
    /// as on the card), Ergebnis ("offen" until marked), Anmerkung, Geprüft von
    QStringList cells() const;
};
/// The headings of cells().
QStringList stichprobe_spalten();

/// The samples of bookings dated within the period, in drawing order.
QList<StichprobeZeile> stichprobe_liste(Connection &conn, const QString &von, const QString &bis);

/// The newest sample of the booking with this receipt number; 0 if none.
qint64 stichprobe_id_for_belegnr(Connection &conn, const QString &belegnr);

/// Marks a sample as OK, or as faulty with the remark, as the page's card
/// buttons do (no audit entry). Only for users who may open the sample page
/// (RechtError). Throws InputError for an empty remark of a fault or an
/// unknown sample.
void stichprobe_markieren(const UserRecord &user, qint64 stichprobeId, bool ok, const QString &anmerkung = {});

} // namespace velmora
