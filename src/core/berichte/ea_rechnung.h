#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "util/decimal.h"

namespace velmora {

class Connection;

struct EaKonto {
    QString kontonr;
    QString bezeichnung;
    QString kategorie; // may be empty
    double summe = 0;
};

/// The accounts of one category in a section, with their sum.
struct EaKategorie {
    QString kategorie;
    QList<EaKonto> konten;
    double summe = 0;
};

struct EaAbschnitt {
    QString titel; // "EINNAHMEN" or "AUSGABEN"
    QList<EaKonto> konten; // by category, then number (binary text order); sums above 0 only
    double summe = 0;
    Decimal exakte_summe; // the exact sum behind `summe`
    /// The accounts grouped by consecutive category.
    QList<EaKategorie> kategorien() const;
};

/// The figures of the income/expense statement of a period. Every sum is
/// exact (see exakte_summe); the doubles hold the exact results.
struct EaRechnung {
    QString von, bis; // ISO, inclusive
    EaAbschnitt einnahmen;
    EaAbschnitt ausgaben;
    double ergebnis = 0; // income minus expenses (exact, as a double)
    bool ueberschuss = true; // the exact result is 0 or more: "ÜBERSCHUSS", else "FEHLBETRAG"
    double kassenstand = 0; // geldstand of "Kassa" at `bis`
    double bankstand = 0;   // geldstand of "Bank" at `bis`
    double geldvermoegen = 0; // their exact sum
};

EaRechnung ea_rechnung(Connection &conn, const QString &von, const QString &bis);

/// The monospaced preview, line by line.
QStringList ea_rechnung_text(const EaRechnung &r, const QString &vereinsname, const QString &wjLabel);

} // namespace velmora
