#pragma once

// What the member and invoice pages share: the registration of their page
// keys, the seams tests use instead of modal windows, the statistics card
// and the status tints of the list rows.

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QPushButton;
class QTreeView;
class QFrame;
class QWidget;

namespace velmora::mitglieder_ui {

/// Registers "mitglieder" and "fakturierung" with the page host.
void register_mitglieder_pages();

/// Runs a modal dialog: exec() unless a test has put a runner in place,
/// which then receives the dialog and returns whether it was accepted.
using DialogRunner = std::function<bool(QDialog &)>;
void set_dialog_runner(DialogRunner runner);
bool run_dialog(QDialog &dlg);

/// A question with its own buttons. Returns the index of the chosen button,
/// or -1 when the window was closed (Escape counts as the last button when
/// `escapeIndex` names it). Tests replace the box with a hook.
using ChoiceHook = std::function<int(const QString &title, const QString &text, const QStringList &buttons)>;
void set_choice_hook(ChoiceHook hook);
int ask_choice(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons,
               int escapeIndex);

/// A statistics card: "{icon}  {title}" and up to two value lines, the last
/// in the colour of `tone`.
QFrame *make_stat_card(const QString &icon, const QString &title, const QString &subline, const QString &value,
                       const QString &tone, int titlePx = 11, int valuePx = 16);

/// The row background of a list row with this status tone ("success",
/// "warning", "danger", "text_muted"): the tone blended lightly into the card
/// colour of the theme in use, so rows stay readable in light and dark.
QColor status_tint(const QString &tone);

/// One checkable part of a segmented selector: outlined, and filled in the
/// primary colour while checked.
QPushButton *make_segment_button(const QString &text);

} // namespace velmora::mitglieder_ui
