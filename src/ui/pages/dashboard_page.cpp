/*
 * Builds the start page and the dialog that changes it. The page constructor reads the figures,
 * the user's layout and the backup warning in one database call, then shows either the first-steps
 * card or figures, warnings and navigation tiles. The dialog works on its own state in m_order,
 * m_tileTicks and m_kpiBoxes and rebuilds its tile rows from it; layout() turns that state back
 * into a DashboardLayout. _configure_dashboard joins the two: it stores the result after Speichern
 * and has the dashboard shown again, because the page's widgets are built in its constructor.
 */
#include "pages/dashboard_page.h"

#include "app/navigation.h"
#include "app_style.h"
#include "config/constants.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "files/backup.h"
#include "db/formats.h"
#include "kit/widgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include <algorithm>

namespace velmora {
namespace {

/// A tile that opens its page on a click anywhere on it, or on Return or
/// Space once Tab has brought the focus to it.
class Tile : public QFrame {
  public:
    explicit Tile(std::function<void()> fn) : m_fn(std::move(fn)) {
        setProperty("card", QStringLiteral("tile"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent *e) override {
        // A release counts only with the left button and inside the tile, so a press can be called
        // off by dragging away before letting go. The position is in the tile's own coordinates,
        // like rect().
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) m_fn();
    }
    void keyPressEvent(QKeyEvent *e) override {
        if (is_activation_key(e)) {
            // Returns at once, so the same key press is not handed to QFrame as well; other keys
            // are passed on.
            m_fn();
            return;
        }
        QFrame::keyPressEvent(e);
    }

  private:
    std::function<void()> m_fn;
};

struct KpiValue {
    QString text;
    QString tone;
};

// Maps a figure's key to its formatted value and tone. Some tones depend on the value: a saldo of
// 0 is still success, offene_re turns from muted to warning at 1, and fehl_belege goes from
// success at 0 to danger at 1. A key without a branch gives a dash, so a new figure in the
// catalogue needs a branch here too.
KpiValue kpi_value(const QString &key, const DashData &d) {
    auto num = [](int n) { return QString::number(n); };
    if (key == QLatin1String("kpi_bank")) return {format_eur(d.bank), QStringLiteral("success")};
    if (key == QLatin1String("kpi_kassa")) return {format_eur(d.kassa), QStringLiteral("success")};
    if (key == QLatin1String("kpi_einnahmen")) return {format_eur(d.einnahmen), QStringLiteral("success")};
    if (key == QLatin1String("kpi_ausgaben")) return {format_eur(d.ausgaben), QStringLiteral("warning")};
    if (key == QLatin1String("kpi_saldo"))
        return {format_eur(d.saldo), d.saldo >= 0 ? QStringLiteral("success") : QStringLiteral("danger")};
    if (key == QLatin1String("kpi_offene_re"))
        return {num(d.offene_re), d.offene_re > 0 ? QStringLiteral("warning") : QStringLiteral("text_muted")};
    if (key == QLatin1String("kpi_mitglieder")) return {num(d.anz_mitgl), QStringLiteral("primary")};
    if (key == QLatin1String("kpi_buchungen")) return {num(d.anz_wj), QStringLiteral("text_muted")};
    if (key == QLatin1String("kpi_fehl_belege"))
        return {num(d.fehl_belege), d.fehl_belege > 0 ? QStringLiteral("danger") : QStringLiteral("success")};
    return {QStringLiteral("–"), QStringLiteral("text_muted")};
}

} // namespace

DashboardPage::DashboardPage(PageServices &services, QWidget *parent, const QDate &today)
    : Page(services, parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;

    auto *head = new QHBoxLayout;
    head->addWidget(make_label(QStringLiteral("Dashboard"), 26, true));
    head->addStretch();
    auto *cfg = make_button(QStringLiteral("⚙️ Anpassen"), QStringLiteral("outline"), 11, false, 30,
                            [this] { _configure_dashboard(); });
    cfg->setFixedWidth(120);
    cfg->setObjectName(QStringLiteral("btnAnpassen"));
    head->addWidget(cfg);
    v->addLayout(head);
    v->addWidget(make_label(
        QStringLiteral("Startseite mit Schnellzugriff auf die wichtigsten Bereiche Ihres Vereins."), 12,
        false, QStringLiteral("grey")));
    v->addSpacing(10);

    DashboardLayout layout;
    QString zweiterOrt;
    // One connection serves the three reads; the results go into a member and locals, so the
    // widgets below are built without it.
    db_connection([&](Connection &c) {
        m_data = dash_data(c, today);
        layout = get_dashboard_config(c, services.user().id);
        zweiterOrt = second_place_warning(c);
    });
    // A count of 0 leads to the first-steps card and an early return: the figures, warnings and
    // tiles below are not built, and m_shownKpis and m_shownTiles get no entries.
    if (m_data.anz_gesamt == 0) {
        m_empty = true;
        v->addWidget(_dash_widget_empty_state());
        v->addStretch();
        return;
    }
    buildKpis(v, layout.kpis);
    // An empty optional and a passed check both show no card. The result is taken once, so one
    // that arrives later does not appear on this page object.
    const std::optional<KettenPruefung> kette = background_chain_result();
    if (kette && kette->nicht_bestanden()) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("chainWarning"));
        // The rule names the object because QLabel is itself a QFrame: a plain QFrame selector
        // would draw the border around the text label too.
        card->setStyleSheet(QStringLiteral("QFrame#chainWarning { background: #fdecea; border: 1px solid %1; "
                                           "border-radius: 10px; }")
                                .arg(C(QStringLiteral("danger"))));
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(14, 10, 14, 10);
        // Only Gebrochen says that the books were changed. Another failed status says that this
        // cannot be checked with this installation's key, so the card claims no more than the
        // check found.
        const QString folge = kette->status == KettenPruefung::Status::Gebrochen
                                  ? QStringLiteral("Die Bücher wurden außerhalb des Programms verändert – bitte das "
                                                   "Änderungsprotokoll prüfen.")
                                  : QStringLiteral("Ob sie verändert wurden, lässt sich mit dem Schlüssel dieser "
                                                   "Installation nicht prüfen.");
        auto *l = make_label_rgb(QStringLiteral("⚠ Prüfung der Bücher beim Start: %1\n%2").arg(kette->text(), folge),
                                 12, false, QStringLiteral("#8b1a1a"));
        l->setWordWrap(true);
        l->setObjectName(QStringLiteral("chainText"));
        cl->addWidget(l);
        v->addWidget(card);
        v->addSpacing(6);
    }
    if (!zweiterOrt.isEmpty()) {
        // work goes on; the backups in the data folder are still made
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("secondPlaceWarning"));
        card->setStyleSheet(QStringLiteral("QFrame#secondPlaceWarning { background: #fff4e6; border: 1px solid %1; "
                                           "border-radius: 10px; }")
                                .arg(C(QStringLiteral("warning"))));
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(14, 10, 14, 10);
        auto *l = make_label_rgb(QStringLiteral("⚠ %1 – die Sicherungen liegen bis dahin nur im Datenverzeichnis. "
                                                "Bitte den USB-Stick anstecken oder das Netzlaufwerk verbinden.")
                                     .arg(zweiterOrt),
                                 12, false, QStringLiteral("#8b4513"));
        l->setWordWrap(true);
        l->setObjectName(QStringLiteral("secondPlaceText"));
        cl->addWidget(l);
        v->addWidget(card);
        v->addSpacing(6);
    }
    // luecken_text() decides whether there is something to tell; an empty text leaves out the card
    // together with its spacing.
    const QString gaps = luecken_text(m_data.luecken);
    if (!gaps.isEmpty()) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("gapWarning"));
        card->setStyleSheet(QStringLiteral("QFrame#gapWarning { background: #fff4e6; border: 1px solid %1; "
                                           "border-radius: 10px; }")
                                .arg(C(QStringLiteral("warning"))));
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(14, 10, 14, 10);
        auto *l = make_label_rgb(gaps, 12, false, QStringLiteral("#8b4513"));
        l->setWordWrap(true);
        l->setObjectName(QStringLiteral("gapText"));
        cl->addWidget(l);
        v->addWidget(card);
        v->addSpacing(6);
    }
    buildTiles(v, layout.tiles);
    v->addStretch();
}

void DashboardPage::buildKpis(QVBoxLayout *v, const QStringList &kpis) {
    if (kpis.isEmpty()) return;
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    for (const QString &key : kpis) {
        const DashboardTile *t = dashboard_tile(key);
        // If a key names no catalogue entry, or a navigation tile, t is null or of the wrong kind.
        // Such a key still gets a card, with the key as its caption and a dash as its value.
        const bool known = t && t->isKpi();
        const KpiValue val =
            known ? kpi_value(key, m_data) : KpiValue{QStringLiteral("–"), QStringLiteral("text_muted")};
        // The invoice and member figures open the page behind them.
        const QString page = key == QLatin1String("kpi_offene_re")    ? QStringLiteral("fakturierung")
                             : key == QLatin1String("kpi_mitglieder") ? QStringLiteral("mitglieder")
                                                                      : QString();
        QFrame *card = nullptr;
        // Without the right to open the page, the figure stays visible in a plain frame that does
        // not react to clicks.
        if (!page.isEmpty() && role_may_open(services().user().rolle, page)) {
            card = new Tile([this, page] { services().showPage(page); });
            card->setToolTip(QStringLiteral("Öffnen"));
        } else {
            card = new QFrame;
        }
        // Replaces the value "tile" that the Tile constructor set, so clickable and plain cards
        // carry the same property.
        card->setProperty("card", QStringLiteral("kpi"));
        card->setObjectName(QStringLiteral("kpi_card_") + key);
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(16, 12, 16, 12);
        cl->setSpacing(4);
        cl->addWidget(make_label(known ? t->icon + QStringLiteral("  ") + t->label : key, 12, false,
                                 QStringLiteral("grey")));
        auto *value = make_label(val.text, 22, true, val.tone);
        value->setObjectName(QStringLiteral("kpiValue"));
        cl->addWidget(value);
        // Has to follow the creation of both labels, since findChildren() sees only those that
        // exist; the labels then let clicks through to the card.
        if (!page.isEmpty())
            for (QLabel *l : card->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(card, 1);
        m_shownKpis.append(key);
    }
    v->addLayout(row);
    v->addSpacing(10);
}

void DashboardPage::buildTiles(QVBoxLayout *v, const QStringList &tiles) {
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    // Equal stretch on the four columns keeps a tile at about a quarter of the width even if its
    // row is not full.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    int n = 0;
    for (const QString &key : tiles) {
        const DashboardTile *t = dashboard_tile(key);
        const bool known = t && !t->isKpi();
        const QString page = known ? t->page : QStringLiteral("dashboard");
        // Skips before n is raised, so a forbidden tile leaves no hole in the grid.
        if (known && !role_may_open(services().user().rolle, page)) continue;
        auto *tile = new Tile([this, page] { services().showPage(page); });
        tile->setObjectName(QStringLiteral("tile_") + key);
        auto *tl = new QVBoxLayout(tile);
        tl->setContentsMargins(12, 20, 12, 20);
        tl->setSpacing(4);
        auto *icon = make_label(known ? t->icon : QStringLiteral("📄"), 36);
        icon->setAlignment(Qt::AlignCenter);
        tl->addWidget(icon);
        auto *label = make_label(known ? t->label : key, 14, true, QStringLiteral("text_dark"));
        label->setAlignment(Qt::AlignCenter);
        tl->addWidget(label);
        if (known) {
            auto *desc = make_label(t->description, 10, false, QStringLiteral("grey"));
            desc->setWordWrap(true);
            desc->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            tl->addWidget(desc);
        }
        // Clicks on the labels reach the tile.
        for (QLabel *l : tile->findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // n counts placed tiles: the sixth has n = 5 and lands in row 1, column 1, both counted
        // from 0.
        grid->addWidget(tile, n / 4, n % 4);
        m_shownTiles.append(key);
        ++n;
    }
    if (n > 0) v->addLayout(grid);
}

QWidget *DashboardPage::_dash_widget_empty_state() {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("emptyState"));
    // the light theme's own colours; the dark theme's surfaces in the dark
    const bool dark = current_theme() == Theme::Dark;
    // Picks the literal colour in the light theme and looks up the role in the dark one:
    // farbe("white", "bg_card") is white in the light theme and the dark theme's bg_card
    // otherwise.
    const auto farbe = [dark](const char *light, const char *darkRole) {
        return dark ? theme_color(QString::fromLatin1(darkRole), Theme::Dark) : QString::fromLatin1(light);
    };
    card->setStyleSheet(QStringLiteral("QFrame#emptyState { background: %1; border: 1px solid %2; "
                                       "border-radius: 14px; } QLabel { background: transparent; }")
                            .arg(farbe("white", "bg_card"), farbe("#e8edda", "tile_border")));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(8);
    auto *strip = new QFrame;
    strip->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; border-top-left-radius: 14px; "
                       "border-top-right-radius: 14px; }")
            .arg(farbe("#f5f5f0", "heading_bg")));
    auto *sl = new QVBoxLayout(strip);
    sl->setContentsMargins(20, 14, 20, 14);
    sl->addWidget(make_label(QStringLiteral("🎉  Alles bereit! So starten Sie in 3 einfachen Schritten:"), 16,
                             true, QStringLiteral("primary")));
    v->addWidget(strip);
    struct Step {
        QString title, desc, button, bg, hover, page;
    };
    const QList<Step> steps{
        {QStringLiteral("➕ Erste Buchung erfassen"), QStringLiteral("Klicken Sie auf \"Neue Buchung\"."),
         QStringLiteral("➕  Jetzt erfassen"), C(QStringLiteral("primary")),
         C(QStringLiteral("primary_hover")), QStringLiteral("buchung")},
        {QStringLiteral("👥 Mitglieder anlegen"), QStringLiteral("Vereinsmitglieder eintragen."),
         QStringLiteral("👥  Einrichten"), C(QStringLiteral("success")), C(QStringLiteral("success_hover")),
         QStringLiteral("mitglieder")},
        {QStringLiteral("📋 Prüfbericht"), QStringLiteral("Automatischer Prüfbericht."),
         QStringLiteral("📋  Ansehen"), QStringLiteral("#e8772e"), QStringLiteral("#c96620"),
         QStringLiteral("pruefbericht")},
    };
    // the three buttons share one width: that of the widest caption
    int buttonWidth = 0;
    {
        // Measured in the buttons' font, 12 bold, with twice the 16 px side padding of the style
        // sheet below plus 8 px: a caption of 120 px gives 160 px. A font or padding changed there
        // must be changed here.
        const QFontMetrics fm(kit_font(12, true));
        for (const Step &s : steps)
            buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(s.button) + 2 * 16 + 8);
    }
    int n = 0;
    for (const Step &s : steps) {
        ++n;
        auto *row = new QHBoxLayout;
        row->setContentsMargins(20, 6, 20, 6);
        row->setSpacing(12);
        auto *badge = make_label(QString::number(n), 14, true, QStringLiteral("white"));
        badge->setFixedSize(30, 30);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 15px;")
                                 .arg(C(QStringLiteral("primary"))));
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(make_label(s.title, 13, true));
        texts->addWidget(make_label(s.desc, 11, false, QStringLiteral("grey")));
        row->addLayout(texts, 1);
        const QString page = s.page;
        auto *b = make_button(s.button, QStringLiteral("primary"), 12, true, 34,
                              [this, page] { services().showPage(page); });
        b->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; color: white; border-radius: 8px; padding: 0 16px; }"
                "QPushButton:hover { background: %2; }")
                .arg(s.bg, s.hover));
        b->setObjectName(QStringLiteral("step_") + page);
        b->setFixedWidth(buttonWidth);
        row->addWidget(b);
        v->addLayout(row);
    }
    return card;
}

void DashboardPage::_configure_dashboard() {
    // Read again and not kept from the constructor, so the dialog starts from what is stored now.
    const DashboardLayout current =
        db_connection([this](Connection &c) { return get_dashboard_config(c, services().user().id); });
    // on the heap, under the window: should the page be rebuilt while the
    // dialog is open, the dialog must not go with it
    QPointer<DashboardPage> self(this);
    std::unique_ptr<DashboardConfigDialog> d(new DashboardConfigDialog(current, window()));
    d->exec();
    // exec() runs an event loop in which the page may have been destroyed; self is then null, and
    // services() must not be touched any more.
    if (!self || !d->saved()) return;
    // Copied before reset() destroys the dialog; the steps below work with the copy.
    const DashboardLayout l = d->layout();
    d.reset();
    db_connection([&](Connection &c) {
        save_dashboard_config(c, services().user().id, l);
        c.commit();
    });
    // Kept as the last statement: this call may replace the page, so no member should be used
    // after it.
    services().showPage(QStringLiteral("dashboard"));
}

// ---------------------------------------------------------------- dialog

DashboardConfigDialog::DashboardConfigDialog(const DashboardLayout &current, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dashboard anpassen"));
    resize(640, 680);
    // Equal limits fix the width at 640 while the height stays adjustable.
    setMinimumWidth(640);
    setMaximumWidth(640);
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 14);
    v->setSpacing(6);
    v->addWidget(make_header_bar(QStringLiteral("⚙️  Dashboard-Kacheln konfigurieren"), 48, 14, {},
                                 C(QStringLiteral("sidebar_text"))));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 6, 16, 0);
    body->setSpacing(6);
    body->addWidget(make_label(QStringLiteral("KENNZAHLEN-KARTEN (obere Reihe):"), 11, true,
                               QStringLiteral("text_muted")));
    auto *kcard = make_card(nullptr, 10);
    auto *kgrid = new QGridLayout;
    int n = 0;
    for (const DashboardTile &t : DASHBOARD_TILES()) {
        if (!t.isKpi()) continue;
        auto *cb = new QCheckBox(t.icon + QStringLiteral("  ") + t.label);
        cb->setFont(kit_font(11));
        cb->setChecked(current.kpis.contains(t.key));
        // layout() looks up a box for every figure of the catalogue without a null test, so none
        // may be left out here.
        m_kpiBoxes.insert(t.key, cb);
        // n counts only the figures, three to a row: the fifth has n = 4 and stands in row 1,
        // column 1.
        kgrid->addWidget(cb, n / 3, n % 3);
        ++n;
    }
    static_cast<QVBoxLayout *>(kcard->layout())->addLayout(kgrid);
    body->addWidget(kcard);

    body->addWidget(make_label(QStringLiteral("NAVIGATIONS-KACHELN (Raster, Reihenfolge mit ▲▼):"), 11, true,
                               QStringLiteral("text_muted")));
    // The stored tiles come first in their stored order; unknown keys, figures and repeats are
    // dropped. redrawTiles() relies on that, as it uses the catalogue entry of a key without a
    // null test.
    for (const QString &k : current.tiles)
        if (const DashboardTile *t = dashboard_tile(k); t && !t->isKpi() && !m_order.contains(k))
            m_order.append(k);
    // The remaining catalogue tiles follow, so that they can be ticked: with a catalogue A, B, C,
    // D and stored C, A the order becomes C, A, B, D.
    for (const DashboardTile &t : DASHBOARD_TILES())
        if (!t.isKpi() && !m_order.contains(t.key)) m_order.append(t.key);
    // Ticks are kept apart from the order, so an unticked tile keeps its place in the list while
    // the dialog is open.
    for (const QString &k : m_order)
        m_tileTicks.insert(k, current.tiles.contains(k));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(340);
    const QString flaeche = theme_color(QStringLiteral("bg_card"), current_theme());
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: %2; border: 1px solid %1; border-radius: 8px; }")
            .arg(theme_color(QStringLiteral("border"), current_theme()), flaeche));
    m_tileHost = new QWidget;
    m_tileHost->setStyleSheet(QStringLiteral("background: %1;").arg(flaeche));
    m_tileList = new QVBoxLayout(m_tileHost);
    m_tileList->setContentsMargins(6, 6, 6, 6);
    m_tileList->setSpacing(2);
    scroll->setWidget(m_tileHost);
    body->addWidget(scroll);
    redrawTiles();

    body->addStretch();
    auto *row = new QHBoxLayout;
    auto *save = make_button(QStringLiteral("💾  Speichern"), QStringLiteral("primary"), 13, true, 38, [this] {
        // Set before accept() ends exec(), because _configure_dashboard() asks saved() right after
        // it.
        m_saved = true;
        accept();
    });
    auto *standard = make_button(QStringLiteral("↩️  Standard"), QStringLiteral("outline"), 12, false, 38,
                                 [this] { setDefaults(); });
    auto *cancel = make_button(QStringLiteral("Abbrechen"), QStringLiteral("text_muted"), 12, false, 38,
                               [this] { reject(); });
    save->setObjectName(QStringLiteral("btnSpeichern"));
    standard->setObjectName(QStringLiteral("btnStandard"));
    cancel->setObjectName(QStringLiteral("btnAbbrechen"));
    // In a dialog an auto-default button answers Return while it has the focus; with this off,
    // Return goes to the default button even from Abbrechen.
    for (QPushButton *b : {save, standard, cancel})
        b->setAutoDefault(false);
    save->setDefault(true); // Return in the list saves; never an arrow
    row->addWidget(save, 1);
    row->addWidget(standard);
    row->addWidget(cancel);
    body->addLayout(row);
    v->addLayout(body, 1);
}

void DashboardConfigDialog::redrawTiles() {
    // The map points to buttons of the rows removed next, so it is emptied first.
    m_arrows.clear();
    // takeAt() hands the item over, so it is deleted here; the stretch at the end has no widget.
    // The row goes by deleteLater() because this can run from the click of one of its own arrows,
    // which must survive until its signal has returned.
    while (QLayoutItem *it = m_tileList->takeAt(0)) {
        if (it->widget()) it->widget()->deleteLater();
        delete it;
    }
    for (int i = 0; i < m_order.size(); ++i) {
        const QString key = m_order[i];
        const DashboardTile *t = dashboard_tile(key);
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("tileRow_") + key);
        const bool on = m_tileTicks.value(key);
        row->setStyleSheet(QStringLiteral("QFrame#tileRow_%1 { background: %2; border-radius: 6px; }")
                               .arg(key, on ? theme_color(QStringLiteral("row_soft"), current_theme())
                                            : QStringLiteral("transparent")));
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(6, 3, 6, 3);
        auto *cb = new QCheckBox;
        cb->setChecked(on);
        cb->setObjectName(QStringLiteral("tick_") + key);
        // Ticking recolours this row in place; rebuilding the list would take the focus away from
        // the box. The box is a child of row, so the captured pointer lives as long as the box can
        // send.
        connect(cb, &QCheckBox::toggled, this, [this, key, row](bool v) {
            m_tileTicks[key] = v;
            row->setStyleSheet(QStringLiteral("QFrame#tileRow_%1 { background: %2; border-radius: 6px; }")
                                   .arg(key, v ? theme_color(QStringLiteral("row_soft"), current_theme())
                                               : QStringLiteral("transparent")));
        });
        rl->addWidget(cb);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(make_label(t->icon + QStringLiteral("  ") + t->label, 11, true));
        texts->addWidget(make_label(t->description, 9, false, QStringLiteral("grey")));
        rl->addLayout(texts, 1);
        auto arrow = [this](const QString &text, std::function<void()> fn, const QString &name) {
            auto *b = new QPushButton(text);
            b->setFixedSize(26, 22);
            b->setFont(kit_font(9));
            b->setObjectName(name);
            const Theme th = current_theme();
            b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; }"
                                            "QPushButton:hover { background: %3; }")
                                 .arg(theme_color(QStringLiteral("tile_border"), th),
                                      theme_color(QStringLiteral("text_dark"), th),
                                      theme_color(QStringLiteral("border"), th)) +
                             focus_frame_rule(th));
            b->setAutoDefault(false);
            // Old rows with the same object names may still exist until their deferred deletion;
            // the map leads focusArrow() to the new button.
            m_arrows.insert(name, b);
            connect(b, &QPushButton::clicked, this, [fn] { fn(); });
            return b;
        };
        // The first row has no up arrow and the last no down arrow; 26 px of space, the width of
        // an arrow, keeps the others in line. The captured i stays right because moves and
        // setDefaults() rebuild the rows.
        if (i > 0)
            rl->addWidget(arrow(
                QStringLiteral("▲"), [this, i] { moveUp(i); }, QStringLiteral("up_") + key));
        else
            rl->addSpacing(26);
        if (i + 1 < m_order.size())
            rl->addWidget(arrow(
                QStringLiteral("▼"), [this, i] { moveDown(i); }, QStringLiteral("down_") + key));
        else
            rl->addSpacing(26);
        m_tileList->addWidget(row);
    }
    m_tileList->addStretch();
}

void DashboardConfigDialog::moveUp(int row) {
    // Row 0 has nothing above it, and an index outside the list is ignored. In A, B, C a call with
    // 1 gives B, A, C, and the moved B is then found at row - 1.
    if (row <= 0 || row >= m_order.size()) return;
    m_order.swapItemsAt(row, row - 1);
    redrawTiles();
    focusArrow(m_order[row - 1], true);
}

void DashboardConfigDialog::moveDown(int row) {
    // The last row is refused, and after the swap the moved key stands at row + 1.
    if (row < 0 || row + 1 >= m_order.size()) return;
    m_order.swapItemsAt(row, row + 1);
    redrawTiles();
    focusArrow(m_order[row + 1], false);
}

void DashboardConfigDialog::focusArrow(const QString &key, bool up) {
    // the moved tile's arrow of the same direction keeps the keyboard, so
    // that pressing on moves it further; at the end of the list the other one
    QPushButton *b = m_arrows.value((up ? QStringLiteral("up_") : QStringLiteral("down_")) + key);
    if (!b)
        b = m_arrows.value((up ? QStringLiteral("down_") : QStringLiteral("up_")) + key);
    // b is null when the list has a single tile, which has neither arrow; while the dialog is not
    // visible, the focus is left alone.
    if (b && isVisible())
        b->setFocus(Qt::OtherFocusReason);
}

void DashboardConfigDialog::setTileTicked(const QString &key, bool on) {
    m_tileTicks[key] = on;
    // The boxes are drawn from m_tileTicks, so a rebuild brings box and row colour in line with
    // the new value.
    redrawTiles();
}

// Resets the dialog's state only; nothing is stored until Speichern is pressed.
void DashboardConfigDialog::setDefaults() {
    for (auto it = m_kpiBoxes.begin(); it != m_kpiBoxes.end(); ++it)
        it.value()->setChecked(DASHBOARD_DEFAULT_KPIS().contains(it.key()));
    // The default keys enter m_order unchecked, so each has to be a navigation tile of the
    // catalogue. The other tiles follow unticked.
    QStringList order = DASHBOARD_DEFAULT_TILES();
    for (const DashboardTile &t : DASHBOARD_TILES())
        if (!t.isKpi() && !order.contains(t.key)) order.append(t.key);
    m_order = order;
    for (const QString &k : m_order)
        m_tileTicks[k] = DASHBOARD_DEFAULT_TILES().contains(k);
    redrawTiles();
}

// Hides QWidget::layout(), so a call on this class returns the dashboard settings and not the Qt
// layout. Figures come out in catalogue order, as their boxes cannot be moved; tiles follow
// m_order: C, A, B, D with only C and B ticked gives C, B.
DashboardLayout DashboardConfigDialog::layout() const {
    DashboardLayout l;
    for (const DashboardTile &t : DASHBOARD_TILES())
        if (t.isKpi() && m_kpiBoxes.value(t.key)->isChecked()) l.kpis.append(t.key);
    for (const QString &k : m_order)
        if (m_tileTicks.value(k)) l.tiles.append(k);
    return l;
}

} // namespace velmora
