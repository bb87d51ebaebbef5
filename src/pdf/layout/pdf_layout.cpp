/*
 * Lays out a story of flowables on pages and paints it into a PDF held in memory or straight onto
 * a given paged device. Document::build chooses the output and paint works through a queue: each
 * flowable is measured with wrap, then drawn, split at the foot of the page or put back for the
 * next one. Wrapper flowables draw nothing; paint unpacks them and puts their parts back at the
 * front. wrap must come before draw and split, because it fills the cached lines and row heights
 * they use. Positions are in points with y growing downwards, and PageCanvas scales them to device
 * units.
 */
#include "layout/pdf_layout.h"

#include "layout/pdf_text.h"
#include "pdf_available.h"
#include "files/exportziel.h"
#include "util/errors.h"
#include "util/file_util.h"

#include <QBuffer>
#include <deque>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <QSet>

#include <cmath>
#include <numeric>

namespace velmora::pdf {

// Built once on the first call and handed out by reference afterwards. Each heading starts from
// body, so whatever its chain does not set comes from there.
const StandardStyles &standard_styles() {
    static const StandardStyles s = [] {
        StandardStyles st;
        ParagraphStyle body;
        body.name = QStringLiteral("body");
        body.font = {FontFamily::Sans, 10, false, false};
        body.leading = 13;
        body.spaceAfter = 3;
        st.body = body;

        st.title = body.withName(QStringLiteral("title")).withSize(18, 22).withBold().withAlign(Align::Center).withSpace(0, 8);
        st.h1 = body.withName(QStringLiteral("h1")).withSize(16, 20).withBold().withSpace(10, 6);
        st.h2 = body.withName(QStringLiteral("h2")).withSize(13, 17).withBold().withSpace(8, 5);
        st.h3 = body.withName(QStringLiteral("h3")).withSize(11, 14).withBold().withSpace(6, 4);
        return st;
    }();
    return s;
}

// Makes plain text fit for the markup that Paragraph parses. Each input character is looked at
// once, so the ampersand of an inserted entity is not escaped a second time. Quotes pass through
// unchanged.
QString xml_escape(const QString &text) {
    QString r;
    r.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            r += QStringLiteral("&amp;");
        else if (c == u'<')
            r += QStringLiteral("&lt;");
        else if (c == u'>')
            r += QStringLiteral("&gt;");
        else
            r += c;
    }
    return r;
}

// ---------------------------------------------------------------- paragraph

namespace {

// Keeps both the parsed fragments and the raw text; the style's preformatted flag decides which of
// them is laid out. The finished lines are cached by wrap, and height, draw and split work on that
// cache alone.
class ParagraphFlowable : public Flowable {
public:
    ParagraphFlowable(std::vector<Fragment> frags, QString raw, ParagraphStyle style)
        : m_frags(std::move(frags)), m_raw(std::move(raw)), m_style(std::move(style)) {}

    double wrap(LayoutContext &ctx, double width) override {
        // The cache is more than a saving. The halves made by split carry only their own lines,
        // and wrapping them at the same width keeps these. Another width would break the full text
        // again in each half, so halves have to be wrapped at the width of the whole.
        if (!m_wrapped || std::abs(width - m_width) > 1e-6) {
            const double avail = width - m_style.leftIndent;
            m_lines = m_style.preformatted ? ctx.preformattedLines(m_raw, m_style.font, m_style.color, avail)
                                           : ctx.breakLines(m_frags, m_style.font, avail);
            m_width = width;
            m_wrapped = true;
            m_asc = ctx.ascent(m_style.font);
            m_desc = ctx.descent(m_style.font);
        }
        return height();
    }
    // Four lines with a leading of 13, no space before and 3 after give 55 points.
    double height() const { return m_style.spaceBefore + m_lines.size() * m_style.leading + m_style.spaceAfter; }
    double spaceBefore() const override { return m_style.spaceBefore; }

    void draw(PageCanvas &canvas, double x, double y) override {
        // y is the top of the block including spaceBefore. At the top of a page paint passes a y
        // reduced by that space, so the first line starts right at the margin.
        double top = y + m_style.spaceBefore;
        // the baseline sits so that the font's body is centred in the leading
        const double baseOff = (m_style.leading + m_asc - m_desc) / 2;
        LayoutContext &ctx = canvas.context();
        const double avail = m_width - m_style.leftIndent;
        for (const Line &line : m_lines) {
            double lx = x + m_style.leftIndent;
            if (m_style.align == Align::Center)
                lx += (avail - line.width) / 2;
            else if (m_style.align == Align::Right)
                lx += avail - line.width;
            ctx.drawLine(canvas.painter(), line, lx, top + baseOff);
            top += m_style.leading;
        }
    }

    std::optional<std::pair<FlowablePtr, FlowablePtr>> split(LayoutContext &, double height) override {
        // The lines must already be there from wrap. The given height covers spaceBefore as well,
        // so that comes off before lines are counted.
        const double room = height - m_style.spaceBefore;
        const int total = static_cast<int>(m_lines.size());
        // With a room of 60 and a leading of 13 four lines fit; if the paragraph has five, the
        // next step lowers n to 3 and the page break falls 3 to 2.
        int n = static_cast<int>(std::floor((room + 1e-6) / m_style.leading));
        // no line of a paragraph stands alone at the foot or the top of a
        // page: at least two on each side, so one of three lines never breaks
        n = std::min(n, total - 2);
        // This also catches a room that is too small or negative. Without a split, paint moves the
        // whole paragraph to the next page.
        if (n < 2)
            return std::nullopt;
        // Both halves start as copies, so they take over the width and the wrapped flag that
        // protect their lines in wrap.
        auto first = std::make_shared<ParagraphFlowable>(*this);
        auto second = std::make_shared<ParagraphFlowable>(*this);
        first->m_lines.assign(m_lines.begin(), m_lines.begin() + n);
        // The outer spacing belongs to the ends of the whole paragraph, so none is left on either
        // side of the cut.
        first->m_style.spaceAfter = 0;
        second->m_lines.assign(m_lines.begin() + n, m_lines.end());
        second->m_style.spaceBefore = 0;
        return std::make_pair(FlowablePtr(first), FlowablePtr(second));
    }

private:
    std::vector<Fragment> m_frags;
    QString m_raw;
    ParagraphStyle m_style;
    std::vector<Line> m_lines;
    bool m_wrapped = false;
    double m_width = 0, m_asc = 0, m_desc = 0;
};

// Pure vertical space. paint recognises it by isSpacer and only moves y on, or drops it at a page
// change.
class SpacerFlowable : public Flowable {
public:
    explicit SpacerFlowable(double h) : m_h(h) {}
    double wrap(LayoutContext &, double) override { return m_h; }
    void draw(PageCanvas &, double, double) override {}
    bool isSpacer() const override { return true; }

private:
    double m_h;
};

// A marker without height; paint reacts to isPageBreak and does not draw it.
class PageBreakFlowable : public Flowable {
public:
    double wrap(LayoutContext &, double) override { return 0; }
    void draw(PageCanvas &, double, double) override {}
    bool isPageBreak() const override { return true; }
};

// An image of fixed size in points. Only its horizontal place depends on the frame.
class ImageFlowable : public Flowable {
public:
    ImageFlowable(QImage img, double w, double h, Align a) : m_img(std::move(img)), m_w(w), m_h(h), m_align(a) {}
    double wrap(LayoutContext &, double width) override {
        // draw is not told the frame width, so it is kept here for centring and right alignment.
        m_frame = width;
        return m_h;
    }
    void draw(PageCanvas &canvas, double x, double y) override {
        double ix = x;
        if (m_align == Align::Center)
            ix += (m_frame - m_w) / 2;
        else if (m_align == Align::Right)
            ix += m_frame - m_w;
        canvas.drawImage(ix, y, m_w, m_h, m_img);
    }

private:
    QImage m_img;
    double m_w, m_h;
    Align m_align;
    double m_frame = 0;
};

// Reports the height of the whole group, so paint can decide on a page change before it sets the
// first part. draw is empty because paint queues the parts one by one.
class KeepTogetherFlowable : public Flowable {
public:
    explicit KeepTogetherFlowable(Story parts) : m_parts(std::move(parts)) {}
    double wrap(LayoutContext &ctx, double width) override {
        double h = 0;
        for (auto &p : m_parts)
            h += p->wrap(ctx, width);
        return h;
    }
    void draw(PageCanvas &, double, double) override {}
    const Story &parts() const { return m_parts; }

private:
    Story m_parts;
};

/// A flowable that starts a new page rather than stand at the foot of one
/// without `reserve` points of room below it for what follows (a heading
/// and the first rows of its table).
class KeepWithNextFlowable : public Flowable {
public:
    KeepWithNextFlowable(FlowablePtr part, double reserve) : m_part(std::move(part)), m_reserve(reserve) {}
    double wrap(LayoutContext &ctx, double width) override { return m_part->wrap(ctx, width); }
    // Empty because paint queues the wrapped part itself once the room has been checked.
    void draw(PageCanvas &, double, double) override {}
    const FlowablePtr &part() const { return m_part; }
    double reserve() const { return m_reserve; }

private:
    FlowablePtr m_part;
    double m_reserve;
};

/// A part and the closing lines that go with its end (see WithClosing).
class WithClosingFlowable : public Flowable {
public:
    WithClosingFlowable(FlowablePtr part, Story closing) : m_part(std::move(part)), m_closing(std::move(closing)) {}
    double wrap(LayoutContext &ctx, double width) override { return m_part->wrap(ctx, width) + closingHeight(ctx, width); }
    void draw(PageCanvas &, double, double) override {}
    const FlowablePtr &part() const { return m_part; }
    const Story &closing() const { return m_closing; }
    // Kept apart from wrap because paint needs the closing's height on its own to work out how
    // much of the part may stay on the page.
    double closingHeight(LayoutContext &ctx, double width) const {
        double h = 0;
        for (const auto &c : m_closing)
            h += c->wrap(ctx, width);
        return h;
    }

private:
    FlowablePtr m_part;
    Story m_closing;
};

} // namespace

FlowablePtr KeepWithNext(FlowablePtr part, double reserve) {
    return std::make_shared<KeepWithNextFlowable>(std::move(part), reserve);
}

FlowablePtr WithClosing(FlowablePtr part, Story closing) {
    return std::make_shared<WithClosingFlowable>(std::move(part), std::move(closing));
}

// Preformatted text bypasses the markup parser and is laid out from the raw string; other text is
// parsed with the style's colour as its base.
FlowablePtr Paragraph(const QString &markup, const ParagraphStyle &style) {
    if (style.preformatted)
        return std::make_shared<ParagraphFlowable>(std::vector<Fragment>{}, markup, style);
    return std::make_shared<ParagraphFlowable>(parse_markup(markup, style.color), markup, style);
}

// The text is not parsed, so markup characters appear as typed and must not be escaped first.
FlowablePtr PlainParagraph(const QString &text, const ParagraphStyle &style) {
    if (style.preformatted)
        return Paragraph(text, style);
    std::vector<Fragment> frags;
    const QStringList parts = text.split(u'\n');
    // A break goes in front of each part but the first, and empty parts add no text: "a", an empty
    // line and "b" become a, break, break, b.
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            Fragment b;
            b.lineBreak = true;
            frags.push_back(b);
        }
        if (!parts[i].isEmpty()) {
            Fragment f;
            f.text = parts[i];
            f.color = style.color;
            frags.push_back(f);
        }
    }
    return std::make_shared<ParagraphFlowable>(std::move(frags), text, style);
}

FlowablePtr Spacer(double height) { return std::make_shared<SpacerFlowable>(height); }
FlowablePtr PageBreak() { return std::make_shared<PageBreakFlowable>(); }

// Without a positive height the image keeps its proportions: 400 by 200 pixels at a width of 50 mm
// become 25 mm high. An image without width gets height 0 instead of a division by zero.
FlowablePtr Image(const QImage &image, double widthMm, double heightMm, Align align) {
    double h = heightMm;
    if (h <= 0)
        h = image.width() > 0 ? widthMm * image.height() / image.width() : 0;
    return std::make_shared<ImageFlowable>(image, mm(widthMm), mm(h), align);
}

FlowablePtr KeepTogether(Story parts) { return std::make_shared<KeepTogetherFlowable>(std::move(parts)); }

// -------------------------------------------------------------------- table

std::shared_ptr<Table> make_table(QList<QList<Cell>> rows, QList<double> colWidths) {
    return std::make_shared<Table>(std::move(rows), std::move(colWidths));
}

// The list of column widths fixes the number of columns. Short rows are filled up with empty
// cells, because layout and drawing index each row by that number; cells beyond it are not read.
Table::Table(QList<QList<Cell>> rows, QList<double> colWidths)
    : m_rows(std::move(rows)), m_colWidths(std::move(colWidths)) {
    for (auto &r : m_rows)
        while (r.size() < m_colWidths.size())
            r.append(Cell());
}

// Negative indexes count from the end: with 5 rows, -1 becomes 4. The result is not limited to the
// table, so callers have to clamp it.
CellRange Table::norm(CellRange r) const {
    const int nc = static_cast<int>(m_colWidths.size());
    const int nr = static_cast<int>(m_rows.size());
    auto fix = [](int v, int n) { return v < 0 ? v + n : v; };
    return {fix(r.c0, nc), fix(r.r0, nr), fix(r.c1, nc), fix(r.r1, nr)};
}

// The style setters only record a command; resolveStyles runs them later in call order, so the
// last call on a cell wins. Size, bold and italic are set together, which means a later call also
// resets an earlier italic.
Table &Table::font(CellRange r, double size, bool bold, bool italic) {
    m_cmds.push_back({r, [=](CellStyle &s) {
                          s.size = size;
                          s.bold = bold;
                          s.italic = italic;
                      }});
    return *this;
}
Table &Table::textColor(CellRange r, const QColor &c) {
    // The colour is captured by value although c is a reference, since the caller's object may be
    // gone when the command runs.
    m_cmds.push_back({r, [=](CellStyle &s) { s.color = c; }});
    return *this;
}
Table &Table::fill(CellRange r, const QColor &c) {
    m_cmds.push_back({r, [=](CellStyle &s) { s.fill = c; }});
    return *this;
}
Table &Table::align(CellRange r, Align a) {
    m_cmds.push_back({r, [=](CellStyle &s) { s.align = a; }});
    return *this;
}
Table &Table::valign(CellRange r, VAlign a) {
    m_cmds.push_back({r, [=](CellStyle &s) { s.valign = a; }});
    return *this;
}
Table &Table::padding(CellRange r, double top, double bottom) {
    m_cmds.push_back({r, [=](CellStyle &s) {
                          s.padTop = top;
                          s.padBottom = bottom;
                      }});
    return *this;
}
Table &Table::paddingLR(CellRange r, double left, double right) {
    m_cmds.push_back({r, [=](CellStyle &s) {
                          s.padLeft = left;
                          s.padRight = right;
                      }});
    return *this;
}
// Rules are kept apart from the cell styles. They have no influence on row heights and are drawn
// in call order over fills and text.
Table &Table::lineBelow(CellRange r, double width, const QColor &c) {
    m_rules.push_back({Rule::Below, r, width, c});
    return *this;
}
Table &Table::lineAbove(CellRange r, double width, const QColor &c) {
    m_rules.push_back({Rule::Above, r, width, c});
    return *this;
}
Table &Table::grid(CellRange r, double width, const QColor &c) {
    m_rules.push_back({Rule::Grid, r, width, c});
    return *this;
}
Table &Table::box(CellRange r, double width, const QColor &c) {
    m_rules.push_back({Rule::Box, r, width, c});
    return *this;
}
Table &Table::hAlign(Align a) {
    m_hAlign = a;
    return *this;
}
Table &Table::repeatRows(int n) {
    // The count may be larger than the table; TableSlice::repeated caps it at the row count.
    m_repeatRows = std::max(0, n);
    return *this;
}

// Starts from default styles on each run, so laying out again at another width does not stack old
// settings.
void Table::resolveStyles() {
    const int nr = static_cast<int>(m_rows.size());
    const int nc = static_cast<int>(m_colWidths.size());
    m_styles.assign(nr, std::vector<CellStyle>(nc));
    for (const auto &cmd : m_cmds) {
        const CellRange r = norm(cmd.range);
        // Clamping after norm cuts ranges that reach past the table: rows 0 to 10 on a table of
        // three touch rows 0 to 2.
        for (int row = std::max(0, r.r0); row <= std::min(nr - 1, r.r1); ++row)
            for (int c = std::max(0, r.c0); c <= std::min(nc - 1, r.c1); ++c)
                cmd.apply(m_styles[row][c]);
    }
}

namespace {
// Tables are sliced when they break across pages; the slices share the
// laid-out rows and keep the absolute row numbers for rules. A slice that
// continues a table with repeated rows sets those rows above its own.
struct TableSlice : Flowable {
    std::shared_ptr<Table> table;
    // A half-open range in the row numbers of the whole table: begin belongs to the slice, end
    // does not.
    int begin, end;
    TableSlice(std::shared_ptr<Table> t, int b, int e) : table(std::move(t)), begin(b), end(e) {}
    // The number of header rows to set above this slice. With one repeated row a slice from row 5
    // gets 1, while a slice from row 0 gets 0 because it already contains the header.
    int repeated() const {
        const int n = std::min(table->repeatedRows(), table->rowCount());
        return begin >= n && begin > 0 ? n : 0;
    }
    double wrap(LayoutContext &, double) override;
    void draw(PageCanvas &canvas, double x, double y) override;
    std::optional<std::pair<FlowablePtr, FlowablePtr>> split(LayoutContext &, double height) override;
};
} // namespace

double Table::wrap(LayoutContext &ctx, double width) {
    // A second call at the same width returns the stored heights and does not resolve the styles
    // again. Style commands therefore have to be given before the first wrap.
    if (!m_rowHeights.empty() && std::abs(width - m_frameWidth) < 1e-6)
        return std::accumulate(m_rowHeights.begin(), m_rowHeights.end(), 0.0);
    m_frameWidth = width;
    resolveStyles();
    const int nr = static_cast<int>(m_rows.size());
    const int nc = static_cast<int>(m_colWidths.size());
    m_content.assign(nr, std::vector<FlowablePtr>(nc));
    m_rowHeights.assign(nr, 0);
    // Column widths are taken as given and not stretched to the frame; the frame width only
    // matters for hAlign in drawRows.
    m_width = 0;
    for (double w : m_colWidths)
        m_width += w;
    for (int r = 0; r < nr; ++r) {
        double h = 0;
        for (int c = 0; c < nc; ++c) {
            const CellStyle &s = m_styles[r][c];
            const Cell &cell = m_rows[r][c];
            FlowablePtr content = cell.paragraph;
            // Only plain text cells take font, colour and alignment from the cell style. A cell
            // with its own paragraph keeps that paragraph's style, but padding, fill and vertical
            // alignment still apply to it.
            if (!content) {
                ParagraphStyle ps;
                ps.font = {FontFamily::Sans, s.size, s.bold, s.italic};
                ps.leading = s.size * 1.2;
                ps.color = s.color;
                ps.align = s.align;
                content = PlainParagraph(cell.text, ps);
            }
            // At least one point is left, so padding wider than the column cannot give a zero or
            // negative width to wrap.
            const double inner = std::max(1.0, m_colWidths[c] - s.padLeft - s.padRight);
            const double ch = content->wrap(ctx, inner) + s.padTop + s.padBottom;
            m_content[r][c] = content;
            // The tallest cell, padding included, sets the height of its row.
            h = std::max(h, ch);
        }
        m_rowHeights[r] = h;
    }
    return std::accumulate(m_rowHeights.begin(), m_rowHeights.end(), 0.0);
}

void Table::draw(PageCanvas &canvas, double x, double y) { drawRows(canvas, x, y, 0, rowCount()); }

// Needs a table owned by a shared_ptr, as make_table returns it; otherwise shared_from_this throws
// std::bad_weak_ptr. The cutting itself is left to a slice over all rows, so first and later cuts
// follow the same rules.
std::optional<std::pair<FlowablePtr, FlowablePtr>> Table::split(LayoutContext &ctx, double height) {
    // the slices keep the table alive after the story has let it go
    TableSlice whole(shared_from_this(), 0, rowCount());
    return whole.split(ctx, height);
}

namespace {

// The table is wrapped first so that its row heights exist. Repeated rows count towards the
// height, since they are drawn on each page the slice continues on.
double TableSlice::wrap(LayoutContext &ctx, double width) {
    table->wrap(ctx, width);
    return table->sliceHeight(0, repeated()) + table->sliceHeight(begin, end);
}

std::optional<std::pair<FlowablePtr, FlowablePtr>> TableSlice::split(LayoutContext &, double height) {
    // The repeated rows take their room first. For a slice from row 10 with a 20 point header,
    // rows of 15 and a height of 100, five rows fit (95) and n stops at 15.
    double h = table->sliceHeight(0, repeated());
    int n = begin;
    while (n < end && h + table->rowHeight(n) <= height + 1e-6) {
        h += table->rowHeight(n);
        ++n;
    }
    // the rows that repeat never stand alone at the foot of a page
    const int least = begin == 0 ? std::min(table->repeatedRows(), end - 1) + 1 : begin + 1;
    // nor does the last row (a total) stand alone at the top of the next
    if (n < end && end - n == 1 && n - 1 >= least)
        --n;
    // With one repeated row the first slice needs n of at least 2, the header and one row. If 9 of
    // 10 rows fit, the step above has lowered n to 8, so two rows go over. Where no cut is
    // possible, or all rows fit, the caller decides what happens to the slice as a whole.
    if (n < least || n == end)
        return std::nullopt;
    // Both halves point to the same table and no row is copied; n ends the first and begins the
    // second.
    return std::make_pair(FlowablePtr(std::make_shared<TableSlice>(table, begin, n)),
                          FlowablePtr(std::make_shared<TableSlice>(table, n, end)));
}

void TableSlice::draw(PageCanvas &canvas, double x, double y) {
    const int rep = repeated();
    if (rep > 0) {
        table->drawRows(canvas, x, y, 0, rep);
        // The slice's own rows start below the repeated ones, just as wrap counted them.
        y += table->sliceHeight(0, rep);
    }
    table->drawRows(canvas, x, y, begin, end);
}

} // namespace

double Table::rowHeight(int r) const { return m_rowHeights[static_cast<size_t>(r)]; }

// The end is exclusive, so an empty range such as (0, 0) adds nothing when a slice has no repeated
// rows.
double Table::sliceHeight(int begin, int end) const {
    double h = 0;
    for (int r = begin; r < end; ++r)
        h += m_rowHeights[r];
    return h;
}

// Draws the rows from begin up to, but not including, end with row begin at y0. Styles, contents
// and heights come from the last wrap. Fills come first, then contents, then rules, so a fill
// cannot cover text or lines.
void Table::drawRows(PageCanvas &canvas, double x0, double y0, int begin, int end) {
    const int nc = static_cast<int>(m_colWidths.size());
    double x = x0;
    if (m_hAlign == Align::Center)
        x += (m_frameWidth - m_width) / 2;
    else if (m_hAlign == Align::Right)
        x += m_frameWidth - m_width;
    // One edge more than there are columns: widths 50, 30 and 20 from x = 10 give 10, 60, 90 and
    // 110. The last entry is the right edge of the table.
    std::vector<double> colX(nc + 1, x);
    for (int c = 0; c < nc; ++c)
        colX[c + 1] = colX[c] + m_colWidths[c];
    // Row edges are stored relative to begin, while the top and bottom helpers take absolute row
    // numbers, the same numbers the rules use.
    std::vector<double> rowY(end - begin + 1, y0);
    for (int r = begin; r < end; ++r)
        rowY[r - begin + 1] = rowY[r - begin] + m_rowHeights[r];
    auto top = [&](int r) { return rowY[r - begin]; };
    auto bottom = [&](int r) { return rowY[r - begin + 1]; };

    // fills
    for (int r = begin; r < end; ++r)
        for (int c = 0; c < nc; ++c)
            if (m_styles[r][c].fill)
                canvas.fillRect(colX[c], top(r), m_colWidths[c], m_rowHeights[r], *m_styles[r][c].fill);
    // contents
    for (int r = begin; r < end; ++r)
        for (int c = 0; c < nc; ++c) {
            const CellStyle &s = m_styles[r][c];
            FlowablePtr &content = m_content[r][c];
            const double inner = std::max(1.0, m_colWidths[c] - s.padLeft - s.padRight);
            // Wrapping again gives the content's own height for the vertical alignment. It also
            // sets the layout to this cell's width if the same paragraph object stands in a column
            // of another width.
            const double ch = content->wrap(canvas.context(), inner);
            double cy = top(r) + s.padTop;
            // In a row of 30 with 3 points of padding above and below the room is 24. Content of
            // height 12 then moves down by 12 for Bottom and by 6 for Middle.
            const double room = m_rowHeights[r] - s.padTop - s.padBottom;
            if (s.valign == VAlign::Bottom)
                cy += room - ch;
            else if (s.valign == VAlign::Middle)
                cy += (room - ch) / 2;
            content->draw(canvas, colX[c] + s.padLeft, cy);
        }
    // rules
    for (const Rule &rule : m_rules) {
        const CellRange rg = norm(rule.range);
        // The rule is cut to the rows drawn now, and one that lies wholly on another page is
        // skipped. Rules on header rows come back with the repeated rows, because those pass
        // through here as well.
        const int r0 = std::max(rg.r0, begin), r1 = std::min(rg.r1, end - 1);
        if (r0 > r1)
            continue;
        const double xa = colX[std::clamp(rg.c0, 0, nc - 1)];
        // The right end is the far edge of the last column: with four columns, c1 = -1 becomes 3
        // and the line runs to colX[4].
        const double xb = colX[std::clamp(rg.c1, 0, nc - 1) + 1];
        switch (rule.kind) {
        case Rule::Below:
            for (int r = r0; r <= r1; ++r)
                canvas.drawLine(xa, bottom(r), xb, bottom(r), rule.width, rule.color);
            break;
        case Rule::Above:
            for (int r = r0; r <= r1; ++r)
                canvas.drawLine(xa, top(r), xb, top(r), rule.width, rule.color);
            break;
        case Rule::Grid:
            for (int r = r0; r <= r1; ++r) {
                canvas.drawLine(xa, top(r), xb, top(r), rule.width, rule.color);
                canvas.drawLine(xa, bottom(r), xb, bottom(r), rule.width, rule.color);
            }
            // Runs one past the last column so the right edge gets its line too.
            for (int c = std::clamp(rg.c0, 0, nc - 1); c <= std::clamp(rg.c1, 0, nc - 1) + 1; ++c)
                canvas.drawLine(colX[c], top(r0), colX[c], bottom(r1), rule.width, rule.color);
            break;
        case Rule::Box:
            // A box that breaks across pages stays open at the cut: the top line is drawn only
            // with the first row of the range and the bottom line only with the last, while the
            // sides appear on each slice.
            if (r0 == rg.r0)
                canvas.drawLine(xa, top(r0), xb, top(r0), rule.width, rule.color);
            if (r1 == rg.r1)
                canvas.drawLine(xa, bottom(r1), xb, bottom(r1), rule.width, rule.color);
            canvas.drawLine(xa, top(r0), xa, bottom(r1), rule.width, rule.color);
            canvas.drawLine(xb, top(r0), xb, bottom(r1), rule.width, rule.color);
            break;
        }
    }
}

// ------------------------------------------------------------------- canvas

double PageFrame::pageWidth() const { return pageSize.size(QPageSize::Point).width(); }
double PageFrame::pageHeight() const { return pageSize.size(QPageSize::Point).height(); }

PageCanvas::PageCanvas(QPainter &painter, LayoutContext &ctx, const PageFrame &frame, int pageNumber)
    : m_painter(painter), m_ctx(ctx), m_frame(frame), m_page(pageNumber) {}

// The painter's state is restored even when fn throws, so pens or transforms set inside do not
// leak into later drawing.
void PageCanvas::withSavedState(const std::function<void()> &fn) {
    m_painter.save();
    try {
        fn();
    } catch (...) {
        m_painter.restore();
        throw;
    }
    m_painter.restore();
}

// A string drawn at a point keeps its blanks as given (a paragraph would
// fold runs of blanks into one).
void PageCanvas::drawString(double x, double y, const QString &text, const FontSpec &font, const QColor &color) {
    // The huge width means there is no limit to break the string at. y is the baseline, not the
    // top of the text.
    const auto lines = m_ctx.preformattedLines(text, font, color, 1e9);
    for (const Line &l : lines)
        m_ctx.drawLine(m_painter, l, x, y);
}

void PageCanvas::drawCentredString(double x, double y, const QString &text, const FontSpec &font,
                                   const QColor &color) {
    const auto lines = m_ctx.preformattedLines(text, font, color, 1e9);
    // x is the middle of the text, so half the measured width lies to its left.
    for (const Line &l : lines)
        m_ctx.drawLine(m_painter, l, x - l.width / 2, y);
}

void PageCanvas::drawRightString(double x, double y, const QString &text, const FontSpec &font,
                                 const QColor &color) {
    const auto lines = m_ctx.preformattedLines(text, font, color, 1e9);
    // x is the right end of the text.
    for (const Line &l : lines)
        m_ctx.drawLine(m_painter, l, x - l.width, y);
}

void PageCanvas::drawLine(double x1, double y1, double x2, double y2, double width, const QColor &color) {
    const double k = m_ctx.k();
    QPen pen(color);
    pen.setWidthF(width * k);
    // A flat cap ends the line exactly at its end points; QPen's default square cap would add half
    // the pen width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    m_painter.setPen(pen);
    m_painter.drawLine(QPointF(x1 * k, y1 * k), QPointF(x2 * k, y2 * k));
}

void PageCanvas::fillRect(double x, double y, double w, double h, const QColor &color) {
    const double k = m_ctx.k();
    m_painter.fillRect(QRectF(x * k, y * k, w * k, h * k), color);
}

void PageCanvas::drawImage(double x, double y, double w, double h, const QImage &image) {
    // k turns points into device units, for the size as well as the position.
    const double k = m_ctx.k();
    m_painter.drawImage(QRectF(x * k, y * k, w * k, h * k), image);
}

// ----------------------------------------------------------------- document

Document::Document(const Target &target, const PageFrame &frame) : m_target(target), m_frame(frame) {}

// Returns the number of pages. The availability check comes before the choice of output, so it
// holds for a given device too.
int Document::build(const Story &story, const PageStep &onFirstPage, const PageStep &onLaterPages) {
    if (!_pdf_available())
        throw VereinError(QStringLiteral("PDF-Ausgabe ist nicht verfügbar."));
    if (m_target.device)
        return paint(*m_target.device, story, onFirstPage, onLaterPages);
    // Written into memory first, then saved in one step: a failed write
    // never leaves a half document under the name.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    int pages = 0;
    {
        // The writer lives only in this block and is gone before the buffer is closed and its
        // bytes are saved.
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("VelmoraVerein"));
        // Without a title the file name stands in, less its last suffix: "kasse.2024.pdf" becomes
        // "kasse.2024".
        writer.setTitle(m_title.isEmpty() ? QFileInfo(m_target.path).completeBaseName() : m_title);
        pages = paint(writer, story, onFirstPage, onLaterPages);
    }
    buffer.close();

    // An exception from paint leaves the method before this point, so the target path is not
    // touched.
    exportdatei_schreiben(m_target.path, bytes);
    return pages;
}

int Document::paint(QPagedPaintDevice &device, const Story &story, const PageStep &onFirstPage,
                    const PageStep &onLaterPages) {
    // The page format is set before the painter begins, so that it already holds for the first
    // page. Device margins are zero because the frame's own left, top and bottom place the
    // content.
    device.setPageSize(m_frame.pageSize);
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    int pages = 0;
    {
        QPainter painter;
        if (!painter.begin(&device))
            throw VereinError(m_target.device
                                  ? QStringLiteral("Der Drucker „%1“ nimmt keinen Auftrag an.").arg(m_target.name)
                                  : QStringLiteral("PDF-Ausgabe kann nicht begonnen werden."));
        painter.setRenderHint(QPainter::Antialiasing, true);
        LayoutContext ctx(&device);

        const double width = m_frame.frameWidth();
        // The lowest y that content may reach: a page height of 842 with a bottom margin of 50
        // gives 792.
        const double bottomY = m_frame.pageHeight() - m_frame.bottom;
        double y = m_frame.top;
        // True as long as nothing from the story has been set on the current page. It drops the
        // space before the first part and keeps a page change from leaving an empty page behind.
        bool atTop = true;
        int page = 1;
        auto startPage = [&] {
            PageCanvas canvas(painter, ctx, m_frame, page);
            // Without a step for later pages the first page's step serves for them all.
            const PageStep &step = page == 1 ? onFirstPage : (onLaterPages ? onLaterPages : onFirstPage);
            if (step)
                canvas.withSavedState([&] { step(canvas); });
        };
        auto newPage = [&] {
            // Counter, y and atTop have to be reset before startPage, because the page step reads
            // the new page number through the canvas.
            device.newPage();
            ++page;
            y = m_frame.top;
            atTop = true;
            startPage();
        };
        startPage();

        // A copy of the story, so parts of unpacked wrappers and the rests of splits can go to the
        // front without changing the caller's list.
        std::deque<FlowablePtr> queue(story.begin(), story.end());
        // keep-together groups may be moved only once
        QSet<const Flowable *> moved;
        while (!queue.empty()) {
            FlowablePtr f = queue.front();
            queue.pop_front();
            if (f->isPageBreak()) {
                // A break at the top of a page does nothing, so two in a row leave no blank page.
                if (!atTop)
                    newPage();
                continue;
            }
            if (auto *kn = dynamic_cast<KeepWithNextFlowable *>(f.get())) {
                // A heading of 30 with a reserve of 60 needs 90 points; with only 80 left it
                // starts a new page.
                const double h = kn->wrap(ctx, width) + kn->reserve();
                if (h > bottomY - y + 1e-6 && !atTop && !moved.contains(kn)) {
                    moved.insert(kn);
                    newPage();
                }
                // From here on the part runs through the loop as an ordinary flowable; the reserve
                // has done its work.
                queue.push_front(kn->part());
                continue;
            }
            if (auto *wc = dynamic_cast<WithClosingFlowable *>(f.get())) {
                // At the top of a page the part's spaceBefore falls away. It comes off the height
                // here and is added back to the height given to split, which counts it.
                const double drop = atTop ? wc->part()->spaceBefore() : 0;
                const double h = wc->part()->wrap(ctx, width) - drop;
                const double closing = wc->closingHeight(ctx, width);
                const double room = bottomY - y;
                const bool fits = h <= room + 1e-6;
                if (fits && h + closing <= room + 1e-6) {
                    // all of it on this page
                    const Story &parts = wc->closing();
                    // Pushing to the front reverses the order, so the closing goes in from its end
                    // and the part last: the queue then reads part, first line, second line.
                    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                        queue.push_front(*it);
                    queue.push_front(wc->part());
                    continue;
                }
                // the part goes on over the page (or its end makes room
                // for the closing there): what is left keeps the closing
                auto parts = wc->part()->split(ctx, (fits ? room - closing : room) + drop);
                // Take a part of 300, a closing of 60 and a room of 320. The part alone fits, but
                // 360 does not, so it is split at 260 and some of its end moves over with the
                // closing. A part of 500 would be split at the full 320.
                if (parts) {
                    PageCanvas canvas(painter, ctx, m_frame, page);
                    parts->first->draw(canvas, m_frame.left, y - drop);
                    // The rest is wrapped again with the same closing, so the next page makes the
                    // same decision and a long part can run over several pages.
                    queue.push_front(WithClosing(parts->second, wc->closing()));
                    newPage();
                    continue;
                }
                // Nothing could be split off, so part and closing move on together once. If that
                // does not help either, they are queued separately below.
                if (!atTop && !moved.contains(wc)) {
                    moved.insert(wc);
                    queue.push_front(f);
                    newPage();
                    continue;
                }
                // not to be split: set as it comes
                const Story &rest = wc->closing();
                for (auto it = rest.rbegin(); it != rest.rend(); ++it)
                    queue.push_front(*it);
                queue.push_front(wc->part());
                continue;
            }
            if (auto *kt = dynamic_cast<KeepTogetherFlowable *>(f.get())) {
                const double h = kt->wrap(ctx, width);
                const double room = bottomY - y;
                // A group moves only if a whole page can hold it. One that is taller would break
                // anyway, so it starts in the room that is left and its parts flow on one by one.
                if (h > room + 1e-6 && !atTop && h <= bottomY - m_frame.top + 1e-6 && !moved.contains(kt)) {
                    moved.insert(kt);
                    newPage();
                }
                const Story &parts = kt->parts();
                for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                    queue.push_front(*it);
                continue;
            }
            if (f->isSpacer()) {
                const double h = f->wrap(ctx, width);
                if (atTop && page > 1)
                    continue; // no gap at the top of a continued page
                // A spacer that does not fit is used up by the page change and does not reappear
                // on the new page.
                if (y + h > bottomY + 1e-6) {
                    newPage();
                    continue;
                }
                y += h;
                // what follows no longer stands at the top: a table that
                // does not fit after the space moves to the next page
                atTop = false;
                continue;
            }
            const double full = f->wrap(ctx, width);
            // A heading of height 36 with 10 points before it counts only 26 at the top of a page
            // and is drawn from y - 10, so its text begins at the margin.
            const double drop = atTop ? f->spaceBefore() : 0;
            const double h = full - drop;
            const double room = bottomY - y;
            // The small tolerance keeps rounding errors in summed heights from pushing out a part
            // that fits exactly.
            if (h <= room + 1e-6) {
                PageCanvas canvas(painter, ctx, m_frame, page);
                f->draw(canvas, m_frame.left, y - drop);
                y += h;
                atTop = false;
                continue;
            }
            // split measures with spaceBefore included, so the dropped space is added to the room.
            auto parts = f->split(ctx, room + drop);
            if (parts) {
                const double h1 = parts->first->wrap(ctx, width) - drop;
                PageCanvas canvas(painter, ctx, m_frame, page);
                parts->first->draw(canvas, m_frame.left, y - drop);
                y += h1;
                atTop = false;
                // The second half goes to the front before anything else in the story, and it may
                // be split again on the next page.
                queue.push_front(parts->second);
                newPage();
                continue;
            }
            // This also ends the loop for such a part: putting it back would bring it to the top
            // of a new page again and again. y then lies below bottomY, so what follows moves to a
            // new page.
            if (atTop) {
                // taller than a whole page and not splittable here: set it
                // anyway rather than lose it
                PageCanvas canvas(painter, ctx, m_frame, page);
                f->draw(canvas, m_frame.left, y - drop);
                y += h;
                atTop = false;
                continue;
            }
            // It neither fits nor splits here, so it is tried again on a fresh page, where the
            // branch above is the last resort.
            queue.push_front(f);
            newPage();
        }
        pages = page;
        // Ending the painter explicitly makes a failure at the close an exception for the caller;
        // the destructor could not report it.
        if (!painter.end())
            throw VereinError(m_target.device
                                  ? QStringLiteral("Der Druckauftrag an „%1“ konnte nicht abgeschlossen werden.")
                                        .arg(m_target.name)
                                  : QStringLiteral("PDF-Ausgabe konnte nicht abgeschlossen werden."));
    }
    return pages;
}

} // namespace velmora::pdf
