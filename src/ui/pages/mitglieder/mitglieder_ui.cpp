/*
 * Holds the helpers that the member and invoice pages share: registering the pages, running
 * dialogs, asking multiple-choice questions, and building filter buttons, statistic cards and row
 * tints. Dialogs and questions first consult a replaceable function kept in a static; while none
 * is set, the real modal window opens. Colours are looked up in the current theme at each call.
 */
#include "pages/mitglieder/mitglieder_ui.h"

#include "app_style.h"
#include "kit/widgets.h"
#include "pages/mitglieder/fakturierung_page.h"
#include "pages/mitglieder/mitglieder_page.h"
#include "pages/page.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora::mitglieder_ui {
namespace {
// The local static is created on first use, so setting or reading it works at any point of
// start-up. It begins empty, which run_dialog() takes as "show the dialog".
DialogRunner &runner() {
    static DialogRunner r;
    return r;
}
ChoiceHook &choice_hook() {
    static ChoiceHook h;
    return h;
}
} // namespace

// The colours are fixed into the style sheet when the button is made; a later theme change needs a
// new button or a new style sheet.
QPushButton *make_segment_button(const QString &text) {
    const Theme t = current_theme();
    auto *b = new QPushButton(text);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(32);
    b->setMinimumWidth(90);
    set_kit_font(b, 12);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
                                    "padding: 0 12px; }"
                                    "QPushButton:hover { border-color: %4; }"
                                    "QPushButton:checked { background: %4; color: white; border-color: %4; }"
                                    "QPushButton:focus { border: 2px solid %4; }")
                         .arg(theme_color(QStringLiteral("bg_card"), t), theme_color(QStringLiteral("text_dark"), t),
                              theme_color(QStringLiteral("border"), t), theme_color(QStringLiteral("primary"), t)));
    return b;
}

void register_mitglieder_pages() {
    register_page(QStringLiteral("mitglieder"),
                  [](PageServices &s, QWidget *parent) -> Page * { return new MitgliederPage(s, parent); });
    register_page(QStringLiteral("fakturierung"),
                  [](PageServices &s, QWidget *parent) -> Page * { return new FakturierungPage(s, parent); });
}

void set_dialog_runner(DialogRunner r) { runner() = std::move(r); }

// With a runner set, exec() is not called here and the runner's answer stands for whether the
// dialog was accepted.
bool run_dialog(QDialog &dlg) {
    if (runner())
        return runner()(dlg);
    return dlg.exec() == QDialog::Accepted;
}

void set_choice_hook(ChoiceHook hook) { choice_hook() = std::move(hook); }

// Returns the position of the chosen entry in buttons. A hook answers in place of the box, and its
// result is passed on unchecked.
int ask_choice(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons,
               int escapeIndex) {
    if (choice_hook())
        return choice_hook()(title, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText); // names as typed, never markup
    QList<QPushButton *> made;
    for (int i = 0; i < buttons.size(); ++i)
        made << box.addButton(buttons[i], i == escapeIndex ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (!made.isEmpty())
        box.setDefaultButton(made.first());
    // The bounds check lets a caller pass an index outside the list, such as -1, when no button
    // should be tied to Escape.
    if (escapeIndex >= 0 && escapeIndex < made.size())
        box.setEscapeButton(made[escapeIndex]);
    box.exec();
    // Turns the clicked button back into its index. With two buttons and escapeIndex 1, Escape
    // counts as the second and gives 1; if no listed button was clicked, indexOf() yields -1 and
    // escapeIndex is returned.
    const int i = static_cast<int>(made.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
    return i < 0 ? escapeIndex : i;
}

QFrame *make_stat_card(const QString &icon, const QString &title, const QString &subline, const QString &value,
                       const QString &tone, int titlePx, int valuePx) {
    auto *card = new QFrame;
    card->setProperty("card", QStringLiteral("plain"));
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(14, 10, 14, 10);
    l->setSpacing(4);
    l->addWidget(make_label(icon + QStringLiteral("  ") + title, titlePx, true));
    // Tests for null and not for empty, so a caller can still reserve the line with "".
    if (!subline.isNull())
        l->addWidget(make_label(subline, 11, false, QStringLiteral("grey")));
    auto *v = make_label(value, valuePx, true, tone);
    v->setObjectName(QStringLiteral("statValue"));
    l->addWidget(v);
    return card;
}

// Blends the tone into the card background and returns an opaque colour; the dark theme takes a
// larger share of the tone, 0.22 against 0.14.
QColor status_tint(const QString &tone) {
    const Theme t = current_theme();
    const QColor base(theme_color(QStringLiteral("bg_card"), t));
    const QColor c(theme_color(tone, t));
    const double a = t == Theme::Dark ? 0.22 : 0.14;
    // Moves channel b towards x by the share a; the added 0.5 makes the cast round to nearest. In
    // the dark theme, 40 towards 140 gives 40 + 22 + 0.5, cut to 62.
    auto mix = [a](int b, int x) { return static_cast<int>(b + (x - b) * a + 0.5); };
    return QColor(mix(base.red(), c.red()), mix(base.green(), c.green()), mix(base.blue(), c.blue()));
}

} // namespace velmora::mitglieder_ui
