#pragma once

#include <QFont>
#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velmora {

/// Sets a dynamic property and lets the style sheet pick it up again.
void set_style_prop(QWidget *w, const char *name, const QVariant &value);

/// A font of the default family at `px` pixels.
QFont kit_font(int px, bool bold = false);
/// The same font with the colour-emoji font as a fallback family.
void set_kit_font(QWidget *w, int px, bool bold = false);

/// A label. `tone` names a palette role ("text_muted", "danger", …), "grey"
/// or "white"; empty keeps the normal text colour.
QLabel *make_label(const QString &text, int px = 12, bool bold = false, const QString &tone = {},
                   QWidget *parent = nullptr);
/// A label with a literal colour (for the few fixed colours outside the palette).
QLabel *make_label_rgb(const QString &text, int px, bool bold, const QString &rgb, QWidget *parent = nullptr);

/// A white card: corner radius 14, 1 px border. Its layout is a QVBoxLayout
/// with `margin` on every side.
QFrame *make_card(QWidget *parent = nullptr, int margin = 14);
/// A card for filter rows (same look as make_card, horizontal layout).
QFrame *make_filter_bar(QWidget *parent = nullptr);
/// A 1 px horizontal line in the border colour.
QFrame *make_divider(QWidget *parent = nullptr);

/// A page that scrolls: the returned scroll area fills its place, `inner`
/// receives the page's content in a QVBoxLayout with a 24 px margin.
struct PageFrame {
    QScrollArea *scroll = nullptr;
    QWidget *inner = nullptr;
    QVBoxLayout *layout = nullptr;
};
PageFrame make_page_frame(QWidget *parent, int margin = 24);

/// "{icon}  {title}" (22 bold) and an optional subtitle (12, muted), added
/// to `layout`.
void make_page_header(QBoxLayout *layout, const QString &icon, const QString &title,
                      const QString &subtitle = {});

/// The large action button (13 bold, 42 px high): primary colours, or muted.
QPushButton *make_action_btn(const QString &text, std::function<void()> command = {}, bool primary = true,
                             QWidget *parent = nullptr);
/// A small button (11, 30 px high) in the colours of a palette role; unknown
/// roles fall back to "primary".
QPushButton *make_small_btn(const QString &text, std::function<void()> command = {},
                            const QString &color = QStringLiteral("primary"), QWidget *parent = nullptr);
/// The text a kit button paints for `text`: signs that exist only as colour
/// emoji and would not take the text colour are swapped for text glyphs.
QString button_face_text(const QString &text);
/// A button in a palette role with the given font and height.
QPushButton *make_button(const QString &text, const QString &kind, int px, bool bold, int height,
                         std::function<void()> command = {}, QWidget *parent = nullptr);

/// Return or Enter without Ctrl, Alt or Shift: the key that presses a
/// focused button, as Space does.
bool is_return_key(const QKeyEvent *e);
/// Return, Enter or Space: what activates a focused row or tile.
bool is_activation_key(const QKeyEvent *e);

/// A labelled entry (label 12, entry 38 px high, font 12). With `grid`, the
/// pair goes to (row, col) and (row, col + 1); otherwise both are stacked
/// into `box`.
QLineEdit *make_form_entry(QBoxLayout *box, const QString &label, int width = 300,
                           const QString &placeholder = {});
QLineEdit *make_form_entry(QGridLayout *grid, int row, int col, const QString &label, int width = 300,
                           const QString &placeholder = {});

/// Least width of a form's label column.
inline constexpr int FORM_LABEL_WIDTH = 150;

/// The one form layout of the program: a grid of `pairs` label/field
/// column pairs. Label columns are at least FORM_LABEL_WIDTH wide, so that
/// fields start at the same x in every form; fields sit left-aligned right
/// of their labels and the free width goes to an empty last column.
QGridLayout *make_form_grid(int pairs = 1);
/// Puts a label and its field into a form grid at (row, 2·pair) and
/// (row, 2·pair + 1). Entries and drop-downs get the form field height.
/// Returns the label.
QLabel *add_form_row(QGridLayout *grid, int row, const QString &label, QWidget *field, int pair = 0,
                     int px = 12, bool bold = false);
/// Width for an entry: at least `width`, wide enough for its hint text.
int entry_width(const QLineEdit *e, int width);

/// Binds each key sequence on the widget (and its children) to its callback.
void bind_keyboard_shortcuts(QWidget *w, const QList<QPair<QKeySequence, std::function<void()>>> &map);

/// A bar across the top of a dialog: `height` px in `rgb` (or the sidebar
/// colour when empty) holding a bold title.
QFrame *make_header_bar(const QString &title, int height, int px, const QString &rgb = {},
                        const QString &textRgb = QStringLiteral("white"), QWidget *parent = nullptr);

/// Puts a top-level window in the middle of the primary screen. A window
/// that was given a size keeps it (shrunk only to fit the screen); one
/// without takes its size hint.
void center_on_screen(QWidget *w);

/// The program logo scaled to `width`, or the text "Velmora" in `fallbackPx` bold.
QLabel *make_logo(int width, int fallbackPx, QWidget *parent = nullptr);

} // namespace velmora
