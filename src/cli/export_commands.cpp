/*
 * Runs the full data exports and the commands that disclose, delete or anonymise one member's
 * data. register_export_commands ties each command to its roles and to a check that runs before
 * the login. The member commands find the member by number through mitglied_nach_nr, inside the
 * same db_connection call that then does the work. Deleting and anonymising ask for confirmation
 * first, and a refusal leaves the data unchanged.
 */
#include "export_commands.h"

#include "files/backup.h"

#include "cli_app.h"
#include "db/connection.h"
#include "export/datenexport.h"
#include "mitglieder/mitglieder.h"
#include "util/errors.h"
#include "util/heute.h"
#include "verwaltung/rechte.h"

#include <QTextStream>

namespace velmora::cli {
namespace {

// Demands exactly n positional arguments by using n as both minimum and maximum: with n = 1, none
// or two throw UsageError, which shows the call form aufruf.
void genau(const Options &o, int n, const QString &aufruf) {
    o.expect_positional(n, n, aufruf);
}

// An id of 0 stands for "no member", which is why it is the default.
struct Mitglied {
    qint64 id = 0;
    QString nr, name;
};

// Finds a member by the number the user typed, with surrounding spaces removed, and throws
// InputError for an unknown one. Callers can therefore use the id without testing it.
Mitglied mitglied_nach_nr(Connection &c, const QString &nr) {
    Mitglied m;
    m.nr = nr.trimmed();
    m.id = mitglied_id_fuer_nr(c, m.nr);
    if (m.id == 0)
        throw InputError(QStringLiteral("Mitglied '%1' nicht gefunden.").arg(m.nr));
    Query q = c.query(QStringLiteral("SELECT vorname, nachname FROM mitglieder WHERE id = ?"), {m.id});
    // Without a row the name stays empty and the id still counts; the name is used only in
    // messages.
    if (q.next())
        m.name = q.text(0) + u' ' + q.text(1);
    return m;
}

int cmd_export_csv(Context &ctx) {
    const QString dir = ctx.opts.required(QStringLiteral("out"));
    const CsvExportErgebnis r =
        db_connection([&](Connection &c) { return export_all_csv(c, ctx.user, dir, true); });
    // The counts and file names below are printed only for a successful export; a failure gives
    // its reason on standard error and exit code 4.
    if (!r.ok()) {
        err(QStringLiteral("Export fehlgeschlagen: %1").arg(r.error));
        return kOther;
    }
    out(QStringLiteral("Datenexport erfolgreich: %1 Tabellen, %2 Datensätze → %3")
            .arg(r.tabellen.size())
            .arg(r.total_rows)
            .arg(dir));
    for (const QString &f : r.written)
        out(f);
    out(QStringLiteral("Passwort-Hashes wurden maskiert."));
    return kDone;
}

int cmd_export_json(Context &ctx) {
    const QString file = ctx.opts.required(QStringLiteral("out"));
    QString error;
    // error is filled through the pointer and read only when the export returns false.
    const bool ok = db_connection([&](Connection &c) { return export_all_json(c, ctx.user, file, true, &error); });
    if (!ok) {
        err(QStringLiteral("JSON-Export fehlgeschlagen: %1").arg(error));
        return kOther;
    }
    out(file);
    return kDone;
}

int cmd_member_auskunft(Context &ctx) {
    // Repeats the check made before the login, so that first() below has an element even if the
    // registration changes.
    genau(ctx.opts, 1, QStringLiteral("member auskunft MNR --out ORDNER"));
    const QString dir = ctx.opts.required(QStringLiteral("out"));
    const QString path = db_connection([&](Connection &c) {
        const Mitglied m = mitglied_nach_nr(c, ctx.opts.positional().first());
        return export_mitglied_dsgvo(c, ctx.user, m.id, dir);
    });
    out(path);
    return kDone;
}

// Turns an ISO date into the German form, "2031-12-31" into "31.12.2031". Text that is no ISO date
// gives an empty string, because QDate is then invalid.
QString datum_de(const QString &iso) {
    return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
}

// Deletes a member in fixed steps: right, lookup, eligibility, question, deletion. The eligibility
// test comes before the question, so the user is not asked to confirm a deletion that would be
// refused; --yes skips the question but not that test.
int cmd_member_delete(Context &ctx) {
    genau(ctx.opts, 1, QStringLiteral("member delete MNR [--yes]"));
    require_recht(ctx.user, Recht::Finanzen);
    return db_connection([&](Connection &c) {
        const Mitglied m = mitglied_nach_nr(c, ctx.opts.positional().first());
        const LoeschPruefung p = check_deletion_eligibility(c, m.id, heute());
        if (!p.can_delete) {
            err(QStringLiteral("Mitglied \"%1\" kann derzeit nicht vollständig gelöscht werden:").arg(m.name));
            for (const QString &r : p.reasons)
                err(QStringLiteral("• %1").arg(r));
            for (const QString &b : p.blocking_records)
                err(QStringLiteral("  %1").arg(b));
            err(QStringLiteral("Früheste vollständige Löschung: %1").arg(datum_de(p.earliest_deletion)));
            err(QStringLiteral("Anonymisierung ist möglich: member anonymise %1").arg(m.nr));
            // The lambda's return type is deduced, so its returns must all have one type; int(...)
            // makes that the int which the command returns.
            return int(kRefused);
        }
        // Both texts go into one arg() call, which fills %1 and %2 in a single pass; with chained
        // calls, a "%2" inside the member's name would be replaced as well. The scope text is
        // built even with --yes, since arguments are evaluated before the call.
        if (!confirmed(ctx.opts, QStringLiteral("Mitglied \"%1\" und ALLE zugehörigen Daten\n(Rechnungen, PRAE-Daten) "
                                                 "unwiderruflich löschen?\n\n%2\n\nDiese Aktion kann NICHT rückgängig "
                                                 "gemacht werden!")
                                      .arg(m.name, dsgvo_umfang(c, m.id, false)))) {
            err(QStringLiteral("Nichts geändert."));
            return int(kRefused);
        }
        const LoeschErgebnis r = delete_mitglied(c, ctx.user, m.id, heute());
        if (!r.success) {
            err(r.message);
            // The exit code hangs on the wording of the message: one that starts with "Fehler: "
            // gives 4, any other refusal gives 1. A change to that prefix in delete_mitglied must
            // be made here too.
            return int(r.message.startsWith(QStringLiteral("Fehler: ")) ? kOther : kRefused);
        }
        out(r.message);
        return int(kDone);
    });
}

// Has no eligibility test, unlike cmd_member_delete, which points here when a member cannot be
// deleted yet. The bookkeeping data stays, as the question says.
int cmd_member_anonymise(Context &ctx) {
    genau(ctx.opts, 1, QStringLiteral("member anonymise MNR [--yes]"));
    require_recht(ctx.user, Recht::Finanzen);
    return db_connection([&](Connection &c) {
        const Mitglied m = mitglied_nach_nr(c, ctx.opts.positional().first());
        if (!confirmed(ctx.opts, QStringLiteral("Personenbezogene Daten von \"%1\" anonymisieren?\n(Name, Adresse, "
                                                 "etc. werden entfernt, Buchhaltungsdaten bleiben für BAO erhalten)\n\n%2")
                                      .arg(m.name, dsgvo_umfang(c, m.id, true)))) {
            err(QStringLiteral("Nichts geändert."));
            return int(kRefused);
        }
        // Only a bool comes back, so the message is general and every failure gives exit code 4.
        if (!anonymize_mitglied(c, ctx.user, m.id)) {
            err(QStringLiteral("Anonymisierung fehlgeschlagen."));
            return int(kOther);
        }
        out(QStringLiteral("Personenbezogene Daten von \"%1\" wurden anonymisiert.").arg(m.name));
        return int(kDone);
    });
}

} // namespace

// The full exports are open to the Admin role alone. The member commands go by Recht::Finanzen,
// the same right that deleting and anonymising demand again through require_recht; change both
// places together.
void register_export_commands() {
    const QStringList admin{QStringLiteral("Admin")};
    const QStringList finanzen = roles_with(Recht::Finanzen);
    register_command({.name = QStringLiteral("export csv"),
                      .usage = QStringLiteral("export csv --out ORDNER   Vollexport als CSV (Passwort-Hashes maskiert)"),
                      .needs_login = true,
                      .roles = admin,
                      .valued = {QStringLiteral("out")},
                      .flags = {},
                      .check = [](const Options &o) {
                          o.expect_positional(0, 0, QStringLiteral("export csv --out ORDNER"));
                          // The returned value is dropped: the call is made for the UsageError it
                          // throws when --out is missing, before the user has to log in.
                          o.required(QStringLiteral("out"));
                      },
                      .run = cmd_export_csv});
    register_command({.name = QStringLiteral("export json"),
                      .usage = QStringLiteral("export json --out DATEI   Vollexport in eine JSON-Datei"),
                      .needs_login = true,
                      .roles = admin,
                      .valued = {QStringLiteral("out")},
                      .flags = {},
                      .check = [](const Options &o) {
                          o.expect_positional(0, 0, QStringLiteral("export json --out DATEI"));
                          o.required(QStringLiteral("out"));
                      },
                      .run = cmd_export_json});
    register_command({.name = QStringLiteral("member auskunft"),
                      .usage = QStringLiteral("member auskunft MNR --out ORDNER   DSGVO-Auskunft (Art. 15) als JSON"),
                      .needs_login = true,
                      .roles = finanzen,
                      .valued = {QStringLiteral("out")},
                      .flags = {},
                      .check = [](const Options &o) {
                          o.expect_positional(1, 1, QStringLiteral("member auskunft MNR --out ORDNER"));
                          o.required(QStringLiteral("out"));
                      },
                      .run = cmd_member_auskunft});
    register_command({.name = QStringLiteral("member delete"),
                      .usage = QStringLiteral("member delete MNR [--yes]   Mitglied vollständig löschen (DSGVO Art. 17)"),
                      .needs_login = true,
                      .roles = finanzen,
                      .valued = {},
                      .flags = {QStringLiteral("yes")},
                      .check = [](const Options &o) {
                          // The yes flag is not needed here; without it the command asks its
                          // question after the login.
                          o.expect_positional(1, 1, QStringLiteral("member delete MNR [--yes]"));
                      },
                      .run = cmd_member_delete});
    register_command({.name = QStringLiteral("member anonymise"),
                      .usage = QStringLiteral("member anonymise MNR [--yes]   Personenbezogene Daten anonymisieren"),
                      .needs_login = true,
                      .roles = finanzen,
                      .valued = {},
                      .flags = {QStringLiteral("yes")},
                      .check = [](const Options &o) {
                          o.expect_positional(1, 1, QStringLiteral("member anonymise MNR [--yes]"));
                      },
                      .run = cmd_member_anonymise});
}

} // namespace velmora::cli
