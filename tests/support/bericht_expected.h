/*
 * Holds the complete expected text of four report previews as raw string literals, so spacing,
 * column alignment, blank lines and umlauts are all part of what a test can compare. The first
 * three belong together: cash of 659,10 € and the money total of 4.381,60 € recur between them, so
 * a changed amount usually has to be followed through the others. The fourth has figures of its
 * own. Text starts directly after the opening delimiter and stops directly before the closing one,
 * so no literal begins or ends with a line break; reindenting or reflowing them changes the
 * expectation.
 */
#pragma once

// The previews of the report fixtures, written out by hand.

namespace velmora::test {

// An account without a category comes first and has no heading; the bracketed groups follow, with
// a blank line between one group and the next. Income is 15,00 + 1.274,50 + 250,00 + 80,00 +
// 300,00 = 1.919,50, less 57,90 of expenses gives 1.861,60. The closing money total is a separate
// calculation, 659,10 + 3.722,50 = 4.381,60, and does not have to equal the surplus.
inline const char *const kEa = R"TXT(========================================================================
  Mein Verein
  Einnahmen-Ausgaben-Rechnung
  Wirtschaftsjahr: 2025
========================================================================

  EINNAHMEN
  --------------------------------------------------------------
    4990  Diverses                                    15,00 €
    [Ideeller Bereich]
    4000  Mitgliedsbeiträge                        1.274,50 €
    4100  Spenden                                    250,00 €

    [Veranstaltungen]
    4310  Eintrittsgelder                             80,00 €

    [Vermögensverwaltung]
    4710  Mieteinnahmen                              300,00 €
  --------------------------------------------------------------
  SUMME EINNAHMEN                                    1.919,50 €

  AUSGABEN
  --------------------------------------------------------------
    [Verwaltungskosten]
    5100  Büromaterial                                45,90 €
    5170  Bankspesen / Kontoführung                   12,00 €
  --------------------------------------------------------------
  SUMME AUSGABEN                                        57,90 €

  ==============================================================
  ÜBERSCHUSS                                         1.861,60 €
  ==============================================================

  Kassenstand per 31.12.2025:          659,10 €
  Bankstand per 31.12.2025:          3.722,50 €
  ──────────────────────────────────────────────
  Gesamtvermögen (Geld):         4.381,60 €)TXT";

// Both sides must end in the same total. The computed equity line is what makes them meet:
// 4.381,60 of assets less 2.500,00 of booked equity leaves 1.881,60. That is 20,00 more than the
// surplus in kEa, the same amount that kKassabuch carries forward. Account number 2000 therefore
// appears twice, once for the booked and once for the computed part.
inline const char *const kVermoegen = R"TXT(========================================================================
  Mein Verein
  Vermögensübersicht per 31.12.2025
  (gemäß §21 Vereinsgesetz 2002)
========================================================================

  A K T I V A  (Vermögen)
  --------------------------------------------------------------
    [Geldkonten]
    1000  Kassa                                      659,10 €
    1100  Bank Girokonto                           3.722,50 €
  --------------------------------------------------------------
  SUMME AKTIVA                                       4.381,60 €

  P A S S I V A  (Schulden & Eigenkapital)
  --------------------------------------------------------------
    [Eigenkapital]
    2000  Vereinsvermögen / Eigenkapital           2.500,00 €

    2000  Vereinsvermögen (rechnerisch)            1.881,60 €
  --------------------------------------------------------------
  SUMME PASSIVA                                      4.381,60 €

  ==============================================================)TXT";

// The balance runs from the carry-over line: 20,00 + 500,00 = 520,00, then on to 865,00, less
// 45,90 and 200,00, plus 40,00, which ends at 659,10. The deposit to the bank stands in the
// expense column because the money leaves the cash box, and its row names the bank account.
// ERÖFFNUNG-KASSA is longer than its column and is not cut, so the rest of that row sits one place
// further right.
inline const char *const kKassabuch = R"TXT(Mein Verein – Kassabuch
Zeitraum: 01.01.2025 bis 31.12.2025
==========================================================================================
Datum        Beleg-Nr.      Konto                        Beschreibung                     Einnahme      Ausgabe        Saldo
------------------------------------------------------------------------------------------
                                                         📌 Vortrag                                                   20,00 €
01.01.2025   ERÖFFNUNG-KASSA 1000 Kassa                   Eröffnungssaldo Kassa            500,00 €                  520,00 €
01.02.2025   2025-0002      4100 Spenden                 Spende Fest                      250,00 €                  770,00 €
10.03.2025   2025-0003      4310 Eintrittsgelder         Eintritt Konzert                  80,00 €                  850,00 €
12.03.2025   2025-0004      4990 Diverses                Flohmarkt                         15,00 €                  865,00 €
05.05.2025   2025-0006      5100 Büromaterial            Druckerpapier; Toner                           45,90 €     819,10 €
01.08.2025   UM-2025-0001   1100 Bank Girokonto          Einzahlung auf Bank                           200,00 €     619,10 €
31.12.2025   2025-0009      4000 Mitgliedsbeiträge       Nachzahlung                       40,00 €                  659,10 €
==========================================================================================
Aktueller Kassastand: 659,10 €)TXT";

// The list of missing receipt numbers stops after ten and the rest is only counted, here 11 in
// all, hence "+1 weitere". Booking types add up to the total (4 + 1 = 5), and so do the samples (1
// + 1 + 2 = 4). The creation time is part of the text, so a comparison only works when the report
// is made for exactly that moment.
inline const char *const kPruef = R"TXT(========================================================================
  Prüfverein
  Bericht für die Rechnungsprüfer
  Wirtschaftsjahr: 2025
  Erstellt am: 05.01.2026 14:30
========================================================================

  1. ECKDATEN
  --------------------------------------------------
    Buchungen gesamt:               5
    davon E/A-Buchungen:            4
    davon Umbuchungen:               1
    Stornierte Buchungen:            2
    Angehängte Belege:               3
    Einnahmen:                600,00 €
    Ausgaben:                 120,00 €
    Saldo:                    480,00 €

  2. BELEGNUMMERN-PRÜFUNG
  --------------------------------------------------
    ⚠️  LÜCKEN ERKANNT: 2025-0002, 2025-0003, 2025-0004, 2025-0005, 2025-0006, 2025-0007, 2025-0008, 2025-0009, 2025-0010, 2025-0011
       (+1 weitere)
    ⚠️  DOPPELTE BELEGNUMMERN: ERÖFFNUNG-KASSA

  3. ÄNDERUNGSPROTOKOLL (§131 BAO)
  --------------------------------------------------
    Änderungen/Stornierungen:           2
    (Details im Änderungsprotokoll einsehbar)
  4. STICHPROBENPRÜFUNG
  --------------------------------------------------
    Gezogene Stichproben:            4
    Geprüft – OK:                    1
    Geprüft – Beanstandung:          1
    Noch offen:                      2

    ⚠️  BEANSTANDETE BUCHUNGEN:
      • 2025-0014: Sommerfest Eintritt
        Anmerkung: Beleg fehlt im Ordner

  5. PROJEKTERGEBNISSE
  --------------------------------------------------
    Sommerfest                   E:     600,00 €  A:     120,00 €  =     480,00 €

  ==================================================
  Unterschrift Rechnungsprüfer 1: ________________
  Unterschrift Rechnungsprüfer 2: ________________
  Datum: ________________)TXT";

} // namespace velmora::test
