#pragma once

#include "security/login.h"

#include <QString>

namespace velmora {

class Connection;

struct StornoKandidat {
    qint64 id = 0;
    QString belegnr;
    QString beschreibung;
    double betrag = 0;
    /// The paid invoice whose payment this booking is (empty: none). The
    /// cancellation opens it again, so that it can be paid anew.
    QString rechnungsnr;
};

/// The booking with exactly this receipt number: the active one (lowest id
/// when several carry it), the cancelled one only when none is active. Throws InputError "Keine Buchung '{nr}'" or, titled "Hinweis",
/// "Buchung '{nr}' ist bereits storniert.".
StornoKandidat find_storno_kandidat(Connection &conn, const QString &belegnr);
/// The same for the booking with this id (a row picked in a list): throws
/// InputError "Keine Buchung mit der ID {id}" or the Hinweis above.
StornoKandidat find_storno_kandidat(Connection &conn, qint64 buchungId);
/// The yes/no question before cancelling.
QString storno_frage(const StornoKandidat &k);

/// Cancels the booking: flag, time of change and STORNO entry on one
/// connection, then the log line. The payment of a paid invoice leaves it
/// open again ("offen", without payment booking), with its own entry. Never deletes; a booking already
/// cancelled is refused, so it gets exactly one STORNO entry.
StornoKandidat storno_buchung(const UserRecord &user, const QString &belegnr);
/// Cancels one booking inside the caller's write transaction, with its
/// STORNO entry; never commits. False when it is missing or already
/// cancelled (nothing written then).
bool storno_in_transaktion(Connection &c, const QString &benutzer, qint64 buchungId);
/// The same for the booking with this id: the journal and the search cancel
/// the row they show, which a receipt number held twice could not name.
StornoKandidat storno_buchung(const UserRecord &user, qint64 buchungId);
/// "Buchung {nr} storniert.", and the invoice open again where there is one.
QString storno_info(const StornoKandidat &k);

} // namespace velmora
