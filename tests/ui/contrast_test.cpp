// Contrast of every control, on every page and dialog, in both themes.
//
// Colours are read the way Qt resolves them: after polish the style sheet has
// written its text and background colours into each widget's palette. A
// control with a transparent background shows the first ancestor that paints
// an opaque one. Contrast follows the WCAG formula, computed here on its own
// so that the program's helper is not its own judge.

#include "app/navigation.h"
#include "app/onboarding.h"
#include "app_style.h"
#include "config/constants.h"
#include "db/connection.h"
#include "dialogs/crash_dialog.h"
#include "dialogs/legal_dialog.h"
#include "dialogs/login_dialog.h"
#include "dialogs/master_password_dialog.h"
#include "dialogs/onboarding_wizard.h"
#include "fake_desktop.h"
#include "kit/table.h"
#include "kit/toast.h"
#include "kit/widgets.h"
#include "mainwindow/main_window.h"
#include "mitglieder/rechnungen.h"
#include "pages/books/konten_page.h"
#include "pages/dashboard_page.h"
#include "pages/mitglieder/fakturierung_page.h"
#include "pages/mitglieder/mitglieder_page.h"
#include "pages/mitglieder/serienrechnung_dialog.h"
#include "pages/page.h"
#include "pages/prae/prae_dialogs.h"
#include "pages/prae/prae_page.h"
#include "security/login.h"
#include "temp_data_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace velmora;
using test::DbTest;

namespace {

double lum(const QColor &c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double ratio(const QColor &a, const QColor &b) {
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

/// The colours a brush can show: its colour, or every stop of a gradient.
QList<QColor> brush_colors(const QBrush &b) {
    QList<QColor> out;
    if (const QGradient *g = b.gradient()) {
        for (const auto &stop : g->stops()) out << stop.second;
    } else if (b.style() != Qt::NoBrush) {
        out << b.color();
    }
    return out;
}

bool opaque(const QBrush &b) {
    const QList<QColor> cs = brush_colors(b);
    if (cs.isEmpty()) return false;
    for (const QColor &c : cs)
        if (c.alpha() < 255) return false;
    return true;
}

/// The background a widget shows through: the nearest ancestor that paints
/// an opaque background of its own.
QList<QColor> background_behind(const QWidget *w) {
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QBrush b = p->palette().brush(QPalette::Active, p->backgroundRole());
        const bool paints = p->isWindow() || p->autoFillBackground() || p->testAttribute(Qt::WA_StyledBackground);
        if (paints && opaque(b)) return brush_colors(b);
    }
    return {qApp->palette().color(QPalette::Window)};
}

QString describe(const QWidget *w) {
    QString path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) {
            path = p->objectName();
            break;
        }
    }
    return path;
}

struct Finding {
    QString where;
    QString what;
    QColor fg, bg;
    double contrast;
};

std::ostream &operator<<(std::ostream &os, const Finding &f) {
    return os << f.where.toStdString() << ": \"" << f.what.toStdString() << "\" " << f.fg.name().toStdString()
              << " auf " << f.bg.name().toStdString() << " = " << f.contrast;
}

void check_text(const QWidget *w, const QString &where, const QString &text, QPalette::ColorRole fgRole,
                const QList<QColor> &bgs, QList<Finding> &out) {
    const QColor fg = w->palette().color(QPalette::Active, fgRole);
    for (const QColor &bg : bgs) {
        const double r = ratio(fg, bg);
        if (r < 4.5) out << Finding{where, text, fg, bg, r};
    }
}

/// How far the checked indicator differs from the unchecked one: the largest
/// contrast between the two renderings at the same pixel of the indicator.
double indicator_visibility(QAbstractButton *b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    const QRect r = b->style()->subElementRect(
        qobject_cast<QRadioButton *>(b) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
    const bool was = b->isChecked();
    const bool exclusive = b->autoExclusive();
    QButtonGroup *group = b->group();
    const bool groupExclusive = group && group->exclusive();
    const QSignalBlocker block(b);
    b->setAutoExclusive(false);
    if (group) group->setExclusive(false);
    b->setChecked(true);
    const QImage on = b->grab(r).toImage();
    b->setChecked(false);
    const QImage off = b->grab(r).toImage();
    b->setChecked(was);
    b->setAutoExclusive(exclusive);
    if (group) group->setExclusive(groupExclusive);
    double best = 1.0;
    for (int y = 0; y < std::min(on.height(), off.height()); ++y)
        for (int x = 0; x < std::min(on.width(), off.width()); ++x)
            best = std::max(best, ratio(on.pixelColor(x, y), off.pixelColor(x, y)));
    return best;
}

/// Every visible, enabled button under `root`: its text against its own
/// background; check boxes and radio buttons also their mark.
QList<Finding> check_controls(QWidget *root, const QString &screen) {
    QList<Finding> out;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(root) || !b->isEnabled()) continue;
        const QString where = screen + QStringLiteral(" / ") + describe(b);
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            if (!b->text().isEmpty())
                check_text(b, where, b->text(), QPalette::WindowText, background_behind(b), out);
            const double v = indicator_visibility(b);
            if (v < 3.0) out << Finding{where, b->text() + QStringLiteral(" (Markierung)"), {}, {}, v};
            continue;
        }
        if (b->text().isEmpty()) continue;
        const auto *pb = qobject_cast<QPushButton *>(b);
        const QBrush own = b->palette().brush(QPalette::Active, QPalette::Button);
        const QList<QColor> bgs = (!pb || !pb->isFlat()) && opaque(own) ? brush_colors(own) : background_behind(b);
        check_text(b, where, b->text(), QPalette::ButtonText, bgs, out);
    }
    return out;
}

void show_and_settle(QWidget *w) {
    w->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

QList<Finding> check_dialog(QWidget *d, const QString &name) {
    show_and_settle(d);
    QList<Finding> f = check_controls(d, name);
    d->hide();
    return f;
}

class ContrastTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        register_all_pages();
        admin = db_connection([](Connection &c) { return load_user(c, 1); });
        db_connection([](Connection &c) {
            finish_onboarding(c, QStringLiteral("Sportverein Musterstadt"), QStringLiteral("01"),
                              QStringLiteral("01"), true);
        });
    }
    void TearDown() override { apply_theme(Theme::Light); }

    /// The dialogs a user meets, built as the program builds them.
    QList<Finding> check_dialogs(const QString &theme) {
        QList<Finding> f;
        auto run = [&](QWidget *d, const char *name) {
            f += check_dialog(d, theme + QStringLiteral(" ") + QLatin1String(name));
        };
        { LegalDialog d; run(&d, "Rechtliche Hinweise"); }
        { LoginDialog d; run(&d, "Anmeldung"); }
        { ForcedPasswordDialog d(admin); run(&d, "Passwortänderung"); }
        { ui::MasterPasswordDialog d(1, 3, QString()); run(&d, "Master-Passwort"); }
        { OnboardingWizard d; run(&d, "Einrichtung"); }
        { DashboardConfigDialog d(DashboardLayout{DASHBOARD_DEFAULT_KPIS(), DASHBOARD_DEFAULT_TILES()}); run(&d, "Dashboard anpassen"); }
        { CrashDialog d(CrashInfo{QStringLiteral("std::runtime_error"), QStringLiteral("Beispiel"), {}}, QStringLiteral("/tmp/x.txt")); run(&d, "Absturz"); }
        { MitgliedDialog d(nullptr, admin, 0); run(&d, "Mitglied"); }
        { NeueRechnungDialog d(nullptr, admin, 0); run(&d, "Neue Rechnung"); }
        { SerienRechnungDialog d(nullptr, admin, {}); run(&d, "Serienrechnung"); }
        { books::KontoDialog d(nullptr, admin, 0); run(&d, "Konto"); }
        { PRAEAuszahlungDialog d(nullptr, admin, 0); run(&d, "PRAE-Auszahlung"); }
        { PRAEEmpfaengerEditDialog d(nullptr, admin, 0); run(&d, "PRAE-Empfänger"); }
        { PRAEEmpfaengerDialog d(nullptr, admin); run(&d, "PRAE-Empfängerliste"); }
        {
            QMessageBox d(QMessageBox::Question, QStringLiteral("Stornieren"), QStringLiteral("Wirklich stornieren?"),
                          QMessageBox::Yes | QMessageBox::No);
            run(&d, "Frage");
        }
        {
            QMessageBox d(QMessageBox::Critical, QStringLiteral("Fehler"), QStringLiteral("Ungültiger Betrag"),
                          QMessageBox::Ok);
            run(&d, "Fehlermeldung");
        }
        { QInputDialog d; d.setLabelText(QStringLiteral("Grund:")); run(&d, "Eingabe"); }
        {
            QFileDialog d(nullptr, QStringLiteral("Speichern unter"), dir.path());
            d.setOption(QFileDialog::DontUseNativeDialog);
            run(&d, "Dateiauswahl");
        }
        {
            QWidget host;
            host.setProperty("surface", QStringLiteral("page"));
            auto *lay = new QVBoxLayout(&host);
            auto *a = new QRadioButton(QStringLiteral("Kassa"));
            auto *b = new QRadioButton(QStringLiteral("Bank"));
            auto *c = new QCheckBox(QStringLiteral("Beleg vorhanden"));
            a->setChecked(true);
            lay->addWidget(a);
            lay->addWidget(b);
            lay->addWidget(c);
            run(&host, "Auswahlfelder");
        }
        return f;
    }

    /// Every page the administrator can open.
    QList<Finding> check_pages(const QString &theme) {
        QList<Finding> f;
        VereinsBuchhaltung w;
        w.buildForUser(admin);
        w.resize(1400, 900);
        show_and_settle(&w);
        f += check_controls(&w, theme + QStringLiteral(" Seitenleiste"));
        for (const QString &key : w.sidebarKeys()) {
            w._show_page(key);
            show_and_settle(&w);
            f += check_controls(w.currentContainer(), theme + QStringLiteral(" ") + key);
            if (key == QLatin1String("stichprobe")) {
                // The sample's cards, with their buttons, appear only once drawn.
                for (QPushButton *b : w.currentContainer()->findChildren<QPushButton *>())
                    if (b->text().contains(QStringLiteral("ziehen"))) b->click();
                show_and_settle(&w);
                int clips = 0;
                for (QPushButton *b : w.currentContainer()->findChildren<QPushButton *>())
                    clips += b->text() == QStringLiteral("📎") && b->isVisibleTo(&w);
                EXPECT_GT(clips, 0) << "keine Stichprobe gezogen";
                f += check_controls(w.currentContainer(), theme + QStringLiteral(" stichprobe gezogen"));
            }
        }
        return f;
    }

    UserRecord admin;
};

void report(const QList<Finding> &f) {
    for (const Finding &x : f) ADD_FAILURE() << x;
}

TEST_F(ContrastTest, EveryButtonOfEveryPageAndDialogIsLegibleInTheLightTheme) {
    test::FakeDesktop desk;
    apply_theme(Theme::Light);
    report(check_dialogs(QStringLiteral("hell")));
    report(check_pages(QStringLiteral("hell")));
}

TEST_F(ContrastTest, EveryButtonOfEveryPageAndDialogIsLegibleInTheDarkTheme) {
    test::FakeDesktop desk;
    apply_theme(Theme::Dark);
    report(check_dialogs(QStringLiteral("dunkel")));
    report(check_pages(QStringLiteral("dunkel")));
}

// The file dialog's own side panel keeps the colours of the theme: no rule of
// the main window's sidebar reaches it.
/// The strongest contrast between any pixel of `area` of `w` and the pixel
/// at `ground` (a point of the background beside the text): text that can
/// be read reaches 4.5 at its solid strokes.
double strongest_contrast(QWidget *w, const QRect &area, const QPoint &ground) {
    const QImage img = w->grab().toImage();
    const QColor bg = img.pixelColor(ground);
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < img.width(); ++x)
            best = std::max(best, ratio(img.pixelColor(x, y), bg));
    return best;
}

// Texts on surfaces a page paints itself: the tabs of the tax page and the
// year on the PRAE card, in both themes.
TEST_F(ContrastTest, TaxTabsAndPraeCardsAreLegibleInBothThemes) {
    for (const Theme t : {Theme::Light, Theme::Dark}) {
        apply_theme(t);
        VereinsBuchhaltung w;
        w.buildForUser(admin);
        w.resize(1400, 900);
        w._show_page(QStringLiteral("steuer"));
        show_and_settle(&w);
        QTabBar *tabs = w.currentContainer()->findChild<QTabBar *>();
        ASSERT_TRUE(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect r = tabs->tabRect(i);
            EXPECT_GE(strongest_contrast(tabs, r, QPoint(r.left() + 8, r.center().y())), 4.5)
                << (t == Theme::Dark ? "dunkel " : "hell ") << tabs->tabText(i).toStdString();
        }
        // the light boxes of the tabs keep dark text in the dark theme
        for (QLabel *l : w.currentContainer()->findChildren<QLabel *>()) {
            if (!l->text().startsWith(QStringLiteral("📋 Status")))
                continue;
            const QRect g = l->geometry();
            EXPECT_GE(strongest_contrast(l->parentWidget(), g, QPoint(g.right() - 2, g.center().y())), 4.5)
                << (t == Theme::Dark ? "dunkel " : "hell ") << l->text().toStdString();
        }
        w._show_page(QStringLiteral("prae"));
        show_and_settle(&w);
        auto *page = qobject_cast<PRAEPage *>(w.currentContainer());
        if (!page)
            page = w.currentContainer()->findChild<PRAEPage *>();
        ASSERT_TRUE(page);
        QLabel *jahr = page->cardJahr;
        ASSERT_FALSE(jahr->text().isEmpty());
        // on the card that paints the ground (the label itself is transparent)
        const QRect g = jahr->geometry();
        EXPECT_GE(strongest_contrast(jahr->parentWidget(), g, QPoint(g.right() - 2, g.center().y())), 4.5)
            << (t == Theme::Dark ? "dunkel" : "hell");
    }
    apply_theme(Theme::Light);
}

TEST_F(ContrastTest, FileDialogSidePanelIsNotStyledAsTheProgramSidebar) {
    for (const Theme t : {Theme::Light, Theme::Dark}) {
        apply_theme(t);
        QFileDialog d(nullptr, QStringLiteral("Öffnen"), dir.path());
        d.setOption(QFileDialog::DontUseNativeDialog);
        show_and_settle(&d);
        QWidget *side = d.findChild<QWidget *>(QStringLiteral("sidebar"));
        ASSERT_NE(side, nullptr);
        const QColor base = side->palette().color(QPalette::Base);
        EXPECT_NE(base, QColor(C(QStringLiteral("sidebar_bg"))));
        EXPECT_GE(ratio(side->palette().color(QPalette::Text), base), 4.5);
    }
}

// "➕" exists only as a grey colour emoji; on a coloured button the kit shows
// a sign in the button's white text colour instead.
TEST(KitButtonFace, PlusSignOnAColouredButtonTakesTheTextColour) {
    for (const Theme t : {Theme::Light, Theme::Dark}) {
        apply_theme(t);
        for (const char *kind : {"primary", "success", "warning", "danger"}) {
            std::unique_ptr<QPushButton> b(make_button(QStringLiteral("➕"), QString::fromLatin1(kind), 14, true, 40));
            b->setFixedWidth(60);
            show_and_settle(b.get());
            const QImage img = b->grab().toImage();
            const QColor fill = b->palette().color(QPalette::Button);
            double best = 1.0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) best = std::max(best, ratio(img.pixelColor(x, y), fill));
            EXPECT_GE(best, 4.5) << kind;
            EXPECT_EQ(b->text(), QStringLiteral("➕")); // what tests and shortcuts look for stays
        }
    }
    apply_theme(Theme::Light);
}

// The save confirmation takes the colours of the theme in use when it is
// shown, legible in both, also after a switch of theme.
TEST(KitToast, SaveConfirmationIsLegibleInBothThemes) {
    QWidget host;
    host.resize(600, 300);
    Toast toast(&host, 3000);
    show_and_settle(&host);
    for (const Theme t : {Theme::Light, Theme::Dark, Theme::Light}) {
        apply_theme(t);
        toast.showText(QStringLiteral("✅ Buchung gespeichert"));
        QApplication::processEvents();
        toast.ensurePolished();
        const QColor fg = toast.palette().color(QPalette::WindowText);
        const QColor bg = toast.palette().color(QPalette::Window);
        EXPECT_EQ(bg, QColor(theme_color(QStringLiteral("primary_light"), t))) << "the theme's fill";
        EXPECT_GE(ratio(fg, bg), 4.5) << fg.name().toStdString() << " auf " << bg.name().toStdString();
    }
}

// A row colour a page sets shows in the table, in both themes, and the
// selection still wins over it.
TEST(KitTable, RowColoursShowUnderTheListStyle) {
    for (const Theme t : {Theme::Light, Theme::Dark}) {
        apply_theme(t);
        QWidget host;
        auto *lay = new QVBoxLayout(&host);
        TreeHandle h = make_tree(&host, {{QStringLiteral("a"), QStringLiteral("A"), 120, Qt::AlignLeft}}, 3);
        lay->addWidget(h.frame);
        h.model->setRows({{QStringLiteral("x")}, {QStringLiteral("y")}});
        const QColor tint(QStringLiteral("#d9ead3"));
        h.model->setRowColors(1, QColor(), tint);
        host.resize(300, 200);
        show_and_settle(&host);
        const QRect row1 = h.view->visualRect(h.model->index(1, 0));
        const QImage img = h.view->viewport()->grab().toImage();
        EXPECT_EQ(img.pixelColor(row1.right() - 4, row1.center().y()), tint);
        h.view->setCurrentIndex(h.model->index(1, 0));
        show_and_settle(&host);
        const QImage sel = h.view->viewport()->grab().toImage();
        EXPECT_NE(sel.pixelColor(row1.right() - 4, row1.center().y()), tint);
    }
    apply_theme(Theme::Light);
}

} // namespace
