#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "db/hash_kette.h"
#include "util/heute.h"

namespace velmora {

class Connection;

/// A booking as the audit report lists it (samples, random choice).
struct PruefBuchung {
    qint64 id = 0;
    QString datum; // ISO
    QString belegnr;
    QString beschreibung;
    double betrag = 0;
    bool plus = false; // "EA" on an Einnahme or Aktiv account
    QString kontonr;
    QString kontoname;
    int belege = 0; // attachments
    bool storniert = false;
    /// "+1.234,50 €" or "-…" (a transfer always shows "-").
    QString betrag_text() const;
};

struct PruefStichprobe {
    qint64 id = 0;
    QString erstellt_am;
    bool geprueft = false;
    QString ergebnis;
    QString anmerkung;
    PruefBuchung buchung;
};

struct PruefAenderung {
    QString zeitpunkt, benutzer, aktion, details, feld, alter_wert, neuer_wert;
    /// details, or "feld: alt → neu" when the details are empty.
    QString detailtext() const;
};

struct PruefProjekt {
    QString name;
    double einnahmen = 0, ausgaben = 0;
    double ergebnis = 0; // exact income minus expenses
};

/// The figures of the audit report for a period; every amount is an exact sum.
struct Pruefbericht {
    QString von, bis;
    int buchungen = 0, ea = 0, um = 0, storniert = 0, belege = 0;
    double einnahmen = 0, ausgaben = 0, saldo = 0;
    QStringList luecken;   // of the calendar year of `von`
    QStringList doppelte;  // receipt numbers used more than once (cancelled included), sorted
    int aenderungen = 0;   // UPDATE, DELETE, STORNO in the period
    QList<PruefAenderung> neueste_aenderungen; // the ten newest, newest first
    QList<PruefStichprobe> stichproben;        // newest drawing first
    QList<PruefProjekt> projekte;              // active ones, by name
    int stichproben_ok() const;      // ergebnis exactly "OK"
    int stichproben_fehler() const;  // ergebnis exactly "FEHLER"
};

Pruefbericht pruefbericht(Connection &conn, const QString &von, const QString &bis);

/// What the printed report says about the hash chain: the check of the
/// whole book, and the fingerprint of the last entry written up to the end
/// of the period. Signed on paper, the fingerprint lets later auditors see
/// that none of the entries up to then was changed since. A booking dated
/// in the period but entered, cancelled or changed later stands after that
/// point of the log, so those are counted beside it.
struct PruefKette {
    KettenPruefung pruefung;
    QString fingerabdruck; // "3F2A-9C01-77DE-0B4C"; empty without chain
    QString bis;           // ISO
    int spaeterErfasst = 0;   // bookings of the period entered after its end
    int spaeterStorniert = 0; // cancelled after its end
    int spaeterGeaendert = 0; // otherwise changed after its end
    /// "Fingerabdruck zum {DD.MM.YYYY}: {fp}" or why there is none.
    QString fingerabdruck_text() const;
    /// What was done to the period's bookings after its end.
    QString nachtrag_text() const;
};
PruefKette pruefbericht_kette(Connection &conn, const QString &von, const QString &bis);

/// A random choice of at most `n` non-cancelled bookings of the period
/// (not stored), for the PDF when no samples were drawn.
QList<PruefBuchung> zufallsauswahl(Connection &conn, const QString &von, const QString &bis, int n = 10);

/// Whether a checked sample's result counts as in order ("OK", "I.O.", "IN ORDNUNG").
bool ergebnis_in_ordnung(const QString &ergebnis);

/// The preview text; `erstellt` is the time shown in its head.
QStringList pruefbericht_text(const Pruefbericht &p, const QString &vereinsname, const QString &wjLabel,
                              const QDateTime &erstellt = jetzt());

} // namespace velmora
