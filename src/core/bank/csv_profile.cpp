// The CSV exports of the Austrian banks, recognised by their content: George
// (Erste Bank, Sparkassen) by its German header names, Raiffeisen Mein ELBA
// and BAWAG P.S.K./easybank by the shape of their rows, and the generic
// profile by the header names the user mapped once.

#include "bank/kontoauszug.h"

#include "util/errors.h"

#include <QCryptographicHash>
#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace velmora::bank {
namespace {

// Tries the encodings from the most to the least certain. Latin-1 accepts any byte sequence, so it
// can only come last; placed earlier, it would turn UTF-8 umlauts into wrong characters without an
// error.
QString dekodieren(const QByteArray &d) {
    if (d.startsWith("\xFF\xFE") || d.startsWith("\xFE\xFF")) {
        QStringDecoder dec(d.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless);
        QString t = dec(d.mid(2));
        // The mark takes two bytes and each unit two more, so an odd size means a truncated file.
        if (dec.hasError() || d.size() % 2 != 0)
            throw InputError(QStringLiteral("Die Datei gibt UTF-16 an, ist aber nicht gültig so kodiert."));
        return t;
    }
    // Has to follow the UTF-16 branch, where plain letters regularly contain a zero byte.
    if (d.contains('\0'))
        throw InputError(QStringLiteral("Die Datei enthält Binärdaten oder eine unbekannte Zeichenkodierung "
                                        "(erwartet: UTF-8, UTF-16 mit Byte-Order-Mark oder ISO-8859-1).\n\n") +
                         unbekanntes_format_text());
    const QByteArray rest = d.startsWith("\xEF\xBB\xBF") ? d.mid(3) : d;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString t = utf8(rest);
    // An umlaut written as a single Latin-1 byte normally breaks the UTF-8 rules, which is how the
    // two are told apart.
    if (!utf8.hasError()) return t;
    return QString::fromLatin1(rest); // BAWAG and easybank write ISO-8859-1
}

/// Rows of a CSV text: fields split at `sep`, double quotes enclose fields
/// (doubled inside), records end at a line break outside quotes.
QList<QStringList> zeilen(const QString &text, QChar sep) {
    QList<QStringList> rows;
    QStringList row;
    QString feld;
    // feldBegonnen tells an empty field from no field: a line ending in a separator, such as a;b;
    // yields three fields, while a blank line yields no row at all.
    bool inQuotes = false, feldBegonnen = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes separators and line breaks are content, so one record may span several
        // lines of the file.
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    feld += u'"';
                    ++i;
                } else
                    inQuotes = false;
            } else
                feld += c;
            continue;
        }
        // A quote opens a quoted field only at its start; later in an unquoted field it is an
        // ordinary character.
        if (c == u'"' && feld.isEmpty()) {
            inQuotes = true;
            feldBegonnen = true;
        } else if (c == sep) {
            row << feld;
            feld.clear();
            feldBegonnen = true;
        } else if (c == u'\n' || c == u'\r') {
            // Takes CR LF as one line end; a lone CR or LF ends the record as well.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            if (feldBegonnen || !feld.isEmpty() || !row.isEmpty()) {
                row << feld;
                rows << row;
            }
            row.clear();
            feld.clear();
            feldBegonnen = false;
        } else {
            feld += c;
            feldBegonnen = true;
        }
    }
    // The last record need not end in a line break.
    if (feldBegonnen || !feld.isEmpty() || !row.isEmpty()) {
        row << feld;
        rows << row;
    }
    return rows;
}

QString datum(const QString &t) {
    const QString s = t.trimmed();
    // 05.03.2024, 5.3.2024 and 2024-03-05 all become 2024-03-05. Anything else gives an empty
    // string, which datum_setzen turns into a refusal for the booking date and ohne_kopf uses as a
    // test of the row's shape.
    for (const char *f : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(s, QString::fromLatin1(f));
        if (d.isValid()) return d.toString(Qt::ISODate);
    }
    return {};
}

bool ist_iban(const QString &t) {
    // Tests the shape only: country letters, two digits and 10 to 30 further characters, thus 14
    // to 34 in all.
    static const QRegularExpression re(QStringLiteral("^[A-Z]{2}\\d{2}[A-Z0-9]{10,30}$"));
    return re.match(iban_normal(t)).hasMatch();
}



/// Amount, date and sign of one row, or the German refusal naming the row.
void betrag_setzen(AuszugZeile &z, const QString &text, int nr) {
    const auto b = bank_betrag(text, true);
    if (!b)
        throw InputError(QStringLiteral("Zeile %1: Betrag '%2' ist kein gültiger Betrag (höchstens zwei "
                                        "Nachkommastellen, unter 1.000.000.000 €).")
                             .arg(nr)
                             .arg(text.trimmed().left(40)));
    // The sign moves into the direction and the amount stays positive, as the table's CHECK
    // demands: -12.50 becomes 12.50 with Richtung::Lastschrift.
    z.richtung = b->is_negative() ? Richtung::Lastschrift : Richtung::Gutschrift;
    z.betrag = b->is_negative() ? -*b : *b;
}

void datum_setzen(AuszugZeile &z, const QString &buchung, const QString &valuta, int nr) {
    z.buchungsdatum = datum(buchung);
    if (z.buchungsdatum.isEmpty())
        throw InputError(QStringLiteral("Zeile %1: Buchungsdatum '%2' ist kein Datum.").arg(nr).arg(buchung.left(20)));
    // The value date is optional; a missing or unreadable one stays empty and does not refuse the
    // row.
    z.valutadatum = datum(valuta);
}

/// A label's value inside a booking text ("Zahlungsreferenz: RF18…").
QString wert_nach(const QString &text, const QString &label) {
    const qsizetype i = text.indexOf(label, 0, Qt::CaseInsensitive);
    if (i < 0) return {};
    QString rest = text.mid(i + label.size()).trimmed();
    // The value ends where the next known label begins. From "Verwendungszweck: Beitrag 2024 IBAN
    // Auftraggeber: ..." the purpose comes out as "Beitrag 2024". The colon must follow within 30
    // characters, so a word like Mandat in running text does not cut the value.
    static const QRegularExpression naechstes(
        QStringLiteral("\\s+(IBAN|BIC|Zahlungsreferenz|Verwendungszweck|Auftraggeber|Zahlungsempfänger|"
                       "Empfänger|Mandat|Creditor-ID|Auftraggeberreferenz)\\b[^:]{0,30}:"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = naechstes.match(rest);
    if (m.hasMatch()) rest = rest.left(m.capturedStart());
    return rest.trimmed();
}

// Fills the line from labels inside the free text. The whole text is set as purpose first and
// gives way only to a labelled Verwendungszweck at the end, so a text without labels is kept
// complete. Callers with separate columns must apply them afterwards, since this overwrites the
// fields it finds.
void text_auswerten(AuszugZeile &z, const QString &text, const QString &eigeneIban) {
    z.verwendungszweck = text.trimmed();
    // Longer labels stand first and the first one with a value wins; the bare form is the last
    // resort.
    for (const char *l : {"IBAN Zahlungsempfänger:", "IBAN Auftraggeber:", "IBAN Empfänger:", "IBAN:"}) {
        const QString w = wert_nach(text, QString::fromUtf8(l));
        if (!w.isEmpty()) {
            z.gegenIban = iban_normal(w.section(u' ', 0, 0));
            break;
        }
    }
    if (z.gegenIban.isEmpty()) {
        // an IBAN standing in the text, other than the account's own
        static const QRegularExpression re(QStringLiteral("\\b([A-Z]{2}\\d{2}[A-Z0-9]{11,30})\\b"));
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QString c = it.next().captured(1);
            if (c != eigeneIban) {
                z.gegenIban = c;
                break;
            }
        }
    }
    for (const char *l : {"BIC Zahlungsempfänger:", "BIC Auftraggeber:", "BIC Empfänger:", "BIC:"}) {
        const QString w = wert_nach(text, QString::fromUtf8(l));
        if (!w.isEmpty()) {
            z.gegenBic = w.section(u' ', 0, 0);
            break;
        }
    }
    for (const char *l : {"Zahlungsempfänger:", "Auftraggeber:", "Empfänger:"}) {
        // "IBAN Zahlungsempfänger:" is not the name
        const QString label = QString::fromUtf8(l);
        qsizetype i = 0;
        while ((i = text.indexOf(label, i, Qt::CaseInsensitive)) >= 0) {
            const QString davor = text.left(i).trimmed();
            if (!davor.endsWith(QStringLiteral("IBAN"), Qt::CaseInsensitive) &&
                !davor.endsWith(QStringLiteral("BIC"), Qt::CaseInsensitive)) {
                // Passing the text from this position on makes wert_nach find this very occurrence
                // and not an earlier one that belongs to an IBAN or BIC.
                z.gegenName = wert_nach(text.mid(i), label);
                break;
            }
            // Moves past the rejected occurrence; without this the search would find it again and
            // never end.
            i += label.size();
        }
        if (!z.gegenName.isEmpty()) break;
    }
    const QString ref = wert_nach(text, QStringLiteral("Zahlungsreferenz:"));
    if (!ref.isEmpty()) z.glaeubigerReferenz = ref.section(u' ', 0, 0);
    const QString zweck = wert_nach(text, QStringLiteral("Verwendungszweck:"));
    if (!zweck.isEmpty()) z.verwendungszweck = zweck;
}

/// Keys for files without the bank's reference: the row's content and its
/// occurrence, so that an overlapping export of the same account gives the
/// same keys for the same rows.
class InhaltsSchluessel {
public:
    // Each call raises the row's counter, so call it at most once per row, in file order, with one
    // object per file. Changing the joining character, the fields or the cut to 32 digits changes
    // every key, and rows already stored would then come in again as new.
    QString operator()(const QString &konto, const QStringList &felder) {
        // The unit separator keeps field borders in the hash: the fields ab and c must not give
        // the same input as a and bc.
        const QByteArray h = QCryptographicHash::hash(felder.join(u'\x1f').toUtf8(), QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(32);
        // A new hash starts at 0 in the map, so the first occurrence is 1. Two identical payments
        // on one day get keys ending in 1 and 2 and are both kept.
        const int n = ++m_gesehen[h];
        return QStringLiteral("%1|csv:%2|%3").arg(konto, QString::fromLatin1(h)).arg(n);
    }

private:
    QHash<QByteArray, int> m_gesehen;
};

int spalte(const QStringList &kopf, const QStringList &namen) {
    // The names are in order of preference: Buchungs-Info is chosen over Buchungstext even if it
    // stands further right. Returns -1 when none is there.
    for (const QString &n : namen)
        for (int i = 0; i < kopf.size(); ++i)
            if (kopf[i].trimmed().compare(n, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Accepts -1 for an absent column and rows shorter than the header, giving an empty string in both
// cases; this lets mit_kopf read optional columns without checks.
QString feld(const QStringList &r, int i) { return i >= 0 && i < r.size() ? r[i].trimmed() : QString(); }

// Shared by the George and the generic profile: sp maps field names to column numbers, with
// missing or -1 for a column the file lacks. Row 0 is the header. One bad date, amount or currency
// refuses the whole file.
AuszugDatei mit_kopf(const QList<QStringList> &rows, const QMap<QString, int> &sp, const QString &format) {
    AuszugDatei datei;
    datei.format = format;
    Auszug a;
    InhaltsSchluessel schluessel;
    const int kontoSp = sp.value(QStringLiteral("konto"), -1);
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        if (row.size() == 1 && row[0].trimmed().isEmpty()) continue;
        // Messages count the header as row 1, so the first data row is reported as 2 while its
        // stored position is 1.
        const int nr = r + 1;
        AuszugZeile z;
        z.position = r;
        z.positionText = QString::number(r);
        datum_setzen(z, feld(row, sp.value(QStringLiteral("buchungsdatum"), -1)),
                     feld(row, sp.value(QStringLiteral("valutadatum"), -1)), nr);
        betrag_setzen(z, feld(row, sp.value(QStringLiteral("betrag"), -1)), nr);
        const QString w = feld(row, sp.value(QStringLiteral("waehrung"), -1));
        // An empty or absent currency is taken as euro.
        if (!w.isEmpty() && w != u"EUR")
            throw InputError(QStringLiteral("Zeile %1: Währung %2 wird nicht unterstützt (nur EUR).").arg(nr).arg(w.left(10)));
        const QString text = feld(row, sp.value(QStringLiteral("text"), -1));
        text_auswerten(z, text, a.kontoIban);
        // From here on a filled column replaces what text_auswerten read from the text; an empty
        // one leaves that value standing. The order of the two steps therefore matters.
        if (const QString n = feld(row, sp.value(QStringLiteral("name"), -1)); !n.isEmpty()) z.gegenName = n;
        if (const QString i = feld(row, sp.value(QStringLiteral("iban"), -1)); !i.isEmpty()) z.gegenIban = iban_normal(i);
        if (const QString b = feld(row, sp.value(QStringLiteral("bic"), -1)); !b.isEmpty()) z.gegenBic = b;
        if (const QString zr = feld(row, sp.value(QStringLiteral("zahlungsreferenz"), -1)); !zr.isEmpty())
            z.glaeubigerReferenz = zr;
        z.bankReferenz = feld(row, sp.value(QStringLiteral("referenz"), -1));
        if (kontoSp >= 0 && a.kontoIban.isEmpty()) a.kontoIban = iban_normal(feld(row, kontoSp));
        QStringList original;
        // Stores each value with its header name, stopping at the shorter of header and row.
        for (int i = 0; i < rows[0].size() && i < row.size(); ++i) original << rows[0][i].trimmed() + u'=' + row[i];
        z.originaltext = original.join(QStringLiteral("; "));
        // The bank's reference is preferred as it does not depend on the other columns; the
        // content key takes in every field of the row.
        z.schluessel = !z.bankReferenz.isEmpty() ? z.bankReferenz : schluessel(a.kontoIban, row);
        a.zeilen << z;
    }
    datei.auszuege << a;
    return datei;
}

/// The separator that splits the header row at the most places.
QChar trenner_fuer(const QString &kopfzeile, const QString &bevorzugt) {
    // Only the first character of the user's separator counts.
    if (!bevorzugt.isEmpty()) return bevorzugt[0];
    QChar best = u';';
    qsizetype n = -1;
    for (QChar c : {QChar(u';'), QChar(u','), QChar(u'\t')})
        if (kopfzeile.count(c) > n) {
            n = kopfzeile.count(c);
            best = c;
        }
    return best;
}

std::optional<AuszugDatei> george(const QString &text) {
    const QString erste = text.section(u'\n', 0, 0);
    // Returning nullopt means "not this bank" and lets lies_csv go on to the next profile; from
    // mit_kopf onwards the file counts as recognised and faults are thrown.
    if (!erste.contains(QStringLiteral("Buchungsdatum")) || !erste.contains(QStringLiteral("Betrag"))) return std::nullopt;
    const auto rows = zeilen(text, trenner_fuer(erste, {}));
    if (rows.isEmpty()) return std::nullopt;
    const QStringList &k = rows[0];
    QMap<QString, int> sp{
        {QStringLiteral("buchungsdatum"), spalte(k, {QStringLiteral("Buchungsdatum")})},
        {QStringLiteral("valutadatum"), spalte(k, {QStringLiteral("Valutadatum")})},
        {QStringLiteral("betrag"), spalte(k, {QStringLiteral("Betrag")})},
        {QStringLiteral("waehrung"), spalte(k, {QStringLiteral("Währung")})},
        {QStringLiteral("name"), spalte(k, {QStringLiteral("Partnername")})},
        {QStringLiteral("iban"), spalte(k, {QStringLiteral("Partner IBAN")})},
        {QStringLiteral("bic"), spalte(k, {QStringLiteral("Partner BIC")})},
        {QStringLiteral("text"), spalte(k, {QStringLiteral("Buchungs-Info"), QStringLiteral("Buchungstext")})},
        {QStringLiteral("referenz"), spalte(k, {QStringLiteral("Buchungsreferenz")})},
        {QStringLiteral("zahlungsreferenz"), spalte(k, {QStringLiteral("Zahlungsreferenz")})},
        {QStringLiteral("konto"), spalte(k, {QStringLiteral("Eigene IBAN"), QStringLiteral("Auftraggeber IBAN")})},
    };
    // The first test only looked for the words anywhere in the line; here both must be complete
    // column names.
    if (sp[QStringLiteral("buchungsdatum")] < 0 || sp[QStringLiteral("betrag")] < 0) return std::nullopt;
    return mit_kopf(rows, sp, QStringLiteral("George-CSV"));
}

std::optional<AuszugDatei> generisch_lesen(const QString &text, const CsvZuordnung &z) {
    const QString erste = text.section(u'\n', 0, 0);
    const auto rows = zeilen(text, trenner_fuer(erste, z.trenner));
    if (rows.isEmpty()) return std::nullopt;
    QMap<QString, int> sp;
    for (auto it = z.spalten.begin(); it != z.spalten.end(); ++it) {
        // Fields the user left unmapped are not entered in sp and read as empty later.
        if (it.value().isEmpty()) continue;
        const int i = spalte(rows[0], {it.value()});
        if (i < 0) return std::nullopt; // not the file the mapping was made for
        sp.insert(it.key(), i);
    }
    return mit_kopf(rows, sp, QStringLiteral("CSV (eigene Zuordnung)"));
}

bool alle(const QList<QStringList> &rows, const std::function<bool(const QStringList &)> &f) {
    // Counts the rows tested, so that a file with nothing but blank rows matches no profile.
    int n = 0;
    for (const QStringList &r : rows) {
        if (r.size() == 1 && r[0].trimmed().isEmpty()) continue;
        if (!f(r)) return false;
        ++n;
    }
    return n > 0;
}

std::optional<AuszugDatei> ohne_kopf(const QString &text) {
    const auto rows = zeilen(text, u';');
    // Rows without a header are recognised by all of them having the same shape: here the
    // account's IBAN, text, two dates, a signed amount and a three-letter currency.
    const bool bawag = alle(rows, [](const QStringList &r) {
        return r.size() >= 6 && ist_iban(r[0]) && !datum(r[2]).isEmpty() && !datum(r[3]).isEmpty() &&
               (r[4].trimmed().startsWith(u'+') || r[4].trimmed().startsWith(u'-')) && r[5].trimmed().size() == 3;
    });
    // No row can fit both shapes, as the first field is an IBAN in one and a date in the other.
    // The amount is not tested here, so a bad one is reported with its row number and not as an
    // unknown format.
    const bool elba = !bawag && alle(rows, [](const QStringList &r) {
        return r.size() >= 5 && !datum(r[0]).isEmpty() && !datum(r[2]).isEmpty() && r[4].trimmed().size() == 3;
    });
    if (!bawag && !elba) return std::nullopt;
    AuszugDatei datei;
    datei.format = bawag ? QStringLiteral("BAWAG/easybank-CSV") : QStringLiteral("ELBA-CSV");
    Auszug a;
    InhaltsSchluessel schluessel;
    int pos = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        if (row.size() == 1 && row[0].trimmed().isEmpty()) continue;
        const int nr = r + 1;
        AuszugZeile z;
        // Counts only rows with content, whereas nr for the messages also counts rows of mere
        // white space.
        z.position = ++pos;
        z.positionText = QString::number(pos);
        QString text;
        if (bawag) {
            // Set before text_auswerten runs, so the account's own IBAN in the text is not taken
            // for the other party's.
            if (a.kontoIban.isEmpty()) a.kontoIban = iban_normal(row[0]);
            text = row[1];
            datum_setzen(z, row[2], row[3], nr);
            betrag_setzen(z, row[4], nr);
            if (row[5].trimmed() != u"EUR")
                throw InputError(QStringLiteral("Zeile %1: Währung %2 wird nicht unterstützt (nur EUR).").arg(nr).arg(row[5].trimmed().left(10)));
            // the bank's own code ("BG/000003927") identifies the booking
            static const QRegularExpression code(QStringLiteral("\\b([A-Z]{2}/\\d{6,})\\b"));
            const auto m = code.match(text);
            if (m.hasMatch()) z.bankReferenz = m.captured(1);
        } else {
            text = row[1];
            datum_setzen(z, row[0], row[2], nr);
            betrag_setzen(z, row[3], nr);
            if (row[4].trimmed() != u"EUR")
                throw InputError(QStringLiteral("Zeile %1: Währung %2 wird nicht unterstützt (nur EUR).").arg(nr).arg(row[4].trimmed().left(10)));
        }
        text_auswerten(z, text, a.kontoIban);
        z.originaltext = row.join(u';');
        // Called for every row, even if the bank's code replaces the key on the next line. With a
        // code the key is the account, a bar and that code.
        z.schluessel = schluessel(a.kontoIban, row);
        if (!z.bankReferenz.isEmpty()) z.schluessel = a.kontoIban + QStringLiteral("|") + z.bankReferenz;
        a.zeilen << z;
    }
    datei.auszuege << a;
    return datei;
}

} // namespace

// The user's mapping goes first, then the header names, then the row shapes. A profile that does
// not recognise the file passes it on, but an InputError from one that does ends the search, so
// the user learns which row is at fault.
AuszugDatei lies_csv(const QByteArray &daten, const std::optional<CsvZuordnung> &generisch) {
    const QString text = dekodieren(daten);
    if (generisch && generisch->gueltig())
        if (auto d = generisch_lesen(text, *generisch)) return *d;
    if (auto d = george(text)) return *d;
    if (auto d = ohne_kopf(text)) return *d;
    throw InputError(unbekanntes_format_text());
}

} // namespace velmora::bank
