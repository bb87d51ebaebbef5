/*
 * Keeps the SEPA direct debit mandates of members: creates their table, adds and withdraws
 * mandates, and lists them with their status. Adding, withdrawing and listing each demand
 * Recht::Finanzen before touching the database. The two writing functions check their input first,
 * then store the change and its audit entry in one commit. Expiry is not stored but worked out
 * from the dates on each listing, so a mandate can lapse without any write. Withdrawn mandates
 * stay in the table and keep their reference taken.
 */
#include "sepa/mandate.h"

#include "db/audit.h"
#include "db/connection.h"
#include "mitglieder/mitglieder.h"
#include "sepa/sepa_regeln.h"
#include "util/errors.h"
#include "util/heute.h"
#include "verwaltung/bankverbindung.h"
#include "verwaltung/rechte.h"

namespace velmora {

namespace {

// Months after the last use, or after the signature if never used, at which a mandate counts as
// expired. Used by both mandate() and mandat_status_text().
constexpr int kVerfallMonate = 36;

// The code must be one of the four that the table's CHECK admits, or the INSERT in
// mandat_anlegen() fails.
QString sequenz_db(Sequenz s) { return sequenz_code(s); }

// Has no error case: RCUR and anything unknown become Folge. The table's CHECK keeps other codes
// out.
Sequenz sequenz_aus_db(const QString &code) {
    if (code == QStringLiteral("FRST")) return Sequenz::Erst;
    if (code == QStringLiteral("FNAL")) return Sequenz::Letzt;
    if (code == QStringLiteral("OOFF")) return Sequenz::Einmal;
    return Sequenz::Folge;
}

QString datum_text(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

} // namespace

// Can be run repeatedly, but IF NOT EXISTS leaves an existing table as it is, so a column added
// here does not reach older databases. Empty text, not NULL, stands for "no BIC", "not used yet"
// and "not withdrawn". NOCASE on `referenz` makes both the UNIQUE rule and the lookups below
// ignore the case of A–Z.
void mandate_tabelle_anlegen(Connection &conn) {
    conn.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS sepa_mandate ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "mitglied_id INTEGER NOT NULL REFERENCES mitglieder(id), "
        "referenz TEXT NOT NULL UNIQUE COLLATE NOCASE, "
        "unterschrieben TEXT NOT NULL, "
        "schuldner_name TEXT NOT NULL, "
        "iban TEXT NOT NULL, "
        "bic TEXT NOT NULL DEFAULT '', "
        "schema TEXT NOT NULL DEFAULT 'CORE', "
        "sequenz TEXT NOT NULL DEFAULT 'FRST' CHECK (sequenz IN ('FRST', 'RCUR', 'FNAL', 'OOFF')), "
        "zuletzt_verwendet TEXT NOT NULL DEFAULT '', "
        "widerrufen_am TEXT NOT NULL DEFAULT '', "
        "erstellt_am TEXT NOT NULL, "
        "erstellt_von TEXT NOT NULL)"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_mandate_mitglied ON sepa_mandate(mitglied_id)"));
}

// Counts up from 1 until a reference is free: for member number 17 with "17-1" taken it gives
// "17-2". Withdrawn mandates count as taken. Nothing is reserved, so the proposal holds only until
// another mandate uses it.
QString mandatsreferenz_vorschlag(Connection &conn, qint64 mitgliedId) {
    const QString nr = conn.scalar(QStringLiteral("SELECT mitgliedsnr FROM mitglieder WHERE id = ?"), {mitgliedId}).toString();
    for (int n = 1;; ++n) {
        const QString ref = QStringLiteral("%1-%2").arg(nr).arg(n);
        if (!conn.exists(QStringLiteral("SELECT 1 FROM sepa_mandate WHERE referenz = ?"), {ref}))
            return ref;
    }
}

// Every check throws InputError before the INSERT, so a refused mandate leaves no row behind. An
// invalid `heuteArg` means today. Returns the id of the new row.
qint64 mandat_anlegen(const UserRecord &user, const MandatInput &in, const QDate &heuteArg) {
    require_recht(user, Recht::Finanzen);
    const QDate heute = heuteArg.isValid() ? heuteArg : velmora::heute();
    return db_connection([&](Connection &c) {
        Query m = c.query(QStringLiteral("SELECT mitgliedsnr, vorname, nachname FROM mitglieder WHERE id = ?"),
                          {in.mitgliedId});
        if (!m.next())
            throw InputError(QStringLiteral("Mitglied nicht gefunden."));
        const QString mitgliedsnr = m.text(0);
        const QString referenz = in.referenz.trimmed().isEmpty() ? mandatsreferenz_vorschlag(c, in.mitgliedId)
                                                                 : in.referenz.trimmed();
        // A proposed reference passes through here as well: a member number of 34 characters plus
        // "-1" makes 36 and is refused.
        if (referenz.size() > 35 || !sepa_referenz_gueltig(referenz))
            throw InputError(QStringLiteral("Die Mandatsreferenz „%1“ ist ungültig: höchstens 35 Zeichen aus A–Z, "
                                            "a–z, 0–9 und / - ? : ( ) . , ' + sowie Leerzeichen, nicht mit „/“ am "
                                            "Anfang oder Ende und ohne „//“.")
                                 .arg(referenz));
        // The UNIQUE rule would stop a duplicate too, but with a database error instead of this
        // message. "m-1" collides with "M-1".
        if (c.exists(QStringLiteral("SELECT 1 FROM sepa_mandate WHERE referenz = ?"), {referenz}))
            throw InputError(QStringLiteral("Die Mandatsreferenz „%1“ ist schon vergeben.").arg(referenz));
        if (!in.unterschrieben.isValid())
            throw InputError(QStringLiteral("Das Datum der Unterschrift fehlt."));
        // Signing today is allowed; only later dates are refused.
        if (in.unterschrieben > heute)
            throw InputError(QStringLiteral("Das Datum der Unterschrift (%1) liegt in der Zukunft.")
                                 .arg(datum_text(in.unterschrieben)));
        // The normalised form is what gets stored. Testing it for emptiness first gives a missing
        // IBAN its own message instead of a format error.
        const QString iban = bank_kennung_normalisiert(in.iban);
        if (iban.isEmpty())
            throw InputError(QStringLiteral("Die IBAN des Kontos fehlt."));
        if (const QString f = iban_fehler(in.iban); !f.isEmpty())
            throw InputError(f);
        // The BIC is optional: an empty one is stored as empty text, and only a given one is
        // checked.
        const QString bic = bank_kennung_normalisiert(in.bic);
        if (!bic.isEmpty())
            if (const QString f = bic_fehler(bic); !f.isEmpty())
                throw InputError(f);
        // The debtor may be someone other than the member; without a name, the member's first and
        // last name are used. The text is copied into the mandate, so a later change of the
        // member's name does not alter it.
        const QString name =
            in.name.trimmed().isEmpty() ? QStringLiteral("%1 %2").arg(m.text(1), m.text(2)).trimmed() : in.name.trimmed();
        // `schema`, `zuletzt_verwendet` and `widerrufen_am` are left to their defaults. jetzt() is
        // not an SQLite built-in, so the connection has to provide it.
        c.exec(QStringLiteral("INSERT INTO sepa_mandate (mitglied_id, referenz, unterschrieben, schuldner_name, iban, "
                              "bic, sequenz, erstellt_am, erstellt_von) VALUES (?, ?, ?, ?, ?, ?, ?, jetzt(), ?)"),
               {in.mitgliedId, referenz, in.unterschrieben.toString(Qt::ISODate), name, iban, bic,
                sequenz_db(in.sequenz), user.benutzername});
        // Must be read straight after the INSERT, because a further insert on this connection
        // would replace the value.
        const qint64 id = c.lastInsertId();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("sepa_mandate"), id,
                  QStringLiteral("SEPA-Mandat %1 für Mitglied %2, unterschrieben am %3")
                      .arg(referenz, mitgliedsnr, datum_text(in.unterschrieben)));
        c.commit();
        return id;
    });
}

// Sets the withdrawal date once; a second withdrawal is refused and the first date stays. The row
// is kept, not deleted.
void mandat_widerrufen(const UserRecord &user, const QString &referenzIn, const QDate &am, const QDate &heuteArg) {
    require_recht(user, Recht::Finanzen);
    const QDate heute = heuteArg.isValid() ? heuteArg : velmora::heute();
    const QString referenz = referenzIn.trimmed();
    db_connection([&](Connection &c) {
        // The stored reference is fetched as well, since the lookup ignores case: after typing
        // "m-1", the messages and the audit entry show "M-1" as stored.
        Query q = c.query(QStringLiteral("SELECT id, unterschrieben, widerrufen_am, referenz FROM sepa_mandate "
                                         "WHERE referenz = ?"),
                          {referenz});
        if (!q.next())
            throw InputError(QStringLiteral("Kein Mandat mit der Referenz „%1“.").arg(referenz));
        const qint64 id = q.integer(0);
        const QDate unterschrieben = QDate::fromString(q.text(1), Qt::ISODate);
        if (!q.text(2).isEmpty())
            throw InputError(QStringLiteral("Das Mandat „%1“ ist schon widerrufen (am %2).")
                                 .arg(q.text(3), datum_text(QDate::fromString(q.text(2), Qt::ISODate))));
        // Both ends are included, so a mandate may be withdrawn on the day it was signed or today.
        if (!am.isValid() || am > heute || am < unterschrieben)
            throw InputError(QStringLiteral("Das Datum des Widerrufs muss zwischen der Unterschrift (%1) und heute "
                                            "liegen.")
                                 .arg(datum_text(unterschrieben)));
        c.exec(QStringLiteral("UPDATE sepa_mandate SET widerrufen_am = ? WHERE id = ?"), {am.toString(Qt::ISODate), id});
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), QStringLiteral("sepa_mandate"), id,
                  QStringLiteral("SEPA-Mandat %1 widerrufen am %2").arg(q.text(3), datum_text(am)));
        c.commit();
    });
}

// Reads on the caller's connection and writes nothing; the status holds for the given day, or for
// today if `heuteArg` is invalid.
QList<Mandat> mandate(const UserRecord &user, Connection &conn, qint64 mitgliedId, const QDate &heuteArg) {
    require_recht(user, Recht::Finanzen);
    const QDate heute = heuteArg.isValid() ? heuteArg : velmora::heute();
    // A `mitgliedId` of 0 switches the filter off and lists the mandates of all members, which is
    // why the value is bound twice.
    Query q = conn.query(QStringLiteral("SELECT s.id, s.mitglied_id, m.mitgliedsnr, s.referenz, s.unterschrieben, "
                                        "s.schuldner_name, s.iban, s.bic, s.sequenz, s.zuletzt_verwendet, s.widerrufen_am "
                                        "FROM sepa_mandate s JOIN mitglieder m ON m.id = s.mitglied_id "
                                        "WHERE ? = 0 OR s.mitglied_id = ? ORDER BY m.mitgliedsnr, s.unterschrieben, s.id"),
                         {mitgliedId, mitgliedId});
    QList<Mandat> out;
    while (q.next()) {
        Mandat m;
        m.id = q.integer(0);
        m.mitgliedId = q.integer(1);
        m.mitgliedsnr = q.text(2);
        m.referenz = q.text(3);
        m.unterschrieben = QDate::fromString(q.text(4), Qt::ISODate);
        m.name = q.text(5);
        m.iban = q.text(6);
        m.bic = q.text(7);
        m.sequenz = sequenz_aus_db(q.text(8));
        // Empty text parses to an invalid QDate, and the status rules below rely on that to mean
        // "never used" or "not withdrawn".
        m.zuletztVerwendet = QDate::fromString(q.text(9), Qt::ISODate);
        m.widerrufenAm = QDate::fromString(q.text(10), Qt::ISODate);
        const QDate basis = m.zuletztVerwendet.isValid() ? m.zuletztVerwendet : m.unterschrieben;
        // Withdrawal outranks expiry. The day 36 months on already counts as expired: signed on
        // 15.03.2021 and never used, a mandate is still good on 14.03.2024 and expired on
        // 15.03.2024. If neither case applies, the status keeps its initial value from Mandat.
        if (m.widerrufenAm.isValid())
            m.status = MandatStatus::Widerrufen;
        else if (basis.isValid() && heute >= basis.addMonths(kVerfallMonate))
            m.status = MandatStatus::Verfallen;
        out << m;
    }
    return out;
}

QString mandat_status_text(const Mandat &m) {
    switch (m.status) {
    case MandatStatus::Aktiv: return QStringLiteral("aktiv");
    case MandatStatus::Widerrufen: return QStringLiteral("widerrufen am %1").arg(datum_text(m.widerrufenAm));
    case MandatStatus::Verfallen:
        // Repeats the date rule of mandate(): last use if there is one, else signature, plus 36
        // months. The two must change together, or the date shown will not fit the status.
        return QStringLiteral("verfallen seit %1")
            .arg(datum_text((m.zuletztVerwendet.isValid() ? m.zuletztVerwendet : m.unterschrieben).addMonths(kVerfallMonate)));
    }
    return {};
}

QString sequenz_text(Sequenz s) {
    switch (s) {
    case Sequenz::Erst: return QStringLiteral("Erstlastschrift");
    case Sequenz::Folge: return QStringLiteral("Folgelastschrift");
    case Sequenz::Letzt: return QStringLiteral("letzte Lastschrift");
    case Sequenz::Einmal: return QStringLiteral("einmalig");
    }
    return {};
}

// Trims and ignores case, so " First " gives Erst. It takes these four English words, not the
// German texts of sequenz_text(); anything else, including empty text, gives nullopt and leaves
// the reaction to the caller.
std::optional<Sequenz> sequenz_aus_text(const QString &text) {
    const QString t = text.trimmed().toLower();
    if (t == QStringLiteral("first")) return Sequenz::Erst;
    if (t == QStringLiteral("recurrent")) return Sequenz::Folge;
    if (t == QStringLiteral("final")) return Sequenz::Letzt;
    if (t == QStringLiteral("one-off")) return Sequenz::Einmal;
    return std::nullopt;
}

} // namespace velmora
