#include "buchhaltung/betrag.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace velmora {

std::optional<double> parse_betrag(const QString &text, bool removeEuro) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    if (removeEuro)
        t.remove(QStringLiteral("€"));
    t = t.trimmed();
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    if (!re.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString decimal_text(double value) {
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i'))
        s += QStringLiteral(".0");
    return s;
}

} // namespace velmora
