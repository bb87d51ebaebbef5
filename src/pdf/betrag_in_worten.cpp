/*
 * Spells a money amount in German words, with the cents left as digits. The rounded decimal text
 * is cut at its dot, and the euro part is divided into billions, millions and a rest below a
 * million. Each group goes through helpers that build on one another from below a hundred upwards,
 * and the spelled groups are joined by blanks.
 */
#include "betrag_in_worten.h"

#include "db/formats.h"

#include <QStringList>

namespace velmora {
namespace {

const char *const kEiner[] = {"", "ein", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"};
const char *const kZehner[] = {"zehn", "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
const char *const kDekaden[] = {"", "", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"};

// Zero gives an empty string, so callers can append the result blindly: 1200 ends after
// "zweihundert".
QString unter_hundert(int n) {
    if (n == 0)
        return {};
    if (n < 10)
        return QString::fromUtf8(kEiner[n]);
    if (n < 20)
        return QString::fromUtf8(kZehner[n - 10]);
    // German puts the unit before the ten: 34 gives z = 3 and e = 4, "vierunddreißig".
    const int z = n / 10, e = n % 10;
    if (e != 0)
        return QString::fromUtf8(kEiner[e]) + QStringLiteral("und") + QString::fromUtf8(kDekaden[z]);
    return QString::fromUtf8(kDekaden[z]);
}

QString unter_tausend(int n) {
    QString r;
    const int h = n / 100;
    if (h != 0)
        r = QString::fromUtf8(kEiner[h]) + QStringLiteral("hundert");
    return r + unter_hundert(n % 100);
}

/// Below a million: "…tausend…" written as one word.
QString unter_million(int n) {
    if (n < 1000)
        return unter_tausend(n);
    return unter_tausend(n / 1000) + QStringLiteral("tausend") + unter_tausend(n % 1000);
}

/// A count of millions or billions before its noun: "eine Million",
/// "zwei Millionen", "einundzwanzig Millionen", "einhunderteine Millionen".
QString gross(int n, const char *einzahl, const char *mehrzahl) {
    if (n == 1)
        return QStringLiteral("eine ") + QString::fromUtf8(einzahl);
    QString zahl = unter_tausend(n);
    if (n % 100 == 1)
        zahl += u'e'; // the feminine noun: "hunderteine Millionen"
    return zahl + u' ' + QString::fromUtf8(mehrzahl);
}

} // namespace

QString _betrag_in_worten(double betrag) {
    // the same rounding as the money format beside it (12.999 → 13.00)
    const QString rounded = amount_2dp(betrag < 0 ? 0.0 : betrag);
    const qsizetype dot = rounded.indexOf(u'.');
    const QString euroDigits = rounded.left(dot);
    // Read as a whole number, so "05" becomes 5 and is written "5 Cent".
    const int cent = rounded.mid(dot + 1).toInt();

    QString words;
    // Twelve digits at most leave 999 billions, which keeps the table index in unter_tausend at 9
    // or below.
    if (euroDigits.size() > 12) {
        words = euroDigits; // a trillion and more: the digits
    } else {
        const qint64 euro = euroDigits.toLongLong();
        const int milliarden = static_cast<int>(euro / 1000000000);
        // 1234567890 splits into 1, 234 and 567890.
        const int millionen = static_cast<int>(euro / 1000000 % 1000);
        const int rest = static_cast<int>(euro % 1000000);
        QStringList teile;
        if (milliarden > 0)
            teile << gross(milliarden, "Milliarde", "Milliarden");
        if (millionen > 0)
            teile << gross(millionen, "Million", "Millionen");
        if (rest > 0)
            teile << unter_million(rest);
        // Below one euro no group is left: 0.50 reads "null Euro und 50 Cent".
        words = teile.isEmpty() ? QStringLiteral("null") : teile.join(u' ');
    }
    if (cent == 0)
        return words + QStringLiteral(" Euro");
    return words + QStringLiteral(" Euro und %1 Cent").arg(cent);
}

} // namespace velmora
