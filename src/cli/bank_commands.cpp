/*
 * Reads bank statements into the books, lists their lines with booking suggestions, and books or
 * sets aside those lines from the command line. Each entry in register_bank_commands pairs a
 * check, which looks at the arguments alone, with a cmd_ function that relies on what that check
 * has settled. run() calls the check before it opens the books or asks for a password, then the
 * login and role test, then the command. Refusals travel as exceptions up to run(), which prints
 * them and picks the exit code. Writing commands hand ctx.user to the bank functions, while the
 * two listings test the right themselves and read through db_connection.
 */
#include "bank_commands.h"

#include "bank/bank_abgleich.h"
#include "bank/bank_import.h"
#include "cli_app.h"
#include "db/connection.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QFile>
#include <QFileInfo>

namespace velmora::cli {
namespace {

using bank::CsvZuordnung;

// Compared by run() with the role of the logged-in user before the command starts; any other role
// ends there with kNoRight.
const QStringList kRollen{QStringLiteral("Admin"), QStringLiteral("Kassier")};

// The check has made sure of exactly one positional argument, so first() is valid here. The file
// is read before the import is called, and only its bare name without the folder is passed along
// with the bytes.
int cmd_import(Context &ctx) {
    const Options &o = ctx.opts;
    const QString pfad = o.positional().first();
    const QByteArray daten = bank::auszug_datei_lesen(pfad);
    bank::ImportOptionen opt;
    opt.probelauf = o.has(QStringLiteral("dry-run"));
    opt.fremdesKontoBestaetigt = o.has(QStringLiteral("fremdes-konto"));
    bank::ImportErgebnis e;
    try {
        e = bank::bank_import(ctx.user, daten, QFileInfo(pfad).fileName(), opt);
    } catch (const RechtError &) {
        // Stands ahead of the InputError handler so that a missing right reaches run() unchanged
        // and ends as kNoRight, not kRefused.
        throw;
    } catch (const InputError &err) {
        // the question the page asks, as a refusal with the way round it
        const bool fremd = err.message().startsWith(QStringLiteral("Der Kontoauszug ist für das Konto"));
        // The case is recognised by the opening words of the message alone. If that wording
        // changes where it is thrown, the import is still refused, but the hint about
        // --fremdes-konto no longer appears.
        if (!fremd) throw;
        throw InputError(err.message() + QStringLiteral("\nNichts importiert. Mit --fremdes-konto trotzdem importieren."));
    }
    for (const QString &l : e.text()) out(l);
    return kDone;
}

// Rows are collected inside the db_connection callback and printed after it has returned, so slow
// or closed output does not hold up the database work.
int cmd_lines(Context &ctx) {
    require_recht(ctx.user, Recht::Finanzen);
    const bool offen = ctx.opts.has(QStringLiteral("open"));
    struct Zeile {
        bank::BankZeile z;
        std::optional<bank::Vorschlag> v;
    };
    const auto zeilen = db_connection([&](Connection &c) {
        QList<Zeile> r;
        // Built once and used for all rows of this listing.
        const bank::Abgleich a(c);
        // Only lines still open or set aside get a suggestion looked up; for every other status
        // the field stays empty and the last two columns are blank.
        for (const bank::BankZeile &z : bank::bank_zeilen(c, offen))
            r << Zeile{z, z.status == u"offen" || z.status == u"zurueckgestellt" ? a.vorschlag(z) : std::nullopt};
        return r;
    });
    // The nine headings must keep the order and number of the cells joined below, since a reader
    // of the output can match them by position only.
    out(QStringLiteral("ID\tDatum\tBetrag\tGegenpartei\tIBAN\tReferenz/Text\tStatus\tVorschlag\tGrund"));
    for (const auto &[z, v] : zeilen) {
        // The first text that is not empty wins: reference, then purpose, then additional
        // information. simplified() below turns tabs and line breaks inside it into single spaces,
        // so it cannot split the row.
        const QString text = !z.referenz.isEmpty() ? z.referenz : !z.verwendungszweck.isEmpty() ? z.verwendungszweck : z.zusatzinfo;
        QString status = bank::status_text(z.status);
        if (!z.statusGrund.isEmpty()) status += QStringLiteral(" (%1)").arg(z.statusGrund);
        // A date that does not parse as ISO gives an empty cell, not an error. The tick marks a
        // suggestion whose sicher flag is set.
        out(QStringList{QString::number(z.id), QDate::fromString(z.buchungsdatum, Qt::ISODate).toString("dd.MM.yyyy"),
                        format_eur(z.vorzeichenBetrag()), z.gegenName, z.gegenIban, text.simplified(), status,
                        v ? (v->sicher ? QStringLiteral("✔ ") : QString()) + v->text() : QString(), v ? v->grund : QString()}
                .join(u'\t'));
    }
    return kDone;
}

// Turns a typed id into a number and throws UsageError for anything that is not a positive whole
// number: " 42 " gives 42, while "0", "-3", "12a" and a value too large for 64 bits are refused.
// Rule ids go through it as well.
qint64 zeilen_id(const QString &t) {
    bool ok = false;
    const qint64 id = t.trimmed().toLongLong(&ok);
    if (!ok || id <= 0) throw UsageError{QStringLiteral("'%1' ist keine Zeilennummer.").arg(t)};
    return id;
}

// Works in one of two ways, and the check guarantees that exactly one is asked for: all sure
// suggestions, or the ids listed.
int cmd_confirm(Context &ctx) {
    const Options &o = ctx.opts;
    if (o.has(QStringLiteral("all-sure"))) {
        const auto r = bank::bank_alle_sicheren(ctx.user);
        int fehler = 0;
        // Here a failed line does not stop the others: its text goes to standard error and it is
        // counted.
        for (const auto &b : r) {
            (b.fehler.isEmpty() ? out(b.text()) : err(b.text()));
            fehler += b.fehler.isEmpty() ? 0 : 1;
        }
        // With five results of which two failed this prints "3 von 5" and returns kRefused; with
        // no results it prints "0 von 0" and counts as done.
        out(QStringLiteral("%1 von %2 sicheren Zeilen gebucht.").arg(r.size() - fehler).arg(r.size()));
        return fehler ? kRefused : kDone;
    }
    // each line in a transaction of its own; the first refusal stops
    for (const QString &t : o.positional()) {
        // A refusal leaves the loop as an exception. For ids 7 8 9 with 8 refused, 7 stays booked
        // and reported, and 9 is not tried. The same --konto value goes with each listed line.
        const bank::Bestaetigung b = bank::bank_bestaetigen(ctx.user, zeilen_id(t), o.value(QStringLiteral("konto")));
        out(b.text());
    }
    return kDone;
}

// Both outcomes use the same call; the flag decides which one is recorded and which message is
// printed.
int cmd_skip(Context &ctx) {
    const Options &o = ctx.opts;
    const bool kein = o.has(QStringLiteral("kein-buchungsfall"));
    const qint64 id = zeilen_id(o.positional().first());
    bank::bank_zurueckstellen(ctx.user, id, o.value(QStringLiteral("reason")), kein);
    out(kein ? QStringLiteral("Zeile %1: kein Buchungsfall.").arg(id) : QStringLiteral("Zeile %1 zurückgestellt.").arg(id));
    return kDone;
}

// All criteria, amounts included, are passed on as typed text without being parsed here. The
// output is the bare id of the new rule, which a script can hand to bank rule delete.
int cmd_rule_add(Context &ctx) {
    const Options &o = ctx.opts;
    bank::RegelInput in;
    in.name = o.value(QStringLiteral("name"));
    in.kontonr = o.value(QStringLiteral("konto"));
    in.textEnthaelt = o.value(QStringLiteral("text"));
    in.gegenpartei = o.value(QStringLiteral("partei"));
    in.iban = o.value(QStringLiteral("iban"));
    in.betragVon = o.value(QStringLiteral("von"));
    in.betragBis = o.value(QStringLiteral("bis"));
    in.richtung = o.value(QStringLiteral("richtung"));
    in.projekt = o.value(QStringLiteral("projekt"));
    in.textVorlage = o.value(QStringLiteral("vorlage"));
    out(QString::number(bank::bank_regel_anlegen(ctx.user, in)));
    return kDone;
}

int cmd_rule_list(Context &ctx) {
    require_recht(ctx.user, Recht::Finanzen);
    const QStringList zeilen = db_connection([&](Connection &c) {
        QStringList r;
        // The rows are built inside the callback because regel_text needs the connection. Name and
        // text are filled in by one arg() call, so a "%3" within a rule name is not taken for a
        // placeholder.
        for (const bank::Regel &x : bank::bank_regeln(c))
            r << QStringLiteral("%1\t%2\t%3").arg(x.id).arg(x.name, bank::regel_text(c, x));
        return r;
    });
    out(QStringLiteral("ID\tName\tRegel"));
    for (const QString &z : zeilen) out(z);
    return kDone;
}

int cmd_rule_delete(Context &ctx) {
    const qint64 id = zeilen_id(ctx.opts.positional().first());
    bank::bank_regel_loeschen(ctx.user, id);
    out(QStringLiteral("Regel %1 gelöscht.").arg(id));
    return kDone;
}

int cmd_csv_profil(Context &ctx) {
    const Options &o = ctx.opts;
    CsvZuordnung z;
    z.trenner = o.value(QStringLiteral("trenner"), QStringLiteral(";"));
    // The word "tab" stands for the tab character, which is awkward to type in a shell; other
    // separators are taken as given, and ";" applies without the option.
    if (z.trenner == u"tab") z.trenner = QStringLiteral("\t");
    // The same list supplies the permitted options at registration, so a field added to
    // csv_felder() becomes an option without a change here. Fields not given are left out of the
    // map.
    for (const QString &f : bank::csv_felder())
        if (o.has(f)) z.spalten.insert(f, o.value(f));
    bank::bank_csv_zuordnung_speichern(ctx.user, z);
    out(QStringLiteral("Spaltenzuordnung gespeichert."));
    return kDone;
}

// Builds a check that only counts positional arguments. It captures by value because the returned
// function is stored and runs long after this call has ended.
std::function<void(const Options &)> argumente(int min, int max, const QString &aufruf) {
    return [=](const Options &o) { o.expect_positional(min, max, aufruf); };
}

} // namespace

void register_bank_commands() {
    register_command({.name = QStringLiteral("bank import"),
                      .usage = QStringLiteral("bank import DATEI [--dry-run] [--fremdes-konto]   Kontoauszug einlesen"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {},
                      .flags = {QStringLiteral("dry-run"), QStringLiteral("fremdes-konto")},
                      .check = argumente(1, 1, QStringLiteral("bank import DATEI [--dry-run] [--fremdes-konto]")),
                      .run = cmd_import});
    // With a maximum of 0, expect_positional names the unexpected argument and does not print the
    // usage text passed to it.
    register_command({.name = QStringLiteral("bank lines"),
                      .usage = QStringLiteral("bank lines [--open]   Kontoauszugszeilen (--open: nur offene)"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {},
                      .flags = {QStringLiteral("open")},
                      .check = argumente(0, 0, QStringLiteral("bank lines [--open]")),
                      .run = cmd_lines});
    register_command({.name = QStringLiteral("bank csv-profile"),
                      .usage = QStringLiteral("bank csv-profile --buchungsdatum KOPF --betrag KOPF [--valutadatum KOPF] "
                                              "[--waehrung KOPF] [--name KOPF] [--iban KOPF] [--bic KOPF] [--text KOPF] "
                                              "[--referenz KOPF] [--zahlungsreferenz KOPF] [--trenner ;|,|tab]   "
                                              "eigene CSV-Spaltenzuordnung"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = bank::csv_felder() + QStringList{QStringLiteral("trenner")},
                      .flags = {},
                      .check = argumente(0, 0, QStringLiteral("bank csv-profile --buchungsdatum KOPF --betrag KOPF …")),
                      .run = cmd_csv_profil});
    register_command({.name = QStringLiteral("bank confirm"),
                      .usage = QStringLiteral("bank confirm ZEILE… [--konto NR] | --all-sure   Vorschlag bestätigen und buchen"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {QStringLiteral("konto")},
                      .flags = {QStringLiteral("all-sure")},
                      .check =
                          [](const Options &o) {
                              const bool alle = o.has(QStringLiteral("all-sure"));
                              // The comparison refuses both "neither" and "both": without ids and
                              // flag it is false == false, with both it is true == true. Ids alone
                              // or --all-sure alone pass, but --all-sure does not go with --konto.
                              if (alle == !o.positional().isEmpty() || (alle && o.has(QStringLiteral("konto"))))
                                  throw UsageError{QStringLiteral("Aufruf: bank confirm ZEILE… [--konto NR] | --all-sure")};
                              // Called only for its exception: a mistyped third id is caught here,
                              // before the first line is booked.
                              for (const QString &t : o.positional()) zeilen_id(t);
                          },
                      .run = cmd_confirm});
    register_command({.name = QStringLiteral("bank skip"),
                      .usage = QStringLiteral("bank skip ZEILE --reason TEXT [--kein-buchungsfall]   zurückstellen"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {QStringLiteral("reason")},
                      .flags = {QStringLiteral("kein-buchungsfall")},
                      .check =
                          [](const Options &o) {
                              // Must come first, because first() on the next line needs an
                              // argument to be there.
                              o.expect_positional(1, 1, QStringLiteral("bank skip ZEILE --reason TEXT [--kein-buchungsfall]"));
                              zeilen_id(o.positional().first());
                              o.required(QStringLiteral("reason"));
                          },
                      .run = cmd_skip});
    register_command({.name = QStringLiteral("bank rule add"),
                      .usage = QStringLiteral("bank rule add --name N --konto NR [--text T] [--partei P] [--iban I] "
                                              "[--von BETRAG] [--bis BETRAG] [--richtung ein|aus] [--projekt NAME] "
                                              "[--vorlage TEXT]"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {QStringLiteral("name"), QStringLiteral("konto"), QStringLiteral("text"),
                                 QStringLiteral("partei"), QStringLiteral("iban"), QStringLiteral("von"),
                                 QStringLiteral("bis"), QStringLiteral("richtung"), QStringLiteral("projekt"),
                                 QStringLiteral("vorlage")},
                      .flags = {},
                      .check =
                          [](const Options &o) {
                              o.expect_positional(0, 0, QStringLiteral("bank rule add --name N --konto NR …"));
                              // Name and account are the two mandatory options; the remaining
                              // criteria may be left out.
                              o.required(QStringLiteral("name"));
                              o.required(QStringLiteral("konto"));
                          },
                      .run = cmd_rule_add});
    register_command({.name = QStringLiteral("bank rule list"),
                      .usage = QStringLiteral("bank rule list"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {},
                      .flags = {},
                      .check = argumente(0, 0, QStringLiteral("bank rule list")),
                      .run = cmd_rule_list});
    register_command({.name = QStringLiteral("bank rule delete"),
                      .usage = QStringLiteral("bank rule delete ID"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {},
                      .flags = {},
                      .check =
                          [](const Options &o) {
                              o.expect_positional(1, 1, QStringLiteral("bank rule delete ID"));
                              zeilen_id(o.positional().first());
                          },
                      .run = cmd_rule_delete});
}

} // namespace velmora::cli
