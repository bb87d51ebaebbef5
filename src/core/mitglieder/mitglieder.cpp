/*
 * Keeps the member register: it lists, counts, numbers, loads and saves members and records when
 * one leaves. Functions that take a Connection work on the caller's connection and check no rights
 * themselves. The two that take a user check the right first, then open their own connection and
 * do the reading, the change, the audit entry and the commit in one write transaction, so an
 * exception before the commit leaves no half-finished change. Input passes through pruefe before
 * the database is touched, and its value list has to stay in step with the column lists in the
 * SQL.
 */
#include "mitglieder/mitglieder.h"

#include "buchhaltung/betrag.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/write_lock.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"
#include "util/heute.h"

#include <QRegularExpression>

namespace velmora {

void require_mitglieder_lesen(const UserRecord &user) { require_page(user, QStringLiteral("mitglieder")); }
void require_mitglieder_bearbeiten(const UserRecord &user) { require_page(user, QStringLiteral("mitglieder")); }

// Trimming and lower-casing let each label of mitglied_filter_labels map back to its filter, so "
// Inaktiv " gives Inaktiv. Empty or unknown text gives nullopt, not a default filter.
std::optional<MitgliedFilter> mitglied_filter_aus_text(const QString &text) {
    const QString t = text.trimmed().toLower();
    if (t == QStringLiteral("aktiv"))
        return MitgliedFilter::Aktiv;
    if (t == QStringLiteral("alle"))
        return MitgliedFilter::Alle;
    if (t == QStringLiteral("inaktiv"))
        return MitgliedFilter::Inaktiv;
    if (t == QStringLiteral("ausgetreten"))
        return MitgliedFilter::Ausgetreten;
    return std::nullopt;
}

// Same order as the enum MitgliedFilter, so a position in this list equals the enum's value; keep
// both in step.
QStringList mitglied_filter_labels() {
    return {QStringLiteral("Aktiv"), QStringLiteral("Alle"), QStringLiteral("Inaktiv"), QStringLiteral("Ausgetreten")};
}

namespace {

// The result is appended directly to the table name, hence the leading space. Alle adds no
// condition and so also lists rows whose status is none of the three known words.
QString status_condition(MitgliedFilter f) {
    switch (f) {
    case MitgliedFilter::Aktiv: return QStringLiteral(" WHERE status = 'aktiv'");
    case MitgliedFilter::Inaktiv: return QStringLiteral(" WHERE status = 'inaktiv'");
    case MitgliedFilter::Ausgetreten: return QStringLiteral(" WHERE status = 'ausgetreten'");
    case MitgliedFilter::Alle: break;
    }
    return QString();
}

// The only status words pruefe accepts, in exactly this spelling. The same words stand in
// status_condition, mitglied_status_text and mitglieder_statistik, so a new status has to be added
// there too.
const QStringList &statuswerte() {
    static const QStringList s{QStringLiteral("aktiv"), QStringLiteral("inaktiv"), QStringLiteral("ausgetreten")};
    return s;
}

QString or_dash(const QString &s) { return s.isEmpty() ? QStringLiteral("–") : s; }

} // namespace

QList<MitgliedZeile> mitglieder_liste(Connection &conn, MitgliedFilter filter) {
    QList<MitgliedZeile> list;
    // The loop below reads the columns by position, so a change to this list must be made there as
    // well. COALESCE turns missing values into empty text or 0, which mitglied_zellen then shows
    // as a dash.
    Query q = conn.query(QStringLiteral("SELECT id, COALESCE(mitgliedsnr, ''), COALESCE(titel, ''), vorname, nachname, "
                                        "COALESCE(email, ''), COALESCE(telefon, ''), COALESCE(funktion, ''), "
                                        "COALESCE(mitgliedsbeitrag, 0), status FROM mitglieder") +
                         status_condition(filter) + QStringLiteral(" ORDER BY nachname, vorname"));
    while (q.next()) {
        MitgliedZeile m;
        m.id = q.integer(0);
        m.mitgliedsnr = q.text(1);
        m.titel = q.text(2);
        m.vorname = q.text(3);
        m.nachname = q.text(4);
        m.email = q.text(5);
        m.telefon = q.text(6);
        m.funktion = q.text(7);
        m.beitrag = q.real(8);
        m.status = q.text(9);
        list << m;
    }
    return list;
}

QString mitglied_listenname(const MitgliedZeile &m) {
    if (!m.titel.isEmpty())
        return QStringLiteral("%1 %2 %3").arg(m.titel, m.vorname, m.nachname).trimmed();
    return QStringLiteral("%1 %2").arg(m.vorname, m.nachname);
}

QString mitglied_status_text(const QString &status) {
    if (status == QStringLiteral("aktiv"))
        return QStringLiteral("✅ Aktiv");
    if (status == QStringLiteral("inaktiv"))
        return QStringLiteral("⏸ Inaktiv");
    if (status == QStringLiteral("ausgetreten"))
        return QStringLiteral("🚪 Austritt");
    return status;
}

QStringList mitglieder_spalten() {
    return {QStringLiteral("Nr."),      QStringLiteral("Name"),    QStringLiteral("E-Mail"), QStringLiteral("Telefon"),
            QStringLiteral("Funktion"), QStringLiteral("Beitrag"), QStringLiteral("Status")};
}

// The cells must keep the order and number of the headings in mitglieder_spalten.
QStringList mitglied_zellen(const MitgliedZeile &m) {
    // A missing fee was already read as 0, so no fee and a fee of zero both appear as a dash.
    const bool keinBeitrag = Decimal::from_double(m.beitrag).is_zero();
    return {or_dash(m.mitgliedsnr), mitglied_listenname(m), or_dash(m.email), or_dash(m.telefon), or_dash(m.funktion),
            keinBeitrag ? QStringLiteral("–") : format_eur(m.beitrag), mitglied_status_text(m.status)};
}

MitgliederStatistik mitglieder_statistik(Connection &conn) {
    // Equal fees are read once; the sum stays exact.
    MitgliederStatistik s;
    // Three active members paying 12.50 arrive as one row with count 3 and add 37.50 to the sum.
    // Members without a fee form a group of their own, which is counted but adds nothing. Rows
    // with an unknown status enter no total.
    Query q = conn.query(QStringLiteral("SELECT status, mitgliedsbeitrag, COUNT(*) FROM mitglieder GROUP BY status, mitgliedsbeitrag"));
    while (q.next()) {
        const QString st = q.text(0);
        const int n = static_cast<int>(q.integer(2));
        if (st == QStringLiteral("aktiv")) {
            s.aktiv += n;
            if (!q.isNull(1))
                s.beitraegeAktiv += Decimal::from_double(q.real(1)) * n;
        } else if (st == QStringLiteral("inaktiv")) {
            s.inaktiv += n;
        } else if (st == QStringLiteral("ausgetreten")) {
            s.ausgetreten += n;
        }
    }
    return s;
}

// Continues from the member with the highest id, not from the highest number, so the result can
// already be in use; save_mitglied therefore tests it before inserting. If the newest number is
// "M-0012" and no higher deleted number is recorded, the result is "M-0013".
QString naechste_mitgliedsnr(Connection &conn) {
    const QVariant last =
        conn.scalar(QStringLiteral("SELECT mitgliedsnr FROM mitglieder WHERE mitgliedsnr LIKE 'M-%' ORDER BY id DESC LIMIT 1"));
    qint64 n = 0;
    if (last.isValid() && !last.isNull()) {
        const QString s = last.toString();
        bool ok = false;
        // Only the part after the last hyphen counts, so "M-2024-0007" yields 7. A tail that is
        // not a number leaves n at 0, and the recorded deleted number alone decides.
        const qint64 v = s.mid(s.lastIndexOf(u'-') + 1).toLongLong(&ok);
        if (ok && v >= 0)
            n = v;
    }
    // the number of a member deleted under GDPR stays taken
    n = std::max<qint64>(n, get_config(conn, QStringLiteral("mitgliedsnr_geloescht")).toLongLong());
    return QStringLiteral("M-%1").arg(n + 1, 4, 10, QLatin1Char('0'));
}

// Keeps only the highest deleted number, which is enough because naechste_mitgliedsnr starts above
// it. With 15 recorded, deleting "M-0012" changes nothing, while deleting "M-0020" records "20"
// and makes the next number at least "M-0021".
void merke_geloeschte_mitgliedsnr(Connection &conn, const QString &mitgliedsnr) {
    // Numbers of any other form, such as "M-12a" or an empty one, are not recorded.
    static const QRegularExpression re(QStringLiteral("^M-([0-9]+)$"));
    const QRegularExpressionMatch m = re.match(mitgliedsnr);
    const QString key = QStringLiteral("mitgliedsnr_geloescht");
    if (m.hasMatch() && m.captured(1).toLongLong() > get_config(conn, key).toLongLong())
        set_config(conn, key, QString::number(m.captured(1).toLongLong()));
}

// Columns are read by name here, so their order in the table does not matter. An unknown id gives
// nullopt.
std::optional<MitgliedDaten> lade_mitglied(Connection &conn, qint64 id) {
    Query q = conn.query(QStringLiteral("SELECT * FROM mitglieder WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    MitgliedDaten m;
    m.id = q.integer("id");
    m.mitgliedsnr = q.text("mitgliedsnr");
    m.anrede = q.text("anrede");
    m.titel = q.text("titel");
    m.vorname = q.text("vorname");
    m.nachname = q.text("nachname");
    m.email = q.text("email");
    m.telefon = q.text("telefon");
    m.adresse = q.text("adresse");
    m.plz = q.text("plz");
    m.ort = q.text("ort");
    m.geburtsdatum = q.text("geburtsdatum");
    m.eintrittsdatum = q.text("eintrittsdatum");
    m.austrittsdatum = q.text("austrittsdatum");
    m.beitrag = q.real("mitgliedsbeitrag");
    m.beitragBezahltBis = q.text("beitrag_bezahlt_bis");
    m.status = q.text("status");
    m.funktion = q.text("funktion");
    m.notiz = q.text("notiz");
    m.erstelltAm = q.text("erstellt_am");
    m.erstelltVon = q.text("erstellt_von");
    return m;
}

// Without a match the scalar is an invalid QVariant, which toLongLong turns into the 0 that
// callers test for.
qint64 mitglied_id_fuer_nr(Connection &conn, const QString &mitgliedsnr) {
    return conn.scalar(QStringLiteral("SELECT id FROM mitglieder WHERE mitgliedsnr = ?"), {mitgliedsnr.trimmed()})
        .toLongLong();
}

// The result can go back through save_mitglied: dates are turned into the typed form that pruefe
// parses. The member number, the leaving date and the date up to which the fee is paid have no
// input field, so an edit leaves them as stored.
MitgliedInput mitglied_input_aus(const MitgliedDaten &m) {
    MitgliedInput in;
    in.anrede = m.anrede;
    in.titel = m.titel;
    in.vorname = m.vorname;
    in.nachname = m.nachname;
    in.email = m.email;
    in.telefon = m.telefon;
    in.adresse = m.adresse;
    in.plz = m.plz;
    in.ort = m.ort;
    in.geburtsdatum = format_datum(m.geburtsdatum);
    in.eintrittsdatum = format_datum(m.eintrittsdatum);
    in.funktion = m.funktion;
    // A zero fee leaves the field empty, and pruefe reads an empty fee as 0 again.
    if (!Decimal::from_double(m.beitrag).is_zero())
        in.beitrag = Decimal::from_double(m.beitrag).to_string();
    // pruefe refuses an empty status, so a member stored without one is offered as "aktiv".
    in.status = m.status.isEmpty() ? QStringLiteral("aktiv") : m.status;
    in.notiz = m.notiz;
    return in;
}

namespace {

struct GeprueftesMitglied {
    QVariantList felder; // in the order of kFelder
    QString vorname, nachname;
};

// These names, the values in g.felder and the assignments in the UPDATE of save_mitglied share one
// order. A new column has to be added in all three at the same position, with one more placeholder
// in the INSERT.
const char *const kFelder = "anrede, titel, vorname, nachname, email, telefon, adresse, plz, ort, geburtsdatum, "
                            "eintrittsdatum, funktion, mitgliedsbeitrag, status, notiz";

// Trims and checks the typed fields without using the database and throws at the first one it
// refuses, so the user sees one message at a time.
GeprueftesMitglied pruefe(const MitgliedInput &in) {
    GeprueftesMitglied g;
    g.vorname = in.vorname.trimmed();
    g.nachname = in.nachname.trimmed();
    if (g.vorname.isEmpty() || g.nachname.isEmpty())
        throw InputError(QStringLiteral("Vor- und Nachname sind Pflichtfelder."));
    QString geburt, eintritt;
    // try_parse_datum reports failure with an empty result, so a blank field is sorted out first;
    // otherwise a date left out would be refused as invalid.
    if (!in.geburtsdatum.trimmed().isEmpty()) {
        geburt = try_parse_datum(in.geburtsdatum);
        if (geburt.isEmpty())
            throw InputError(QStringLiteral("Geburtsdatum ungültig (TT.MM.JJJJ)."));
    }
    if (!in.eintrittsdatum.trimmed().isEmpty()) {
        eintritt = try_parse_datum(in.eintrittsdatum);
        if (eintritt.isEmpty())
            throw InputError(QStringLiteral("Eintrittsdatum ungültig (TT.MM.JJJJ)."));
    }
    // A blank fee is stored as 0.
    double beitrag = 0;
    if (!in.beitrag.trimmed().isEmpty()) {
        beitrag = nicht_negativer_betrag(in.beitrag,
                                         QStringLiteral("Mitgliedsbeitrag ungültig: bitte einen Betrag wie 12,50 eingeben."));
    }
    // Only surrounding spaces are forgiven; "Aktiv" with a capital letter is refused.
    const QString status = in.status.trimmed();
    if (!statuswerte().contains(status))
        throw InputError(QStringLiteral("Ungültiger Status: bitte aktiv, inaktiv oder ausgetreten wählen."));
    g.felder = {in.anrede.trimmed(), in.titel.trimmed(), g.vorname,   g.nachname,    in.email.trimmed(),
                in.telefon.trimmed(), in.adresse.trimmed(), in.plz.trimmed(), in.ort.trimmed(), geburt,
                eintritt,            in.funktion.trimmed(), beitrag,    status,        in.notiz.trimmed()};
    return g;
}

} // namespace

GespeichertesMitglied save_mitglied(const UserRecord &user, const MitgliedInput &input, qint64 id) {
    require_mitglieder_bearbeiten(user);
    const GeprueftesMitglied g = pruefe(input);
    return db_connection([&](Connection &c) {
        // Comes before the first read, so that the existence check or the choice of a number
        // belongs to the same write transaction as the change that relies on it.
        begin_write(c);
        if (id > 0) {
            // COALESCE separates two cases: a member without a number gives a valid empty text, a
            // missing member gives an invalid value.
            const QVariant nr = c.scalar(QStringLiteral("SELECT COALESCE(mitgliedsnr, '') FROM mitglieder WHERE id = ?"), {id});
            if (!nr.isValid())
                throw InputError(QStringLiteral("Das Mitglied existiert nicht mehr."));
            // The id goes last because the WHERE clause holds the last placeholder.
            QVariantList params = g.felder;
            params << id;
            c.exec(QStringLiteral("UPDATE mitglieder SET anrede = ?, titel = ?, vorname = ?, nachname = ?, email = ?, "
                                  "telefon = ?, adresse = ?, plz = ?, ort = ?, geburtsdatum = ?, eintrittsdatum = ?, "
                                  "funktion = ?, mitgliedsbeitrag = ?, status = ?, notiz = ? WHERE id = ?"),
                   params);
            audit_log(c, user.benutzername, QStringLiteral("UPDATE"), QStringLiteral("mitglieder"), id,
                      QStringLiteral("Mitglied bearbeitet: %1 %2").arg(g.vorname, g.nachname));
            c.commit();
            return GespeichertesMitglied{id, nr.toString()};
        }
        // The number follows the newest numbered member; should an older
        // member already carry it, the next free one is taken instead of
        // failing on the unique column.
        QString nr = naechste_mitgliedsnr(c);
        // If "M-0007" is taken, mid(2) gives "0007", which becomes 8 and then "M-0008", and so on
        // until a number is free.
        while (mitglied_id_fuer_nr(c, nr) != 0)
            nr = QStringLiteral("M-%1").arg(nr.mid(2).toLongLong() + 1, 4, 10, QLatin1Char('0'));
        // The 15 checked values are followed by the number and the user name; the creation time
        // between those two comes from jetzt() in the SQL and takes no parameter.
        QVariantList params = g.felder;
        params << nr << user.benutzername;
        c.exec(QStringLiteral("INSERT INTO mitglieder (%1, mitgliedsnr, erstellt_am, erstellt_von) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, jetzt(), ?)")
                   .arg(QLatin1String(kFelder)),
               params);
        // Read before audit_log runs, because a later insert on this connection would replace the
        // value.
        const qint64 newId = c.lastInsertId();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("mitglieder"), newId,
                  QStringLiteral("Mitglied angelegt: %1 – %2 %3").arg(nr, g.vorname, g.nachname));
        c.commit();
        return GespeichertesMitglied{newId, nr};
    });
}

void mitglied_austritt(const UserRecord &user, qint64 id, const QDate &today) {
    require_mitglieder_bearbeiten(user);
    // The default argument is an invalid QDate, which stands for the current day.
    const QDate tag = today.isValid() ? today : heute();
    db_connection([&](Connection &c) {
        begin_write(c);
        // Has to be read before the UPDATE: it proves that the member exists and supplies the old
        // value for the audit entry.
        const QVariant alt = c.scalar(QStringLiteral("SELECT status FROM mitglieder WHERE id = ?"), {id});
        if (!alt.isValid())
            throw InputError(QStringLiteral("Das Mitglied existiert nicht mehr."));
        c.exec(QStringLiteral("UPDATE mitglieder SET status = 'ausgetreten', austrittsdatum = ? WHERE id = ?"),
               {tag.toString(Qt::ISODate), id});
        // Unlike save_mitglied, which logs a sentence, this fills in field, old and new value, so
        // the change of status can be read from the entry itself.
        AuditEntry e;
        e.tabelle = QStringLiteral("mitglieder");
        e.datensatz_id = id;
        e.feld = QStringLiteral("status");
        e.alter_wert = alt.toString();
        e.neuer_wert = QStringLiteral("ausgetreten");
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
}

} // namespace velmora
