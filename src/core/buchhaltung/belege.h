#pragma once

#include "security/login.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class Connection;

struct BelegRow {
    qint64 id = 0;
    qint64 buchungId = 0;
    QString dateiname;    // stored name in the receipts folder
    QString originalName; // the chosen file's name
    QString dateityp;     // ".pdf", or empty
    QString hochgeladenAm;
    /// Full path of the stored file.
    QString path() const;
};

/// "B{id}_{YYYYMMDD}_{HHMMSS}_{micro}{ext}"; the extension is the chosen
/// file's own, in its letter case, and only when it consists of letters,
/// digits, "_" and "-" (anything else could steer the copy elsewhere).
QString beleg_dateiname(qint64 buchungId, const QString &originalName, const QDateTime &when, int micros);
/// The chosen file's extension with the point, in lower case ("" if none).
QString beleg_dateityp(const QString &originalName);

/// Why a file cannot be attached: missing, a folder, or no regular file (a
/// pipe or a device); empty when it can.
QString beleg_quelle_fehler(const QString &file);

/// Called for each file that could not be attached: its name and the error.
using BelegFehler = std::function<void(const QString &fileName, const QString &error)>;

/// Copies each file (content and file times) into the receipts folder under
/// a generated name and records it with its audit entry, all on one
/// connection committed once. A file that fails is logged, reported and
/// skipped. Returns the number attached. Only for users who may open the
/// bookings list (RechtError otherwise).
int attach_belege(const UserRecord &user, qint64 buchungId, const QStringList &files, const BelegFehler &onError = {});

/// The attachments of a booking in id order.
QList<BelegRow> belege_for_buchung(Connection &conn, qint64 buchungId);

/// Receipt number and description of a booking (`found` false if none).
struct BuchungKopf {
    bool found = false;
    QString belegnr;
    QString beschreibung;
};
BuchungKopf buchung_kopf(Connection &conn, qint64 buchungId);

/// The booking with exactly this receipt number, or 0: the active one (lowest
/// id), and only when none is active the cancelled one.
qint64 buchung_id_for_belegnr(Connection &conn, const QString &belegnr);

/// The file-open filters of the picker, in order.
QStringList beleg_filter();

} // namespace velmora
