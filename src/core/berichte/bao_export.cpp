/*
 * Exports the bookings and the audit trail of a period as two CSV files and records the export in
 * the audit log. Rows run from the queries through two CsvFile objects, which buffer them and
 * write through QSaveFile. Both files are filled first, then both are committed, and only then is
 * the EXPORT entry written and the database committed. The overload taking a user checks the right
 * and delegates.
 */
#include "berichte/bao_export.h"

#include "util/csv.h"
#include "verwaltung/rechte.h"

#include "files/exportziel.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/formats.h"
#include "util/errors.h"
#include "util/file_util.h"

#include <QSaveFile>
#include <QStringList>

namespace velmora {

QString bao_auditlog_path(const QString &p) {
    // The test is case-sensitive: "x.CSV" becomes "x.CSV_auditlog.csv".
    if (p.endsWith(QStringLiteral(".csv")))
        return p.left(p.size() - 4) + QStringLiteral("_auditlog.csv");
    return p + QStringLiteral("_auditlog.csv");
}

namespace {

// Call record for each row, then commit, which flushes the rest of the buffer first. An object
// destroyed without commit drops its new data, so an exception while rows are being written leaves
// the target as it was.
class CsvFile {
public:
    explicit CsvFile(const QString &path) : m_file(path) {
        exportdatei_oeffnen(m_file);
        m_buf = CSV_BOM;
    }
    void record(const QStringList &fields) {
        m_buf += csv_datensatz(fields, CsvQuote::Immer).toUtf8();
        // Past 1 MiB (1 << 20 bytes) the rows go to the file, so the buffer does not grow with the
        // period.
        if (m_buf.size() > (1 << 20))
            flush();
    }
    void flush() {
        // A short write counts as a failure too, and the buffer is cleared only after both steps
        // succeed.
        if (m_file.write(m_buf) != m_buf.size() || !m_file.flush())
            fail();
        m_buf.clear();
    }
    void commit() {
        flush();
        if (!m_file.commit())
            fail();
    }

private:
    [[noreturn]] void fail() {
        throw VereinError(schreibfehler(m_file.fileName(), m_file));
    }
    QSaveFile m_file;
    QByteArray m_buf;
};

// An SQL NULL, such as a column of a left join without a match, becomes an empty field.
QString text_or_empty(Query &q, int i) { return q.isNull(i) ? QString() : q.text(i); }

} // namespace

QPair<QString, QString> export_bao_csv(Connection &conn, const QString &von, const QString &bis,
                                       const QString &filepath, const QString &benutzer) {
    const QString auditPath = bao_auditlog_path(filepath);
    // The two files belong together: both are written in full before
    // either replaces what stood under its name.
    CsvFile f(filepath);
    CsvFile a(auditPath);
    {
        f.record({"BuchungsID", "Datum", "BelegNr", "Buchungstyp", "KontoNr", "KontoBezeichnung", "KontoTyp",
                  "GegenkontoNr", "GegenkontoBezeichnung", "Beschreibung", "Betrag", "Zahlungsart", "Storniert",
                  "Notiz", "Erfasser", "ErstelltAm", "GeaendertAm"});
        // The left joins keep a booking whose account, counter-account, payment type or user is
        // not found; inner joins would drop it from the export. The reads below go by index, so
        // header, select list and reads must change together.
        Query q = conn.query(QStringLiteral(
                                 "SELECT b.id, b.datum, b.belegnr, b.buchungstyp, k.kontonr, k.bezeichnung, k.typ, "
                                 "g.kontonr, g.bezeichnung, b.beschreibung, b.betrag, z.bezeichnung, b.storniert, "
                                 "b.notiz, u.anzeigename, b.erstellt_am, b.geaendert_am "
                                 "FROM buchungen b LEFT JOIN konten k ON k.id = b.konto_id "
                                 "LEFT JOIN konten g ON g.id = b.gegenkonto_id "
                                 "LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                                 "LEFT JOIN benutzer u ON u.id = b.benutzer_id "
                                 "WHERE b.datum >= ? AND b.datum <= ? ORDER BY b.datum, b.id"),
                             {von, bis});
        while (q.next()) {
            f.record({q.text(0), q.text(1), q.text(2), q.text(3), text_or_empty(q, 4), text_or_empty(q, 5),
                      text_or_empty(q, 6), text_or_empty(q, 7), text_or_empty(q, 8), text_or_empty(q, 9),
                      amount_2dp(q.real(10)), text_or_empty(q, 11),
                      q.integer(12) == 1 ? QStringLiteral("Ja") : QStringLiteral("Nein"), text_or_empty(q, 13),
                      text_or_empty(q, 14), text_or_empty(q, 15), text_or_empty(q, 16)});
        }
        f.flush();
    }
    {
        a.record({"ID", "Zeitpunkt", "Benutzer", "Aktion", "Tabelle", "DatensatzID", "Feld", "AlterWert", "NeuerWert",
                  "Details"});
        // Timestamps compare as text. With a bare bis, "2026-12-31 14:00:00" would sort after
        // "2026-12-31" and the last day would be lost; von needs no time, since "2026-01-01
        // 08:00:00" already sorts after "2026-01-01".
        Query q = conn.query(QStringLiteral("SELECT id, zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld, "
                                            "alter_wert, neuer_wert, details FROM audit_log "
                                            "WHERE zeitpunkt >= ? AND zeitpunkt <= ? ORDER BY id"),
                             {von, bis + QStringLiteral(" 23:59:59")});
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < 10; ++i)
                r << text_or_empty(q, i);
            a.record(r);
        }
        a.flush();
    }
    f.commit();
    a.commit();
    // The entry is made after the audit query has run, so the exported trail does not contain the
    // export that produced it.
    AuditEntry e;
    e.details = QStringLiteral("BAO-Export: %1").arg(filepath);
    audit_log(conn, benutzer, QStringLiteral("EXPORT"), e);
    conn.commit();
    log_info(QStringLiteral("BAO-Export erstellt: %1, %2").arg(filepath, auditPath));
    return {filepath, auditPath};
}

QPair<QString, QString> export_bao_csv(const UserRecord &user, Connection &conn, const QString &von,
                                       const QString &bis, const QString &filepath) {
    // The overload called next checks no right itself, so this has to come first.
    require_recht(user, Recht::BerichteLesen);
    return export_bao_csv(conn, von, bis, filepath, user.benutzername);
}

} // namespace velmora
