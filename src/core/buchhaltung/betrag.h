#pragma once

#include <QString>

#include <optional>

namespace velmora {

/// Reads an amount as written: blanks trimmed, "," taken as the decimal
/// point, "€" removed. Only plain decimal numbers ("12", "12.5", ".5", "-3")
/// are read; a thousands separator ("1.234,56"), an exponent or any other
/// text yields nothing. The value is returned as read, without rounding.
/// Used as is for amounts the program stored itself; what a user types goes
/// through lies_betrag.
std::optional<double> parse_betrag(const QString &text, bool removeEuro = true);

/// Every amount a user enters is below this (one billion euros).
inline constexpr double BETRAG_GRENZE = 1e9;

/// What lies_betrag found wrong, if anything.
enum class BetragFehler {
    Keiner,
    KeineZahl,      // not a plain decimal number
    ZuVieleStellen, // more than two digits after the decimal point
    ZuGross,        // 1,000,000,000 € or more (either sign)
};

struct GelesenerBetrag {
    BetragFehler fehler = BetragFehler::KeineZahl;
    double wert = 0;
    bool ok() const { return fehler == BetragFehler::Keiner; }
};

/// The one reader of amounts typed into a form or passed on the command
/// line: parse_betrag, then at most two decimal places as written ("12.345"
/// and "0,001" are refused: the user cannot have meant them as euros) and
/// less than one billion euros.
GelesenerBetrag lies_betrag(const QString &text, bool removeEuro = true);

/// The German message for a refused amount: the field's own message
/// `ungueltig` when the text is no number, otherwise the specific one.
QString betrag_meldung(BetragFehler fehler, const QString &text, const QString &ungueltig);

/// lies_betrag for a required amount greater than 0: returns the value or
/// throws InputError with `ungueltig` (not a number, 0 or negative) or the
/// specific message (too many decimal places, too large).
double positiver_betrag(const QString &text, const QString &ungueltig, bool removeEuro = true);
/// The same for an amount that may be 0 (a fee, a budget, an opening balance).
double nicht_negativer_betrag(const QString &text, const QString &ungueltig, bool removeEuro = true);

/// The shortest decimal text that reads back to the same double, always with
/// a decimal point ("500.0", "12345.67"), as amounts are kept in settings.
QString decimal_text(double value);

} // namespace velmora
