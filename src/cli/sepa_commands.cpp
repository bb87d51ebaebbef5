/*
 * Turns the three mandate commands into calls of the SEPA mandate functions. Each handler checks
 * the number of positional arguments first, converts the typed options, and passes ctx.user on to
 * the function that creates, lists or revokes. Input that cannot be converted leaves the handler
 * as an exception, so the success line and kDone come only after the call has returned.
 */
#include "sepa_commands.h"

#include "cli_app.h"
#include "cli_table.h"
#include "db/connection.h"
#include "db/formats.h"
#include "mitglieder/mitglieder.h"
#include "sepa/mandate.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

namespace velmora::cli {
namespace {

// The text has to come back from parse_datum in ISO form, such as 2025-03-05 for 05.03.2025,
// because QDate reads it with Qt::ISODate. A missing option is left to required().
QDate datum_option(const Options &o, const QString &name) {
    return QDate::fromString(parse_datum(o.required(name)), Qt::ISODate);
}

// An id of 0 means that the number is unknown and ends in an InputError, so callers do not have to
// test for it. The list command relies on this, as it uses 0 itself for a list without --member.
qint64 mitglied_aus(Connection &c, const QString &nr) {
    const qint64 id = mitglied_id_fuer_nr(c, nr.trimmed());
    if (id == 0)
        throw InputError(QStringLiteral("Kein Mitglied mit der Nummer %1.").arg(nr.trimmed()));
    return id;
}

int cmd_mandate_add(Context &ctx) {
    const Options &o = ctx.opts;
    o.expect_positional(0, 0, QStringLiteral("mandate add --member MNR --signed TT.MM.JJJJ --iban IBAN ..."));
    MandatInput in;
    in.unterschrieben = datum_option(o, QStringLiteral("signed"));
    in.iban = o.required(QStringLiteral("iban"));
    in.bic = o.value(QStringLiteral("bic"));
    in.name = o.value(QStringLiteral("name"));
    in.referenz = o.value(QStringLiteral("reference"));
    // Without --sequence the default of MandatInput stays in place; a word that sequenz_aus_text
    // does not know is a usage error.
    if (o.has(QStringLiteral("sequence"))) {
        const std::optional<Sequenz> s = sequenz_aus_text(o.value(QStringLiteral("sequence")));
        if (!s)
            throw UsageError{QStringLiteral("--sequence nimmt first, recurrent, final oder one-off.")};
        in.sequenz = *s;
    }
    in.mitgliedId = db_connection([&](Connection &c) { return mitglied_aus(c, o.required(QStringLiteral("member"))); });
    const qint64 id = mandat_anlegen(ctx.user, in);
    // The reference is read back by id, since without --reference it is formed while the mandate
    // is stored and in.referenz is no use for the message.
    const QString ref = db_connection([id](Connection &c) {
        return c.scalar(QStringLiteral("SELECT referenz FROM sepa_mandate WHERE id = ?"), {id}).toString();
    });
    out(QStringLiteral("✅ SEPA-Mandat %1 angelegt").arg(ref));
    return kDone;
}

int cmd_mandate_list(Context &ctx) {
    const Options &o = ctx.opts;
    o.expect_positional(0, 0, QStringLiteral("mandate list [--member MNR]"));
    const QList<Mandat> list = db_connection([&](Connection &c) {
        const qint64 m = o.has(QStringLiteral("member")) ? mitglied_aus(c, o.value(QStringLiteral("member"))) : 0;
        return mandate(ctx.user, c, m);
    });
    out(QStringLiteral("Referenz\tMitglied\tKontoinhaber\tIBAN\tUnterschrieben\tFolge\tStatus"));
    for (const Mandat &m : list)
        print_row({m.referenz, m.mitgliedsnr, m.name, m.iban, m.unterschrieben.toString(QStringLiteral("dd.MM.yyyy")),
                   sequenz_text(m.sequenz), mandat_status_text(m)});
    out(QStringLiteral("%1 Mandat(e)").arg(list.size()));
    return kDone;
}

int cmd_mandate_revoke(Context &ctx) {
    const Options &o = ctx.opts;
    o.expect_positional(1, 1, QStringLiteral("mandate revoke REFERENZ --date TT.MM.JJJJ"));
    mandat_widerrufen(ctx.user, o.positional().first(), datum_option(o, QStringLiteral("date")));
    // The argument went to mandat_widerrufen as typed; it is trimmed here only for the message.
    out(QStringLiteral("✅ SEPA-Mandat %1 widerrufen").arg(o.positional().first().trimmed()));
    return kDone;
}

} // namespace

void register_sepa_commands() {
    // One role list, taken from Recht::Finanzen, serves the three commands.
    const QStringList roles = roles_with(Recht::Finanzen);
    register_command({.name = QStringLiteral("mandate add"),
                      .usage = QStringLiteral("mandate add --member MNR --signed TT.MM.JJJJ --iban IBAN [--bic BIC] "
                                              "[--name KONTOINHABER] [--reference REF] "
                                              "[--sequence first|recurrent|final|one-off]  SEPA-Mandat anlegen "
                                              "(Referenz sonst: Mitgliedsnummer-laufende Nummer)"),
                      .roles = roles,
                      .valued = {"member", "signed", "iban", "bic", "name", "reference", "sequence"},
                      .run = cmd_mandate_add});
    register_command({.name = QStringLiteral("mandate list"),
                      .usage = QStringLiteral("mandate list [--member MNR]  SEPA-Mandate mit Status"),
                      .roles = roles,
                      .valued = {"member"},
                      .run = cmd_mandate_list});
    register_command({.name = QStringLiteral("mandate revoke"),
                      .usage = QStringLiteral("mandate revoke REFERENZ --date TT.MM.JJJJ  SEPA-Mandat widerrufen"),
                      .roles = roles,
                      .valued = {"date"},
                      .run = cmd_mandate_revoke});
}

} // namespace velmora::cli
