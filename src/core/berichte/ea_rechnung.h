#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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
    QList<EaKonto> konten; // by category, then number (binary text order)
    double summe = 0;
    /// The accounts grouped by consecutive category.
    QList<EaKategorie> kategorien() const;
};

/// The figures of the income/expense statement of a period.
struct EaRechnung {
    QString von, bis; // ISO, inclusive
    EaAbschnitt einnahmen;
    EaAbschnitt ausgaben;
    double ergebnis = 0; // income minus expenses
    double kassenstand = 0;
    double bankstand = 0;
};

EaRechnung ea_rechnung(Connection &conn, const QString &von, const QString &bis);

/// The monospaced preview, line by line.
QStringList ea_rechnung_text(const EaRechnung &r, const QString &vereinsname, const QString &wjLabel);

} // namespace velmora
