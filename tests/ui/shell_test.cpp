/*
 * Drives the program's shell through its real widgets: start-up, login, navigation by role, page
 * hosting, crash handling and the dashboard. Modal dialogs are answered by a ModalDriver callback
 * set up before the call that opens them; it tells dialogs apart by type and returns true for one
 * it has dealt with. Page-host tests swap some page factories for ProbePage, which reports through
 * the statics in Probe. Factories and the encryption hook are shared by the whole process, so
 * whatever a test replaces has to be put back before the next one runs. Outcomes are checked on
 * the widgets and also in what they leave behind: audit_log rows, config values and log text.
 */
#include "app/dashboard.h"
#include "app/navigation.h"
#include "config/constants.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/settings.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "db/encryption_hook.h"
#include "db/schema.h"
#include "dialogs/crash_dialog.h"
#include "dialogs/legal_dialog.h"
#include "dialogs/login_dialog.h"
#include "dialogs/onboarding_wizard.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "gui_helpers.h"
#include "kit/toast.h"
#include "kit/widgets.h"
#include "mainwindow/main_window.h"
#include "mainwindow/startup.h"
#include "pages/books/journal_page.h"
#include "pages/dashboard_page.h"
#include "pages/page.h"
#include "security/passwords.h"
#include "temp_data_dir.h"
#include "verwaltung/einstellungen.h"
#include "verwaltung/rechte.h"
#include "util/heute.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

#include <stdexcept>

using namespace velmora;
using test::DbTest;
using test::ModalDriver;
using test::replaceText;
using test::typeText;

namespace {

/// A page for the page-host tests: counts its builds, may schedule a tracked
/// timer, may throw.
struct Probe {
    // Counts constructor runs, not surviving pages: a build that throws is included.
    static inline int built = 0;
    static inline int fired = 0;
    // Answer of buildComplete() for all probe pages at once. Being static, it also changes the
    // answer of a page that is already built and cached.
    static inline bool complete = true;
};

// The key picks the behaviour: "suche" throws while it is built, "journal" schedules a timer,
// "projekte" gets a button whose handler throws, and the remaining keys give a plain page.
class ProbePage : public Page {
  public:
    ProbePage(PageServices &s, QWidget *parent, const QString &key) : Page(s, parent) {
        // Stands before the throw below, so a failed build is counted as well.
        ++Probe::built;
        setObjectName(QStringLiteral("probe_") + key);
        if (key == QLatin1String("suche")) throw std::runtime_error("Testfehler beim Aufbau");
        // Scheduled through the page services and not with a bare QTimer, since the tests check
        // that the host cancels such timers when the page is left.
        if (key == QLatin1String("journal")) s.safeAfter(50, [] { ++Probe::fired; });
        if (key == QLatin1String("projekte")) {
            auto *b = new QPushButton(QStringLiteral("Kaputt"), this);
            b->setObjectName(QStringLiteral("kaputt"));
            // The exception leaves a slot, so it passes through Qt's event delivery and has to be
            // caught by the program; the crash test depends on that.
            connect(b, &QPushButton::clicked, this, [] { throw std::runtime_error("Fehler im Handler"); });
        }
    }
    bool buildComplete() const override { return Probe::complete; }
};

// Only keys with a real page get a stand-in, so that no test makes a key look
// built that is not.
const char *const kProbeKeys[] = {"journal", "suche", "ea_rechnung", "projekte", "buchung", "vereinswissen"};

/// The real builders of the probed keys, put back after each test so that
/// later tests in the same process see the real pages.
QMap<QString, PageFactory> &real_factories() {
    // Created on first use and kept until the process ends, so the factories saved by one test are
    // still there for all later ones.
    static QMap<QString, PageFactory> saved;
    return saved;
}

void register_probes() {
    register_all_pages();
    for (const char *k : kProbeKeys) {
        const QString key = QString::fromLatin1(k);
        if (!real_factories().contains(key)) {
            // A key without a factory marks the test as failed, but the loop goes on and the key
            // stays unregistered.
            if (!page_factory(key)) {
                ADD_FAILURE() << "stand-in for a key without a page: " << k;
                continue;
            }
            real_factories().insert(key, page_factory(key));
        }
        // The key is captured by value because the factory is called long after this loop variable
        // is gone.
        register_page(key, [key](PageServices &s, QWidget *p) -> Page * { return new ProbePage(s, p, key); });
    }
}

// Leaves the saved map filled, so it can run repeatedly. With an empty map, when no probes were
// registered, it does nothing.
void restore_real_pages() {
    for (auto it = real_factories().begin(); it != real_factories().end(); ++it)
        register_page(it.key(), it.value());
}

/// Puts the real pages back when a test that used probes ends.
struct ProbeScope {
    // A destructor also runs when an ASSERT_ macro returns early from the test body, which a plain
    // call at the end of the test would miss.
    ~ProbeScope() { restore_real_pages(); }
};

// Builds the record in memory and writes no row to the database. "Kassier" gives the user name
// "kassier" and the display name "Kassier". The default id 1 matches the config entries other
// tests store for user 1.
UserRecord user_with_role(const QString &rolle, qint64 id = 1) {
    UserRecord u;
    u.id = id;
    u.benutzername = rolle.toLower();
    u.anzeigename = rolle;
    u.rolle = rolle;
    u.aktiv = 1;
    return u;
}

/// Counts shutdowns through the encryption seam, restoring it afterwards.
struct HookProbe {
    int closes = 0;
    // Member initialisers run before the constructor body, so this copy is taken while the
    // previous hook is still in place.
    EncryptionHook saved = encryption_hook();
    HookProbe() {
        // Replaces just the close step; the other parts of the hook stay as they were. The lambda
        // holds this, so the probe must stay at its address while it is installed. Returning true
        // reports success although the previous close function is not called.
        encryption_hook().close = [this] {
            ++closes;
            return true;
        };
    }
    ~HookProbe() { encryption_hook() = saved; }
};

// The argument is the bare condition and is put into the SQL text as it stands, so callers pass
// fixed text without the word WHERE.
int audit_count(const QString &where) {
    return db_connection([&](Connection &c) {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log WHERE ") + where).toInt();
    });
}

} // namespace

// ------------------------------------------------------------ start-up

TEST(StartupTest, WholeFirstStartUpToTheDashboard) {
    // Locals are destroyed in reverse order: the window goes first, then the driver, the hook and
    // the probes, and the data folder last. Nothing loses its files or the counting hook while it
    // still exists.
    test::TempDataDir dir;
    register_probes();
    ProbeScope probes;
    HookProbe hook;
    QStringList seen;
    // Offered each dialog while the start-up call is still running. The names collected in seen
    // later prove the order, whichever branch comes first here.
    ModalDriver driver([&](QWidget *w) {
        if (auto *d = qobject_cast<LegalDialog *>(w)) {
            seen << QStringLiteral("legal");
            // Accepting needs all three ticks, so the button is checked with none, with two and
            // with three.
            EXPECT_FALSE(d->acceptButton()->isEnabled());
            d->checkBoxes()[0]->click();
            d->checkBoxes()[1]->click();
            EXPECT_FALSE(d->acceptButton()->isEnabled()) << "two of three ticks";
            d->checkBoxes()[2]->click();
            EXPECT_TRUE(d->acceptButton()->isEnabled());
            d->acceptButton()->click();
            return true;
        }
        if (auto *d = qobject_cast<ForcedPasswordDialog *>(w)) {
            seen << QStringLiteral("forced");
            replaceText(d->newField(), QStringLiteral("Grüß#Gott2026"));
            // The two entries differ in the last digit only. The dialog must report this and stay
            // open, because the same object is filled in again two steps later.
            replaceText(d->repeatField(), QStringLiteral("Grüß#Gott2027"));
            d->saveButton()->click();
            EXPECT_EQ(d->errorLine()->text(), QStringLiteral("Passwörter stimmen nicht überein."));
            replaceText(d->repeatField(), QStringLiteral("Grüß#Gott2026"));
            // Confirms with Return instead of the button, so the keyboard way is covered too.
            QTest::keyClick(d->repeatField(), Qt::Key_Return);
            return true;
        }
        if (auto *d = qobject_cast<LoginDialog *>(w)) {
            seen << QStringLiteral("login");
            // On a fresh database the name is already filled in; just the password has to be
            // typed.
            EXPECT_EQ(d->nameField()->text(), QStringLiteral("admin"));
            replaceText(d->passwordField(), initial_admin_password());
            QTest::keyClick(d->passwordField(), Qt::Key_Return);
            return true;
        }
        if (auto *d = qobject_cast<OnboardingWizard *>(w)) {
            seen << QStringLiteral("wizard");
            // example bookings enter the real books: only when chosen
            EXPECT_FALSE(d->exampleBox()->isChecked());
            d->exampleBox()->setFocus();
            QTest::keyClick(d->exampleBox(), Qt::Key_Space); // chosen: the first start with example data
            d->close(); // the frame's close button does nothing
            EXPECT_TRUE(d->isVisible());
            replaceText(d->nameField(), QStringLiteral("Sportunion Wörgl – Fußball"));
            replaceText(d->dayField(), QStringLiteral("1"));
            // Comes back further down as the config value wj_start_monat.
            replaceText(d->monthField(), QStringLiteral("7"));
            d->finishButton()->click();
            return true;
        }
        // Any other widget is reported as not handled.
        return false;
    });

    VereinsBuchhaltung window;
    QStringList backups;
    // Records the user name and returns a path without writing a file. The path stands for a
    // written backup, which the check of the auto-backup's log line needs.
    window.setBackupFunction([&](const QString &u) {
        backups << u;
        return QStringLiteral("/tmp/x.db");
    });
    // Two flags tell a signal that never came (finished stays false) from one that reported a
    // cancelled start (completed stays false).
    bool finished = false, completed = false;
    QObject::connect(&window, &VereinsBuchhaltung::startupFinished, [&](bool ok) {
        finished = true;
        completed = ok;
    });
    EXPECT_FALSE(window.isVisible());
    // Called directly and not through the event loop. It returns once the whole start-up is over,
    // so the results can be checked right after it.
    window._do_startup();

    // The forced password change follows the login because the initial password has to be accepted
    // once before it can be replaced.
    EXPECT_EQ(seen, (QStringList{"legal", "login", "forced", "wizard"}));
    ASSERT_TRUE(finished && completed);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VelmoraVerein v6.1.0 – ") + CLAIM);
    EXPECT_EQ(window.minimumSize(), QSize(1200, 750));
    EXPECT_EQ(window.currentPage(), QStringLiteral("dashboard"));
    EXPECT_EQ(window.user().benutzername, QStringLiteral("admin"));
    // The record held by the window must carry the change too, not just the row in the database.
    EXPECT_EQ(window.user().pw_change_required, 0);
    EXPECT_EQ(window.vereinsname(), QStringLiteral("Sportunion Wörgl – Fußball"));
    // Start-up makes exactly one backup, under the name of the user who logged in.
    EXPECT_EQ(backups, QStringList{QStringLiteral("admin")});
    auto *dash = window.currentContainer()->findChild<DashboardPage *>();
    ASSERT_TRUE(dash);
    EXPECT_FALSE(dash->showsEmptyState()) << "example data";
    // These bookings come from the example data ticked in the wizard; without the tick the book
    // would be empty.
    EXPECT_EQ(dash->data().anz_gesamt, 14);
    EXPECT_EQ(hook.closes, 0);

    db_connection([](Connection &c) {
        EXPECT_EQ(get_config(c, QStringLiteral("wj_start_monat")), QStringLiteral("7"));
        // Ordered by id, so the rows come in the order they were written: the login first, then
        // the change of the password hash.
        Query q = c.query(QStringLiteral(
            "SELECT aktion, tabelle, feld FROM audit_log WHERE benutzer = 'admin' ORDER BY id"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.text("aktion"), QStringLiteral("LOGIN"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.text("aktion"), QStringLiteral("UPDATE"));
        EXPECT_EQ(q.text("tabelle"), QStringLiteral("benutzer"));
        EXPECT_EQ(q.text("feld"), QStringLiteral("passwort_hash"));
    });
    const QString log = dir.logText();
    // Checks that each line is present, not in which order they were logged.
    for (const char *line : {"_do_startup gestartet (Ereignisschleife läuft)", "Login-Dialog…",
                             "Login OK: admin (Admin)", "Onboarding-Wizard…", "Hauptfenster wird aufgebaut…",
                             "UI aufgebaut, lade Dashboard…", "✅ Hauptfenster bereit und sichtbar"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;

    // The auto-backup logs only backups that were written.
    window._auto_backup();
    // One backup from the start-up plus the one just made.
    EXPECT_EQ(backups.size(), 2);
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("Auto-Backup erstellt")));

    // Closing shuts the database down.
    window.close();
    EXPECT_EQ(hook.closes, 1);
}

// Runs the start-up once for each dialog that can be cancelled, each time with a new data folder,
// hook and window. Both runs must end with startupFinished(false), a window that stays hidden and
// one shutdown of the database.
TEST(StartupTest, CancelledDialogsEndQuietlyWithTheDatabaseShutDown) {
    struct Case {
        const char *which;
        const char *logLine;
    };
    for (const Case c :
         {Case{"legal", "Rechtliche Hinweise abgelehnt"}, Case{"login", "Login abgebrochen"}}) {
        test::TempDataDir dir;
        HookProbe hook;
        const QString which = QString::fromLatin1(c.which);
        ModalDriver driver([&](QWidget *w) {
            if (auto *d = qobject_cast<LegalDialog *>(w)) {
                if (which == QLatin1String("legal")) {
                    d->close();
                } else {
                    // In the "login" case the terms have to be accepted first, otherwise the start
                    // would end before the login dialog appears.
                    for (QCheckBox *b : d->checkBoxes())
                        b->click();
                    d->acceptButton()->click();
                }
                return true;
            }
            if (auto *d = qobject_cast<LoginDialog *>(w)) {
                d->close();
                return true;
            }
            return false;
        });
        VereinsBuchhaltung window;
        // Starts as true, so a signal that never arrives fails the test as well.
        bool completed = true;
        QObject::connect(&window, &VereinsBuchhaltung::startupFinished, [&](bool ok) { completed = ok; });
        window._do_startup();
        EXPECT_FALSE(completed) << c.which;
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(hook.closes, 1) << c.which;
        EXPECT_TRUE(dir.logText().contains(QString::fromUtf8(c.logLine))) << c.which;
        // In the other case the terms were accepted before the login was cancelled, so this check
        // would not fit there.
        if (which == QLatin1String("legal"))
            db_connection([](Connection &conn) {
                EXPECT_NE(get_config(conn, QStringLiteral("eula_accepted")), QStringLiteral("1"))
                    << "nothing written";
                EXPECT_TRUE(get_config(conn, QStringLiteral("eula_accepted_at")).isEmpty());
            });
        // Closing the login dialog is no attempt to log in: neither a success nor a failure may be
        // recorded.
        EXPECT_EQ(audit_count(QStringLiteral("aktion IN ('LOGIN','LOGIN_FAIL')")), 0);
    }
}

// ------------------------------------------------------------ login

class LoginDialogTest : public DbTest {};

// Four wrong passwords give the plain message and the fifth gives the lock. The same dialog object
// is used throughout, so it also shows that a failed try leaves it open and usable.
TEST_F(LoginDialogTest, FiveWrongPasswordsLockTheName) {
    LoginDialog d;
    d.show();
    // The blanks around the name must be dropped: the audit rows counted below carry the bare
    // name.
    replaceText(d.nameField(), QStringLiteral("  admin "));
    for (int i = 1; i <= 4; ++i) {
        replaceText(d.passwordField(), QStringLiteral("falsch%1").arg(i));
        QTest::keyClick(d.passwordField(), Qt::Key_Return);
        EXPECT_EQ(d.errorLine()->text(), QStringLiteral("Benutzername oder Passwort falsch")) << i;
        EXPECT_FALSE(d.passwordField()->text().isEmpty()) << "fields are not cleared";
    }
    replaceText(d.passwordField(), QStringLiteral("falsch5"));
    d.loginButton()->click();
    EXPECT_TRUE(d.errorLine()->text().startsWith(
        QStringLiteral("🔒 Konto gesperrt wegen zu vieler Fehlversuche. Noch ")));
    // The try that triggers the lock is recorded like the four before it, hence five rows.
    EXPECT_EQ(audit_count(QStringLiteral("aktion = 'LOGIN_FAIL' AND benutzer = 'admin' AND "
                                         "details = 'Fehlgeschlagener Login-Versuch'")),
              5);
    // The right password during the lock: refused at once, nothing written.
    replaceText(d.passwordField(), initial_admin_password());
    d.loginButton()->click();
    EXPECT_TRUE(d.errorLine()->text().startsWith(QStringLiteral("🔒 Konto gesperrt")));
    EXPECT_EQ(audit_count(QStringLiteral("aktion IN ('LOGIN','LOGIN_FAIL')")), 5);
    EXPECT_FALSE(d.result().valid());

    // The password field is still filled, so the message can come from the missing name alone, and
    // it takes the place of the lock message.
    replaceText(d.nameField(), QString());
    d.loginButton()->click();
    EXPECT_EQ(d.errorLine()->text(), QStringLiteral("Benutzername eingeben"));
}

// ------------------------------------------------------------ main window

class MainWindowTest : public DbTest {
  protected:
    // The pages go back before the base class takes its fixture down, also after a failed test,
    // since gtest calls TearDown in that case too.
    void TearDown() override {
        restore_real_pages();
        DbTest::TearDown();
    }
    // The counters are static and keep their values from one test to the next, so each test starts
    // them again from zero.
    void SetUp() override {
        DbTest::SetUp();
        register_probes();
        Probe::built = 0;
        Probe::fired = 0;
        Probe::complete = true;
    }
    // Gives a visible, active window for a role without going through start-up and its dialogs. It
    // waits for activation because shortcuts and focus depend on it. The wait is checked with
    // EXPECT_ since ASSERT_ needs a function that returns void.
    std::unique_ptr<VereinsBuchhaltung> open(const QString &rolle) {
        auto w = std::make_unique<VereinsBuchhaltung>();
        w->buildForUser(user_with_role(rolle));
        w->setWindowOpacity(1.0);
        w->resize(1280, 800);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
};

// For each role, groups is compared in full and in order, so a group left out of the list may not
// appear even as an empty heading: for Mitglied neither BERICHTE nor FINANZEN. The lists present
// and absent are samples of keys.
TEST_F(MainWindowTest, NavigationSetsOfAllFiveRoles) {
    struct Case {
        const char *rolle;
        QStringList groups;
        QStringList present, absent;
    };
    const QList<Case> cases{
        {"Admin",
         {"DASHBOARD", "TÄGLICHE ARBEIT", "BERICHTE", "FINANZEN", "STAMMDATEN", "WISSEN & RECHT",
          "VERWALTUNG"},
         {"benutzer", "audit", "stichprobe", "fakturierung"},
         {}},
        {"Kassier",
         {"DASHBOARD", "TÄGLICHE ARBEIT", "BERICHTE", "FINANZEN", "STAMMDATEN", "WISSEN & RECHT",
          "VERWALTUNG"},
         {"audit", "prae", "steuer"},
         {"benutzer"}},
        {"Obmann",
         {"DASHBOARD", "TÄGLICHE ARBEIT", "BERICHTE", "FINANZEN", "STAMMDATEN", "WISSEN & RECHT",
          "VERWALTUNG"},
         {"buchung", "umbuchung"},
         {"pruefbericht", "stichprobe", "fakturierung", "audit", "benutzer"}},
        {"Rechnungspruefer",
         {"DASHBOARD", "TÄGLICHE ARBEIT", "BERICHTE", "STAMMDATEN", "WISSEN & RECHT", "VERWALTUNG"},
         {"pruefbericht", "stichprobe", "audit"},
         {"buchung", "umbuchung", "fakturierung", "benutzer"}},
        {"Mitglied",
         {"DASHBOARD", "TÄGLICHE ARBEIT", "STAMMDATEN", "WISSEN & RECHT", "VERWALTUNG"},
         {"dashboard", "journal", "mitglieder", "projekte", "suche", "pflichten", "vereinswissen", "konten",
          "einstellungen"},
         {"buchung", "pruefbericht", "ea_rechnung", "audit", "benutzer"}},
    };
    for (const Case &c : cases) {
        auto w = open(QString::fromLatin1(c.rolle));
        EXPECT_EQ(w->sidebarGroups(), c.groups) << c.rolle;
        for (const QString &k : c.present)
            EXPECT_TRUE(w->sidebarKeys().contains(k)) << c.rolle << " " << k.toStdString();
        for (const QString &k : c.absent)
            EXPECT_FALSE(w->sidebarKeys().contains(k)) << c.rolle << " " << k.toStdString();
        // This role has the shortest menu, so its key list is compared completely, order included.
        if (QString::fromLatin1(c.rolle) == QLatin1String("Mitglied")) {
            EXPECT_EQ(w->sidebarKeys(),
                      (QStringList{"dashboard", "journal", "mitglieder", "projekte", "suche", "pflichten",
                                   "vereinswissen", "konten", "einstellungen"}));
        }
        // A page outside the role shows the dashboard instead.
        w->_show_page(QStringLiteral("benutzer"));
        // Admin is left out because "benutzer" is one of that role's own entries.
        if (QString::fromLatin1(c.rolle) != QLatin1String("Admin")) {
            EXPECT_EQ(w->currentPage(), QStringLiteral("dashboard")) << c.rolle;
        }
        // The shortcut hint is part of the button's text, set apart by spaces, so a change to the
        // padding shows up here.
        EXPECT_EQ(w->navButton(QStringLiteral("dashboard"))->text(),
                  QStringLiteral("🏠  Dashboard          Strg+D"));
    }
}

// A shortcut is looked up by its object name, "shortcut_" plus the page key. A role without the
// page must have no such object, and pressing the keys must leave the page as it is.
TEST_F(MainWindowTest, ShortcutsFollowTheRole) {
    auto admin = open(QStringLiteral("Admin"));
    EXPECT_TRUE(admin->findChild<QShortcut *>(QStringLiteral("shortcut_fakturierung")));
    QTest::keyClick(admin.get(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(admin->currentPage(), QStringLiteral("journal"));
    QTest::keyClick(admin.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(admin->currentPage(), QStringLiteral("dashboard"));
    // The first window is gone before the second opens, so its shortcuts cannot answer the keys
    // meant for the other role.
    admin.reset();

    auto obmann = open(QStringLiteral("Obmann"));
    QTest::keyClick(obmann.get(), Qt::Key_J, Qt::ControlModifier);
    // Leaving the dashboard first matters: a refused page falls back to the dashboard, so from
    // there a Ctrl+R that wrongly acted would look the same as one that did nothing.
    ASSERT_EQ(obmann->currentPage(), QStringLiteral("journal"));
    EXPECT_FALSE(obmann->findChild<QShortcut *>(QStringLiteral("shortcut_fakturierung")));
    QTest::keyClick(obmann.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(obmann->currentPage(), QStringLiteral("journal")) << "Ctrl+R does nothing for the Obmann";
    QTest::keyClick(obmann.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(obmann->currentPage(), QStringLiteral("buchung"));
}

TEST_F(MainWindowTest, PageChangeCancelsTrackedTimersAndRebuildsPages) {
    auto w = open(QStringLiteral("Admin"));
    w->_show_page(QStringLiteral("journal"));
    // The number stands for this one showing of the page. The check below with key and number must
    // fail once the page is left, as must the check with the key alone.
    const int gen = w->pageGeneration();
    EXPECT_EQ(w->pendingPageTimers(), 1);
    EXPECT_TRUE(w->_is_page_active(QStringLiteral("journal"), gen));
    // A QPointer turns null when its object is deleted, so the destruction can be checked without
    // touching freed memory.
    QPointer<QWidget> first = w->currentContainer();
    w->_show_page(QStringLiteral("dashboard"));
    EXPECT_EQ(w->pendingPageTimers(), 0);
    EXPECT_FALSE(w->_is_page_active(QStringLiteral("journal"), gen));
    EXPECT_FALSE(w->_is_page_active(QStringLiteral("journal")));
    // Longer than the probe's delay of 50 ms, so a timer that was not cancelled would have fired
    // by now. The wait also lets the pending deletion of the old page run.
    QTest::qWait(120);
    EXPECT_EQ(Probe::fired, 0) << "the journal's timer died with the page";
    EXPECT_TRUE(first.isNull()) << "a left page is destroyed";

    // Staying on the page lets its timer run.
    w->_show_page(QStringLiteral("journal"));
    QTest::qWait(120);
    // One and not two: the timer of the first visit stays silent for good, and the one of this
    // visit ran.
    EXPECT_EQ(Probe::fired, 1);

    // The same page again: built anew, the first container destroyed.
    QPointer<QWidget> before = w->currentContainer();
    // The journal has been built before in this test, so the difference is compared and not the
    // total.
    const int builds = Probe::built;
    w->_show_page(QStringLiteral("journal"));
    QApplication::processEvents();
    EXPECT_EQ(Probe::built, builds + 1);
    // qWait also delivers deferred deletions, which processEvents may leave pending when no event
    // loop is running.
    QTest::qWait(1);
    EXPECT_TRUE(before.isNull());
}

// The check at start may want the dashboard rebuilt while a dialog of the
// dashboard is open: the rebuild waits for the dialog, which would otherwise
// go with its page.
TEST_F(MainWindowTest, TheDashboardIsRebuiltOnlyOnceItsDialogIsClosed) {
    restore_real_pages();
    auto w = open(QStringLiteral("Admin"));
    ASSERT_EQ(w->currentPage(), QStringLiteral("dashboard"));
    QPointer<QWidget> vorher = w->currentContainer();
    auto *anpassen = w->findChild<QPushButton *>(QStringLiteral("btnAnpassen"));
    ASSERT_TRUE(anpassen);
    // Set inside the timer's lambda, where ASSERT_ leaves just the lambda. The check after the
    // click proves that a dialog really was open.
    bool offen = false;
    // Queued before the click because the click does not return while the dialog is open; the
    // timer then fires inside the dialog's own event loop. The references it captures stay valid,
    // as the click ends after it.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        offen = true;
        w->reloadDashboardWhenFree();
        // Gives a rebuild that does not wait for the dialog plenty of time to happen and be
        // noticed.
        QTest::qWait(400);
        EXPECT_EQ(w->currentContainer(), vorher.data()) << "not rebuilt under the open dialog";
        // Closing the dialog ends its event loop, lets the click below return and clears the way
        // for the rebuild.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    anpassen->click();
    EXPECT_TRUE(offen);
    // The rebuild comes some time after the dialog closes, so the old container is polled until it
    // is gone, for three seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(vorher.isNull(), 3000);
    EXPECT_EQ(w->currentPage(), QStringLiteral("dashboard"));
    EXPECT_NE(w->currentContainer(), nullptr);
}

// Unlike the journal, "vereinswissen" is kept when it is left: the same container comes back and
// the count stays at 1. The dashboard is not among the probed keys and does not add to it.
TEST_F(MainWindowTest, CachedPageIsKeptUnlessItsBuildWasCutShort) {
    auto w = open(QStringLiteral("Mitglied"));
    w->_show_page(QStringLiteral("vereinswissen"));
    QWidget *cached = w->currentContainer();
    w->_show_page(QStringLiteral("dashboard"));
    w->_show_page(QStringLiteral("vereinswissen"));
    EXPECT_EQ(w->currentContainer(), cached);
    EXPECT_EQ(Probe::built, 1);
    EXPECT_TRUE(cached->isVisible());

    // Applies to the page already in the cache, whose buildComplete() now says false. The host
    // must drop it and build again, so the count goes from 1 to 2.
    Probe::complete = false; // left half-built
    w->_show_page(QStringLiteral("dashboard"));
    w->_show_page(QStringLiteral("vereinswissen"));
    EXPECT_EQ(Probe::built, 2);
}

// The exception from the builder has to be caught by the page host, which shows its message in a
// panel in place of the page and also logs it. The button on the panel must lead back out.
TEST_F(MainWindowTest, FailingPageShowsTheErrorPanel) {
    auto w = open(QStringLiteral("Admin"));
    w->_show_page(QStringLiteral("suche"));
    QWidget *panel = w->currentContainer()->findChild<QWidget *>(QStringLiteral("errorPanel"));
    ASSERT_TRUE(panel);
    QStringList texts;
    // All label texts are collected first, so the check does not depend on the order of the labels
    // in the panel.
    for (QLabel *l : panel->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("⚠️  Fehler beim Laden der Seite 'suche'")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Details: Testfehler beim Aufbau")));
    EXPECT_TRUE(dir.logText().contains(
        QStringLiteral("Fehler beim Laden der Seite 'suche': Testfehler beim Aufbau")));
    auto *back = panel->findChild<QPushButton *>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), QStringLiteral("🏠  Zurück zum Dashboard"));
    back->click();
    EXPECT_EQ(w->currentPage(), QStringLiteral("dashboard"));
}

TEST_F(MainWindowTest, GroupsCollapseAndExpandForHighlight) {
    auto w = open(QStringLiteral("Admin"));
    EXPECT_FALSE(w->isGroupCollapsed(QStringLiteral("DASHBOARD")));
    EXPECT_FALSE(w->isGroupCollapsed(QStringLiteral("TÄGLICHE ARBEIT")));
    EXPECT_TRUE(w->isGroupCollapsed(QStringLiteral("BERICHTE")));
    EXPECT_EQ(w->activeNavKey(), QStringLiteral("dashboard"));
    // An unknown group name must be ignored.
    w->_toggle_nav_group(QStringLiteral("gibt es nicht"));
    w->_toggle_nav_group(QStringLiteral("STAMMDATEN"));
    EXPECT_FALSE(w->isGroupCollapsed(QStringLiteral("STAMMDATEN")));
    w->_toggle_nav_group(QStringLiteral("STAMMDATEN"));
    EXPECT_TRUE(w->isGroupCollapsed(QStringLiteral("STAMMDATEN")));

    // The entry lies in a group that is still closed. Showing its page has to open the group, or
    // the highlighted entry would be out of sight.
    w->_show_page(QStringLiteral("ea_rechnung"));
    EXPECT_FALSE(w->isGroupCollapsed(QStringLiteral("BERICHTE")));
    EXPECT_TRUE(w->navButton(QStringLiteral("ea_rechnung"))->isVisible());
    EXPECT_EQ(w->activeNavKey(), QStringLiteral("ea_rechnung"));
    EXPECT_EQ(w->sidebar()->width(), 250);
}

TEST_F(MainWindowTest, HidingEveryItemLeavesTheSettings) {
    auto w = open(QStringLiteral("Admin"));
    // An empty choice is not stored as empty: "einstellungen" is put in, so the user can still
    // reach the settings. The number in the config key is the user id, here 1.
    save_menu_visibility(w->user().id, {});
    db_connection([](Connection &c) {
        EXPECT_EQ(get_config(c, QStringLiteral("menu_visible_1")), QStringLiteral("[\"einstellungen\"]"));
    });
    // The window was built before the choice was saved, so the sidebar has to be built again.
    // Groups left without an entry vanish, which leaves VERWALTUNG alone.
    w->_rebuild_sidebar();
    EXPECT_EQ(w->sidebarGroups(), QStringList{QStringLiteral("VERWALTUNG")});
    EXPECT_EQ(w->sidebarKeys(), QStringList{QStringLiteral("einstellungen")});
}

// The first call is a plain difference, 1000 - 100 = 900. With 300 the result, 880, is larger than
// the width passed in, so a small width is not taken at its word. With 10 and 20 a difference
// would be negative, and 500 comes back instead.
TEST(WrapTest, WrapLength) {
    EXPECT_EQ(wrap_length(1000, 1280, 100), 900);
    EXPECT_EQ(wrap_length(300, 1280, 100), 880);
    EXPECT_EQ(wrap_length(10, 20, 100), 500);
}

// ------------------------------------------------------------ crash

TEST_F(MainWindowTest, ErrorInAPageHandlerEndsInTheCrashDialog) {
    HookProbe hook;
    init_crash_handler(paths().baseDir, VERSION, paths().logDir);
    int exits = 0;
    // Takes the place of the real exit, which would end the test process; a crash merely raises
    // the counter.
    set_crash_exit([&] { ++exits; });
    test::FakeDesktop desk; // the mail link and report file open nothing
    auto w = open(QStringLiteral("Admin"));
    w->_show_page(QStringLiteral("projekte"));
    auto *button = w->currentContainer()->findChild<QPushButton *>(QStringLiteral("kaputt"));
    ASSERT_TRUE(button);
    // Stays at -1 when no crash dialog appears, which differs from a dialog shown before any
    // shutdown (0).
    int closesWhenShown = -1;
    QString shownMessage;
    ModalDriver driver([&](QWidget *m) {
        if (auto *d = qobject_cast<CrashDialog *>(m)) {
            // Read while the dialog is open. Counting after the test's click would not show which
            // of the two came first.
            closesWhenShown = hook.closes;
            shownMessage = d->findChild<QLabel *>(QStringLiteral("crashMessage"))->text();
            d->closeButton()->click();
            return true;
        }
        return false;
    });
    // The slot throws during this call. The program's handler has to catch it, show the dialog and
    // ask for the exit before the call returns.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(closesWhenShown, 1) << "the database is shut down before the dialog";
    EXPECT_EQ(shownMessage, QStringLiteral("std::runtime_error: Fehler im Handler"));
    EXPECT_EQ(exits, 1);
    // One crash writes one report, found by its name pattern because the rest of the name varies.
    const QStringList reports = QDir(paths().logDir).entryList({QStringLiteral("error_report_*.txt")});
    ASSERT_EQ(reports.size(), 1);
    QFile f(QDir(paths().logDir).filePath(reports.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(f.readAll()).contains(QStringLiteral("std::runtime_error: Fehler im Handler")));
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("Unbehandelte Ausnahme:")));
    // The handler is kept for the whole process and the one set above refers to the local exits,
    // so it has to be replaced before this test returns.
    set_crash_exit([] { QCoreApplication::exit(1); });
}

// ------------------------------------------------------------ dashboard page

class DashboardPageTest : public DbTest {};

// The check at start runs beside the work; a break shows on the dashboard.
TEST_F(DashboardPageTest, ABrokenChainFoundAtStartIsShown) {
    // The key is set before the migrations run, and the booking is added last, past the program's
    // own way of saving, so that the check meets an entry that does not fit the chain.
    set_chain_key_from_database_key("Schlüssel des Dashboards");
    db_connection([](Connection &c) { run_migrations(c); });
    // a booking written behind the program's back
    test::insert_booking(QStringLiteral("2026-0001"), QStringLiteral("2026-03-01"), 10.0, QStringLiteral("4000"));
    // Carries the result from the callback to this test. Asking for the future after the check has
    // started is fine, since the promise keeps a value that was set earlier.
    std::promise<KettenPruefung> result;
    start_background_chain_check([&result](const KettenPruefung &r) { result.set_value(r); });
    auto future = result.get_future();
    // A check that never reports fails the test after a minute instead of blocking it forever.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const KettenPruefung r = future.get();
    // The check is stopped before the chain key is changed, so the key is not replaced under a
    // check that is still at work.
    stop_background_chain_check();
    set_chain_key({});
    EXPECT_EQ(r.status, KettenPruefung::Status::Gebrochen);
    test::FakePageServices svc;
    // Nothing hands the result to the page here: it has to find the outcome of the finished check
    // by itself.
    DashboardPage p(svc, svc.host());
    auto *text = p.findChild<QLabel *>(QStringLiteral("chainText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().startsWith("⚠ Prüfung der Bücher beim Start: Hash-Kette unterbrochen: Buchung 2026-0001"))
        << text->text().toStdString();
}

// A second place that could not take the last backups shows with the time
// since when; the work goes on.
TEST_F(DashboardPageTest, AnUnreachableSecondPlaceIsShownWithItsTime) {
    // With a booking in the book the page does not show its welcome card, which would take the
    // place of the normal content.
    test::insert_booking(QStringLiteral("2026-0001"), QStringLiteral("2026-03-01"), 10.0, QStringLiteral("4000"));
    {
        // The counter-check: as long as no second place is set, the label must not exist at all.
        // The block ends the first page before the second is built.
        test::FakePageServices svc;
        DashboardPage p(svc, svc.host());
        EXPECT_FALSE(p.findChild<QLabel *>(QStringLiteral("secondPlaceText")));
    }
    // Both values are needed for the notice: the place itself and the time since when it has been
    // missing.
    db_connection([](Connection &c) {
        setting::ZWEITER_SICHERUNGSORT.set(c, QStringLiteral("/media/usb/sicherung"));
        setting::ZWEITER_ORT_FEHLT_SEIT.set(c, QStringLiteral("2026-06-12 18:30:05"));
        c.commit();
    });
    test::FakePageServices svc;
    DashboardPage p(svc, svc.host());
    auto *text = p.findChild<QLabel *>(QStringLiteral("secondPlaceText"));
    ASSERT_TRUE(text);
    // The stored time is turned into the German order and loses its seconds: 18:30:05 is shown as
    // 18:30.
    EXPECT_TRUE(text->text().startsWith("⚠ Zweiter Sicherungsort nicht erreichbar seit 12.06.2026 18:30"))
        << text->text().toStdString();
}

TEST_F(DashboardPageTest, EmptyBookShowsOnlyTheWelcomeCard) {
    test::FakePageServices svc;
    // A layout with one figure and one tile is saved first, so the empty lists below cannot come
    // from an empty configuration.
    db_connection([](Connection &c) {
        save_dashboard_config(c, 1,
                              DashboardLayout{{QStringLiteral("kpi_saldo")}, {QStringLiteral("nav_suche")}});
        c.commit();
    });
    // The last argument marks the booking as cancelled. The book thus has a row, yet must count as
    // empty.
    test::insert_booking(QStringLiteral("2026-0001"), QStringLiteral("2026-03-01"), 10.0,
                         QStringLiteral("4000"), QStringLiteral("EA"), 1);
    DashboardPage p(svc, svc.host());
    EXPECT_TRUE(p.showsEmptyState()) << "only cancelled bookings";
    EXPECT_TRUE(p.shownKpis().isEmpty());
    EXPECT_TRUE(p.shownTiles().isEmpty());
    auto *step = p.findChild<QPushButton *>(QStringLiteral("step_mitglieder"));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->text(), QStringLiteral("👥  Einrichten"));
    step->click();
    // The fake services record the page asked for instead of opening it.
    EXPECT_EQ(svc.shownPages, QStringList{QStringLiteral("mitglieder")});
}

TEST_F(DashboardPageTest, DefaultsPerRoleAndColours) {
    // Dated today, so that it falls into the current period whenever the test is run.
    test::insert_booking(QStringLiteral("2026-0001"), heute().toString(Qt::ISODate), 10.0,
                         QStringLiteral("5000"));
    test::FakePageServices admin;
    DashboardPage a(admin, admin.host());
    EXPECT_EQ(a.shownKpis(), DASHBOARD_DEFAULT_KPIS());
    EXPECT_EQ(a.shownTiles(), DASHBOARD_DEFAULT_TILES());
    // Despite its name this variable holds the value of the card kpi_fehl_belege. The single
    // booking has no receipt, hence "1" in the danger tone.
    auto *saldo = a.findChild<QFrame *>(QStringLiteral("kpi_card_kpi_fehl_belege"))
                      ->findChild<QLabel *>(QStringLiteral("kpiValue"));
    EXPECT_EQ(saldo->text(), QStringLiteral("1"));
    EXPECT_EQ(saldo->property("tone").toString(), QStringLiteral("danger"));

    test::FakePageServices member(QStringLiteral("Mitglied"));
    DashboardPage m(member, member.host());
    // Tile keys are not page keys: Mitglied gets the tile nav_buchung, although the sidebar gives
    // this role no entry "buchung".
    EXPECT_EQ(m.shownTiles(), (QStringList{"nav_buchung", "nav_projekte", "nav_mitglieder", "nav_konten"}));
    // A click on a tile's label opens its page.
    auto *tile = m.findChild<QFrame *>(QStringLiteral("tile_nav_projekte"));
    member.host()->show();
    // Labels lie on top of the tile's frame and receive the click themselves, so the tile has to
    // react to clicks on its children too.
    QLabel *label = tile->findChildren<QLabel *>().at(1);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(member.shownPages, QStringList{QStringLiteral("projekte")});

    // A negative saldo in the danger colour, unknown keys shown plainly.
    db_connection([](Connection &c) {
        save_dashboard_config(
            c, 1, DashboardLayout{{QStringLiteral("kpi_saldo"), QStringLiteral("kpi_gibtsnicht")}, {}});
        c.commit();
    });
    DashboardPage s(admin, admin.host());
    EXPECT_EQ(s.findChild<QFrame *>(QStringLiteral("kpi_card_kpi_saldo"))
                  ->findChild<QLabel *>(QStringLiteral("kpiValue"))
                  ->property("tone")
                  .toString(),
              QStringLiteral("danger"));
    // A saved key that is not in the table, for example from an edited config, still gets a card,
    // with a dash for its value.
    EXPECT_EQ(s.findChild<QFrame *>(QStringLiteral("kpi_card_kpi_gibtsnicht"))
                  ->findChild<QLabel *>(QStringLiteral("kpiValue"))
                  ->text(),
              QStringLiteral("–"));
    // A saved empty list means no tiles; it must not be taken for "nothing saved", which would
    // bring back the defaults.
    EXPECT_TRUE(s.shownTiles().isEmpty());
}

// Tiles have an order of their own that the user can change, while figures are just ticked on or
// off and keep the order of the table. Both come together in layout(), which is what would be
// saved.
TEST(DashboardConfigTest, OrderTicksAndDefaults) {
    const DashboardLayout start{{QStringLiteral("kpi_saldo")},
                                {QStringLiteral("nav_suche"), QStringLiteral("nav_buchung")}};
    DashboardConfigDialog d(start);
    // Expected rows: first the chosen tiles in their saved order, then the remaining ones in table
    // order. Figures are skipped because they are no rows of this list.
    QStringList expected{QStringLiteral("nav_suche"), QStringLiteral("nav_buchung")};
    for (const DashboardTile &t : DASHBOARD_TILES())
        if (!t.isKpi() && !expected.contains(t.key)) expected.append(t.key);
    EXPECT_EQ(d.tileOrder(), expected);
    EXPECT_TRUE(d.kpiBox(QStringLiteral("kpi_saldo"))->isChecked());

    // ▲ on the second row swaps it with the first; ticks stay.
    auto *up = d.findChild<QPushButton *>(QStringLiteral("up_nav_buchung"));
    ASSERT_TRUE(up);
    EXPECT_FALSE(d.findChild<QPushButton *>(QStringLiteral("up_nav_suche"))) << "no ▲ in the first row";
    up->click();
    QApplication::processEvents();
    EXPECT_EQ(d.layout().tiles, (QStringList{QStringLiteral("nav_buchung"), QStringLiteral("nav_suche")}));
    d.kpiBox(QStringLiteral("kpi_bank"))->setChecked(true);
    // kpi_bank was ticked last but comes first, because the result follows the table and not the
    // order of the clicks.
    EXPECT_EQ(d.layout().kpis, (QStringList{QStringLiteral("kpi_bank"), QStringLiteral("kpi_saldo")}))
        << "table order";

    d.findChild<QPushButton *>(QStringLiteral("btnStandard"))->click();
    QApplication::processEvents();
    EXPECT_EQ(d.layout(), (DashboardLayout{DASHBOARD_DEFAULT_KPIS(), DASHBOARD_DEFAULT_TILES()}));
    // The eight default tiles fill the first rows; the tiles that are not ticked follow after
    // them.
    EXPECT_EQ(d.tileOrder().mid(0, 8), DASHBOARD_DEFAULT_TILES());
    d.findChild<QPushButton *>(QStringLiteral("btnAbbrechen"))->click();
    // Tells the caller that the dialog was cancelled, even though its contents had been changed.
    EXPECT_FALSE(d.saved());
}

// From the keyboard: Space on ▼ moves the tile and the focus stays on its
// arrow; Return in the dialog saves, it never moves a tile.
TEST(DashboardConfigTest, KeyboardMovesTilesAndReturnSaves) {
    const DashboardLayout start{{QStringLiteral("kpi_saldo")},
                                {QStringLiteral("nav_suche"), QStringLiteral("nav_buchung")}};
    DashboardConfigDialog d(start);
    d.show();
    // Without an active window there is no focus widget, and both the key presses and the focus
    // check below rely on one.
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto *down = d.findChild<QPushButton *>(QStringLiteral("down_nav_suche"));
    ASSERT_TRUE(down);
    down->setFocus(Qt::TabFocusReason);
    QTest::keyClick(down, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(d.tileOrder().mid(0, 2), (QStringList{QStringLiteral("nav_buchung"), QStringLiteral("nav_suche")}));
    // The focused widget is fetched anew and compared by name: a move may build the rows again, so
    // the pointer down is not used after the key press.
    QWidget *f = QApplication::focusWidget();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->objectName(), QStringLiteral("down_nav_suche")) << "the moved tile's arrow keeps the focus";
    const QStringList order = d.tileOrder();
    // Buttons in a QDialog react to Return by default, so a Return pressed on a tick box could end
    // up pressing an arrow. The unchanged order at the end rules that out.
    d.kpiBox(QStringLiteral("kpi_saldo"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(d.saved());
    EXPECT_EQ(d.tileOrder(), order);
}

// Follows a changed order all the way: dialog, database, new page. The driver stands before the
// call because _configure_dashboard() returns only after the dialog is closed.
TEST_F(DashboardPageTest, SavedOrderReachesTheDashboard) {
    test::insert_booking(QStringLiteral("2026-0001"));
    test::FakePageServices svc;
    DashboardPage p(svc, svc.host());
    ModalDriver driver([](QWidget *w) {
        auto *d = qobject_cast<DashboardConfigDialog *>(w);
        if (!d) return false;
        // Swaps the tile with the one above it. By default nav_buchung is first and
        // nav_neue_buchung second, so the two change places.
        d->findChild<QPushButton *>(QStringLiteral("up_nav_neue_buchung"))->click();
        QApplication::processEvents();
        d->findChild<QPushButton *>(QStringLiteral("btnSpeichern"))->click();
        return true;
    });
    p._configure_dashboard();
    // After saving, the page asks its host to show the dashboard again.
    EXPECT_EQ(svc.shownPages, QStringList{QStringLiteral("dashboard")});
    // A second page on the same services reads the layout from the database, which proves that it
    // was stored.
    DashboardPage again(svc, svc.host());
    EXPECT_EQ(again.shownTiles().mid(0, 2),
              (QStringList{QStringLiteral("nav_neue_buchung"), QStringLiteral("nav_buchung")}));
}

TEST_F(MainWindowTest, ThemeSwitchRestylesTheProgram) {
    auto w = open(QStringLiteral("Kassier"));
    auto *dark = w->sidebar()->findChild<QPushButton *>(QStringLiteral("themeDark"));
    auto *light = w->sidebar()->findChild<QPushButton *>(QStringLiteral("themeLight"));
    ASSERT_TRUE(dark && light);
    EXPECT_EQ(light->text(), QStringLiteral("Hell"));
    EXPECT_EQ(dark->text(), QStringLiteral("Dunkel"));
    EXPECT_TRUE(light->isChecked());
    dark->click();
    EXPECT_TRUE(dark->isChecked());
    // The style sheet belongs to the application and not to this window, so it is read from qApp.
    // Going back to light at the end leaves later tests with the look this one began with.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("background: #202020")));
    light->click();
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("background: #FDFAF6")));
}

// Every entry the sidebar offers, for each of the five roles, and every
// dashboard tile the role may open, leads to a page of its own: none falls
// back to the dashboard. Real pages, no stand-ins.
TEST_F(DbTest, EveryNavigationKeyAndTileOpensItsOwnPage) {
    test::FakeDesktop desk; // no page may open a real window or program
    register_all_pages();
    // Checked for the whole navigation table, before and apart from what a role may see.
    for (const NavItem &item : ALL_NAV_ITEMS())
        EXPECT_TRUE(page_factory(item.key)) << item.key.toStdString();
    for (const QString &rolle : ALL_ROLES()) {
        VereinsBuchhaltung w;
        w.buildForUser(user_with_role(rolle));
        w.resize(1280, 800);
        QStringList keys = w.sidebarKeys();
        // Adds pages that can be reached by a tile but not from the sidebar. Entries without a
        // page, pages closed to the role and pages already listed are left out.
        for (const DashboardTile &tile : DASHBOARD_TILES())
            if (!tile.page.isEmpty() && role_may_open(rolle, tile.page) && !keys.contains(tile.page))
                keys << tile.page;
        ASSERT_FALSE(keys.isEmpty()) << rolle.toStdString();
        for (const QString &key : keys) {
            w._show_page(key);
            // A refused page would show up here as "dashboard", since that is where the window
            // falls back to.
            EXPECT_EQ(w.currentPage(), key) << rolle.toStdString() << " " << key.toStdString();
            // Lets events that are already due run before the next page takes over.
            QTest::qWait(0);
        }
    }
}

// ------------------------------------------------------------ layout and keyboard

TEST_F(MainWindowTest, SaveConfirmationFloatsOverThePageWithoutMovingIt) {
    restore_real_pages();
    auto w = open(QStringLiteral("Admin"));
    w->_show_page(QStringLiteral("umbuchung"));
    // The layout has to settle before the positions are recorded; otherwise a late layout pass
    // would look like a shift caused by the confirmation.
    QApplication::processEvents();
    QWidget *area = w->contentArea();
    const QRect areaBefore = area->geometry();
    const QRect pageBefore = w->currentContainer()->geometry();
    w->showSaveFeedback(QStringLiteral("✅ Umbuchung UM-2026-0001 gespeichert (200,00 €)"));
    QApplication::processEvents();
    QLabel *toast = w->saveFeedback();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), QStringLiteral("✅ Umbuchung UM-2026-0001 gespeichert (200,00 €)"));
    EXPECT_EQ(area->geometry(), areaBefore) << "the page is not pushed down";
    EXPECT_EQ(w->currentContainer()->geometry(), pageBefore);
    QWidget *host = toast->parentWidget();
    EXPECT_EQ(host->layout()->indexOf(toast), -1) << "outside every layout";
    EXPECT_EQ(toast->y(), 8);
    // Whole-number halves can be off by one: a label 301 wide in a host 1000 wide at x = 349 gives
    // 349 + 150 - 500 = -1.
    EXPECT_LE(std::abs(toast->x() + toast->width() / 2 - host->width() / 2), 1) << "centred";
    EXPECT_EQ(toast->height(), 40);
    // over the page: the top-most child of its host
    EXPECT_EQ(host->children().last(), toast);
    // a second save replaces the text; still one confirmation
    w->showSaveFeedback(QStringLiteral("✅ zweite"));
    EXPECT_EQ(toast->text(), QStringLiteral("✅ zweite"));
    EXPECT_EQ(w->findChildren<Toast *>().size(), 1);
}

// Opening the page is not enough: the user must be able to type at once, without a click or Tab in
// between.
TEST_F(MainWindowTest, CtrlFPutsTheKeyboardIntoTheSearchField) {
    restore_real_pages();
    auto w = open(QStringLiteral("Kassier"));
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(w->currentPage(), QStringLiteral("suche"));
    auto *page = w->findChild<books::SuchePage *>();
    ASSERT_TRUE(page);
    ASSERT_EQ(QApplication::focusWidget(), page->term);
    // Typed into whatever has the focus and not into the field directly, so the text arrives there
    // only if the focus is right.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Miete"));
    EXPECT_EQ(page->term->text(), QStringLiteral("Miete"));
}

// Without a mouse: Tab reaches every page's entry in the sidebar and Return
// opens the page; a closed group opens with Return on its heading.
TEST_F(MainWindowTest, EveryPageOpensFromTheKeyboardAlone) {
    auto w = open(QStringLiteral("Admin"));
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const QStringList keys = w->sidebarKeys();
    QSet<QString> opened;
    // The number of Tab steps is limited, so an entry that cannot be reached ends in the failure
    // below and not in an endless loop.
    for (int i = 0; i < 400 && opened.size() < keys.size(); ++i) {
        QWidget *f = QApplication::focusWidget();
        if (f && f->property("navGroupRow").toBool() && !f->isHidden()) {
            // a heading: opening a closed group is one Return away
            bool closed = false;
            // A heading and the box with its entries share one parent, so the heading's parent is
            // the grandparent of each entry's button. If such a button is not visible, the group
            // is closed.
            for (const QString &k : keys)
                closed |= f->parentWidget() == w->navButton(k)->parentWidget()->parentWidget() &&
                          !w->navButton(k)->isVisible();
            if (closed)
                QTest::keyClick(f, Qt::Key_Return);
        }
        for (const QString &k : keys) {
            if (QApplication::focusWidget() == w->navButton(k) && !opened.contains(k)) {
                QTest::keyClick(w->navButton(k), Qt::Key_Return);
                EXPECT_EQ(w->currentPage(), k);
                opened.insert(k);
                // The opened page may have taken the focus; without this step the Tab walk would
                // continue inside the page instead of the sidebar.
                w->navButton(k)->setFocus(Qt::TabFocusReason); // go on from the entry
            }
        }
        // Right after opening, nothing may have the focus; the key then goes to the window itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Tab);
    }
    // On failure the message names the entries that were not reached.
    EXPECT_EQ(opened.size(), keys.size()) << "nicht erreicht: " << (QSet<QString>(keys.begin(), keys.end()) - opened).values().join(", ").toStdString();
}

TEST_F(MainWindowTest, SidebarHintsEndInOneColumn) {
    auto w = open(QStringLiteral("Admin"));
    // the right edge of the ink of each hint
    const auto inkRight = [](QWidget *b) {
        const QImage img = b->grab().toImage();
        // Takes the background colour from a spot near the right edge at half height, which has to
        // be free of text.
        const QRgb bg = img.pixel(img.width() - 3, img.height() / 2);
        // Looks from the right for the first column with another colour. Four rows at the top and
        // at the bottom are skipped, so a border does not count as ink.
        for (int x = img.width() - 1; x >= 0; --x)
            for (int y = 4; y < img.height() - 4; ++y)
                if (img.pixel(x, y) != bg) return x;
        // A button without any ink gives -1, which the check for a positive edge catches.
        return -1;
    };
    QList<int> edges;
    for (const char *key : {"dashboard", "buchung", "journal"}) {
        QPushButton *b = w->navButton(QString::fromLatin1(key));
        ASSERT_TRUE(b) << key;
        EXPECT_TRUE(b->text().contains(QStringLiteral("Strg+"))) << key;
        edges << inkRight(b);
    }
    for (int e : edges) {
        EXPECT_GT(e, 0);
        // Letters end at slightly different distances from their cell's edge, so two pixels of
        // play are allowed between hints such as Strg+D and Strg+J.
        EXPECT_LE(std::abs(e - edges.first()), 2) << "hints ragged";
    }
}

// The dialog must open at its intended size and not collapse to its minimum, and the last tab must
// hold the imprint text unshortened.
TEST(LegalDialogLayoutTest, OpensAtItsOwnSizeAndShowsTheWholeImprint) {
    test::TempDataDir dir;
    LegalDialog d;
    center_on_screen(&d);
    const QRect area = d.screen()->availableGeometry();
    // The wanted size is first cut to the screen and then raised to the minimum, so the minimum
    // wins on a small screen. With 1920 x 1080 available, the cut changes nothing and 860 x 720
    // remains.
    EXPECT_EQ(d.size(), QSize(860, 720).boundedTo(area.size()).expandedTo(d.minimumSize()));
    EXPECT_GT(d.width(), d.minimumWidth()) << "not shrunk to its minimum";
    QTabWidget *tabs = d.tabs();
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(5), QStringLiteral("ℹ️ Impressum"));
    auto *text = qobject_cast<QPlainTextEdit *>(tabs->widget(5));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), IMPRESSUM);
}

// The buttons get their widths from the layout, so the page is put into its host's layout and
// shown before anything is measured.
TEST_F(DashboardPageTest, WelcomeCardButtonsShareOneWidth) {
    test::FakePageServices svc;
    DashboardPage p(svc, svc.host());
    ASSERT_TRUE(p.showsEmptyState());
    // The page is a local variable and a child of the host at the same time. It is declared after
    // svc and therefore destroyed first, when it removes itself from the host, so it is not
    // deleted twice.
    svc.host()->layout()->addWidget(&p);
    svc.host()->show();
    QApplication::processEvents();
    QList<int> widths;
    for (const char *page : {"buchung", "mitglieder", "pruefbericht"}) {
        auto *b = p.findChild<QPushButton *>(QStringLiteral("step_") + QString::fromLatin1(page));
        ASSERT_TRUE(b) << page;
        widths << b->width();
        // Equal widths alone could be reached by cutting off text; each button must also have the
        // room it asks for.
        EXPECT_GE(b->width(), b->sizeHint().width()) << page;
    }
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_EQ(widths[1], widths[2]);
}

// Both dialogs are measured while shown, because the logo's label has no final geometry before the
// first layout pass.
TEST_F(DbTest, LoginAndWizardShowTheWholeLogo) {
    LoginDialog login;
    OnboardingWizard wizard;
    for (QWidget *d : {static_cast<QWidget *>(&login), static_cast<QWidget *>(&wizard)}) {
        d->show();
        QApplication::processEvents();
        auto *logo = d->findChild<QLabel *>(QStringLiteral("programLogo"));
        ASSERT_TRUE(logo) << d->metaObject()->className();
        const QPixmap pm = logo->pixmap();
        ASSERT_FALSE(pm.isNull()) << "the image, not the word \"Velmora\"";
        // the whole picture inside its white strip, filling most of its height
        const QRect strip = logo->parentWidget()->rect();
        EXPECT_GE(pm.height(), strip.height() - 20) << d->metaObject()->className();
        // The label may be larger than its picture, so the picture's rectangle is worked out
        // around the label's centre. Label geometry and strip use the same coordinates, those of
        // the parent widget.
        const QRect shown(logo->geometry().center() - QPoint(pm.width() / 2, pm.height() / 2), pm.size());
        EXPECT_TRUE(strip.contains(shown)) << d->metaObject()->className();
        d->hide();
    }
}

// The folder of the books comes from --data-dir; one given empty (an unset
// variable in a starter) is refused rather than replaced by the standard
// folder with the association's own books.
TEST(DataDirOption, ReadsTheFolderAndRefusesAnEmptyOne) {
    const QString prog = QStringLiteral("velmoraverein");
    // Without the option the result is an empty string, which differs from an option with an empty
    // value: that one throws.
    EXPECT_EQ(data_dir_option({prog}), QString());
    EXPECT_EQ(data_dir_option({prog, "--data-dir", "/tmp/verein"}), "/tmp/verein");
    EXPECT_EQ(data_dir_option({prog, "--data-dir=/tmp/verein"}), "/tmp/verein");
    // Four ways to give no folder: an empty argument, blanks after the equals sign, nothing after
    // the equals sign, and the option as the last argument.
    for (const QStringList &args : {QStringList{prog, "--data-dir", ""}, QStringList{prog, "--data-dir=  "},
                                    QStringList{prog, "--data-dir="}, QStringList{prog, "--data-dir"}}) {
        try {
            data_dir_option(args);
            // Reached only when no exception was thrown; the arguments are printed to show which
            // form slipped through.
            ADD_FAILURE() << args.join(' ').toStdString();
        } catch (const VereinError &e) {
            EXPECT_STREQ(e.what(), "Option --data-dir braucht ein Verzeichnis.");
        }
    }
}

// The own password from the sidebar, then "Abmelden": LOGOUT is written,
// the login dialog comes back and the next user gets the window of their
// role; a cancelled login closes the window.
TEST_F(MainWindowTest, OwnPasswordAndLogoutBackToTheLogin) {
    test::FakeDesktop desk;
    HookProbe hook;
    qint64 kurt = 0;
    db_connection([&](Connection &c) {
        // Neither user has to change the password at login, so the forced password dialog does not
        // come up and the driver needs no branch for it.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, pw_change_required) VALUES "
               "('kurt', ?1, 'Kurt', 'Kassier', 0), ('mia', ?2, 'Mia', 'Mitglied', 0)",
               {test::quick_hash("Kurt#2026"), test::quick_hash("Mia#2026x")});
        kurt = c.scalar("SELECT id FROM benutzer WHERE benutzername = 'kurt'").toLongLong();
        c.commit();
    });
    auto w = std::make_unique<VereinsBuchhaltung>();
    // The user is loaded from the database, since changing the password needs a real row and not
    // just a record in memory.
    w->buildForUser(db_connection([&](Connection &c) { return load_user(c, kurt); }));
    w->show();
    ASSERT_TRUE(w->passwordButton() && w->logoutButton());
    EXPECT_EQ(w->logoutButton()->text(), QStringLiteral("🚪 Abmelden"));

    QStringList seen;
    // The driver reads both variables at the moment the login dialog appears. Clearing login later
    // makes the same driver cancel the dialog instead.
    QString login = QStringLiteral("mia"), loginPw = QStringLiteral("Mia#2026x");
    ModalDriver driver([&](QWidget *wd) {
        if (auto *d = qobject_cast<OwnPasswordDialog *>(wd)) {
            seen << QStringLiteral("password");
            // The current password is wrong on the first try. The dialog must say so and stay
            // open, and the corrected second try is sent with Return.
            replaceText(d->currentField(), QStringLiteral("Falsch#2026"));
            replaceText(d->newField(), QStringLiteral("Kurt#Neu2027"));
            replaceText(d->repeatField(), QStringLiteral("Kurt#Neu2027"));
            d->saveButton()->click();
            EXPECT_EQ(d->errorLine()->text(), QStringLiteral("Das aktuelle Passwort ist falsch."));
            replaceText(d->currentField(), QStringLiteral("Kurt#2026"));
            QTest::keyClick(d->repeatField(), Qt::Key_Return);
            return true;
        }
        if (auto *d = qobject_cast<LoginDialog *>(wd)) {
            seen << QStringLiteral("login");
            if (login.isEmpty()) {
                d->close();
                return true;
            }
            replaceText(d->nameField(), login);
            replaceText(d->passwordField(), loginPw);
            QTest::keyClick(d->passwordField(), Qt::Key_Return);
            return true;
        }
        return false;
    });
    w->passwordButton()->click();
    ASSERT_FALSE(desk.boxes.isEmpty());
    EXPECT_EQ(desk.boxes.last().text, QStringLiteral("Passwort geändert."));
    // Proves that the new password was stored. The window was built without a login, so this call
    // also accounts for kurt's LOGIN row in the log checked at the end.
    EXPECT_EQ(attempt_login("kurt", "Kurt#Neu2027").status, LoginStatus::Ok);

    w->logoutButton()->click();
    EXPECT_EQ(seen, (QStringList{"password", "login"}));
    // The same window object now belongs to the next user; it is rebuilt and not replaced by a new
    // one.
    EXPECT_EQ(w->user().benutzername, QStringLiteral("mia"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->sidebarKeys().contains(QStringLiteral("buchung"))) << "the member's window";
    // Shortcuts left over from the former user would still open pages closed to the new role.
    EXPECT_EQ(w->findChildren<QShortcut *>(QStringLiteral("shortcut_buchung")).size(), 0);
    // Changing the user keeps the database open; the shutdown belongs to the end of the program.
    EXPECT_EQ(hook.closes, 0);

    // mia leaves, nobody logs in: the window closes as at the start
    login.clear();
    bool ended = false;
    // Connected just now, so it hears the second logout alone. A cancelled login reports false,
    // which sets ended.
    QObject::connect(w.get(), &VereinsBuchhaltung::startupFinished, [&](bool ok) { ended = !ok; });
    w->logoutButton()->click();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(w->isVisible());
    EXPECT_GE(hook.closes, 1);
    hook.closes = 0;
    QStringList ends;
    db_connection([&](Connection &c) {
        // Joins the three columns into one text per row, so a single list comparison covers user,
        // action, details and order.
        Query q = c.query("SELECT benutzer || '|' || aktion || '|' || details FROM audit_log "
                          "WHERE aktion IN ('LOGIN', 'LOGOUT') ORDER BY id");
        while (q.next())
            ends << q.text(0);
    });
    // The login that was cancelled at the end leaves no row: the list closes with mia's LOGOUT.
    EXPECT_EQ(ends, (QStringList{"kurt|LOGIN|Rolle: Kassier", "kurt|LOGOUT|Abgemeldet", "mia|LOGIN|Rolle: Mitglied",
                                 "mia|LOGOUT|Abgemeldet"}));
}
