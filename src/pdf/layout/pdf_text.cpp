/*
 * Turns markup into styled fragments, breaks fragments or preformatted text into measured lines,
 * and draws those lines with a QPainter. Line breaking sorts each code point with classify() and
 * measures with the same cached fonts that drawLine() paints with, so measured and printed widths
 * belong together. Widths and positions are kept in points and are multiplied by m_k only when
 * something is painted. The caches live in the LayoutContext, except the emoji bitmaps, which all
 * contexts share behind a mutex.
 */
#include "layout/pdf_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>

namespace velmora::pdf {
namespace {

// qfont() paints and measures with these families while rawPrimary() asks them for their glyph
// coverage, so both have to use the same names; otherwise a character could be judged present in a
// font that does not draw it.
const QString kSans = QStringLiteral("Liberation Sans");
const QString kMono = QStringLiteral("Liberation Mono");
// Has the pictographs of the Basic Multilingual Plane (⚓ ✓ ✗ → ⚠ ─).
const QString kFallback = QStringLiteral("DejaVu Sans");
// Used both to test coverage in rawEmoji() and to paint in emojiImage().
const QString kEmoji = QStringLiteral("Noto Color Emoji");

// Variation selectors, the zero-width joiner and the skin tone modifiers. They have no picture of
// their own here: breakLines() drops them, so an emoji joined to another by U+200D comes out as
// two separate emoji, and a skin tone leaves the base emoji as it is.
bool is_ignorable(uint cp) {
    return cp == 0xFE0E || cp == 0xFE0F || cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF);
}

QList<uint> code_points(const QString &s) { return s.toUcs4(); }

// A code point above U+FFFF becomes two QChars, so size() of the result is 1 or 2. Code that has
// to count characters goes through toUcs4().
QString from_cp(uint cp) { return QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1); }

QColor parse_color(const QString &v, const QColor &fallback) {
    QColor c(v.trimmed());
    return c.isValid() ? c : fallback;
}

} // namespace

// Scans once from left to right, collecting text in `cur` and closing a fragment whenever the look
// changes. "a <b>b</b>" gives "a " and a bold "b". Malformed input is never rejected: what is not
// recognised is printed literally.
std::vector<Fragment> parse_markup(const QString &markup, const QColor &baseColor) {
    std::vector<Fragment> out;
    int bold = 0, italic = 0, underline = 0;
    // A stack for nested <font> tags. The base colour at the bottom is never popped, so back() is
    // valid even after surplus </font> tags.
    std::vector<QColor> colors{baseColor};
    QString cur;
    // Has to run before a counter or the colour stack changes, because the collected text takes
    // the look that is current at this moment. Empty text gives no fragment, so adjacent tags
    // leave nothing behind.
    auto flush = [&] {
        if (cur.isEmpty())
            return;
        Fragment f;
        f.text = cur;
        f.bold = bold > 0;
        f.italic = italic > 0;
        f.underline = underline > 0;
        f.color = colors.back();
        out.push_back(f);
        cur.clear();
    };
    const qsizetype n = markup.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = markup[i];
        if (c == u'<') {
            // The nearest ">" may belong to a later tag. In "x < y <b>z</b>" the first "<" is
            // paired with the end of "<b>", the name read is "y", and only the "<" is printed; the
            // scan goes on one character later and still finds "<b>".
            const qsizetype close = markup.indexOf(u'>', i + 1);
            if (close > i) {
                QString tag = markup.mid(i + 1, close - i - 1).trimmed();
                const bool end = tag.startsWith(u'/');
                if (end)
                    tag = tag.mid(1).trimmed();
                const bool selfClosing = tag.endsWith(u'/');
                if (selfClosing)
                    tag.chop(1);
                const QString name = tag.section(u' ', 0, 0).toLower();
                bool known = true;
                if (name == QLatin1String("b") || name == QLatin1String("strong")) {
                    flush();
                    bold += end ? -1 : 1;
                } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
                    flush();
                    italic += end ? -1 : 1;
                } else if (name == QLatin1String("u")) {
                    flush();
                    underline += end ? -1 : 1;
                } else if (name == QLatin1String("br")) {
                    flush();
                    Fragment f;
                    f.lineBreak = true;
                    out.push_back(f);
                } else if (name == QLatin1String("font")) {
                    flush();
                    if (end) {
                        if (colors.size() > 1)
                            colors.pop_back();
                    } else {
                        // Without a usable colour the current one is pushed again, so that the
                        // matching </font> has an entry to pop.
                        QColor col = colors.back();
                        const qsizetype at = tag.indexOf(QLatin1String("color="));
                        if (at >= 0) {
                            // A quoted value ends at the next quote of the same kind; an unquoted
                            // one runs to the end of the tag.
                            QString v = tag.mid(at + 6);
                            if (v.startsWith(u'"') || v.startsWith(u'\''))
                                v = v.mid(1).section(v[0], 0, 0);
                            col = parse_color(v, col);
                        }
                        colors.push_back(col);
                    }
                } else {
                    known = false;
                }
                // A closing tag without an opening one would make the counter negative and cancel
                // the next opening tag; clamping makes it have no effect.
                bold = std::max(bold, 0);
                italic = std::max(italic, 0);
                underline = std::max(underline, 0);
                if (known) {
                    i = close;
                    continue;
                }
            }
            cur += c; // not a tag of ours: print it
        } else if (c == u'&') {
            const qsizetype semi = markup.indexOf(u';', i + 1);
            // The limit on the distance keeps a lone "&" from being paired with a semicolon far
            // along in the text. The replacement goes straight into `cur` and is not scanned
            // again, so "&lt;b&gt;" prints as "<b>" and does not switch to bold.
            if (semi > i && semi - i <= 10) {
                const QString ent = markup.mid(i + 1, semi - i - 1);
                QString rep;
                if (ent == QLatin1String("amp"))
                    rep = QStringLiteral("&");
                else if (ent == QLatin1String("lt"))
                    rep = QStringLiteral("<");
                else if (ent == QLatin1String("gt"))
                    rep = QStringLiteral(">");
                else if (ent == QLatin1String("quot"))
                    rep = QStringLiteral("\"");
                else if (ent == QLatin1String("apos"))
                    rep = QStringLiteral("'");
                else if (ent == QLatin1String("nbsp"))
                    rep = QString(QChar(0x00A0));
                else if (ent.startsWith(u'#')) {
                    bool ok = false;
                    // Decimal or hexadecimal: "&#x2713;" reads "2713" in base 16. Zero, values
                    // above 0x10FFFF and unreadable numbers leave `rep` empty, and the text is
                    // then printed as it stands.
                    const uint cp = ent.startsWith(QLatin1String("#x")) ? ent.mid(2).toUInt(&ok, 16) : ent.mid(1).toUInt(&ok);
                    if (ok && cp > 0 && cp <= 0x10FFFF)
                        rep = from_cp(cp);
                }
                if (!rep.isEmpty()) {
                    cur += rep;
                    i = semi;
                    continue;
                }
            }
            cur += c;
        } else if (c == u'\n') {
            // line feeds in markup are blanks, as in HTML
            cur += u' ';
        } else {
            cur += c;
        }
    }
    flush();
    return out;
}

// m_k is the number of device units in a point: 1200 dpi gives 1200 / 72 = 16.67. Without a device
// one unit counts as one point.
LayoutContext::LayoutContext(QPaintDevice *device) : m_device(device) {
    m_k = device ? device->logicalDpiY() / 72.0 : 1.0;
}

// Packs the size in hundredths of a point above bit 4, the family from bit 2, and bold and italic
// in the lowest two bits. 10 pt Mono bold is 1000 * 16 + 4 + 2 = 16006. Sizes that round to the
// same hundredth share one cache entry.
quint64 LayoutContext::key(const FontSpec &s) {
    return (quint64(std::llround(s.size * 100)) << 4) | (quint64(s.family) << 2) | (s.bold ? 2 : 0) | (s.italic ? 1 : 0);
}

const QFont &LayoutContext::qfont(const FontSpec &spec) {
    const quint64 k = key(spec);
    auto it = m_fonts.find(k);
    if (it != m_fonts.end())
        return *it;
    QFont f;
    if (spec.family == FontFamily::Mono)
        f.setFamilies({kMono, QStringLiteral("DejaVu Sans Mono"), kFallback});
    else
        f.setFamilies({kSans, kFallback});
    f.setPointSizeF(spec.size);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    // breakLines() adds up the widths of words measured apart and then joins them into runs drawn
    // in one go; pair kerning would shift glyphs across those joins and the sums would no longer
    // match.
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return *m_fonts.insert(k, f);
}

// Measured with the metrics of the target device and divided by m_k, so the result is in points.
double LayoutContext::width(const QString &text, const FontSpec &spec) {
    if (text.isEmpty())
        return 0;
    QFontMetricsF fm(qfont(spec), m_device);
    return fm.horizontalAdvance(text) / m_k;
}

// Stores the descent in the same step. descent() relies on this: it calls ascent() first and then
// only reads m_desc, so the two caches must be filled together.
double LayoutContext::ascent(const FontSpec &spec) {
    const quint64 k = key(spec);
    auto it = m_asc.find(k);
    if (it != m_asc.end())
        return *it;
    QFontMetricsF fm(qfont(spec), m_device);
    m_desc.insert(k, fm.descent() / m_k);
    return *m_asc.insert(k, fm.ascent() / m_k);
}

double LayoutContext::descent(const FontSpec &spec) {
    ascent(spec);
    return m_desc.value(key(spec));
}

// Width of one column of the monospaced grid, taken as the mean over ten digits: 60 points for the
// ten give a cell of 6.
double LayoutContext::cellWidth(const FontSpec &spec) {
    const quint64 k = key(spec);
    auto it = m_cell.find(k);
    if (it != m_cell.end())
        return *it;
    return *m_cell.insert(k, width(QStringLiteral("0000000000"), spec) / 10.0);
}

// The key leaves out the size, since glyph coverage does not depend on it. The 12 pt set here is
// only a starting value; monoRaw() sets the real size on a copy.
QRawFont &LayoutContext::rawPrimary(const FontSpec &spec) {
    const int k = int(spec.family) * 4 + (spec.bold ? 2 : 0) + (spec.italic ? 1 : 0);
    auto it = m_raw.find(k);
    if (it != m_raw.end())
        return *it;
    QFont f(spec.family == FontFamily::Mono ? kMono : kSans);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setPointSizeF(12);
    return *m_raw.insert(k, QRawFont::fromFont(f));
}

// Resizes a copy to device units, so the shared entry from rawPrimary() keeps its size. At 1200
// dpi a 10 pt font gets 166.7 pixels.
QRawFont LayoutContext::monoRaw(const FontSpec &spec) {
    const quint64 k = key(spec);
    auto it = m_monoRaw.find(k);
    if (it != m_monoRaw.end())
        return *it;
    QRawFont raw = rawPrimary(spec);
    raw.setPixelSize(spec.size * m_k);
    return *m_monoRaw.insert(k, raw);
}

// The flag, not the validity of the font, marks the attempt as made, so a font that could not be
// loaded is not looked up again on every call. rawEmoji() works the same way.
QRawFont &LayoutContext::rawFallback() {
    if (!m_fallbackLoaded) {
        QFont f(kFallback);
        f.setPointSizeF(12);
        m_fallback = QRawFont::fromFont(f);
        m_fallbackLoaded = true;
    }
    return m_fallback;
}

QRawFont &LayoutContext::rawEmoji() {
    if (!m_emojiLoaded) {
        QFont f(kEmoji);
        f.setPointSizeF(12);
        m_emoji = QRawFont::fromFont(f);
        m_emojiLoaded = true;
    }
    return m_emoji;
}

// Tells whether the first family itself has the glyph, without the fallback. Below 0x180 no font
// is asked, and codes under 0x20 count as missing. The key has a single bit for the family, below
// the code point.
bool LayoutContext::primarySupports(uint cp, const FontSpec &spec) {
    if (cp < 0x180)
        return cp >= 0x20; // Latin-1 and Latin Extended-A are in both families
    const quint64 k = (quint64(cp) << 3) | (quint64(spec.family) << 2) | (spec.bold ? 2 : 0) | (spec.italic ? 1 : 0);
    auto it = m_supports.find(k);
    if (it != m_supports.end())
        return *it;
    return *m_supports.insert(k, rawPrimary(spec).supportsCharacter(cp));
}

// Runs for each code point of a text, so everything below 0x2000 is answered without a lookup and
// the rest is remembered.
LayoutContext::Kind LayoutContext::classify(uint cp, const FontSpec &spec) {
    if (cp < 0x2000)
        return Kind::Text;
    auto it = m_kinds.find(cp);
    if (it != m_kinds.end())
        return *it;
    return *m_kinds.insert(cp, classifySlow(cp, spec));
}

// The order decides how a symbol looks. Above U+FFFF the colour font comes first; below that, the
// text fonts do, and the colour font serves only what they lack. A code point that no font here
// has counts as text and is left to drawText().
LayoutContext::Kind LayoutContext::classifySlow(uint cp, const FontSpec &spec) {
    if (is_ignorable(cp))
        return Kind::Ignorable;
    if (cp > 0xFFFF)
        return rawEmoji().isValid() && rawEmoji().supportsCharacter(cp) ? Kind::Emoji : Kind::Text;
    if (primarySupports(cp, spec) || rawFallback().supportsCharacter(cp))
        return Kind::Text;
    return rawEmoji().isValid() && rawEmoji().supportsCharacter(cp) ? Kind::Emoji : Kind::Text;
}

QImage LayoutContext::emojiImage(uint cp) {
    static QMutex mutex;
    static QHash<uint, QImage> cache;
    // Held while the bitmap is drawn too, so a code point is rendered once even when several
    // contexts ask for it at the same time.
    QMutexLocker lock(&mutex);
    auto it = cache.find(cp);
    if (it != cache.end())
        return *it;
    // The colour font carries bitmaps of 136 pixels; draw one and trim the
    // transparent border so that the image sits on the text line.
    QImage img(160, 160, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read below.
        QPainter p(&img);
        QFont f(kEmoji);
        f.setPixelSize(109);
        p.setFont(f);
        p.drawText(QRect(0, 0, 160, 160), Qt::AlignCenter, from_cp(cp));
    }
    // The bounds start inverted, so the first visible pixel sets all four. If none is found, x1
    // stays -1 and a null image is cached, which drawLine() skips.
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) > 8) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    }
    QImage result;
    if (x1 >= 0) {
        // square crop around the drawn glyph keeps the proportions
        const int side = std::max(x1 - x0, y1 - y0) + 1;
        const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        result = img.copy(cx - side / 2, cy - side / 2, side, side);
    }
    cache.insert(cp, result);
    return result;
}

// Works in three steps: cut the fragments into tokens, measure them, then fill lines greedily. A
// word token may hold pieces of several fragments, so "<b>a</b>b" is not broken between its
// letters. The font family and size come from `base`; fragments can only add bold, italic,
// underline and colour. The result has at least one line.
std::vector<Line> LayoutContext::breakLines(const std::vector<Fragment> &frags, const FontSpec &base,
                                            double maxWidth) {
    // Tokens: words (possibly of several fragments), blanks, forced breaks.
    struct Token {
        std::vector<Piece> pieces;
        double width = 0;
        bool space = false;
        bool brk = false;
        bool soft = false; // a soft hyphen: nothing, or "-" at the end of a line broken there
    };
    std::vector<Token> tokens;
    Token word;
    auto endWord = [&] {
        if (!word.pieces.empty())
            tokens.push_back(std::move(word));
        word = Token();
    };
    // Extends the last piece when the look is the same. An emoji always gets a piece of its own,
    // because drawLine() takes only the first code point of an emoji piece.
    auto addText = [&](Token &t, const QString &text, const Fragment &f, const FontSpec &spec, bool emoji) {
        if (!emoji && !t.pieces.empty() && !t.pieces.back().emoji && t.pieces.back().font.bold == spec.bold &&
            t.pieces.back().font.italic == spec.italic && t.pieces.back().color == f.color &&
            t.pieces.back().underline == f.underline) {
            t.pieces.back().text += text;
            return;
        }
        Piece p;
        p.text = text;
        p.font = spec;
        p.color = f.color;
        p.underline = f.underline;
        p.emoji = emoji;
        t.pieces.push_back(p);
    };
    for (const Fragment &f : frags) {
        if (f.lineBreak) {
            endWord();
            Token b;
            b.brk = true;
            tokens.push_back(b);
            continue;
        }
        FontSpec spec = base;
        spec.bold = base.bold || f.bold;
        spec.italic = base.italic || f.italic;
        for (uint cp : code_points(f.text)) {
            // Splits the word into two tokens with a soft one between them, for example "fore",
            // "-", "word". If both parts fit, the hyphen is left out and "foreword" is printed;
            // otherwise the line ends with "fore-".
            if (cp == 0x00AD) {
                endWord();
                Token h;
                h.space = true;
                h.soft = true;
                addText(h, QStringLiteral("-"), f, spec, false);
                tokens.push_back(h);
                continue;
            }
            // The no-break space is not listed, so it becomes part of the word and holds its
            // neighbours together.
            if (cp == u' ' || cp == u'\t' || cp == u'\n') {
                endWord();
                Token s;
                s.space = true;
                addText(s, QStringLiteral(" "), f, spec, false);
                tokens.push_back(s);
                continue;
            }
            switch (classify(cp, spec)) {
            case Kind::Ignorable:
                break;
            case Kind::Emoji:
                addText(word, from_cp(cp), f, spec, true);
                break;
            case Kind::Text:
                addText(word, from_cp(cp), f, spec, false);
                break;
            }
        }
    }
    endWord();
    for (Token &t : tokens) {
        t.width = 0;
        for (Piece &p : t.pieces) {
            p.width = p.emoji ? emojiWidth(p.font) : width(p.text, p.font);
            t.width += p.width;
        }
    }

    std::vector<Line> lines;
    Line cur;
    // The last blank or soft hyphen seen since the last word. It is placed only once the next word
    // is known to fit, so several blanks shrink to one and none stands at a line end. It points
    // into `tokens`, which must not change during this loop.
    const Token *pendingSpace = nullptr;
    // Appends at the current end of the line and moves that end on. Joined runs let drawLine()
    // paint a whole stretch of equal look with one call.
    auto place = [&](const Piece &piece) {
        Piece p = piece;
        p.x = cur.width;
        cur.width += p.width;
        // merge with the previous run of the same look
        if (!cur.pieces.empty()) {
            Piece &last = cur.pieces.back();
            if (!last.emoji && !p.emoji && last.font.bold == p.font.bold && last.font.italic == p.font.italic &&
                last.color == p.color && last.underline == p.underline && last.font.size == p.font.size) {
                last.text += p.text;
                last.width += p.width;
                return;
            }
        }
        cur.pieces.push_back(p);
    };
    // Pushes the line even when it is empty, so two breaks in a row give a blank line. The waiting
    // blank is dropped with the old line.
    auto newLine = [&] {
        lines.push_back(std::move(cur));
        cur = Line();
        pendingSpace = nullptr;
    };
    for (const Token &t : tokens) {
        if (t.brk) {
            newLine();
            continue;
        }
        if (t.space) {
            // Blanks at the start of a line are discarded.
            if (!cur.pieces.empty())
                pendingSpace = &t;
            continue;
        }
        const bool soft = pendingSpace && pendingSpace->soft;
        const double spaceW = pendingSpace && !soft ? pendingSpace->width : 0;
        // The small tolerance keeps rounding in the summed widths from pushing out a word that
        // fits exactly.
        if (!cur.pieces.empty() && cur.width + spaceW + t.width > maxWidth + 1e-6) {
            if (soft) // the word breaks here: its hyphen shows
                for (const Piece &p : pendingSpace->pieces)
                    place(p);
            newLine();
        }
        if (cur.pieces.empty() && t.width > maxWidth + 1e-6) {
            // a word longer than the line: break after its last hyphen that
            // fits, then go on with the rest the same way (it may be long
            // too); without a hyphen that fits, break between characters
            std::vector<Piece> rest = t.pieces;
            double restWidth = t.width;
            // With room for five characters of width 1, "ab-cd-efgh" gives "ab-", then "cd-", and
            // leaves "efgh", which fits. Each round takes at least the hyphen off the rest, so the
            // loop ends.
            while (restWidth > maxWidth + 1e-6) {
                double upto = 0;
                int hyphenPiece = -1;
                qsizetype hyphenAt = -1;
                // Goes on after a match, so the last hyphen that fits wins. Pieces that start
                // beyond the line are not searched.
                for (int pi = 0; pi < static_cast<int>(rest.size()) && upto <= maxWidth; ++pi) {
                    const Piece &p = rest[static_cast<size_t>(pi)];
                    if (!p.emoji)
                        for (qsizetype ci = 0; ci < p.text.size(); ++ci)
                            if (p.text[ci] == u'-' && upto + width(p.text.left(ci + 1), p.font) <= maxWidth + 1e-6) {
                                hyphenPiece = pi;
                                hyphenAt = ci;
                            }
                    upto += p.width;
                }
                if (hyphenPiece < 0)
                    break;
                for (int pi = 0; pi < hyphenPiece; ++pi)
                    place(rest[static_cast<size_t>(pi)]);
                Piece head = rest[static_cast<size_t>(hyphenPiece)], tail = head;
                head.text = head.text.left(hyphenAt + 1);
                head.width = width(head.text, head.font);
                tail.text = tail.text.mid(hyphenAt + 1);
                tail.width = width(tail.text, tail.font);
                place(head);
                newLine();
                std::vector<Piece> next;
                if (!tail.text.isEmpty())
                    next.push_back(tail);
                next.insert(next.end(), rest.begin() + hyphenPiece + 1, rest.end());
                rest = std::move(next);
                restWidth = 0;
                for (const Piece &p : rest)
                    restWidth += p.width;
            }
            for (const Piece &p : rest) {
                if (restWidth <= maxWidth + 1e-6) { // the rest fits on its line
                    place(p);
                    continue;
                }
                const QList<uint> cps = p.emoji ? QList<uint>{} : code_points(p.text);
                if (p.emoji) {
                    if (!cur.pieces.empty() && cur.width + p.width > maxWidth + 1e-6)
                        newLine();
                    place(p);
                    continue;
                }
                for (uint cp : cps) {
                    Piece ch = p;
                    ch.text = from_cp(cp);
                    ch.width = width(ch.text, ch.font);
                    // A character is moved to a new line only if the current one has content; one
                    // that is wider than the line is therefore placed alone and does not produce
                    // empty lines without end.
                    if (!cur.pieces.empty() && cur.width + ch.width > maxWidth + 1e-6)
                        newLine();
                    place(ch);
                }
            }
            pendingSpace = nullptr;
            continue;
        }
        if (pendingSpace && !pendingSpace->soft && !cur.pieces.empty())
            for (const Piece &p : pendingSpace->pieces)
                place(p);
        pendingSpace = nullptr;
        for (const Piece &p : t.pieces)
            place(p);
    }
    // Text that is empty still gives one empty line, while a break at the very end adds none:
    // "a<br/>" is one line.
    if (!cur.pieces.empty() || lines.empty())
        lines.push_back(std::move(cur));
    return lines;
}

// Breaks at line feeds and, where a line is too wide, between any two characters; blanks are
// neither trimmed nor joined. In Mono each code point takes one cell, whatever its glyph measures,
// so columns stay aligned.
std::vector<Line> LayoutContext::preformattedLines(const QString &text, const FontSpec &font, const QColor &color,
                                                   double maxWidth) {
    std::vector<Line> lines;
    const bool grid = font.family == FontFamily::Mono;
    const double cw = grid ? cellWidth(font) : 0;
    for (const QString &raw : text.split(u'\n')) {
        if (grid) {
            // the common case: every character is in the monospaced font
            bool plain = true;
            // Surrogates are excluded here, so raw.size() below is the number of characters and
            // can be multiplied by the cell width.
            for (QChar c : raw)
                if (c.unicode() < 0x20 || c.isSurrogate() ||
                    (c.unicode() >= 0x180 && (classify(c.unicode(), font) != Kind::Text ||
                                              !primarySupports(c.unicode(), font)))) {
                    plain = false;
                    break;
                }
            if (plain && cw * raw.size() <= maxWidth + 1e-6) {
                Line line;
                if (!raw.isEmpty()) {
                    Piece p;
                    p.text = raw;
                    p.font = font;
                    p.color = color;
                    p.width = cw * raw.size();
                    line.pieces.push_back(p);
                }
                line.width = cw * raw.size();
                lines.push_back(std::move(line));
                continue;
            }
        }
        Line line;
        QString run;
        double runX = 0;
        // Closes the run of ordinary characters gathered so far. It is called before a character
        // with its own piece and before a line ends, so that pieces keep their order and runX
        // still belongs to this run.
        auto flushRun = [&] {
            if (run.isEmpty())
                return;
            Piece p;
            p.text = run;
            p.font = font;
            p.color = color;
            p.x = runX;
            p.width = grid ? cw * run.toUcs4().size() : width(run, font);
            line.pieces.push_back(p);
            run.clear();
        };
        double x = 0;
        for (uint cp : code_points(raw)) {
            const Kind kind = classify(cp, font);
            // Characters that the monospaced font lacks get a piece each, so that drawLine() can
            // centre them in their cell; in a run their own widths would shift what follows.
            const bool single = grid ? (kind != Kind::Text || !primarySupports(cp, font)) : kind != Kind::Text;
            double w;
            if (grid)
                w = cw;
            else
                w = kind == Kind::Emoji ? emojiWidth(font) : kind == Kind::Ignorable ? 0 : width(from_cp(cp), font);
            // With a cell of 6 and a width of 30, twelve characters give lines of 5, 5 and 2. The
            // test on x keeps at least one character on a line even if it is too wide.
            if (x + w > maxWidth + 1e-6 && x > 0) {
                flushRun();
                line.width = x;
                lines.push_back(std::move(line));
                line = Line();
                x = 0;
            }
            if (!single) {
                if (run.isEmpty())
                    runX = x;
                run += from_cp(cp);
            } else {
                flushRun();
                Piece p;
                p.font = font;
                p.color = color;
                p.x = x;
                p.width = w;
                if (kind == Kind::Emoji) {
                    p.emoji = true;
                    p.text = from_cp(cp);
                } else if (kind == Kind::Ignorable) {
                    // On the grid this piece still fills a cell, as `w` was set to the cell width;
                    // in a proportional font its width is 0.
                    p.blank = true;
                } else {
                    p.text = from_cp(cp);
                }
                line.pieces.push_back(p);
            }
            x += w;
        }
        flushRun();
        line.width = x;
        lines.push_back(std::move(line));
    }
    return lines;
}

// `x` and `baseline` are in points, and piece positions are relative to `x`. The pen and font of
// the painter are changed and not restored.
void LayoutContext::drawLine(QPainter &p, const Line &line, double x, double baseline) {
    for (const Piece &piece : line.pieces) {
        if (piece.blank)
            continue;
        if (piece.emoji) {
            const QImage img = emojiImage(piece.text.toUcs4().value(0));
            if (img.isNull())
                continue;
            // The square is no wider than its piece and no taller than the font size. At 10 pt in
            // a cell of 6 it is 6 points wide and starts 5.1 points above the baseline, with the
            // remaining 0.9 below.
            const double side = std::min(piece.width, piece.font.size * 1.0);
            const double ex = x + piece.x + (piece.width - side) / 2;
            const double ey = baseline - side * 0.85;
            p.drawImage(QRectF(ex * m_k, ey * m_k, side * m_k, side * m_k), img);
            continue;
        }
        double px = x + piece.x;
        if (piece.font.family == FontFamily::Mono && !piece.underline && piece.text.size() > 1) {
            // Monospaced runs sit on a fixed grid: glyphs placed directly,
            // without the shaping that drawText does for every line.
            QRawFont raw = monoRaw(piece.font);
            const QList<quint32> glyphs = raw.glyphIndexesForString(piece.text);
            // Glyph index 0 means that the font lacks the character. The whole run then goes to
            // drawText() below, which can use the fallback families. Underlined runs go there as
            // well, since the line is drawn there.
            if (raw.isValid() && !glyphs.contains(0)) {
                QList<QPointF> pos;
                pos.reserve(glyphs.size());
                const double cw = cellWidth(piece.font) * m_k;
                for (qsizetype i = 0; i < glyphs.size(); ++i)
                    pos.append(QPointF(i * cw, 0));
                QGlyphRun run;
                run.setRawFont(raw);
                run.setGlyphIndexes(glyphs);
                run.setPositions(pos);
                p.setPen(piece.color);
                p.drawGlyphRun(QPointF(px * m_k, baseline * m_k), run);
                continue;
            }
        }
        p.setFont(qfont(piece.font));
        p.setPen(piece.color);
        // A glyph of 4 points in a cell of 6 moves right by 1; one of 8 moves left by 1 and sticks
        // out equally on both sides.
        if (piece.font.family == FontFamily::Mono && piece.text.toUcs4().size() == 1 &&
            !primarySupports(piece.text.toUcs4().value(0), piece.font)) {
            // a fallback glyph centred in its cell of the grid
            px += (piece.width - width(piece.text, piece.font)) / 2;
        }
        p.drawText(QPointF(px * m_k, baseline * m_k), piece.text);
        if (piece.underline) {
            // Drawn by hand in proportion to the font size: at 10 pt it lies 1.2 points below the
            // baseline and is 0.6 thick. It spans the measured width of the piece, so blanks
            // inside the run are underlined too.
            const double uy = baseline + piece.font.size * 0.12;
            QPen pen(piece.color);
            pen.setWidthF(piece.font.size * 0.06 * m_k);
            p.setPen(pen);
            p.drawLine(QPointF(px * m_k, uy * m_k), QPointF((px + piece.width) * m_k, uy * m_k));
        }
    }
}

} // namespace velmora::pdf
