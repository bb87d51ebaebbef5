/*
 * Holds the SEPA rules as functions without shared state: check digits and form of the creditor
 * identifier, the character sets, and the TARGET calendar. References are only judged, while names
 * and texts are converted to fit. The calendar functions build on each other: the search for the
 * next business day tests each day, and that test derives the movable holidays from Easter Sunday.
 */
#include "sepa/sepa_regeln.h"

#include "verwaltung/bankverbindung.h"

#include <QRegularExpression>

namespace velmora {

QString glaeubiger_id_normiert(const QString &text) { return bank_kennung_normalisiert(text); }

// "00" stands in for the digits being computed. National part 01234567890 with "AT00" leaves 37
// modulo 97, and 98 - 37 gives "61". Results below 10 get a leading zero; a negative remainder
// gives an empty string.
QString glaeubiger_id_pruefziffern(const QString &land, const QString &national) {
    const int rest = mod97_10(national + land + QStringLiteral("00"));
    if (rest < 0)
        return {};
    return QStringLiteral("%1").arg(98 - rest, 2, 10, QLatin1Char('0'));
}

QString glaeubiger_id_fehler(const QString &text) {
    const QString id = glaeubiger_id_normiert(text);
    static const QRegularExpression form(QStringLiteral("^AT[0-9]{2}ZZZ0[0-9]{10}$"));
    if (!form.match(id).hasMatch())
        return QStringLiteral("Die Gläubiger-ID hat nicht die österreichische Form ATppZZZ0nnnnnnnnnn "
                              "(18 Zeichen, z. B. AT61ZZZ01234567890).");
    // The form is already confirmed, so the offsets hold: 2 and 3 are the check digits, and from 7
    // on, past "ZZZ", follows the national part.
    if (glaeubiger_id_pruefziffern(QStringLiteral("AT"), id.mid(7)) != id.mid(2, 2))
        return QStringLiteral("Die Prüfziffern der Gläubiger-ID stimmen nicht: Bitte die ID vom Bescheid "
                              "der Bank genau übernehmen.");
    return {};
}

bool sepa_referenz_gueltig(const QString &text) {
    if (text.isEmpty() || text.startsWith(u'/') || text.endsWith(u'/') || text.contains(QStringLiteral("//")))
        return false;
    static const QString erlaubt = QStringLiteral("/-?:().,'+ ");
    for (const QChar c : text) {
        // Compared by code range because QChar::isLetter would also accept umlauts and other
        // scripts.
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                        erlaubt.contains(c);
        if (!ok)
            return false;
    }
    return true;
}

QString sepa_text(const QString &text, int max) {
    static const QString erlaubt = QStringLiteral("-+/?:().,' äöüßÄÖÜ&><\"|€$§%!=#~;*{}[]@\\_°^");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || erlaubt.contains(c)) {
            out += c;
            continue;
        }
        // a letter with an accent keeps its letter (é → e, č → c)
        const QString zerlegt = QString(c).normalized(QString::NormalizationForm_D);
        const QChar basis = zerlegt.isEmpty() ? QChar() : zerlegt.at(0);
        // Only a character that decomposes onto an ASCII letter keeps it; "ø" has no decomposition
        // and becomes a space.
        if (zerlegt.size() > 1 && basis.unicode() < 128 && basis.isLetter())
            out += basis;
        else if (c == u'–' || c == u'—')
            out += u'-';
        else if (c == u'„' || c == u'“' || c == u'”')
            out += u'"';
        else if (c == u'‚' || c == u'‘' || c == u'’')
            out += u'\'';
        else
            out += u' ';
    }
    // Joins the spaces left by replaced characters. The cut comes afterwards and may land behind a
    // space, so it trims again and the result can be shorter than max.
    out = out.simplified();
    if (out.size() > max)
        out = out.left(max).trimmed();
    return out;
}

QDate ostersonntag(int jahr) {
    // the anonymous Gregorian algorithm (Meeus/Jones/Butcher)
    const int a = jahr % 19, b = jahr / 100, c = jahr % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    // For 2026, h = 12, l = 2 and m = 0 give 128: 128 / 31 is month 4, and 128 % 31 + 1 is day 5.
    const int monat = (h + l - 7 * m + 114) / 31, tag = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(jahr, monat, tag);
}

bool ist_target_tag(const QDate &tag) {
    if (!tag.isValid() || tag.dayOfWeek() >= 6)
        return false;
    const int m = tag.month(), d = tag.day();
    if ((m == 1 && d == 1) || (m == 5 && d == 1) || (m == 12 && (d == 25 || d == 26)))
        return false;
    const QDate ostern = ostersonntag(tag.year());
    // Good Friday and Easter Monday, counted from Easter Sunday.
    return tag != ostern.addDays(-2) && tag != ostern.addDays(1);
}

QDate naechster_target_tag(const QDate &ab) {
    QDate t = ab;
    // An invalid date is returned as it came; without the first test the loop would not end.
    while (t.isValid() && !ist_target_tag(t))
        t = t.addDays(1);
    return t;
}

} // namespace velmora
