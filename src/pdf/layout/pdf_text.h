#pragma once

// Text measuring and drawing for the layout engine: fonts with their
// fallbacks, emoji outside the fonts drawn as small images, line breaking.

#include "layout/pdf_layout.h"

#include <QFont>
#include <QHash>
#include <QRawFont>

class QPaintDevice;

namespace velmora::pdf {

/// One run of text of one font and colour on a line, or one emoji image.
struct Piece {
    QString text;
    FontSpec font;
    QColor color = Qt::black;
    bool underline = false;
    bool emoji = false;   // text holds one code point drawn as an image
    bool blank = false;   // zero-width join or variation selector on a grid
    double x = 0;         // from the line start
    double width = 0;
};

struct Line {
    std::vector<Piece> pieces;
    double width = 0;
};

/// A run of marked-up text before line breaking.
struct Fragment {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool lineBreak = false; // a forced break instead of text
};

std::vector<Fragment> parse_markup(const QString &markup, const QColor &baseColor);

class LayoutContext {
public:
    explicit LayoutContext(QPaintDevice *device);
    /// Device units per point.
    double k() const { return m_k; }
    QPaintDevice *device() const { return m_device; }

    const QFont &qfont(const FontSpec &spec);
    /// Width in points of text set in the font (no emoji inside).
    double width(const QString &text, const FontSpec &spec);
    double ascent(const FontSpec &spec);
    double descent(const FontSpec &spec);
    /// Width of one cell of the monospaced font.
    double cellWidth(const FontSpec &spec);

    enum class Kind { Text, Emoji, Ignorable };
    Kind classify(uint codepoint, const FontSpec &spec);
    bool primarySupports(uint codepoint, const FontSpec &spec);

    /// Breaks fragments into lines not wider than `width` (words longer
    /// than a line are broken between characters).
    std::vector<Line> breakLines(const std::vector<Fragment> &frags, const FontSpec &base, double width);
    /// Lines of preformatted text: only line feeds break; a line longer
    /// than `width` continues on the next line. Monospaced text is set on
    /// a fixed grid so that columns aligned with blanks stay aligned.
    std::vector<Line> preformattedLines(const QString &text, const FontSpec &font, const QColor &color,
                                        double width);

    /// Draws one line with its baseline at y.
    void drawLine(QPainter &p, const Line &line, double x, double baseline);

    /// The colour emoji as an image (cached), or a null image.
    static QImage emojiImage(uint codepoint);

private:
    static quint64 key(const FontSpec &s);
    QRawFont &rawPrimary(const FontSpec &spec);
    QRawFont &rawFallback();
    QRawFont monoRaw(const FontSpec &spec);
    QHash<quint64, QRawFont> m_monoRaw;
    QRawFont &rawEmoji();
    double emojiWidth(const FontSpec &spec) const { return spec.size * 1.1; }

    QPaintDevice *m_device;
    double m_k;
    QHash<quint64, QFont> m_fonts;
    QHash<quint64, double> m_asc, m_desc, m_cell;
    Kind classifySlow(uint codepoint, const FontSpec &spec);
    QHash<int, QRawFont> m_raw;
    QHash<quint64, bool> m_supports;
    QHash<uint, Kind> m_kinds;
    QRawFont m_fallback, m_emoji;
    bool m_fallbackLoaded = false, m_emojiLoaded = false;
};

} // namespace velmora::pdf
