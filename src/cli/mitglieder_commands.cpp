/*
 * Turns the member and invoice commands of the command line into calls on the member, invoice and
 * serial invoice functions. The register function pairs a check, which looks at the options alone,
 * with a handler that does the work. A handler typically resolves the number typed by the user to
 * a database id, fills an input struct, asks for confirmation where the step needs one, and prints
 * the result. Handlers rely on their check having passed and take the first argument or a parsed
 * filter without testing again. Wrong calls leave as UsageError, unknown numbers as InputError, a
 * declined question as kRefused.
 */
#include "mitglieder_commands.h"

#include "cli_app.h"
#include "cli_table.h"
#include "config/constants.h"
#include "db/connection.h"
#include "db/formats.h"
#include "mitglieder/mitglieder.h"
#include "mitglieder/rechnungen.h"
#include "mitglieder/serienrechnung.h"
#include "rechnung_pdf.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QTextStream>

namespace velmora::cli {
namespace {

// The order is a contract with the pointer array in uebernehmen, which pairs names and fields by
// index. The list also supplies the valued options of member add and member edit, so a name added
// here is accepted by both and needs its pointer at the same index.
const QStringList kMitgliedFelder{"anrede",       "titel",          "vorname", "nachname", "email",  "telefon",
                                  "adresse",      "plz",            "ort",     "geburtsdatum", "eintrittsdatum",
                                  "funktion",     "beitrag",        "status",  "notiz"};

// Demands the exact count, not a maximum: with erlaubt = 1, no argument and two arguments are both
// refused. Handlers that call positional().first() depend on this, since first() must not be
// called on an empty list.
void keine_weiteren(const Options &o, int erlaubt, const QString &aufruf) {
    if (o.positional().size() != erlaubt)
        throw UsageError{QStringLiteral("Aufruf: %1").arg(aufruf)};
}

// Maps a member number as typed to its database id. The lookup reports an unknown number as 0,
// which becomes an InputError here, so callers can use the result without testing it.
qint64 mitglied_nach_nr(const QString &nr) {
    const qint64 id = db_connection([&](Connection &c) { return mitglied_id_fuer_nr(c, nr); });
    if (id == 0)
        throw InputError(QStringLiteral("Mitglied '%1' nicht gefunden.").arg(nr.trimmed()));
    return id;
}

// Same contract as mitglied_nach_nr, for invoice numbers: a 0 from the lookup does not reach the
// caller.
qint64 rechnung_nach_nr(const QString &nr) {
    const qint64 id = db_connection([&](Connection &c) { return rechnung_id_fuer_nr(c, nr); });
    if (id == 0)
        throw InputError(QStringLiteral("Rechnung '%1' nicht gefunden.").arg(nr.trimmed()));
    return id;
}

// Copies just the options that were given and leaves the other fields untouched. That lets the
// same code fill a fresh input for member add and overlay stored values for member edit.
void uebernehmen(const Options &o, MitgliedInput &in) {
    // Same order as kMitgliedFelder: index 12 is beitrag in both, so --beitrag 50 is written
    // through ziele[12]. Swapping two entries would still compile, as they are all QString
    // pointers, but would put values into the wrong fields. The loop runs to the size of the name
    // list, so both must have the same length.
    QString *ziele[] = {&in.anrede,       &in.titel,          &in.vorname,  &in.nachname, &in.email,
                        &in.telefon,      &in.adresse,        &in.plz,      &in.ort,      &in.geburtsdatum,
                        &in.eintrittsdatum, &in.funktion,     &in.beitrag,  &in.status,   &in.notiz};
    for (int i = 0; i < kMitgliedFelder.size(); ++i)
        if (o.has(kMitgliedFelder[i]))
            *ziele[i] = o.value(kMitgliedFelder[i]);
}

int cmd_member_add(Context &ctx) {
    const Options &o = ctx.opts;
    MitgliedInput in;
    uebernehmen(o, in);
    // No id is passed, which marks a new member; member edit passes one. The number of the saved
    // member comes back in the result and is printed bare, without a sentence around it.
    const GespeichertesMitglied m = save_mitglied(ctx.user, in);
    out(m.mitgliedsnr);
    return kDone;
}

int cmd_member_edit(Context &ctx) {
    const Options &o = ctx.opts;
    const qint64 id = mitglied_nach_nr(o.positional().first());
    // options not given keep the stored values, as the dialog prefills them
    MitgliedInput in = db_connection([&](Connection &c) { return mitglied_input_aus(*lade_mitglied(c, id)); });
    // Must follow the load: the other way round, the stored record would overwrite what the user
    // typed. With --ort Graz as the sole option, in holds the stored record and just ort changes.
    uebernehmen(o, in);
    const GespeichertesMitglied m = save_mitglied(ctx.user, in, id);
    out(QStringLiteral("Mitglied %1 gespeichert.").arg(m.mitgliedsnr));
    return kDone;
}

int cmd_member_list(Context &ctx) {
    const Options &o = ctx.opts;
    // The result is dereferenced below without a test, because check_member_list has already
    // refused a status that yields no filter. Both places use the default aktiv and have to keep
    // the same one.
    const auto filter = mitglied_filter_aus_text(o.value(QStringLiteral("status"), QStringLiteral("aktiv")));
    // mitglieder_liste receives a connection and a filter but no user, so the right to read has to
    // be established here, before the query.
    require_mitglieder_lesen(ctx.user);
    const auto rows = db_connection([&](Connection &c) { return mitglieder_liste(c, *filter); });
    // Heading and rows come from two functions, so the columns of mitglieder_spalten and
    // mitglied_zellen have to stay in the same order.
    out(mitglieder_spalten().join(u'\t'));
    for (const auto &m : rows)
        print_row(mitglied_zellen(m));
    return kDone;
}

int cmd_member_exit(Context &ctx) {
    const Options &o = ctx.opts;
    const QString nr = o.positional().first().trimmed();
    const qint64 id = mitglied_nach_nr(nr);
    // The right to edit is tested before the question, so a user without it is turned away instead
    // of being asked first.
    require_mitglieder_bearbeiten(ctx.user);
    if (!confirmed(o, QStringLiteral("Mitglied %1 als ausgetreten markieren?\n(Datum wird auf heute gesetzt)").arg(nr))) {
        err(QStringLiteral("Nichts geändert."));
        return kRefused;
    }
    mitglied_austritt(ctx.user, id);
    out(QStringLiteral("Mitglied %1 als ausgetreten markiert.").arg(nr));
    return kDone;
}

// Compares texts, not numbers: 20 matches, while 20.0 and 020 are refused. Surrounding blanks are
// trimmed, and a missing option counts as 0. The accepted rates come from ust_saetze but the error
// text spells them out, so a change of rates concerns both.
int ust_satz(const Options &o) {
    const QString t = o.value(QStringLiteral("vat"), QStringLiteral("0")).trimmed();
    for (int s : ust_saetze())
        if (t == QString::number(s))
            return s;
    throw UsageError{QStringLiteral("--vat muss 0, 10, 13 oder 20 sein.")};
}

// Gives today in the form the date options take, so that a default travels the same way as a typed
// date: 5 March 2024 becomes 05.03.2024.
QString heute_text() { return velmora::heute().toString(QStringLiteral("dd.MM.yyyy")); }

/// "BEZEICHNUNG;MENGE;EINHEIT;EINZELPREIS"
PositionInput position(const QString &text) {
    // The split keeps empty parts, so the count is the number of semicolons plus one.
    // Beitrag;1;Jahr;50 yields four parts; a further semicolon inside the description yields five
    // and is refused. The parts stay text, and no number is parsed here.
    const QStringList teile = text.split(u';');
    if (teile.size() != 4)
        throw UsageError{QStringLiteral("--position braucht vier Teile: \"BEZEICHNUNG;MENGE;EINHEIT;EINZELPREIS\" (%1)").arg(text)};
    return PositionInput{teile[0], teile[1], teile[2], teile[3]};
}

// Reads the raw arguments in two passes: the loop takes out the positions in the order given, and
// a second Options parser handles what is left over.
int cmd_invoice_add(Context &ctx) {
    // --position may be given several times: collect them before the parser
    QStringList rest;
    QList<PositionInput> positionen;
    for (int i = 0; i < ctx.args.size(); ++i) {
        if (ctx.args[i] == QStringLiteral("--position")) {
            if (i + 1 >= ctx.args.size())
                throw UsageError{QStringLiteral("Option --position braucht einen Wert.")};
            // The pre-increment steps onto the value, so the loop does not meet it again as an
            // argument of its own.
            positionen << position(ctx.args[++i]);
        } else if (ctx.args[i].startsWith(QStringLiteral("--position="))) {
            // The prefix --position= has 11 characters, so mid(11) starts at the value:
            // --position=A;1;h;10 gives A;1;h;10.
            positionen << position(ctx.args[i].mid(11));
        } else {
            rest << ctx.args[i];
        }
    }
    // These are the valued options registered for invoice add, without position, which the loop
    // has taken out. An option added to the registration has to be added here as well, or this
    // second parser will not know it.
    Options o(rest, {"member", "customer", "address", "uid", "date", "service-date", "term", "vat", "note", "account"});
    // The check before the login looked at a different Options object, so the count is tested
    // again on this one.
    keine_weiteren(o, 0, QStringLiteral("invoice add --customer NAME --position \"BEZEICHNUNG;MENGE;EINHEIT;EINZELPREIS\" [...]"));
    RechnungInput in;
    // The member is an optional link. The customer name stays required even with --member, and it
    // is not filled from the member here.
    if (o.has(QStringLiteral("member")))
        in.mitgliedId = mitglied_nach_nr(o.value(QStringLiteral("member")));
    in.kundeName = o.required(QStringLiteral("customer"));
    in.kundeAdresse = o.value(QStringLiteral("address"));
    in.kundeUid = o.value(QStringLiteral("uid"));
    in.datum = o.value(QStringLiteral("date"), heute_text());
    in.leistungsdatum = o.value(QStringLiteral("service-date"));
    in.zahlungsziel = o.value(QStringLiteral("term"), QStringLiteral("14"));
    in.ustSatz = ust_satz(o);
    in.notiz = o.value(QStringLiteral("note"));
    in.positionen = positionen;
    if (o.has(QStringLiteral("account"))) {
        const QString nr = o.value(QStringLiteral("account")).trimmed();
        // The number is looked up among the accounts offered for invoices, so one that exists
        // outside that selection also gives 0 and ends in the error below. Without --account,
        // kontoId keeps the default of RechnungInput.
        in.kontoId = db_connection([&](Connection &c) { return choice_id_for_kontonr(rechnung_konto_auswahl(c), nr); });
        if (in.kontoId == 0)
            throw InputError(QStringLiteral("Einnahmenkonto '%1' nicht gefunden oder nicht aktiv.").arg(nr));
    }
    const GespeicherteRechnung r = save_rechnung(ctx.user, in);
    out(r.rechnungsnr);
    return kDone;
}

int cmd_invoice_list(Context &ctx) {
    // Tested before the query is started; unlike mitglieder_liste, rechnungen_liste is handed the
    // user as well.
    require_fakturierung(ctx.user);
    const auto rows = db_connection([&ctx](Connection &c) { return rechnungen_liste(ctx.user, c); });
    out(rechnungen_spalten().join(u'\t'));
    for (const auto &r : rows)
        print_row(rechnung_zellen(r));
    return kDone;
}

int cmd_invoice_pay(Context &ctx) {
    const Options &o = ctx.opts;
    const QString art = o.required(QStringLiteral("payment")).trimmed().toLower();
    const qint64 id = rechnung_nach_nr(o.positional().first());
    QDate tag = velmora::heute();
    if (o.has(QStringLiteral("date"))) {
        // An empty result means the text is no valid date. Otherwise it is in ISO form: 05.03.2024
        // becomes 2024-03-05, which QDate can read. Without --date the payment day stays today.
        const QString iso = try_parse_datum(o.value(QStringLiteral("date")));
        if (iso.isEmpty())
            throw InputError(QStringLiteral("Ungültiges Zahlungsdatum (TT.MM.JJJJ): %1").arg(o.value(QStringLiteral("date"))));
        tag = QDate::fromString(iso, Qt::ISODate);
    }
    // an advance payment is booked only when confirmed (--yes or "j")
    const QString frage = db_connection([&](Connection &c) {
        // The callback just builds the question; the user is asked after db_connection has
        // returned. An empty text means there is nothing to ask. It is also the result when no
        // invoice could be loaded, and rechnung_bezahlt is then called with vorauszahlung false.
        const auto r = lade_rechnung(ctx.user, c, id);
        return r ? vorauszahlung_frage(*r, tag) : QString();
    });
    bool vorauszahlung = false;
    if (!frage.isEmpty()) {
        if (!confirmed(o, frage)) {
            err(QStringLiteral("Nicht verbucht."));
            return kRefused;
        }
        vorauszahlung = true;
    }
    // check_invoice_pay has limited art to bank and kassa, so the second branch stands for kassa.
    // A further payment type would need a change in both places, or it would be booked as Kassa.
    const Zahlungseingang z = rechnung_bezahlt(ctx.user, id, art == QStringLiteral("bank") ? Zahlungsweg::Bank : Zahlungsweg::Kassa,
                                               tag, vorauszahlung);
    out(z.belegnr);
    // If the receipt number differs from the invoice number, the explanation goes through err, so
    // that out carries the number alone. Section 1 onwards drops the text before the first blank
    // line: of three paragraphs, the second and third remain.
    if (z.belegnr != z.rechnungsnr)
        err(bezahlt_text(z).section(QStringLiteral("\n\n"), 1));
    return kDone;
}

int cmd_invoice_storno(Context &ctx) {
    const Options &o = ctx.opts;
    const QString nr = o.positional().first().trimmed();
    const qint64 id = rechnung_nach_nr(nr);
    require_fakturierung(ctx.user);
    if (!confirmed(o, QStringLiteral("Rechnung %1 wirklich stornieren?").arg(nr))) {
        err(QStringLiteral("Nicht storniert."));
        return kRefused;
    }
    // False means the invoice had been cancelled before. That is reported as kRefused, so a
    // repeated call can be told from the one that did the work.
    if (!rechnung_storno(ctx.user, id)) {
        err(QStringLiteral("Rechnung %1 ist bereits storniert.").arg(nr));
        return kRefused;
    }
    out(QStringLiteral("Rechnung %1 wurde storniert.").arg(nr));
    return kDone;
}

int cmd_invoice_pdf(Context &ctx) {
    const Options &o = ctx.opts;
    const QString ziel = o.required(QStringLiteral("out")).trimmed();
    const qint64 id = rechnung_nach_nr(o.positional().first());
    // Input errors pass on to the caller, while other standard exceptions are reported here and
    // end in kOther. Catch clauses are tried in order, so the specific one has to stay above the
    // general one.
    try {
        rechnung_pdf_schreiben(ctx.user, id, ziel, VERSION);
    } catch (const InputError &) {
        throw;
    } catch (const std::exception &e) {
        err(QStringLiteral("Rechnungs-PDF konnte nicht erstellt werden:\n%1").arg(error_text(e)));
        return kOther;
    }
    out(QStringLiteral("Rechnung gespeichert:\n%1").arg(ziel));
    return kDone;
}

int cmd_invoice_serial(Context &ctx) {
    const Options &o = ctx.opts;
    require_fakturierung(ctx.user);
    SerienInput in;
    // check_invoice_serial has made sure that exactly one source is given, so the else branch can
    // read --members without a test.
    if (o.has(QStringLiteral("all-active"))) {
        for (const auto &m : db_connection([](Connection &c) { return serien_mitglieder(c); }))
            in.mitgliedIds << m.id;
    } else {
        // Empty parts are skipped, so 12,,15, gives 12 and 15. An unknown number throws out of the
        // loop before an invoice has been created, which refuses the batch as a whole.
        for (const QString &nr : o.value(QStringLiteral("members")).split(u',', Qt::SkipEmptyParts))
            in.mitgliedIds << mitglied_nach_nr(nr);
    }
    in.bezeichnung = o.required(QStringLiteral("text"));
    in.menge = o.value(QStringLiteral("quantity"), QStringLiteral("1"));
    in.einheit = o.value(QStringLiteral("unit"), QStringLiteral("Jahr"));
    in.datum = o.value(QStringLiteral("date"), heute_text());
    in.zahlungsziel = o.value(QStringLiteral("term"), QStringLiteral("14"));
    in.ustSatz = ust_satz(o);
    // The presence of --fixed switches the price option; without it, option keeps the default of
    // SerienInput.
    if (o.has(QStringLiteral("fixed"))) {
        in.option = Preisoption::Fix;
        in.fixbetrag = o.value(QStringLiteral("fixed"));
    }
    // The checked result feeds the question, while the creation below takes in itself. So in must
    // not change between the two calls, or the user would confirm something else than what is
    // created.
    const SerienVorlage v = pruefe_serien_input(in);
    if (!confirmed(o, serien_frage(v))) {
        err(QStringLiteral("Keine Rechnungen erstellt."));
        return kRefused;
    }
    const SerienErgebnis e = serien_rechnungen_erstellen(ctx.user, in);
    out(serien_zusammenfassung(e));
    return kDone;
}

// What each command needs of its options, checked before the login: a
// typo costs no login attempt.

void check_member_add(const Options &o) {
    keine_weiteren(o, 0, QStringLiteral("member add --vorname V --nachname N [...]"));
    // The returned values are dropped; the calls are made for the error they raise when the option
    // is missing.
    o.required(QStringLiteral("vorname"));
    o.required(QStringLiteral("nachname"));
}

/// Exactly `n` arguments besides the options.
std::function<void(const Options &)> argumente(int n, const QString &aufruf) {
    // Captures by value, because the returned function is kept in the command record and called
    // after argumente has returned and its parameters are gone.
    return [n, aufruf](const Options &o) { keine_weiteren(o, n, aufruf); };
}

void check_member_list(const Options &o) {
    keine_weiteren(o, 0, QStringLiteral("member list [--status aktiv|alle|inaktiv|ausgetreten]"));
    if (!mitglied_filter_aus_text(o.value(QStringLiteral("status"), QStringLiteral("aktiv"))))
        throw UsageError{QStringLiteral("--status muss aktiv, alle, inaktiv oder ausgetreten sein.")};
}

void check_invoice_add(const Options &o) {
    keine_weiteren(o, 0, QStringLiteral("invoice add --customer NAME --position \"BEZEICHNUNG;MENGE;EINHEIT;EINZELPREIS\" [...]"));
    o.required(QStringLiteral("customer"));
    // Runs the parser for its error alone and drops the rate; the handler calls it again for the
    // value. The position test below works the same way and looks at a single value, whereas
    // cmd_invoice_add parses each one.
    ust_satz(o);
    if (o.has(QStringLiteral("position")))
        position(o.value(QStringLiteral("position")));
}

void check_invoice_pay(const Options &o) {
    keine_weiteren(o, 1, QStringLiteral("invoice pay RENR --payment bank|kassa [--date TT.MM.JJJJ] [--yes]"));
    // Trimmed and lowered exactly as in cmd_invoice_pay, so that Bank passes here and is
    // recognised there too.
    const QString art = o.required(QStringLiteral("payment")).trimmed().toLower();
    if (art != QStringLiteral("bank") && art != QStringLiteral("kassa"))
        throw UsageError{QStringLiteral("--payment muss bank oder kassa sein.")};
}

void check_invoice_pdf(const Options &o) {
    keine_weiteren(o, 1, QStringLiteral("invoice pdf RENR --out DATEI"));
    // A name made of blanks has to be refused here, since cmd_invoice_pdf trims the text and would
    // go on with an empty path.
    if (o.required(QStringLiteral("out")).trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --out braucht einen Dateinamen.")};
}

void check_invoice_serial(const Options &o) {
    keine_weiteren(o, 0, QStringLiteral("invoice serial (--members MNR,... | --all-active) --text BEZEICHNUNG [...]"));
    // Equality covers both wrong cases: true == true when both options are given, false == false
    // when neither is.
    if (o.has(QStringLiteral("members")) == o.has(QStringLiteral("all-active")))
        throw UsageError{QStringLiteral("Bitte genau eine der Optionen --members und --all-active angeben.")};
    o.required(QStringLiteral("text"));
    ust_satz(o);
}

} // namespace

void register_mitglieder_commands() {
    // Shared by the invoice commands. The member commands register without roles; the list and
    // exit handlers call their own require function for the right.
    const QStringList invoiceRoles{QStringLiteral("Admin"), QStringLiteral("Kassier")};
    // vorname and nachname are left out because the usage texts differ there: mandatory for member
    // add, in brackets for member edit. The names have to be kept in step with kMitgliedFelder by
    // hand.
    const QString felder = QStringLiteral(
        "[--anrede A] [--titel T] [--email E] [--telefon T] [--adresse A] [--plz P] [--ort O] "
        "[--geburtsdatum TT.MM.JJJJ] [--eintrittsdatum TT.MM.JJJJ] [--funktion F] [--beitrag BETRAG] "
        "[--status aktiv|inaktiv|ausgetreten] [--notiz N]");
    register_command({.name = QStringLiteral("member add"),
                      .usage = QStringLiteral("member add --vorname V --nachname N ") + felder,
                      .needs_login = true,
                      .roles = {},
                      .valued = kMitgliedFelder,
                      .flags = {},
                      .check = check_member_add,
                      .run = cmd_member_add});
    // Takes the options of member add, but none is mandatory: the check counts arguments alone,
    // since values not given come from the stored record.
    register_command({.name = QStringLiteral("member edit"),
                      .usage = QStringLiteral("member edit MNR [--vorname V] [--nachname N] ") + felder,
                      .needs_login = true,
                      .roles = {},
                      .valued = kMitgliedFelder,
                      .flags = {},
                      .check = argumente(1, QStringLiteral("member edit MNR [Optionen wie bei member add]")),
                      .run = cmd_member_edit});
    register_command({.name = QStringLiteral("member list"),
                      .usage = QStringLiteral("member list [--status aktiv|alle|inaktiv|ausgetreten]"),
                      .needs_login = true,
                      .roles = {},
                      .valued = {QStringLiteral("status")},
                      .flags = {},
                      .check = check_member_list,
                      .run = cmd_member_list});
    register_command({.name = QStringLiteral("member exit"),
                      .usage = QStringLiteral("member exit MNR [--yes]   Austritt (heute) vermerken"),
                      .needs_login = true,
                      .roles = {},
                      .valued = {},
                      .flags = {QStringLiteral("yes")},
                      .check = argumente(1, QStringLiteral("member exit MNR [--yes]")),
                      .run = cmd_member_exit});
    // position is registered as a valued option so that check_invoice_add can read it, although
    // the handler later takes the positions from the raw arguments.
    register_command({.name = QStringLiteral("invoice add"),
                      .usage = QStringLiteral("invoice add [--member MNR] --customer NAME [--address TEXT] [--uid TEXT] "
                                     "[--date TT.MM.JJJJ] [--service-date TT.MM.JJJJ] [--term TAGE] [--vat 0|10|13|20] "
                                     "--position \"BEZEICHNUNG;MENGE;EINHEIT;EINZELPREIS\" [--position ...] [--note TEXT] "
                                     "[--account KONTONR]   Einnahmenkonto der Zahlung (Standard 4900; "
                                     "Mitgliedsbeitrag eines Mitglieds immer 4000)"),
                      .needs_login = true,
                      .roles = invoiceRoles,
                      .valued = {"member", "customer", "address", "uid", "date", "service-date", "term", "vat", "note",
                                 "position", "account"},
                      .flags = {},
                      .check = check_invoice_add,
                      .run = cmd_invoice_add});
    register_command({.name = QStringLiteral("invoice list"),
                      .usage = QStringLiteral("invoice list              alle Rechnungen"),
                      .needs_login = true,
                      .roles = invoiceRoles,
                      .valued = {},
                      .flags = {},
                      .check = argumente(0, QStringLiteral("invoice list")),
                      .run = cmd_invoice_list});
    // --yes answers the advance payment question; for a payment that raises no question the
    // handler does not consult it.
    register_command({.name = QStringLiteral("invoice pay"),
                      .usage = QStringLiteral("invoice pay RENR --payment bank|kassa [--date TT.MM.JJJJ] [--yes]   "
                                              "Zahlungseingang am Tag des Geldeingangs (Standard heute; kein Datum in "
                                              "der Zukunft; vor dem Rechnungsdatum nur als bestätigte Vorauszahlung: "
                                              "Rückfrage oder --yes)"),
                      .needs_login = true,
                      .roles = invoiceRoles,
                      .valued = {QStringLiteral("payment"), QStringLiteral("date")},
                      .flags = {QStringLiteral("yes")},
                      .check = check_invoice_pay,
                      .run = cmd_invoice_pay});
    register_command({.name = QStringLiteral("invoice storno"),
                      .usage = QStringLiteral("invoice storno RENR [--yes]"),
                      .needs_login = true,
                      .roles = invoiceRoles,
                      .valued = {},
                      .flags = {QStringLiteral("yes")},
                      .check = argumente(1, QStringLiteral("invoice storno RENR [--yes]")),
                      .run = cmd_invoice_storno});
    register_command({.name = QStringLiteral("invoice pdf"),
                      .usage = QStringLiteral("invoice pdf RENR --out DATEI"),
                      .needs_login = true,
                      .roles = invoiceRoles,
                      .valued = {QStringLiteral("out")},
                      .flags = {},
                      .check = check_invoice_pdf,
                      .run = cmd_invoice_pdf});
    // One member source takes a value and the other is a flag, so registration accepts both
    // together; that they exclude each other is enforced by the check.
    register_command({.name = QStringLiteral("invoice serial"),
                      .usage = QStringLiteral("invoice serial (--members MNR,MNR,... | --all-active) --text BEZEICHNUNG "
                                     "[--quantity M] [--unit E] [--fixed BETRAG] [--date TT.MM.JJJJ] [--term TAGE] "
                                     "[--vat 0|10|13|20] [--yes]"),
                      .needs_login = true,
                      .roles = invoiceRoles,
                      .valued = {"members", "text", "quantity", "unit", "fixed", "date", "term", "vat"},
                      .flags = {QStringLiteral("all-active"), QStringLiteral("yes")},
                      .check = check_invoice_serial,
                      .run = cmd_invoice_serial});
}

} // namespace velmora::cli
