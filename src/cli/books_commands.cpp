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
#include "db/connection.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QTextStream>

#include <cstdio>

namespace velmora::cli {
namespace {

void print_table(const QStringList &headings, const QList<QStringList> &rows, const QString &countLine) {
    out(headings.join(u'\t'));
    for (const auto &r : rows)
        out(r.join(u'\t'));
    out(countLine);
}

int cmd_booking_add(Context &ctx) {
    Options o(ctx.args, {"kind", "amount", "date", "account", "payment", "text", "belegnr", "project", "note", "koest-befreit"});
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(o.positional().first())};
    const QString kind = o.required("kind").toLower();
    if (kind != QStringLiteral("einnahme") && kind != QStringLiteral("ausgabe"))
        throw UsageError{QStringLiteral("--kind muss einnahme oder ausgabe sein.")};
    const QString koest = o.value("koest-befreit");
    if (o.has("koest-befreit") && koest != QStringLiteral("0") && koest != QStringLiteral("1"))
        throw UsageError{QStringLiteral("--koest-befreit muss 0 oder 1 sein.")};
    BuchungInput in;
    in.art = kind == QStringLiteral("einnahme") ? QStringLiteral("Einnahme") : QStringLiteral("Ausgabe");
    in.betrag = o.required("amount");
    in.datumText = o.required("date");
    const QString kontonr = o.required("account");
    const QString zahlungsart = o.required("payment");
    in.beschreibung = o.value("text");
    in.notiz = o.value("note");
    const QString projekt = o.value("project", KEIN_PROJEKT);
    db_connection([&](Connection &c) {
        // the account number names the account; names stand for payment type
        // and project; what names nothing is refused by the booking's checks
        in.kontoId = choice_id_for_kontonr(ea_konto_choices(c, in.art), kontonr);
        for (const Auswahl &z : zahlungsart_auswahl(c))
            if (z.name == zahlungsart)
                in.zahlungsartId = z.id;
        if (!projekt.isEmpty() && projekt != KEIN_PROJEKT) {
            in.projektId = -1;
            for (const Auswahl &p : aktive_projekt_auswahl(c))
                if (p.name == projekt)
                    in.projektId = p.id;
        }
        in.belegnr = o.has("belegnr") ? o.value("belegnr") : naechste_belegnr(c);
        in.koestBefreit = o.has("koest-befreit") ? koest == QStringLiteral("1") : koest_befreit_default(c);
    });
    const GespeicherteBuchung b = save_buchung(ctx.user, in);
    out(buchung_feedback(b));
    return kDone;
}

int cmd_transfer_add(Context &ctx) {
    Options o(ctx.args, {"from", "to", "amount", "date", "text", "belegnr"});
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(o.positional().first())};
    UmbuchungInput in;
    const QString von = o.required("from"), an = o.required("to");
    in.betrag = o.required("amount");
    in.datum = o.required("date");
    in.beschreibung = o.value("text");
    db_connection([&](Connection &c) {
        const QList<KontoChoice> choices = um_konto_choices(c);
        in.vonId = choice_id_for_kontonr(choices, von);
        in.anId = choice_id_for_kontonr(choices, an);
        in.belegnr = o.has("belegnr") ? o.value("belegnr") : naechste_belegnr(c, QStringLiteral("UM"));
    });
    const GespeicherteBuchung b = save_umbuchung(ctx.user, in);
    out(umbuchung_feedback(b));
    return kDone;
}

int cmd_attach(Context &ctx) {
    Options o(ctx.args, {});
    const QStringList pos = o.positional();
    if (pos.size() < 2)
        throw UsageError{QStringLiteral("Aufruf: attach BELEGNR DATEI...")};
    const QString nr = pos.first().trimmed();
    const qint64 id = db_connection([&](Connection &c) { return buchung_id_for_belegnr(c, nr); });
    if (id == 0)
        throw InputError(QStringLiteral("Keine Buchung '%1'").arg(nr));
    int failed = 0;
    const int n = attach_belege(ctx.user, id, pos.mid(1), [&](const QString &, const QString &error) {
        ++failed;
        err(QStringLiteral("Beleg konnte nicht kopiert werden:\n%1").arg(error));
    });
    out(QStringLiteral("%1 Beleg(e) an Buchung %2 angehängt.").arg(QString::number(n), nr));
    return failed == 0 ? kDone : kOther;
}

int cmd_journal(Context &ctx) {
    Options o(ctx.args, {"wj", "year", "type"});
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(o.positional().first())};
    if (o.has("wj") && o.has("year"))
        throw UsageError{QStringLiteral("--wj und --year schließen einander aus.")};
    const QString type = o.value("type", QStringLiteral("alle")).toLower();
    QString typ;
    if (type == QStringLiteral("alle"))
        typ = QStringLiteral("Alle");
    else if (type == QStringLiteral("ea"))
        typ = QStringLiteral("E/A");
    else if (type == QStringLiteral("um"))
        typ = QStringLiteral("Umbuchungen");
    else
        throw UsageError{QStringLiteral("--type muss alle, ea oder um sein.")};
    QList<BuchungsZeile> rows;
    db_connection([&](Connection &c) {
        WjRange range = get_wj_range(c);
        if (o.has("year")) {
            bool ok = false;
            const int jahr = o.value("year").toInt(&ok);
            if (!ok || jahr < 1900 || jahr > 9999)
                throw UsageError{QStringLiteral("--year erwartet ein Jahr (JJJJ).")};
            range = wj_range_for_year(c, jahr);
        } else if (o.has("wj")) {
            bool found = false;
            for (int offset = -5; offset <= 1 && !found; ++offset) {
                const WjRange r = get_wj_range(c, offset);
                if (wj_label(r) == o.value("wj")) {
                    range = r;
                    found = true;
                }
            }
            if (!found)
                throw InputError(QStringLiteral("Unbekanntes Wirtschaftsjahr: %1").arg(o.value("wj")));
        }
        rows = journal_rows(c, range.startIso(), range.endIso(), typ);
    });
    QList<QStringList> cells;
    for (const auto &r : rows)
        cells << journal_cells(r);
    print_table({"Datum", "Beleg-Nr.", "", "Konto", "Gegenkonto", "Beschreibung", "Projekt", "Betrag", "Zahlung", "📎"}, cells,
                journal_count_line(static_cast<int>(rows.size())));
    return kDone;
}

int cmd_search(Context &ctx) {
    Options o(ctx.args, {"from", "to"});
    if (o.positional().size() > 1)
        throw UsageError{QStringLiteral("search erwartet höchstens einen Suchbegriff.")};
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

int cmd_storno(Context &ctx) {
    Options o(ctx.args, {}, {"yes"});
    if (o.positional().size() != 1)
        throw UsageError{QStringLiteral("Aufruf: storno BELEGNR [--yes]")};
    const QString nr = o.positional().first().trimmed();
    if (nr.isEmpty())
        throw UsageError{QStringLiteral("Beleg-Nr. fehlt.")};
    require_recht(ctx.user, Recht::Stornieren);
    if (!o.has("yes")) {
        const StornoKandidat k = db_connection([&](Connection &c) { return find_storno_kandidat(c, nr); });
        err(storno_frage(k));
        err(QStringLiteral("Stornieren? [j/N] "));
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        if (answer != QStringLiteral("j") && answer != QStringLiteral("ja")) {
            err(QStringLiteral("Nicht storniert."));
            return kRefused;
        }
    }
    const StornoKandidat k = storno_buchung(ctx.user, nr);
    out(storno_info(k));
    return kDone;
}

int cmd_opening(Context &ctx) {
    Options o(ctx.args, {"kassa", "bank"});
    if (!o.positional().isEmpty())
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(o.positional().first())};
    const Eroeffnung e = save_opening(ctx.user, o.required("kassa"), o.required("bank"));
    out(opening_info(e));
    return kDone;
}

} // namespace

void register_books_commands() {
    const QStringList adminKassier = roles_with(Recht::Stornieren);
    register_command({"booking add",
                      "booking add --kind einnahme|ausgabe --amount BETRAG --date TT.MM.JJJJ --account KONTONR "
                      "--payment NAME [--text T] [--belegnr NR] [--project NAME] [--note T] [--koest-befreit 0|1]",
                      true, roles_for_page("buchung"), cmd_booking_add});
    register_command({"transfer add",
                      "transfer add --from KONTONR --to KONTONR --amount BETRAG --date TT.MM.JJJJ [--text T] [--belegnr NR]",
                      true, roles_for_page("umbuchung"), cmd_transfer_add});
    register_command({"attach", "attach BELEGNR DATEI...     Belege an eine Buchung anhängen", true,
                      roles_for_page("journal"), cmd_attach});
    register_command({"journal", "journal [--wj BEZEICHNUNG | --year JJJJ] [--type alle|ea|um]", true,
                      roles_for_page("journal"), cmd_journal});
    register_command({"search", "search [BEGRIFF] [--from TT.MM.JJJJ] [--to TT.MM.JJJJ]", true, roles_for_page("suche"),
                      cmd_search});
    register_command({"storno", "storno BELEGNR [--yes]      Buchung stornieren", true, adminKassier, cmd_storno});
    register_command({"opening", "opening --kassa BETRAG --bank BETRAG   Eröffnungssaldo erfassen", true,
                      roles_with(Recht::Eroeffnung), cmd_opening});
}

} // namespace velmora::cli
