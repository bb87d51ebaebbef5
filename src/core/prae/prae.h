#pragma once

#include "util/decimal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace velmora {

class Connection;

inline const Decimal PRAE_MAX_MONAT = Decimal::from_cents(72000);
inline const Decimal PRAE_MAX_TAG = Decimal::from_cents(12000);
/// Above this share of the monthly limit the check warns (648,00 €).
inline const Decimal PRAE_WARNSCHWELLE = Decimal::from_cents(64800);
inline constexpr int PRAE_MELDUNG_FRIST_MONAT = 2;
inline constexpr int PRAE_MELDUNG_FRIST_TAG = 28;

struct PraeValidierung {
    bool valid = true;
    QStringList warnings;
    QStringList errors;
    Decimal monat_summe;
    Decimal monat_rest;
};

/// Checks one payment against the daily and monthly limits. `datum` must be
/// a valid ISO date; `exclude_id` (> 0) is the payment being edited.
PraeValidierung validate_prae_auszahlung(Connection &conn, qint64 empfaenger_id, const QString &datum,
                                         double betrag, int einsatztage, qint64 exclude_id = 0);

struct PraeEmpfaengerStatistik {
    qint64 id = 0;
    QString name;
    Decimal jahres_summe;
    qint64 tage_gesamt = 0;
    qint64 anzahl = 0;
};

struct PraeStatistik {
    int jahr = 0;
    QList<PraeEmpfaengerStatistik> empfaenger;
    Decimal gesamt;
    int anzahl_empfaenger = 0;
};

PraeStatistik get_prae_statistik(Connection &conn, int jahr);

/// German month name and year, as in "März 2026".
QString prae_monat_text(int jahr, int monat);

} // namespace velmora
