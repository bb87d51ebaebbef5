#pragma once

#include "security/login.h"
#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// Small-business turnover threshold (§ 6 Abs. 1 Z 27 UStG) from 2025 on.
Decimal KU_GRENZE_2025();
/// The threshold for the years before 2025.
Decimal KU_GRENZE_ALT();
/// The threshold that applies to a year.
Decimal ku_grenze_fuer(int jahr);

/// A VAT rate in percent with its label.
struct UstSatz {
    int satz;
    QString bezeichnung;
};
/// The rates 0, 10, 13 and 20 with their labels.
const QList<UstSatz> &UST_SAETZE();
/// The label of a rate; empty for a rate outside the table.
QString ust_bezeichnung(int satz);

/// The fixed note on input tax.
QString vorsteuer_hinweis();

struct KontoSummen {
    Decimal einnahmen;
    Decimal ausgaben;
};

/// One income booking liable to corporate tax.
struct KoestDetail {
    QString datum; // ISO
    QString belegnr;
    QString beschreibung;
    Decimal betrag;
    QString konto; // account key: number, a blank, name
};

struct UstSumme {
    Decimal netto;
    Decimal ust;
    Decimal brutto;
};

/// One counted invoice with VAT above 0.
struct RechnungDetail {
    QString rechnungsnr;
    QString datum; // ISO
    QString kunde;
    Decimal netto;
    int ust_satz = 0;
    Decimal ust;
    Decimal brutto;
};

/// The income categories whose bookings are turnover for the small-business
/// limit also when no invoice was written: "Veranstaltungen", "Sponsoring",
/// "Zweckbetrieb", "Wirtschaftl. Betrieb".
const QStringList &KU_KATEGORIEN();

/// The small-business check of one calendar year: the limit of that year
/// against its turnover (invoices by date, and income of the business
/// categories booked without an invoice).
struct KuJahr {
    int jahr = 0;
    Decimal grenze;
    Decimal umsatz_rechnungen;
    Decimal umsatz_ohne_rechnung;
    Decimal umsatz() const { return umsatz_rechnungen + umsatz_ohne_rechnung; }
    bool ueberschritten() const { return umsatz() > grenze; }
    /// From 2025 on, more than 10 % above the limit ends the exemption at once.
    bool sofort() const { return jahr >= 2025 && umsatz() * 10 > grenze * 11; }
};

/// The tax figures of one fiscal year. All sums are exact.
struct SteuerDaten {
    int jahr = 0;
    QString von, bis; // ISO, inclusive
    QString vereinsname;
    QString vereinsadresse; // the one address, on one line
    bool is_kleinunternehmer = true;
    bool is_koest_befreit_default = true;
    Decimal einnahmen_gesamt;
    Decimal ausgaben_gesamt;
    Decimal gewinn_verlust;
    /// Only accounts of type Einnahme or Ausgabe, by account key.
    QMap<QString, KontoSummen> konten_summen;
    Decimal koest_pflichtig;
    Decimal koest_befreit;
    QList<KoestDetail> koest_details; // in date order
    /// By whole-number rate (ascending).
    QMap<int, UstSumme> ust_nach_satz;
    Decimal ust_gesamt;
    QList<RechnungDetail> rechnungen_details; // in date order
    /// The fiscal year's turnover: invoices and income of the business
    /// categories booked without an invoice.
    Decimal umsatz_brutto;
    Decimal umsatz_ohne_rechnung; // the part booked without an invoice
    Decimal ku_grenze;            // the limit of the calendar year the fiscal year starts in
    /// The limit is judged per calendar year: each calendar year the
    /// fiscal year touches (one when it starts in January).
    QList<KuJahr> ku_jahre;
    bool wj_ab_jaenner = true;
    bool ku_ueberschritten = false; // in one of those calendar years
    QString vorsteuer_hinweis;
    /// The sum of the net sums of all rates.
    Decimal netto_gesamt() const;
    /// From 2025 on, a turnover more than 10 % above the limit ends the
    /// exemption at once (with the sale that goes past it), not only from
    /// the following year.
    bool ku_sofort() const;
    /// What the exceeded limit means, in a few words for the overview.
    QString ku_folge_kurz() const;
    /// The calendar year whose limit is exceeded first, or none.
    const KuJahr *ku_ueberschritten_jahr() const;
    /// Which limit applies for which calendar year, with its turnover, and
    /// for a fiscal year that does not start in January the note that the
    /// limit is judged per calendar year. `kurz`: one line per year and
    /// the note, for the overview PDF.
    QStringList ku_zeilen(bool kurz = false) const;
    /// A small business whose invoices of the period still show VAT owes
    /// that VAT because it was invoiced: the warning, or empty.
    QString ku_ust_warnung() const;
};

/// The VAT figures of one calendar quarter.
struct QuartalDaten {
    int quartal = 0;
    int jahr = 0;
    QString von, bis;                  // ISO, inclusive
    QString vereinsadresse;            // the one address, on one line
    QMap<int, UstSumme> ust_nach_satz; // brutto stays 0 here
    Decimal ust_gesamt;
    Decimal netto_gesamt() const;
};

/// The tax period of the fiscal year starting in calendar year `jahr`:
/// from the first of the start month to the last day of the month before
/// it a year later (1.1.–31.12. for January). The start day is not used.
void steuer_zeitraum(int startMonat, int jahr, QString &von, QString &bis);

/// The tax figures of the fiscal year starting in `jahr`. Reads only.
/// Throws InputError when the stored start month is not a month number.
SteuerDaten get_steuer_daten(Connection &conn, int jahr);

/// The invoice VAT of calendar quarter `quartal` (1–4) of `jahr`. Reads only.
/// Throws InputError for a quarter outside 1–4.
QuartalDaten get_quartal_daten(Connection &conn, int jahr, int quartal);

/// The same for a logged-in user on a connection of its own: refused
/// ("Keine Berechtigung für diese Aktion.") unless the user may open the
/// tax page.
SteuerDaten steuer_daten(const UserRecord &user, int jahr);
QuartalDaten quartal_daten(const UserRecord &user, int jahr, int quartal);

/// The month and year of the UVA deadline (the 15th of the second month
/// after the quarter): "Mai 2025" for Q1 2025, "Februar 2026" for Q4 2025.
QString uva_abgabetermin(int jahr, int quartal);

/// The threshold gauge: turnover as a percentage of the threshold, capped
/// to 0–100, 0 when the threshold is 0.
double ku_prozent(const Decimal &umsatz, const Decimal &grenze);

/// The page's figures as text lines: the four cards, the status lines,
/// the threshold warning when crossed, the accounts with a sum, the
/// corporate-tax split and the VAT per rate.
QStringList steuer_text(const SteuerDaten &d);
/// The quarter's VAT per rate as text lines.
QStringList quartal_text(const QuartalDaten &d);

/// The years the page offers, newest first: the calendar years in which the
/// fiscal years to choose from begin (each that holds bookings, the running
/// one and the next).
QList<int> steuer_jahre(Connection &conn, const QDate &today = QDate());

} // namespace velmora
