#pragma once

#include "security/login.h"
#include "util/errors.h"

#include <QDate>
#include <QString>

namespace velmora {

class Connection;

inline const QString EROEFFNUNG_KASSA = QStringLiteral("ERÖFFNUNG-KASSA");
inline const QString EROEFFNUNG_BANK = QStringLiteral("ERÖFFNUNG-BANK");

struct Eroeffnung {
    double kassa = 0;
    double bank = 0;
};

/// Reads the two fields: empty is 0, otherwise a decimal number ("," as
/// point) that is not negative. Throws InputError "Bitte gültige Beträge
/// eingeben." or, titled "Hinweis", "Keine Beträge eingegeben.".
Eroeffnung parse_eroeffnung(const QString &kassa, const QString &bank);

/// Cancels every active opening booking, writes the new ones dated at the
/// start of the current fiscal year, stores the amounts — all with their
/// audit entries on one connection. `today` is the local date unless given.
/// Opening bookings of an earlier fiscal year are cancelled only when
/// `earlierYearsConfirmed`: it changes every report of those years, and the
/// balances of a later year follow from the bookings anyway. Otherwise
/// FruehereEroeffnungError, and nothing is written.
Eroeffnung save_opening(const UserRecord &user, const QString &kassa, const QString &bank, const QDate &today = QDate(),
                        bool earlierYearsConfirmed = false);

/// Opening bookings of an earlier fiscal year stand in the books; the
/// message says what re-entering them would change.
class FruehereEroeffnungError : public InputError {
  public:
    using InputError::InputError;
};
/// The information text after saving.
QString opening_info(const Eroeffnung &e);

/// The prefill of a field: the stored amount with two decimals, or empty.
QString opening_prefill(Connection &conn, const QString &key);
/// Whether any opening booking exists (cancelled ones included).
bool opening_exists(Connection &conn);

} // namespace velmora
