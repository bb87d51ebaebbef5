// Renders the program's dialogs and every built page to PNG files, with the
// example data of the first-run wizard and one user per role.
//
//   velmoraverein-screenshots --screenshots DIR
//
// Runs on the offscreen platform unless another one is chosen.

#include "app/crash_report.h"
#include "app/exit_guard.h"
#include "app/navigation.h"
#include "app/onboarding.h"
#include "app_style.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/open_books.h"
#include "db/schema.h"
#include "dialogs/crash_dialog.h"
#include "dialogs/legal_dialog.h"
#include "dialogs/login_dialog.h"
#include "dialogs/onboarding_wizard.h"
#include "app/qt_translations.h"
#include "help/handbuch_dialog.h"
#include "help/ueber_dialog.h"
#include "mainwindow/main_window.h"
#include "pages/dashboard_page.h"
#include "pages/mitglieder/fakturierung_page.h"
#include "pages/mitglieder/mitglieder_page.h"
#include "pages/mitglieder/serienrechnung_dialog.h"
#include "pages/page.h"
#include "prae/prae_schema.h"
#include "security/login.h"
#include "security/passwords.h"
#include "util/heute.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

// Absolute path of the output folder. main sets it before the first picture, and both save
// functions build their file names on it.
QString g_out;
// Counts only pictures that were really written, so the total main prints at the end can be lower
// than the number of attempts.
int g_count = 0;

// Gives layouts, repaints and short timers time to finish before a grab. Five rounds of 20 ms make
// at least 100 ms per call. A single processEvents would miss work that a handler posts with a
// short delay.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

// Shows the widget without exec(), so a dialog never blocks the run waiting for an answer. The
// widget is hidden again at the end: a caller that goes on using it has to show it once more, as
// render_window does.
void save(QWidget *w, const QString &name) {
    w->show();
    settle();
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    // An existing file of the same name is overwritten, so names must differ within a run. The
    // prefixes keep them apart: "dialog_frage" in light, "dunkel_dialog_frage" in dark.
    if (w->grab().save(path)) {
        ++g_count;
        std::printf("%s\n", path.toUtf8().constData());
    } else {
        // A picture that cannot be written is reported and the run goes on with the next one; the
        // exit code stays 0.
        std::fprintf(stderr, "Konnte %s nicht schreiben\n", path.toUtf8().constData());
    }
    w->hide();
}

/// The whole of a widget that is taller than what its scroll area shows.
void save_whole(QWidget *w, const QString &name) {
    // The widget is neither shown nor hidden here, because it sits inside a window that is already
    // visible. grab() renders it at its full size, including the part the viewport cuts off.
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    if (w->grab().save(path)) {
        ++g_count;
        std::printf("%s\n", path.toUtf8().constData());
    }
}

// Inserts an active user who need not change the password, then reads the row back, so the caller
// gets the same kind of record that load_user returns for the administrator.
UserRecord add_user(const QString &name, const QString &anzeige, const QString &rolle) {
    return db_connection([&](Connection &c) {
        c.exec(QStringLiteral(
                   "INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, aktiv, "
                   "pw_change_required, erstellt_am) VALUES (?, ?, ?, ?, 1, 0, jetzt())"),
               {name, hash_password(QStringLiteral("Beispiel#2026")), anzeige, rolle});
        // Has to be read before another insert on this connection replaces it.
        const qint64 id = c.lastInsertId();
        c.commit();
        return load_user(c, id);
    });
}

// Takes one picture per page, named prefix_key, for example "Kassier_buchung". An empty `only`
// means the pages in the role's navigation. A page whose content is more than 40 pixels taller
// than its viewport gets a second picture ending in "_ganz": with a viewport of 700, content of
// 740 is left out and 741 is taken.
void render_window(const UserRecord &user, const QString &prefix, const QStringList &only = {}) {
    VereinsBuchhaltung w;
    // Builds the main window for the given user directly. _do_startup, which the program's own
    // main schedules with a timer, is not called here, so no start-up dialog has to be answered.
    w.buildForUser(user);
    w.setWindowOpacity(1.0);
    w.resize(1366, 768); // the smallest screen treasurers commonly have
    w.show();
    settle();
    QStringList keys = only.isEmpty() ? nav_keys_for_role(user.rolle) : only;
    for (const QString &key : keys) {
        if (!page_factory(key)) continue; // not built yet: it would only show the dashboard again
        w._show_page(key);
        // The new page must be laid out before the heights further down are compared.
        settle();
        save(&w, prefix + QStringLiteral("_") + key);
        // save() hid the window. It has to be visible again for the confirmation and for measuring
        // the scroll area.
        w.show();
        if (key == QLatin1String("buchung")) {
            // the save confirmation over the booking form
            w.showSaveFeedback(QStringLiteral("✅ Buchung 2026-0015 gespeichert (Ausgabe 12,50 €)"));
            settle();
            save(&w, prefix + QStringLiteral("_buchung_gespeichert"));
            w.saveFeedback()->hide(); // not on the pictures of the next pages
            // Visible again after save(), for the height check that follows.
            w.show();
        }
        // a page longer than the window also as a whole, to see its lower cards
        if (QWidget *c = w.currentContainer())
            if (auto *scroll = c->findChild<QScrollArea *>())
                if (QWidget *inner = scroll->widget(); inner && inner->height() > scroll->viewport()->height() + 40)
                    save_whole(inner, prefix + QStringLiteral("_") + key + QStringLiteral("_ganz"));
    }
}

/// Three invoices of the example members: open, paid and cancelled.
void add_example_invoices(const UserRecord &admin) {
    // The first three members of the selection get one invoice each. With fewer members there are
    // fewer invoices, which is why the size is checked again before one is paid or cancelled.
    const QList<MitgliedAuswahl> members = db_connection([](Connection &c) { return aktive_mitglieder_auswahl(c); });
    QList<qint64> ids;
    for (int i = 0; i < members.size() && i < 3; ++i) {
        RechnungInput in;
        in.mitgliedId = members[i].id;
        in.kundeName = members[i].vorname + QStringLiteral(" ") + members[i].nachname;
        in.kundeAdresse = members[i].adresse;
        in.datum = heute().toString(QStringLiteral("dd.MM.yyyy"));
        // Only the second invoice carries 20 % tax, and it also gets a second position. Its
        // positions add up to 50 + 2 × 35,50 = 121,00; the other two have the single fee of 50.
        in.ustSatz = i == 1 ? 20 : 0;
        in.positionen << PositionInput{QStringLiteral("Mitgliedsbeitrag"), QStringLiteral("1"), QStringLiteral("Jahr"),
                                       QStringLiteral("50")};
        if (i == 1)
            in.positionen << PositionInput{QStringLiteral("Kursgebühr"), QStringLiteral("2"), QStringLiteral("Kurs"),
                                           QStringLiteral("35,50")};
        // The ids keep the order of the members, so ids[1] is the invoice with two positions.
        ids << save_rechnung(admin, in).id;
    }
    // ids[0] is left alone and stays open. render_member_dialogs later searches for one invoice
    // with status 'bezahlt' and one with 'offen', so both states must exist by then.
    if (ids.size() > 1) rechnung_bezahlt(admin, ids[1], Zahlungsweg::Bank);
    if (ids.size() > 2) rechnung_storno(admin, ids[2]);
}

/// The member and invoice dialogs, filled as a user would have them.
void render_member_dialogs(const UserRecord &admin, const QString &prefix) {
    {
        // The form is only filled in for the picture; its save button is not clicked.
        MitgliedDialog d(nullptr, admin, 0);
        d.vorname->setText(QStringLiteral("Anna"));
        d.nachname->setText(QStringLiteral("Berger"));
        save(&d, prefix + QStringLiteral("dialog_mitglied"));
    }
    {
        NeueRechnungDialog d(nullptr, admin, 0);
        d.mitglied->setCurrentIndex(1);
        d.positions()[0].bezeichnung->setText(QStringLiteral("Kursbeitrag"));
        d.positions()[0].einzelpreis->setText(QStringLiteral("10,50"));
        // The dialog starts with a first position. The row added here becomes positions()[1],
        // which the next line fills with a price.
        d.addPosition().bezeichnung->setText(QStringLiteral("Material"));
        d.positions()[1].einzelpreis->setText(QStringLiteral("5"));
        save(&d, prefix + QStringLiteral("dialog_neue_rechnung"));
    }
    {
        SerienRechnungDialog d(nullptr, admin, {});
        // Rows 0 and 2 are toggled and row 1 is left as it was, so the picture shows both states
        // of a row.
        d.toggleRow(0);
        d.toggleRow(2);
        save(&d, prefix + QStringLiteral("dialog_serienrechnung"));
    }
    {
        // Finds the invoice that add_example_invoices marked as paid. If the dialog reports itself
        // as not valid for the id, the picture is left out.
        const qint64 id = db_connection([](Connection &c) {
            return c.scalar(QStringLiteral("SELECT id FROM rechnungen WHERE status = 'bezahlt' LIMIT 1")).toLongLong();
        });
        RechnungDetailDialog d(nullptr, admin, id);
        if (d.valid()) save(&d, prefix + QStringLiteral("dialog_rechnung_detail"));
    }
    {
        const std::optional<RechnungDaten> r = db_connection([&](Connection &c) {
            // Lookup and loading share one connection call. An empty result skips the payment
            // dialog.
            const qint64 id =
                c.scalar(QStringLiteral("SELECT id FROM rechnungen WHERE status = 'offen' LIMIT 1")).toLongLong();
            return lade_rechnung(admin, c, id);
        });
        if (r) {
            ZahlungseingangDialog d(nullptr, *r);
            save(&d, prefix + QStringLiteral("dialog_zahlungseingang"));
        }
    }
}

/// Qt's own dialogs as the program opens them, and the choice controls.
void render_common_dialogs(const QString &prefix) {
    {
        // the handbook as F1 opens it on the journal, and after a search
        HandbuchDialog d;
        d.zeige(QStringLiteral("journal"));
        save(&d, prefix + QStringLiteral("dialog_handbuch"));
        d.suchfeld()->setText(QStringLiteral("Fingerabdruck"));
        d.zeige(QStringLiteral("kette"));
        save(&d, prefix + QStringLiteral("dialog_handbuch_suche"));
    }
    {
        UeberDialog d;
        save(&d, prefix + QStringLiteral("dialog_ueber"));
    }
    {
        // A message box shown this way waits for no button, so the question stays unanswered and
        // nothing is cancelled.
        QMessageBox d(QMessageBox::Question, QStringLiteral("Stornieren"),
                      QStringLiteral("Buchung 2026-0001 wirklich stornieren?"), QMessageBox::Yes | QMessageBox::No);
        save(&d, prefix + QStringLiteral("dialog_frage"));
    }
    {
        QMessageBox d(QMessageBox::Critical, QStringLiteral("Fehler"), QStringLiteral("Ungültiger Betrag."),
                      QMessageBox::Ok);
        save(&d, prefix + QStringLiteral("dialog_fehler"));
    }
    {
        // the next start after a crash offers the report it left
        const LastCrash last{{QStringLiteral("Signal SIGSEGV"),
                              QStringLiteral("Speicherzugriffsfehler (Signal 11) – das Programm ist abgestürzt"),
                              {}},
                             QDir(paths().logDir).filePath(QStringLiteral("error_report_20260315_101500.txt"))};
        // The returned box belongs to this block; the unique_ptr deletes it once the picture is
        // taken.
        std::unique_ptr<QMessageBox> d(offer_last_crash_report(last, false));
        save(d.get(), prefix + QStringLiteral("dialog_letzter_absturz"));
    }
    {
        QFileDialog d(nullptr, QStringLiteral("Speichern unter"), QDir::tempPath());
        // A native file dialog is drawn by the platform and is no widget content that grab() could
        // render. The option is set before the dialog is first shown.
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.resize(800, 500);
        save(&d, prefix + QStringLiteral("dialog_datei"));
    }
    {
        QWidget host;
        host.setProperty("surface", QStringLiteral("page"));
        // The controls become children of `host` through this layout and are deleted with it, so
        // the plain `new` calls need no delete.
        auto *lay = new QVBoxLayout(&host);
        auto *a = new QRadioButton(QStringLiteral("Kassa"));
        // One control of each pair is checked, so the picture shows both states.
        a->setChecked(true);
        lay->addWidget(a);
        lay->addWidget(new QRadioButton(QStringLiteral("Bank")));
        auto *c = new QCheckBox(QStringLiteral("Beleg vorhanden"));
        c->setChecked(true);
        lay->addWidget(c);
        lay->addWidget(new QCheckBox(QStringLiteral("Storniert")));
        save(&host, prefix + QStringLiteral("auswahlfelder"));
    }
}

} // namespace

// The order of the steps carries the result: the first-start dialogs and the empty dashboard come
// before the example data, the invoices after it, and the role windows after the invoices. Returns
// 2 on a wrong call, otherwise 0.
int main(int argc, char **argv) {
    restrict_file_modes(); // before the first file or folder is made
    // Has to happen before QApplication is constructed, which picks its platform plugin at that
    // moment. A variable that is set but empty counts as not chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!install_qt_translations())
        std::fprintf(stderr, "Hinweis: Qt-Übersetzungen (qtbase_de) nicht gefunden – Standarddialoge englisch.\n");
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--screenshots"));
    // Also catches the option standing last without a folder: with two arguments it is found at 1,
    // and 1 + 1 >= 2 prints the usage.
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(stderr, "Aufruf: velmoraverein-screenshots --screenshots VERZEICHNIS\n");
        return 2;
    }
    g_out = QDir(args[at + 1]).absolutePath();
    QDir().mkpath(g_out);

    // The books live in a temporary folder that is deleted with its content when main returns, so
    // each run starts from a new database.
    QTemporaryDir data;
    const BooksOpened opened = open_books(data.path() + QStringLiteral("/daten"));
    for (const QString &w : opened.warnings)
        std::fprintf(stderr, "Hinweis: %s\n", w.toUtf8().constData());
    // The warnings above are printed directly; from here on log lines no longer mix with the
    // messages about pictures.
    logger::set_stderr_enabled(false);
    apply_theme(Theme::Light);
    // render_window skips keys without a page factory, so the pages must be registered before its
    // first call.
    register_all_pages();

    // Dialogs of the first start.
    {
        LegalDialog d;
        save(&d, QStringLiteral("dialog_rechtliche_hinweise"));
    }
    {
        LoginDialog d;
        save(&d, QStringLiteral("dialog_login"));
        d.passwordField()->setText(QStringLiteral("falsch"));
        // click() runs the connected handler before it returns, so the next picture already shows
        // the result of the wrong password.
        d.loginButton()->click();
        save(&d, QStringLiteral("dialog_login_fehler"));
    }
    {
        UserRecord admin = db_connection([](Connection &c) { return load_user(c, 1); });
        ForcedPasswordDialog d(admin);
        d.newField()->setText(QStringLiteral("kurz"));
        d.saveButton()->click();
        save(&d, QStringLiteral("dialog_passwort_pflicht"));
    }
    const UserRecord admin = db_connection([](Connection &c) { return load_user(c, 1); });
    // The empty book before the wizard adds its example data.
    render_window(admin, QStringLiteral("leer_Admin"), {QStringLiteral("dashboard")});
    {
        OnboardingWizard d;
        d.nameField()->setText(QStringLiteral("Sportverein Musterstadt"));
        save(&d, QStringLiteral("dialog_onboarding"));
    }
    // The wizard above was only pictured, not completed. This call enters the example data that
    // the invoices and later pages build on.
    db_connection([](Connection &c) {
        finish_onboarding(c, QStringLiteral("Sportverein Musterstadt"), QStringLiteral("01"),
                          QStringLiteral("01"), true);
    });
    {
        DashboardConfigDialog d(DashboardLayout{DASHBOARD_DEFAULT_KPIS(), DASHBOARD_DEFAULT_TILES()});
        save(&d, QStringLiteral("dialog_dashboard_anpassen"));
    }
    {
        // A made-up error for the picture; nothing is thrown.
        CrashInfo info{
            QStringLiteral("std::runtime_error"), QStringLiteral("Beispiel eines unerwarteten Fehlers"), {}};
        CrashDialog d(info,
                      QDir(paths().logDir).filePath(QStringLiteral("error_report_20260315_101500.txt")));
        save(&d, QStringLiteral("dialog_absturz"));
    }

    // Needs the example members, and must come before the member dialogs, which look for the paid
    // and the open invoice.
    add_example_invoices(admin);
    render_member_dialogs(admin, QString());

    // Every built page, per role.
    render_window(admin, QStringLiteral("Admin"));
    const QList<QPair<QString, QString>> others{
        {QStringLiteral("Kassier"), QStringLiteral("Karin Kassier")},
        {QStringLiteral("Obmann"), QStringLiteral("Otto Obmann")},
        {QStringLiteral("Rechnungspruefer"), QStringLiteral("Rita Prüferin")},
        {QStringLiteral("Mitglied"), QStringLiteral("Max Mitglied")}};
    // The role in lower case is the login name, and the role itself the file prefix: "Kassier"
    // gives user "kassier" and "Kassier_" pictures. Each user is added just before the window is
    // built, so the dark pass runs on a book that holds all four.
    for (const auto &[rolle, name] : others)
        render_window(add_user(rolle.toLower(), name, rolle), rolle);
    {
        // The dark theme: every page of the administrator and the dialogs.
        apply_theme(Theme::Dark);
        // Builds a new window after the theme has changed instead of restyling an old one.
        render_window(admin, QStringLiteral("dunkel_Admin"));
        render_member_dialogs(admin, QStringLiteral("dunkel_"));
        render_common_dialogs(QStringLiteral("dunkel_"));
        apply_theme(Theme::Light);
        render_common_dialogs(QString());
    }
    // Closes the database while its folder still exists; `data` removes the folder only when main
    // returns.
    shutdown_db();
    std::printf("%d Bilder in %s\n", g_count, g_out.toUtf8().constData());
    return 0;
}
