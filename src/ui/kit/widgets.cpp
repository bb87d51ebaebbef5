/*
 * Builds the small Qt widgets and layouts that pages and dialogs are put together from, with
 * helpers for fonts, keys and window placement. Most factories set no colours themselves: they
 * leave dynamic properties such as "card", "kind" or "tone" on the widget for the style sheet to
 * select on. The builders stack, so make_small_btn and make_action_btn both end in make_button,
 * which creates the KitButton. A widget made without a parent has no owner until the caller gives
 * it one, usually by adding it to the layout of a widget.
 */
#include "kit/widgets.h"

#include "config/constants.h"
#include "config/paths.h"

#include <QBoxLayout>
#include <QFile>
#include <QFrame>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace velmora {

// Qt matches property selectors when a widget is polished, so a changed property alone would leave
// the old look on screen. The early return spares that work when the value is the same, which
// matters to callers that set the property on a whole list of widgets.
void set_style_prop(QWidget *w, const char *name, const QVariant &value) {
    if (w->property(name) == value) return;
    w->setProperty(name, value);
    // The new value has to be in place before this pair runs, because polish() reads it.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// Sizes are pixels, not points, so text keeps its proportion to the fixed pixel heights of the
// buttons and entries.
QFont kit_font(int px, bool bold) {
    QFont f;
    f.setPixelSize(px);
    f.setBold(bold);
    // Emoji come from the colour font through the normal font fallback; naming
    // it as a family would let it take digits and blanks as well.
    return f;
}

void set_kit_font(QWidget *w, int px, bool bold) {
    w->setFont(kit_font(px, bold));
}

QLabel *make_label(const QString &text, int px, bool bold, const QString &tone, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    // labels show names, notes and downloaded texts: never as markup
    l->setTextFormat(Qt::PlainText);
    set_kit_font(l, px, bold);
    // A plain setProperty is enough on a label that was never shown. Changing the tone later needs
    // set_style_prop.
    if (!tone.isEmpty()) l->setProperty("tone", tone);
    return l;
}

QLabel *make_label_rgb(const QString &text, int px, bool bold, const QString &rgb, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    set_kit_font(l, px, bold);
    // The label's own style sheet wins over the inherited one, so this colour stays the same when
    // the theme changes.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgb));
    return l;
}

// Callers reach the content layout through layout(). Selectors compare the text form of a
// property, so the string "true" here and the bool in make_divider are matched in the same way.
QFrame *make_card(QWidget *parent, int margin) {
    auto *f = new QFrame(parent);
    f->setProperty("card", QStringLiteral("true"));
    auto *l = new QVBoxLayout(f);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(6);
    return f;
}

QFrame *make_filter_bar(QWidget *parent) {
    auto *f = new QFrame(parent);
    f->setProperty("card", QStringLiteral("true"));
    auto *l = new QHBoxLayout(f);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(8);
    return f;
}

QFrame *make_divider(QWidget *parent) {
    auto *f = new QFrame(parent);
    f->setProperty("divider", true);
    f->setFixedHeight(1);
    return f;
}

// PageFrame only points at its parts and owns nothing. Once setWidget has run, the scroll area
// owns `inner`, and `inner` owns the layout.
PageFrame make_page_frame(QWidget *parent, int margin) {
    PageFrame p;
    p.scroll = new QScrollArea(parent);
    p.scroll->setWidgetResizable(true);
    p.scroll->setFrameShape(QFrame::NoFrame);
    p.inner = new QWidget;
    p.inner->setProperty("transparent", true);
    p.layout = new QVBoxLayout(p.inner);
    p.layout->setContentsMargins(margin, margin, margin, margin);
    p.layout->setSpacing(8);
    // Comes after the layout is created, because QScrollArea expects the widget to have its layout
    // by then. With setWidgetResizable the content follows the width of the viewport.
    p.scroll->setWidget(p.inner);
    return p;
}

// The fixed gap below the title is 2 px plus the subtitle and 12 px, or 2 + 8 = 10 px without one.
// The layout's own spacing comes on top.
void make_page_header(QBoxLayout *layout, const QString &icon, const QString &title,
                      const QString &subtitle) {
    auto *t = make_label(icon + QStringLiteral("  ") + title, 22, true, QStringLiteral("text_dark"));
    layout->addWidget(t, 0, Qt::AlignLeft);
    layout->addSpacing(2);
    if (!subtitle.isEmpty()) {
        auto *s = make_label(subtitle, 12, false, QStringLiteral("text_muted"));
        s->setWordWrap(true);
        layout->addWidget(s, 0, Qt::AlignLeft);
        layout->addSpacing(12);
    } else {
        layout->addSpacing(8);
    }
}

namespace {

// The kit's buttons. "➕" exists only in the colour-emoji font, as a grey sign
// that vanishes on the coloured fills; the face shows the heavy plus of the
// text font instead, which takes the button's text colour. text() is unchanged.
class KitButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    // Return presses a focused button on a page too, not only in a dialog
    void keyPressEvent(QKeyEvent *e) override {
        // The event counts as handled here, so it does not travel on to a dialog's default button.
        // click() does nothing on a disabled button, and Return with Ctrl, Alt or Shift goes to
        // the base class.
        if (is_return_key(e)) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent *) override {
        QStylePainter p(this);
        QStyleOptionButton opt;
        // Takes over state, icon and text from the button. Only the text is then replaced, so
        // hover, pressed and focus looks stay those of a normal push button.
        initStyleOption(&opt);
        opt.text = button_face_text(opt.text);
        p.drawControl(QStyle::CE_PushButton, opt);
    }
};

} // namespace

// Enter on the number pad arrives with KeypadModifier set, so that flag is masked out before the
// test. Shift+Return still carries ShiftModifier and gives false.
bool is_return_key(const QKeyEvent *e) {
    const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m == Qt::NoModifier;
}

bool is_activation_key(const QKeyEvent *e) {
    return is_return_key(e) || (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier);
}

QString button_face_text(const QString &text) {
    QString face = text;
    // Replaces every heavy plus emoji in the text; a text without one comes back unchanged.
    face.replace(QStringLiteral("\u2795"), QStringLiteral("\u271A"));
    return face;
}

QPushButton *make_button(const QString &text, const QString &kind, int px, bool bold, int height,
                         std::function<void()> command, QWidget *parent) {
    auto *b = new KitButton(text, parent);
    b->setProperty("kind", kind);
    set_kit_font(b, px, bold);
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    // An empty std::function would throw when called, so it is not connected at all. The button is
    // the context object, which ends the connection together with the button; whatever `command`
    // refers to must live as long. It is connected first and so runs before handlers the caller
    // adds to clicked().
    if (command) QObject::connect(b, &QPushButton::clicked, b, [command] { command(); });
    return b;
}

QPushButton *make_action_btn(const QString &text, std::function<void()> command, bool primary,
                             QWidget *parent) {
    return make_button(text, primary ? QStringLiteral("primary") : QStringLiteral("text_muted"), 13, true,
                       BTN_HEIGHT_ACTION, std::move(command), parent);
}

QPushButton *make_small_btn(const QString &text, std::function<void()> command, const QString &color,
                            QWidget *parent) {
    static const QStringList known{QStringLiteral("primary"), QStringLiteral("success"),
                                   QStringLiteral("warning"), QStringLiteral("danger"),
                                   QStringLiteral("text_muted")};
    // make_button passes its kind on unchecked, so the test against the known roles has to happen
    // here.
    auto *b = make_button(text, known.contains(color) ? color : QStringLiteral("primary"), 11, false,
                          BTN_HEIGHT_SMALL, std::move(command), parent);
    b->setProperty("small", true);
    return b;
}

// Measures with the font the entry has now, so font and placeholder must be set first. A hint 200
// px wide needs 228: a `width` of 180 grows to 228, one of 300 stays 300.
int entry_width(const QLineEdit *e, int width) {
    if (e->placeholderText().isEmpty()) return width;
    // the hint plus the entry's frame and inner margins
    const int hint = e->fontMetrics().horizontalAdvance(e->placeholderText()) + 28;
    return std::max(width, hint);
}

static QLineEdit *form_entry(int width, const QString &placeholder) {
    auto *e = new QLineEdit;
    set_kit_font(e, 12);
    e->setPlaceholderText(placeholder);
    // Last on purpose, as entry_width reads the font and the placeholder set above.
    e->setFixedSize(entry_width(e, width), FORM_HEIGHT);
    return e;
}

// With `pairs` = 2 the labels are in columns 0 and 2, the fields in 1 and 3, and column 4 takes
// the free width.
QGridLayout *make_form_grid(int pairs) {
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(8);
    for (int p = 0; p < pairs; ++p) {
        g->setColumnMinimumWidth(2 * p, FORM_LABEL_WIDTH);
        g->setColumnStretch(2 * p, 0);
        g->setColumnStretch(2 * p + 1, 0);
    }
    g->setColumnStretch(2 * pairs, 1);
    return g;
}

QLabel *add_form_row(QGridLayout *grid, int row, const QString &label, QWidget *field, int pair, int px,
                     bool bold) {
    auto *l = make_label(label, px, bold);
    grid->addWidget(l, row, 2 * pair, Qt::AlignLeft | Qt::AlignVCenter);
    // Other kinds of field, such as a row of buttons or a text box, keep their own height.
    if (qobject_cast<QLineEdit *>(field) || qobject_cast<QComboBox *>(field)) field->setFixedHeight(FORM_HEIGHT);
    grid->addWidget(field, row, 2 * pair + 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Links label and field for screen readers. With a buddy set, a single & in the label marks an
    // Alt key instead of being printed.
    l->setBuddy(field);
    return l;
}

// Adds its own gaps of 8, 2 and 4 px around label and entry, on top of the spacing of `box`.
QLineEdit *make_form_entry(QBoxLayout *box, const QString &label, int width, const QString &placeholder) {
    auto *l = make_label(label, 12);
    box->addSpacing(8);
    box->addWidget(l, 0, Qt::AlignLeft);
    box->addSpacing(2);
    auto *e = form_entry(width, placeholder);
    box->addWidget(e, 0, Qt::AlignLeft);
    box->addSpacing(4);
    return e;
}

QLineEdit *make_form_entry(QGridLayout *grid, int row, int col, const QString &label, int width,
                           const QString &placeholder) {
    grid->addWidget(make_label(label, 12), row, col, Qt::AlignLeft | Qt::AlignVCenter);
    auto *e = form_entry(width, placeholder);
    grid->addWidget(e, row, col + 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Only ever raises the minimum: a column already set to 200 stays at 200, a fresh one gets
    // FORM_LABEL_WIDTH.
    grid->setColumnMinimumWidth(col, std::max(grid->columnMinimumWidth(col), FORM_LABEL_WIDTH));
    // Spacing belongs to the whole grid, so each call also resets what the caller may have chosen
    // for it.
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    return e;
}

void bind_keyboard_shortcuts(QWidget *w, const QList<QPair<QKeySequence, std::function<void()>>> &map) {
    for (const auto &[seq, fn] : map) {
        auto *sc = new QShortcut(seq, w);
        // Fires only while the focus is in `w` or one of its children, so two widgets in one
        // window can bind the same keys without a clash.
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        // The callback is called unchecked, so unlike in make_button it must not be empty. The
        // shortcut is a child of `w` and ends with it.
        QObject::connect(sc, &QShortcut::activated, w, [fn] { fn(); });
    }
}

QFrame *make_header_bar(const QString &title, int height, int px, const QString &rgb, const QString &textRgb,
                        QWidget *parent) {
    auto *bar = new QFrame(parent);
    bar->setFixedHeight(height);
    // QLabel derives from QFrame, so the first rule would paint the title as well; the second rule
    // comes later and resets it.
    bar->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; } QLabel { background: transparent; }")
            .arg(rgb.isEmpty() ? C(QStringLiteral("sidebar_bg")) : rgb));
    auto *l = new QHBoxLayout(bar);
    l->setContentsMargins(16, 0, 16, 0);
    auto *t = make_label_rgb(title, px, true, textRgb);
    t->setObjectName(QStringLiteral("headerTitle"));
    l->addWidget(t);
    l->addStretch();
    return bar;
}

void center_on_screen(QWidget *w) {
    // Qt sets WA_Resized once a size was given explicitly, so only windows without one are fitted
    // to their content.
    if (!w->testAttribute(Qt::WA_Resized)) w->adjustSize();
    // The window's own screen comes first; the primary one is the fallback.
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The area leaves out task bars and docks. When the size is clamped to it, the minimum size is
    // applied last and wins: a window with a minimum height of 750 stays 750 high on an area of
    // 728.
    const QRect area = screen->availableGeometry();
    // adjustSize() would shrink a dialog with a chosen size to its minimum
    w->resize(w->size().boundedTo(area.size()).expandedTo(w->minimumSize()));
    // On an area of 1920 × 1040 at the origin the centre is (959, 519), so a 600 × 400 window goes
    // to (659, 319).
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

QLabel *make_logo(int width, int fallbackPx, QWidget *parent) {
    auto *l = new QLabel(parent);
    QPixmap pm;
    for (const QString &name : {LOGO_FILENAME, LOGO_FALLBACK}) {
        const QString path = get_resource_path(name);
        // A file that exists but cannot be read as an image leaves the pixmap null, and the loop
        // goes on to the next name.
        if (QFile::exists(path) && pm.load(path)) break;
    }
    if (pm.isNull()) pm.load(QStringLiteral(":/velmora/velmora_logo.png")); // the logo built into the program
    // The aspect ratio is kept, so `width` is an upper limit for an image of other proportions.
    if (!pm.isNull()) {
        l->setPixmap(
            pm.scaled(width, logo_height_for_width(width), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        l->setText(QStringLiteral("Velmora"));
        set_kit_font(l, fallbackPx, true);
        l->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(C(QStringLiteral("text_dark"))));
    }
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace velmora
