#pragma once

#include <QDate>
#include <QString>

#include "security/login.h"

namespace velmora {

class Connection;

/// The current version of the licence agreement.
inline const QString EULA_VERSION = QStringLiteral("3.1");

/// True when the legal texts were never accepted, were reset, or the
/// accepted version is not the current one.
bool needs_legal_acceptance(Connection &conn);
/// Stores the acceptance with its audit entry and commits.
void accept_legal_texts(Connection &conn, const QDateTime &when = {});

/// True when the association still has the default name, the wizard never
/// finished and the user may change the settings (Admin, Kassier): the
/// wizard sets the name and the fiscal year and writes example bookings and
/// members, so the chair, a member or an auditor logging in first is not
/// asked (the next treasurer's login is).
bool needs_onboarding(Connection &conn, const UserRecord &user);

/// Fiscal-year start from the wizard's fields: empty counts as 1; anything
/// not a number, a month outside 1–12 or a day outside 1–28 gives 1.1.
void onboarding_wj_start(const QString &tagText, const QString &monatText, int &tag, int &monat);

struct OnboardingResult {
    int buchungen = 0;
    int mitglieder = 0;
};

/// Stores name and fiscal-year start, marks the wizard done and, when asked,
/// adds the example bookings and members — in one transaction. Throws
/// InputError for an empty name before writing anything.
/// The description of an example booking: "{text} (Beispiel)".
QString beispiel_text(const QString &text);

OnboardingResult finish_onboarding(Connection &conn, const QString &vereinsname, const QString &tagText,
                                   const QString &monatText, bool beispieldaten, const QDate &today = {});

} // namespace velmora
