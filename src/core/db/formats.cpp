#include "db/formats.h"

#include "util/errors.h"

#include <QDate>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>

namespace velmora {

QString amount_2dp(double amount) {
    // Correctly rounded like printf's "%.2f", but always with "." whatever
    // the process locale is (Qt adopts the system's, and a German
    // LC_NUMERIC would make printf write ","). Sized to the value: a huge
    // amount has as many digits as it needs.
    if (!std::isfinite(amount))
        return QStringLiteral("0.00");
    std::string buf(32, '\0');
    for (;;) {
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), amount, std::chars_format::fixed, 2);
        if (res.ec == std::errc())
            return QString::fromLatin1(buf.data(), res.ptr - buf.data());
        buf.resize(buf.size() * 2);
    }
}

QString format_eur(double amount) {
    // printf rounds the binary value exactly, as every other output of the
    // program does; a negative amount that rounds to zero keeps its sign.
    const QString plain = amount_2dp(amount);
    const bool negative = plain.startsWith(u'-');
    const QString body = negative ? plain.mid(1) : plain;
    const qsizetype dot = body.indexOf(u'.');
    const QString intPart = body.left(dot);
    const QString frac = body.mid(dot + 1);
    QString grouped;
    grouped.reserve(intPart.size() + intPart.size() / 3);
    for (qsizetype i = 0; i < intPart.size(); ++i) {
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += intPart[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + u',' + frac + QStringLiteral(" €");
}

QString format_eur(const QVariant &amount) {
    if (!amount.isValid() || amount.isNull())
        return format_eur(0.0);
    if (amount.typeId() == QMetaType::QString && amount.toString().trimmed().isEmpty())
        return format_eur(0.0);
    return format_eur(amount.toDouble());
}

QString format_zeitpunkt(const QString &timestamp) {
    const qsizetype blank = timestamp.indexOf(u' ');
    if (blank != 10)
        return timestamp;
    const QString datum = format_datum(timestamp.left(10));
    return datum == timestamp.left(10) ? timestamp : datum + timestamp.mid(10);
}

QString format_datum(const QString &iso) {
    if (iso.isEmpty())
        return QString();
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    const auto m = re.match(iso);
    if (!m.hasMatch())
        return iso;
    return QStringLiteral("%1.%2.%3")
        .arg(m.captured(3).toInt(), 2, 10, QLatin1Char('0'))
        .arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'))
        .arg(m.captured(1));
}

namespace {
/// "D.M.YYYY": day, month and year as typed.
QRegularExpressionMatch datum_form(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})$"));
    return re.match(text.trimmed());
}
} // namespace

QString try_parse_datum(const QString &text) {
    const auto m = datum_form(text);
    if (!m.hasMatch())
        return QString();
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!datum_jahr_ok(d))
        return QString();
    return d.toString(Qt::ISODate);
}

QString datum_jahr_text(const QString &text) {
    return QStringLiteral("Ungültiges Datum: '%1' – das Jahr muss zwischen %2 und %3 liegen")
        .arg(text.trimmed())
        .arg(DATUM_JAHR_MIN)
        .arg(DATUM_JAHR_MAX);
}

QString parse_datum(const QString &text) {
    const QString iso = try_parse_datum(text);
    if (iso.isEmpty()) {
        const auto m = datum_form(text);
        if (m.hasMatch()) {
            const int j = m.captured(3).toInt();
            if (j < DATUM_JAHR_MIN || j > DATUM_JAHR_MAX)
                throw InputError(datum_jahr_text(text));
        }
        throw InputError(QStringLiteral("Ungültiges Datum: '%1' (erwartet TT.MM.JJJJ)").arg(text.trimmed()));
    }
    return iso;
}

} // namespace velmora
