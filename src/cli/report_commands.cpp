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
#include "db/config_store.h"
#include "db/connection.h"
#include "pdf_available.h"
#include "text_pdf.h"
#include "util/errors.h"

#include <QGuiApplication>
#include <QRegularExpression>

namespace velmora::cli {
namespace {

QStringList roles_for(const QString &key) {
    QStringList r;
    for (const QString &rolle : ALL_ROLES())
        if (role_may_open(rolle, key))
            r << rolle;
    return r;
}

/// The fiscal year of --wj LABEL or --year YYYY, else the current one.
WjRange period(Connection &conn, const Options &o) {
    if (o.has(QStringLiteral("wj")) && o.has(QStringLiteral("year")))
        throw UsageError{QStringLiteral("Bitte nur eine der Optionen --wj und --year angeben.")};
    if (o.has(QStringLiteral("year"))) {
        static const QRegularExpression re(QStringLiteral("^[0-9]{4}$"));
        const QString y = o.value(QStringLiteral("year")).trimmed();
        if (!re.match(y).hasMatch() || y.toInt() < 1900)
            throw InputError(QStringLiteral("Ungültiges Jahr: %1 (vierstellig, z.B. 2025)").arg(y));
        return wj_range_for_year(conn, y.toInt());
    }
    if (o.has(QStringLiteral("wj"))) {
        const QString label = o.value(QStringLiteral("wj")).trimmed();
        // the labels the chooser could ever show, far back and one ahead
        for (int offset = 1; offset >= -100; --offset) {
            const WjRange r = get_wj_range(conn, offset);
            if (wj_label(r) == label)
                return r;
        }
        throw InputError(QStringLiteral("Unbekanntes Wirtschaftsjahr: %1").arg(label));
    }
    return get_wj_range(conn, 0);
}

void print_lines(const QStringList &lines) {
    for (const QString &l : lines)
        out(l);
}

void require_no_positional(const Options &o, const QString &cmd) {
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("%1: unerwartetes Argument %2").arg(cmd, o.positional().first())};
}

void announce_text_pdf(const QString &wanted, const QString &written, const QString &what) {
    if (written == wanted)
        out(QStringLiteral("%1 als PDF exportiert: %2").arg(what, written));
    else
        out(QStringLiteral("Als Textdatei exportiert: %1").arg(written));
}

enum class Art { Ea, Vermoegen, Kassabuch, Bankbuch, Pruefbericht };

int run_report(Context &ctx, Art art, const QString &name) {
    Options o(ctx.args, {QStringLiteral("wj"), QStringLiteral("year"), QStringLiteral("pdf")});
    require_no_positional(o, QStringLiteral("report ") + name);
    const QString pdfPath = o.value(QStringLiteral("pdf"));
    if (o.has(QStringLiteral("pdf")) && pdfPath.trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --pdf braucht einen Dateinamen.")};

    QString vereinsname, label, von, bis;
    EaRechnung ea;
    Vermoegen verm;
    Buch buch;
    Pruefbericht pb;
    db_connection([&](Connection &c) {
        const WjRange r = period(c, o);
        vereinsname = get_config(c, QStringLiteral("vereinsname"), QString());
        label = wj_label(r);
        von = r.startIso();
        bis = r.endIso();
        if (!pdfPath.isEmpty() && (art == Art::Ea || art == Art::Pruefbericht))
            return; // the PDF writers read their own figures
        switch (art) {
        case Art::Ea:
            ea = ea_rechnung(c, von, bis);
            break;
        case Art::Vermoegen:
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

    if (pdfPath.isEmpty()) {
        switch (art) {
        case Art::Ea:
            print_lines(ea_rechnung_text(ea, vereinsname, label));
            break;
        case Art::Vermoegen:
            print_lines(vermoegen_text(verm, vereinsname));
            break;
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
        announce_text_pdf(pdfPath, export_buch_pdf(pdfPath, vereinsname, buch), buch.zahlungsart + QStringLiteral("buch"));
        break;
    }
    return kDone;
}

int cmd_export_bao(Context &ctx) {
    Options o(ctx.args, {QStringLiteral("wj"), QStringLiteral("year"), QStringLiteral("out")});
    require_no_positional(o, QStringLiteral("export bao"));
    const QString path = o.required(QStringLiteral("out"));
    if (path.trimmed().isEmpty())
        throw UsageError{QStringLiteral("Option --out braucht einen Dateinamen.")};
    const auto files = db_connection([&](Connection &c) {
        const WjRange r = period(c, o);
        return export_bao_csv(c, r.startIso(), r.endIso(), path, ctx.user.benutzername);
    });
    out(QStringLiteral("Export gem. §§131, 132 BAO erstellt:"));
    out(QString());
    out(QStringLiteral("Buchungen: %1").arg(files.first));
    out(QStringLiteral("Audit-Log: %1").arg(files.second));
    return kDone;
}

int cmd_stichprobe_draw(Context &ctx) {
    Options o(ctx.args, {QStringLiteral("wj"), QStringLiteral("year")});
    require_no_positional(o, QStringLiteral("stichprobe draw"));
    const auto drawn = db_connection([&](Connection &c) {
        const WjRange r = period(c, o);
        return stichprobe_ziehen(c, r.startIso(), r.endIso(), ctx.user.benutzername);
    });
    if (drawn.isEmpty()) {
        out(QStringLiteral("Keine Buchungen im gewählten Zeitraum."));
        return kDone;
    }
    out(stichprobe_ueberschrift(static_cast<int>(drawn.size())));
    for (const GezogeneBuchung &g : drawn)
        out(g.kartentext());
    return kDone;
}

} // namespace

void register_report_commands() {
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
        const Art art = r.art;
        register_command({QStringLiteral("report ") + word,
                          QStringLiteral("report %1 [--wj LABEL | --year JJJJ] [--pdf DATEI]  %2")
                              .arg(word, QString::fromUtf8(r.usage)),
                          true, roles_for(QString::fromLatin1(r.key)),
                          [art, word](Context &ctx) { return run_report(ctx, art, word); }});
    }
    register_command({QStringLiteral("export bao"),
                      QStringLiteral("export bao [--wj LABEL | --year JJJJ] --out DATEI  BAO-Datenexport (zwei CSV-Dateien)"),
                      true, roles_for(QStringLiteral("ea_rechnung")), cmd_export_bao});
    register_command({QStringLiteral("stichprobe draw"),
                      QStringLiteral("stichprobe draw [--wj LABEL | --year JJJJ]  10 zufällige Buchungen ziehen"), true,
                      roles_for(QStringLiteral("stichprobe")), cmd_stichprobe_draw});

    // PDF output needs the GUI layer; it runs on the offscreen platform so
    // that no display is needed.
    set_app_factory([](int &argc, char **argv) -> std::unique_ptr<QCoreApplication> {
        bool pdf = false;
        for (int i = 1; i < argc; ++i) {
            const QByteArray a(argv[i]);
            pdf = pdf || a == "--pdf" || a.startsWith("--pdf=") || (a == "pdf" && i > 1 && QByteArray(argv[i - 1]) == "invoice") ||
                  (a == "pdf" && i > 1 && QByteArray(argv[i - 1]) == "tax");
        }
        if (!pdf)
            return std::make_unique<QCoreApplication>(argc, argv);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // standard error carries the command's messages only
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &where, const QString &msg) {
            if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
                return;
            if (previous)
                previous(type, where, msg);
        });
        return std::make_unique<QGuiApplication>(argc, argv);
    });
}

} // namespace velmora::cli
