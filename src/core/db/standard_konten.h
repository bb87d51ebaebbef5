#pragma once

#include <QString>

#include <vector>

namespace velmora {

struct StandardKonto {
    QString kontonr;
    QString bezeichnung;
    QString typ;
    QString kategorie;
};

/// The extended standard chart of accounts for Austrian associations
/// (130 accounts), in number order.
const std::vector<StandardKonto> &STANDARD_KONTEN();

/// The expense account a PRAE payout books on (number 5450).
inline const QString PRAE_KONTO_NR = QStringLiteral("5450");
inline const QString PRAE_KONTO_BEZEICHNUNG = QStringLiteral("Reiseaufwandsentschädigungen (PRAE)");

} // namespace velmora
