#include "bank_commands.h"

#include "bank/bank_import.h"
#include "cli_app.h"
#include "db/connection.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QFile>
#include <QFileInfo>

namespace velmora::cli {
namespace {

const QStringList kRollen{QStringLiteral("Admin"), QStringLiteral("Kassier")};

QByteArray datei_lesen(const QString &pfad) {
    QFileInfo info(pfad);
    if (!info.exists() || !info.isFile())
        throw InputError(QStringLiteral("Datei '%1' nicht gefunden.").arg(pfad));
    if (info.size() > bank::kMaxAuszugGroesse)
        throw InputError(QStringLiteral("Die Datei ist zu groß (%1 MB, höchstens %2 MB).")
                             .arg(info.size() / (1024 * 1024))
                             .arg(bank::kMaxAuszugGroesse / (1024 * 1024)));
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("Datei '%1' kann nicht gelesen werden: %2").arg(pfad, f.errorString()));
    return f.readAll();
}

int cmd_import(Context &ctx) {
    const Options &o = ctx.opts;
    const QString pfad = o.positional().first();
    const QByteArray daten = datei_lesen(pfad);
    bank::ImportOptionen opt;
    opt.probelauf = o.has(QStringLiteral("dry-run"));
    opt.fremdesKontoBestaetigt = o.has(QStringLiteral("fremdes-konto"));
    bank::ImportErgebnis e;
    try {
        e = bank::bank_import(ctx.user, daten, QFileInfo(pfad).fileName(), opt);
    } catch (const RechtError &) {
        throw;
    } catch (const InputError &err) {
        // the question the page asks, as a refusal with the way round it
        const bool fremd = err.message().startsWith(QStringLiteral("Der Kontoauszug ist für das Konto"));
        if (!fremd) throw;
        throw InputError(err.message() + QStringLiteral("\nNichts importiert. Mit --fremdes-konto trotzdem importieren."));
    }
    for (const QString &l : e.text()) out(l);
    return kDone;
}

int cmd_lines(Context &ctx) {
    require_recht(ctx.user, Recht::Finanzen);
    const bool offen = ctx.opts.has(QStringLiteral("open"));
    const auto zeilen = db_connection([&](Connection &c) { return bank::bank_zeilen(c, offen); });
    out(QStringLiteral("ID\tDatum\tBetrag\tGegenpartei\tIBAN\tReferenz/Text\tStatus"));
    for (const bank::BankZeile &z : zeilen) {
        const QString text = !z.referenz.isEmpty() ? z.referenz : !z.verwendungszweck.isEmpty() ? z.verwendungszweck : z.zusatzinfo;
        QString status = bank::status_text(z.status);
        if (!z.statusGrund.isEmpty()) status += QStringLiteral(" (%1)").arg(z.statusGrund);
        out(QStringList{QString::number(z.id), QDate::fromString(z.buchungsdatum, Qt::ISODate).toString("dd.MM.yyyy"),
                        format_eur(z.vorzeichenBetrag()), z.gegenName, z.gegenIban, text.simplified(), status}
                .join(u'\t'));
    }
    return kDone;
}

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
    register_command({.name = QStringLiteral("bank lines"),
                      .usage = QStringLiteral("bank lines [--open]   Kontoauszugszeilen (--open: nur offene)"),
                      .needs_login = true,
                      .roles = kRollen,
                      .valued = {},
                      .flags = {QStringLiteral("open")},
                      .check = argumente(0, 0, QStringLiteral("bank lines [--open]")),
                      .run = cmd_lines});
}

} // namespace velmora::cli
