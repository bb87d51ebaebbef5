/*
 * Loads the logo once, cuts off its empty margins and scales that trimmed image anew for each
 * requested box. The trimmed image stays in memory for the whole run, so a logo file replaced on
 * disk appears only after a restart. A failed load is kept in the same way, and labels then show
 * the program's name.
 */
#include "kit/logo.h"

#include "config/constants.h"
#include "config/paths.h"
#include "kit/widgets.h"

#include <QFile>
#include <QImage>
#include <QLabel>

#include <algorithm>

namespace velmora {
namespace {

QImage load_logo() {
    QImage img;
    for (const QString &name : {LOGO_FILENAME, LOGO_FALLBACK}) {
        const QString path = get_resource_path(name);
        // A file that exists but cannot be read as an image does not end the search; the next name
        // gets its turn.
        if (QFile::exists(path) && img.load(path)) return img;
    }
    img.load(QStringLiteral(":/velmora/velmora_logo.png")); // the logo built into the program
    return img;
}

/// The smallest rectangle holding every pixel that is neither transparent
/// nor white.
QRect ink_rect(const QImage &src) {
    // The cast of each line to QRgb below needs exactly 32 bits per pixel.
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    // The edges start inside out, so the first inked pixel sets all four; if right is still -1
    // afterwards, there was none and the whole image is kept.
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // Near-white counts as empty too: (250, 250, 250) is skipped, (250, 250, 240) is ink.
            if (qAlpha(p) < 16 || (qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return img.rect();
    // Leaves a rim of two pixels, cut at the image's edge: ink from 10 to 50 gives 8 to 52, ink
    // from 1 starts at 0.
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-2, -2, 2, 2).intersected(img.rect());
}

} // namespace

QPixmap logo_pixmap(const QSize &box) {
    static const QImage trimmed = [] {
        const QImage img = load_logo();
        return img.isNull() ? img : img.copy(ink_rect(img));
    }();
    if (trimmed.isNull() || box.isEmpty()) return {};
    return QPixmap::fromImage(trimmed.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QLabel *make_logo_in(const QSize &box, int fallbackPx, QWidget *parent) {
    auto *l = new QLabel(parent);
    const QPixmap pm = logo_pixmap(box);
    if (!pm.isNull()) {
        l->setPixmap(pm);
    } else {
        l->setText(QStringLiteral("Velmora"));
        set_kit_font(l, fallbackPx, true);
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(C(QStringLiteral("text_dark"))));
    }
    l->setAlignment(Qt::AlignCenter);
    l->setObjectName(QStringLiteral("programLogo"));
    return l;
}

} // namespace velmora
