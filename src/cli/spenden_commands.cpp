/*
 * Provides the donation commands on the command line: one shows or stores the association data,
 * the others write confirmations as PDF. Each command has a check function, which looks at the
 * options alone, and a handler that does the work. A confirmation handler collects the raw options
 * and the stored issuer data in an input struct, lets a check_… or blanko_… function turn it into
 * the finished confirmation, and hands the PDF export as a callback to issue_bestaetigung. The
 * success line follows once that call has returned without an exception.
 */
#include "db/settings.h"
#include "spenden_commands.h"

#include "app/navigation.h"
#include "cli_app.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "spenden/spenden.h"
#include "spenden_pdf.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QRegularExpression>

namespace velmora::cli {
namespace {

// Asks role_may_open for each known role, so the commands are open to the same roles as the
// "spenden" entry of the navigation and follow a change there without an edit here.
QStringList spenden_rollen() {
    QStringList r;
    for (const QString &rolle : ALL_ROLES())
        if (role_may_open(rolle, QStringLiteral("spenden")))
            r << rolle;
    return r;
}

// Rejects the first positional argument, since the donation commands take options only; a value
// whose option name was forgotten is reported instead of being ignored.
void keine_argumente(const Options &o, const QString &cmd) {
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("%1: unerwartetes Argument %2").arg(cmd, o.positional().first())};
}

/// The target of --pdf (required, not empty).
QString pdf_ziel(const Options &o) {
    const QString pfad = o.required(QStringLiteral("pdf"));
    if (pfad.trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --pdf braucht einen Dateinamen.")};
    return pfad;
}

/// The association data as stored; the name falls back as in the window.
Aussteller gespeicherter_aussteller() {
    return db_connection([](Connection &c) {
        const Aussteller s = load_spenden_vereinsdaten(c);
        return aussteller(c, setting::VEREINSNAME.get(c), s.adresse,
                          s.so_nummer);
    });
}

/// --year: four digits.
int jahr_aus(const Options &o) {
    // The pattern is static, so it is compiled once. It accepts 2025 and refuses 25 or 2025a,
    // which also means that toInt below cannot fail.
    static const QRegularExpression vierstellig(QStringLiteral("^[0-9]{4}$"));
    const QString jahrText = o.required(QStringLiteral("year")).trimmed();
    if (!vierstellig.match(jahrText).hasMatch())
        throw InputError(QStringLiteral("Ungültiges Jahr: %1 (vierstellig, z.B. 2025)").arg(jahrText));
    return jahrText.toInt();
}

/// --vat as a whole number (which rates are allowed is the form's rule).
int ust_satz_aus(const Options &o) {
    // Without --vat the rate is 20. Input 13 gives 13 and 7 passes here too, while 10% is no whole
    // number and throws.
    const QString satz = o.value(QStringLiteral("vat"), QStringLiteral("20")).trimmed();
    bool zahl = false;
    const int v = satz.toInt(&zahl);
    if (!zahl)
        throw InputError(QStringLiteral("Ungültiger USt-Satz: %1 (0, 10, 13 oder 20)").arg(satz));
    return v;
}

// Blanks and case do not matter, so " Sach " gives Sachspende. Empty text means Geldspende, which
// is what makes --kind optional; the message quotes the text as typed.
Spendenart art_aus(const QString &text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QStringLiteral("geld") || t == QStringLiteral("geldspende"))
        return Spendenart::Geldspende;
    if (t == QStringLiteral("sach") || t == QStringLiteral("sachspende"))
        return Spendenart::Sachspende;
    throw UsageError{QStringLiteral("Ungültige Art: %1 (geld oder sach)").arg(text)};
}

int cmd_settings(Context &ctx) {
    const Options &o = ctx.opts;
    // The stored values are loaded first because they serve both paths: they are what gets
    // printed, and they fill in for an option that was not given. With --address alone, the stored
    // so_nummer is passed on to the save again.
    const Aussteller alt = db_connection([](Connection &c) { return load_spenden_vereinsdaten(c); });
    if (!o.has(QStringLiteral("address")) && !o.has(QStringLiteral("so-nummer"))) {
        require_spenden_recht(ctx.user);
        out(QStringLiteral("Vereinsadresse: %1").arg(alt.adresse));
        out(QStringLiteral("SO-Nummer (BMF): %1").arg(alt.so_nummer));
        return kDone;
    }
    out(save_spenden_vereinsdaten(ctx.user, o.value(QStringLiteral("address"), alt.adresse),
                                  o.value(QStringLiteral("so-nummer"), alt.so_nummer)));
    return kDone;
}

// Amount, date and birth date travel as typed text; check_einzelbestaetigung receives them with
// the user and today's date and returns the confirmation that both the audit text and the PDF are
// built from.
int cmd_confirm(Context &ctx) {
    const Options &o = ctx.opts;
    const QString pfad = pdf_ziel(o);
    EinzelbestaetigungInput in;
    in.verein = gespeicherter_aussteller();
    in.spenderName = o.value(QStringLiteral("donor"));
    in.spenderAdresse = o.value(QStringLiteral("address"));
    in.spenderGebdatum = o.value(QStringLiteral("birthdate"));
    in.betrag = o.value(QStringLiteral("amount"));
    in.spendendatum = o.value(QStringLiteral("date"));
    in.art = art_aus(o.value(QStringLiteral("kind")));
    in.zweck = o.value(QStringLiteral("purpose"));
    const Einzelbestaetigung b = check_einzelbestaetigung(ctx.user, in, heute());
    // When the export runs is left to issue_bestaetigung. The callback holds pfad and b by
    // reference, so it must not outlive this handler.
    issue_bestaetigung(ctx.user, QStringLiteral("Spendenbestätigung"), false, einzelbestaetigung_audit_text(b),
                       [&] { export_spendenbestaetigung_pdf(pfad, b); });
    out(QStringLiteral("Spendenbestätigung exportiert: %1").arg(pfad));
    return kDone;
}

// The form has no donor data to check or to log, hence the flag true and the empty audit text in
// place of false and a built one.
int cmd_blank(Context &ctx) {
    const Options &o = ctx.opts;
    const QString pfad = pdf_ziel(o);
    const Einzelbestaetigung b = blanko_einzelbestaetigung(ctx.user, gespeicherter_aussteller());
    issue_bestaetigung(ctx.user, QStringLiteral("Spendenbestätigung"), true, {},
                       [&] { export_spendenbestaetigung_pdf(pfad, b); });
    out(QStringLiteral("Spendenbestätigung exportiert: %1").arg(pfad));
    return kDone;
}

int cmd_collective(Context &ctx) {
    const Options &o = ctx.opts;
    const QString pfad = pdf_ziel(o);
    SammelbestaetigungInput in;
    in.verein = gespeicherter_aussteller();
    in.spenderName = o.value(QStringLiteral("donor"));
    in.spenderAdresse = o.value(QStringLiteral("address"));
    in.spenderGebdatum = o.value(QStringLiteral("birthdate"));
    in.jahr = jahr_aus(o);
    const Sammelbestaetigung b = check_sammelbestaetigung(ctx.user, in, heute());
    // A year without donations ends here with kRefused, before issue_bestaetigung is called, so no
    // PDF is exported and no success line is printed.
    if (b.spenden.isEmpty()) {
        err(keine_spenden_text(b.spenderName, b.jahr));
        return kRefused;
    }
    issue_bestaetigung(ctx.user, QStringLiteral("Sammelbestätigung"), false, sammelbestaetigung_audit_text(b),
                       [&] { export_sammelbestaetigung_pdf(pfad, b); });
    out(QStringLiteral("Sammelbestätigung exportiert: %1").arg(pfad));
    out(QStringLiteral("%1 Spenden gefunden.").arg(b.spenden.size()));
    return kDone;
}

int cmd_sponsor(Context &ctx) {
    const Options &o = ctx.opts;
    const QString pfad = pdf_ziel(o);
    // The blank form is finished and returned before the other options are read, so given next to
    // --blank they have no effect on the PDF, though --vat is still tested by check_sponsor.
    if (o.has(QStringLiteral("blank"))) {
        const Werbebestaetigung b = blanko_werbebestaetigung(ctx.user, gespeicherter_aussteller());
        issue_bestaetigung(ctx.user, QStringLiteral("Werbebestätigung"), true, {},
                           [&] { export_werbebestaetigung_pdf(pfad, b); });
        out(QStringLiteral("Werbebestätigung exportiert: %1").arg(pfad));
        return kDone;
    }
    WerbebestaetigungInput in;
    in.verein = gespeicherter_aussteller();
    in.firma = o.value(QStringLiteral("company"));
    in.firmaAdresse = o.value(QStringLiteral("company-address"));
    in.uid = o.value(QStringLiteral("uid"));
    in.ansprechpartner = o.value(QStringLiteral("contact"));
    // Without --service the first entry of WERBELEISTUNGEN() is taken, so that list must not be
    // empty and its order decides the default.
    in.werbeleistung = o.value(QStringLiteral("service"), WERBELEISTUNGEN().first());
    in.beschreibung = o.value(QStringLiteral("description"));
    in.zeitraumVon = o.value(QStringLiteral("from"));
    in.zeitraumBis = o.value(QStringLiteral("to"));
    in.netto = o.value(QStringLiteral("net"));
    in.ustSatz = ust_satz_aus(o);
    const Werbebestaetigung b = check_werbebestaetigung(ctx.user, in, heute());
    issue_bestaetigung(ctx.user, QStringLiteral("Werbebestätigung"), false, werbebestaetigung_audit_text(b),
                       [&] { export_werbebestaetigung_pdf(pfad, b); });
    out(QStringLiteral("Werbebestätigung exportiert: %1").arg(pfad));
    // The warning comes after the export and does not change the result: the confirmation is
    // already issued, so the command still ends with kDone.
    if (const QString w = werbung_uid_warnung(b); !w.isEmpty())
        err(w);
    return kDone;
}

// What each command needs of its options, checked before the login: a
// typo costs no login attempt.

void check_settings(const Options &o) { keine_argumente(o, QStringLiteral("donation settings")); }

// The helpers are called for their exceptions and their results are dropped; cmd_confirm reads the
// same options again. Donor and amount are not looked at here.
void check_confirm(const Options &o) {
    keine_argumente(o, QStringLiteral("donation confirm"));
    pdf_ziel(o);
    art_aus(o.value(QStringLiteral("kind")));
}

void check_blank(const Options &o) {
    keine_argumente(o, QStringLiteral("donation blank"));
    pdf_ziel(o);
}

void check_collective(const Options &o) {
    keine_argumente(o, QStringLiteral("donation collective"));
    pdf_ziel(o);
    jahr_aus(o);
}

void check_sponsor(const Options &o) {
    keine_argumente(o, QStringLiteral("donation sponsor"));
    pdf_ziel(o);
    ust_satz_aus(o);
}

} // namespace

// Option names are plain text shared by three places: the handlers and checks look them up, valued
// or flags declares them, and usage shows them. A renamed or new option has to be changed in each
// of them.
void register_spenden_commands() {
    const QStringList rollen = spenden_rollen();
    register_command({.name = QStringLiteral("donation settings"),
                      .usage = QStringLiteral("donation settings [--address TEXT] [--so-nummer TEXT]  Vereinsdaten für "
                                     "Spendenbestätigungen zeigen oder speichern"),
                      .needs_login = true,
                      .roles = rollen,
                      .valued = {QStringLiteral("address"), QStringLiteral("so-nummer")},
                      .flags = {},
                      .check = check_settings,
                      .run = cmd_settings});
    register_command({.name = QStringLiteral("donation confirm"),
                      .usage = QStringLiteral("donation confirm --donor NAME --amount BETRAG [--address T] [--birthdate "
                                     "TT.MM.JJJJ] [--date TT.MM.JJJJ] [--kind geld|sach] [--purpose T] --pdf DATEI"),
                      .needs_login = true,
                      .roles = rollen,
                      .valued = {QStringLiteral("donor"), QStringLiteral("address"), QStringLiteral("birthdate"),
                         QStringLiteral("amount"), QStringLiteral("date"), QStringLiteral("kind"),
                         QStringLiteral("purpose"), QStringLiteral("pdf")},
                      .flags = {},
                      .check = check_confirm,
                      .run = cmd_confirm});
    register_command({.name = QStringLiteral("donation blank"),
                      .usage = QStringLiteral("donation blank --pdf DATEI  Blanko-Spendenbestätigung"),
                      .needs_login = true,
                      .roles = rollen,
                      .valued = {QStringLiteral("pdf")},
                      .flags = {},
                      .check = check_blank,
                      .run = cmd_blank});
    register_command({.name = QStringLiteral("donation collective"),
                      .usage = QStringLiteral("donation collective --donor NAME --year JJJJ [--address T] [--birthdate "
                                     "TT.MM.JJJJ] --pdf DATEI  Jahres-Sammelbestätigung"),
                      .needs_login = true,
                      .roles = rollen,
                      .valued = {QStringLiteral("donor"), QStringLiteral("year"), QStringLiteral("address"),
                         QStringLiteral("birthdate"), QStringLiteral("pdf")},
                      .flags = {},
                      .check = check_collective,
                      .run = cmd_collective});
    // blank stands under flags because it takes no value; the other options of this command do.
    register_command({.name = QStringLiteral("donation sponsor"),
                      .usage = QStringLiteral("donation sponsor --company NAME --net BETRAG [--vat 0|10|13|20] [--service "
                                     "ART] [--company-address T] [--uid T] [--contact T] [--description T] [--from "
                                     "TT.MM.JJJJ] [--to TT.MM.JJJJ] --pdf DATEI | donation sponsor --blank --pdf DATEI"),
                      .needs_login = true,
                      .roles = rollen,
                      .valued = {QStringLiteral("company"), QStringLiteral("company-address"), QStringLiteral("uid"),
               QStringLiteral("contact"), QStringLiteral("service"), QStringLiteral("description"),
               QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("net"), QStringLiteral("vat"),
               QStringLiteral("pdf")},
                      .flags = {QStringLiteral("blank")},
                      .check = check_sponsor,
                      .run = cmd_sponsor});
}

} // namespace velmora::cli
