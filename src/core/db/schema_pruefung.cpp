/*
 * Compares the schema stored in the books with one this build creates in memory, and puts right
 * what can be put right. Both sides are read from sqlite_schema: indexes, triggers and views are
 * compared as whole statements, tables clause by clause. The reference is built once per run and
 * shared by the later checks. schema_bereinigen drops foreign objects, lays missing ones anew,
 * then reports table differences and commits.
 */
#include "db/schema_pruefung.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "prae/prae_schema.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace velmora {
namespace {

// One row of sqlite_schema. For an index or trigger, tabelle is the table it belongs to; for a
// table it is the table's own name.
struct Objekt {
    QString typ, name, tabelle, sql;
};

QList<Objekt> objekte(Connection &conn) {
    QList<Objekt> out;
    // Indexes SQLite makes itself for UNIQUE and PRIMARY KEY have no sql and cannot be dropped, so
    // they are left out. The escaped underscore keeps LIKE from treating it as a wildcard, which
    // would also hide a name such as sqliteXidx.
    for (Query q = conn.query(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE sql IS NOT NULL "
                                             "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, name"));
         q.next();)
        out.append({q.text(0), q.text(1), q.text(2), q.text(3)});
    return out;
}

// Line breaks, runs of spaces and letter case do not count as a difference.
QString normal(const QString &sql) { return sql.simplified().toLower(); }

/// The top-level items between the outer parentheses of a CREATE TABLE.
QStringList teile(const QString &sql) {
    // Example: (a TEXT, b TEXT CHECK(b IN ('x','y'))) gives "a text" and "b text check(b in
    // ('x','y'))", because the comma between 'x' and 'y' lies at depth 2 and does not split.
    QStringList out;
    const qsizetype auf = sql.indexOf(u'(');
    const qsizetype zu = sql.lastIndexOf(u')');
    if (auf < 0 || zu <= auf)
        return out;
    int tiefe = 0;
    QChar zitat;
    QString cur;
    for (qsizetype i = auf + 1; i < zu; ++i) {
        const QChar c = sql.at(i);
        // zitat holds the character that ends the current quotation, null outside one; commas and
        // parentheses inside do not count. A doubled quote closes and reopens at once, which comes
        // to the same.
        if (!zitat.isNull()) {
            if (c == zitat)
                zitat = QChar();
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            zitat = c == u'[' ? QChar(u']') : c;
        } else if (c == u'(') {
            ++tiefe;
        } else if (c == u')') {
            --tiefe;
        } else if (c == u',' && tiefe == 0) {
            out << normal(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last item has no comma after it and is added here.
    if (!cur.trimmed().isEmpty())
        out << normal(cur);
    return out;
}

// Expects text from normal(), as the pattern is lower case and anchored. The word boundary
// matters: "unique(check_id, periode)" is a constraint, but the column check_id is not taken for a
// CHECK.
bool ist_bedingung(const QString &teil) {
    static const QRegularExpression re(QStringLiteral("^(constraint|primary\\s+key|unique|check|foreign\\s+key)\\b"));
    return re.match(teil).hasMatch();
}

QString spaltenname(const QString &teil) {
    QString n = teil.section(u' ', 0, 0);
    // A quoted name loses its quotes, so "betrag" and betrag are the same column.
    if (n.size() > 1 && (n.front() == u'"' || n.front() == u'`' || n.front() == u'['))
        n = n.mid(1, n.size() - 2);
    return n;
}

/// The clauses of a column that decide what is stored: its default, CHECK,
/// UNIQUE, conflict clause, collation, generated value.
QSet<QString> klauseln(const QString &def) {
    // Example: "storniert integer not null default 0 check(storniert in (0, 1))" gives "default 0"
    // and "check(storniert in (0, 1))". Type, NOT NULL and REFERENCES are not collected, so they
    // play no part in the comparison.
    QSet<QString> out;
    static const QRegularExpression muster[] = {
        QRegularExpression(QStringLiteral("\\bdefault\\s+(\\([^)]*\\)|'(?:[^']|'')*'|[^\\s,]+)")),
        QRegularExpression(QStringLiteral("\\bunique\\b")),
        QRegularExpression(QStringLiteral("\\bon\\s+conflict\\s+\\w+")),
        QRegularExpression(QStringLiteral("\\bcollate\\s+\\w+")),
        QRegularExpression(QStringLiteral("\\bgenerated\\b|\\bas\\s*\\(")),
        QRegularExpression(QStringLiteral("\\bcheck\\s*\\(.*\\)")),
    };
    for (const QRegularExpression &re : muster)
        for (auto it = re.globalMatch(def); it.hasNext();)
            out.insert(it.next().captured(0).simplified());
    return out;
}

struct Tabelle {
    QMap<QString, QSet<QString>> spalten; // column → its clauses (all forms the program writes)
    QSet<QString> bedingungen;            // table constraints
};

Tabelle tabelle_aus(const QString &sql) {
    Tabelle t;
    for (const QString &teil : teile(sql)) {
        if (ist_bedingung(teil))
            t.bedingungen.insert(teil);
        else
            t.spalten[spaltenname(teil)].unite(klauseln(teil));
    }
    return t;
}

struct Referenz {
    QMap<QString, Tabelle> tabellen;
    QMap<QString, Objekt> andere; // index, trigger, view by name
};

// Should building fail, the exception reaches the caller and the next call tries again, as
// call_once then leaves its flag unset.
const Referenz &referenz() {
    static Referenz ref;
    static std::once_flag once;
    std::call_once(once, [] {
        Connection c(QStringLiteral(":memory:"));
        build_program_schema(c);
        for (const Objekt &o : objekte(c)) {
            if (o.typ == QLatin1String("table"))
                ref.tabellen.insert(o.name, tabelle_aus(o.sql));
            else
                ref.andere.insert(o.name, o);
        }
        // the definitions an upgrade adds a column with
        for (const UpgradeDefinition &u : upgrade_definitions()) {
            // Has to follow build_program_schema, which fills the upgrade list. For storniert the
            // table gives a default and a CHECK, the upgrade only the default; the union accepts
            // books of either kind.
            auto t = ref.tabellen.find(u.table);
            if (t != ref.tabellen.end())
                t->spalten[u.column].unite(klauseln(normal(u.definition)));
        }
    });
    return ref;
}

} // namespace

// Must create whatever prepare_books creates. An index or trigger added there but not here would
// be missing from the reference and be dropped from the books at the next opening.
void build_program_schema(Connection &conn) {
    init_db(conn, false);
    run_migrations(conn, QStringLiteral("System"));
    init_prae_tables(conn);
    conn.commit();
}

QStringList schema_tabellen_abweichungen(Connection &conn) {
    const Referenz &ref = referenz();
    QStringList out;
    for (const Objekt &o : objekte(conn)) {
        if (o.typ != QLatin1String("table"))
            continue;
        const auto r = ref.tabellen.constFind(o.name);
        if (r == ref.tabellen.constEnd())
            continue; // not one of the program's: nothing of the program reads it
        const Tabelle t = tabelle_aus(o.sql);
        for (auto s = t.spalten.constBegin(); s != t.spalten.constEnd(); ++s) {
            // A column the program does not know yields an empty set, so any clause on it is
            // reported, while the bare column is not. The loop runs over the clauses of the books,
            // so one that is merely absent there goes unreported.
            const QSet<QString> erlaubt = r->spalten.value(s.key());
            for (const QString &k : s.value())
                if (!erlaubt.contains(k))
                    out << QStringLiteral("Tabelle %1: Spalte %2 mit „%3“").arg(o.name, s.key(), k);
        }
        for (const QString &b : t.bedingungen)
            if (!r->bedingungen.contains(b))
                out << QStringLiteral("Tabelle %1: „%2“").arg(o.name, b);
    }
    return out;
}

QStringList schema_bereinigen(Connection &conn) {
    const Referenz &ref = referenz();
    QStringList entfernt;
    for (const Objekt &o : objekte(conn)) {
        if (o.typ == QLatin1String("table"))
            continue;
        const auto r = ref.andere.constFind(o.name);
        // Type, name and definition must all agree. An index with the program's name but other
        // columns is dropped here and laid anew below.
        if (r != ref.andere.constEnd() && r->typ == o.typ && normal(r->sql) == normal(o.sql))
            continue;
        QString name = o.name;
        // Identifiers cannot be bound, and this name comes from the database file, so quotes
        // inside it are doubled.
        name.replace(u'"', QStringLiteral("\"\""));
        const QString art = o.typ == QLatin1String("view") ? QStringLiteral("VIEW")
                            : o.typ == QLatin1String("index") ? QStringLiteral("INDEX")
                                                               : QStringLiteral("TRIGGER");
        conn.exec(QStringLiteral("DROP %1 IF EXISTS \"%2\"").arg(art, name));
        entfernt << QStringLiteral("%1 %2").arg(o.typ, o.name);
    }
    // the program's own, where one was missing or changed
    QSet<QString> da;
    // Read again after the drops, so that objects removed for a changed definition count as
    // missing.
    for (const Objekt &o : objekte(conn))
        da.insert(o.name);
    // hasTable matters because the PRAE tables may not exist yet when this runs; init_prae_tables
    // comes later in the opening.
    for (const Objekt &o : ref.andere)
        if (!da.contains(o.name) && conn.hasTable(o.tabelle))
            conn.exec(o.sql);
    QStringList meldungen;
    if (!entfernt.isEmpty()) {
        const QString text = QStringLiteral("Schemaobjekte, die das Programm nicht angelegt hat, entfernt: %1")
                                 .arg(entfernt.join(QStringLiteral(", ")));
        record_chain_break(conn, text, text);
        meldungen << text;
    }
    // Tables are reported but not rebuilt, so the same finding returns at each opening. That is
    // why its record is looked up first, while the notice is returned every time.
    const QStringList tabellen = schema_tabellen_abweichungen(conn);
    if (!tabellen.isEmpty()) {
        const QString text = QStringLiteral("Tabellendefinitionen außerhalb des Programms verändert: %1")
                                 .arg(tabellen.join(QStringLiteral("; ")));
        // recorded once for the same finding
        if (!conn.exists(QStringLiteral("SELECT 1 FROM audit_log WHERE tabelle = 'schema' AND feld = ? AND neuer_wert = ?"),
                         {CHAIN_BREAK_FIELD, text}))
            record_chain_break(conn, text, text);
        meldungen << text;
    }
    conn.commit();
    return meldungen;
}

} // namespace velmora
