/*
 * Turns amount texts into doubles and back. Both readers send the text through the same clean-up
 * and the same pattern, so they agree on what counts as a number; lies_betrag then adds the limits
 * on decimal places and size and reports the outcome as a code instead of throwing. The two
 * checking functions at the end of that path turn the code into an InputError, with betrag_meldung
 * choosing the words.
 */
#include "buchhaltung/betrag.h"

#include "util/errors.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace velmora {

namespace {

QString normalised(const QString &text, bool removeEuro) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    if (removeEuro)
        t.remove(QStringLiteral("€"));
    // The second trim drops the blank left by a removed euro sign: "12,50 €" becomes "12.50 " and
    // then "12.50".
    return t.trimmed();
}

const QRegularExpression &plain_number() {
    // The group numbers matter to lies_betrag: group 3 holds the decimals after leading digits
    // ("12.5"), group 4 those of a bare fraction (".5"). "12." matches with group 3 empty.
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+(\\.([0-9]*))?|\\.([0-9]+))$"));
    return re;
}

} // namespace

std::optional<double> parse_betrag(const QString &text, bool removeEuro) {
    const QString t = normalised(text, removeEuro);
    if (!plain_number().match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

GelesenerBetrag lies_betrag(const QString &text, bool removeEuro) {
    const QString t = normalised(text, removeEuro);
    const auto m = plain_number().match(t);
    if (!m.hasMatch())
        return {BetragFehler::KeineZahl, 0};
    // Digits are counted as written, before conversion, so "12.500" is refused although its value
    // has one decimal place.
    const QString nachkomma = m.captured(3).isEmpty() ? m.captured(4) : m.captured(3);
    if (nachkomma.size() > 2)
        return {BetragFehler::ZuVieleStellen, 0};
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return {BetragFehler::ZuGross, 0}; // only digits: a non-finite value is too large
    if (std::fabs(v) >= BETRAG_GRENZE)
        return {BetragFehler::ZuGross, 0};
    return {BetragFehler::Keiner, v};
}

QString betrag_meldung(BetragFehler fehler, const QString &text, const QString &ungueltig) {
    switch (fehler) {
    case BetragFehler::ZuVieleStellen:
        return QStringLiteral("Betrag '%1' hat mehr als zwei Nachkommastellen.\n"
                              "Bitte in Euro und Cent ohne Tausenderpunkt eingeben (z. B. 1234,50).")
            .arg(text.trimmed());
    case BetragFehler::ZuGross:
        return QStringLiteral("Betrag '%1' ist zu groß: höchstens 999.999.999,99 €.").arg(text.trimmed().left(40));
    case BetragFehler::Keiner:
    case BetragFehler::KeineZahl:
        break;
    }
    return ungueltig;
}

namespace {
double betrag_ab(const QString &text, const QString &ungueltig, bool removeEuro, bool nullErlaubt) {
    const GelesenerBetrag b = lies_betrag(text, removeEuro);
    if (b.fehler == BetragFehler::KeineZahl || (b.ok() && (b.wert < 0 || (b.wert == 0 && !nullErlaubt))))
        throw InputError(ungueltig);
    if (!b.ok())
        throw InputError(betrag_meldung(b.fehler, text, ungueltig));
    return b.wert;
}
} // namespace

double positiver_betrag(const QString &text, const QString &ungueltig, bool removeEuro) {
    return betrag_ab(text, ungueltig, removeEuro, false);
}

double nicht_negativer_betrag(const QString &text, const QString &ungueltig, bool removeEuro) {
    return betrag_ab(text, ungueltig, removeEuro, true);
}

QString decimal_text(double value) {
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 500 prints as "500" and gets ".0"; exponents, "nan" and "inf" are left alone.
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i'))
        s += QStringLiteral(".0");
    return s;
}

} // namespace velmora
