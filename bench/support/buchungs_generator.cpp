/*
 * Fills a book with random but repeatable bookings, members, audit entries, receipts and spot
 * checks, and provides the setup the benchmarks share. generate_bookings() looks up the ids of
 * accounts, payment types and a user, which must already be there, and draws everything else from
 * one seeded engine, so the order of the draws is part of the result. It commits at the end, after
 * which compact_copy() can write the book to a single new file through an SQLite handle of its
 * own. use_bench_data_dir() redirects the program's paths and therefore has to run before the
 * first connection is opened.
 */
#include "buchungs_generator.h"

#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace velmora {
namespace {

// One kind of booking in the random mix: its account, how often it occurs, how its amount is
// spread and which texts it may carry.
struct Art {
    const char *kontonr;
    // Relative, not a percentage: the weights in the table add up to 101, so the 30 of account
    // 4000 means about 29.7 % of the draws.
    double gewicht;   // how often
    double median;    // typical amount
    // With median 60 and sigma 1.0, one step up is 60 * e, about 163, and one step down about 22.
    double streuung;  // log-normal sigma
    double kassa;     // share paid in cash
    // All four must be filled, because the text is picked with rng() % 4.
    const char *texte[4];
};

// Income and expenses of a mid-sized sports or culture association.
const Art kArten[] = {
    {"4000", 30, 45, 0.4, 0.3, {"Mitgliedsbeitrag", "Jahresbeitrag", "Beitrag Familie", "Beitrag Jugend"}},
    {"4010", 2, 20, 0.2, 0.6, {"Aufnahmegebühr", "Aufnahme", "Einschreibung", "Aufnahmegebühr Jugend"}},
    {"4100", 8, 60, 1.0, 0.4, {"Spende", "Spende Sommerfest", "Spende anonym", "Spende Weihnachten"}},
    {"4200", 1, 1500, 0.6, 0.0, {"Förderung Gemeinde", "Subvention Land", "Förderung Bund", "Sportförderung"}},
    {"4310", 8, 120, 0.8, 0.9, {"Eintritt Konzert", "Eintritt Turnier", "Kassa Abendveranstaltung", "Eintritt Fest"}},
    {"4330", 6, 250, 0.8, 0.95, {"Festzelt", "Bewirtung Fest", "Getränkeverkauf", "Buffet Zeltfest"}},
    {"4400", 1, 800, 0.7, 0.0, {"Sponsoring Bank", "Trikotsponsor", "Sponsoring Autohaus", "Bandenwerbung"}},
    {"4500", 4, 90, 0.5, 0.3, {"Kursgebühr", "Schulung", "Workshop", "Trainingslager Beitrag"}},
    {"4610", 6, 35, 0.7, 0.95, {"Buffet", "Kantine", "Kuchenverkauf", "Getränke"}},
    {"4700", 0.5, 15, 0.8, 0.0, {"Zinsen", "Habenzinsen", "Zinsertrag", "Sparbuch Zinsen"}},
    {"5000", 1, 650, 0.3, 0.0, {"Miete Vereinslokal", "Pacht Sportplatz", "Hallenmiete", "Miete Lager"}},
    {"5010", 2, 180, 0.5, 0.0, {"Strom", "Heizung", "Wasser", "Betriebskosten"}},
    {"5100", 5, 25, 0.8, 0.7, {"Büromaterial", "Druckerpapier", "Toner", "Kuverts"}},
    {"5120", 2, 15, 0.6, 0.8, {"Porto", "Briefmarken", "Versand", "Paket"}},
    {"5170", 3, 8, 0.5, 0.0, {"Kontoführung", "Bankspesen", "Überweisungsgebühr", "Kartengebühr"}},
    {"5210", 0.5, 450, 0.3, 0.0, {"Haftpflichtversicherung", "Vereinsversicherung", "Unfallversicherung", "Prämie"}},
    {"5330", 5, 140, 0.9, 0.7, {"Catering", "Verpflegung", "Würstel und Brot", "Getränkeeinkauf Fest"}},
    {"5350", 2, 90, 0.7, 0.3, {"Flyer", "Plakate", "Inserat", "Werbung"}},
    {"5410", 4, 60, 0.7, 0.4, {"Kilometergeld", "Fahrtkosten", "Bus Auswärtsspiel", "Bahnticket"}},
    {"6030", 3, 300, 0.5, 0.2, {"Trainerhonorar", "Übungsleiter", "Honorar Kursleiter", "Trainer Jugend"}},
    {"6500", 3, 220, 1.0, 0.3, {"Sportgeräte", "Bälle", "Netze", "Ausrüstung"}},
    {"6520", 1, 400, 0.7, 0.1, {"Trikots", "Dressen", "Trainingsanzüge", "Vereinsjacken"}},
    {"7010", 3, 160, 0.8, 0.6, {"Getränkeeinkauf", "Bier", "Limonaden", "Wein"}},
};

} // namespace

// The engine is repeatable for a given seed, but the standard leaves the algorithms of the
// distributions open, so another standard library may produce other data. An added, removed or
// moved draw changes everything drawn after it.
void generate_bookings(Connection &conn, const GeneratorOptions &o) {
    std::mt19937_64 rng(o.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);

    // Account number to id. A number that is not in konten comes back from value() as 0, so the
    // accounts in kArten as well as 1000, 1100 and 2000 must exist.
    QHash<QString, qint64> konto;
    {
        Query q = conn.query(QStringLiteral("SELECT kontonr, id FROM konten"));
        while (q.next())
            konto.insert(q.text(0), q.integer(1));
    }
    const qint64 kassa = conn.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'")).toLongLong();
    const qint64 bank = conn.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'")).toLongLong();
    const QVariant admin = conn.scalar(QStringLiteral("SELECT MIN(id) FROM benutzer"));

    std::vector<double> gewichte;
    for (const Art &a : kArten)
        gewichte.push_back(a.gewicht);
    // Yields an index into kArten, so the weights have to be in the order of the table.
    std::discrete_distribution<int> welche(gewichte.begin(), gewichte.end());

    for (const char *name : {"Sommerfest", "Jugendturnier", "Vereinsausflug", "Weihnachtsfeier"})
        conn.exec(QStringLiteral("INSERT OR IGNORE INTO projekte (name, beschreibung, budget, aktiv, erstellt_am, erstellt_von) "
                                 "VALUES (?, '', 5000, 1, jetzt(), 'admin')"),
                  {QString::fromUtf8(name)});
    // Read back from the table, so projects that were there before take part too.
    std::vector<qint64> projekte;
    {
        Query q = conn.query(QStringLiteral("SELECT id FROM projekte"));
        while (q.next())
            projekte.push_back(q.integer(0));
    }

    // Shared by opening balances, transfers and ordinary bookings; each list of values must follow
    // this order of 13 columns.
    const QString insert = QStringLiteral(
        "INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, "
        "zahlungsart_id, notiz, benutzer_id, storniert, erstellt_am, projekt_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");

    // opening balances at the start of the first year
    const QString start = QDate(o.ab_jahr, 1, 1).toString(Qt::ISODate);
    // The two opening bookings come on top of the requested number.
    conn.exec(insert, {start, QStringLiteral("ERÖFFNUNG-KASSA"), QStringLiteral("EA"), konto.value("1000"),
                       konto.value("2000"), QStringLiteral("Eröffnungssaldo Kassa"), 1500.0, kassa, QString(), admin, 0,
                       start + QStringLiteral(" 09:00:00"), QVariant()});
    conn.exec(insert, {start, QStringLiteral("ERÖFFNUNG-BANK"), QStringLiteral("EA"), konto.value("1100"),
                       konto.value("2000"), QStringLiteral("Eröffnungssaldo Bank"), 25000.0, bank, QString(), admin, 0,
                       start + QStringLiteral(" 09:00:00"), QVariant()});

    const QString audit = QStringLiteral(
        "INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, details) VALUES (?,?,?,?,?,?)");

    // members: a steady roll with some who left
    static const char *const vornamen[] = {"Anna", "Johann", "Maria", "Franz", "Elisabeth", "Josef", "Katharina",
                                           "Michael", "Theresa", "Stefan", "Julia", "Lukas"};
    static const char *const nachnamen[] = {"Gruber", "Huber", "Bauer", "Wagner", "Müller", "Pichler", "Steiner",
                                            "Moser", "Mayer", "Hofer", "Leitner", "Berger", "Fuchs", "Eder"};
    // A negative option derives the number from the bookings, one member per 50, within 20 to
    // 20,000: 200,000 bookings give 4,000 members, 500 give 20 instead of 10.
    const int mitglieder = o.mitglieder >= 0 ? o.mitglieder : std::clamp(o.buchungen / 50, 20, 20000);
    for (int m = 0; m < mitglieder; ++m) {
        // u stays below 1, so the year never passes the last one: five years from 2020 with u =
        // 0.99 give 2020 + 4 = 2024.
        const int eintritt = o.ab_jahr + static_cast<int>(u(rng) * o.jahre);
        const bool aus = u(rng) < 0.1;
        // 12 and 14 are the lengths of the two name arrays and have to change with them.
        const QString vn = QString::fromUtf8(vornamen[rng() % 12]);
        const QString nn = QString::fromUtf8(nachnamen[rng() % 14]);
        // The running index m in the e-mail address keeps it unique even when names repeat.
        conn.exec(QStringLiteral("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, email, plz, ort, eintrittsdatum, "
                                 "austrittsdatum, mitgliedsbeitrag, beitrag_bezahlt_bis, status, erstellt_am, erstellt_von) "
                                 "VALUES (?,?,?,?,?,?,?,?,?,?,?,?, 'admin')"),
                  {QStringLiteral("M%1").arg(m + 1, 5, 10, QLatin1Char('0')), vn, nn,
                   QStringLiteral("%1.%2%3@example.at").arg(vn.toLower(), nn.toLower()).arg(m), QStringLiteral("4020"),
                   QStringLiteral("Linz"), QStringLiteral("%1-03-01").arg(eintritt),
                   aus ? QStringLiteral("%1-12-31").arg(eintritt + 1) : QString(), 45.0,
                   QStringLiteral("%1-12-31").arg(o.ab_jahr + o.jahre - 1), aus ? QStringLiteral("ausgetreten") : QStringLiteral("aktiv"),
                   QStringLiteral("%1-03-01 10:00:00").arg(eintritt)});
        if (o.audit)
            conn.exec(audit, {QStringLiteral("%1-03-01 10:00:00").arg(eintritt), QStringLiteral("admin"), QStringLiteral("INSERT"),
                              QStringLiteral("mitglieder"), conn.lastInsertId(), vn + u' ' + nn});
    }

    // Whole bookings per year, with the remainder dropped: 1,000 over three years makes 333 a
    // year. At least one is written per year, and the inner max avoids a division by zero.
    const int proJahr = std::max(1, o.buchungen / std::max(1, o.jahre));
    for (int j = 0; j < o.jahre; ++j) {
        const int jahr = o.ab_jahr + j;
        const QDate first(jahr, 1, 1);
        const int tage = first.daysInYear();
        // dates in order, so receipt numbers run with the dates
        std::vector<int> tag(static_cast<size_t>(proJahr));
        for (int &t : tag)
            t = static_cast<int>(u(rng) * tage);
        std::sort(tag.begin(), tag.end());
        // Separate counters that restart each year: ordinary bookings get 2024-0001, transfers
        // UM-2024-0001, so transfers leave no gaps in the receipt numbers.
        int nr = 0, um = 0;
        // Only this year's bookings, from which the spot checks below are drawn.
        std::vector<qint64> ids;
        for (int i = 0; i < proJahr; ++i) {
            const QDate d = first.addDays(tag[static_cast<size_t>(i)]);
            const QString datum = d.toString(Qt::ISODate);
            // Derived from i without a draw: i = 75 gives hour 8 + 3 and minute 15, so 11:15.
            // Within a day these times need not rise with the ids.
            const QString erstellt = datum + QStringLiteral(" %1:%2:00").arg(8 + i % 12, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
            // Transfers between cash and bank. They carry no payment type or project, are never
            // cancelled and, because of the continue, get neither an audit entry nor a receipt.
            if (u(rng) < o.umbuchung) {
                const bool zurBank = u(rng) < 0.7;
                // Log-normal around 400, rounded to cents: a normal draw of 1 gives 400 * e^0.6 =
                // 728.85. The distribution is created anew each time, so it carries no stored
                // value over to the next booking.
                const double betrag = std::round(std::exp(std::log(400.0) + 0.6 * std::normal_distribution<double>()(rng)) * 100) / 100;
                conn.exec(insert, {datum, QStringLiteral("UM-%1-%2").arg(jahr).arg(++um, 4, 10, QLatin1Char('0')),
                                   QStringLiteral("UM"), konto.value(zurBank ? "1000" : "1100"),
                                   konto.value(zurBank ? "1100" : "1000"),
                                   zurBank ? QStringLiteral("Einzahlung Kassa auf Bank") : QStringLiteral("Behebung für Kassa"),
                                   betrag, QVariant(), QString(), admin, 0, erstellt, QVariant()});
                ids.push_back(conn.lastInsertId());
                continue;
            }
            const Art &a = kArten[welche(rng)];
            // As above, but never below 1.00: with median 15 and sigma 0.8, a draw of -4 would
            // give 0.61 and becomes 1.00.
            const double betrag =
                std::max(1.0, std::round(std::exp(std::log(a.median) + a.streuung * std::normal_distribution<double>()(rng)) * 100) / 100);
            const bool bar = u(rng) < a.kassa;
            const QString text = QString::fromUtf8(a.texte[rng() % 4]);
            // About one booking in twenty gets a project. The second draw happens only then, after
            // the check that keeps the modulus from being zero.
            const QVariant projekt = (u(rng) < 0.05 && !projekte.empty()) ? QVariant(projekte[rng() % projekte.size()]) : QVariant();
            // A braced list is evaluated from left to right, so the draw for the note comes before
            // the one for the cancellation. The contra account stays NULL for these bookings.
            conn.exec(insert, {datum, QStringLiteral("%1-%2").arg(jahr).arg(++nr, 4, 10, QLatin1Char('0')),
                               QStringLiteral("EA"), konto.value(QString::fromLatin1(a.kontonr)), QVariant(),
                               text, betrag, bar ? kassa : bank, u(rng) < 0.1 ? QStringLiteral("siehe Beleg") : QString(),
                               admin, u(rng) < o.storno ? 1 : 0, erstellt, projekt});
            // Kept at once, because the audit insert below changes the last id and the receipt
            // still needs this one.
            const qint64 id = conn.lastInsertId();
            ids.push_back(id);
            if (o.audit)
                conn.exec(audit, {erstellt, QStringLiteral("admin"), QStringLiteral("INSERT"), QStringLiteral("buchungen"), id,
                                  QStringLiteral("%1 %2").arg(text).arg(betrag, 0, 'f', 2)});
            // Adds just the table row; no PDF is created for it.
            if (u(rng) < o.beleg)
                conn.exec(QStringLiteral("INSERT INTO belege (buchung_id, dateiname, original_name, dateityp, hochgeladen_am) "
                                         "VALUES (?, ?, ?, '.pdf', ?)"),
                          {id, QStringLiteral("beleg_%1.pdf").arg(id), QStringLiteral("Rechnung %1.pdf").arg(id), erstellt});
        }
        // Every second day makes 183 days in ordinary and leap years alike, so 366 entries. The
        // tag inside is the date text and hides the vector of days.
        if (o.audit) // a login and logout on most working days, one export a year
            for (int t = 0; t < first.daysInYear(); t += 2) {
                const QString tag = first.addDays(t).toString(Qt::ISODate);
                conn.exec(audit, {tag + QStringLiteral(" 18:00:00"), QStringLiteral("admin"), QStringLiteral("LOGIN"), QVariant(), QVariant(), QString()});
                conn.exec(audit, {tag + QStringLiteral(" 19:30:00"), QStringLiteral("admin"), QStringLiteral("LOGOUT"), QVariant(), QVariant(), QString()});
            }
        if (o.audit)
            conn.exec(audit, {QStringLiteral("%1-12-31 12:00:00").arg(jahr), QStringLiteral("admin"), QStringLiteral("EXPORT"),
                              QVariant(), QVariant(), QStringLiteral("BAO-Export %1").arg(jahr)});
        // Draws with replacement, so a booking can be checked more than once.
        for (int s = 0; s < o.stichproben && !ids.empty(); ++s)
            conn.exec(QStringLiteral("INSERT INTO stichproben (buchung_id, erstellt_am, erstellt_von, geprueft, ergebnis) "
                                     "VALUES (?, ?, 'pruefer', 1, 'OK')"),
                      {ids[rng() % ids.size()], QStringLiteral("%1-12-20 10:00:00").arg(jahr)});
    }
    // Other connections, such as the handle in compact_copy(), see the rows only after this.
    conn.commit();
}

// VACUUM INTO writes a defragmented copy, including content still in the source's log, and fails
// if the target already holds data. After the first failure the chain of ok skips the remaining
// steps.
bool compact_copy(const QString &from, const QString &to) {
    sqlite3 *db = nullptr;
    // Without the CREATE flag a missing source is an error instead of a new empty database.
    bool ok = sqlite3_open_v2(QFile::encodeName(from).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr) == SQLITE_OK;
    const QByteArray target = QFile::encodeName(to);
    // Bound as a parameter, so quotes in the path need no escaping.
    ok = ok && sqlite3_bind_text(st, 1, target.constData(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    // The message belongs to the handle and has to be read before it is closed.
    if (!ok)
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// Built in memory without looking at the database; callers choose only the role.
UserRecord bench_user(const QString &rolle) {
    UserRecord u;
    u.id = 1;
    u.benutzername = QStringLiteral("bench");
    u.rolle = rolle;
    u.aktiv = 1;
    return u;
}

// Creates the directories but no database; that is left to the caller. The result tells whether
// one was already there.
bool use_bench_data_dir(const QString &dataDir) {
    const Paths p = paths_for_data_dir(dataDir);
    const bool vorhanden = QFile::exists(p.dbPath);
    for (const QString &d : {p.baseDir, p.belegDir, p.backupDir, p.logDir})
        QDir().mkpath(d);
    set_paths_for_tests(p);
    logger::configure(p.logDir);
    // Keeps log lines out of the benchmark's terminal output.
    logger::set_stderr_enabled(false);
    return vorhanden;
}

} // namespace velmora
