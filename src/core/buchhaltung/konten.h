#pragma once

#include "security/login.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

struct KontoRow {
    qint64 id = 0;
    QString kontonr;
    QString bezeichnung;
    QString typ;
    QString kategorie;
    bool aktiv = true;
    /// "✅ Aktiv" or "⛔ Inaktiv"
    QString statusText() const;
};

struct KontoFilter {
    QString typ = QStringLiteral("Alle"); // "Alle", "Aktiv", "Passiv", "Einnahme", "Ausgabe"
    QString suche;                        // number, name or category contains it
    bool inaktiveAnzeigen = true;
};

/// The accounts page's list, ordered by number.
QList<KontoRow> list_konten(Connection &conn, const KontoFilter &filter = {});
/// "{active} aktiv, {inactive} inaktiv ({total} gesamt)" of the rows shown.
QString konten_count_line(const QList<KontoRow> &rows);
/// One account; id 0 when it does not exist.
KontoRow load_konto(Connection &conn, qint64 id);
/// Bookings, cancelled ones included, that name the account on either side.
int count_konto_buchungen(Connection &conn, qint64 kontoId);

/// The id of the account with this number (trimmed); 0 when there is none.
qint64 konto_id_for_nr(Connection &conn, const QString &kontonr);

/// Flips the active flag with its audit entry; returns the new flag.
bool toggle_konto_aktiv(const UserRecord &user, qint64 kontoId);
/// Sets the active flag with the same audit entry as the flip; returns
/// false (and writes nothing) when the account already has it.
bool set_konto_aktiv(const UserRecord &user, qint64 kontoId, bool aktiv);

/// The refusal text when bookings exist, or empty when the account may go.
QString konto_delete_refusal(const KontoRow &konto, int buchungen);
/// The question before deleting.
QString konto_delete_question(const KontoRow &konto);
/// Deletes an account without bookings (InputError "Nicht möglich" otherwise).
void delete_konto(const UserRecord &user, qint64 kontoId);

struct KontoInput {
    qint64 id = 0; // 0 = new account
    QString kontonr;
    QString bezeichnung;
    QString typ = QStringLiteral("Einnahme");
    QString kategorie;
    bool aktiv = true;
};

/// Creates or edits an account with its audit entry; returns its id.
/// Number and type of an existing account never change.
qint64 save_konto(const UserRecord &user, const KontoInput &input);

const QStringList &konto_typen();

} // namespace velmora
