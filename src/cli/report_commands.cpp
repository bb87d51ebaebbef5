/*
 * Prints the association's financial reports or writes them to files, exports the BAO data as two
 * CSV files, and draws, lists and marks sample bookings. A check function looks at the options
 * first; the handler then resolves the chosen period inside a database callback, gets its figures
 * for that range and prints or exports them. Registration also installs an application factory,
 * which reads the raw arguments and builds the GUI application only for runs that write a PDF.
 */
#include "report_commands.h"

#include "app/navigation.h"
#include "berichte/bao_export.h"
#include "berichte/ea_rechnung.h"
#include "berichte/kassabuch.h"
#include "berichte/pruefbericht.h"
#include "berichte/stichprobe.h"
#include "berichte/vermoegen.h"
#include "berichte_pdf.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "cli_app.h"
#include "db/settings.h"
#include "cli_table.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "pdf_available.h"
#include "text_pdf.h"
#include "util/errors.h"

#include <QGuiApplication>
#include <QRegularExpression>

namespace velmora::cli {
namespace {

// Shared by the five report commands. A blank --pdf has to be refused because run_report takes an
// empty path to mean screen output, so the report would be printed instead of saved.
void check_report(const Options &o) {
    o.expect_positional(0, 0, QString());
    check_period(o);
    if (o.has(QStringLiteral("pdf")) && o.value(QStringLiteral("pdf")).trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --pdf braucht einen Dateinamen.")};
}

// The writer returns the path it really wrote. If that equals the wanted path a PDF was made; any
// other path means the text fallback, and the message then names the file that exists.
void announce_text_pdf(const QString &wanted, const QString &written, const QString &what) {
    if (written == wanted)
        out(QStringLiteral("%1 als PDF exportiert: %2").arg(what, written));
    else
        out(QStringLiteral("Als Textdatei exportiert: %1").arg(written));
}

// Selects the figures and the output in run_report. Kassabuch and Bankbuch share their code and
// differ only in the payment type they ask for.
enum class Art { Ea, Vermoegen, Kassabuch, Bankbuch, Pruefbericht };

// Works in two steps: the database callback fills the figures, then the output is made after the
// callback has ended. Each switch covers all five kinds, so a new kind needs a case in all three.
int run_report(Context &ctx, Art art) {
    const Options &o = ctx.opts;
    const QString pdfPath = o.value(QStringLiteral("pdf"));

    // Declared outside the callback so that the results outlive it. Only the figures of the
    // requested kind are filled; the others stay at their defaults.
    QString vereinsname, label, von, bis;
    EaRechnung ea;
    Vermoegen verm;
    Buch buch;
    Pruefbericht pb;
    db_connection([&](Connection &c) {
        // Label, start and end come from the same range, so the heading cannot disagree with the
        // figures.
        const WjRange r = period(c, o);
        vereinsname = setting::VEREINSNAME.get(c);
        label = wj_label(r);
        von = r.startIso();
        bis = r.endIso();
        // Has to stand after the name, label and dates are set, since the PDF writers below
        // receive them. The return leaves only the callback, not run_report.
        if (!pdfPath.isEmpty() && (art == Art::Ea || art == Art::Pruefbericht))
            return; // the PDF writers read their own figures
        switch (art) {
        case Art::Ea:
            ea = ea_rechnung(c, von, bis);
            break;
        case Art::Vermoegen:
            // Assets are stated as of the last day of the period, so the start date plays no part.
            verm = vermoegen(c, bis);
            break;
        case Art::Kassabuch:
            buch = kassabuch(c, QStringLiteral("Kassa"), von, bis);
            break;
        case Art::Bankbuch:
            buch = kassabuch(c, QStringLiteral("Bank"), von, bis);
            break;
        case Art::Pruefbericht:
            pb = pruefbericht(c, von, bis);
            break;
        }
    });

    // check_report has ruled out a blank --pdf, so an empty path here means the option was not
    // given.
    if (pdfPath.isEmpty()) {
        switch (art) {
        case Art::Ea:
            print_lines(ea_rechnung_text(ea, vereinsname, label));
            break;
        case Art::Vermoegen:
            print_lines(vermoegen_text(verm, vereinsname));
            break;
        // One printer serves both books because the loaded data already says which payment type it
        // covers.
        case Art::Kassabuch:
        case Art::Bankbuch:
            print_lines(buch_text(buch, vereinsname));
            break;
        case Art::Pruefbericht:
            print_lines(pruefbericht_text(pb, vereinsname, label));
            break;
        }
        return kDone;
    }

    // The first two kinds have no text fallback and throw when PDF output is unavailable. The
    // others may end up as a text file, which announce_text_pdf reports.
    switch (art) {
    case Art::Ea:
        if (!_pdf_available())
            throw VereinError(QStringLiteral("PDF-Ausgabe ist nicht verfügbar."));
        export_ea_rechnung_pdf(pdfPath, vereinsname, label, von, bis);
        out(QStringLiteral("E/A-Rechnung als PDF exportiert: %1").arg(pdfPath));
        break;
    case Art::Pruefbericht:
        if (!_pdf_available())
            throw VereinError(QStringLiteral("PDF-Ausgabe ist nicht verfügbar."));
        export_pruefbericht_pdf(pdfPath, vereinsname, label, von, bis);
        out(QStringLiteral("Prüfbericht als PDF exportiert: %1").arg(pdfPath));
        break;
    case Art::Vermoegen:
        announce_text_pdf(pdfPath, write_vermoegen_pdf(pdfPath, verm, vereinsname), QStringLiteral("Vermögensübersicht"));
        break;
    case Art::Kassabuch:
    case Art::Bankbuch:
        // The title is built from the payment type: "Kassa" gives "Kassabuch", "Bank" gives
        // "Bankbuch".
        announce_text_pdf(pdfPath, export_buch_pdf(pdfPath, vereinsname, buch), buch.zahlungsart + QStringLiteral("buch"));
        break;
    }
    return kDone;
}

// Demands --out and refuses a blank one, which lets cmd_export_bao read the option without testing
// it again.
void check_export_bao(const Options &o) {
    o.expect_positional(0, 0, QString());
    check_period(o);
    if (o.required(QStringLiteral("out")).trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --out braucht einen Dateinamen.")};
}

// One --out path yields two files. The export returns both names as a pair, bookings first and
// audit log second, and they are printed because they need not equal what the user typed.
int cmd_export_bao(Context &ctx) {
    const Options &o = ctx.opts;
    const QString path = o.value(QStringLiteral("out"));
    const auto files = db_connection([&](Connection &c) {
        const WjRange r = period(c, o);
        return export_bao_csv(ctx.user, c, r.startIso(), r.endIso(), path);
    });
    out(QStringLiteral("Export gem. §§131, 132 BAO erstellt:"));
    out(QString());
    out(QStringLiteral("Buchungen: %1").arg(files.first));
    out(QStringLiteral("Audit-Log: %1").arg(files.second));
    return kDone;
}

// For draw and list, which take nothing but a period.
void check_period_only(const Options &o) {
    o.expect_positional(0, 0, QString());
    check_period(o);
}

// Draws samples from the period and prints one line for each.
int cmd_stichprobe_draw(Context &ctx) {
    const Options &o = ctx.opts;
    const auto drawn = db_connection([&](Connection &c) {
        const WjRange r = period(c, o);
        return stichprobe_ziehen(ctx.user, c, r.startIso(), r.endIso());
    });
    // A period without bookings is a normal outcome, so the exit code is still kDone.
    if (drawn.isEmpty()) {
        out(QStringLiteral("Keine Buchungen im gewählten Zeitraum."));
        return kDone;
    }
    // size() is wider than int in Qt 6, hence the explicit cast.
    out(stichprobe_ueberschrift(static_cast<int>(drawn.size())));
    for (const GezogeneBuchung &g : drawn)
        out(cell_text(g.kartentext()));
    return kDone;
}

// Only reads, so ctx.user is not passed on. The cells of a row must come in the same order as the
// headings from stichprobe_spalten().
int cmd_stichprobe_list(Context &ctx) {
    const QList<StichprobeZeile> rows = db_connection([&](Connection &c) {
        const WjRange r = period(c, ctx.opts);
        return stichprobe_liste(c, r.startIso(), r.endIso());
    });
    QList<QStringList> cells;
    for (const StichprobeZeile &z : rows)
        cells << z.cells();
    print_table(stichprobe_spalten(), cells, QStringLiteral("%1 Stichproben").arg(rows.size()));
    return kDone;
}

// Validates and converts in one go: " Fehler " gives false, "OK" gives true, "okay" throws. Both
// the check and the handler call it, so they cannot read the option differently.
bool mark_ok(const Options &o) {
    const QString result = o.value(QStringLiteral("result")).trimmed().toLower();
    if (result != QStringLiteral("ok") && result != QStringLiteral("fehler"))
        throw UsageError{QStringLiteral("--result muss ok oder fehler sein.")};
    return result == QStringLiteral("ok");
}

// Settles everything about mark that needs no database.
void check_stichprobe_mark(const Options &o) {
    o.expect_positional(1, 1, QStringLiteral("stichprobe mark BELEGNR --result ok|fehler [--note T]"));
    // Asked for first, so that a missing option is reported as missing and not as a wrong value.
    o.required(QStringLiteral("result"));
    // The note is mandatory only for fehler; with ok it may be left out.
    if (!mark_ok(o) && o.value(QStringLiteral("note")).trimmed().isEmpty())
        throw UsageError{QStringLiteral("--result fehler braucht --note mit der Beanstandung.")};
}

// Finds the sample through the booking's receipt number, then stores the result. The check has
// guaranteed exactly one argument, so first() has something to return.
int cmd_stichprobe_mark(Context &ctx) {
    const Options &o = ctx.opts;
    const QString nr = o.positional().first().trimmed();
    const bool ok = mark_ok(o);
    const qint64 id = db_connection([&](Connection &c) { return stichprobe_id_for_belegnr(c, nr); });
    // Id 0 means that no sample belongs to this number; only bookings with a sample can be marked.
    if (id == 0)
        throw InputError(QStringLiteral("Keine Stichprobe zur Buchung '%1'.").arg(nr));
    stichprobe_markieren(ctx.user, id, ok, o.value(QStringLiteral("note")));
    out(ok ? QStringLiteral("Als korrekt geprüft markiert ✓")
           : QStringLiteral("Beanstandung erfasst: %1").arg(cell_text(o.value(QStringLiteral("note")))));
    return kDone;
}

} // namespace

void register_report_commands() {
    // word is what the user types after "report", key the page whose roles may run it. Both are
    // plain ASCII, while usage has umlauts and is therefore read as UTF-8 below.
    struct R {
        const char *word;
        Art art;
        const char *key;
        const char *usage;
    };
    const R reports[] = {
        {"ea", Art::Ea, "ea_rechnung", "Einnahmen-Ausgaben-Rechnung"},
        {"vermoegen", Art::Vermoegen, "vermoegen", "Vermögensübersicht"},
        {"kassabuch", Art::Kassabuch, "kassabuch", "Kassabuch"},
        {"bankbuch", Art::Bankbuch, "bankbuch", "Bankbuch"},
        {"pruefbericht", Art::Pruefbericht, "pruefbericht", "Bericht für die Rechnungsprüfer"},
    };
    for (const R &r : reports) {
        const QString word = QString::fromLatin1(r.word);
        // Copied so that the lambda holds its own value: the table ends with this function, but
        // the command runs later.
        const Art art = r.art;
        register_command({.name = QStringLiteral("report ") + word,
                          .usage = QStringLiteral("report %1 [--wj BEZEICHNUNG | --year JJJJ] [--pdf DATEI]  %2")
                                       .arg(word, QString::fromUtf8(r.usage)),
                          .roles = roles_for_page(QString::fromLatin1(r.key)),
                          .valued = {QStringLiteral("wj"), QStringLiteral("year"), QStringLiteral("pdf")},
                          .check = check_report,
                          .run = [art](Context &ctx) { return run_report(ctx, art); }});
    }
    // Has no page key of its own and follows the roles of the ea_rechnung page.
    register_command({.name = QStringLiteral("export bao"),
                      .usage = QStringLiteral("export bao [--wj BEZEICHNUNG | --year JJJJ] --out DATEI  BAO-Datenexport (zwei CSV-Dateien)"),
                      .roles = roles_for_page(QStringLiteral("ea_rechnung")),
                      .valued = {QStringLiteral("wj"), QStringLiteral("year"), QStringLiteral("out")},
                      .check = check_export_bao,
                      .run = cmd_export_bao});
    // Draw, list and mark share one set of roles.
    const QStringList stichprobe = roles_for_page(QStringLiteral("stichprobe"));
    register_command({.name = QStringLiteral("stichprobe draw"),
                      .usage = QStringLiteral("stichprobe draw [--wj BEZEICHNUNG | --year JJJJ]  10 zufällige Buchungen ziehen"),
                      .roles = stichprobe,
                      .valued = {QStringLiteral("wj"), QStringLiteral("year")},
                      .check = check_period_only,
                      .run = cmd_stichprobe_draw});
    register_command({.name = QStringLiteral("stichprobe list"),
                      .usage = QStringLiteral("stichprobe list [--wj BEZEICHNUNG | --year JJJJ]  gezogene Stichproben und Ergebnisse"),
                      .roles = stichprobe,
                      .valued = {QStringLiteral("wj"), QStringLiteral("year")},
                      .check = check_period_only,
                      .run = cmd_stichprobe_list});
    register_command({.name = QStringLiteral("stichprobe mark"),
                      .usage = QStringLiteral("stichprobe mark BELEGNR --result ok|fehler [--note T]  Stichprobe als geprüft markieren"),
                      .roles = stichprobe,
                      .valued = {QStringLiteral("result"), QStringLiteral("note")},
                      .check = check_stichprobe_mark,
                      .run = cmd_stichprobe_mark});

    // PDF output needs the GUI layer; it runs on the offscreen platform so
    // that no display is needed.
    set_app_factory([](int &argc, char **argv) -> std::unique_ptr<QCoreApplication> {
        // Raw argv is searched because the kind of application must be settled before one exists.
        // "--pdf", "--pdf=x.pdf", "invoice pdf" and "tax pdf" count, while "pdf" after another
        // word does not. The i > 1 test keeps the program name from being taken for the word
        // before it.
        bool pdf = false;
        for (int i = 1; i < argc; ++i) {
            const QByteArray a(argv[i]);
            pdf = pdf || a == "--pdf" || a.startsWith("--pdf=") || (a == "pdf" && i > 1 && QByteArray(argv[i - 1]) == "invoice") ||
                  (a == "pdf" && i > 1 && QByteArray(argv[i - 1]) == "tax");
        }
        if (!pdf)
            return std::make_unique<QCoreApplication>(argc, argv);
        // Must be set before QGuiApplication is constructed, which reads it then. A platform
        // chosen by the user is left alone.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // standard error carries the command's messages only
        static QtMessageHandler previous = nullptr;
        // Installed before the application is built so that messages from its start pass through
        // too. A lambda without captures is needed for the function pointer, which is why previous
        // is static.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &where, const QString &msg) {
            if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
                return;
            // previous is still null until the install call has returned.
            if (previous)
                previous(type, where, msg);
        });
        // argc is handed on by reference, as Qt keeps referring to it for the life of the
        // application.
        return std::make_unique<QGuiApplication>(argc, argv);
    });
}

} // namespace velmora::cli
