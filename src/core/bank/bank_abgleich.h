#pragma once

#include "bank/bank_import.h"
#include "security/login.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {
class Connection;
}

namespace velmora::bank {

/// The levels of the matching cascade, from exact to fuzzy.
enum class Stufe {
    Rechnung = 1,   // the invoice's RF reference or number, with its amount
    Mitglied = 2,   // a member's IBAN and an open invoice of that amount
    Regel = 3,      // the treasurer's rules, the first that fits
    Frueher = 4,    // the counterparty's last confirmed line
    NameBetrag = 5, // name and amount of an open invoice: a suggestion only
    Spesen = 6,     // the bank's own charges
    Rueckgabe = 7,  // a returned debit: shown with its reason, assigned by hand
};

/// What the cascade proposes for a line, and why.
struct Vorschlag {
    Stufe stufe = Stufe::Regel;
    bool sicher = false; // sure matches may be confirmed all at once
    QString grund;       // "Zahlungsreferenz RF40RE20260001 = Rechnung RE-2026-0001, Betrag stimmt"
    qint64 rechnungId = 0;
    QString rechnungsnr;
    qint64 kontoId = 0; // for a booking; 0 for an invoice payment
    QString konto;      // "5170 Bankspesen / Kontoführung"
    qint64 projektId = 0;
    QString beschreibung;
    /// "Rechnung RE-2026-0001 bezahlen" or "Buchung auf 5170 Bankspesen / Kontoführung"
    QString text() const;
};

/// A rule as the treasurer keeps it; empty conditions are not checked.
struct Regel {
    qint64 id = 0;
    QString name;
    QString textEnthaelt;
    QString gegenpartei;
    QString iban;
    std::optional<Decimal> betragVon;
    std::optional<Decimal> betragBis;
    QString richtung; // "", "CRDT" or "DBIT"
    qint64 kontoId = 0;
    qint64 projektId = 0;
    QString textVorlage; // {name}, {zweck} and {datum} are filled in
    bool passt(const BankZeile &z) const;
};

/// A rule as typed: texts, the account by number, the project by name.
struct RegelInput {
    QString name;
    QString textEnthaelt;
    QString gegenpartei;
    QString iban;
    QString betragVon;
    QString betragBis;
    QString richtung; // "", "ein" or "aus"
    QString kontonr;
    QString projekt;
    QString textVorlage;
};

/// Everything the cascade compares with, read once for many lines.
class Abgleich {
public:
    explicit Abgleich(Connection &conn);
    std::optional<Vorschlag> vorschlag(const BankZeile &z) const;
    const QList<Regel> &regeln() const { return m_regeln; }

private:
    struct OffeneRechnung {
        qint64 id = 0;
        QString nr;
        qint64 cent = 0;
        qint64 mitgliedId = 0;
        QString kunde;
    };
    struct Frueher {
        qint64 kontoId = 0;
        QString datum;
    };
    std::optional<Vorschlag> rechnung_vorschlag(const OffeneRechnung &r, const BankZeile &z, Stufe s, bool sicher,
                                                const QString &grund) const;
    Vorschlag konto_vorschlag(Stufe s, qint64 kontoId, const QString &grund) const;
    QHash<QString, OffeneRechnung> m_nachNr;   // "RE-2026-0001" and its RF reference
    QHash<QString, qint64> m_mitgliedNachIban;
    QHash<qint64, QList<OffeneRechnung>> m_nachMitglied;
    QList<OffeneRechnung> m_offen;
    QList<Regel> m_regeln;
    QHash<QString, Frueher> m_frueherIban; // "CRDT|AT…"
    QHash<QString, Frueher> m_frueherName; // "CRDT|name in lower case"
    QHash<qint64, QString> m_kontoLabel;   // "5170 Bankspesen / Kontoführung"
    qint64 m_spesenKonto = 0;
};

/// The charges account (5170).
inline const QString SPESEN_KONTONR = QStringLiteral("5170");

/// What confirming a line did.
struct Bestaetigung {
    qint64 zeileId = 0;
    QString belegnr;
    qint64 buchungId = 0;
    QString rechnungsnr;
    QString fehler; // why a line of a collective confirmation was not booked
    /// "Zeile 3: Rechnung RE-2026-0001 bezahlt, Buchung RE-2026-0001" or "Zeile 4: Buchung 2026-0007 (5170 …)"
    QString text() const;
};

/// Confirms a line: with `konto` (an account number) it is booked there,
/// otherwise as the cascade proposes. An invoice is paid on the line's
/// booking date; any other line becomes an "EA" booking on Bank with the
/// next receipt number, marked as booked in the same transaction.
Bestaetigung bank_bestaetigen(const UserRecord &user, qint64 zeileId, const QString &konto = QString());
/// Every open line with a sure proposal, one transaction per line; a line
/// that cannot be booked is reported with its reason and the others go on.
QList<Bestaetigung> bank_alle_sicheren(const UserRecord &user);

/// Sets a line aside for later, or marks it as no booking case
/// ("kein Buchungsfall"); the reason is required for the latter. Audited.
void bank_zurueckstellen(const UserRecord &user, qint64 zeileId, const QString &grund, bool keinBuchungsfall);

/// The rules in the order they are tried.
QList<Regel> bank_regeln(Connection &conn);
qint64 bank_regel_anlegen(const UserRecord &user, const RegelInput &in);
void bank_regel_loeschen(const UserRecord &user, qint64 id);
/// "Wenn Text enthält „Miete“ und Richtung Ausgabe → 5000 Miete / Pacht"
QString regel_text(Connection &conn, const Regel &r);

/// The one call of the invoice payment from a statement line: the invoice
/// paid through Bank on the line's booking date.
qint64 bank_rechnung_bezahlen(const UserRecord &user, qint64 rechnungId, const QDate &buchungsdatum, QString &belegnr);

} // namespace velmora::bank
