#pragma once

#include <QString>

namespace velmora {

/// IBAN (ISO 13616) and BIC (ISO 9362) as the association's bank account
/// takes them: typed with blanks, dashes or in lower case, stored in the
/// electronic form (no separators, upper case).

/// Blanks of every kind and dashes removed, upper case.
QString bank_kennung_normalisiert(const QString &text);

/// ISO 7064 MOD 97-10 of a text of digits and upper-case letters (A=10 …
/// Z=35), as the IBAN and the SEPA creditor identifier use it; -1 for any
/// other character.
int mod97_10(const QString &ziffernUndBuchstaben);

/// The length of an IBAN of the country (ISO 3166 code in upper case), or
/// 0 for a country that does not take part in the IBAN registry.
int iban_laenge(const QString &land);

/// Why the IBAN is no valid IBAN, or an empty text when it is. Takes the
/// text as typed (normalised here): country code, its length, characters,
/// then the mod-97 check digits.
QString iban_fehler(const QString &iban);
bool iban_gueltig(const QString &iban);

/// The paper form: the electronic form in groups of four ("AT61 1904 …").
QString iban_papierform(const QString &iban);

/// Why the BIC is no valid BIC, or an empty text when it is: 4 characters
/// of the institution, 2 letters of the country, 2 of the location and
/// optionally 3 of the branch.
QString bic_fehler(const QString &bic);

} // namespace velmora
