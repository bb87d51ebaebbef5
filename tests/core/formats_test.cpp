/*
 * Checks the written forms of money, dates, times and error messages against literal strings, so a
 * change of one character fails here. Formatting runs from a number, QVariant or ISO text to
 * German display text, and date parsing runs the other way. Refusals are tried through two doors:
 * parse_datum throws InputError, while try_parse_datum gives an empty string. No database is
 * opened; the SQLite exceptions are built by hand. One test changes the process-wide LC_NUMERIC
 * and has to put it back for the tests after it.
 */
#include "berichte/textformat.h"
#include "db/formats.h"
#include "util/decimal.h"
#include "util/errors.h"

#include <clocale>
#include <string>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace velmora;

TEST(FormatEur, Examples) {
    const struct {
        double in;
        const char *out;
    } cases[] = {
        {1234.5, "1.234,50 €"},       {0, "0,00 €"},         {-1234567.891, "-1.234.567,89 €"},
        {1000, "1.000,00 €"},         {0.5, "0,50 €"},       {-0.001, "-0,00 €"},
        {999.995, "1.000,00 €"},      {12.5, "12,50 €"},     {123456789.0, "123.456.789,00 €"},
        {100, "100,00 €"},            {-5, "-5,00 €"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_eur(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(FormatEur, EmptyValuesCountAsZero) {
    EXPECT_EQ(format_eur(QVariant()), QStringLiteral("0,00 €"));
    EXPECT_EQ(format_eur(QVariant(QString())), QStringLiteral("0,00 €"));
    EXPECT_EQ(format_eur(QVariant(12.345)), QStringLiteral("12,35 €"));
}

TEST(FormatDatum, IsoBecomesDisplayDateAndEverythingElseStays) {
    EXPECT_EQ(format_datum("2026-03-05"), "05.03.2026");
    EXPECT_EQ(format_datum("2026-3-5"), "05.03.2026");
    EXPECT_EQ(format_datum(""), "");
    // Text already in display form passes through, so formatting a value twice does no harm.
    EXPECT_EQ(format_datum("05.03.2026"), "05.03.2026");
    EXPECT_EQ(format_datum("2026-03-05 12:00:00"), "2026-03-05 12:00:00");
    EXPECT_EQ(format_datum("Unsinn"), "Unsinn");
}

TEST(ParseDatum, AcceptsDayMonthYear) {
    EXPECT_EQ(parse_datum("  5.3.2026 "), "2026-03-05");
    EXPECT_EQ(parse_datum("05.03.2026"), "2026-03-05");
    EXPECT_EQ(parse_datum("29.02.2024"), "2024-02-29");
}

TEST(ParseDatum, RefusesEverythingElse) {
    // 29.02.2026 fails where 29.02.2024 passes because 2026 is no leap year. The last entry is
    // 1.3.2026 in Arabic-Indic digits, which a Unicode-aware digit test would let through.
    for (const char *bad : {"05.03.26", "2026-03-05", "31.02.2026", "29.02.2026", "", "5..2026", "05.03.2026x",
                            "x05.03.2026", "05 .03.2026", "0.1.2026", "05.13.2026", "١.٣.٢٠٢٦"}) {
        EXPECT_THROW(parse_datum(QString::fromUtf8(bad)), InputError) << bad;
        EXPECT_TRUE(try_parse_datum(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
}

// A year of a typing error is refused and named as such. The years taken
// are those whose fiscal year can be opened, also when it begins in the
// calendar year before.
TEST(ParseDatum, RefusesTheYearOfATypingError) {
    EXPECT_EQ(parse_datum("01.01.1901"), "1901-01-01");
    EXPECT_EQ(parse_datum("31.12.9998"), "9998-12-31");
    for (const char *bad : {"31.12.1900", "01.03.1900", "01.03.0226", "31.12.9999", "01.01.0000"}) {
        EXPECT_TRUE(try_parse_datum(QString::fromLatin1(bad)).isEmpty()) << bad;
        try {
            parse_datum(QString::fromLatin1(bad));
            // Reached only when nothing was thrown. EXPECT_THROW would not do here, since the
            // message is compared too.
            ADD_FAILURE() << bad;
        } catch (const InputError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ungültiges Datum: '%1' – das Jahr muss zwischen 1901 und 9998 liegen")
                                       .arg(QString::fromLatin1(bad)));
        }
    }
}

// Qt takes the system's locale at start; under a German LC_NUMERIC the C
// library writes and reads "," — money must come out the same regardless.
TEST(FormatsTest, MoneyIsTheSameUnderAGermanNumberLocale) {
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_AT.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "keine deutsche Locale installiert";
    // The destructor restores the locale on every way out of the test, so the comma does not leak
    // into later tests.
    struct Restore {
        std::string l;
        ~Restore() { std::setlocale(LC_NUMERIC, l.c_str()); }
    } restore{before};
    EXPECT_EQ(format_eur(1234.5), QStringLiteral("1.234,50 €"));
    EXPECT_EQ(format_eur(-0.3), QStringLiteral("-0,30 €"));
    EXPECT_EQ(amount_2dp(1234.5), QStringLiteral("1234.50"));
    EXPECT_EQ(Decimal::from_double(12.5).to_double(), 12.5);
    EXPECT_EQ(Decimal::from_double(0.1).to_double(), 0.1);
}

// What a user can act on is said in German; anything else keeps its text.
TEST(ErrorText, DatabaseFailuresAUserCanActOnAreGerman) {
    // SQLITE_IOERR_WRITE is 778, that is 10 + 3 * 256; its low byte 10 is the primary code
    // SQLITE_IOERR, which selects the message.
    EXPECT_EQ(error_text(SQLite::Exception("database or disk is full", SQLITE_FULL)),
              "Der Datenträger ist voll – die Änderung wurde nicht gespeichert. Bitte Platz schaffen und erneut "
              "versuchen.");
    EXPECT_EQ(error_text(SQLite::Exception("file is not a database", SQLITE_NOTADB)),
              "Die Datenbank ist beschädigt oder keine Datenbank dieses Programms.");
    // an extended code counts as its primary one
    EXPECT_EQ(error_text(SQLite::Exception("disk I/O error", SQLITE_IOERR_WRITE)),
              "Lese- oder Schreibfehler des Datenträgers – die Änderung wurde nicht gespeichert.");
    EXPECT_EQ(error_text(SQLite::Exception("UNIQUE constraint failed: x.y", SQLITE_CONSTRAINT)),
              "UNIQUE constraint failed: x.y");
    EXPECT_EQ(error_text(VereinError("Datei fehlt")), "Datei fehlt");
}

// The previews and the change log write money and time as every page does.
TEST(Formats, PreviewAmountsAndChangeLogTimes) {
    const struct {
        double value;
        const char *text;
    } amounts[] = {{0, "0,00"}, {1234.5, "1.234,50"}, {-0.004, "0,00"}, {-1234567.891, "-1.234.567,89"}, {999, "999,00"}};
    for (const auto &a : amounts)
        EXPECT_EQ(velmora::bericht::num_plain(a.value), QString::fromUtf8(a.text)) << a.value;
    EXPECT_EQ(velmora::format_zeitpunkt("2027-12-31 14:30:05"), "31.12.2027 14:30:05");
    // A date without a time counts as other text here and stays in ISO form.
    for (const char *other : {"", "gestern", "2027-12-31"})
        EXPECT_EQ(velmora::format_zeitpunkt(QString::fromUtf8(other)), QString::fromUtf8(other));
}
