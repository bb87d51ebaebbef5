#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class QFrame;
class QTreeView;
class QWidget;

namespace velmora {

/// One column of a table view: key, heading, width in px and horizontal
/// alignment (cells are centred vertically).
struct ColumnDef {
    QString key;
    QString heading;
    int width = 100;
    Qt::Alignment align = Qt::AlignLeft;
    /// Takes a share of the free width, in proportion to its own width
    /// (text columns); the others keep theirs.
    bool stretch = false;
};

/// Rows a page keeps in its own typed form. The model asks only for the
/// cells the view shows, so a list of 100,000 rows costs its data, not
/// 100,000 rows of texts.
class TableRows {
  public:
    virtual ~TableRows() = default;
    virtual int count() const = 0;
    virtual QString text(int row, int column) const = 0;
    virtual QVariant id(int row) const = 0;
    /// The value a column sorts by; the text unless overridden.
    virtual QVariant sortValue(int row, int column) const { return text(row, column); }
    /// Text colour of a row (invalid = default).
    virtual QColor foreground(int) const { return {}; }
    virtual QString tag(int) const { return {}; }
};

/// A small table model for read-only lists: rows of display texts, an
/// optional id per row and optional row colours. Large lists stay cheap
/// because the view asks only for the rows it shows.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    /// The value a column sorts by: the typed value a page gave for the
    /// row (a date, an amount), else the shown text.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit TableModel(const QList<ColumnDef> &columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    /// Shows the rows of a page's own list (replacing any rows so far).
    void setSource(std::shared_ptr<TableRows> rows);
    TableRows *source() const { return m_source.get(); }
    /// Tells the views that one row of the source changed (by source row).
    void sourceRowChanged(int sourceRow);

    /// Replaces all rows at once.
    void setRows(const QList<QStringList> &rows, const QList<QVariant> &ids = {});
    /// Appends one row; returns its index.
    int addRow(const QStringList &cells, const QVariant &id = {});
    void clear();

    /// Text and background colours of one row (invalid colours = default).
    void setRowColors(int row, const QColor &foreground, const QColor &background = {});
    /// A tag per row (e.g. "storno") that pages may map to colours.
    void setRowTag(int row, const QString &tag);
    QString rowTag(int row) const;
    /// Typed values of one row, by column, for sorting.
    void setSortValues(int row, const QVariantList &values);

    /// Sorts the rows by the column's sort values (stable).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QVariant rowId(int row) const;
    QStringList row(int row) const;
    QString cell(int row, const QString &columnKey) const;
    int columnIndex(const QString &key) const;
    const QList<ColumnDef> &columns() const { return m_columns; }

  private:
    struct Row {
        QStringList cells;
        QVariant id;
        QColor fg, bg;
        QString tag;
        QVariantList sortValues;
    };
    QVariant sortValue(const Row &r, int column) const;
    /// The source row shown at a model row.
    int sourceRow(int row) const { return m_order.empty() ? row : m_order[size_t(row)]; }
    void sortSource(int column, Qt::SortOrder order);
    QList<ColumnDef> m_columns;
    QList<Row> m_rows;
    std::shared_ptr<TableRows> m_source;
    std::vector<int> m_order; // source rows in shown order; empty = as given
};

/// The table view a factory made, with its model and the frame to place.
struct TreeHandle {
    QFrame *frame = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
};

/// Gives a view the App.Treeview look (rows 30 px, headings bold on #f0f0ee,
/// selection in primary_light). The style sheet carries the colours.
void setup_treeview_style(QTreeView *view);

/// Lets the stretching columns share the view's free width in proportion
/// to their widths; without free width every column keeps its own.
void stretch_columns(QTreeView *view, const QList<ColumnDef> &columns);

/// The kit's framed table: a card (radius 14, 1 px border) holding the view
/// with `height` visible rows and a vertical scroll bar.
TreeHandle make_tree(QWidget *parent, const QList<ColumnDef> &columns, int height = 18);
/// The main window's variant: a white frame with radius 10 and no border.
TreeHandle _make_tree(QWidget *parent, const QList<ColumnDef> &columns, int height = 18);

/// The selected rows of a view (model row numbers, ascending).
QList<int> selected_rows(QTreeView *view);
/// A list whose actions work on the selected row: reached by the keyboard
/// with nothing selected, it selects the row it shows as current.
void select_current_on_focus(QTreeView *view);
/// Return on a row of the list runs `fn`; the key goes no further.
void on_return(QTreeView *view, std::function<void()> fn);

} // namespace velmora
