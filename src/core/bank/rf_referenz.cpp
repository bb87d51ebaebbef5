/*
 * Builds, checks and groups creditor references; building and checking both put "RF" and its two
 * digits behind the number and share mod97.
 */
#include "bank/rf_referenz.h"

namespace velmora::bank {
namespace {

/// The remainder modulo 97 of the text with letters as numbers (A = 10 …
/// Z = 35), as ISO 7064 MOD 97-10 reads it; -1 for other characters.
int mod97(const QString &s) {
    int rest = 0;
    for (QChar c : s) {
        int v;
        if (c >= u'0' && c <= u'9')
            v = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'Z')
            v = c.unicode() - u'A' + 10;
        else
            return -1;
        // A letter adds two decimal digits, hence the factor 100; reducing at each step keeps int
        // from overflowing.
        rest = (v >= 10 ? rest * 100 + v : rest * 10 + v) % 97;
    }
    return rest;
}

} // namespace

QString rf_referenz(const QString &rechnungsnr) {
    QString ref = rechnungsnr.trimmed().toUpper();
    ref.remove(u'-');
    if (ref.isEmpty() || ref.size() > 21) return {};
    const int r = mod97(ref + QStringLiteral("RF00"));
    if (r < 0) return {};
    // For "1", mod97("1RF00") is 24, which gives 74 and "RF741"; checking "1RF74" then leaves 1.
    // As r lies between 0 and 96, the result lies between 2 and 98 and may need the leading zero.
    return QStringLiteral("RF%1%2").arg(98 - r, 2, 10, QLatin1Char('0')).arg(ref);
}

bool rf_gueltig(const QString &referenz) {
    QString s = referenz.toUpper();
    s.remove(u' ');
    if (s.size() < 5 || s.size() > 25 || !s.startsWith(QStringLiteral("RF")) || !s[2].isDigit() || !s[3].isDigit())
        return false;
    return mod97(s.mid(4) + s.left(4)) == 1;
}

QString rf_gruppiert(const QString &referenz) {
    QString out;
    for (qsizetype i = 0; i < referenz.size(); i += 4) {
        // The last group may be shorter: "RF741" prints as "RF74 1".
        if (!out.isEmpty()) out += u' ';
        out += referenz.mid(i, 4);
    }
    return out;
}

} // namespace velmora::bank
