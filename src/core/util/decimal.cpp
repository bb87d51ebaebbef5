/*
 * Implements exact decimal arithmetic on a 128-bit integer that counts units of 10^-18. Text is
 * parsed straight into such units, and doubles take the same path through their shortest decimal
 * text. Rounding to places and to cents shares one integer division, so both treat halves alike.
 * Output goes back through plain text, also on the way to a double, while euro amounts are first
 * reduced to whole cents.
 */
#include "util/decimal.h"

#include "db/formats.h"

#include <charconv>
#include <cmath>
#include <string>

namespace velmora {
namespace {

constexpr __int128 pow10(int n) {
    __int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

constexpr __int128 kOne = pow10(Decimal::kScale);

__int128 round_div(__int128 value, __int128 divisor) {
    // half away from zero
    const __int128 q = value / divisor;
    // Division truncates toward zero and the remainder takes the sign of `value`. For -25 / 10, q
    // is -2 and r is -5; twice 5 reaches 10, so the result is -3.
    const __int128 r = value % divisor;
    if (r == 0)
        return q;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice >= divisor)
        return value < 0 ? q - 1 : q + 1;
    return q;
}

} // namespace

Decimal Decimal::from_cents(int64_t cents) { return raw(static_cast<__int128>(cents) * pow10(kScale - 2)); }
Decimal Decimal::from_int(int64_t units) { return raw(static_cast<__int128>(units) * kOne); }

// `out` is left untouched when the result is false. Surrounding blanks are ignored, but any other
// leftover character fails the whole text.
bool Decimal::parse(const QString &textIn, Decimal &out) {
    const std::string text = textIn.trimmed().toStdString();
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    std::string digits;
    int fracDigits = 0;
    bool seenPoint = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
            if (seenPoint)
                ++fracDigits;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        int expSign = 1;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expSign = text[i] == '-' ? -1 : 1;
            ++i;
        }
        if (i >= text.size())
            return false;
        int e = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            e = e * 10 + (text[i] - '0');
            // Stops long exponents before `e` can overflow.
            if (e > 400)
                return false;
        }
        exponent = expSign * e;
    }
    if (i != text.size())
        return false;
    // value = digits × 10^(exponent - fracDigits); bring it to 18 places.
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        out = Decimal();
        return true;
    }
    digits = digits.substr(first);
    // "12.5" gives the digits 125 with one decimal place, so shift is 17 and the result 125 ×
    // 10^17 units. The limit of 37 digits keeps the value within the 128-bit integer.
    const int shift = kScale + exponent - fracDigits;
    if (static_cast<int>(digits.size()) + shift > 37)
        return false; // too large for the representation
    __int128 mant = 0;
    int dropped = 0;
    if (shift < 0) {
        // keep the digits that survive, round half-up on the first dropped one
        dropped = -shift;
        // More dropped places than digits means less than a tenth of a unit, hence zero. With
        // equal counts the first digit still decides: "5e-19" rounds up to one unit.
        if (dropped > static_cast<int>(digits.size())) {
            out = Decimal();
            return true;
        }
    }
    const size_t keep = digits.size() - static_cast<size_t>(dropped);
    for (size_t k = 0; k < keep; ++k)
        mant = mant * 10 + (digits[k] - '0');
    if (dropped > 0 && digits[keep] >= '5')
        mant += 1;
    if (shift > 0)
        mant *= pow10(shift);
    // The sign is applied after rounding, so halves move away from zero on both sides.
    out = raw(neg ? -mant : mant);
    return true;
}

Decimal Decimal::from_double(double value) {
    // Infinity and NaN have no decimal form and become zero.
    if (!std::isfinite(value))
        return Decimal();
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    Decimal d;
    parse(QString::fromLatin1(buf, static_cast<int>(res.ptr - buf)), d);
    return d;
}

Decimal Decimal::rounded(int places) const {
    // For two places the unit is 10^16, so 1.005 counts as 100.5 units and becomes 1.01.
    const __int128 unit = pow10(kScale - places);
    return raw(round_div(m_units, unit) * unit);
}

int64_t Decimal::cents() const { return static_cast<int64_t>(round_div(m_units, pow10(kScale - 2))); }

double Decimal::to_double() const {
    // from_chars reads "." whatever the process locale says (strtod would
    // stop at the "." under a German LC_NUMERIC)
    const QByteArray text = to_string().toLatin1();
    double value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

QString Decimal::to_string() const {
    __int128 u = m_units < 0 ? -m_units : m_units;
    const __int128 whole = u / kOne;
    __int128 frac = u % kOne;
    std::string w;
    __int128 x = whole;
    // Runs at least once, so that a value below one still gets its "0" before the point.
    do {
        w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
        x /= 10;
    } while (x > 0);
    std::string f;
    if (frac > 0) {
        // Filled to all 18 places first, which keeps leading zeros: 0.05 must not turn into 0.5.
        // Only trailing zeros are cut.
        f.assign(kScale, '0');
        for (int k = kScale - 1; k >= 0; --k) {
            f[static_cast<size_t>(k)] = static_cast<char>('0' + static_cast<int>(frac % 10));
            frac /= 10;
        }
        while (!f.empty() && f.back() == '0')
            f.pop_back();
    }
    std::string s = (m_units < 0 ? "-" : "") + w + (f.empty() ? "" : "." + f);
    return QString::fromLatin1(s.c_str());
}

QString format_eur(const Decimal &amount) {
    // The cents are exact here; format through the double of the whole-cent
    // value, which printf renders exactly to two places.
    const int64_t c = amount.cents();
    // A small negative amount such as -0.004 rounds to 0 cents and loses its sign in the integer,
    // so the minus is put back.
    const bool negZero = c == 0 && amount.is_negative();
    QString s = format_eur(static_cast<double>(c) / 100.0);
    if (negZero && !s.startsWith(u'-'))
        s.prepend(u'-');
    return s;
}

} // namespace velmora
