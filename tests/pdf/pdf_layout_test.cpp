/*
 * Checks the PDF layout by writing real files and reading their text back, next to plain string
 * checks of amounts in words and of the footer text. A test of a whole document makes a Document
 * for a path, fills a Story in reading order and hands both to build_with_footer; the page texts
 * can be read only after that call. The tests on page ends slide their content down in small steps
 * with a Spacer, so that the break falls at different places. They also count the cases in which
 * something really moved or split, because without a break near the content they would pass
 * without proving anything.
 */
#include "betrag_in_worten.h"
#include "layout/pdf_layout.h"
#include "layout/pdf_text.h"
#include "pdf_available.h"
#include "pdf_frame.h"
#include "pdf_tools.h"
#include "temp_data_dir.h"
#include "text_pdf.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::pdf;
using velmora::test::pdf_pages;
using velmora::test::pdf_text;
using velmora::test::qpdf_ok;

TEST(BetragInWorten, WritesEveryAmountOfTheTable) {
    // The amounts sit where German number words change form. A one is "ein" before Euro but "eine"
    // before Million and Milliarde, so 101 gives "einhundertein Euro" and 101000000
    // "einhunderteine Millionen Euro". Cents stay in digits without a leading zero, as 0.07 shows,
    // and vanish when they are zero. 12.999 is nearest to 13.00, so the rounding has to carry into
    // the euros and leave no cents.
    const struct {
        double amount;
        const char *words;
    } cases[] = {
        {0, "null Euro"},
        {1, "ein Euro"},
        {0.5, "null Euro und 50 Cent"},
        {0.07, "null Euro und 7 Cent"},
        {17, "siebzehn Euro"},
        {21, "einundzwanzig Euro"},
        {30, "dreißig Euro"},
        {100, "einhundert Euro"},
        {101, "einhundertein Euro"},
        {1000, "eintausend Euro"},
        {1001, "eintausendein Euro"},
        {1234.56, "eintausendzweihundertvierunddreißig Euro und 56 Cent"},
        {12345, "zwölftausenddreihundertfünfundvierzig Euro"},
        {999999, "neunhundertneunundneunzigtausendneunhundertneunundneunzig Euro"},
        {1000000, "eine Million Euro"},
        {1000001, "eine Million ein Euro"},
        {1200000, "eine Million zweihunderttausend Euro"},
        {2500000.5, "zwei Millionen fünfhunderttausend Euro und 50 Cent"},
        {21000000, "einundzwanzig Millionen Euro"},
        {101000000, "einhunderteine Millionen Euro"},
        {999999999.99, "neunhundertneunundneunzig Millionen neunhundertneunundneunzigtausendneunhundertneunundneunzig "
                       "Euro und 99 Cent"},
        {1000000000, "eine Milliarde Euro"},
        {2003004005, "zwei Milliarden drei Millionen viertausendfünf Euro"},
        {12.999, "dreizehn Euro"},
        {19.99, "neunzehn Euro und 99 Cent"},
    };
    // The words hold umlauts and ß as UTF-8 bytes, hence fromUtf8. The amount is printed on
    // failure to tell which row broke.
    for (const auto &c : cases)
        EXPECT_EQ(_betrag_in_worten(c.amount), QString::fromUtf8(c.words)) << c.amount;
}

// GoogleTest builds a new fixture object for each test, so each one writes its PDFs through its
// own TempDataDir.
class PdfTest : public ::testing::Test {
protected:
    velmora::test::TempDataDir dir;
};

TEST_F(PdfTest, LongTableBreaksAcrossPagesWithoutRepeatedHeaderAndEveryPageHasItsFooter) {
    const QString path = dir.file("tabelle.pdf");
    Document doc = _build_doc_with_watermark(path);
    const StandardStyles &st = standard_styles();
    Story story;
    story.push_back(Paragraph("<b>Mein Verein</b>", st.title));
    // Paragraph reads markup: &amp; has to come back as a plain & and the tags must not show up in
    // the text. The symbols check that characters outside Latin-1 survive the way into the PDF and
    // back.
    story.push_back(Paragraph("Liste &amp; Test mit ⚓ ✓ ✗ → und <i>kursiv</i>", st.body));
    QList<QList<Cell>> rows{{"Kopfspalte", "Betrag"}};
    for (int i = 1; i <= 150; ++i)
        rows.append({QStringLiteral("Zeile %1").arg(i), QStringLiteral("%1,00 €").arg(i)});
    auto t = make_table(rows, {200, 90});
    t->font(all_cells(), 9).font(row(0), 9, true).fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 1, pdf_colors::DARK_RULE).align(col(1), Align::Right).padding(all_cells(), 3, 3);
    story.push_back(t);
    // doc is still in scope when the file is read below, so build_with_footer must have finished
    // the file by the time it returns its page count.
    const int pages = build_with_footer(doc, story);
    ASSERT_GE(pages, 3);

    QString msg;
    EXPECT_TRUE(qpdf_ok(path, &msg)) << msg.toStdString();
    const QStringList text = pdf_pages(path);
    // This has to stop the test on a mismatch, since the loop below indexes text by page number.
    ASSERT_EQ(text.size(), pages);
    // simplified() folds runs of blanks and line breaks, so the footer is expected here with
    // single blanks around "|". The page index starts at 0, the printed page number at 1.
    for (int p = 0; p < pages; ++p)
        EXPECT_TRUE(text[p].simplified().endsWith(
            QStringLiteral("⚓ Erstellt mit VelmoraVerein v6.1.0 | https://www.velmora.example | Seite %1").arg(p + 1)))
            << text[p].toStdString();
    const QString all = text.join("\n");
    // This table sets no repeatRows, so its header may appear on the first page of the table only.
    EXPECT_EQ(all.count("Kopfspalte"), 1);
    EXPECT_TRUE(all.contains("Liste & Test mit ⚓ ✓ ✗ → und kursiv"));
    // arg() replaces both %1 markers, so row 7 must read "Zeile 7", blank space, "7,00 €". The
    // blank space after the number keeps "Zeile 1" from matching "Zeile 10".
    for (int i = 1; i <= 150; ++i)
        EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("Zeile %1\\s+%1,00 €").arg(i)))) << i;
}

namespace {
/// The pages of a document that begins `above` points down the page with
/// `lead` (nothing when null), then a table of five rows and, with `total`,
/// a sum row and, with `closing`, that line below the table.
QStringList pages_below(const QString &path, int above, FlowablePtr lead, bool total, FlowablePtr closing = nullptr) {
    Document doc = _build_doc_with_watermark(path);
    Story story;
    story.push_back(Spacer(above));
    if (lead)
        story.push_back(lead);
    QList<QList<Cell>> rows{{"Konto", "Betrag"}};
    for (int i = 1; i <= 5; ++i)
        rows.append({QStringLiteral("Zeile %1").arg(i), QStringLiteral("%1,00 €").arg(i)});
    // The sum fits the rows above it: 1 + 2 + 3 + 4 + 5 = 15.
    if (total)
        rows.append(QList<Cell>{QStringLiteral("SUMME"), QStringLiteral("15,00 €")});
    auto table = make_table(rows, {200, 90});
    // WithClosing ties the gap and the closing line to the table as one flowable. Pushed into the
    // story separately, they would not be bound to the table's last rows.
    story.push_back(closing ? WithClosing(table, {Spacer(mm(5)), closing}) : table);
    build_with_footer(doc, story);
    return pdf_pages(path);
}
} // namespace

// Wherever the page ends, a section heading stands on the page of its
// table's first rows, never alone at the foot of the page before.
TEST_F(PdfTest, AHeadingNeverStandsAloneAtTheFootOfAPage) {
    const StandardStyles &st = standard_styles();
    int moved = 0;
    // Steps of 6 points from 560 to 758 give 34 documents, from ones with more room below the
    // spacer to ones with less.
    for (int above = 560; above <= 760; above += 6) {
        const QStringList pages = pages_below(dir.file(QStringLiteral("kopf_%1.pdf").arg(above)), above,
                                              KeepWithNext(Paragraph("<b>AUSGABEN</b>", st.h3), mm(18)), false);
        // A page without the heading passes at once; a page with it must also hold the first data
        // row, so a table header row alone is not enough.
        for (const QString &page : pages)
            EXPECT_TRUE(!page.contains("AUSGABEN") || page.contains("Zeile 1")) << above;
        // Adds 1 when the heading was pushed off the first page. The size is tested first, so
        // pages[0] is not touched on an empty list.
        moved += pages.size() > 1 && !pages[0].contains("AUSGABEN");
    }
    EXPECT_GT(moved, 0) << "no case reached the foot of the page";
}

// Wherever the page ends, a table's last row (its total) never stands alone
// at the top of the next page.
TEST_F(PdfTest, ATotalRowNeverStandsAloneOnANewPage) {
    int split = 0;
    for (int above = 560; above <= 740; above += 6) {
        const QStringList pages = pages_below(dir.file(QStringLiteral("summe_%1.pdf").arg(above)), above, nullptr, true);
        // The sum row has to take at least the last data row along to its page.
        for (const QString &page : pages)
            EXPECT_TRUE(!page.contains("SUMME") || page.contains("Zeile 5")) << above;
        // Counts only real splits, with the first row on page one and the sum on a later page. A
        // table that moved as a whole does not count, as it says nothing about where rows are
        // parted.
        split += pages.size() > 1 && pages[0].contains("Zeile 1") && !pages[0].contains("SUMME");
    }
    EXPECT_GT(split, 0) << "no case split the table";
}

// Wherever the page ends, a closing line (the balance below a cash book)
// stands on the page of its table's last rows, never alone on a new page.
TEST_F(PdfTest, AClosingLineNeverStandsAloneOnANewPage) {
    const StandardStyles &st = standard_styles();
    int carried = 0;
    for (int above = 560; above <= 760; above += 6) {
        const QStringList pages = pages_below(dir.file(QStringLiteral("stand_%1.pdf").arg(above)), above, nullptr, true,
                                              Paragraph("<b>ENDSTAND</b>", st.body));
        int seen = 0;
        for (const QString &page : pages) {
            seen += page.count("ENDSTAND");
            // The closing line needs both the sum and the row before it on its page, so when it
            // does not fit, these two rows have to move with it.
            EXPECT_TRUE(!page.contains("ENDSTAND") || (page.contains("Zeile 5") && page.contains("SUMME"))) << above;
        }
        // Moving rows to another page must neither drop nor repeat anything: the closing line and
        // each of the five rows appear exactly once over all pages.
        EXPECT_EQ(seen, 1) << above;
        const QString all = pages.join("\n");
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(all.count(QStringLiteral("Zeile %1").arg(i)), 1) << above;
        carried += pages.size() > 1 && pages[0].contains("Zeile 1") && !pages[0].contains("SUMME");
    }
    EXPECT_GT(carried, 0) << "no case carried rows over to the closing line";
}

// Wherever the page ends, a paragraph leaves at least two of its lines on
// each page it spans; one of three lines never breaks at all.
TEST_F(PdfTest, NoLineOfAParagraphStandsAloneOnAPage) {
    const StandardStyles &st = standard_styles();
    int split = 0;
    for (int above = 600; above <= 760; above += 4) {
        const QString path = dir.file(QStringLiteral("absatz_%1.pdf").arg(above));
        Document doc = _build_doc_with_watermark(path);
        // With at least two lines on each side of a break, three lines cannot be split, as 2 + 1
        // leaves one alone. Six lines can, for example as 2 + 4 or 3 + 3. The short paragraph
        // comes first, so both meet the page end at different spacer heights.
        Story story{Spacer(above), Paragraph("Kurz1<br/>Kurz2<br/>Kurz3", st.body),
                    Paragraph("Lang1<br/>Lang2<br/>Lang3<br/>Lang4<br/>Lang5<br/>Lang6", st.body)};
        build_with_footer(doc, story);
        const QStringList pages = pdf_pages(path);
        for (const QString &page : pages) {
            const int kurz = page.count(QRegularExpression("Kurz[1-3]"));
            const int lang = page.count(QRegularExpression("Lang[1-6]"));
            EXPECT_TRUE(kurz == 0 || kurz == 3) << above << ": " << kurz;
            EXPECT_TRUE(lang == 0 || lang >= 2) << above << ": " << lang;
            // Counts pages holding just a part of the long paragraph, so one split over two pages
            // adds 2. The final check only needs the sum to be above zero.
            split += lang > 0 && lang < 6;
        }
    }
    EXPECT_GT(split, 0) << "no case split the long paragraph";
}

TEST_F(PdfTest, RepeatedHeaderStandsAtTheTopOfEveryPageAndNeverAloneAtTheFoot) {
    const QString path = dir.file("wiederholt.pdf");
    Document doc = _build_doc_with_watermark(path);
    const double frameHeight = doc.frame().pageHeight() - doc.frame().top - doc.frame().bottom;
    Story story;
    // room for the header row alone, not for the header and one row
    story.push_back(Spacer(frameHeight - 20));
    QList<QList<Cell>> rows{{"Kopfspalte", "Betrag"}};
    for (int i = 1; i <= 150; ++i)
        rows.append({QStringLiteral("Zeile %1").arg(i), QStringLiteral("%1,00 €").arg(i)});
    auto t = make_table(rows, {200, 90});
    t->repeatRows(1).font(all_cells(), 9).font(row(0), 9, true).padding(all_cells(), 3, 3).align(col(1), Align::Right);
    story.push_back(t);
    const int pages = build_with_footer(doc, story);
    ASSERT_GE(pages, 4);
    EXPECT_TRUE(qpdf_ok(path));
    const QStringList text = pdf_pages(path);
    ASSERT_EQ(text.size(), pages);
    EXPECT_FALSE(text[0].contains("Kopfspalte")) << text[0].toStdString();
    // Starts at the second page, because the first holds only the spacer and the footer.
    for (int p = 1; p < pages; ++p) {
        const QStringList lines = text[p].split(u'\n', Qt::SkipEmptyParts);
        // first() needs a line to return, so an empty page must end the test here.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first().simplified(), "Kopfspalte Betrag") << p;
        EXPECT_EQ(text[p].count("Kopfspalte"), 1) << p;
    }
    const QString all = text.join("\n");
    // Exactly one match for each row shows that the repeated header neither pushes a row out nor
    // makes one print twice at a page break.
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("Zeile %1\\s+%1,00 €").arg(i))), 1) << i;
}

TEST_F(PdfTest, TextPdfPrintsLinesLiterallyAndKeepsColumns) {
    const QString path = dir.file("text.pdf");
    // The tags and the bare & would be markup in a Paragraph; here they must be printed as they
    // stand.
    const QString report = "Konto      Betrag\n<b>fett?</b> & Co    12,00 €\n    eingerückt    1.234,50 €";
    EXPECT_EQ(_text_to_pdf(path, report, "Mein Verein", "Kassabuch"), path);
    EXPECT_TRUE(qpdf_ok(path));
    const QString text = pdf_text(path);
    EXPECT_TRUE(text.contains("Mein Verein"));
    // The pattern fixes only the form of the date and time, so the result does not depend on the
    // clock.
    EXPECT_TRUE(text.contains(QRegularExpression("Kassabuch – erstellt am \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d")));
    const QStringList lines = velmora::test::pdf_lines(path);
    EXPECT_TRUE(lines.contains("<b>fett?</b> & Co 12,00 €")) << text.toStdString();
    EXPECT_TRUE(lines.contains("eingerückt 1.234,50 €"));
    EXPECT_TRUE(dir.logText().contains("Text-PDF exportiert: " + path));

    // without an association name the subtitle is the first line
    const QString path2 = dir.file("ohne.pdf");
    _text_to_pdf(path2, "x", QString(), "Vermögensübersicht");
    EXPECT_TRUE(pdf_text(path2).trimmed().startsWith("Vermögensübersicht – erstellt am"));
}

// A word longer than its cell breaks after hyphens and, where none fits,
// between characters; no line is wider than the cell and no character is lost.
TEST_F(PdfTest, ALongWordWithHyphensStaysInsideItsCell) {
    // The writer serves only as the device that text is measured for; nothing is drawn. It is
    // declared before ctx, which holds on to it by pointer, and so is destroyed after it.
    QPdfWriter writer(dir.file("break.pdf"));
    LayoutContext ctx(&writer);
    const double w = 120;
    // The words cover a long run after the last hyphen, a long run of 36 letters before the only
    // one, a hyphen at the very end and a letter outside ASCII.
    for (const QString &word : {QStringLiteral("Saalmiete-Pauschale-ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                               QStringLiteral("sporthaus-oehlinger.at/rechnungen/2026/beleg-000123-kassa-bar-bezahlt"),
                               QStringLiteral("ERÖFFNUNG-KASSA"), QStringLiteral("ohne-Ende-"),
                               QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ-K")}) {
        const std::vector<Line> lines = ctx.breakLines({Fragment{word}}, FontSpec{}, w);
        QString joined;
        for (const Line &l : lines) {
            // The small tolerance absorbs rounding when the widths of pieces are added up.
            EXPECT_LE(l.width, w + 1e-6) << word.toStdString();
            for (const Piece &p : l.pieces)
                joined += p.text;
        }
        // Joining the pieces must give back the word exactly, so a break may not add a hyphen of
        // its own either.
        EXPECT_EQ(joined, word);
    }
}

TEST(PdfFooter, FooterTextHasTheExactSeparators) {
    // Checks the string itself, where the two blanks on each side of "|" are still visible.
    EXPECT_EQ(watermark_footer_text(3), "⚓ Erstellt mit VelmoraVerein v6.1.0  |  https://www.velmora.example  |  Seite 3");
}

TEST_F(PdfTest, UnwritableTargetIsAnErrorNotASilentSuccess) {
    const QString path = dir.file("fehlt/nicht/da.pdf");
    EXPECT_THROW(_text_to_pdf(path, "x"), std::exception);
    EXPECT_FALSE(QFile::exists(path));

    // the reason is German and says what to change
    QDir().mkpath(dir.file("ordner.pdf"));
    const struct {
        QString ziel, grund;
    } faelle[] = {
        {path, "der Ordner " + dir.file("fehlt/nicht") + " existiert nicht"},
        {dir.file("ordner.pdf"), "unter diesem Namen gibt es schon einen Ordner"},
    };
    for (const auto &f : faelle) {
        // EXPECT_THROW checks only the type, so the message is read in a catch block. Reaching
        // ADD_FAILURE means that no error was raised.
        try {
            _text_to_pdf(f.ziel, "x");
            ADD_FAILURE() << f.ziel.toStdString();
        } catch (const VereinError &e) {
            EXPECT_EQ(e.message(), "Datei kann nicht geschrieben werden: " + f.ziel + " (" + f.grund + ")");
        }
    }
}

TEST_F(PdfTest, FooterKeepsItsDoubleBlanksWhenDrawn) {
    const QString path = dir.file("fusszeile.pdf");
    Document doc = _build_doc_with_watermark(path);
    Story story;
    story.push_back(Paragraph("Inhalt", standard_styles().body));
    // With a single page there is one footer, so the words looked up below come from the same
    // line.
    ASSERT_EQ(build_with_footer(doc, story), 1);
    // pdftotext makes every gap one blank, so measure the gaps between the
    // words: around "|" they are two blanks wide, between words one.
    const velmora::test::ToolRun r = velmora::test::run_tool("pdftotext", {"-bbox", path, "-"});
    QMap<QString, QPair<double, double>> words; // first occurrence: xMin, xMax
    // The raw string needs the delimiter RE because the pattern itself contains )" and would
    // otherwise end there.
    static const QRegularExpression re(R"RE(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)RE");
    for (auto it = re.globalMatch(r.out); it.hasNext();) {
        const auto m = it.next();
        // "|" stands twice in the footer; keeping the first one gives the bar right after the
        // version.
        if (!words.contains(m.captured(3)))
            words.insert(m.captured(3), {m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    ASSERT_TRUE(words.contains("v6.1.0") && words.contains("|") && words.contains("Erstellt") && words.contains("mit"))
        << r.out.toStdString();
    // A gap runs from the right edge of one word to the left edge of the next.
    const double einfach = words["mit"].first - words["Erstellt"].second;
    const double vorStrich = words["|"].first - words["v6.1.0"].second;
    EXPECT_GT(einfach, 0);
    // The ratio does not depend on the font size. Two blanks give about 2, a collapsed pair about
    // 1, which is far outside the accepted 1.75 to 2.25.
    EXPECT_NEAR(vorStrich / einfach, 2.0, 0.25) << vorStrich << " " << einfach;
}
