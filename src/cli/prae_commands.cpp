/*
 * Offers the PRAE recipients, their payments and the yearly report on the command line, on top of
 * the functions that also enforce the rules for saving. Handlers translate options into an input
 * struct of texts and pass it on; an edit first loads the stored record and lays the given options
 * over it, so add and edit share the same helpers. An id of 0 stands for not found or not linked
 * throughout, which is why numbers typed by the user must be positive. The register function walks
 * a table of commands and gives them one common role list.
 */
#include "prae_commands.h"

#include "app/navigation.h"
#include "buchhaltung/betrag.h"
#include "cli_app.h"
#include "cli_table.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "mitglieder/mitglieder.h"
#include "prae/prae_verwaltung.h"
#include "prae_pdf.h"
#include "util/errors.h"

#include <QDate>
#include <QRegularExpression>

namespace velmora::cli {
namespace {

// The page whose access rule also decides which roles may use these commands.
const QString kPageKey = QStringLiteral("prae");

// Names the first surplus argument in the error, for commands that take options alone.
void no_positional(const Options &o) {
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(o.positional().first())};
}

/// The single positional id of edit, deactivate and delete.
qint64 one_id(const Options &o, const QString &usage) {
    // Exactly one argument is accepted, and it must be a whole number above 0: 12 passes, while
    // abc, 0 and -3 are refused. That keeps 0 free as the mark for a record that was not found.
    if (o.positional().size() != 1) throw UsageError{QStringLiteral("Aufruf: %1").arg(usage)};
    bool ok = false;
    const qint64 id = o.positional().first().toLongLong(&ok);
    if (!ok || id <= 0) throw UsageError{QStringLiteral("Ungültige Nummer: %1").arg(o.positional().first())};
    return id;
}

// Checks in two stages with different errors: a text that is no positive number is a UsageError, a
// well-formed number without a recipient is an InputError. The option is required here, so a
// caller for which it is optional has to test for it first.
qint64 recipient_option(const Options &o) {
    const QString v = o.required(QStringLiteral("recipient")).trimmed();
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    if (!ok || id <= 0)
        throw UsageError{QStringLiteral("--recipient erwartet die Nummer aus 'prae recipient list'.")};
    // the dialog's "Bitte einen Empfänger auswählen." says nothing here: a number was named
    if (db_connection([id](Connection &c) { return load_prae_empfaenger(c, id).id; }) == 0)
        throw InputError(QStringLiteral("Empfänger %1 gibt es nicht (siehe 'prae recipient list').").arg(id));
    return id;
}

// ---------------------------------------------------------------- recipients

const QStringList kRecipientOptions{"first", "last", "birth", "svnr", "function", "street", "zip", "town", "member"};

// Overlays the given options on in and leaves the other fields as they were. For add that is a
// fresh input, for edit the stored recipient, so the same code serves both.
void apply_recipient_options(const Options &o, PraeEmpfaengerInput &in) {
    // Writes through the reference, and just when the option is present; otherwise an edit would
    // blank the fields the user did not mention.
    const auto take = [&](const char *name, QString &field) {
        if (o.has(QString::fromLatin1(name))) field = o.value(QString::fromLatin1(name));
    };
    take("first", in.vorname);
    take("last", in.nachname);
    take("birth", in.geburtsdatum);
    take("svnr", in.svnr);
    take("function", in.funktion);
    take("street", in.adresse);
    take("zip", in.plz);
    take("town", in.ort);
    // the member this recipient is, by member number
    if (o.has(QStringLiteral("member")) && o.has(QStringLiteral("no-member")))
        throw UsageError{QStringLiteral("--member und --no-member schließen einander aus.")};
    // The link is held as a database id, so the typed member number is resolved first. An unknown
    // number raises an error, because a 0 left in the field would mean no member and quietly drop
    // the link.
    if (o.has(QStringLiteral("member"))) {
        const QString nr = o.value(QStringLiteral("member")).trimmed();
        in.mitglied_id = db_connection([&](Connection &c) { return mitglied_id_fuer_nr(c, nr); });
        if (in.mitglied_id == 0)
            throw InputError(QStringLiteral("Mitglied '%1' nicht gefunden.").arg(nr));
    }
    // Sets the link to 0, which removes it on an edit. Leaving out both options keeps the stored
    // link.
    if (o.has(QStringLiteral("no-member")))
        in.mitglied_id = 0;
}

int cmd_recipient_add(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    PraeEmpfaengerInput in;
    apply_recipient_options(o, in);
    // A new recipient is active unless --inactive is given, whatever the default of the struct.
    in.aktiv = !o.has(QStringLiteral("inactive"));
    const qint64 id = save_prae_empfaenger(ctx.user, in);
    out(prae_empfaenger_meldung(in));
    out(QStringLiteral("Nummer: %1").arg(id));
    return kDone;
}

int cmd_recipient_edit(Context &ctx) {
    const Options &o = ctx.opts;
    const qint64 id = one_id(o, QStringLiteral("prae recipient edit NR [OPTIONEN]"));
    // Refused before the record is loaded; otherwise the later of the two assignments below would
    // win, and --inactive would silently beat --active.
    if (o.has(QStringLiteral("active")) && o.has(QStringLiteral("inactive")))
        throw UsageError{QStringLiteral("--active und --inactive schließen einander aus.")};
    require_prae_recht(ctx.user);
    const PraeEmpfaenger e = db_connection([&](Connection &c) { return load_prae_empfaenger(c, id); });
    if (e.id == 0) throw InputError(QStringLiteral("Empfänger nicht gefunden."));
    // The values are matched to the members of PraeEmpfaengerInput by position. Most are of the
    // same text type, so a swapped pair would compile and save under the wrong field. The birth
    // date goes through format_datum because the input carries dates as the user types them.
    PraeEmpfaengerInput in{e.id,   e.vorname,  e.nachname, format_datum(e.geburtsdatum),
                           e.svnr, e.funktion, e.adresse,  e.plz,
                           e.ort,  e.aktiv,    e.mitglied_id};
    apply_recipient_options(o, in);
    // With neither option given, aktiv keeps the stored value copied above.
    if (o.has(QStringLiteral("active"))) in.aktiv = true;
    if (o.has(QStringLiteral("inactive"))) in.aktiv = false;
    save_prae_empfaenger(ctx.user, in);
    out(prae_empfaenger_meldung(in));
    return kDone;
}

int cmd_recipient_deactivate(Context &ctx) {
    const Options &o = ctx.opts;
    const qint64 id = one_id(o, QStringLiteral("prae recipient deactivate NR"));
    // The user is passed along with the id, and no record is loaded here first. The message after
    // it is reached just when the call returns without throwing.
    deactivate_prae_empfaenger(ctx.user, id);
    out(QStringLiteral("Empfänger %1 deaktiviert. Frühere Auszahlungen bleiben erhalten.").arg(id));
    return kDone;
}

int cmd_recipient_list(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    require_prae_recht(ctx.user);
    const QList<PraeEmpfaenger> list = db_connection([&ctx](Connection &c) { return list_prae_empfaenger(ctx.user, c); });
    out(QStringLiteral("Nr.\tName\tFunktion\tGeburtsdatum\tSV-Nr.\tAdresse\tAktiv"));
    for (const PraeEmpfaenger &e : list) {
        // The list shows the masked number, not the stored one. Masking comes before the test for
        // empty, so a missing number appears as a dash like the other blank columns.
        const QString svnr = svnr_maskiert(e.svnr);
        print_row(QStringList{QString::number(e.id), e.name(),
                        e.funktion.isEmpty() ? QStringLiteral("–") : e.funktion,
                        e.geburtsdatum.isEmpty() ? QStringLiteral("–") : format_datum(e.geburtsdatum),
                        svnr.isEmpty() ? QStringLiteral("–") : svnr,
                        e.adresszeile().isEmpty() ? QStringLiteral("–") : e.adresszeile(),
                        e.aktiv ? QStringLiteral("✓") : QStringLiteral("–")});
    }
    out(QStringLiteral("%1 Empfänger").arg(list.size()));
    return kDone;
}

// ------------------------------------------------------------------ payments

const QStringList kPaymentOptions{"recipient", "date", "days", "amount", "activity", "event", "note", "payment"};

/// "als Ausgabe buchen" (on unless --ohne-buchung) and the payment type of
/// the booking (--payment kassa|bank, Kassa when none and nothing booked yet).
void ausgabe_optionen(const Options &o, PraeAuszahlungInput &in, const PraeAuszahlung *alt) {
    // Decides two things, whether to book and with which payment type. For a new payment, alt is
    // null: no option gives a booking with Kassa, --payment bank one with Bank, and --ohne-buchung
    // none.
    in.als_ausgabe = !o.has(QStringLiteral("ohne-buchung"));
    if (o.has(QStringLiteral("ohne-buchung")) && o.has(QStringLiteral("payment")))
        throw UsageError{QStringLiteral("--payment und --ohne-buchung schließen einander aus.")};
    // Empty stands for not given and is let through by the test below; the edit branch depends on
    // telling that case from a named type.
    QString art = o.value(QStringLiteral("payment")).trimmed().toLower();
    if (!art.isEmpty() && art != QStringLiteral("kassa") && art != QStringLiteral("bank"))
        throw UsageError{QStringLiteral("--payment muss kassa oder bank sein.")};
    // Three edits show the cases. A payment with buchung_id 0 and no options stays unbooked. The
    // same payment with --payment bank keeps als_ausgabe true from above and is booked. A booked
    // payment with --ohne-buchung ends with als_ausgabe false.
    if (alt) {
        // an edit keeps what the payment had: its booking and payment type,
        // or no booking for a payment saved before payouts were booked
        if (!o.has(QStringLiteral("ohne-buchung")) && art.isEmpty())
            in.als_ausgabe = alt->buchung_id > 0;
        // The stored type wins when none was named, and the return skips the lookup that would
        // replace it with Kassa. A payment without a stored type falls through and gets Kassa.
        if (art.isEmpty() && alt->zahlungsart_id > 0) {
            in.zahlungsart_id = alt->zahlungsart_id;
            return;
        }
    }
    // Maps the lower case option to the spelling stored in zahlungsarten, since the query compares
    // the name with =. An art that is still empty here becomes Kassa.
    const QString name = art == QStringLiteral("bank") ? QStringLiteral("Bank") : QStringLiteral("Kassa");
    in.zahlungsart_id = db_connection([&](Connection &c) {
        return c.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = ?"), {name}).toLongLong();
    });
}

/// Saves; limit warnings need --yes, errors refuse (exit 1, nothing written).
int save_payment(Context &ctx, const PraeAuszahlungInput &in, bool yes) {
    // Without yes, a limit warning leaves gespeichert false, and the warnings are printed with the
    // advice to repeat the command. Nothing is remembered between the two runs: the second one
    // carries the full options again and passes yes as true.
    const PraeSpeicherErgebnis r = save_prae_auszahlung(ctx.user, in, yes);
    if (!r.gespeichert) {
        for (const QString &w : r.warnungen)
            err(w);
        err(QStringLiteral("Nicht gespeichert. Trotzdem speichern: denselben Befehl mit --yes wiederholen."));
        return kRefused;
    }
    out(r.meldung);
    out(QStringLiteral("Nummer: %1").arg(r.id));
    return kDone;
}

int cmd_payment_add(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    PraeAuszahlungInput in;
    // Resolved first, so an unknown recipient ends the command before the other options are read.
    // The values that follow are passed on as text.
    in.empfaenger_id = recipient_option(o);
    in.datum = o.required(QStringLiteral("date"));
    in.betrag = o.required(QStringLiteral("amount"));
    in.einsatztage = o.value(QStringLiteral("days"));
    in.taetigkeit = o.value(QStringLiteral("activity"));
    in.veranstaltung = o.value(QStringLiteral("event"));
    in.notiz = o.value(QStringLiteral("note"));
    // The null pointer marks a new payment, so there is no earlier booking or payment type to
    // keep.
    ausgabe_optionen(o, in, nullptr);
    return save_payment(ctx, in, o.has(QStringLiteral("yes")));
}

int cmd_payment_edit(Context &ctx) {
    const Options &o = ctx.opts;
    const qint64 id = one_id(o, QStringLiteral("prae payment edit NR [OPTIONEN]"));
    require_prae_recht(ctx.user);
    const PraeAuszahlung a = db_connection([&](Connection &c) { return load_prae_auszahlung(c, id); });
    if (a.id == 0) throw InputError(QStringLiteral("Auszahlung nicht gefunden."));
    PraeAuszahlungInput in;
    // The id makes the save an edit of this payment; add leaves it at the default of the struct.
    in.id = a.id;
    // A plain default value would not do here, because recipient_option requires the option and
    // raises an error when it is absent.
    in.empfaenger_id = o.has(QStringLiteral("recipient")) ? recipient_option(o) : a.empfaenger_id;
    // The stored value serves as the default, converted back to the text form the input expects.
    // So an edit with --note alone saves the old date, days and amount again unchanged.
    in.datum = o.value(QStringLiteral("date"), format_datum(a.datum));
    in.einsatztage = o.value(QStringLiteral("days"), QString::number(a.einsatztage));
    in.betrag = o.has(QStringLiteral("amount")) ? o.value(QStringLiteral("amount")) : decimal_text(a.betrag);
    in.taetigkeit = o.value(QStringLiteral("activity"), a.taetigkeit);
    in.veranstaltung = o.value(QStringLiteral("event"), a.veranstaltung);
    in.notiz = o.value(QStringLiteral("note"), a.notiz);
    // Passing the stored payment lets the helper keep its booking state and payment type where no
    // option names them.
    ausgabe_optionen(o, in, &a);
    return save_payment(ctx, in, o.has(QStringLiteral("yes")));
}

int cmd_payment_delete(Context &ctx) {
    const Options &o = ctx.opts;
    const qint64 id = one_id(o, QStringLiteral("prae payment delete NR"));
    // The success message depends on this call not throwing, as it gives no result to test.
    delete_prae_auszahlung(ctx.user, id);
    out(QStringLiteral("Auszahlung wurde gelöscht."));
    return kDone;
}

int cmd_payment_list(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    require_prae_recht(ctx.user);
    const int jahr = year_or_current(o);
    QList<PraeAuszahlung> list;
    PraeStatistik stat;
    // Both reads share one callback and one year, and the lists are declared outside so that they
    // outlive it.
    db_connection([&](Connection &c) {
        list = list_prae_auszahlungen(ctx.user, c, jahr);
        stat = get_prae_statistik(c, jahr);
    });
    out(QStringLiteral("Nr.\tDatum\tEmpfänger-Nr.\tEmpfänger\tTage\tBetrag\tTätigkeit/Veranstaltung"));
    Decimal summe;
    for (const PraeAuszahlung &a : list) {
        // Adds up in Decimal and not in double, where small binary errors can pile up: 0.1 + 0.2
        // gives 0.30000000000000004 there.
        summe += Decimal::from_double(a.betrag);
        print_row(QStringList{QString::number(a.id), format_datum(a.datum), QString::number(a.empfaenger_id),
                              a.empfaenger, QString::number(a.einsatztage), format_eur(a.betrag),
                              a.taetigkeit_text()});
    }
    out(QStringLiteral("%1 Auszahlung(en) im Jahr %2, zusammen %3")
            .arg(list.size())
            .arg(jahr)
            .arg(format_eur(summe)));
    return kDone;
}

int cmd_report(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    require_prae_recht(ctx.user);
    // year_or_current would fall back to the current year, so a missing --year is refused first;
    // the report is to be made for a year the user named.
    if (!o.has(QStringLiteral("year"))) throw UsageError{QStringLiteral("Option --year fehlt.")};
    const int jahr = year_or_current(o);
    const QString path = o.required(QStringLiteral("pdf"));
    // Covers an option that is present but holds nothing or just blanks, which required alone is
    // not relied on to refuse.
    if (path.trimmed().isEmpty()) throw UsageError{QStringLiteral("Option --pdf braucht einen Dateinamen.")};
    const QString verein =
        db_connection([](Connection &c) { return get_config(c, QStringLiteral("vereinsname")); });
    export_prae_jahresmeldung_pdf(ctx.user, path, verein, jahr);
    // The deadline falls in the following year: a report for 2024 names 28 February 2025.
    out(QStringLiteral(
            "PRAE-Jahresmeldung %1 exportiert:\n%2\n\nBitte bis 28. Februar %3 ans Finanzamt übermitteln!")
            .arg(jahr)
            .arg(path)
            .arg(jahr + 1));
    return kDone;
}

} // namespace

void register_prae_commands() {
    // the roles that may open the PRAE page
    QStringList roles;
    // Derives the roles from the rule for the page, so a change of that rule carries over to the
    // commands without a second list to maintain.
    for (const QString &rolle : ALL_ROLES())
        if (role_may_open(rolle, kPageKey)) roles << rolle;
    // One table row per command, in the order of these members; the rows below are filled by
    // position, so the order must not change on one side alone.
    struct C {
        const char *name;
        const char *usage;
        int (*run)(Context &);
        QStringList valued;
        QStringList flags;
    };
    // valued lists the options that take a value, flags those that stand alone. add and edit share
    // their valued list, while --active and --no-member are flags of edit only, where there is a
    // stored state to change.
    const C list[] = {
        {"prae recipient add",
         "prae recipient add --first VORNAME --last NACHNAME [--birth TT.MM.JJJJ] [--svnr SVNR] [--function "
         "F] "
         "[--street S] [--zip PLZ] [--town ORT] [--member MNR] [--inactive]  PRAE-Empfänger anlegen (--member: "
         "das Mitglied, das der Empfänger ist)",
         cmd_recipient_add, kRecipientOptions, {"inactive"}},
        {"prae recipient edit",
         "prae recipient edit NR [wie add] [--no-member] [--active|--inactive]  PRAE-Empfänger ändern", cmd_recipient_edit,
         kRecipientOptions, {"active", "inactive", "no-member"}},
        {"prae recipient deactivate", "prae recipient deactivate NR  PRAE-Empfänger deaktivieren",
         cmd_recipient_deactivate, {}, {}},
        {"prae recipient list", "prae recipient list  alle PRAE-Empfänger mit Nummer", cmd_recipient_list, {}, {}},
        {"prae payment add",
         "prae payment add --recipient NR --date TT.MM.JJJJ --amount BETRAG [--days N] [--activity T] "
         "[--event V] "
         "[--note N] [--payment kassa|bank | --ohne-buchung] [--yes]  PRAE-Auszahlung erfassen und als Ausgabe "
         "auf 5450 buchen (Standard Kassa; --ohne-buchung, wenn sie von Hand gebucht wird)",
         cmd_payment_add, kPaymentOptions, {"yes", "ohne-buchung"}},
        {"prae payment edit",
         "prae payment edit NR [wie add]  PRAE-Auszahlung ändern; ihre Buchung wird storniert und neu gebucht",
         cmd_payment_edit, kPaymentOptions, {"yes", "ohne-buchung"}},
        {"prae payment delete", "prae payment delete NR  PRAE-Auszahlung löschen; ihre Buchung wird storniert",
         cmd_payment_delete, {}, {}},
        {"prae payment list", "prae payment list [--year JJJJ]  PRAE-Auszahlungen eines Jahres",
         cmd_payment_list, {"year"}, {}},
        {"prae report", "prae report --year JJJJ --pdf DATEI  PRAE-Jahresmeldung als PDF", cmd_report, {"year", "pdf"}, {}},
    };
    // Name and usage are converted from UTF-8, which the umlauts in the usage texts need.
    // check_period is the common check, so the handlers test their arguments and required options
    // themselves.
    for (const C &c : list)
        register_command({.name = QString::fromUtf8(c.name),
                          .usage = QString::fromUtf8(c.usage),
                          .roles = roles,
                          .valued = c.valued,
                          .flags = c.flags,
                          .check = check_period,
                          .run = c.run});
}

} // namespace velmora::cli
