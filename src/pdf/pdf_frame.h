#pragma once

// The common page frame of the report and confirmation PDFs: A4, fixed
// margins and the footer line with product, version, web address and page.

#include "layout/pdf_layout.h"

#include <QColor>
#include <QString>

namespace velmora {

namespace pdf_colors {
inline const QColor HEADER_FILL{0xe8, 0xed, 0xda};
inline const QColor ACCENT{0x6b, 0x7f, 0x35};
inline const QColor DARK_RULE{0x33, 0x33, 0x33};
inline const QColor DEFICIT{0xe8, 0x77, 0x2e};
inline const QColor LEGAL{0x66, 0x66, 0x66};
inline const QColor FIELD_LINE{0xcc, 0xcc, 0xcc};
inline const QColor GREY{0x80, 0x80, 0x80};
inline const QColor FOOTER{0xb0, 0xb0, 0xa8};
} // namespace pdf_colors

/// Overrides of the frame; unset values keep the standard (margins in mm).
struct FrameOverrides {
    std::optional<QPageSize> pageSize;
    std::optional<double> topMm, bottomMm, leftMm, rightMm;
};

/// A4 portrait, margins 20 / 22 / 15 / 15 mm unless overridden.
pdf::Document _build_doc_with_watermark(const pdf::Target &target, const FrameOverrides &overrides = {});

/// The footer text of page n.
QString watermark_footer_text(int page);

/// Draws the footer line; the drawing state is saved and restored.
void _add_watermark_footer(pdf::PageCanvas &canvas, const pdf::Document &doc);

/// Builds the document with the footer on every page. Returns the page count.
int build_with_footer(pdf::Document &doc, const pdf::Story &story);

} // namespace velmora
