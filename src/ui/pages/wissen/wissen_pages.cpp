/*
 * Draws two pages of cards, one listing duties and one with tabs for laws, checklists and
 * questions, and stores the ticks set in the checklists. Cards are added through named chains:
 * runChain() starts one, next() runs a step and sets the timer for the following one, and the set
 * of open names decides whether a page counts as complete. The tabs of the guide are filled on
 * first use, so the checklist widgets stay null until that tab is opened. A change of year or
 * project and a confirmed reset both end in reloadCheckliste(), which reads the stored ticks again
 * and starts the checklist chain over.
 */
#include "pages/wissen/wissen_pages.h"

#include "app_style.h"
#include "kit/desktop.h"
#include "config/constants.h"
#include "config/logging.h"
#include "db/connection.h"
#include "files/file_actions.h"
#include "kit/widgets.h"
#include "wissen/wissen.h"
#include "util/heute.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace velmora {

namespace {

// The style rule is tied to the object name because QLabel derives from QFrame: a plain QFrame
// rule would also give the labels inside the card its background and corners. The vertical margin
// is 2 px smaller than the horizontal one, so the default 14 gives 14 at the sides and 12 above
// and below. Callers cast the frame's layout to QVBoxLayout, so the layout type set here must not
// change without them.
QFrame *rounded_card(const QString &name, const QString &bg, int radius, int margin = 14) {
    auto *f = new QFrame;
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }").arg(name, bg).arg(radius));
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(margin, margin - 2, margin, margin - 2);
    v->setSpacing(4);
    return f;
}

// For texts of unknown length: the word wrap lets a card grow in height instead of forcing the
// column wider, and the top alignment keeps the text at the upper edge when the label gets more
// height than it needs.
QLabel *wrapped(const QString &text, int px, bool bold, const QString &tone) {
    QLabel *l = make_label(text, px, bold, tone);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

/// A scroll area filling `host` whose inner column is returned.
QVBoxLayout *scroll_column(QWidget *host, int margin) {
    // The host's own layout has no margins, so that the scroll area reaches its edges; the margin
    // goes to the inner frame instead. The host must not have a layout yet, because a widget takes
    // only one.
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame f = make_page_frame(host, margin);
    outer->addWidget(f.scroll);
    return f.layout;
}

} // namespace

// ---------------------------------------------------------------- staging

void StagedPage::runChain(const QString &name, int count, int ms, std::function<void(int)> step, int first) {
    // Each start raises the number stored for the name, from 0 to 1 on the first run. Steps carry
    // the number they were started with, which is how next() recognises a timer left over from an
    // earlier run.
    const int gen = ++m_gen[name];
    m_open.insert(name);
    // An empty list has no last step that could close the chain, so it is closed here; otherwise
    // the page would never count as complete.
    if (count <= 0) {
        m_open.remove(name);
        return;
    }
    // A negative `first` means "use the normal interval". With count 3 and ms 10 the steps come
    // after about 10, 20 and 30 ms; with `first` = 0 they come at once and then after about 10 and
    // 20 ms.
    const int delay = first < 0 ? ms : first;
    // Without a delay the first step runs inside this call, before runChain() returns. Everything
    // the step uses must therefore be set up before the chain is started.
    if (delay == 0) {
        next(name, gen, 0, count, ms, step);
        return;
    }
    // The timer can outlive the page. The QPointer turns null when the page is deleted, and the
    // callback then does nothing instead of calling into a destroyed object.
    QPointer<StagedPage> self(this);
    services().safeAfter(delay, [self, name, gen, count, ms, step] {
        if (self) self->next(name, gen, 0, count, ms, step);
    });
}

void StagedPage::next(const QString &name, int gen, int i, int count, int ms, const std::function<void(int)> &step) {
    // Leaving here does not touch the set of open names: the name now belongs to the newer run,
    // which removes it after its own last step.
    if (m_gen.value(name) != gen) return; // a newer run of this chain took over
    step(i);
    // The name is removed only after the last step has run, so a chain that this step starts under
    // another name is already registered and the page does not look complete in between.
    if (i + 1 >= count) {
        m_open.remove(name);
        return;
    }
    QPointer<StagedPage> self(this);
    // The step function is copied into each timer callback, since the reference passed in is not
    // valid any more when the timer fires. Whatever the function captures must therefore be
    // copyable.
    services().safeAfter(ms, [self, name, gen, i, count, ms, step] {
        if (self) self->next(name, gen, i + 1, count, ms, step);
    });
}

// ---------------------------------------------------------------- duties

PflichtenPage::PflichtenPage(PageServices &services, QWidget *parent) : StagedPage(services, parent) {
    setObjectName(QStringLiteral("pflichtenPage"));
    QVBoxLayout *v = scroll_column(this, 20);
    v->addWidget(make_label(QStringLiteral("📜  Vereinspflichten im Finanzwesen"), 24, true, QStringLiteral("text_dark")));
    v->addWidget(make_label(QStringLiteral("Übersicht der gesetzlichen Pflichten für Vereine in Österreich"), 13,
                            false, QStringLiteral("grey")));
    v->addSpacing(10);
    // The cards get a layout of their own, apart from the headings and the stretch, so that
    // cardCount() can simply return its number of items.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(8);
    v->addLayout(m_cards);
    v->addStretch();
    // No `first` is given, so even the first card waits 10 ms: the constructor returns with the
    // headings in place and a card count of 0.
    runChain(QStringLiteral("pflichten"), PFLICHTEN().size(), 10, [this](int i) {
        const Pflicht &p = PFLICHTEN().at(i);
        QFrame *card = rounded_card(QStringLiteral("pflichtCard"), theme_color(QStringLiteral("bg_card"), current_theme()), 12);
        auto *cv = static_cast<QVBoxLayout *>(card->layout());
        cv->addWidget(make_label(p.titel, 14, true, QStringLiteral("text_dark")));
        cv->addWidget(make_label(QStringLiteral("Rechtsgrundlage: ") + p.rechtsgrundlage, 10, true,
                                 QStringLiteral("primary")));
        cv->addWidget(wrapped(p.erklaerung, 12, false, QStringLiteral("grey")));
        cv->addWidget(wrapped(QStringLiteral("💡 ") + p.tipp, 11, true, QStringLiteral("success")));
        m_cards->addWidget(card);
    });
}

int PflichtenPage::cardCount() const {
    return m_cards->count();
}

// ---------------------------------------------------------------- guide

VereinswissenPage::VereinswissenPage(PageServices &services, QWidget *parent) : StagedPage(services, parent) {
    setObjectName(QStringLiteral("vereinswissenPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(4);
    v->addWidget(make_label(QStringLiteral("🎓  Vereinswissen – Leitfaden für Vorstandsmitglieder"), 24, true,
                            QStringLiteral("text_dark")));
    v->addWidget(make_label(QStringLiteral("Gesetze, Checklisten und FAQ für das österreichische Vereinswesen"), 13,
                            false, QStringLiteral("grey")));
    v->addSpacing(10);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("wissenTabs"));
    m_tabs->setStyleSheet(
        QStringLiteral("QTabWidget::pane { background: %5; border-radius: 12px; border: none; }"
                       "QTabBar::tab { background: %1; color: %2; padding: 8px 16px; margin-right: 2px;"
                       " border-top-left-radius: 8px; border-top-right-radius: 8px; }"
                       "QTabBar::tab:selected { background: %3; color: white; }"
                       "QTabBar::tab:hover:!selected { background: %4; color: white; }")
            .arg(C(QStringLiteral("primary_light")), C(QStringLiteral("text_dark")), C(QStringLiteral("primary")),
                 C(QStringLiteral("primary_hover")), theme_color(QStringLiteral("bg_card"), current_theme())));
    for (const QString &title :
         {QStringLiteral("📚 Gesetze"), QStringLiteral("✅ Checkliste"), QStringLiteral("❓ FAQ")}) {
        auto *tab = new QWidget;
        // The tabs start as empty widgets. buildTab() puts the scroll column and the content into
        // them later, and the tab's index decides which content that is.
        tab->setProperty("transparent", true);
        m_tabs->addTab(tab, title);
    }
    v->addWidget(m_tabs, 1);
    // Connected after the tabs were added, because adding the first one already emits
    // currentChanged. Index 0 is left out since the chain below fills that tab, even if the user
    // has switched away by then.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (i > 0) buildTab(i);
    });
    // The laws tab follows shortly, so that the page itself shows at once.
    runChain(QStringLiteral("gesetze_start"), 1, 50, [this](int) { buildTab(0); });
}

// Marks the tab as built before filling it, so a repeated switch to it returns at once. A second
// pass would try to give the tab widget another layout and would start its chains again.
void VereinswissenPage::buildTab(int tab) {
    if (m_built.contains(tab)) return;
    m_built.insert(tab);
    QVBoxLayout *v = scroll_column(m_tabs->widget(tab), 5);
    if (tab == 0) buildGesetze(v);
    else if (tab == 1) buildCheckliste(v);
    else buildFaq(v);
}

// A tab not built yet has no entry in the map, and value() then yields a null pointer, which
// counts as 0 cards.
int VereinswissenPage::cardCount(int tab) const {
    QVBoxLayout *l = m_tabCards.value(tab);
    return l ? l->count() : 0;
}

void VereinswissenPage::buildGesetze(QVBoxLayout *v) {
    v->addWidget(make_label(QStringLiteral("Relevante Gesetze für Vereine in Österreich"), 14, true,
                            QStringLiteral("text_dark")));
    v->addWidget(make_label(QStringLiteral("Klicken Sie auf einen Link, um den Gesetzestext im Browser zu öffnen."),
                            12, false, QStringLiteral("grey")));
    auto *cards = new QVBoxLayout;
    cards->setSpacing(6);
    v->addLayout(cards);
    v->addStretch();
    // Entered before the chain starts, as the first card is drawn within runChain() and
    // cardCount() should already see it.
    m_tabCards.insert(0, cards);
    // The layout pointer can be captured as it is: it belongs to the page's widget tree, and
    // next() runs no step once the page is gone.
    runChain(QStringLiteral("gesetze"), GESETZE().size(), 5, [this, cards](int i) {
        const Gesetz &g = GESETZE().at(i);
        QFrame *card = rounded_card(QStringLiteral("gesetzCard"),
                                    current_theme() == Theme::Dark ? theme_color(QStringLiteral("row_soft"), Theme::Dark)
                                                                   : QStringLiteral("#f5f5f3"),
                                    10, 12);
        auto *cv = static_cast<QVBoxLayout *>(card->layout());
        cv->addWidget(make_label(g.titel, 13, true, QStringLiteral("text_dark")));
        cv->addWidget(make_label(g.untertitel, 10, false, QStringLiteral("primary")));
        cv->addWidget(wrapped(g.beschreibung, 11, false, QStringLiteral("grey")));
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        for (const GesetzLink &link : g.links) {
            auto *b = new QPushButton(QStringLiteral("🔗 ") + link.label);
            b->setObjectName(QStringLiteral("gesetzLink"));
            b->setProperty("url", link.url);
            b->setToolTip(link.url);
            b->setFont(kit_font(10));
            b->setFixedHeight(26);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                            " border-radius: 6px; padding: 0 10px; }"
                                            "QPushButton:hover { background: #d4ddc4; }")
                                 .arg(C(QStringLiteral("primary_light")),
                                      readable_fill(QColor(C(QStringLiteral("primary"))), QColor(QStringLiteral("#d4ddc4")))
                                          .name()) +
                             focus_frame_rule(current_theme()));
            // The click handler outlives the loop, so it holds its own copy of the address.
            const QString url = link.url;
            connect(b, &QPushButton::clicked, this, [this, url] { ui::open_url(url, this); });
            row->addWidget(b);
        }
        row->addStretch();
        cv->addLayout(row);
        cards->addWidget(card);
    }, 0);
}

void VereinswissenPage::buildFaq(QVBoxLayout *v) {
    v->addWidget(make_label(QStringLiteral("Häufige Fragen zum Vereinswesen in Österreich"), 14, true,
                            QStringLiteral("text_dark")));
    auto *cards = new QVBoxLayout;
    cards->setSpacing(5);
    v->addLayout(cards);
    v->addStretch();
    m_tabCards.insert(2, cards);
    // Starts with `first` = 0, so the opened tab shows one question immediately and the rest
    // follow 5 ms apart.
    runChain(QStringLiteral("faq"), FAQ().size(), 5, [cards](int i) {
        const FaqEintrag &f = FAQ().at(i);
        QFrame *card = rounded_card(QStringLiteral("faqCard"), theme_color(QStringLiteral("bg_card"), current_theme()), 10, 12);
        auto *cv = static_cast<QVBoxLayout *>(card->layout());
        cv->addWidget(wrapped(QStringLiteral("❓  ") + f.frage, 13, true, QStringLiteral("text_dark")));
        cv->addWidget(wrapped(f.antwort, 11, false, QStringLiteral("grey")));
        cards->addWidget(card);
    }, 0);
}

void VereinswissenPage::buildCheckliste(QVBoxLayout *v) {
    v->addWidget(make_label(QStringLiteral("Schritt-für-Schritt-Checklisten für Vereinsvorstände"), 14, true,
                            QStringLiteral("text_dark")));
    v->addWidget(make_label(QStringLiteral("📌 Einmalig  |  🔄 Pro Wirtschaftsjahr  |  🎪 Pro Projekt/Veranstaltung"),
                            10, false, QStringLiteral("grey")));
    // The year labels, the current year and the projects are read once, when the tab is built;
    // reloadCheckliste() reads only the ticks again. The label function also fills `aktuell`,
    // which preselects the year below.
    QStringList labels, projekte;
    QString aktuell;
    db_connection([&](Connection &c) {
        labels = checkliste_wj_labels(c, heute(), &aktuell);
        projekte = checkliste_projekte(c);
    });
    auto *bar = rounded_card(QStringLiteral("checkBar"), theme_color(QStringLiteral("bg_card"), current_theme()), 8, 10);
    auto *bl = new QHBoxLayout;
    static_cast<QVBoxLayout *>(bar->layout())->addLayout(bl);
    bl->addWidget(make_label(QStringLiteral("🔄 Wirtschaftsjahr:"), 11, true));
    m_wj = new QComboBox;
    m_wj->setObjectName(QStringLiteral("wjChooser"));
    m_wj->setFixedWidth(200);
    m_wj->addItems(labels);
    // Set before the change signal is connected, so the preselection causes no reload while the
    // group layout does not exist yet. If no entry matches the text, the combo box keeps its
    // selection.
    m_wj->setCurrentText(aktuell);
    bl->addWidget(m_wj);
    bl->addSpacing(20);
    bl->addWidget(make_label(QStringLiteral("🎪 Projekt:"), 11, true));
    // Without projects there is no chooser and m_projekt stays null. Code using projektChooser()
    // has to allow for that; reloadCheckliste() passes an empty project name in this case.
    if (projekte.isEmpty()) {
        bl->addWidget(make_label(QStringLiteral("(noch keine Projekte angelegt)"), 10, false, QStringLiteral("grey")));
    } else {
        m_projekt = new QComboBox;
        m_projekt->setObjectName(QStringLiteral("projektChooser"));
        m_projekt->setFixedWidth(200);
        m_projekt->addItems(projekte);
        bl->addWidget(m_projekt);
        connect(m_projekt, &QComboBox::currentIndexChanged, this, [this] { reloadCheckliste(); });
    }
    bl->addStretch();
    connect(m_wj, &QComboBox::currentIndexChanged, this, [this] { reloadCheckliste(); });
    v->addWidget(bar);
    m_groupArea = new QWidget;
    m_groupArea->setProperty("transparent", true);
    m_groups = new QVBoxLayout(m_groupArea);
    m_groups->setContentsMargins(0, 0, 0, 0);
    m_groups->setSpacing(8);
    v->addWidget(m_groupArea);
    v->addStretch();
    // The layout is kept across reloads and only its contents change, so this entry stays valid
    // and cardCount(1) follows each redraw.
    m_tabCards.insert(1, m_groups);
    reloadCheckliste();
}

void VereinswissenPage::reloadCheckliste() {
    // The method is public and can be called before the checklist tab was opened; there is nothing
    // to redraw then.
    if (!m_groups) return;
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately.
    // The widget is deleted later because a reset arrives here from the click of a button inside
    // one of these cards, which must survive its own signal. Detaching it at once matters too:
    // findChild() would otherwise still return the old check boxes and labels, which bear the same
    // names as the new ones.
    while (QLayoutItem *item = m_groups->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // One snapshot of the ticks serves the whole chain. It is shared because each timer callback
    // copies the step function, and so the status would be copied along with it.
    auto status = std::make_shared<CheckStatus>(db_connection([](Connection &c) { return load_check_status(c); }));
    const QString wj = m_wj ? m_wj->currentText() : QString();
    const QString projekt = m_projekt ? m_projekt->currentText() : QString();
    // The year and project are captured by value, so all groups of one run belong to the same
    // choice. If the user picks another year while groups are still being added, the new run of
    // "checkliste" makes the old one stop before it can append cards for the previous year.
    runChain(QStringLiteral("checkliste"), CHECKLISTEN().size(), 10, [this, status, wj, projekt](int i) {
        const CheckGruppe &g = CHECKLISTEN().at(i);
        const QString periode = periode_key(g.art, wj, projekt);
        QFrame *card = rounded_card(QStringLiteral("gruppe_") + g.id, theme_color(QStringLiteral("bg_card"), current_theme()), 10, 12);
        auto *cv = static_cast<QVBoxLayout *>(card->layout());
        if (periode.isEmpty()) { // a per-project group without any project
            cv->addWidget(make_label(QStringLiteral("  🎪  VERANSTALTUNG / PROJEKT"), 13, true, QStringLiteral("text_dark")));
            cv->addWidget(make_label(QStringLiteral("    Kein Projekt vorhanden. Legen Sie unter 📁 Projekte ein "
                                                    "Projekt an,\n    dann erscheint hier die Checkliste dafür."),
                                     11, false, QStringLiteral("grey")));
            m_groups->addWidget(card);
            // Ends only this step; next() still goes on to the following group. The hint card has
            // no check boxes, progress label or reset button, so the lookups by name return null
            // for this group.
            return;
        }
        const int done = status->anzahl(g, periode);
        auto *head = new QHBoxLayout;
        head->addWidget(make_label(QStringLiteral("  ") + g.titel, 13, true, QStringLiteral("text_dark")));
        QLabel *prog = make_label(fortschritt_text(done, g.items.size()), 11, false, QStringLiteral("text_muted"));
        prog->setObjectName(QStringLiteral("fortschritt_") + g.id);
        head->addWidget(prog);
        const QString badgeTone = g.art == CheckArt::Einmalig ? QStringLiteral("text_muted")
                                  : g.art == CheckArt::ProWj  ? QStringLiteral("primary")
                                                              : QStringLiteral("warning");
        head->addWidget(make_label(QStringLiteral("  ") + periode_badge(g.art, wj, projekt), 9, true, badgeTone));
        head->addStretch();
        // One-time groups get no reset button, so resetButton() returns null for them.
        if (g.art != CheckArt::Einmalig) {
            auto *reset = new QPushButton(QStringLiteral("↺ Zurücksetzen"));
            reset->setObjectName(QStringLiteral("reset_") + g.id);
            reset->setFont(kit_font(9));
            reset->setFixedSize(90, 22);
            reset->setCursor(Qt::PointingHandCursor);
            reset->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                                " border-radius: 4px; } QPushButton:hover { color: white; background: %2; }")
                                     .arg(C(QStringLiteral("text_muted")), C(QStringLiteral("danger"))));
            // The handler keeps the group id and the period this card was drawn for, so a reset
            // applies to what the card shows and not to a later choice in the drop-downs.
            const QString gid = g.id;
            connect(reset, &QPushButton::clicked, this, [this, gid, periode] { resetGroup(gid, periode); });
            head->addWidget(reset);
        }
        cv->addLayout(head);
        auto *bar = new QProgressBar;
        bar->setFixedSize(350, 8);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(fortschritt_prozent(done, g.items.size()));
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                               .arg(C(QStringLiteral("border")), C(QStringLiteral("success"))));
        cv->addWidget(bar);
        for (const CheckItem &item : g.items) {
            auto *cb = new QCheckBox(item.text);
            cb->setObjectName(QStringLiteral("check_") + item.id);
            cb->setFont(kit_font(11));
            cb->setStyleSheet(QStringLiteral("QCheckBox { margin-left: 25px; } QCheckBox::indicator { width: 20px;"
                                             " height: 20px; }"));
            // Set before the signal is connected; otherwise showing a stored tick would write it
            // to the database again.
            cb->setChecked(status->erledigt(item.id, periode));
            const QString id = item.id;
            // Every click is saved at once, under the item's id and the period the card was drawn
            // for.
            connect(cb, &QCheckBox::toggled, this, [this, cb, id, periode](bool on) {
                try {
                    set_check(services().user(), {id, periode, on});
                } catch (const std::exception &e) {
                    // If saving fails, the box goes back to its previous state, so that it matches
                    // what is stored. The signals are blocked because the change would otherwise
                    // run this handler again and try to save the opposite value.
                    QSignalBlocker block(cb);
                    cb->setChecked(!on);
                    desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"),
                                      QStringLiteral("Haken konnte nicht gespeichert werden:\n%1")
                                          .arg(QString::fromUtf8(e.what())));
                }
            });
            cv->addWidget(cb);
        }
        m_groups->addWidget(card);
    }, 0);
}

// Asks first, and leaves the ticks alone unless the user agrees. If the deletion fails, the error
// is shown and the cards stay as they are.
void VereinswissenPage::resetGroup(const QString &gruppeId, const QString &periode) {
    if (!desktop().message(this, MsgKind::Question, QStringLiteral("Zurücksetzen"),
                           QStringLiteral("Alle Haken für '%1' zurücksetzen?\n\nDie Einträge werden gelöscht.")
                               .arg(periode_anzeige(periode))))
        return;
    try {
        reset_checkliste(services().user(), gruppeId, periode);
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"), QString::fromUtf8(e.what()));
        return;
    }
    // Draws the groups from the database again, so the boxes, the progress label and the bar all
    // show the state after the deletion.
    reloadCheckliste();
}

// The three lookups depend on the object names given in reloadCheckliste(): a prefix plus the id.
// They return null while the card is not drawn yet, so a caller has to wait for the chain to reach
// the group. Pointers obtained earlier must not be kept across a reload.
QCheckBox *VereinswissenPage::checkBox(const QString &checkId) const {
    return findChild<QCheckBox *>(QStringLiteral("check_") + checkId);
}

QLabel *VereinswissenPage::progressLabel(const QString &gruppeId) const {
    return findChild<QLabel *>(QStringLiteral("fortschritt_") + gruppeId);
}

QPushButton *VereinswissenPage::resetButton(const QString &gruppeId) const {
    return findChild<QPushButton *>(QStringLiteral("reset_") + gruppeId);
}

// The keys must match those used for navigation. Each factory passes the parent on to the page,
// which starts its first chain in its constructor.
void register_wissen_pages() {
    register_page(QStringLiteral("pflichten"),
                  [](PageServices &s, QWidget *parent) -> Page * { return new PflichtenPage(s, parent); });
    register_page(QStringLiteral("vereinswissen"),
                  [](PageServices &s, QWidget *parent) -> Page * { return new VereinswissenPage(s, parent); });
}

} // namespace velmora
