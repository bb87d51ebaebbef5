#pragma once

#include "util/decimal.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace velmora::bank {

/// A statement file larger than this is refused before it is read.
inline constexpr qint64 kMaxAuszugGroesse = 256LL * 1024 * 1024;

/// Which way the money went, seen from the association's account.
enum class Richtung { Gutschrift, Lastschrift };
/// "CRDT" or "DBIT", as the statement lines store it.
QString richtung_code(Richtung r);

/// One line of a statement: one booked entry, or one transaction of a batch
/// entry.
struct AuszugZeile {
    int position = 0;        // 1, 2, … in the file; "3.2" for the second transaction of entry 3
    QString positionText;
    QString schluessel;      // the bank's reference, else "IBAN|LglSeqNb|position"
    Decimal betrag;          // always positive
    Richtung richtung = Richtung::Gutschrift;
    QString buchungsdatum;   // ISO
    QString valutadatum;     // ISO or empty
    QString bankReferenz;    // AcctSvcrRef (empty when missing or NOTPROVIDED)
    QString eintragReferenz; // NtryRef
    QString gegenName;
    QString gegenIban;
    QString gegenBic;
    QString endToEndId;
    QString mandatsId;
    QString glaeubigerReferenz; // CdtrRefInf/Ref or Zahlungsreferenz
    QString verwendungszweck;   // Ustrd lines joined with a blank
    QString zusatzinfo;         // AddtlNtryInf
    QString rueckgabeGrund;     // RtrInf/Rsn/Cd
    QString bankCode;           // BkTxCd as "PMNT/RCDT/ESCT" or the proprietary code
    QString originaltext;       // the entry as it stood in the file
    /// The signed amount: positive for credits.
    Decimal vorzeichenBetrag() const { return richtung == Richtung::Gutschrift ? betrag : -betrag; }
};

struct Saldo {
    Decimal betrag; // signed
    QString datum;  // ISO
};

/// One statement (camt: one Stmt or Ntfctn; CSV: the whole file).
struct Auszug {
    QString kontoIban;
    QString auszugId;
    QString lglSeqNb;
    std::optional<Saldo> eroeffnung; // OPBD
    std::optional<Saldo> schluss;    // CLBD
    QList<AuszugZeile> zeilen;
};

/// What a file held.
struct AuszugDatei {
    QString format;   // "camt.053.001.02", "camt.054.001.08", "George-CSV", …
    QString namensraum;
    QList<Auszug> auszuege;
    int uebergangen = 0; // entries not booked (status other than BOOK)
    int zeilenAnzahl() const;
};

/// The generic CSV profile: which header names hold which field. Kept in
/// the settings (bank_csv_zuordnung) as JSON.
struct CsvZuordnung {
    QString trenner = QStringLiteral(";");
    QMap<QString, QString> spalten; // field → header name; fields: buchungsdatum, valutadatum, betrag,
                                    // waehrung, name, iban, bic, text, referenz, zahlungsreferenz
    bool gueltig() const;
    QString toJson() const;
    static std::optional<CsvZuordnung> fromJson(const QString &json);
};

/// An amount as a bank writes it ("12.50", "12.50000", "+2,38", "-1.234,56"):
/// trailing zeros beyond the cents are dropped, then the program's amount
/// reader takes it. More than two significant decimals, an exponent, or
/// anything above its bound gives nothing.
std::optional<Decimal> bank_betrag(const QString &text, bool deutsch = false);

/// Reads a statement file of any known format, recognised by its content.
/// Throws InputError with a German message naming what was expected when
/// the file fits none, or naming the fault (entities, size, amount, date).
AuszugDatei lies_auszug(const QByteArray &daten, const std::optional<CsvZuordnung> &generisch = std::nullopt,
                        qint64 maxGroesse = kMaxAuszugGroesse);

/// The camt reader alone (053 and 054, any version, ISO or STUZZA namespace).
AuszugDatei lies_camt(const QByteArray &daten, qint64 maxGroesse = kMaxAuszugGroesse);

/// The CSV profiles alone.
AuszugDatei lies_csv(const QByteArray &daten, const std::optional<CsvZuordnung> &generisch);

/// The message for a file no profile fits.
QString unbekanntes_format_text();

/// An IBAN without blanks, in capitals.
QString iban_normal(const QString &iban);

} // namespace velmora::bank
