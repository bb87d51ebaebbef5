/*
 * Checks and formats IBAN and BIC as a user types them. Every entry point that takes typed text
 * first passes it through bank_kennung_normalisiert, so blanks, dashes and lower case never cause
 * a refusal. The checks return a German reason, or an empty text when the value is valid, and
 * quote the input as typed. They do not return the normalised form; whoever stores the value has
 * to normalise it separately.
 */
#include "verwaltung/bankverbindung.h"

#include <QHash>
#include <QRegularExpression>

namespace velmora {
namespace {

/// The countries of the SWIFT IBAN registry with the length of their IBAN.
const QHash<QString, int> &laengen() {
    static const QHash<QString, int> t{
        {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
        {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27},
        {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27},
        {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28},
        {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28},
        {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22},
        {"MK", 19}, {"MN", 20}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23},
        {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
        {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
        {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
    };
    return t;
}

// Compares against the ASCII ranges on purpose: a general letter test would let "Ä" or Cyrillic
// letters through, for which mod97_10 has no value. An empty text passes.
bool nur_a_z_0_9(const QString &s) {
    for (QChar c : s)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

} // namespace

int mod97_10(const QString &text) {
    int rest = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int wert;
        if (u >= u'0' && u <= u'9')
            wert = u - u'0';
        else if (u >= u'A' && u <= u'Z')
            wert = u - u'A' + 10;
        else
            return -1;
        // A letter stands for two decimal digits and shifts the remainder by 100, a digit by 10.
        // For "1A" the remainder goes from 1 to (1 * 100 + 10) % 97 = 13. Reducing at every step
        // keeps the number below 10000, so a text of any length cannot overflow.
        rest = ((wert >= 10 ? rest * 100 : rest * 10) + wert) % 97;
    }
    return rest;
}

// Besides the plain minus this drops the hyphen (U+2010), the non-breaking hyphen (U+2011) and the
// en dash (U+2013), which come along when text is copied from documents.
QString bank_kennung_normalisiert(const QString &text) {
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace() && c != u'-' && c != QChar(0x2010) && c != QChar(0x2011) && c != QChar(0x2013))
            t.append(c);
    return t.toUpper();
}

int iban_laenge(const QString &land) { return laengen().value(land, 0); }

QString iban_fehler(const QString &eingabe) {
    const QString iban = bank_kennung_normalisiert(eingabe);
    if (iban.isEmpty())
        return QStringLiteral("IBAN fehlt.");
    if (!nur_a_z_0_9(iban))
        return QStringLiteral("IBAN „%1“ enthält ungültige Zeichen – erlaubt sind nur Buchstaben A–Z und Ziffern.").arg(eingabe.trimmed());
    // An input of one character gives a one-letter country, which is not in the table and is
    // refused as unknown.
    const QString land = iban.left(2);
    const int laenge = iban_laenge(land);
    if (laenge == 0)
        return QStringLiteral("IBAN „%1“ beginnt nicht mit der Länderkennung eines IBAN-Landes (z.B. AT für Österreich).")
            .arg(eingabe.trimmed());
    if (iban.size() != laenge)
        return QStringLiteral("IBAN „%1“ hat %2 Stellen; eine IBAN aus %3 hat %4 Stellen.")
            .arg(eingabe.trimmed())
            .arg(iban.size())
            .arg(land)
            .arg(laenge);
    // The length test above guarantees that positions 2 and 3 exist. They must be digits, since
    // letters there could also happen to give the right remainder. For the checksum the first four
    // characters move to the end ("AT61…" becomes "…AT61"), and a valid IBAN then leaves 1.
    if (!iban.mid(2, 2).at(0).isDigit() || !iban.mid(2, 2).at(1).isDigit() || mod97_10(iban.mid(4) + iban.left(4)) != 1)
        return QStringLiteral("IBAN „%1“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf Tippfehler prüfen.")
            .arg(eingabe.trimmed());
    return {};
}

bool iban_gueltig(const QString &iban) { return iban_fehler(iban).isEmpty(); }

QString iban_papierform(const QString &eingabe) {
    const QString iban = bank_kennung_normalisiert(eingabe);
    QString t;
    // Formats without validating: 20 characters give five groups, the last group may be shorter,
    // and an empty input stays empty.
    for (qsizetype i = 0; i < iban.size(); i += 4)
        t += (i ? QStringLiteral(" ") : QString()) + iban.mid(i, 4);
    return t;
}

QString bic_fehler(const QString &eingabe) {
    const QString bic = bank_kennung_normalisiert(eingabe);
    // The optional group allows 8 or 11 characters and nothing between. Only the form is tested;
    // the two country letters are not looked up.
    static const QRegularExpression form(QStringLiteral("^[A-Z0-9]{4}[A-Z]{2}[A-Z0-9]{2}([A-Z0-9]{3})?$"));
    if (!form.match(bic).hasMatch())
        return QStringLiteral("BIC „%1“ ist ungültig: Ein BIC hat 8 oder 11 Stellen – 4 für die Bank, 2 Buchstaben für "
                              "das Land, 2 für den Ort und wahlweise 3 für die Filiale (z.B. BKAUATWW).")
            .arg(eingabe.trimmed());
    return {};
}

} // namespace velmora
