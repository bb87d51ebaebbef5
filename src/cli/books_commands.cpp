/*
 * Implements the bookkeeping commands of the command line: entering bookings and transfers,
 * attaching receipts, listing, searching, cancelling and recording opening balances. Each command
 * is a pair handed to register_command: the check sees only the parsed options, before the login
 * and before the books are opened, and the run function then works with the logged-in user in
 * Context. Account numbers and names are turned into ids inside db_connection, the result goes to
 * the bookkeeping layer, and its feedback is printed. Refusals leave as exceptions, which the
 * program's run function maps to exit codes, or as a returned exit code.
 */
#include "books_commands.h"

#include "app/navigation.h"
#include "buchhaltung/belege.h"
#include "buchhaltung/belegnr.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/eroeffnung.h"
#include "buchhaltung/journal.h"
#include "buchhaltung/storno.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "cli_app.h"
#include "db/formats.h"
#include "cli_table.h"
#include "db/connection.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QTextStream>

#include <cstdio>
#include <limits>

namespace velmora::cli {
namespace {

// The option names that booking add accepts with a value. Options refuses a name missing here as
// unknown, so an option read in check_booking or cmd_booking_add has to be listed as well.
const QStringList kBookingOptions{"kind", "amount", "date", "account", "payment", "text", "belegnr", "project", "note", "koest-befreit"};

// Runs without a database, so it judges only what the text alone shows. Whether the account,
// payment type or project exists is settled in cmd_booking_add.
void check_booking(const Options &o) {
    o.expect_positional(0, 0, QString());
    for (const char *name : {"kind", "amount", "date", "account", "payment"})
        o.required(QString::fromLatin1(name));
    // Compared in lower case, so "Einnahme" passes too. cmd_booking_add lowers the text again, and
    // the two must stay alike: there, everything that is not "einnahme" becomes an expense.
    const QString kind = o.value("kind").toLower();
    if (kind != QStringLiteral("einnahme") && kind != QStringLiteral("ausgabe"))
        throw UsageError{QStringLiteral("--kind muss einnahme oder ausgabe sein.")};
    // An option given with an empty value (--koest-befreit=) is present but neither 0 nor 1, so it
    // is refused; only leaving the option out selects the default.
    const QString koest = o.value("koest-befreit");
    if (o.has("koest-befreit") && koest != QStringLiteral("0") && koest != QStringLiteral("1"))
        throw UsageError{QStringLiteral("--koest-befreit muss 0 oder 1 sein.")};
}

// Resolves names to ids over one connection and saves only after that block has ended, so an
// InputError thrown during the lookup leaves before save_buchung is reached.
int cmd_booking_add(Context &ctx) {
    const Options &o = ctx.opts;
    const QString kind = o.value("kind").toLower();
    const QString koest = o.value("koest-befreit");
    BuchungInput in;
    in.art = kind == QStringLiteral("einnahme") ? QStringLiteral("Einnahme") : QStringLiteral("Ausgabe");
    in.betrag = o.required("amount");
    in.datumText = o.required("date");
    const QString kontonr = o.required("account");
    const QString zahlungsart = o.required("payment");
    in.beschreibung = o.value("text");
    in.notiz = o.value("note");
    // Without --project the fallback is KEIN_PROJEKT, so a missing option and that literal name
    // take the same path below.
    const QString projekt = o.value("project", KEIN_PROJEKT);
    db_connection([&](Connection &c) {
        // the account number names the account; names stand for payment type
        // and project; what names nothing is refused by the booking's checks
        in.kontoId = choice_id_for_kontonr(ea_konto_choices(c, in.art), kontonr);
        if (in.kontoId == 0) // the page's "Konto auswählen" says nothing here: an account was named
            throw InputError(QStringLiteral("Konto %1 ist kein aktives %2konto.")
                                 .arg(kontonr, in.art == QStringLiteral("Ausgabe") ? QStringLiteral("Ausgaben")
                                                                                    : QStringLiteral("Einnahmen")));
        // The comparison is exact, including upper and lower case. A name that matches no choice
        // leaves zahlungsartId as it was initialised.
        for (const Auswahl &z : zahlungsart_auswahl(c))
            if (z.name == zahlungsart)
                in.zahlungsartId = z.id;
        // -1 marks a project that was named but is not among the active ones. That keeps a
        // mistyped name apart from no project at all, where projektId is left untouched.
        if (!projekt.isEmpty() && projekt != KEIN_PROJEKT) {
            in.projektId = -1;
            for (const Auswahl &p : aktive_projekt_auswahl(c))
                if (p.name == projekt)
                    in.projektId = p.id;
        }
        // A given --belegnr is passed on as typed; the next number is asked for only when the
        // option is absent.
        in.belegnr = o.has("belegnr") ? o.value("belegnr") : naechste_belegnr(c);
        // check_booking has limited the text to 0 or 1, so comparing with 1 is enough here.
        in.koestBefreit = o.has("koest-befreit") ? koest == QStringLiteral("1") : koest_befreit_default(c);
    });
    const GespeicherteBuchung b = save_buchung(ctx.user, in);
    out(safe_lines(buchung_feedback(b)));
    return kDone;
}

// Tests presence only. The texts of amount and date are not parsed here, and the accounts can be
// judged only with the database.
void check_transfer(const Options &o) {
    o.expect_positional(0, 0, QString());
    for (const char *name : {"from", "to", "amount", "date"})
        o.required(QString::fromLatin1(name));
}

int cmd_transfer_add(Context &ctx) {
    const Options &o = ctx.opts;
    UmbuchungInput in;
    const QString von = o.required("from"), an = o.required("to");
    in.betrag = o.required("amount");
    in.datum = o.required("date");
    in.beschreibung = o.value("text");
    db_connection([&](Connection &c) {
        // One list serves both lookups, so both numbers are judged against the same set of
        // accounts.
        const QList<KontoChoice> choices = um_konto_choices(c);
        // Both ids are looked up before either is judged. The loop below tests --from first, so
        // with two unusable numbers the message names that one.
        in.vonId = choice_id_for_kontonr(choices, von);
        in.anId = choice_id_for_kontonr(choices, an);
        // the page's "Beide Konten auswählen" says nothing here: numbers were named
        for (const auto &[nr, id] : {std::pair{von, in.vonId}, std::pair{an, in.anId}})
            if (id == 0)
                throw InputError(QStringLiteral("Konto %1 steht für Umbuchungen nicht zur Verfügung (nur aktive Aktiv- "
                                                "und Passivkonten; Einnahmen und Ausgaben als Buchung erfassen).")
                                     .arg(nr));
        // Unlike booking add, this asks for the next number with the argument UM.
        in.belegnr = o.has("belegnr") ? o.value("belegnr") : naechste_belegnr(c, QStringLiteral("UM"));
    });
    const GespeicherteBuchung b = save_umbuchung(ctx.user, in);
    out(safe_lines(umbuchung_feedback(b)));
    return kDone;
}

/// Every file must be a regular file before anything is attached.
void check_attach(const Options &o) {
    // At least two arguments, the receipt number and one file, with no practical upper limit. A
    // wrong count is a usage error (exit code 2), while a file refused below is an InputError
    // (exit code 1).
    o.expect_positional(2, std::numeric_limits<qsizetype>::max(), QStringLiteral("attach BELEGNR DATEI..."));
    for (const QString &file : o.positional().mid(1)) {
        const QString refusal = beleg_quelle_fehler(file);
        if (!refusal.isEmpty())
            throw InputError(refusal);
    }
}

int cmd_attach(Context &ctx) {
    const QStringList pos = ctx.opts.positional();
    const QString nr = pos.first().trimmed();
    // Id 0 means that no booking carries this number; without the test below the files would be
    // attached to an id that names nothing.
    const qint64 id = db_connection([&](Connection &c) { return buchung_id_for_belegnr(c, nr); });
    if (id == 0)
        throw InputError(QStringLiteral("Keine Buchung '%1'").arg(nr));
    // The callback counts and reports a failure instead of throwing, so the closing line still
    // appears. One failed file among three sets failed to 1 and gives kOther (4), even if the
    // other two were attached.
    int failed = 0;
    const int n = attach_belege(ctx.user, id, pos.mid(1), [&](const QString &, const QString &error) {
        ++failed;
        err(QStringLiteral("Beleg konnte nicht kopiert werden:\n%1").arg(error));
    });
    out(QStringLiteral("%1 Beleg(e) an Buchung %2 angehängt.").arg(QString::number(n), nr));
    return failed == 0 ? kDone : kOther;
}

// Serves twice: check_journal calls it just for the exception on an unknown type, cmd_journal for
// the value. The returned texts are passed to journal_rows as its filter, so they are not free
// wording.
QString journal_typ(const Options &o) {
    const QString type = o.value("type", QStringLiteral("alle")).toLower();
    if (type == QStringLiteral("alle"))
        return QStringLiteral("Alle");
    if (type == QStringLiteral("ea"))
        return QStringLiteral("E/A");
    if (type == QStringLiteral("um"))
        return QStringLiteral("Umbuchungen");
    throw UsageError{QStringLiteral("--type muss alle, ea oder um sein.")};
}

void check_journal(const Options &o) {
    o.expect_positional(0, 0, QString());
    check_period(o);
    journal_typ(o);
}

int cmd_journal(Context &ctx) {
    const Options &o = ctx.opts;
    const QString typ = journal_typ(o);
    QList<BuchungsZeile> rows;
    db_connection([&](Connection &c) {
        // A --wj label can be resolved only with the database, so an unknown one surfaces here,
        // after the login, as an InputError. A malformed --year was already refused by
        // check_journal.
        const WjRange range = period(c, o);
        rows = journal_rows(c, range.startIso(), range.endIso(), typ);
    });
    QList<QStringList> cells;
    for (const auto &r : rows)
        cells << journal_cells(r);
    print_table({"Datum", "Beleg-Nr.", "", "Konto", "Gegenkonto", "Beschreibung", "Projekt", "Betrag", "Zahlung", "📎"}, cells,
                journal_count_line(static_cast<int>(rows.size())));
    return kDone;
}

void check_search(const Options &o) {
    // The term may be missing, but a second word is refused; a phrase with spaces has to be quoted
    // in the shell to arrive as one argument.
    if (o.positional().size() > 1)
        throw UsageError{QStringLiteral("search erwartet höchstens einen Suchbegriff.")};
    // a mistyped bound would silently widen the search in a script
    for (const char *bound : {"from", "to"}) {
        // An empty bound passes like a missing one. try_parse_datum signals unreadable text by an
        // empty result.
        const QString v = o.value(QString::fromLatin1(bound)).trimmed();
        if (!v.isEmpty() && try_parse_datum(v).isEmpty())
            throw UsageError{QStringLiteral("Ungültiges Datum für --%1: %2 (TT.MM.JJJJ)").arg(QLatin1String(bound), v)};
    }
}

int cmd_search(Context &ctx) {
    const Options &o = ctx.opts;
    // value(0) gives an empty string when no term was typed, where first() would need an element.
    const QString term = o.positional().value(0);
    const QList<BuchungsZeile> rows =
        db_connection([&](Connection &c) { return search_rows(c, term, o.value("from"), o.value("to")); });
    QList<QStringList> cells;
    for (const auto &r : rows)
        cells << suche_cells(r);
    print_table({"Datum", "Beleg-Nr.", "", "Konto", "Beschreibung", "Betrag", "📎 Belege"}, cells,
                search_count_line(static_cast<int>(rows.size())));
    return kDone;
}

void check_storno(const Options &o) {
    o.expect_positional(1, 1, QStringLiteral("storno BELEGNR [--yes]"));
    // An argument of blanks passes the count check, so it is tested after trimming, which is also
    // how cmd_storno reads it.
    if (o.positional().first().trimmed().isEmpty())
        throw UsageError{QStringLiteral("Beleg-Nr. fehlt.")};
}

int cmd_storno(Context &ctx) {
    const Options &o = ctx.opts;
    const QString nr = o.positional().first().trimmed();
    // Tested before the question, so that a user without the right is not asked to confirm
    // something that is then refused.
    require_recht(ctx.user, Recht::Stornieren);
    if (!o.has("yes")) {
        // The connection block ends before the prompt waits for input. This candidate only words
        // the question: the cancellation goes by the number again, and the final message describes
        // what storno_buchung returned.
        const StornoKandidat k = db_connection([&](Connection &c) { return find_storno_kandidat(c, nr); });
        err(safe_lines(storno_frage(k)));
        err(QStringLiteral("Stornieren? [j/N] "));
        QTextStream in(stdin);
        // At the end of input the answer is empty and counts as no, so a script that gives neither
        // --yes nor an answer cancels nothing and gets exit code 1.
        const QString answer = in.readLine().trimmed().toLower();
        if (answer != QStringLiteral("j") && answer != QStringLiteral("ja")) {
            err(QStringLiteral("Nicht storniert."));
            return kRefused;
        }
    }
    const StornoKandidat k = storno_buchung(ctx.user, nr);
    out(safe_lines(storno_info(k)));
    return kDone;
}

void check_opening(const Options &o) {
    o.expect_positional(0, 0, QString());
    o.required("kassa");
    o.required("bank");
}

int cmd_opening(Context &ctx) {
    const Options &o = ctx.opts;
    // --yes answers no prompt here; it is handed to save_opening. FruehereEroeffnungError is
    // caught here rather than in run so that the hint about repeating with --yes can follow its
    // message.
    try {
        out(opening_info(save_opening(ctx.user, o.required("kassa"), o.required("bank"), {}, o.has("yes"))));
    } catch (const FruehereEroeffnungError &e) {
        err(e.message());
        err(QStringLiteral("Nicht gespeichert. Trotzdem neu erfassen: denselben Befehl mit --yes wiederholen."));
        return kRefused;
    }
    return kDone;
}

} // namespace

// Has to run before the command lookup. The names in valued and flags decide what Options accepts,
// and the order of these calls is the order in the help text. No entry sets needs_login, so all of
// them require a login.
void register_books_commands() {
    register_command({.name = "booking add",
                      .usage = "booking add --kind einnahme|ausgabe --amount BETRAG --date TT.MM.JJJJ --account KONTONR "
                               "--payment NAME [--text T] [--belegnr NR] [--project NAME] [--note T] [--koest-befreit 0|1]",
                      .roles = roles_for_page("buchung"),
                      .valued = kBookingOptions,
                      .check = check_booking,
                      .run = cmd_booking_add});
    register_command({.name = "transfer add",
                      .usage = "transfer add --from KONTONR --to KONTONR --amount BETRAG --date TT.MM.JJJJ [--text T] [--belegnr NR]",
                      .roles = roles_for_page("umbuchung"),
                      .valued = {"from", "to", "amount", "date", "text", "belegnr"},
                      .check = check_transfer,
                      .run = cmd_transfer_add});
    // With neither valued nor flags, an argument such as --text is refused as an unknown option
    // instead of being taken for a file.
    register_command({.name = "attach",
                      .usage = "attach BELEGNR DATEI...     Belege an eine Buchung anhängen",
                      .roles = roles_for_page("journal"),
                      .check = check_attach,
                      .run = cmd_attach});
    register_command({.name = "journal",
                      .usage = "journal [--wj BEZEICHNUNG | --year JJJJ] [--type alle|ea|um]",
                      .roles = roles_for_page("journal"),
                      .valued = {"wj", "year", "type"},
                      .check = check_journal,
                      .run = cmd_journal});
    register_command({.name = "search",
                      .usage = "search [BEGRIFF] [--from TT.MM.JJJJ] [--to TT.MM.JJJJ]",
                      .roles = roles_for_page("suche"),
                      .valued = {"from", "to"},
                      .check = check_search,
                      .run = cmd_search});
    // The roles come from the right itself, not from a page; it is the same right that cmd_storno
    // demands again.
    register_command({.name = "storno",
                      .usage = "storno BELEGNR [--yes]      Buchung stornieren",
                      .roles = roles_with(Recht::Stornieren),
                      .flags = {"yes"},
                      .check = check_storno,
                      .run = cmd_storno});
    register_command({.name = "opening",
                      .usage = "opening --kassa BETRAG --bank BETRAG [--yes]   Eröffnungssaldo erfassen (--yes: auch "
                               "wenn er schon in einem früheren Wirtschaftsjahr erfasst ist)",
                      .roles = roles_with(Recht::Eroeffnung),
                      .valued = {"kassa", "bank"},
                      .flags = {"yes"},
                      .check = check_opening,
                      .run = cmd_opening});
}

} // namespace velmora::cli
