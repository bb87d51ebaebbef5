/*
 * Checks that Decimal takes a double by its shortest decimal text and from there on parses, adds
 * and rounds in decimal, so binary error doesn't reach amounts of money.
 */
#include "util/decimal.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Decimal, FromDoubleUsesShortestText) {
    EXPECT_EQ(Decimal::from_double(0.1 + 0.2).to_string(), "0.30000000000000004");
    EXPECT_EQ(Decimal::from_double(12.5).to_string(), "12.5");
    EXPECT_EQ(Decimal::from_double(1e-7).to_string(), "0.0000001");
    EXPECT_EQ(Decimal::from_double(-720.0).to_string(), "-720");
    EXPECT_EQ(Decimal::from_double(1e15).to_string(), "1000000000000000");
}

TEST(Decimal, RoundsHalfUpToCents) {
    EXPECT_EQ(Decimal::from_double(2.675).rounded(2).to_string(), "2.68"); // binary 2.67499… would round down
    EXPECT_EQ(Decimal::from_double(-2.675).rounded(2).to_string(), "-2.68");
    // Exactly half a cent rounds up. 0.0049 must give 0, which fails if it is first rounded to
    // 0.005 and then again.
    EXPECT_EQ(Decimal::from_double(0.005).cents(), 1);
    EXPECT_EQ(Decimal::from_double(0.0049).cents(), 0);
}

TEST(Decimal, ArithmeticIsExact) {
    // Starts at zero. Ten additions of 0.1 as doubles end at 0.9999999999999999, so equality with
    // 1 needs decimal addition.
    Decimal sum;
    for (int i = 0; i < 10; ++i)
        sum += Decimal::from_double(0.1);
    EXPECT_EQ(sum, Decimal::from_int(1));
    EXPECT_EQ(format_eur(Decimal::from_cents(123456)), "1.234,56 €");
    EXPECT_EQ(format_eur(Decimal::from_double(120.005)), "120,01 €");
}

TEST(Decimal, ParseRefusesGarbage) {
    Decimal d;
    for (const char *bad : {"", "abc", "1.2.3", "1e", "--1", "1,5"})
        EXPECT_FALSE(Decimal::parse(QString::fromLatin1(bad), d)) << bad;
    ASSERT_TRUE(Decimal::parse("1.5e2", d));
    EXPECT_EQ(d.to_string(), "150");
}
