#pragma once

#include <QString>

namespace velmora {

/// The amount in German words, rounded to cents as format_eur rounds:
/// 1234.56 → "eintausendzweihundertvierunddreißig Euro und 56 Cent".
QString _betrag_in_worten(double betrag);

} // namespace velmora
