#pragma once

// A small flow-layout engine on QPdfWriter: a story of flowables (paragraphs,
// spaces, page breaks, tables, images, keep-together groups) is placed from
// top to bottom on pages of a fixed frame. All lengths are in points (1/72
// inch); mm() converts.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPdfWriter;

namespace velmora::pdf {

constexpr double mm(double v) { return v * 72.0 / 25.4; }

enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };
enum class FontFamily { Sans, Mono };

struct FontSpec {
    FontFamily family = FontFamily::Sans;
    double size = 10;
    bool bold = false;
    bool italic = false;
};

struct ParagraphStyle {
    QString name;
    FontSpec font;
    double leading = 12;
    QColor color = Qt::black;
    Align align = Align::Left;
    double spaceBefore = 0;
    double spaceAfter = 0;
    double leftIndent = 0;
    /// Lines are printed exactly as given: blanks are kept and are no break
    /// points; markup is not read. Used for monospaced report text.
    bool preformatted = false;

    ParagraphStyle withName(const QString &n) const { auto s = *this; s.name = n; return s; }
    ParagraphStyle withSize(double size, double lead) const { auto s = *this; s.font.size = size; s.leading = lead; return s; }
    ParagraphStyle withColor(const QColor &c) const { auto s = *this; s.color = c; return s; }
    ParagraphStyle withAlign(Align a) const { auto s = *this; s.align = a; return s; }
    ParagraphStyle withSpace(double before, double after) const { auto s = *this; s.spaceBefore = before; s.spaceAfter = after; return s; }
    ParagraphStyle withBold(bool b = true) const { auto s = *this; s.font.bold = b; return s; }
    ParagraphStyle withItalic(bool i = true) const { auto s = *this; s.font.italic = i; return s; }
    ParagraphStyle withFamily(FontFamily f) const { auto s = *this; s.font.family = f; return s; }
};

/// The five standard styles: title (centred), headings 1 to 3, body.
struct StandardStyles {
    ParagraphStyle title;
    ParagraphStyle h1;
    ParagraphStyle h2;
    ParagraphStyle h3;
    ParagraphStyle body;
};
const StandardStyles &standard_styles();

/// Escapes "&", "<" and ">" so that text prints as itself in a paragraph.
QString xml_escape(const QString &text);

class LayoutContext;
class PageCanvas;

/// One piece of the story.
class Flowable {
public:
    virtual ~Flowable() = default;
    /// Lays the flowable out for the width and returns its height.
    virtual double wrap(LayoutContext &ctx, double width) = 0;
    /// Draws it with its top-left corner at (x, y) on the page.
    virtual void draw(PageCanvas &canvas, double x, double y) = 0;
    /// Splits after wrap() so that the first part fits into `height`.
    /// Returns nothing when the flowable cannot be split there.
    virtual std::optional<std::pair<std::shared_ptr<Flowable>, std::shared_ptr<Flowable>>> split(LayoutContext &,
                                                                                                   double height) {
        return std::nullopt;
    }
    virtual bool isSpacer() const { return false; }
    virtual bool isPageBreak() const { return false; }
    /// Space above that is dropped at the top of a page.
    virtual double spaceBefore() const { return 0; }
};
using FlowablePtr = std::shared_ptr<Flowable>;
using Story = std::vector<FlowablePtr>;

/// A paragraph with simple markup: <b>, <i>, <u>, <br/>, <font color="#rrggbb">
/// and the entities &amp; &lt; &gt; &quot;. Preformatted styles take the text
/// as it is.
FlowablePtr Paragraph(const QString &markup, const ParagraphStyle &style);
/// A paragraph of plain text (no markup read).
FlowablePtr PlainParagraph(const QString &text, const ParagraphStyle &style);
FlowablePtr Spacer(double height);
FlowablePtr PageBreak();
/// An image scaled to the given size in mm (height 0: keep the aspect ratio).
FlowablePtr Image(const QImage &image, double widthMm, double heightMm = 0, Align align = Align::Left);
/// Keeps its parts on one page when they fit on one.
FlowablePtr KeepTogether(Story parts);
/// `part` (a heading) goes to the next page rather than stand at the foot of
/// a page with less than `reserve` points below it for what follows.
FlowablePtr KeepWithNext(FlowablePtr part, double reserve);
/// `part` (a table) followed by `closing` (a closing line and the space
/// before it), which never stands alone at the top of a page: where the
/// closing would not fit below the end of `part`, the last rows of `part` go
/// to the next page with it.
FlowablePtr WithClosing(FlowablePtr part, Story closing);

/// A table cell: plain text (wrapped at blanks to the column) or a paragraph.
struct Cell {
    Cell() = default;
    Cell(const QString &t) : text(t) {}
    Cell(const char *t) : text(QString::fromUtf8(t)) {}
    Cell(FlowablePtr p) : paragraph(std::move(p)) {}
    QString text;
    FlowablePtr paragraph;
};

/// A range of cells; negative indices count from the end (-1 = last).
struct CellRange {
    int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
};
inline CellRange all_cells() { return {0, 0, -1, -1}; }
inline CellRange row(int r) { return {0, r, -1, r}; }
inline CellRange col(int c) { return {c, 0, c, -1}; }

class Table;
/// Tables are made with make_table (they must be owned by a shared pointer).
std::shared_ptr<Table> make_table(QList<QList<Cell>> rows, QList<double> colWidths);

class Table : public Flowable, public std::enable_shared_from_this<Table> {
public:
    Table(QList<QList<Cell>> rows, QList<double> colWidths);
    Table &font(CellRange r, double size, bool bold = false, bool italic = false);
    Table &textColor(CellRange r, const QColor &c);
    Table &fill(CellRange r, const QColor &c);
    Table &align(CellRange r, Align a);
    Table &valign(CellRange r, VAlign a);
    /// Top and bottom padding.
    Table &padding(CellRange r, double top, double bottom);
    Table &paddingLR(CellRange r, double left, double right);
    Table &lineBelow(CellRange r, double width, const QColor &c);
    Table &lineAbove(CellRange r, double width, const QColor &c);
    Table &grid(CellRange r, double width, const QColor &c);
    Table &box(CellRange r, double width, const QColor &c);
    /// Where the table stands when it is narrower than the frame.
    Table &hAlign(Align a);
    /// The first n rows are set again at the top of every continuation
    /// page; a page never ends with them alone. Default 0: not repeated.
    Table &repeatRows(int n);
    int repeatedRows() const { return m_repeatRows; }

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    double rowHeight(int r) const;
    double sliceHeight(int begin, int end) const;
    void drawRows(PageCanvas &canvas, double x, double y, int begin, int end);
    double wrap(LayoutContext &ctx, double width) override;
    void draw(PageCanvas &canvas, double x, double y) override;
    std::optional<std::pair<FlowablePtr, FlowablePtr>> split(LayoutContext &ctx, double height) override;

    struct CellStyle {
        double size = 10;
        bool bold = false;
        bool italic = false;
        QColor color = Qt::black;
        std::optional<QColor> fill;
        Align align = Align::Left;
        VAlign valign = VAlign::Top;
        double padTop = 3, padBottom = 3, padLeft = 4, padRight = 4;
    };
    struct Rule {
        enum Kind { Below, Above, Grid, Box } kind;
        CellRange range;
        double width;
        QColor color;
    };

private:
    struct StyleCmd {
        CellRange range;
        std::function<void(CellStyle &)> apply;
    };
    void resolveStyles();
    CellRange norm(CellRange r) const;

    QList<QList<Cell>> m_rows;
    QList<double> m_colWidths;
    std::vector<StyleCmd> m_cmds;
    std::vector<Rule> m_rules;
    Align m_hAlign = Align::Center;
    int m_repeatRows = 0;
    // after wrap
    std::vector<std::vector<CellStyle>> m_styles;
    std::vector<std::vector<FlowablePtr>> m_content;
    std::vector<double> m_rowHeights;
    double m_width = 0;
    double m_frameWidth = 0;
};

/// Page size and margins of a document (margins in points).
struct PageFrame {
    QPageSize pageSize = QPageSize(QPageSize::A4);
    double top = mm(20);
    double bottom = mm(22);
    double left = mm(15);
    double right = mm(15);
    double pageWidth() const;
    double pageHeight() const;
    double frameWidth() const { return pageWidth() - left - right; }
};

/// The page being drawn, for the per-page drawing step.
class PageCanvas {
public:
    PageCanvas(QPainter &painter, LayoutContext &ctx, const PageFrame &frame, int pageNumber);
    int pageNumber() const { return m_page; }
    const PageFrame &frame() const { return m_frame; }
    QPainter &painter() { return m_painter; }
    LayoutContext &context() { return m_ctx; }
    /// Saves and restores the drawing state around `fn`.
    void withSavedState(const std::function<void()> &fn);
    /// Text centred on x with its baseline at y (points from the top).
    void drawCentredString(double x, double y, const QString &text, const FontSpec &font, const QColor &color);
    void drawString(double x, double y, const QString &text, const FontSpec &font, const QColor &color);
    void drawRightString(double x, double y, const QString &text, const FontSpec &font, const QColor &color);
    void drawLine(double x1, double y1, double x2, double y2, double width, const QColor &color);
    void fillRect(double x, double y, double w, double h, const QColor &color);
    void drawImage(double x, double y, double w, double h, const QImage &image);

private:
    QPainter &m_painter;
    LayoutContext &m_ctx;
    PageFrame m_frame;
    int m_page;
};

using PageStep = std::function<void(PageCanvas &)>;

/// Where a document goes: a file, written in one step after the last page,
/// or a paged device such as a printer (not owned), painted page by page
/// through the same layout.
struct Target {
    Target(const QString &filePath) : path(filePath) {}
    Target(QPagedPaintDevice *paged, const QString &deviceName) : device(paged), name(deviceName) {}
    bool toDevice() const { return device != nullptr; }
    QString path;
    QPagedPaintDevice *device = nullptr;
    /// The device's name for messages (a printer's name).
    QString name;
};

/// A document frame bound to its target; build() writes or paints it.
class Document {
public:
    explicit Document(const Target &target, const PageFrame &frame = PageFrame());
    /// The file written (empty when the document goes to a device).
    const QString &path() const { return m_target.path; }
    const Target &target() const { return m_target; }
    const PageFrame &frame() const { return m_frame; }
    void setTitle(const QString &t) { m_title = t; }
    /// Lays out and writes the story; `onFirstPage` and `onLaterPages` run
    /// for every page before its content. Throws VereinError when the file
    /// cannot be written or the device takes no pages. Returns the number
    /// of pages.
    int build(const Story &story, const PageStep &onFirstPage = {}, const PageStep &onLaterPages = {});

private:
    int paint(QPagedPaintDevice &device, const Story &story, const PageStep &onFirstPage,
              const PageStep &onLaterPages);
    Target m_target;
    PageFrame m_frame;
    QString m_title;
};

} // namespace velmora::pdf
