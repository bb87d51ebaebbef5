#pragma once

#include "bank/kontoauszug.h"
#include "security/login.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {
class Connection;
}

namespace velmora::bank {

/// The comparison of a statement's closing balance with the bank book.
struct Abstimmung {
    QString datum;      // the closing balance's date
    Decimal auszug;     // the statement's closing balance
    Decimal bankbuch;   // the bank book's position on that date
    Decimal differenz() const { return bankbuch - auszug; }
    bool stimmt() const { return differenz().is_zero(); }
    /// "Bankbuch weicht um 12,50 € vom Kontoauszug ab (…)" or "Bankbuch stimmt …"
    QString text() const;
};

/// What a statement file would bring, before anything is written.
struct ImportVorschau {
    AuszugDatei datei;
    QString dateiHash;   // SHA-256 of the file, hex
    QString kontoIban;   // the statement's account (the association's when the file names none)
    QString vereinsIban; // the association's account from the settings
    /// True when the statement is for another account than the association's.
    bool fremdesKonto() const;
    /// "Der Kontoauszug ist für das Konto … , nicht für das Vereinskonto … ."
    QString fremdesKontoText() const;
};

struct ImportOptionen {
    bool probelauf = false;           // read and count, write nothing
    bool fremdesKontoBestaetigt = false;
};

struct ImportErgebnis {
    QString format;
    QString dateiHash;
    QString kontoIban;
    qint64 dateiId = 0; // 0 in a trial run
    int neu = 0;
    int bekannt = 0;
    int uebergangen = 0; // entries not booked yet at the bank (not BOOK)
    bool probelauf = false;
    QList<Abstimmung> abstimmungen; // one per statement with a closing balance
    int offen = 0;                  // open lines of the account after the import
    /// The lines the program shows after an import.
    QStringList text() const;
};

/// The content of a statement file; a missing or unreadable file or one
/// above the size bound is refused before anything is read (InputError).
QByteArray auszug_datei_lesen(const QString &pfad, qint64 maxGroesse = kMaxAuszugGroesse);

/// Reads the file with the settings' generic CSV mapping. Throws InputError.
ImportVorschau bank_vorschau(Connection &conn, const QByteArray &daten, qint64 maxGroesse = kMaxAuszugGroesse);

/// Imports a statement file: each line new to the account (by its key) is
/// stored with its original text and the file's hash; lines already there
/// are counted as known. A statement for another account than the
/// association's is refused unless confirmed. The file and its audit entry
/// are committed together; a trial run commits nothing.
ImportErgebnis bank_import(const UserRecord &user, const QByteArray &daten, const QString &dateiname,
                           const ImportOptionen &optionen = {});

/// The closing balance against the bank book, per statement of the file.
QList<Abstimmung> abstimmen(Connection &conn, const AuszugDatei &datei);

/// The fields a generic CSV mapping may name, in this order.
const QStringList &csv_felder();
/// Keeps the generic CSV profile's mapping (field → header name) in the
/// settings, audited as a settings change. The date and amount columns are
/// required, every header name may be used once.
void bank_csv_zuordnung_speichern(const UserRecord &user, const CsvZuordnung &z);

/// One stored statement line.
struct BankZeile {
    qint64 id = 0;
    QString kontoIban;
    QString buchungsdatum;
    QString valutadatum;
    Decimal betrag; // positive
    Richtung richtung = Richtung::Gutschrift;
    QString gegenName;
    QString gegenIban;
    QString referenz;
    QString verwendungszweck;
    QString zusatzinfo;
    QString endToEndId;
    QString mandatsId;
    QString rueckgabeGrund;
    QString bankCode;
    QString status; // offen, zurueckgestellt, gebucht, kein_buchungsfall
    QString statusGrund;
    qint64 buchungId = 0;
    qint64 rechnungId = 0;
    Decimal vorzeichenBetrag() const { return richtung == Richtung::Gutschrift ? betrag : -betrag; }
    /// Everything a rule's "text contains" looks at.
    QString volltext() const;
};

/// "offen" → "offen", "zurueckgestellt" → "zurückgestellt", "kein_buchungsfall" → "kein Buchungsfall".
QString status_text(const QString &status);

/// Stored lines by date and id; `nurOffen` keeps those not settled yet
/// (open and set aside).
QList<BankZeile> bank_zeilen(Connection &conn, bool nurOffen);
std::optional<BankZeile> bank_zeile(Connection &conn, qint64 id);

} // namespace velmora::bank
