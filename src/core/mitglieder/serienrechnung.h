#pragma once

#include "security/login.h"
#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class Connection;

/// An active member as the serial-invoice list shows it.
struct SerienMitglied {
    qint64 id = 0;
    QString mitgliedsnr;
    QString name;           // "{vorname} {nachname}"
    QString anzeigeAdresse; // "{adresse}, {plz} {ort}" without stray commas
    QString adresse, plz, ort;
    double beitrag = 0;
    QString bezahltBis; // ISO or empty
};

/// Every active member, by last name then first name.
QList<SerienMitglied> serien_mitglieder(Connection &conn);
/// The list's cells: check mark, number, name, address, fee ("50.00" / "–"),
/// paid until (TT.MM.JJJJ / "–").
QStringList serien_zellen(const SerienMitglied &m, bool ausgewaehlt);
QStringList serien_spalten();
/// Search and "Nur unbezahlte Beiträge" filter of the list.
bool serien_sichtbar(const SerienMitglied &m, const QString &suche, bool nurUnbezahlt, const QDate &today);
/// "{n} Mitglied ausgewählt" / "{n} Mitglieder ausgewählt"
QString serien_auswahl_text(int n);

enum class Preisoption { Mitglied, Fix };

/// The templates: description and unit for the current year.
QStringList serien_vorlagen();
struct VorlageWerte {
    QString bezeichnung;
    QString einheit;
};
VorlageWerte serien_vorlage(const QString &vorlage, int jahr);

/// The preview under the template; the fixed amount as typed.
QString serien_vorschau(const QList<SerienMitglied> &ausgewaehlt, Preisoption option, const QString &fixbetrag);

/// The dialog's template and selection as typed.
struct SerienInput {
    QSet<qint64> mitgliedIds;
    QString bezeichnung;
    QString datum = QString(); // TT.MM.JJJJ
    QString zahlungsziel = QStringLiteral("14");
    int ustSatz = 0;
    QString menge = QStringLiteral("1");
    QString einheit = QStringLiteral("Jahr");
    Preisoption option = Preisoption::Mitglied;
    QString fixbetrag;
};

/// The checked values of a batch (what the question before it shows).
struct SerienVorlage {
    QString bezeichnung;
    QString datumIso;
    QString faelligIso;
    int zahlungsziel = 14;
    int ustSatz = 0;
    Decimal menge;
    QString einheit;
    Decimal fixbetrag;
    int anzahl = 0;
};
/// A membership-fee run: the members' own fees from the register, or a
/// position whose description begins with "Mitgliedsbeitrag" or
/// "Jahresbeitrag". Its invoices book on 4000 when paid.
bool ist_beitragslauf(const SerienInput &input);
/// Checks the input in the dialog's order; throws InputError.
SerienVorlage pruefe_serien_input(const SerienInput &input);
/// "{n} Rechnung(en) erstellen?\n\nPosition: …\nDatum: …\nFällig: …"
QString serien_frage(const SerienVorlage &v);

struct SerienRechnung {
    qint64 id = 0;
    QString rechnungsnr;
    QString name;
    Decimal brutto;
};
struct SerienErgebnis {
    QList<SerienRechnung> rechnungen;
    QStringList probleme;
    /// Stopped by the user: nothing was created.
    bool abgebrochen = false;
};

/// Told before each member (1-based step of `schritte`, with the member's
/// name); false stops the batch.
using SerienFortschritt = std::function<bool(int schritt, int schritte, const QString &name)>;

/// Creates one invoice per selected active member in one transaction; a
/// member without fee or with a failing insert is recorded as a problem and
/// the batch goes on. `today` fixes the numbering year for tests. Stopped
/// through `fortschritt`, the whole batch is rolled back: no invoice, no
/// number used, no entry.
SerienErgebnis serien_rechnungen_erstellen(const UserRecord &user, const SerienInput &input, const QDate &today = QDate(),
                                           const SerienFortschritt &fortschritt = {});
/// The summary shown after the batch.
QString serien_zusammenfassung(const SerienErgebnis &e);

} // namespace velmora
