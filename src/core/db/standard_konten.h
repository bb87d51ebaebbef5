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
/// (129 accounts), in number order.
const std::vector<StandardKonto> &STANDARD_KONTEN();

} // namespace velmora
