#pragma once

// Helpers for the monospaced report previews. Widths count characters
// (code points), so that umlauts and signs outside the Basic Multilingual
// Plane take one place each.

#include <QString>

namespace velmora::bericht {

/// Number of characters of the text.
qsizetype text_width(const QString &text);
/// Text followed by blanks up to n characters (never cut).
QString pad(const QString &text, qsizetype n);
/// Blanks before the text up to n characters (never cut).
QString rjust(const QString &text, qsizetype n);
/// 1234.5 → "1.234,50", as format_eur writes it without the sign "€" (the
/// previews put it after the aligned column).
QString num_plain(double value);
/// num_plain right-aligned in `width` characters.
QString num(double value, qsizetype width = 12);
/// A line of n copies of the character.
QString repeat(const QString &ch, int n);

} // namespace velmora::bericht
