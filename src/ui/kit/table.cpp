/*
 * Fills flat tables from one of two stores: rows the model owns, or a page's typed row source with
 * a permutation that maps shown rows to source rows. Filling one store drops the other, and reads
 * by row number use the shown position whichever store is active. Sorting moves owned rows but
 * only rewrites the permutation for a source, then remaps the persistent indexes so that
 * selections follow their rows. The factory functions join model, view and an outside scroll bar
 * in a frame, while small event filters parented to the view handle column widths, focus and the
 * Return key.
 */
#include "kit/table.h"

#include "kit/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

namespace velmora {

TableModel::TableModel(const QList<ColumnDef> &columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(columns) {}

int TableModel::rowCount(const QModelIndex &parent) const {
    // The table is flat: a valid parent is a row, and a row has no children. Without this a tree
    // view would find the whole table again below each row.
    if (parent.isValid()) return 0;
    return m_source ? m_source->count() : int(m_rows.size());
}

int TableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

static Qt::Alignment alignment_of(Qt::Alignment a) {
    // Keeps only the horizontal bits and centres vertically, so AlignRight | AlignTop becomes
    // AlignRight | AlignVCenter.
    return (a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

QVariant TableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= m_columns.size()) return {};
    if (m_source) {
        // Each read from the source must go through sourceRow(), because after a sort the shown
        // row is no longer the source's row number. With m_order = [1, 2, 0], shown row 0 reads
        // source row 1.
        const int s = sourceRow(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return m_source->text(s, index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(alignment_of(m_columns[index.column()].align));
        case Qt::ForegroundRole: {
            const QColor fg = m_source->foreground(s);
            return fg.isValid() ? QVariant(fg) : QVariant();
        }
        case Qt::UserRole:
            return m_source->id(s);
        case SortRole:
            return m_source->sortValue(s, index.column());
        // A source supplies no background, so BackgroundRole ends here and the row delegate paints
        // nothing extra.
        default:
            return {};
        }
    }
    const Row &r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A row may hold fewer cells than there are columns; the missing ones read as empty text.
        return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment_of(m_columns[index.column()].align));
    case Qt::ForegroundRole:
        return r.fg.isValid() ? QVariant(r.fg) : QVariant();
    case Qt::BackgroundRole:
        return r.bg.isValid() ? QVariant(r.bg) : QVariant();
    case Qt::UserRole:
        return r.id;
    case SortRole:
        return sortValue(r, index.column());
    default:
        return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= m_columns.size()) return {};
    if (role == Qt::DisplayRole) return m_columns[section].heading;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment_of(m_columns[section].align));
    return {};
}

void TableModel::setSource(std::shared_ptr<TableRows> rows) {
    beginResetModel();
    // Owned rows and the old permutation must go together with the old source: m_order has one
    // entry per row of the list it was built for. A null pointer is allowed and leaves an empty
    // table of owned rows.
    m_rows.clear();
    m_order.clear();
    m_source = std::move(rows);
    endResetModel();
}

void TableModel::sourceRowChanged(int sourceRow) {
    if (!m_source || sourceRow < 0 || sourceRow >= m_source->count()) return;
    int row = sourceRow;
    // The caller names a source row, but views need the shown position, which is found by a linear
    // search of the permutation. The row is repainted where it stands; a changed sort value does
    // not move it until the next sort.
    if (!m_order.empty())
        row = int(std::find(m_order.begin(), m_order.end(), sourceRow) - m_order.begin());
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TableModel::setRows(const QList<QStringList> &rows, const QList<QVariant> &ids) {
    beginResetModel();
    m_source.reset();
    m_order.clear();
    m_rows.clear();
    m_rows.reserve(rows.size());
    // The ids may be shorter than the rows; rows beyond their end get an invalid id. Colours, tags
    // and sort values start empty, so callers set them again after each call.
    for (int i = 0; i < rows.size(); ++i)
        m_rows.append(Row{rows[i], i < ids.size() ? ids[i] : QVariant(), {}, {}, {}, {}});
    endResetModel();
}

int TableModel::addRow(const QStringList &cells, const QVariant &id) {
    // Adding an owned row ends source mode with a reset of its own, since the source's rows
    // vanish. setSource() had emptied m_rows, so the new row then gets index 0. The insert that
    // follows is announced separately and needs the row count from after the reset.
    if (m_source) {
        beginResetModel();
        m_source.reset();
        m_order.clear();
        endResetModel();
    }
    const int n = int(m_rows.size());
    beginInsertRows({}, n, n);
    m_rows.append(Row{cells, id, {}, {}, {}, {}});
    endInsertRows();
    return n;
}

void TableModel::clear() {
    beginResetModel();
    m_rows.clear();
    m_source.reset();
    m_order.clear();
    endResetModel();
}

void TableModel::setRowColors(int row, const QColor &fg, const QColor &bg) {
    // Bounds are checked against m_rows, not rowCount(), so the call does nothing while a source
    // is active. The row number is the shown one and stops being valid once a sort moves the row.
    if (row < 0 || row >= m_rows.size()) return;
    m_rows[row].fg = fg;
    m_rows[row].bg = bg;
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TableModel::setRowTag(int row, const QString &tag) {
    // No signal is sent, because data() does not deliver the tag under any role; callers read it
    // through rowTag().
    if (row >= 0 && row < m_rows.size()) m_rows[row].tag = tag;
}

void TableModel::setSortValues(int row, const QVariantList &values) {
    if (row >= 0 && row < m_rows.size()) m_rows[row].sortValues = values;
}

QVariant TableModel::sortValue(const Row &r, int column) const {
    // An invalid entry falls back to the shown text, so a page may give typed values for some
    // columns only. Text compares as text: "10" sorts before "9", which is why number columns need
    // typed values.
    if (column < r.sortValues.size() && r.sortValues[column].isValid()) return r.sortValues[column];
    return column < r.cells.size() ? QVariant(r.cells[column]) : QVariant(QString());
}

void TableModel::sortSource(int column, Qt::SortOrder order) {
    // This signal must come before the persistent indexes are read: views answer it by storing
    // their own positions as persistent indexes, and those need remapping too.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> old = m_order;
    if (old.empty()) {
        old.resize(size_t(m_source->count()));
        for (size_t i = 0; i < old.size(); ++i) old[i] = int(i);
    }
    // each row's sort value once, not once per comparison
    std::vector<QVariant> keys(size_t(m_source->count()));
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = m_source->sortValue(int(i), column);
    // Sorting starts from the order shown so far, not from source order, so ties keep their
    // earlier arrangement. Sorting by name and then by date leaves rows of one date in name order.
    m_order = old;
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const QPartialOrdering c = QVariant::compare(keys[size_t(a)], keys[size_t(b)]);
        // Descending order swaps the comparison instead of reversing the result, so equal rows
        // keep their order in both directions.
        return order == Qt::AscendingOrder ? c == QPartialOrdering::Less : c == QPartialOrdering::Greater;
    });
    std::vector<int> newPos(m_order.size());
    // newPos is the inverse of m_order. Keys 30, 10, 20 sorted ascending from source order give
    // m_order = [1, 2, 0] and newPos = [2, 0, 1].
    for (size_t i = 0; i < m_order.size(); ++i) newPos[size_t(m_order[i])] = int(i);
    QModelIndexList after;
    // Goes from the old shown row through `old` to the source row, then through newPos to the new
    // shown row. In the example above, an index on shown row 0 moves to row 2.
    for (const QModelIndex &i : before) after << index(newPos[size_t(old[size_t(i.row())])], i.column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= m_columns.size()) return;
    if (m_source) {
        sortSource(column, order);
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Owned rows are moved physically, so m_order stays empty and shown row and storage index
    // remain the same number. The positions in order_ exist only to build the sorted list and the
    // index map.
    QList<int> order_(m_rows.size());
    for (int i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const QPartialOrdering c = QVariant::compare(sortValue(m_rows[a], column), sortValue(m_rows[b], column));
        return order == Qt::AscendingOrder ? c == QPartialOrdering::Less : c == QPartialOrdering::Greater;
    });
    QList<Row> sorted;
    sorted.reserve(m_rows.size());
    QList<int> newPos(m_rows.size());
    for (int i = 0; i < order_.size(); ++i) {
        sorted.append(m_rows[order_[i]]);
        newPos[order_[i]] = i;
    }
    m_rows = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex &i : before) after << index(newPos[i.row()], i.column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TableModel::rowTag(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return m_source ? m_source->tag(sourceRow(row)) : m_rows[row].tag;
}

QVariant TableModel::rowId(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return m_source ? m_source->id(sourceRow(row)) : m_rows[row].id;
}

QStringList TableModel::row(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    if (!m_source) return m_rows[row].cells;
    QStringList cells;
    // With a source the result has one text per column; an owned row returns its cells as given,
    // which may be fewer.
    for (int c = 0; c < m_columns.size(); ++c) cells << m_source->text(sourceRow(row), c);
    return cells;
}

int TableModel::columnIndex(const QString &key) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].key == key) return i;
    return -1;
}

QString TableModel::cell(int row, const QString &columnKey) const {
    // An unknown key gives -1 and thus an empty text, the same answer as for a row out of range or
    // a missing cell.
    const int c = columnIndex(columnKey);
    if (c < 0 || row < 0 || row >= rowCount()) return {};
    if (m_source) return m_source->text(sourceRow(row), c);
    const QStringList &cells = m_rows[row].cells;
    return c < cells.size() ? cells[c] : QString();
}

namespace {

// The style sheet's ::item rule paints every row in the view's background and
// would hide the row colours a page sets; this delegate puts them back under
// the text. Selected rows keep the selection colour.
class RowColorDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override {
        const QVariant bg = index.data(Qt::BackgroundRole);
        if (!(opt.state & QStyle::State_Selected) && bg.canConvert<QColor>() && bg.value<QColor>().isValid())
            p->fillRect(opt.rect, bg.value<QColor>());
        QStyledItemDelegate::paint(p, opt, index);
    }
};

} // namespace

void setup_treeview_style(QTreeView *view) {
    // A view does not take ownership of its delegate, so the view is passed as the parent to have
    // it deleted along.
    view->setItemDelegate(new RowColorDelegate(view));
    view->setProperty("appStyle", QStringLiteral("App.Treeview"));
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // Lets the view take one row's height for all instead of measuring each, which keeps long
    // lists cheap.
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFont(kit_font(11));
    view->header()->setFont(kit_font(11, true));
    view->header()->setHighlightSections(false);
    view->header()->setSectionsMovable(false);
    // room on both sides of every heading and cell, so that a right-aligned
    // column ("Betrag") and a left-aligned neighbour do not run together
    view->header()->setStyleSheet(
        QStringLiteral("QHeaderView::section { padding-left: 8px; padding-right: 8px; }"));
    view->setStyleSheet(QStringLiteral("QTreeView::item { padding-left: 6px; padding-right: 6px; }"));
}

namespace {

/// Spreads the viewport's free width over the stretching columns whenever
/// the view changes its size.
class ColumnStretcher : public QObject {
  public:
    ColumnStretcher(QTreeView *view, const QList<ColumnDef> &columns) : QObject(view), m_view(view), m_columns(columns) {
        // Watches the viewport, not the view, because the viewport's width is what the columns
        // must fill.
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        // Widths are computed afresh from the column definitions, so a width the user dragged
        // lasts only until the next resize.
        if (e->type() == QEvent::Resize) apply();
        return false;
    }
    /// Text columns share the free width in proportion to their widths. When
    /// the view is too narrow they give up to two fifths of their width
    /// first, so that the columns beside them (amount, receipts) stay in view.
    void apply() {
        int fixed = 0, stretchBase = 0;
        for (const ColumnDef &c : m_columns) (c.stretch ? stretchBase : fixed) += c.width;
        // Negative when the columns need more than the viewport has. Fixed 200 and text columns of
        // 300 and 100 give free = 100 at a width of 700, and -200 at 400.
        const int free = m_view->viewport()->width() - fixed - stretchBase;
        const int spare = stretchBase - stretchBase * 3 / 5; // what the text columns may give up
        // Shrinking stops at the spare width; beyond that the columns overflow the viewport. In
        // the example spare is 400 - 240 = 160, so at 400 px delta is -160 and the text columns
        // become 180 and 60 px.
        const int delta = free >= 0 ? free : -std::min(-free, spare);
        int given = 0, lastStretch = -1;
        for (int i = 0; i < m_columns.size(); ++i) {
            int w = m_columns[i].width;
            if (m_columns[i].stretch && delta != 0 && stretchBase > 0) {
                // The product is formed in 64 bits so that it cannot overflow. Division drops
                // fractions: a delta of 100 over three equal columns gives 33 each, and `given`
                // records 99 so that the last one can take the missing pixel.
                const int extra = int(qint64(delta) * m_columns[i].width / stretchBase);
                w += extra;
                given += extra;
                lastStretch = i;
            }
            m_view->header()->resizeSection(i, w);
        }
        // what rounding left over goes to the last stretching column
        if (lastStretch >= 0 && delta != given)
            m_view->header()->resizeSection(lastStretch, m_view->header()->sectionSize(lastStretch) + delta - given);
    }

  private:
    QTreeView *m_view;
    QList<ColumnDef> m_columns;
};

} // namespace

// Applies the widths once at once, since the filter reacts only to later resizes. The view owns
// the stretcher.
void stretch_columns(QTreeView *view, const QList<ColumnDef> &columns) {
    (new ColumnStretcher(view, columns))->apply();
}

static TreeHandle build_tree(QWidget *parent, const QList<ColumnDef> &columns, int height,
                             const char *cardKind, int inset) {
    TreeHandle h;
    h.frame = new QFrame(parent);
    h.frame->setProperty("card", QString::fromLatin1(cardKind));
    auto *lay = new QHBoxLayout(h.frame);
    lay->setContentsMargins(inset, inset, 3, inset);
    lay->setSpacing(0);

    h.view = new QTreeView(h.frame);
    setup_treeview_style(h.view);
    h.model = new TableModel(columns, h.view);
    // The model must be set before the header is configured per column: the header has no sections
    // to resize until then.
    h.view->setModel(h.model);
    h.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *header = h.view->header();
    header->setMinimumSectionSize(20);
    const bool anyStretch = std::any_of(columns.begin(), columns.end(), [](const ColumnDef &c) { return c.stretch; });
    // Exactly one mechanism fills the free width: the stretcher if some column asks for it, else
    // the header's stretched last section. The stretcher's columns stay Interactive, because the
    // header would override explicit widths on a Stretch section.
    header->setStretchLastSection(!anyStretch);
    for (int i = 0; i < columns.size(); ++i) {
        header->resizeSection(i, columns[i].width);
        header->setSectionResizeMode(i, i + 1 == columns.size() && !anyStretch ? QHeaderView::Stretch
                                                                               : QHeaderView::Interactive);
    }
    if (anyStretch) stretch_columns(h.view, columns);
    // Visible rows: heading plus `height` rows of 30 px.
    h.view->setMinimumHeight(header->sizeHint().height() + height * 30 + 2);

    // The scroll bar lives beside the view, as in the other tables of the
    // program, and mirrors the view's own.
    auto *bar = new QScrollBar(Qt::Vertical, h.frame);
    // The view's own bar is hidden by the policy but still holds range and position, so it stays
    // the source for the visible one.
    auto *own = h.view->verticalScrollBar();
    QObject::connect(own, &QScrollBar::rangeChanged, bar, [bar](int lo, int hi) {
        bar->setRange(lo, hi);
        bar->setVisible(hi > lo);
    });
    QObject::connect(own, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    // The two connections do not loop, because setValue() emits nothing when the value is
    // unchanged.
    QObject::connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    bar->setVisible(false);
    lay->addWidget(h.view, 1);
    auto *barBox = new QVBoxLayout;
    barBox->setContentsMargins(0, 5, 0, 5);
    barBox->addWidget(bar);
    lay->addLayout(barBox);
    return h;
}

TreeHandle make_tree(QWidget *parent, const QList<ColumnDef> &columns, int height) {
    return build_tree(parent, columns, height, "true", 5);
}

TreeHandle _make_tree(QWidget *parent, const QList<ColumnDef> &columns, int height) {
    return build_tree(parent, columns, height, "plain", 5);
}

namespace {
/// Selects the row a list shows as current when it takes the focus from
/// the keyboard with nothing selected: what the actions act on is then what
/// the list shows.
class FocusSelects : public QObject {
  public:
    explicit FocusSelects(QTreeView *view) : QObject(view), m_view(view) { view->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override {
        // A mouse click is left out because the click itself picks the row. Every path returns
        // false, so the view still handles the event.
        if (e->type() != QEvent::FocusIn || static_cast<QFocusEvent *>(e)->reason() == Qt::MouseFocusReason)
            return false;
        QItemSelectionModel *sel = m_view->selectionModel();
        // An existing selection is never replaced, even if the current row lies outside it.
        if (!sel || !m_view->model() || m_view->model()->rowCount() == 0 || sel->hasSelection())
            return false;
        const QModelIndex cur = m_view->currentIndex();
        // The filter runs before the view handles the focus, so there may be no current row yet;
        // the first row is then taken.
        sel->setCurrentIndex(cur.isValid() ? cur : m_view->model()->index(0, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return false;
    }

  private:
    QTreeView *m_view;
};

/// Return or Enter on a row of the list runs `fn`, and the key goes no
/// further (in a dialog it would also press the default button).
class ReturnRuns : public QObject {
  public:
    ReturnRuns(QTreeView *view, std::function<void()> fn) : QObject(view), m_view(view), m_fn(std::move(fn)) {
        view->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        // Without a current row the key passes on, so Return in an empty list can still reach a
        // dialog's default button.
        if (!is_return_key(static_cast<QKeyEvent *>(e)) || !m_view->currentIndex().isValid())
            return false;
        // `fn` must hold a callable; calling an empty std::function throws.
        m_fn();
        return true;
    }

  private:
    QTreeView *m_view;
    std::function<void()> m_fn;
};
} // namespace

void select_current_on_focus(QTreeView *view) { new FocusSelects(view); }

void on_return(QTreeView *view, std::function<void()> fn) { new ReturnRuns(view, std::move(fn)); }

QList<int> selected_rows(QTreeView *view) {
    QList<int> rows;
    if (!view->selectionModel()) return rows;
    // Rows come in selection order, hence the sort below. They are shown positions, so a caller
    // must pass them to rowId() or row(), not straight to a row source.
    for (const QModelIndex &i : view->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace velmora
