#pragma once

// The rules of SEPA direct debits that do not depend on the books: the
// creditor identifier, the character sets, and the days on which a
// collection can fall due.

#include <QDate>
#include <QString>

namespace velmora {

/// The creditor identifier in its stored form: blanks and dashes removed,
/// upper case.
QString glaeubiger_id_normiert(const QString &text);
/// Empty when `text` is a valid Austrian creditor identifier
/// (ATppZZZ0nnnnnnnnnn, check digits by MOD 97-10 over the national part
/// followed by "AT00", the business code left out); otherwise the German
/// reason it is refused.
QString glaeubiger_id_fehler(const QString &text);
/// The two check digits for a creditor identifier of `land` with this
/// national part.
QString glaeubiger_id_pruefziffern(const QString &land, const QString &national);

/// True when every character of a reference (mandate reference, end-to-end
/// id, message id) is in the restricted SEPA set: A–Z a–z 0–9 / - ? : ( ) . , ' + and space,
/// and it neither begins nor ends with "/" nor holds "//".
bool sepa_referenz_gueltig(const QString &text);
/// A name or text in the character set the Austrian banks take (letters,
/// digits, äöüßÄÖÜ and the usual punctuation): other letters lose their
/// accents, other characters become a space; cut to `max` characters.
QString sepa_text(const QString &text, int max);

/// Easter Sunday of a year (Gregorian calendar).
QDate ostersonntag(int jahr);
/// True on a TARGET business day: not a Saturday or Sunday, 1 January,
/// Good Friday, Easter Monday, 1 May, 25 or 26 December.
bool ist_target_tag(const QDate &tag);
/// The first TARGET business day on or after `ab`.
QDate naechster_target_tag(const QDate &ab);

} // namespace velmora
