#pragma once

#include "security/login.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class Connection;

/// The tables of the full export, in this order (PRAE tables are not part of it).
const QStringList &EXPORT_TABLES();
/// Columns replaced by the mask text when masking is on: (table, column).
const QList<QPair<QString, QString>> &SENSITIVE_COLUMNS();
inline constexpr int BAO_RETENTION_YEARS = 7;
QString mask_text();

struct TabellenExport {
    QString tabelle;
    qint64 rows = 0;
    QString file; // file name, also for a table without a file
};

/// Result of the CSV export. On failure `error` holds the message and
/// `written` every file already complete in the folder.
struct CsvExportErgebnis {
    QList<TabellenExport> tabellen;
    qint64 total_rows = 0;
    QString meta_file;
    QString error;
    QStringList written;
    bool abgebrochen = false;
    bool ok() const { return error.isEmpty(); }
};

/// Told the step the export is on (1-based, of `schritte`) with a German
/// line ("Tabelle buchungen (3 von 12) …"); false stops the export.
using ExportFortschritt = std::function<bool(int schritt, int schritte, const QString &text)>;

/// Full export as CSV files plus metadata file in `export_dir` (Admin only).
/// The EXPORT audit entry is committed on success; its failure is ignored.
/// `fortschritt` hears of every table and of every few thousand rows; when
/// it says stop, the files of this export are removed again, `abgebrochen`
/// is set and nothing is recorded.
CsvExportErgebnis export_all_csv(Connection &conn, const UserRecord &user, const QString &export_dir,
                                 bool mask_sensitive = true, const ExportFortschritt &fortschritt = {});

/// Full export into one JSON file (Admin only). Returns false and sets
/// `error` on failure; the file is then not left in place.
bool export_all_json(Connection &conn, const UserRecord &user, const QString &filepath, bool mask_sensitive = true,
                     QString *error = nullptr);

/// The member's personal data (GDPR Art. 15) as JSON in `export_dir`.
/// Returns the written path. Throws InputError "Mitglied {id} nicht gefunden".
QString export_mitglied_dsgvo(Connection &conn, const UserRecord &user, qint64 mitglied_id, const QString &export_dir);

/// The file name of the information export: "dsgvo_auskunft_{member
/// number}.json" (characters unfit for a file name replaced by "_"), or
/// "dsgvo_auskunft_ID-{id}.json" for a member without number. The name of
/// the person never goes into a file name or the log.
QString dsgvo_dateiname(const QString &mitgliedsnr, qint64 id);

/// What deleting (or anonymising) the member removes and what stays, and
/// why: the lines the confirmation shows in the window and on the command
/// line, counted from the member's invoices and linked PRAE records.
QString dsgvo_umfang(Connection &conn, qint64 mitglied_id, bool anonymisieren);

struct LoeschPruefung {
    bool can_delete = true;
    bool can_anonymize = true;
    QStringList reasons;
    QStringList blocking_records;
    QString earliest_deletion; // ISO date; empty for a missing member
};

LoeschPruefung check_deletion_eligibility(Connection &conn, qint64 mitglied_id, const QDate &heute);

/// Anonymises the member's personal data in one transaction with its audit
/// entry. False when the member is missing or on error (nothing changed).
bool anonymize_mitglied(Connection &conn, const UserRecord &user, qint64 mitglied_id);

struct LoeschErgebnis {
    bool success = false;
    QString message;
    bool can_anonymize = false;
};

/// Deletes the member with invoices, positions and linked PRAE data in one
/// transaction with its audit entry, when the deletion check allows it.
LoeschErgebnis delete_mitglied(Connection &conn, const UserRecord &user, qint64 mitglied_id, const QDate &heute);

} // namespace velmora
