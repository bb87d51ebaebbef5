/*
 * Carries out the console commands for settings, projects, accounts, payment types and users, and
 * enters them in the command table. register_admin_commands ties each command name to the roles
 * that may use it, its options, a check of the arguments and a run function. The run functions
 * index and convert arguments without testing them again, so a command's check has to pass before
 * its run is called. They read or write through the bookkeeping and administration functions and
 * print a table or a single line. Wrong usage is thrown as UsageError, unsuitable data as
 * InputError; a declined deletion returns kRefused.
 */
#include "admin_commands.h"

#include "app/navigation.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/konten.h"
#include "buchhaltung/projekte.h"
#include "cli_app.h"
#include "cli_table.h"
#include "db/connection.h"
#include "terminal.h"
#include "util/errors.h"
#include "verwaltung/benutzer.h"
#include "verwaltung/einstellungen.h"
#include "verwaltung/rechte.h"

#include <QTextStream>

namespace velmora::cli {
namespace {

// --- settings -----------------------------------------------------------

int cmd_settings_show(Context &) {
    // The rows are returned by value from the callback, so the table is built and printed after
    // the connection call has ended. The other list commands work the same way.
    const QList<EinstellungZeile> rows = db_connection([](Connection &c) { return einstellungen_zeilen(c); });
    QList<QStringList> cells;
    for (const EinstellungZeile &z : rows)
        cells << QStringList{z.key, z.label, z.wert};
    print_table({QStringLiteral("Schlüssel"), QStringLiteral("Bezeichnung"), QStringLiteral("Wert")}, cells,
                QStringLiteral("%1 Einstellungen").arg(rows.size()));
    return kDone;
}

// The registered check demands exactly two arguments, key and value, so both indexes exist here.
int cmd_settings_set(Context &ctx) {
    const QStringList pos = ctx.opts.positional();
    // Keeps only the first line of the answer: "a\nb" prints "a", and a text without a line break
    // is printed whole.
    out(set_einstellung(ctx.user, pos[0], pos[1]).section(u'\n', 0, 0));
    return kDone;
}

// --- projects -----------------------------------------------------------

int cmd_project_add(Context &ctx) {
    const QString name = ctx.opts.positional().first();
    // The budget is passed on as typed; it is not parsed here.
    create_projekt(ctx.user, name, ctx.opts.value(QStringLiteral("description")), ctx.opts.value(QStringLiteral("budget")));
    // The confirmation is read back from the stored project. The lookup uses the trimmed name, so
    // a project typed as " Fest " is looked up as "Fest".
    out(cell_text(projekt_info(name.trimmed())));
    return kDone;
}

// cells() of a row has to deliver its values in the order of the seven headings below; a new
// column means changing both.
int cmd_project_list(Context &) {
    const QList<ProjektZeile> rows = db_connection([](Connection &c) { return list_projekte(c); });
    QList<QStringList> cells;
    for (const ProjektZeile &p : rows)
        cells << p.cells();
    print_table({QStringLiteral("Projektname"), QStringLiteral("Beschreibung"), QStringLiteral("Einnahmen"),
                 QStringLiteral("Ausgaben"), QStringLiteral("Ergebnis"), QStringLiteral("Budget"), QStringLiteral("Akt.")},
                cells, QStringLiteral("%1 Projekte").arg(rows.size()));
    return kDone;
}

// --- accounts -----------------------------------------------------------

/// The account with the number given as first argument; refused when none.
KontoRow konto_of(const Options &o) {
    const QString nr = o.positional().first().trimmed();
    // Number to id and id to row happen in one connection call. An id of 0 in the loaded row is
    // the sign that no such account exists.
    const KontoRow k = db_connection([&](Connection &c) { return load_konto(c, konto_id_for_nr(c, nr)); });
    if (k.id == 0)
        throw InputError(QStringLiteral("Kein Konto mit der Nummer '%1'").arg(nr));
    // Callers can rely on a real account and use k.id without a test of their own.
    return k;
}

// Turns a typed type into the spelling konto_typen() uses, ignoring case and outer spaces: "
// aktiv" becomes "Aktiv". The checks call it only for its exception and drop the result, so the
// run functions call it again for the value.
QString konto_typ(const QString &text) {
    for (const QString &t : konto_typen())
        if (t.compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return t;
    throw UsageError{QStringLiteral("--type muss Aktiv, Passiv, Einnahme oder Ausgabe sein.")};
}

int cmd_account_list(Context &ctx) {
    const Options &o = ctx.opts;
    KontoFilter f;
    // "Alle" takes the place of a type when none was asked for.
    f.typ = o.has(QStringLiteral("type")) ? konto_typ(o.value(QStringLiteral("type"))) : QStringLiteral("Alle");
    f.suche = o.value(QStringLiteral("search"));
    // The flag is the reverse of the field: without --active-only, inactive accounts are listed
    // too.
    f.inaktiveAnzeigen = !o.has(QStringLiteral("active-only"));
    const QList<KontoRow> rows = db_connection([&](Connection &c) { return list_konten(c, f); });
    QList<QStringList> cells;
    for (const KontoRow &k : rows)
        cells << QStringList{k.kontonr, k.bezeichnung, k.typ, k.kategorie, k.statusText()};
    print_table({QStringLiteral("Nr."), QStringLiteral("Bezeichnung"), QStringLiteral("Typ"), QStringLiteral("Kategorie"),
                 QStringLiteral("Status")},
                cells, konten_count_line(rows));
    return kDone;
}

// Leaves in.id at its default, whereas cmd_account_edit fills it with the id of an existing
// account; that is how the two calls of save_konto differ.
int cmd_account_add(Context &ctx) {
    const Options &o = ctx.opts;
    KontoInput in;
    in.kontonr = o.positional().first();
    in.bezeichnung = o.value(QStringLiteral("name"));
    in.typ = konto_typ(o.value(QStringLiteral("type")));
    in.kategorie = o.value(QStringLiteral("category"));
    save_konto(ctx.user, in);
    // The input went to save_konto as typed; only this message trims number and name.
    out(cell_text(QStringLiteral("Konto %1 – %2 angelegt").arg(in.kontonr.trimmed(), in.bezeichnung.trimmed())));
    return kDone;
}

// save_konto takes a complete record, so the stored account is loaded first and the fields that
// are not to change are copied from it. Leaving one of these copies out would hand over a default
// value in its place.
int cmd_account_edit(Context &ctx) {
    const Options &o = ctx.opts;
    const KontoRow k = konto_of(o);
    KontoInput in;
    in.id = k.id;
    // Number, type and active state always come from the stored account; this command has no
    // option for them.
    in.kontonr = k.kontonr;
    in.typ = k.typ;
    in.aktiv = k.aktiv;
    // What counts is whether the option was given, not whether its text is empty. An omitted
    // option keeps the stored value.
    in.bezeichnung = o.has(QStringLiteral("name")) ? o.value(QStringLiteral("name")) : k.bezeichnung;
    in.kategorie = o.has(QStringLiteral("category")) ? o.value(QStringLiteral("category")) : k.kategorie;
    save_konto(ctx.user, in);
    out(QStringLiteral("Konto %1 gespeichert").arg(k.kontonr));
    return kDone;
}

// Shared by activate and deactivate. Asking for the state an account already has is no error and
// also returns kDone: deactivating account 2000 twice prints "Konto 2000 deaktiviert" and then
// "Konto 2000 ist bereits inaktiv".
int set_active(Context &ctx, bool aktiv) {
    const KontoRow k = konto_of(ctx.opts);
    // The return value tells whether the state really changed, and it picks the message below.
    const bool changed = set_konto_aktiv(ctx.user, k.id, aktiv);
    const QString wort = aktiv ? QStringLiteral("aktiviert") : QStringLiteral("deaktiviert");
    out(changed ? QStringLiteral("Konto %1 %2").arg(k.kontonr, wort)
                : QStringLiteral("Konto %1 ist bereits %2").arg(k.kontonr, aktiv ? QStringLiteral("aktiv") : QStringLiteral("inaktiv")));
    return kDone;
}

// Only "j" and "ja" count as consent, whatever the case and outer spaces: "JA " confirms, while a
// bare Enter or "yes" declines.
bool confirm(const QString &question) {
    err(question);
    err(QStringLiteral("Fortfahren? [j/N] "));
    QTextStream in(stdin);
    // At the end of input readLine returns a null string, which matches neither answer. A run
    // without input therefore declines instead of deleting.
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QStringLiteral("j") || answer == QStringLiteral("ja");
}

// Runs in a fixed order: find the account, refuse if it must stay, ask, delete. Nothing is changed
// before the last step.
int cmd_account_delete(Context &ctx) {
    const KontoRow k = konto_of(ctx.opts);
    // the refusal comes before the question, as on the page
    const int n = db_connection([&](Connection &c) { return count_konto_buchungen(c, k.id); });
    // An empty text means that the account may be deleted; otherwise the text is the reason shown
    // to the user. The number of bookings is counted beforehand and handed in.
    const QString refusal = konto_delete_refusal(k, n);
    if (!refusal.isEmpty())
        throw InputError(refusal);
    // With --yes the condition ends at its first part, so confirm() is not called and nothing is
    // read from standard input. The option skips only the question, not the refusal above.
    if (!ctx.opts.has(QStringLiteral("yes")) && !confirm(safe_lines(konto_delete_question(k)))) {
        err(QStringLiteral("Nicht gelöscht."));
        // A separate result lets a caller tell a declined deletion from a completed one.
        return kRefused;
    }
    delete_konto(ctx.user, k.id);
    // Uses the row loaded at the start, since the account can no longer be read from the database.
    out(cell_text(QStringLiteral("Konto %1 %2 gelöscht").arg(k.kontonr, k.bezeichnung)));
    return kDone;
}

// --- payment types ------------------------------------------------------

int cmd_payment_add(Context &ctx) {
    const QString name = ctx.opts.positional().first().trimmed();
    // The registered check only counts arguments, so a name made of spaces gets past it and is
    // caught here after trimming.
    if (name.isEmpty())
        throw InputError(QStringLiteral("Name der Zahlungsart fehlt."));
    add_zahlungsart(ctx.user, name);
    out(cell_text(QStringLiteral("Zahlungsart '%1' angelegt").arg(name)));
    return kDone;
}

int cmd_payment_list(Context &) {
    const QStringList names = db_connection([](Connection &c) { return zahlungsart_namen(c); });
    QList<QStringList> cells;
    for (const QString &n : names)
        cells << QStringList{n};
    print_table({QStringLiteral("Zahlungsart")}, cells, QStringLiteral("%1 Zahlungsarten").arg(names.size()));
    return kDone;
}

// --- users --------------------------------------------------------------

/// The new password from VELMORA_NEW_PASSWORD, else asked twice unseen.
QString new_password() {
    // Being set is what counts, not having content: a variable set to empty text returns an empty
    // password without a prompt. Callers have to expect that.
    if (qEnvironmentVariableIsSet("VELMORA_NEW_PASSWORD"))
        return qEnvironmentVariable("VELMORA_NEW_PASSWORD");
    const QString pw = read_hidden(QStringLiteral("Passwort für den Benutzer: "));
    // Two different entries end the command here, before the caller has written anything.
    if (read_hidden(QStringLiteral("Passwort wiederholen: ")) != pw)
        throw InputError(QStringLiteral("Passwörter stimmen nicht überein."));
    return pw;
}

// Translates the typed role into the key used inside the program. An unknown role comes back from
// rolle_aus_text as empty text and becomes a UsageError.
QString rolle_of(const QString &text) {
    const QString r = rolle_aus_text(text);
    if (!r.isEmpty()) return r;
    QStringList namen;
    // The message is built from the role list itself, so it names a new role without a change
    // here.
    for (const QString &k : ALL_ROLES())
        namen << rolle_anzeige(k);
    throw UsageError{QStringLiteral("--role muss %1 sein.").arg(namen.join(QStringLiteral(", ")))};
}

// Looks only at the arguments and does not touch the database. rolle_of is called for its
// exception; the role is worked out again in cmd_user_add.
void check_user_add(const Options &o) {
    o.expect_positional(1, 1, QStringLiteral("user add NAME --display-name T [--role ROLLE]"));
    o.required(QStringLiteral("display-name"));
    if (o.has(QStringLiteral("role")))
        rolle_of(o.value(QStringLiteral("role")));
}

int cmd_user_add(Context &ctx) {
    const Options &o = ctx.opts;
    const QString name = o.positional().first().trimmed();
    // refused before the password is asked for
    if (db_connection([&](Connection &c) { return c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}); }))
        throw InputError(QStringLiteral("Benutzer '%1' existiert bereits").arg(name));
    // Without --role the new user becomes "Mitglied". The role is settled before the password is
    // asked for.
    const QString rolle = o.has(QStringLiteral("role")) ? rolle_of(o.value(QStringLiteral("role"))) : QStringLiteral("Mitglied");
    // new_password() may prompt while the arguments are evaluated, in an order C++ leaves open.
    // That does no harm, as the other arguments only read values.
    out(cell_text(create_benutzer(ctx.user, o.positional().first(), o.value(QStringLiteral("display-name")), new_password(), rolle)));
    return kDone;
}

// An edit with neither option would change nothing, so it is refused as wrong usage.
void check_user_edit(const Options &o) {
    o.expect_positional(1, 1, QStringLiteral("user edit NAME [--display-name T] [--role ROLLE]"));
    if (!o.has(QStringLiteral("display-name")) && !o.has(QStringLiteral("role")))
        throw UsageError{QStringLiteral("user edit braucht --display-name oder --role.")};
    if (o.has(QStringLiteral("role")))
        rolle_of(o.value(QStringLiteral("role")));
}

int cmd_user_edit(Context &ctx) {
    const Options &o = ctx.opts;
    // Without --role an empty text goes to edit_benutzer; rolle_of never returns one, so the two
    // cases stay distinct.
    const QString rolle = o.has(QStringLiteral("role")) ? rolle_of(o.value(QStringLiteral("role"))) : QString();
    out(cell_text(edit_benutzer(ctx.user, o.positional().first(), o.value(QStringLiteral("display-name")), rolle)));
    return kDone;
}

// Shared by activate and deactivate. Unlike set_active for accounts, it does no lookup of its own
// and prints the line that set_benutzer_aktiv returns.
int cmd_user_active(Context &ctx, bool aktiv) {
    out(cell_text(set_benutzer_aktiv(ctx.user, ctx.opts.positional().first(), aktiv)));
    return kDone;
}

// Finds the user first, then asks for the password, then writes. A mistyped name therefore fails
// before anyone has typed a password twice.
int cmd_user_reset(Context &ctx) {
    const QString name = ctx.opts.positional().first().trimmed();
    {
        // ask for the password only for an account that exists
        const bool exists = db_connection([&](Connection &c) {
            return c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name});
        });
        if (!exists)
            throw InputError(QStringLiteral("Benutzer '%1' existiert nicht").arg(name));
    }
    const QString pw = new_password();
    // Catches the empty password, which an empty environment variable or two bare Enters can
    // produce.
    if (pw.isEmpty())
        throw InputError(QStringLiteral("Passwort muss mindestens 6 Zeichen lang sein"));
    out(cell_text(reset_passwort(ctx.user, name, pw)));
    return kDone;
}

int cmd_user_list(Context &ctx) {
    // Hands over the acting user as well as the connection, unlike the other list commands.
    const QList<BenutzerZeile> rows = db_connection([&ctx](Connection &c) { return list_benutzer(ctx.user, c); });
    QList<QStringList> cells;
    for (const BenutzerZeile &b : rows)
        cells << b.cells();
    print_table({QStringLiteral("ID"), QStringLiteral("Benutzername"), QStringLiteral("Anzeigename"), QStringLiteral("Rolle"),
                 QStringLiteral("Aktiv")},
                cells, QStringLiteral("%1 Benutzer").arg(rows.size()));
    return kDone;
}

// Makes a check that accepts exactly n arguments, as n is both the lower and the upper limit: with
// 2, one argument is refused and so are three. Both values are captured by copy, because the
// returned function is kept in the command table long after this call.
std::function<void(const Options &)> positional(qsizetype n, const QString &usage) {
    return [n, usage](const Options &o) { o.expect_positional(n, n, usage); };
}

} // namespace

// The roles come from two sources: roles_for_page for commands that mirror a page, and roles_with
// for those that need a particular right. An option's name must be spelled the same in .valued or
// .flags and in the functions that read it.
void register_admin_commands() {
    // Despite its name this holds the roles of the settings page; payment-type list uses it as
    // well.
    const QStringList alle = roles_for_page(QStringLiteral("einstellungen"));
    register_command({.name = "settings show",
                      .usage = "settings show               Vereinsstammdaten, Wirtschaftsjahr-Beginn und Steuer-Einstellungen",
                      .roles = alle,
                      .check = positional(0, QString()),
                      .run = cmd_settings_show});
    register_command({.name = "settings set",
                      .usage = "settings set SCHLÜSSEL WERT  eine Einstellung ändern (Schlüssel wie bei settings show; Admin, Kassier)",
                      // every role reads them; they go into the books and onto every document
                      .roles = roles_with(Recht::EinstellungenAendern),
                      .check = positional(2, QStringLiteral("settings set SCHLÜSSEL WERT")),
                      .run = cmd_settings_set});

    // Adding and listing projects share the roles of the projects page; no separate right is asked
    // for.
    const QStringList projekte = roles_for_page(QStringLiteral("projekte"));
    register_command({.name = "project add",
                      .usage = "project add NAME [--description T] [--budget BETRAG]  Projekt anlegen",
                      .roles = projekte,
                      .valued = {"description", "budget"},
                      .check = positional(1, QStringLiteral("project add NAME [--description T] [--budget BETRAG]")),
                      .run = cmd_project_add});
    register_command({.name = "project list",
                      .usage = "project list                Projekte mit Einnahmen, Ausgaben und Budget",
                      .roles = projekte,
                      .check = positional(0, QString()),
                      .run = cmd_project_list});

    // Changing accounts needs this right, while account list below goes by the roles of the
    // accounts page.
    const QStringList kontenBearbeiten = roles_with(Recht::KontenBearbeiten);
    register_command({.name = "account list",
                      .usage = "account list [--type TYP] [--search T] [--active-only]  Kontenrahmen",
                      .roles = roles_for_page(QStringLiteral("konten")),
                      .valued = {"type", "search"},
                      .flags = {"active-only"},
                      .check =
                          [](const Options &o) {
                              o.expect_positional(0, 0, QString());
                              // An unknown type is refused during the check, before the accounts
                              // are read. Without the option there is nothing to test.
                              if (o.has(QStringLiteral("type")))
                                  konto_typ(o.value(QStringLiteral("type")));
                          },
                      .run = cmd_account_list});
    register_command({.name = "account add",
                      .usage = "account add KONTONR --name T --type Aktiv|Passiv|Einnahme|Ausgabe [--category K]",
                      .roles = kontenBearbeiten,
                      .valued = {"name", "type", "category"},
                      .check =
                          [](const Options &o) {
                              o.expect_positional(1, 1, QStringLiteral("account add KONTONR --name T --type TYP [--category K]"));
                              o.required(QStringLiteral("name"));
                              // required() returns the value, so this one line covers both a
                              // missing and an unknown type.
                              konto_typ(o.required(QStringLiteral("type")));
                          },
                      .run = cmd_account_add});
    register_command({.name = "account edit",
                      .usage = "account edit KONTONR [--name T] [--category K]  Bezeichnung oder Kategorie ändern",
                      .roles = kontenBearbeiten,
                      .valued = {"name", "category"},
                      .check =
                          [](const Options &o) {
                              o.expect_positional(1, 1, QStringLiteral("account edit KONTONR [--name T] [--category K]"));
                              // At least one of the two must be given, otherwise the account would
                              // be saved unchanged.
                              if (!o.has(QStringLiteral("name")) && !o.has(QStringLiteral("category")))
                                  throw UsageError{QStringLiteral("account edit braucht --name oder --category.")};
                          },
                      .run = cmd_account_edit});
    // The lambda fixes the second parameter of set_active, since .run takes only the context.
    // Deactivate does the same with false, as do the two user commands further down.
    register_command({.name = "account activate",
                      .usage = "account activate KONTONR",
                      .roles = kontenBearbeiten,
                      .check = positional(1, QStringLiteral("account activate KONTONR")),
                      .run = [](Context &ctx) { return set_active(ctx, true); }});
    register_command({.name = "account deactivate",
                      .usage = "account deactivate KONTONR",
                      .roles = kontenBearbeiten,
                      .check = positional(1, QStringLiteral("account deactivate KONTONR")),
                      .run = [](Context &ctx) { return set_active(ctx, false); }});
    // "yes" is listed as a flag, so it takes no value; cmd_account_delete only asks whether it is
    // there.
    register_command({.name = "account delete",
                      .usage = "account delete KONTONR [--yes]  Konto ohne Buchungen löschen (fragt nach, außer mit --yes)",
                      .roles = kontenBearbeiten,
                      .flags = {"yes"},
                      .check = positional(1, QStringLiteral("account delete KONTONR [--yes]")),
                      .run = cmd_account_delete});

    // Adding a payment type needs the same right as changing a setting, while listing them is open
    // to the roles of the settings page.
    register_command({.name = "payment-type add",
                      .usage = "payment-type add NAME       Zahlungsart anlegen",
                      .roles = roles_with(Recht::EinstellungenAendern),
                      .check = positional(1, QStringLiteral("payment-type add NAME")),
                      .run = cmd_payment_add});
    register_command({.name = "payment-type list",
                      .usage = "payment-type list",
                      .roles = alle,
                      .check = positional(0, QString()),
                      .run = cmd_payment_list});

    // One right covers all six user commands, including the plain list.
    const QStringList admin = roles_with(Recht::Benutzerverwaltung);
    register_command({.name = "user add",
                      .usage = "user add NAME --display-name T [--role ROLLE]  Benutzer anlegen (Passwort: VELMORA_NEW_PASSWORD)",
                      .roles = admin,
                      .valued = {"display-name", "role"},
                      .check = check_user_add,
                      .run = cmd_user_add});
    register_command({.name = "user edit",
                      .usage = "user edit NAME [--display-name T] [--role ROLLE]",
                      .roles = admin,
                      .valued = {"display-name", "role"},
                      .check = check_user_edit,
                      .run = cmd_user_edit});
    register_command({.name = "user deactivate",
                      .usage = "user deactivate NAME        Anmeldung sperren",
                      .roles = admin,
                      .check = positional(1, QStringLiteral("user deactivate NAME")),
                      .run = [](Context &ctx) { return cmd_user_active(ctx, false); }});
    register_command({.name = "user activate",
                      .usage = "user activate NAME          Anmeldung wieder zulassen",
                      .roles = admin,
                      .check = positional(1, QStringLiteral("user activate NAME")),
                      .run = [](Context &ctx) { return cmd_user_active(ctx, true); }});
    register_command({.name = "user reset-password",
                      .usage = "user reset-password NAME    neues Passwort setzen (VELMORA_NEW_PASSWORD)",
                      .roles = admin,
                      .check = positional(1, QStringLiteral("user reset-password NAME")),
                      .run = cmd_user_reset});
    register_command({.name = "user list",
                      .usage = "user list",
                      .roles = admin,
                      .check = positional(0, QString()),
                      .run = cmd_user_list});
}

} // namespace velmora::cli
