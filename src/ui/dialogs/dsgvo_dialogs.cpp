/*
 * Runs two jobs on members' data through message boxes: the full CSV export, and the deletion or
 * anonymisation of one member. Database work sits in db_connection() inside books::guarded(), and
 * a false result from the guard ends the job at once. Results leave the lambdas through local
 * variables captured by reference, so they are read after the guard has reported success. The
 * deletion first checks and describes, then asks, and opens a second connection for the change, so
 * none is held while the question is open.
 */
#include "dialogs/dsgvo_dialogs.h"

#include "files/backup.h"

#include "db/connection.h"
#include "export/datenexport.h"
#include "kit/desktop.h"
#include "kit/progress.h"
#include "pages/books/ui_common.h"
#include "util/heute.h"

#include <QDate>

namespace velmora {

// An empty folder means the choice was cancelled, and nothing is started.
void show_export_dialog(QWidget *parent, const UserRecord &user) {
    const QString dir = desktop().chooseFolder(parent, QStringLiteral("Exportordner wählen"));
    if (dir.isEmpty())
        return;
    // a large book takes a while: the step on view, and "Abbrechen", which
    // takes every file of this export away again
    Fortschritt progress(parent, QStringLiteral("Vollständiger Datenexport"), QStringLiteral("exportFortschritt"));
    // Passes the return value of melde() back to the export, which calls this at its steps.
    // Capturing `progress` by reference works because the export finishes within this function.
    const auto fortschritt = [&progress](int schritt, int schritte, const QString &text) {
        return progress.melde(schritt, schritte, text);
    };
    CsvExportErgebnis r;
    const bool ran = books::guarded(
        parent, [&] { r = db_connection([&](Connection &c) { return export_all_csv(c, user, dir, true, fortschritt); }); });
    // Closed before the outcome is looked at, so no result box opens beside the progress window,
    // whichever way the export ended.
    progress.schliessen();
    if (!ran)
        return;
    // Asked before ok(), so that a cancelled export gets an information box and not the error box.
    if (r.abgebrochen) {
        books::show_info(parent, QStringLiteral("Export abgebrochen"), r.error);
        return;
    }
    if (!r.ok()) {
        books::show_error(parent, QStringLiteral("Export fehlgeschlagen"), r.error);
        return;
    }
    // The folder is filled in last: a percent sign in its path can then not be taken for one of
    // the other places.
    books::show_info(parent, QStringLiteral("Export abgeschlossen"),
                     QStringLiteral("Datenexport erfolgreich!\n\nTabellen: %1\nDatensätze: %2\nOrdner: %3\n\n"
                                    "Passwort-Hashes wurden maskiert.")
                         .arg(r.tabellen.size())
                         .arg(r.total_rows)
                         .arg(dir));
}

bool show_delete_mitglied_dialog(QWidget *parent, qint64 mitglied_id, const UserRecord &user) {
    LoeschPruefung p;
    QString name, umfang;
    bool gefunden = false;
    if (!books::guarded(parent, [&] {
            db_connection([&](Connection &c) {
                // The check has to come first, since its answer, negated, tells dsgvo_umfang()
                // which case to describe: true where deletion is refused and anonymisation will be
                // offered.
                p = check_deletion_eligibility(c, mitglied_id, heute());
                Query q = c.query(QStringLiteral("SELECT vorname, nachname FROM mitglieder WHERE id = ?"), {mitglied_id});
                // No row leaves `gefunden` false, and the error box below follows. With a row,
                // "Anna" and "Berg" give the name "Anna Berg".
                if (q.next()) {
                    gefunden = true;
                    name = q.text(0) + u' ' + q.text(1);
                    // what goes and what stays, for the answer the user gives
                    umfang = dsgvo_umfang(c, mitglied_id, !p.can_delete);
                }
            });
        }))
        return false;
    if (!gefunden) {
        books::show_error(parent, QStringLiteral("Fehler"), QStringLiteral("Mitglied nicht gefunden."));
        return false;
    }
    const QString q = QStringLiteral("\"%1\"").arg(name);
    // This branch returns on every path, so everything after it deals with a member who cannot be
    // deleted yet.
    if (p.can_delete) {
        if (!books::ask_yes_no(parent, QStringLiteral("Mitglied löschen (DSGVO Art. 17)"),
                               QStringLiteral("Mitglied ") + q +
                                   QStringLiteral(" und ALLE zugehörigen Daten\n(Rechnungen, PRAE-Daten) unwiderruflich "
                                                  "löschen?\n\n") +
                                   umfang + QStringLiteral("\n\nDiese Aktion kann NICHT rückgängig gemacht werden!")))
            return false;
        LoeschErgebnis r;
        if (!books::guarded(parent, [&] {
                r = db_connection([&](Connection &c) { return delete_mitglied(c, user, mitglied_id, heute()); });
            }))
            return false;
        // What delete_mitglied() reports decides the box and the return value, not the earlier
        // check.
        if (r.success)
            books::show_info(parent, QStringLiteral("Gelöscht"), r.message);
        else
            books::show_error(parent, QStringLiteral("Fehler"), r.message);
        return r.success;
    }
    QString text = QStringLiteral("Mitglied ") + q + QStringLiteral(" kann derzeit nicht vollständig gelöscht werden:\n\n");
    // One bullet per reason: two reasons A and B become "• A" and "• B" on separate lines.
    QStringList lines;
    for (const QString &r : p.reasons)
        lines << QStringLiteral("• ") + r;
    text += lines.join(u'\n');
    // The date arrives in ISO form and is shown the German way: "2031-12-31" becomes "31.12.2031".
    text += QStringLiteral("\n\nFrüheste vollständige Löschung: %1")
                .arg(QDate::fromString(p.earliest_deletion, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")));
    text += QStringLiteral("\n\nMöchten Sie stattdessen die personenbezogenen Daten\nanonymisieren? (Name, Adresse, etc. "
                           "werden entfernt,\nBuchhaltungsdaten bleiben für BAO erhalten)");
    text += QStringLiteral("\n\n") + umfang;
    if (!books::ask_yes_no(parent, QStringLiteral("DSGVO – Anonymisierung"), text))
        return false;
    // Stays false unless anonymize_mitglied() returns true, so a refusal is reported as an error
    // and the caller learns that nothing was changed.
    bool ok = false;
    if (!books::guarded(parent, [&] {
            ok = db_connection([&](Connection &c) { return anonymize_mitglied(c, user, mitglied_id); });
        }))
        return false;
    if (ok)
        books::show_info(parent, QStringLiteral("Anonymisiert"),
                         QStringLiteral("Personenbezogene Daten von ") + q + QStringLiteral(" wurden anonymisiert."));
    else
        books::show_error(parent, QStringLiteral("Fehler"), QStringLiteral("Anonymisierung fehlgeschlagen."));
    return ok;
}

} // namespace velmora
