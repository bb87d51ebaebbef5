/*
 * Picks the reader for a statement file by its first bytes and supplies helpers for amounts,
 * IBANs, direction codes and the column mapping of CSV files. lies_auszug checks size and
 * emptiness, then hands the bytes to lies_camt or lies_csv, passing the mapping only to the
 * latter. CsvZuordnung travels as JSON between toJson and fromJson, and fromJson returns just what
 * gueltig approves.
 */
#include "bank/kontoauszug.h"

#include "buchhaltung/betrag.h"
#include "util/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace velmora::bank {

QString richtung_code(Richtung r) { return r == Richtung::Gutschrift ? QStringLiteral("CRDT") : QStringLiteral("DBIT"); }

int AuszugDatei::zeilenAnzahl() const {
    int n = 0;
    for (const Auszug &a : auszuege) n += int(a.zeilen.size());
    return n;
}

QString iban_normal(const QString &iban) {
    QString s = iban;
    // Inside the text only the plain blank is taken out; other white space goes at the ends alone,
    // through trimmed.
    s.remove(u' ');
    return s.trimmed().toUpper();
}

std::optional<Decimal> bank_betrag(const QString &text, bool deutsch) {
    QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 40) return std::nullopt;
    bool negativ = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negativ = t.startsWith(u'-');
        t.remove(0, 1);
    }
    // Grouping points must go before the comma turns into a point, or the two could not be told
    // apart. "1.234,56" becomes "1234,56" and then "1234.56"; "1.234" reads as 1234, while "12.5"
    // fits no grouping, keeps its point and is refused.
    if (deutsch) {
        // "1.234,56" or "1234,56": the point groups thousands
        static const QRegularExpression gruppiert(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d+)?$"));
        if (gruppiert.match(t).hasMatch()) t.remove(u'.');
        if (t.contains(u'.')) return std::nullopt;
        t.replace(u',', u'.');
    }
    static const QRegularExpression form(QStringLiteral("^\\d+(\\.\\d+)?$"));
    if (!form.match(t).hasMatch()) return std::nullopt;
    // zeros after the cents carry nothing ("12.50000" is 12.50)
    const qsizetype punkt = t.indexOf(u'.');
    // Stops at two decimals: "12.50000" shrinks to "12.50", but "12.505" keeps its third digit for
    // lies_betrag to judge.
    if (punkt >= 0) {
        while (t.size() > punkt + 3 && t.endsWith(u'0')) t.chop(1);
    }
    const GelesenerBetrag g = lies_betrag(t, false);
    if (!g.ok()) return std::nullopt;
    Decimal d;
    if (!Decimal::parse(t, d)) return std::nullopt;
    return negativ ? -d : d;
}

bool CsvZuordnung::gueltig() const {
    return !trenner.isEmpty() && !spalten.value(QStringLiteral("buchungsdatum")).isEmpty() &&
           !spalten.value(QStringLiteral("betrag")).isEmpty();
}

QString CsvZuordnung::toJson() const {
    QJsonObject o, s;
    o.insert(QStringLiteral("trenner"), trenner);
    for (auto it = spalten.begin(); it != spalten.end(); ++it) s.insert(it.key(), it.value());
    o.insert(QStringLiteral("spalten"), s);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<CsvZuordnung> CsvZuordnung::fromJson(const QString &json) {
    const QJsonDocument d = QJsonDocument::fromJson(json.toUtf8());
    if (!d.isObject()) return std::nullopt;
    CsvZuordnung z;
    // A missing or non-string separator becomes ";", but an empty one stays empty and makes
    // gueltig refuse the whole mapping.
    z.trenner = d.object().value(QStringLiteral("trenner")).toString(QStringLiteral(";"));
    const QJsonObject s = d.object().value(QStringLiteral("spalten")).toObject();
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it.value().isString()) z.spalten.insert(it.key(), it.value().toString());
    if (!z.gueltig()) return std::nullopt;
    return z;
}

QString unbekanntes_format_text() {
    return QStringLiteral(
        "Die Datei ist kein bekannter Kontoauszug. Erwartet wird einer dieser Aufbauten:\n"
        "• camt.053 (Version 001.02, 001.04 oder 001.08) oder camt.054 als XML, im ISO- oder STUZZA-Namensraum\n"
        "• George-CSV (Erste Bank, Sparkassen) mit Kopfzeile: Buchungsdatum, Betrag, Währung, Partnername …\n"
        "• Raiffeisen Mein ELBA: Semikolon, ohne Kopfzeile, Datum;Buchungstext;Valutadatum;Betrag;Währung\n"
        "• BAWAG P.S.K./easybank: Semikolon, ohne Kopfzeile, IBAN;Text;Buchungsdatum;Valutadatum;Betrag;Währung\n"
        "• eine CSV-Datei nach der eigenen Spaltenzuordnung (Einstellungen)");
}

AuszugDatei lies_auszug(const QByteArray &daten, const std::optional<CsvZuordnung> &generisch, qint64 maxGroesse) {
    if (daten.size() > maxGroesse)
        throw InputError(QStringLiteral("Die Datei ist zu groß (%1 MB, höchstens %2 MB).")
                             .arg(daten.size() / (1024 * 1024))
                             .arg(maxGroesse / (1024 * 1024)));
    if (daten.isEmpty()) throw InputError(QStringLiteral("Die Datei ist leer."));
    // XML: after an optional UTF-8 byte-order mark and blanks, a '<'
    qsizetype i = daten.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < daten.size() && (daten[i] == ' ' || daten[i] == '\n' || daten[i] == '\r' || daten[i] == '\t')) ++i;
    // A file of blanks alone leaves i at the end and goes to lies_csv. The index serves this test
    // only: the reader gets daten whole, byte-order mark included.
    if (i < daten.size() && daten[i] == '<') return lies_camt(daten, maxGroesse);
    return lies_csv(daten, generisch);
}

} // namespace velmora::bank
