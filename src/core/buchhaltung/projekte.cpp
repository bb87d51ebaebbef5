#include "buchhaltung/projekte.h"

#include "buchhaltung/betrag.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <cstdio>

namespace velmora {
namespace {

/// Fills with blanks to n characters (code points), never cuts.
QString pad(const QString &s, int n) {
    const int len = static_cast<int>(s.toUcs4().size());
    return len >= n ? s : s + QString(n - len, u' ');
}

/// Two decimals, "," between thousands, right-aligned in 10 characters.
QString num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    QString plain = QString::fromLatin1(buf);
    const bool neg = plain.startsWith(u'-');
    if (neg)
        plain.remove(0, 1);
    const qsizetype dot = plain.indexOf(u'.');
    const QString ip = plain.left(dot);
    QString grouped;
    for (qsizetype i = 0; i < ip.size(); ++i) {
        if (i > 0 && (ip.size() - i) % 3 == 0)
            grouped += u',';
        grouped += ip[i];
    }
    const QString s = (neg ? QStringLiteral("-") : QString()) + grouped + plain.mid(dot);
    return s.size() >= 10 ? s : QString(10 - s.size(), u' ') + s;
}

const QString kSums = QStringLiteral(
    "SELECT p.id, p.name, p.beschreibung, p.budget, p.aktiv, "
    "TOTAL(CASE WHEN k.typ = 'Einnahme' THEN b.betrag END) AS ein, "
    "TOTAL(CASE WHEN k.typ = 'Ausgabe' THEN b.betrag END) AS aus "
    "FROM projekte p "
    "LEFT JOIN buchungen b ON b.projekt_id = p.id AND b.storniert = 0 AND b.buchungstyp = 'EA' "
    "LEFT JOIN konten k ON k.id = b.konto_id ");

ProjektZeile read(Query &q) {
    ProjektZeile z;
    z.id = q.integer(0);
    z.name = q.text(1);
    z.beschreibung = q.text(2);
    z.budget = q.real(3);
    z.aktiv = q.integer(4) != 0;
    z.einnahmen = q.real(5);
    z.ausgaben = q.real(6);
    return z;
}

} // namespace

QStringList ProjektZeile::cells() const {
    return {name,
            beschreibung,
            format_eur(einnahmen),
            format_eur(ausgaben),
            format_eur(ergebnis()),
            budget != 0 ? format_eur(budget) : QStringLiteral("–"),
            aktiv ? QStringLiteral("✓") : QStringLiteral("✗")};
}

QList<ProjektZeile> list_projekte(Connection &conn) {
    QList<ProjektZeile> rows;
    Query q = conn.query(kSums + QStringLiteral("GROUP BY p.id ORDER BY p.name"));
    while (q.next())
        rows << read(q);
    return rows;
}

QString projekt_auswertung(Connection &conn, qint64 projektId) {
    Query pq = conn.query(kSums + QStringLiteral("WHERE p.id = ? GROUP BY p.id"), {projektId});
    if (!pq.next())
        return {};
    const ProjektZeile p = read(pq);
    const qint64 anzahl =
        conn.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen WHERE projekt_id = ? AND storniert = 0"), {projektId})
            .toLongLong();
    QStringList lines;
    const QString eq60(60, u'='), dash50(50, u'-');
    lines << eq60 << QStringLiteral("  Projekt: ") + p.name << QStringLiteral("  ") + p.beschreibung
          << QStringLiteral("  Buchungen: %1").arg(anzahl) << eq60 << QString();
    auto section = [&](const QString &title, const QString &typ, const QString &summeText, double summe) {
        lines << QStringLiteral("  %1  %2").arg(title, dash50);
        Query q = conn.query(QStringLiteral("SELECT k.kontonr, k.bezeichnung, TOTAL(b.betrag) AS s FROM buchungen b "
                                            "JOIN konten k ON k.id = b.konto_id "
                                            "WHERE b.projekt_id = ? AND b.storniert = 0 AND b.buchungstyp = 'EA' AND k.typ = ? "
                                            "GROUP BY k.id HAVING s > 0 ORDER BY k.kategorie, k.kontonr"),
                             {projektId, typ});
        while (q.next())
            lines << QStringLiteral("    %1  %2 %3 €").arg(q.text(0), pad(q.text(1), 30), num(q.real(2)));
        lines << QStringLiteral("  %1 %2 €").arg(pad(summeText, 40), num(summe)) << QString();
    };
    section(QStringLiteral("EINNAHMEN"), QStringLiteral("Einnahme"), QStringLiteral("SUMME EINNAHMEN"), p.einnahmen);
    section(QStringLiteral("AUSGABEN"), QStringLiteral("Ausgabe"), QStringLiteral("SUMME AUSGABEN"), p.ausgaben);
    const double ergebnis = p.ergebnis();
    lines << QStringLiteral("  ") + QString(50, u'=')
          << QStringLiteral("  %1 %2 €")
                 .arg(pad(ergebnis >= 0 ? QStringLiteral("ÜBERSCHUSS ✓") : QStringLiteral("FEHLBETRAG ⚠️"), 40), num(ergebnis));
    if (p.budget > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", p.ausgaben / p.budget * 100.0);
        lines << QStringLiteral("  Budgetverbrauch: %1% von %2").arg(QString::fromLatin1(buf), format_eur(p.budget));
    }
    return lines.join(u'\n');
}

qint64 create_projekt(const UserRecord &user, const QString &nameIn, const QString &beschreibung, const QString &budgetText) {
    require_page(user, QStringLiteral("projekte"));
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        throw InputError(QStringLiteral("Projektname eingeben"));
    double budget = 0;
    if (!budgetText.trimmed().isEmpty()) {
        // a budget that does not read as an amount is refused, never taken as 0
        const std::optional<double> b = parse_betrag(budgetText, false);
        if (!b || *b < 0)
            throw InputError(QStringLiteral("Budget ist kein gültiger Betrag: %1").arg(budgetText.trimmed()));
        budget = *b;
    }
    return db_connection([&](Connection &c) {
        begin_write(c);
        if (c.exists(QStringLiteral("SELECT 1 FROM projekte WHERE name = ?"), {name}))
            throw InputError(QStringLiteral("Projekt '%1' existiert bereits").arg(name));
        c.exec(QStringLiteral("INSERT INTO projekte (name, beschreibung, budget, aktiv, erstellt_am, erstellt_von) "
                              "VALUES (?, ?, ?, 1, datetime('now','localtime'), ?)"),
               {name, beschreibung.trimmed(), budget, user.benutzername});
        const qint64 id = c.lastInsertId();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("projekte"), QVariant(),
                  QStringLiteral("Projekt: %1").arg(name));
        c.commit();
        return id;
    });
}

QString projekt_info(const QString &name) { return QStringLiteral("Projekt '%1' angelegt").arg(name); }

} // namespace velmora
