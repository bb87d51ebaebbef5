/*
 * Builds CSV records field by field: each text is first guarded against being read as a formula,
 * then quoted, then joined into a line.
 */
#include "util/csv.h"

#include <QRegularExpression>

namespace velmora {

bool csv_ist_zahl(const QString &text) {
    static const QRegularExpression zahl(QStringLiteral("^[+-]?[0-9][0-9.,]*([eE][+-]?[0-9]+)?( €)?$"));
    return zahl.match(text).hasMatch();
}

QString csv_ohne_formel(const QString &text) {
    if (text.isEmpty())
        return text;
    const QChar c = text.front();
    const bool vorzeichen = c == u'+' || c == u'-';
    if (!vorzeichen && c != u'=' && c != u'@' && c != u'\t' && c != u'\r')
        return text; // the common case, without the pattern
    // A sign alone proves nothing: "-12,50" stays as it is, while "-1+2" becomes "'-1+2".
    if (vorzeichen && csv_ist_zahl(text))
        return text;
    return u'\'' + text;
}

QString csv_feld(const QString &text, CsvQuote quote) {
    // The guard comes before quoting, since it looks at the first character, which would otherwise
    // be the quote: "=A1;B" ends up as "'=A1;B" inside quotes.
    const QString t = csv_ohne_formel(text);
    if (quote == CsvQuote::WoNoetig && !t.contains(u';') && !t.contains(u'"') && !t.contains(u'\n') && !t.contains(u'\r'))
        return t;
    QString q = t;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString csv_datensatz(const QStringList &felder, CsvQuote quote) {
    QString line;
    for (qsizetype i = 0; i < felder.size(); ++i) {
        if (i)
            line += u';';
        line += csv_feld(felder[i], quote);
    }
    line += QStringLiteral("\r\n");
    return line;
}

} // namespace velmora
