/*
 * Checks the validation, normalising and printed form of IBAN and BIC twice: first against results
 * written by hand, then against python3-stdnum run as a separate process. The tables feed both
 * checks, and the normalised texts go to Python in table order, so answers and expectations can be
 * compared as one line of ones and zeros. The hand-written checks come first in the IBAN and BIC
 * tests and count even where the Python package is missing; the comparison is then skipped. The
 * country lengths rest mainly on that package, so most of their test is skipped with it.
 */
#include "verwaltung/bankverbindung.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

/// The IBAN and BIC answers of Debian's python3-stdnum, an implementation
/// of its own (one line "LAND LÄNGE" per registry country, or "1"/"0" per
/// text), or empty when it is not installed.
QString stdnum(const QString &script, const QStringList &args = {}) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        return {};
    // With -c the script's own arguments begin at sys.argv[1], which is where the scripts below
    // read them.
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), script} + args);
    // A missing stdnum package ends Python with a non-zero code through the failed import, so it
    // gives the same empty answer as a missing Python or a timeout, and the callers skip.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(Bankverbindung, IbanCasesWithTheirReasons) {
    // The rows also fix which complaint wins. The text with slashes is 24 characters long but is
    // reported for its characters, not its length. US is a real country without IBANs and gets the
    // same answer as XX. Letters in place of the check digits count as a wrong check digit. By the
    // standard's rule the first number, with AT61 moved to the end and letters turned into
    // numbers, leaves 1 when divided by 97; ending in 3202 it leaves 28.
    const struct {
        const char *eingabe;
        const char *fehler; // empty: valid
    } faelle[] = {
        {"AT61 1904 3002 3457 3201", ""},
        {"at61-1904-3002-3457-3201", ""},
        {" DE89 3704 0044 0532 0130 00 ", ""},
        {"GB82 WEST 1234 5698 7654 32", ""},
        {"NO93 8601 1117 947", ""},                      // the shortest (15)
        {"LC55 HEMM 0001 0001 0012 0012 0002 3015", ""}, // the longest but one (32)
        {"CH93 0076 2011 6238 5295 7", ""},
        {"AT61 1904 3002 3457 3202", "IBAN „AT61 1904 3002 3457 3202“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf Tippfehler prüfen."},
        {"AT16 1904 3002 3457 3201", "IBAN „AT16 1904 3002 3457 3201“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf Tippfehler prüfen."},
        {"AT61 1904 3002 3457 320", "IBAN „AT61 1904 3002 3457 320“ hat 19 Stellen; eine IBAN aus AT hat 20 Stellen."},
        {"AT12 3456", "IBAN „AT12 3456“ hat 8 Stellen; eine IBAN aus AT hat 20 Stellen."},
        {"XX61 1904 3002 3457 3201", "IBAN „XX61 1904 3002 3457 3201“ beginnt nicht mit der Länderkennung eines IBAN-Landes (z.B. AT für Österreich)."},
        {"US61 1904 3002 3457 3201", "IBAN „US61 1904 3002 3457 3201“ beginnt nicht mit der Länderkennung eines IBAN-Landes (z.B. AT für Österreich)."},
        {"AT61 1904 3002 3457 32ü1", "IBAN „AT61 1904 3002 3457 32ü1“ enthält ungültige Zeichen – erlaubt sind nur Buchstaben A–Z und Ziffern."},
        {"AT61/1904/3002/3457/3201", "IBAN „AT61/1904/3002/3457/3201“ enthält ungültige Zeichen – erlaubt sind nur Buchstaben A–Z und Ziffern."},
        {"ATXX 1904 3002 3457 3201", "IBAN „ATXX 1904 3002 3457 3201“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf Tippfehler prüfen."},
        {"", "IBAN fehlt."},
    };
    QStringList texte;
    for (const auto &f : faelle) {
        const QString eingabe = QString::fromUtf8(f.eingabe);
        EXPECT_EQ(iban_fehler(eingabe), QString::fromUtf8(f.fehler)) << f.eingabe;
        // An empty error text is the mark of a valid row, so this tests its first character for
        // the terminating zero.
        EXPECT_EQ(iban_gueltig(eingabe), *f.fehler == 0) << f.eingabe;
        texte << bank_kennung_normalisiert(eingabe);
    }
    // A no-break space, an en dash, a hyphen and a tab all have to go, as they come along when
    // numbers are copied from documents.
    EXPECT_EQ(bank_kennung_normalisiert(QString::fromUtf8("at61\u00a01904–3002 3457-3201\t")), "AT611904300234573201");
    EXPECT_EQ(iban_papierform("at611904300234573201"), "AT61 1904 3002 3457 3201");
    // The 15 characters do not divide by four, so the last group is shorter and no blank follows
    // it.
    EXPECT_EQ(iban_papierform("NO9386011117947"), "NO93 8601 1117 947");

    // the same answers from python3-stdnum
    const QString antworten = stdnum(QStringLiteral("import sys\nfrom stdnum import iban\n"
                                                    "print(' '.join('1' if iban.is_valid(a) else '0' for a in sys.argv[1:]))"),
                                     texte.mid(0, texte.size() - 1));
    if (antworten.isEmpty())
        GTEST_SKIP() << "python3-stdnum nicht installiert";
    // The last row, the empty text, is left out here just as it was cut from the arguments, so
    // both lists keep the same length.
    QStringList erwartet;
    for (size_t i = 0; i + 1 < std::size(faelle); ++i)
        erwartet << (*faelle[i].fehler == 0 ? "1" : "0");
    EXPECT_EQ(antworten.trimmed(), erwartet.join(' '));
}

// The country table against the registry that python3-stdnum carries:
// every country it knows has the same length here. Countries that joined
// the registry after that copy was made are named.
TEST(Bankverbindung, CountryLengthsMatchStdnum) {
    // Tries each pair of letters as a country and prints its total length: 4 for the country code
    // and check digits plus the numbers in the pattern of the rest. A pattern such as 5!n11!n
    // gives 4 + 5 + 11 = 20, the Austrian length.
    const QString liste = stdnum(QStringLiteral(
        "import re, string\nfrom stdnum import numdb\ndb = numdb.get('iban')\n"
        "for a in string.ascii_uppercase:\n"
        "  for b in string.ascii_uppercase:\n"
        "    info = db.info(a + b + '00')\n"
        "    bban = info[0][1].get('bban') if info and info[0][1] else None\n"
        "    if bban: print(a + b, 4 + sum(int(n) for n in re.findall(r'(\\d+)!?[nac]', bban)))\n"));
    if (liste.isEmpty())
        GTEST_SKIP() << "python3-stdnum nicht installiert";
    QStringList seen;
    for (const QString &zeile : liste.split('\n', Qt::SkipEmptyParts)) {
        const QStringList t = zeile.split(' ');
        ASSERT_EQ(t.size(), 2) << zeile.toStdString();
        EXPECT_EQ(iban_laenge(t[0]), t[1].toInt()) << t[0].toStdString();
        seen << t[0];
    }
    // Without a lower bound, a script that printed just a few countries would still pass the loop
    // above.
    EXPECT_GE(seen.size(), 80);
    // joined later (SWIFT registry 2021–2024)
    for (const char *neu : {"FK", "HN", "MN", "NI", "OM", "SO", "YE"})
        if (!seen.contains(neu)) {
            // For a country the installed copy lacks there is no length to compare, so it is
            // enough that one is known here; 0 means no IBAN country.
            EXPECT_GT(iban_laenge(neu), 0) << neu;
        }
    EXPECT_EQ(iban_laenge("US"), 0);
    EXPECT_EQ(iban_laenge("at"), 0); // upper case only; callers normalise first
}

TEST(Bankverbindung, BicForm) {
    // The wrong rows have 7, 9 and 12 characters, digits in the country part, an underscore and an
    // umlaut. Digits are allowed in the branch part, as in DEUTDEFF500.
    const struct {
        const char *eingabe;
        bool gueltig;
    } faelle[] = {
        {"BKAUATWW", true}, {"bkau at ww", true}, {"RLNWATWWXXX", true}, {"GIBAATWWXXX", true}, {"DEUTDEFF500", true},
        {"BKAUATW", false}, {"BKAUATWWX", false}, {"BKAUATWWXXXX", false}, {"BKAU12WW", false}, {"BKAUATW_", false},
        {"BKÄUATWW", false},
    };
    QStringList texte;
    for (const auto &f : faelle) {
        const QString eingabe = QString::fromUtf8(f.eingabe);
        const QString fehler = bic_fehler(eingabe);
        EXPECT_EQ(fehler.isEmpty(), f.gueltig) << f.eingabe;
        if (!f.gueltig) {
            // The message quotes the text as typed, not its normalised form, so users recognise
            // their own entry.
            EXPECT_EQ(fehler, QStringLiteral("BIC „%1“ ist ungültig: Ein BIC hat 8 oder 11 Stellen – 4 für die Bank, 2 "
                                             "Buchstaben für das Land, 2 für den Ort und wahlweise 3 für die Filiale (z.B. "
                                             "BKAUATWW).")
                                  .arg(eingabe));
        }
        texte << bank_kennung_normalisiert(eingabe);
    }
    const QString antworten = stdnum(QStringLiteral("import sys\nfrom stdnum import bic\n"
                                                    "print(' '.join('1' if bic.is_valid(a) else '0' for a in sys.argv[1:]))"),
                                     texte);
    if (antworten.isEmpty())
        GTEST_SKIP() << "python3-stdnum nicht installiert";
    // No row is left out here, because this table has no empty text.
    QStringList erwartet;
    for (const auto &f : faelle)
        erwartet << (f.gueltig ? "1" : "0");
    EXPECT_EQ(antworten.trimmed(), erwartet.join(' '));
}
