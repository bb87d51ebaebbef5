#pragma once

#include "security/login.h"

#include <QString>
#include <QStringList>

namespace velmora {

/// The operations inside pages that only some roles may run.
enum class Recht {
    KontenBearbeiten,   // edit the chart of accounts
    ZahlungsartAnlegen, // add a payment type
    Stornieren,         // cancel a booking
    Eroeffnung,         // opening balances
    EulaZuruecksetzen,  // reset the legal acceptance
    Benutzerverwaltung, // create users, reset passwords
};

/// The roles that hold a right.
QStringList roles_with(Recht recht);
bool has_recht(const UserRecord &user, Recht recht);

/// Throws RechtError ("Keine Berechtigung für diese Aktion.") unless the user
/// may open the page with this navigation key.
void require_page(const UserRecord &user, const QString &key);
/// The same for an operation inside a page.
void require_recht(const UserRecord &user, Recht recht);

} // namespace velmora
