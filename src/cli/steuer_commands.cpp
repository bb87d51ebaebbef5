/*
 * Registers three console commands that load a year's or a quarter's tax figures for the logged-in
 * user and print them as text or write them to a PDF. Each handler rejects stray positional
 * arguments, reads its options, loads the data and only then gives output, so a mistake in the
 * call is reported before any tax data is read. Such mistakes are thrown as UsageError, missing
 * PDF support as VereinError.
 */
#include "steuer_commands.h"

#include "app/navigation.h"
#include "cli_app.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "pdf_available.h"
#include "steuer/steuer.h"
#include "steuer_pdf.h"
#include "util/errors.h"

#include <QDate>
#include <QRegularExpression>

namespace velmora::cli {
namespace {

void no_positional(const Options &o) {
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(o.positional().first())};
}

QString datei_option(const Options &o, const QString &name) {
    const QString path = o.required(name);
    // A name made only of blanks counts as missing, but a usable name is returned untrimmed, so
    // blanks around it stay part of the path.
    if (path.trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --%1 braucht einen Dateinamen.").arg(name)};
    return path;
}

// Has to run before an export function is called; the exception ends the command before a file is
// touched.
void pdf_noetig() {
    if (!_pdf_available()) throw VereinError(QStringLiteral("PDF-Ausgabe ist nicht verfügbar."));
}

int cmd_tax(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    for (const QString &l : steuer_text(steuer_daten(ctx.user, year_or_current(o))))
        out(l);
    return kDone;
}

int cmd_tax_pdf(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    const int jahr = year_or_current(o);
    const QString path = datei_option(o, QStringLiteral("out"));
    const SteuerDaten d = steuer_daten(ctx.user, jahr);
    pdf_noetig();
    export_steuer_uebersicht_pdf(path, d);
    out(QStringLiteral("Steuer-Übersicht %1 exportiert:\n%2").arg(jahr).arg(path));
    return kDone;
}

int cmd_tax_uva(Context &ctx) {
    const Options &o = ctx.opts;
    no_positional(o);
    // Without this check year_or_current would accept a call with no year, as it does for the
    // other two commands.
    if (!o.has(QStringLiteral("year"))) throw UsageError{QStringLiteral("Option --year fehlt.")};
    const int jahr = year_or_current(o);
    const QString q = o.required(QStringLiteral("quarter")).trimmed();
    // Exactly one digit from 1 to 4 passes, so toInt below cannot fail. The option was trimmed
    // first: " 2 " is accepted, "5" and "12" are not.
    static const QRegularExpression re(QStringLiteral("^[1-4]$"));
    if (!re.match(q).hasMatch()) throw UsageError{QStringLiteral("--quarter erwartet 1, 2, 3 oder 4.")};
    const QString path = datei_option(o, QStringLiteral("pdf"));
    const QuartalDaten d = quartal_daten(ctx.user, jahr, q.toInt());
    // The club name is not part of QuartalDaten, so it is read separately and handed to the
    // export; "Mein Verein" stands in when none is configured.
    const QString verein = db_connection([](Connection &c) {
        return get_config(c, QStringLiteral("vereinsname"), QStringLiteral("Mein Verein"));
    });
    pdf_noetig();
    export_uva_pdf(path, d, verein);
    out(QStringLiteral("UVA Q%1 %2 exportiert:\n%3").arg(d.quartal).arg(jahr).arg(path));
    return kDone;
}

} // namespace

void register_steuer_commands() {
    // The roles come from the navigation rule for the "steuer" page, so the commands and the page
    // admit the same roles. The list is built once and shared by all three commands.
    QStringList roles;
    for (const QString &rolle : ALL_ROLES())
        if (role_may_open(rolle, QStringLiteral("steuer"))) roles << rolle;
    register_command({.name = QStringLiteral("tax"),
                      .usage = QStringLiteral("tax [--year JJJJ]  Steuer-Übersicht (KöSt/USt) eines Wirtschaftsjahres"),
                      .needs_login = true,
                      .roles = roles,
                      .valued = {QStringLiteral("year")},
                      .flags = {},
                      .check = check_period,
                      .run = cmd_tax});
    register_command({.name = QStringLiteral("tax pdf"),
                      .usage = QStringLiteral("tax pdf [--year JJJJ] --out DATEI  Steuer-Übersicht als PDF"),
                      .needs_login = true,
                      .roles = roles,
                      .valued = {QStringLiteral("year"), QStringLiteral("out")},
                      .flags = {},
                      .check = check_period,
                      .run = cmd_tax_pdf});
    register_command({.name = QStringLiteral("tax uva"),
                      .usage = QStringLiteral("tax uva --year JJJJ --quarter 1-4 --pdf DATEI  USt-Voranmeldung (UVA) als PDF"),
                      .needs_login = true,
                      .roles = roles,
                      .valued = {QStringLiteral("year"), QStringLiteral("quarter"), QStringLiteral("pdf")},
                      .flags = {},
                      .check = check_period,
                      .run = cmd_tax_uva});
}

} // namespace velmora::cli
