/*
 * Turns an amount into German words by cutting its rounded decimal text at the point, spelling the
 * euro part and adding the cents as digits. The words are built in layers: below a hundred, below
 * a thousand, then thousands and rest joined by "tausend".
 */
#include "betrag_in_worten.h"

#include "db/formats.h"

namespace velmora {
namespace {

const char *const kEiner[] = {"", "ein", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"};
const char *const kZehner[] = {"zehn", "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
const char *const kDekaden[] = {"", "", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"};

// German puts the units before the tens: 42 becomes "zwei" + "und" + "vierzig". Zero gives an
// empty string, so 300 ends at "dreihundert".
QString unter_hundert(int n) {
    if (n == 0)
        return {};
    if (n < 10)
        return QString::fromUtf8(kEiner[n]);
    if (n < 20)
        return QString::fromUtf8(kZehner[n - 10]);
    const int z = n / 10, e = n % 10;
    if (e != 0)
        return QString::fromUtf8(kEiner[e]) + QStringLiteral("und") + QString::fromUtf8(kDekaden[z]);
    return QString::fromUtf8(kDekaden[z]);
}

// n must lie in 0 to 999, since h indexes kEiner, which ends at 9.
QString unter_tausend(int n) {
    QString r;
    const int h = n / 100;
    if (h != 0)
        r = QString::fromUtf8(kEiner[h]) + QStringLiteral("hundert");
    return r + unter_hundert(n % 100);
}

} // namespace

// Negative amounts count as zero and read "null Euro".
QString _betrag_in_worten(double betrag) {
    // the same rounding as the money format beside it (12.999 → 13.00)
    const QString rounded = amount_2dp(betrag < 0 ? 0.0 : betrag);
    const qsizetype dot = rounded.indexOf(u'.');
    const QString euroDigits = rounded.left(dot);
    const int cent = rounded.mid(dot + 1).toInt();

    QString words;
    if (euroDigits.size() > 6) {
        words = euroDigits; // a million and more: the digits
    } else {
        // At most six digits get here, so euro / 1000 stays within the 999 that unter_tausend
        // takes.
        const int euro = euroDigits.toInt();
        if (euro == 0)
            words = QStringLiteral("null");
        else if (euro < 1000)
            words = unter_tausend(euro);
        else
            words = unter_tausend(euro / 1000) + QStringLiteral("tausend") + unter_tausend(euro % 1000);
    }
    if (cent == 0)
        return words + QStringLiteral(" Euro");
    return words + QStringLiteral(" Euro und %1 Cent").arg(cent);
}

} // namespace velmora
