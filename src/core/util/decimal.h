#pragma once

#include <QString>

#include <compare>
#include <cstdint>

namespace velmora {

/// An exact decimal number with 18 places after the point, for money rules
/// that must not suffer binary rounding (limits, tax sums). Amounts stored
/// as binary floating point enter through their shortest decimal text, the
/// one that reads back to the same double.
class Decimal {
public:
    static constexpr int kScale = 18;

    constexpr Decimal() = default;
    static Decimal from_cents(int64_t cents);
    static Decimal from_int(int64_t units);
    /// The shortest decimal text of the double (as "0.30000000000000004").
    static Decimal from_double(double value);
    /// Reads "-12.345" or "1e-3"; digits beyond 18 places are rounded half-up.
    /// Returns false on anything else.
    static bool parse(const QString &text, Decimal &out);

    /// Rounded half-up (away from zero on .5) to the given number of places.
    Decimal rounded(int places) const;
    /// Whole cents, rounded half-up.
    int64_t cents() const;
    double to_double() const;
    /// Plain text without exponent and without trailing zeros ("12.5").
    QString to_string() const;

    Decimal operator+(const Decimal &o) const { return raw(m_units + o.m_units); }
    Decimal operator-(const Decimal &o) const { return raw(m_units - o.m_units); }
    Decimal operator-() const { return raw(-m_units); }
    Decimal operator*(int64_t k) const { return raw(m_units * k); }
    Decimal &operator+=(const Decimal &o) {
        m_units += o.m_units;
        return *this;
    }
    /// Exact quotient truncated to 18 places; use for display only.
    Decimal divided_by(int64_t k) const { return raw(m_units / k); }
    auto operator<=>(const Decimal &o) const { return m_units <=> o.m_units; }
    bool operator==(const Decimal &o) const { return m_units == o.m_units; }
    bool is_zero() const { return m_units == 0; }
    bool is_negative() const { return m_units < 0; }

private:
    static Decimal raw(__int128 u) {
        Decimal d;
        d.m_units = u;
        return d;
    }
    __int128 m_units = 0; // value × 10^18
};

/// format_eur of an exact decimal: rounded half-up to cents.
QString format_eur(const Decimal &amount);

} // namespace velmora
