/*
 * Measures, pads and formats text and amounts for monospaced reports; pad() and rjust() build on
 * text_width(), and num() sets the digits from num_plain() into a column.
 */
#include "berichte/textformat.h"

#include "db/formats.h"

namespace velmora::bericht {

qsizetype text_width(const QString &text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is two QChars but one character: "📌 Vortrag" has size 10 and width 9. A
        // lone surrogate counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

QString pad(const QString &text, qsizetype n) {
    const qsizetype w = text_width(text);
    return w >= n ? text : text + QString(n - w, u' ');
}

QString rjust(const QString &text, qsizetype n) {
    const qsizetype w = text_width(text);
    return w >= n ? text : QString(n - w, u' ') + text;
}

QString num_plain(double value) {
    const QString plain = amount_2dp(value);
    // a report never shows "-0.00": what rounds to zero is zero
    const bool negative = plain.startsWith(u'-') && plain != QLatin1String("-0.00");
    // The minus is taken off before grouping, otherwise -123 would become "-.123".
    const QString body = plain.startsWith(u'-') ? plain.mid(1) : plain;
    const qsizetype dot = body.indexOf(u'.');
    const QString intPart = body.left(dot);
    QString grouped;
    for (qsizetype i = 0; i < intPart.size(); ++i) {
        // A point goes in where a multiple of three digits remains: 1234567 gets one at i = 1 and
        // i = 4 and reads 1.234.567.
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += intPart[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + u',' + body.mid(dot + 1);
}

QString num(double value, qsizetype width) { return rjust(num_plain(value), width); }

QString repeat(const QString &ch, int n) { return ch.repeated(n); }

} // namespace velmora::bericht
