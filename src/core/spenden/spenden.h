#pragma once

// Donation, collective and sponsorship confirmations: the association data
// of the donation page, the checks of what the page and the command line
// hand over, the donations of one donor in one calendar year, and the
// EXPORT entry of every confirmation issued. The documents themselves are
// written by the pdf module from the checked records returned here.

#include "security/login.h"
#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class Connection;

/// Throws InputError("Keine Berechtigung für diese Aktion.") unless the user
/// may issue confirmations (the roles of the donation page).
void require_spenden_recht(const UserRecord &user);

// ------------------------------------------------------------ association

/// The association data a confirmation prints.
struct Aussteller {
    QString name;
    QString adresse;
    QString so_nummer;
};

/// The stored settings of the page: `vereinsname` (empty when unset),
/// `vereinsadresse`, `so_nummer`.
Aussteller load_spenden_vereinsdaten(Connection &conn);

/// Stores address and SO number (trimmed) with one UPDATE entry on config,
/// both in one transaction. Returns "Vereinsdaten gespeichert.".
QString save_spenden_vereinsdaten(const UserRecord &user, const QString &adresse, const QString &soNummer);

/// The association data for a document: the stored name (or `fallbackName`
/// when it is empty) with the address and SO number as given, trimmed.
Aussteller aussteller(Connection &conn, const QString &fallbackName, const QString &adresse,
                      const QString &soNummer);

// ------------------------------------------------------------ single

enum class Spendenart { Geldspende, Sachspende };
QString spendenart_text(Spendenart art);

/// What the single-confirmation card hands over, as typed.
struct EinzelbestaetigungInput {
    Aussteller verein;
    QString spenderName;
    QString spenderAdresse;
    QString spenderGebdatum; // DD.MM.YYYY or empty
    QString betrag;
    QString spendendatum; // DD.MM.YYYY or empty
    Spendenart art = Spendenart::Geldspende;
    QString zweck;
};

/// A checked single confirmation, ready to be written.
struct Einzelbestaetigung {
    Aussteller verein;
    QString spenderName;
    QString spenderAdresse;
    QString spenderGebdatum;
    Decimal betrag;
    QString spendendatum;
    Spendenart art = Spendenart::Geldspende;
    QString zweck;
    QDate ausstellungsdatum;
    bool blanko = false;
};

/// Checks in the card's order. Throws InputError with "Spendername ist ein
/// Pflichtfeld.", "Gültigen Betrag > 0 eingeben.", "Betrag ist zu groß …"
/// or "Ungültiges Geburtsdatum …" / "Ungültiges Spendendatum …".
Einzelbestaetigung check_einzelbestaetigung(const UserRecord &user, const EinzelbestaetigungInput &input,
                                            const QDate &heute);
/// The blank form: association data only.
Einzelbestaetigung blanko_einzelbestaetigung(const UserRecord &user, const Aussteller &verein);

/// "Spendenbestaetigung_Anna_Maria_Muster.pdf" / "Spendenbestaetigung_Blanko.pdf"
QString einzelbestaetigung_dateiname(const Einzelbestaetigung &b);
/// "Spendenbestätigung: {name}, {amount}"
QString einzelbestaetigung_audit_text(const Einzelbestaetigung &b);

// ------------------------------------------------------------ collective

/// One donation of the collective confirmation.
struct SpendenEintrag {
    qint64 buchungId = 0;
    QString datum; // ISO date
    Decimal betrag;
    Spendenart art = Spendenart::Geldspende;
    QString zweck;
};

/// The non-cancelled bookings on 4100 (money) and 4110 (in kind) of the
/// calendar year whose description contains `name` (trimmed; letters
/// compared without case, "%" and "_" as themselves), by date.
QList<SpendenEintrag> spenden_von(Connection &conn, const QString &name, int jahr);

/// The years a collective confirmation can be made for, newest first: each
/// calendar year that holds an active booking on 4100/4110, and the running
/// one.
QList<int> sammel_jahre(Connection &conn, const QDate &heute);

struct SammelbestaetigungInput {
    Aussteller verein;
    QString spenderName;
    QString spenderAdresse;
    QString spenderGebdatum;
    int jahr = 0;
};

struct Sammelbestaetigung {
    Aussteller verein;
    QString spenderName;
    QString spenderAdresse;
    QString spenderGebdatum;
    int jahr = 0;
    QList<SpendenEintrag> spenden;
    Decimal summe; // exact sum of the amounts
    QDate ausstellungsdatum;
};

/// Checks the input ("Spendername eingeben.", the year, the date of birth)
/// and collects the donations. An empty list means none were found: the
/// caller shows keine_spenden_text() and writes nothing.
Sammelbestaetigung check_sammelbestaetigung(const UserRecord &user, const SammelbestaetigungInput &input,
                                            const QDate &heute);
/// The lines of the "Keine Spenden" box.
QString keine_spenden_text(const QString &name, int jahr);
/// "Sammelbestaetigung_Max_Muster_2025.pdf"
QString sammelbestaetigung_dateiname(const Sammelbestaetigung &b);
/// "Sammelbestätigung: {name}, {year}, {count} Spenden"
QString sammelbestaetigung_audit_text(const Sammelbestaetigung &b);

// ------------------------------------------------------------ sponsorship

/// The kinds of advertising of the sponsorship card, the first preset.
const QStringList &WERBELEISTUNGEN();
/// The VAT rates offered, in percent.
const QList<int> &WERBUNG_UST_SAETZE();

struct WerbebestaetigungInput {
    Aussteller verein;
    QString firma;
    QString firmaAdresse;
    QString uid;
    QString ansprechpartner;
    QString werbeleistung = QStringLiteral("Transparentwerbung");
    QString beschreibung;
    QString zeitraumVon; // DD.MM.YYYY or empty
    QString zeitraumBis;
    QString netto;
    int ustSatz = 20;
};

struct Werbebestaetigung {
    Aussteller verein;
    QString firma;
    QString firmaAdresse;
    QString uid;
    QString ansprechpartner;
    QString werbeleistung;
    QString beschreibung;
    QString zeitraumVon;
    QString zeitraumBis;
    Decimal netto;
    int ustSatz = 20;
    bool kleinunternehmer = true;
    bool blanko = false;
    QDate ausstellungsdatum;
    /// The association's VAT number (`uid_nummer`): printed whenever the
    /// confirmation shows VAT, so that the sponsor can deduct it.
    QString vereinUid;

    /// True when no VAT is charged (small business or rate 0).
    bool ustFrei() const { return kleinunternehmer || ustSatz == 0; }
    /// Exact: net × rate / 100, or 0 when ustFrei().
    Decimal ust() const;
    Decimal brutto() const { return netto + ust(); }
    /// "USt-frei (Kleinunternehmer gem. § 6 Abs. 1 Z 27 UStG)", "20% USt" or "USt-frei".
    QString ustBezeichnung() const;
};

/// Checks in the card's order ("Firmenname ist ein Pflichtfeld.",
/// "Gültigen Netto-Betrag > 0 eingeben.", the rate, the kind, the period
/// dates) and reads the small-business setting.
Werbebestaetigung check_werbebestaetigung(const UserRecord &user, const WerbebestaetigungInput &input,
                                          const QDate &heute);
/// The blank form: association data, net 0, rate 20, the small-business
/// setting as stored.
Werbebestaetigung blanko_werbebestaetigung(const UserRecord &user, const Aussteller &verein);
/// The card's warning while the association charges VAT (no small
/// business) but has no UID; empty otherwise.
QString werbung_uid_warnung(Connection &conn);
/// The same for one confirmation: it shows VAT and no UID is set.
QString werbung_uid_warnung(const Werbebestaetigung &b);
/// "Werbebestaetigung_Muster_GmbH.pdf" / "Werbebestaetigung_Blanko.pdf"
QString werbebestaetigung_dateiname(const Werbebestaetigung &b);
/// "Werbebestätigung: {company}, {net} netto"
QString werbebestaetigung_audit_text(const Werbebestaetigung &b);

// ------------------------------------------------------------ issuing

/// Runs `write` (which writes the document) and then, for a filled form,
/// appends the EXPORT entry with `auditText` and commits. A failure of
/// `write` writes no entry; a document already written stays when the
/// entry fails. Rights are checked first. Any failure is logged as
/// "{dokument} fehlgeschlagen: {error}" and passed on.
void issue_bestaetigung(const UserRecord &user, const QString &dokument, bool blanko, const QString &auditText,
                        const std::function<void()> &write);

} // namespace velmora
