/*
 * Couples a free-text entry with a drop-down list that lives in its own top-level window. Events
 * of the entry, the list and the list's viewport pass through eventFilter(), which opens,
 * refilters and closes the pop-up and takes choices. openList() builds the pop-up anew for its
 * items and closeList() drops it, so m_popup, m_list and m_model are set and cleared together. A
 * choice made in the list ends in choose(), which updates the text, closes the list, then runs the
 * command and emits the signal.
 */
#include "kit/smart_combo.h"

#include "app_style.h"

#include "config/constants.h"
#include "kit/widgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace velmora {
namespace {

constexpr int kRowHeight = 24;
constexpr int kMaxHeight = 320;
constexpr int kScrollLimit = 12;

// Gives rows a fixed height, which openList() relies on when it computes the pop-up's height from
// the number of items.
class RowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override {
        QSize s = QStyledItemDelegate::sizeHint(o, i);
        s.setHeight(kRowHeight);
        return s;
    }
};

} // namespace

SmartCombo::SmartCombo(QWidget *parent, int width, int height, const QString &placeholder, int fontPx,
                       const QStringList &values, std::function<void(const QString &)> command)
    : QWidget(parent), m_values(values), m_command(std::move(command)) {
    setProperty("transparent", true);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    m_entry = new QLineEdit(this);
    // The 36 px are the button (34) plus the layout spacing (2): a width of 400 gives an entry of
    // 364. Change these numbers together, also in openList().
    m_entry->setFixedSize(std::max(50, width - 36), height);
    m_entry->setFont(kit_font(fontPx));
    m_entry->setPlaceholderText(placeholder);
    m_button = new QPushButton(QStringLiteral("▾"), this);
    m_button->setFixedSize(34, height);
    m_button->setFont(kit_font(14, true));
    // A click on the button must not take the focus from the entry, or the delayed close after
    // FocusOut would start.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(theme_color(QStringLiteral("border"), current_theme()),
                 theme_color(QStringLiteral("text_dark"), current_theme()),
                 theme_color(QStringLiteral("primary_light"), current_theme())));
    lay->addWidget(m_entry);
    lay->addWidget(m_button);
    lay->addStretch();
    m_entry->installEventFilter(this);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (isPopupOpen()) {
            closeList();
        } else {
            // Opening comes before setFocus(): the FocusIn handler then finds the pop-up open and
            // does not replace the full list with a filtered one.
            openList(m_values);
            m_entry->setFocus();
        }
    });
}

// The pop-up has no parent widget, so Qt would not delete it together with the combo.
SmartCombo::~SmartCombo() {
    closeList();
}

QString SmartCombo::get() const {
    return m_entry->text().trimmed();
}

// Typing does not touch m_chosen, so chosenValue() can differ from get() until the next choice or
// set().
void SmartCombo::set(const QString &value) {
    m_entry->setText(value);
    m_chosen = value;
}

// A list that is already open keeps its old items, since its model was filled when it opened; the
// entry text and m_chosen stay too.
void SmartCombo::set_values(const QStringList &values) {
    m_values = values;
}

void SmartCombo::focus() {
    m_entry->setFocus();
}

// Removes the half-open range [start, end). A negative or too large end means the end of the text:
// "Alpha" with start 2 and no end becomes "Al". An empty range or a start outside the text changes
// nothing.
void SmartCombo::delete_text(int start, int end) {
    QString t = m_entry->text();
    if (end < 0 || end > t.size()) end = int(t.size());
    if (start < 0 || start >= end) return;
    t.remove(start, end - start);
    m_entry->setText(t);
}

void SmartCombo::insert(int position, const QString &text) {
    QString t = m_entry->text();
    // Positions out of range are pulled to the nearest end, so 99 appends to a short text and -1
    // puts the new text in front.
    t.insert(std::clamp(position, 0, int(t.size())), text);
    m_entry->setText(t);
}

QStringList SmartCombo::filtered(const QString &query) const {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return m_values;
    QStringList out;
    for (const QString &v : m_values)
        if (v.toLower().contains(q)) out.append(v);
    return out;
}

QWidget *SmartCombo::popupWindow() const {
    return m_popup;
}

QStringList SmartCombo::popupItems() const {
    return m_model ? m_model->stringList() : QStringList();
}

// Replaces an open list rather than updating it. With no items, or with a hidden entry, the old
// list is gone and none is open afterwards, so callers must not assume a pop-up exists after the
// call.
void SmartCombo::openList(const QStringList &items) {
    closeList();
    if (items.isEmpty()) return;
    // The pop-up needs the entry's place on the screen.
    if (!m_entry->isVisible()) return;
    const QPoint at = m_entry->mapToGlobal(QPoint(0, m_entry->height()));

    m_popup = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The keyboard stays with the entry while the list appears, so the user can go on typing to
    // filter.
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popup->setAttribute(Qt::WA_DeleteOnClose);
    m_popup->setObjectName(QStringLiteral("smartComboPopup"));
    auto *lay = new QVBoxLayout(m_popup);
    lay->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(m_popup);
    // Model and delegate belong to the view and the view to the pop-up, so deleting the pop-up
    // frees them all.
    m_model = new QStringListModel(items, m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFont(kit_font(11));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(items.size() > kScrollLimit ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { border: 1px solid %1; background: white; color: %2; "
                                         "outline: 0; } QListView::item:selected, QListView::item:hover "
                                         "{ background: %3; color: %2; }")
                              .arg(C(QStringLiteral("text_muted")), C(QStringLiteral("text_dark")),
                                   C(QStringLiteral("primary_light"))));
    // Key and focus events reach the list itself, mouse events its viewport, so both need the
    // filter.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    lay->addWidget(m_list);

    // 5 items give 5 * 24 + 4 = 124 px; 14 would give 340 and are capped at 320. The scroll bar
    // shows from 13 items on.
    const int h = std::min(int(items.size()) * kRowHeight + 4, kMaxHeight);
    m_popup->setFixedSize(m_entry->width() + 36, h);
    m_popup->move(at);
    m_popup->show();
}

// Does nothing when no list is open, so it may be called repeatedly. The members are cleared
// before hide(), so that events caused by hiding already see the list as closed.
void SmartCombo::closeList() {
    if (!m_popup) return;
    QFrame *p = m_popup;
    m_popup = nullptr;
    m_list = nullptr;
    m_model = nullptr;
    p->hide();
    // Deletion waits for the event loop because this can run inside an event of the list itself,
    // for example from a click on a row.
    p->deleteLater();
}

void SmartCombo::choose(const QString &value) {
    m_entry->setText(value);
    m_chosen = value;
    closeList();
    // Focus returns to the entry without opening the list again.
    m_suppressOpen = !m_entry->hasFocus();
    // The flag is set only if the entry lacks focus. If it had focus already, no FocusIn would
    // follow to use the flag up, and the user's next move into the field would not open the list.
    m_entry->setFocus();
    if (m_command) m_command(value);
    Q_EMIT chosen(value);
}

// With fallbackFirst, a list without a selected row yields its first row, so typing a filter and
// pressing Return takes the top match. Without it, the current row is taken even if unselected,
// and nothing happens when there is no current row.
void SmartCombo::chooseCurrent(bool fallbackFirst) {
    if (!m_list || !m_model) return;
    QModelIndex idx = m_list->currentIndex();
    if (!idx.isValid() || !m_list->selectionModel()->isSelected(idx)) {
        if (!fallbackFirst) {
            if (!idx.isValid()) return;
        } else {
            idx = m_model->index(0);
        }
    }
    if (idx.isValid()) choose(idx.data().toString());
}

// Runs on release, when the entry already holds the new text. The keys listed here are handled on
// press; refiltering on their release would, for instance, reopen a list just closed by Return or
// Escape.
void SmartCombo::onKeyReleased(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return;
    default:
        break;
    }
    const QString q = m_entry->text().trimmed();
    if (q.isEmpty()) {
        openList(m_values);
        return;
    }
    const QStringList matches = filtered(q);
    if (matches.isEmpty())
        closeList();
    else
        openList(matches);
}

// Returning true swallows the event; whatever falls through to the end is still handled by the
// entry or list as usual.
bool SmartCombo::eventFilter(QObject *obj, QEvent *ev) {
    if (obj == m_entry) {
        switch (ev->type()) {
        case QEvent::KeyPress: {
            auto *ke = static_cast<QKeyEvent *>(ev);
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                if (isPopupOpen()) {
                    chooseCurrent(true);
                    closeList();
                    return true;
                }
            } else if (ke->key() == Qt::Key_Down) {
                if (isPopupOpen()) {
                    // Moving the focus into the list makes the entry lose it; the delayed check
                    // below then finds the focus inside the pop-up and leaves it open.
                    m_list->setFocus();
                    m_list->setCurrentIndex(m_model->index(0));
                } else {
                    openList(m_values);
                }
                return true;
            } else if (ke->key() == Qt::Key_Escape) {
                if (isPopupOpen()) {
                    closeList();
                    return true;
                }
            } else if (ke->key() == Qt::Key_Tab && !(ke->modifiers() & ~Qt::KeypadModifier)) {
                // Tab out of a filter that leaves one choice takes it, as a
                // completer does; the focus moves on as usual
                const QString q = m_entry->text().trimmed();
                const QStringList matches = filtered(q);
                // With "Alpha" and "Beta" as values, "alp" becomes "Alpha". Text that already
                // equals a value is left alone, so tabbing through a filled field does not report
                // a choice again.
                if (!q.isEmpty() && matches.size() == 1 && !m_values.contains(q)) {
                    m_entry->setText(matches.first());
                    m_chosen = matches.first();
                    closeList();
                    if (m_command) m_command(m_chosen);
                    Q_EMIT chosen(m_chosen);
                }
            }
            break;
        }
        case QEvent::KeyRelease:
            onKeyReleased(static_cast<QKeyEvent *>(ev)->key());
            break;
        case QEvent::FocusIn: {
            // Only a user's move into the field opens the list, not the
            // window becoming active again.
            const auto reason = static_cast<QFocusEvent *>(ev)->reason();
            // Both this branch and the next clear the flag, so it holds back one opening at most.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
                m_suppressOpen = false;
            } else if (m_suppressOpen) {
                m_suppressOpen = false;
            } else if (!m_values.isEmpty() && !isPopupOpen()) {
                const QStringList matches = filtered(m_entry->text());
                // Text that matches nothing still offers the full list instead of none.
                openList(matches.isEmpty() ? m_values : matches);
            }
            break;
        }
        case QEvent::FocusOut: {
            // Close a little later so that a click into the list still lands,
            // and not at all while the keyboard is inside the list.
            QPointer<SmartCombo> self(this);
            // The focus is checked when the timer fires, not when it starts, because by then it
            // has settled on its new widget.
            QTimer::singleShot(200, this, [self] {
                if (!self || !self->m_popup) return;
                QWidget *f = QApplication::focusWidget();
                if (f == self->m_entry || (f && self->m_popup->isAncestorOf(f))) return;
                self->closeList();
            });
            break;
        }
        default:
            break;
        }
    } else if (m_list && (obj == m_list || obj == m_list->viewport())) {
        if (ev->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(ev);
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                chooseCurrent(false);
                return true;
            }
            if (ke->key() == Qt::Key_Escape) {
                closeList();
                m_entry->setFocus();
                return true;
            }
        } else if (ev->type() == QEvent::MouseButtonRelease && obj == m_list->viewport()) {
            auto *me = static_cast<QMouseEvent *>(ev);
            // A release below the last row gives an invalid index and chooses nothing. After
            // choose() m_list may be null, so the branch returns at once.
            const QModelIndex idx = m_list->indexAt(me->position().toPoint());
            if (idx.isValid()) {
                choose(idx.data().toString());
                return true;
            }
        } else if (ev->type() == QEvent::FocusOut && obj == m_list) {
            QPointer<SmartCombo> self(this);
            QTimer::singleShot(200, this, [self] {
                if (!self || !self->m_popup) return;
                QWidget *f = QApplication::focusWidget();
                if (f == self->m_entry || (f && self->m_popup->isAncestorOf(f))) return;
                self->closeList();
            });
        }
    }
    return QWidget::eventFilter(obj, ev);
}

} // namespace velmora
