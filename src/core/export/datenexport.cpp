/*
 * Writes the association's data out as files and removes a member's personal data on request. The
 * two full exports stream the tables of one fixed list, as one CSV file per table or as a single
 * JSON document, and then record themselves in the audit trail. The member functions produce a
 * disclosure file, judge whether a member may be deleted, and anonymise or delete the member
 * within one transaction. Output runs through a buffered writer whose target file appears only on
 * commit, so an export that fails midway leaves no half-written file under the final name.
 * Deletion repeats the eligibility check itself, so a caller need not have asked before.
 */
#include "export/datenexport.h"

#include "files/exportziel.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/connection.h"
#include "files/backup.h"
#include "mitglieder/mitglieder.h"
#include "mitglieder/rechnungen.h"
#include "util/decimal.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "verwaltung/rechte.h"
#include "util/heute.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velmora {

// This order is also the order of the tables in both full exports. A table that is not listed here
// is never exported, even if the database has it; a listed one that the database lacks is skipped
// by existing_export_tables.
const QStringList &EXPORT_TABLES() {
    static const QStringList t{"config",   "benutzer",   "konten",     "zahlungsarten",      "projekte",
                               "mitglieder", "buchungen", "belege",     "rechnungen",         "rechnungspositionen",
                               "stichproben", "checkliste_status", "audit_log"};
    return t;
}

// Pairs of table and column whose content is replaced by mask_text when masking is asked for. Both
// names are compared exactly, so a renamed column needs its entry changed here too.
const QList<QPair<QString, QString>> &SENSITIVE_COLUMNS() {
    static const QList<QPair<QString, QString>> c{{QStringLiteral("benutzer"), QStringLiteral("passwort_hash")}};
    return c;
}

QString mask_text() { return QStringLiteral("***MASKIERT***"); }

namespace {

// Guards the two full exports. It is called outside their try blocks, so a refusal reaches the
// caller as an exception and not as an export error text.
void require_admin(const UserRecord &user) {
    if (user.rolle != QStringLiteral("Admin"))
        throw RechtError();
}

/// Reals in their shortest round-trip text with at least one decimal place
/// (1250.0, 12.5); beyond 10^16 and below 10^-4 with an exponent (1e+23,
/// 1.5e-05), as other programs write such numbers.
QString real_text(double d) {
    // The longest shortest-form double, such as -1.7976931348623157e+308, has 24 characters, so
    // the buffer cannot run out and the result code needs no check.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string sci(buf, r.ptr); // shortest digits: "-1.2345e+17", "5e-05"
    const size_t e = sci.find('e');
    const bool neg = sci[0] == '-';
    std::string digits;
    // Collects the bare digits without sign and point, so that the point can be set anew:
    // -1.25e+03 gives "125", with the sign kept in neg and the exponent 3 read below.
    for (size_t i = neg ? 1 : 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exp = std::atoi(sci.c_str() + e + 1);
    std::string s;
    if (exp < -4 || exp >= 16) {
        s = digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : std::string()) + sci.substr(e);
    } else if (exp < 0) {
        // The exponent counts the leading zeros: 0.05 is 5e-02, so one zero goes between "0." and
        // the digit 5.
        s = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        // Number of digits before the point. For 1250 the digits are "125" and whole is 4, so one
        // zero is filled in and ".0" added: "1250.0". For 12.5 the digits are the same but whole
        // is 2, which splits them into "12" and "5".
        const size_t whole = static_cast<size_t>(exp) + 1;
        s = digits.size() <= whole ? digits + std::string(whole - digits.size(), '0') + ".0"
                                   : digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return QString::fromLatin1((neg ? "-" : "") + s);
}

/// A database value as plain text (null → empty).
QString field_text(const QVariant &v) {
    // In CSV a NULL and an empty text therefore look alike; json_value keeps them apart by writing
    // null.
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::LongLong: return QString::number(v.toLongLong());
    case QMetaType::Double: return real_text(v.toDouble());
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

// Quotes a field only if it holds the separator, a quote or a line break. Inner quotes are
// doubled, so a"b becomes "a""b" and a line break inside a note does not end the record.
QString csv_field(const QString &s) {
    if (!s.contains(u';') && !s.contains(u'"') && !s.contains(u'\r') && !s.contains(u'\n'))
        return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Returns the text with its surrounding quotes. Letters beyond ASCII stay as they are, since
// StreamFile writes UTF-8.
QString json_string(const QString &s) {
    QString o;
    o.reserve(s.size() + 2);
    o += u'"';
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': o += QStringLiteral("\\\""); break;
        case '\\': o += QStringLiteral("\\\\"); break;
        case '\n': o += QStringLiteral("\\n"); break;
        case '\r': o += QStringLiteral("\\r"); break;
        case '\t': o += QStringLiteral("\\t"); break;
        case '\b': o += QStringLiteral("\\b"); break;
        case '\f': o += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                o += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                o += c;
        }
    }
    o += u'"';
    return o;
}

// Returns finished JSON, ready for JsonWriter::value, which adds no quotes of its own. Integers
// and reals stay numbers, while text and blobs become quoted strings by way of field_text.
QString json_value(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::LongLong: return QString::number(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        // JSON has no number for infinity or NaN, so such a value is written as a quoted string
        // and the document stays parseable.
        if (!std::isfinite(d))
            return json_string(QString::number(d));
        return real_text(d);
    }
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return json_string(field_text(v));
    }
}

/// A file written through a buffer into a temporary file and renamed into
/// place by commit(); memory stays bounded by the buffer.
class StreamFile {
public:
    // QSaveFile writes to a temporary file beside the target. If the object is destroyed without
    // commit(), for example while an exception passes through, the temporary file is dropped and
    // an existing target keeps its old content.
    explicit StreamFile(const QString &path) : m_file(path) { exportdatei_oeffnen(m_file); }
    void write(const QString &s) {
        // Text is collected and passed on once more than 1 MiB has gathered, so a large table
        // costs few write calls and does not pile up in memory.
        m_buf += s.toUtf8();
        if (m_buf.size() > (1 << 20))
            flush();
    }
    // Takes bytes as they are, without the UTF-8 conversion, and does not look at the buffer
    // limit. It suits short pieces such as a byte order mark.
    void write_raw(const QByteArray &b) { m_buf += b; }
    // Has to be the last call on a file: the rest of the buffer must be out before the rename, and
    // without this call no file appears at all.
    void commit() {
        flush();
        if (!m_file.commit())
            fail();
    }

private:
    void flush() {
        // A short write counts as failure just like an error result, so a full disk ends the
        // export with an exception.
        if (m_file.write(m_buf) != m_buf.size())
            fail();
        m_buf.clear();
    }
    [[noreturn]] void fail() {
        throw VereinError(schreibfehler(m_file.fileName(), m_file));
    }
    QSaveFile m_file;
    QByteArray m_buf;
};

/// Streams JSON with an indent of two blanks; keys keep the order given.
class JsonWriter {
public:
    // Keeps only a reference, so the StreamFile must outlive the writer. The writer neither
    // flushes nor commits it.
    explicit JsonWriter(StreamFile &f) : m_f(f) {}
    void begin_object(const QString &key = {}) { open(key, u'{'); }
    void end_object() { close(u'}'); }
    void begin_array(const QString &key = {}) { open(key, u'['); }
    void end_array() { close(u']'); }
    // The value goes out unchanged, so the caller must pass valid JSON, made by json_string,
    // json_value or QString::number.
    void value(const QString &key, const QString &rawJson) {
        item(key);
        m_f.write(rawJson);
    }

private:
    // Runs before each value and each opening bracket. It sets the comma after an earlier sibling,
    // then the line break and indent, then the key. The outermost object has no parent entry in
    // m_first and so starts right at the beginning of the file.
    void item(const QString &key) {
        if (!m_first.isEmpty()) {
            if (!m_first.back())
                m_f.write(QStringLiteral(","));
            m_first.back() = false;
            m_f.write(u'\n' + QString(2 * m_first.size(), u' '));
        }
        // The test is for a null string, not an empty one: the default argument of begin_object is
        // null and marks the root or an array element, which carry no key.
        if (!key.isNull())
            m_f.write(json_string(key) + QStringLiteral(": "));
    }
    // The order matters: item() must still see the parent's entry, to decide on the comma, before
    // the new container pushes its own.
    void open(const QString &key, QChar c) {
        item(key);
        m_f.write(QString(c));
        m_first.push_back(true);
    }
    // Pops first, so the closing bracket is indented like the line that opened the container. An
    // empty container closes on the same line, which gives [] for a table without rows.
    void close(QChar c) {
        const bool empty = m_first.back();
        m_first.pop_back();
        if (!empty)
            m_f.write(u'\n' + QString(2 * m_first.size(), u' '));
        m_f.write(QString(c));
    }
    StreamFile &m_f;
    // One entry for each open container, innermost last; true until its first item is written. The
    // length of the list is the nesting depth and hence the indent.
    QList<bool> m_first;
};

/// The tables of the fixed list that exist in this database (catalogue).
QStringList existing_export_tables(Connection &conn) {
    QSet<QString> present;
    Query q = conn.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    while (q.next())
        present.insert(q.text(0));
    // Walks the fixed list and not the catalogue, so the order of the output does not depend on
    // the order in which the tables were created.
    QStringList out;
    for (const QString &t : EXPORT_TABLES())
        if (present.contains(t))
            out << t;
    return out;
}

// Returns the positions, not the names, of the columns to hide, so the row loops need just one set
// lookup per field. Without masking, or for a table with nothing sensitive, the set is empty.
QSet<int> masked_columns(Query &q, const QString &table, bool mask) {
    QSet<int> m;
    if (!mask)
        return m;
    for (int i = 0; i < q.columnCount(); ++i)
        for (const auto &[t, c] : SENSITIVE_COLUMNS())
            if (t == table && q.columnName(i) == c)
                m.insert(i);
    return m;
}

QString iso_now_micro() {
    const QDateTime now = jetzt();
    // The clock gives milliseconds; the three zeros fill them up to the six decimals of a
    // microsecond timestamp.
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

// Writes each remaining row as an object into the array the caller has opened. The query must not
// have been stepped before, or the rows already passed would be missing.
void write_rows_json(JsonWriter &w, Query &q, const QSet<int> &masked) {
    const int n = q.columnCount();
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << q.columnName(i);
    while (q.next()) {
        w.begin_object();
        for (int i = 0; i < n; ++i)
            w.value(names[i], masked.contains(i) ? json_string(mask_text()) : json_value(q.value(i)));
        w.end_object();
    }
}

/// The exact amount to two decimals with a decimal point ("1234.50").
QString betrag_2dp(double v) {
    const int64_t c = Decimal::from_double(v).cents();
    // The sign is split off because dividing cents by 100 would lose it for small amounts: -5
    // cents gives 0 and 5, and only the separate sign makes it "-0.05".
    const int64_t a = c < 0 ? -c : c;
    return QStringLiteral("%1%2.%3").arg(c < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString tt_mm_jjjj(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

/// 31 December of the year of an ISO date + seven years; invalid when the
/// text holds no year.
QDate retention_end(const QString &isoDate) {
    // Only the year counts, since the period runs from the end of the year: 2023-05-01 gives 31
    // December 2030. An empty text, as from a MAX over no rows, fails the conversion and gives an
    // invalid date, which callers take as no obligation.
    bool ok = false;
    const int y = isoDate.left(4).toInt(&ok);
    if (!ok)
        return {};
    return QDate(y + BAO_RETENTION_YEARS, 12, 31);
}

/// The payment-date expression of the PRAE payments for the columns present.
QString prae_datum_expr(Connection &conn) {
    // The payment date may sit in either of two columns. Where both exist, an empty
    // auszahlungsdatum falls through to datum. The expression uses the alias a, so the query it is
    // put into must name prae_auszahlungen that way.
    const bool alt = conn.hasColumn(QStringLiteral("prae_auszahlungen"), QStringLiteral("auszahlungsdatum"));
    const bool neu = conn.hasColumn(QStringLiteral("prae_auszahlungen"), QStringLiteral("datum"));
    if (alt && neu)
        return QStringLiteral("COALESCE(NULLIF(a.auszahlungsdatum, ''), a.datum)");
    return alt ? QStringLiteral("a.auszahlungsdatum") : QStringLiteral("a.datum");
}

// Without the column mitglied_id a recipient cannot be tied to a member. The checks and changes on
// the PRAE tables are then skipped, as their SQL would fail.
bool prae_linked(Connection &conn) {
    return conn.hasTable(QStringLiteral("prae_empfaenger")) &&
           conn.hasColumn(QStringLiteral("prae_empfaenger"), QStringLiteral("mitglied_id"));
}

struct MitgliedKopf {
    QString vorname, nachname, mitgliedsnr;
};

// Returns false and leaves k untouched if there is no such member. A NULL member number becomes an
// empty one, which makes mitglied_kennung fall back to the id.
bool lade_kopf(Connection &conn, qint64 id, MitgliedKopf &k) {
    Query q = conn.query(QStringLiteral("SELECT vorname, nachname, mitgliedsnr FROM mitglieder WHERE id = ?"), {id});
    if (!q.next())
        return false;
    k = {q.text(0), q.text(1), q.isNull(2) ? QString() : q.text(2)};
    return true;
}

/// How the audit trail names a member without its personal data.
QString mitglied_kennung(qint64 id, const MitgliedKopf &k) {
    // The audit entry outlasts the anonymised or deleted data, so it must not carry the name that
    // was just removed.
    return k.mitgliedsnr.isEmpty() ? QStringLiteral("Mitglied-ID %1").arg(id)
                                   : QStringLiteral("Mitgliedsnr. %1").arg(k.mitgliedsnr);
}

} // namespace

CsvExportErgebnis export_all_csv(Connection &conn, const UserRecord &user, const QString &export_dir,
                                 bool mask_sensitive) {
    // Stands before the try block: a missing right is thrown, whereas later failures come back in
    // the error field of the result.
    require_admin(user);
    CsvExportErgebnis r;
    try {
        if (!QDir().mkpath(export_dir))
            throw VereinError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(export_dir));
        // Taken once and used in each file name, so the files of one run can be recognised as
        // belonging together.
        const QString ts = jetzt().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        const QDir dir(export_dir);
        for (const QString &table : existing_export_tables(conn)) {
            const QString name = QStringLiteral("%1_%2.csv").arg(table, ts);
            TabellenExport te{table, 0, name};
            // Table names come from the fixed list, checked against the catalogue.
            Query q = conn.query(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
            // An empty table produces no file, just an entry with 0 rows in the result and in the
            // meta file.
            if (q.next()) {
                const QSet<int> masked = masked_columns(q, table, mask_sensitive);
                const int n = q.columnCount();
                StreamFile f(dir.filePath(name));
                // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, so
                // that umlauts show correctly.
                f.write_raw(QByteArray("\xEF\xBB\xBF"));
                QStringList head;
                for (int i = 0; i < n; ++i)
                    head << csv_field(q.columnName(i));
                f.write(head.join(u';') + QStringLiteral("\r\n"));
                QString line;
                // The check for an empty table has already stepped onto the first row, so the loop
                // must write before it steps again; a plain while loop would lose that row.
                do {
                    line.clear();
                    for (int i = 0; i < n; ++i) {
                        if (i)
                            line += u';';
                        line += csv_field(masked.contains(i) ? mask_text() : field_text(q.value(i)));
                    }
                    line += QStringLiteral("\r\n");
                    f.write(line);
                    ++te.rows;
                } while (q.next());
                f.commit();
                // Entered only after the commit, so a later error message lists just the files
                // that are really complete.
                r.written << name;
                log_info(QStringLiteral("Export: %1 → %2 (%3 Zeilen)").arg(table, name).arg(te.rows));
            }
            r.total_rows += te.rows;
            r.tabellen << te;
        }

        // Written last, because it states the row counts that are known only after all tables are
        // through.
        r.meta_file = QStringLiteral("_export_meta_%1.json").arg(ts);
        {
            StreamFile f(dir.filePath(r.meta_file));
            JsonWriter w(f);
            w.begin_object();
            w.value(QStringLiteral("export_timestamp"), json_string(ts));
            w.value(QStringLiteral("export_date"), json_string(iso_now_micro()));
            w.begin_object(QStringLiteral("tables"));
            for (const TabellenExport &te : r.tabellen) {
                w.begin_object(te.tabelle);
                w.value(QStringLiteral("rows"), QString::number(te.rows));
                w.value(QStringLiteral("file"), json_string(te.file));
                w.end_object();
            }
            w.end_object();
            w.value(QStringLiteral("total_rows"), QString::number(r.total_rows));
            w.value(QStringLiteral("sensitive_masked"), mask_sensitive ? QStringLiteral("true") : QStringLiteral("false"));
            w.value(QStringLiteral("format"), json_string(QStringLiteral("CSV (UTF-8 mit BOM, Semikolon-getrennt)")));
            w.end_object();
            f.write(QStringLiteral("\n"));
            f.commit();
        }
        r.written << r.meta_file;
    } catch (const std::exception &e) {
        // Tables finished before the failure stay on disk. The message names them so that the user
        // knows what the folder already holds.
        r.error = error_text(e);
        if (!r.written.isEmpty())
            r.error += QStringLiteral("\nBereits geschrieben: %1").arg(r.written.join(QStringLiteral(", ")));
        log_error(QStringLiteral("Export fehlgeschlagen: %1").arg(r.error));
        return r;
    }
    // The files are already in place here, so a failed audit entry is rolled back and logged but
    // does not turn the export into a failure.
    try {
        AuditEntry e;
        e.details = QStringLiteral("Vollexport: %1 Tabellen, %2 Zeilen → %3")
                        .arg(r.tabellen.size())
                        .arg(r.total_rows)
                        .arg(export_dir);
        audit_log(conn, user.benutzername, QStringLiteral("EXPORT"), e);
        conn.commit();
    } catch (const std::exception &e) {
        conn.rollback();
        log_warning(QStringLiteral("Export: Protokolleintrag fehlgeschlagen: %1").arg(error_text(e)));
    }
    log_info(QStringLiteral("Vollständiger Export abgeschlossen: %1 Tabellen, %2 Zeilen")
                 .arg(r.tabellen.size())
                 .arg(r.total_rows));
    return r;
}

// Puts all tables into one document. The file is committed after the last bracket, so on an error
// the path keeps what it held before. The outcome is the return value; error may be null and is
// set only on failure.
bool export_all_json(Connection &conn, const UserRecord &user, const QString &filepath, bool mask_sensitive,
                     QString *error) {
    require_admin(user);
    qint64 total = 0;
    try {
        StreamFile f(filepath);
        JsonWriter w(f);
        w.begin_object();
        w.begin_object(QStringLiteral("_meta"));
        w.value(QStringLiteral("export_date"), json_string(iso_now_micro()));
        w.value(QStringLiteral("format"), json_string(QStringLiteral("VelmoraVerein JSON Export")));
        w.value(QStringLiteral("version"), json_string(QStringLiteral("1.0")));
        w.end_object();
        w.begin_object(QStringLiteral("tables"));
        for (const QString &table : existing_export_tables(conn)) {
            Query q = conn.query(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
            const QSet<int> masked = masked_columns(q, table, mask_sensitive);
            w.begin_array(table);
            const int n = q.columnCount();
            QStringList names;
            for (int i = 0; i < n; ++i)
                names << q.columnName(i);
            while (q.next()) {
                w.begin_object();
                for (int i = 0; i < n; ++i)
                    w.value(names[i], masked.contains(i) ? json_string(mask_text()) : json_value(q.value(i)));
                w.end_object();
                ++total;
            }
            w.end_array();
        }
        w.end_object();
        w.end_object();
        f.write(QStringLiteral("\n"));
        f.commit();
    } catch (const std::exception &e) {
        const QString msg = error_text(e);
        if (error)
            *error = msg;
        log_error(QStringLiteral("JSON-Export fehlgeschlagen: %1").arg(msg));
        return false;
    }
    try {
        AuditEntry e;
        e.details = QStringLiteral("JSON-Export: %1 Zeilen → %2").arg(total).arg(filepath);
        audit_log(conn, user.benutzername, QStringLiteral("EXPORT"), e);
        conn.commit();
    } catch (const std::exception &e) {
        conn.rollback();
        log_warning(QStringLiteral("JSON-Export: Protokolleintrag fehlgeschlagen: %1").arg(error_text(e)));
    }
    log_info(QStringLiteral("JSON-Export: %1 Zeilen → %2").arg(total).arg(filepath));
    return true;
}

QString dsgvo_dateiname(const QString &vorname, const QString &nachname, qint64 id) {
    // Letters, digits and hyphens stay, umlauts included; everything else becomes an underscore,
    // so "Anna Maria" gives "Anna_Maria" and neither a dot nor a path separator gets through.
    auto clean = [](const QString &s) {
        QString o;
        for (QChar c : s)
            o += (c.isLetterOrNumber() || c == u'-') ? c : u'_';
        // a file name has room for 255 bytes; the id keeps a cut one unique
        while (o.toUtf8().size() > 80)
            o.chop(1);
        return o;
    };
    // With at most 80 bytes per name, the fixed parts and an id of up to 20 characters, the whole
    // stays near 200 bytes and below the limit.
    return QStringLiteral("dsgvo_auskunft_%1_%2_%3.json").arg(clean(vorname), clean(nachname)).arg(id);
}

// Unlike the full exports this one reports failure by exception: for a missing right, an unknown
// member, or a folder or file that cannot be written. On success it returns the path of the file.
QString export_mitglied_dsgvo(Connection &conn, const UserRecord &user, qint64 mitglied_id, const QString &export_dir) {
    require_recht(user, Recht::Finanzen);
    MitgliedKopf k;
    if (!lade_kopf(conn, mitglied_id, k))
        throw InputError(QStringLiteral("Mitglied %1 nicht gefunden").arg(mitglied_id));
    if (!QDir().mkpath(export_dir))
        throw VereinError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(export_dir));
    const QDir dir(export_dir);
    const QString path = dir.filePath(dsgvo_dateiname(k.vorname, k.nachname, mitglied_id));
    // Compares the folder the path really ends up in with the folder asked for, both made
    // absolute, and does so before any file is opened.
    if (QFileInfo(path).absoluteDir() != QDir(QFileInfo(export_dir).absoluteFilePath()))
        throw VereinError(QStringLiteral("Ungültiger Dateiname für die Auskunft."));

    StreamFile f(path);
    JsonWriter w(f);
    w.begin_object();
    w.begin_object(QStringLiteral("_meta"));
    w.value(QStringLiteral("export_date"), json_string(iso_now_micro()));
    w.value(QStringLiteral("purpose"), json_string(QStringLiteral("DSGVO Art. 15 – Auskunft personenbezogene Daten")));
    w.value(QStringLiteral("mitglied_id"), QString::number(mitglied_id));
    w.end_object();
    {
        Query q = conn.query(QStringLiteral("SELECT * FROM mitglieder WHERE id = ?"), {mitglied_id});
        // The result needs no check, as lade_kopf has already found this member.
        q.next();
        w.begin_object(QStringLiteral("mitglied"));
        for (int i = 0; i < q.columnCount(); ++i)
            w.value(q.columnName(i), json_value(q.value(i)));
        w.end_object();
    }
    // Filled while the invoices are written and used afterwards for the referenced bookings. A
    // booking shared by several invoices is entered once, in the order of its first mention.
    QList<qint64> buchungen;
    w.begin_array(QStringLiteral("rechnungen"));
    {
        Query q = conn.query(QStringLiteral("SELECT * FROM rechnungen WHERE mitglied_id = ? ORDER BY id"), {mitglied_id});
        const int bcol = q.columnIndex("buchung_id");
        while (q.next()) {
            w.begin_object();
            for (int i = 0; i < q.columnCount(); ++i)
                w.value(q.columnName(i), json_value(q.value(i)));
            // The column is looked up by name, and an invoice table without it simply yields no
            // referenced bookings.
            if (bcol >= 0 && !q.isNull(bcol) && !buchungen.contains(q.integer(bcol)))
                buchungen << q.integer(bcol);
            w.begin_array(QStringLiteral("positionen"));
            Query p = conn.query(QStringLiteral("SELECT * FROM rechnungspositionen WHERE rechnung_id = ? ORDER BY pos_nr, id"),
                                 {q.integer("id")});
            write_rows_json(w, p, {});
            w.end_array();
            w.end_object();
        }
    }
    w.end_array();
    w.begin_array(QStringLiteral("buchungen_als_referenz"));
    for (qint64 b : buchungen) {
        Query q = conn.query(QStringLiteral("SELECT * FROM buchungen WHERE id = ?"), {b});
        write_rows_json(w, q, {});
    }
    w.end_array();
    w.end_object();
    f.write(QStringLiteral("\n"));
    f.commit();
    log_info(QStringLiteral("DSGVO-Auskunft exportiert: %1").arg(path));
    return path;
}

// Gathers all reasons instead of stopping at the first, so the user sees at once what stands in
// the way. Only an unknown member rules out anonymisation as well; an active status, open invoices
// or retention periods block deletion alone.
LoeschPruefung check_deletion_eligibility(Connection &conn, qint64 mitglied_id, const QDate &heute) {
    LoeschPruefung r;
    // Starts at today and is moved only by the retention periods. Active status and open invoices
    // carry no date, so they leave it as it is.
    QDate earliest = heute;
    Query m = conn.query(QStringLiteral("SELECT status FROM mitglieder WHERE id = ?"), {mitglied_id});
    if (!m.next()) {
        r.can_delete = r.can_anonymize = false;
        r.reasons << QStringLiteral("Mitglied nicht gefunden");
        return r;
    }
    if (m.text(0) == QStringLiteral("aktiv")) {
        r.can_delete = false;
        r.reasons << QStringLiteral("Mitglied ist noch aktiv. Bitte zuerst den Austritt eintragen.");
    }
    {
        Query q = conn.query(QStringLiteral("SELECT rechnungsnr, brutto_summe FROM rechnungen "
                                            "WHERE mitglied_id = ? AND status = 'offen' ORDER BY id"),
                             {mitglied_id});
        while (q.next())
            r.blocking_records << QStringLiteral("Offene Rechnung: %1 (€ %2)").arg(q.text(0), betrag_2dp(q.real(1)));
        if (!r.blocking_records.isEmpty()) {
            r.can_delete = false;
            r.reasons << QStringLiteral("%1 offene Rechnung(en) vorhanden. Bitte zuerst bezahlen oder stornieren.")
                             .arg(r.blocking_records.size());
        }
    }
    // ISO dates sort as text in date order, so MAX finds the latest one. Cancelled bookings do not
    // count, and without any booking the result is NULL and sets no period.
    const QString latest = conn.scalar(QStringLiteral("SELECT MAX(b.datum) FROM buchungen b JOIN rechnungen r "
                                                      "ON r.buchung_id = b.id WHERE r.mitglied_id = ? "
                                                      "AND b.storniert = 0"),
                                       {mitglied_id})
                               .toString();
    const QDate bao = retention_end(latest);
    if (bao.isValid() && bao > heute) {
        r.can_delete = false;
        // No comparison is needed here: earliest is still today, and bao lies after it. The PRAE
        // period further down does compare, so that the later of the two dates remains.
        earliest = bao;
        r.reasons << QStringLiteral("BAO-Aufbewahrungspflicht (§ 132 BAO): Buchhaltungsdaten müssen bis %1 "
                                    "aufbewahrt werden. Anonymisierung ist möglich.")
                         .arg(tt_mm_jjjj(bao));
    }
    try {
        if (prae_linked(conn)) {
            const QString last = conn.scalar(QStringLiteral("SELECT MAX(%1) FROM prae_auszahlungen a "
                                                            "JOIN prae_empfaenger e ON e.id = a.empfaenger_id "
                                                            "WHERE e.mitglied_id = ?")
                                                  .arg(prae_datum_expr(conn)),
                                              {mitglied_id})
                                     .toString();
            const QDate prae = retention_end(last);
            if (prae.isValid() && prae > heute) {
                r.can_delete = false;
                if (prae > earliest)
                    earliest = prae;
                r.reasons << QStringLiteral("PRAE-Aufzeichnungspflicht: Daten müssen bis %1 aufbewahrt werden.")
                                 .arg(tt_mm_jjjj(prae));
            }
        }
    } catch (const std::exception &e) {
        log_warning(QStringLiteral("Löschprüfung: PRAE-Daten nicht lesbar: %1").arg(error_text(e)));
    }
    r.earliest_deletion = earliest.toString(Qt::ISODate);
    return r;
}

// Overwrites the personal data but keeps the rows, so invoices and bookings still refer to an
// existing member. It returns false both for an unknown member and after a failed, rolled back
// change.
bool anonymize_mitglied(Connection &conn, const UserRecord &user, qint64 mitglied_id) {
    require_recht(user, Recht::Finanzen);
    MitgliedKopf k;
    if (!lade_kopf(conn, mitglied_id, k))
        return false;
    // Built from the id and so distinct per member: id 42 gives ANON-000042. The same text marks
    // the member, the PRAE recipient and the invoices, which keeps them recognisable as belonging
    // together.
    const QString anon = QStringLiteral("ANON-%1").arg(mitglied_id, 6, 10, QLatin1Char('0'));
    try {
        // Setting the status to 'ausgetreten' also means that check_deletion_eligibility no longer
        // holds the member to be active.
        conn.exec(QStringLiteral("UPDATE mitglieder SET vorname = 'Gelöscht', nachname = ?, email = '', telefon = '', "
                                 "adresse = '', plz = '', ort = '', geburtsdatum = '', notiz = ?, "
                                 "status = 'ausgetreten' WHERE id = ?"),
                  {anon, QStringLiteral("Personenbezogene Daten gemäß DSGVO Art. 17 anonymisiert"), mitglied_id});
        if (prae_linked(conn)) {
            // Every name and address column the recipient table has, old layout or new.
            const QString label = QStringLiteral("Anonym (%1)").arg(anon);
            const struct {
                const char *col;
                bool label;
            } cols[] = {{"name", true}, {"nachname", true}, {"vorname", false}, {"adresse", false},
                        {"svnr", false}, {"plz", false},    {"ort", false},     {"geburtsdatum", false}};
            // Each column is tested first, because an UPDATE naming a missing one would fail and
            // undo the whole anonymisation. The name can be spliced into the SQL, where it cannot
            // be bound, since it comes from the fixed list above.
            for (const auto &c : cols) {
                const QString col = QString::fromLatin1(c.col);
                if (conn.hasColumn(QStringLiteral("prae_empfaenger"), col))
                    conn.exec(QStringLiteral("UPDATE prae_empfaenger SET %1 = ? WHERE mitglied_id = ?").arg(col),
                              {c.label ? label : QString(), mitglied_id});
            }
        }
        // Invoices carry their own copy of name and address, so changing the member row alone
        // would leave them readable. Numbers and sums are not touched.
        conn.exec(QStringLiteral("UPDATE rechnungen SET kunde_name = ?, kunde_adresse = '' WHERE mitglied_id = ?"),
                  {QStringLiteral("Anonymisiertes Mitglied (%1)").arg(anon), mitglied_id});
        audit_log(conn, user.benutzername, QStringLiteral("UPDATE"), QStringLiteral("mitglieder"), mitglied_id,
                  QStringLiteral("DSGVO Art. 17: Personenbezogene Daten anonymisiert. Original: %1")
                      .arg(mitglied_kennung(mitglied_id, k)));
        conn.commit();
    } catch (const std::exception &e) {
        conn.rollback();
        log_error(QStringLiteral("Anonymisierung fehlgeschlagen: %1").arg(error_text(e)));
        return false;
    }
    log_info(QStringLiteral("Mitglied %1 anonymisiert (DSGVO Art. 17)").arg(mitglied_id));
    return true;
}

// Removes the member with invoices, invoice lines and linked PRAE records; the bookings themselves
// stay. If the check forbids it, nothing is changed and the message gives the reasons, along with
// anonymisation as the alternative where that is possible.
LoeschErgebnis delete_mitglied(Connection &conn, const UserRecord &user, qint64 mitglied_id, const QDate &heute) {
    require_recht(user, Recht::Finanzen);
    LoeschErgebnis r;
    const LoeschPruefung p = check_deletion_eligibility(conn, mitglied_id, heute);
    if (!p.can_delete) {
        r.can_anonymize = p.can_anonymize;
        if (p.can_anonymize) {
            QStringList lines;
            for (const QString &reason : p.reasons)
                lines << QStringLiteral("• ") + reason;
            r.message = QStringLiteral("Vollständige Löschung derzeit nicht möglich:\n\n") + lines.join(u'\n') +
                        QStringLiteral("\n\nAlternative: Daten können anonymisiert werden (personenbezogene Daten "
                                       "werden entfernt, Buchhaltungsdaten bleiben für BAO erhalten).");
        } else {
            r.message = p.reasons.join(u'\n');
        }
        return r;
    }
    MitgliedKopf k;
    lade_kopf(conn, mitglied_id, k);
    // Declared outside the try block because the numbers are needed again after the commit, to
    // find the invoice copies when the rows are already gone.
    QStringList rechnungsnummern;
    try {
        // the numbers stay taken: a later invoice or member never carries
        // the number of one deleted here
        Query q = conn.query(QStringLiteral("SELECT rechnungsnr FROM rechnungen WHERE mitglied_id = ? ORDER BY id"),
                             {mitglied_id});
        while (q.next())
            rechnungsnummern << q.text(0);
        // Runs in the same transaction as the deletions, so a rollback also takes back the
        // remembered numbers.
        for (const QString &nr : std::as_const(rechnungsnummern))
            merke_geloeschte_rechnungsnr(conn, nr);
        merke_geloeschte_mitgliedsnr(conn, k.mitgliedsnr);
        // Dependent rows go first: the lines are found through their invoices and the payouts
        // through their recipients, so deleting the parents earlier would leave these subqueries
        // empty and the rows behind.
        conn.exec(QStringLiteral("DELETE FROM rechnungspositionen WHERE rechnung_id IN "
                                 "(SELECT id FROM rechnungen WHERE mitglied_id = ?)"),
                  {mitglied_id});
        conn.exec(QStringLiteral("DELETE FROM rechnungen WHERE mitglied_id = ?"), {mitglied_id});
        if (prae_linked(conn)) {
            conn.exec(QStringLiteral("DELETE FROM prae_auszahlungen WHERE empfaenger_id IN "
                                     "(SELECT id FROM prae_empfaenger WHERE mitglied_id = ?)"),
                      {mitglied_id});
            conn.exec(QStringLiteral("DELETE FROM prae_empfaenger WHERE mitglied_id = ?"), {mitglied_id});
        }
        conn.exec(QStringLiteral("DELETE FROM mitglieder WHERE id = ?"), {mitglied_id});
        audit_log(conn, user.benutzername, QStringLiteral("DELETE"), QStringLiteral("mitglieder"), mitglied_id,
                  QStringLiteral("DSGVO Art. 17: Mitglied vollständig gelöscht (%1)").arg(mitglied_kennung(mitglied_id, k)));
        conn.commit();
    } catch (const std::exception &e) {
        conn.rollback();
        log_error(QStringLiteral("Löschung fehlgeschlagen: %1").arg(error_text(e)));
        r.message = QStringLiteral("Fehler: %1").arg(error_text(e));
        return r;
    }
    log_info(QStringLiteral("Mitglied %1 vollständig gelöscht (DSGVO)").arg(mitglied_id));
    // From here on the deletion counts as done. Files cannot be rolled back, so the copies are
    // removed only after the commit, and a copy that resists is reported without changing the
    // success.
    r.success = true;
    r.message = QStringLiteral("Mitglied und alle zugehörigen Daten gelöscht.");
    // the copies of the deleted invoices among the receipt files hold the
    // member's name and address too
    // (in the receipt folder and in its mirror beside the backups)
    QStringList geblieben;
    for (const QDir &ordner : {QDir(paths().belegDir), QDir(backup_receipt_dir())}) {
        for (const QString &nr : std::as_const(rechnungsnummern)) {
            // The number becomes part of a path, so one that does not make a plain file name is
            // passed over before anything is removed.
            if (!einfacher_dateiname(nr + QStringLiteral(".pdf")))
                continue; // not a name this program gives a copy
            const QString kopie = ordner.filePath(nr + QStringLiteral(".pdf"));
            // A copy that does not exist is no failure; only one that is there and cannot be
            // removed goes on the list for the user.
            if (QFileInfo::exists(kopie) && !QFile::remove(kopie))
                geblieben << kopie;
        }
    }
    if (!geblieben.isEmpty()) {
        log_warning(QStringLiteral("DSGVO-Löschung: Rechnungskopien nicht gelöscht: %1").arg(geblieben.join(QStringLiteral(", "))));
        r.message += QStringLiteral("\n\nDiese Rechnungskopien konnten nicht gelöscht werden und sind von Hand zu "
                                    "entfernen:\n%1")
                         .arg(geblieben.join(u'\n'));
    }
    return r;
}

} // namespace velmora
