#include "kit/toast.h"

#include "app_style.h"

#include "config/constants.h"
#include "kit/widgets.h"

#include <QEvent>
#include <algorithm>
#include <QTimer>

namespace velmora {

Toast::Toast(QWidget *host, int ms) : QLabel(host) {
    setObjectName(QStringLiteral("saveToast"));
    set_kit_font(this, 13, true);
    setAlignment(Qt::AlignCenter);
    setFixedHeight(40);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(ms);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
}

void Toast::showText(const QString &text) {
    // the colours of the theme in use now, which may have changed since
    // (primary text where it reads well on the light primary, else the text colour)
    const Theme theme = current_theme();
    const QString fill = theme_color(QStringLiteral("primary_light"), theme);
    QString ink = theme_color(QStringLiteral("primary"), theme);
    if (contrast_ratio(QColor(fill), QColor(ink)) < TEXT_CONTRAST)
        ink = theme_color(QStringLiteral("text_dark"), theme);
    setStyleSheet(QStringLiteral("QLabel#saveToast { background: %1; color: %2; border-radius: 8px; "
                                 "padding: 8px 20px; }")
                      .arg(fill, ink));
    setText(text);
    place();
    raise();
    show();
    m_timer->start();
}

void Toast::place() {
    QWidget *host = parentWidget();
    if (!host) return;
    const int w = std::min(sizeHint().width(), std::max(0, host->width() - 16));
    setFixedWidth(w);
    move((host->width() - w) / 2, 8);
}

bool Toast::eventFilter(QObject *watched, QEvent *e) {
    if (watched == parentWidget()) {
        if (e->type() == QEvent::Resize && isVisible()) place();
        // pages added to the host later must not cover the confirmation
        if (e->type() == QEvent::ChildAdded && isVisible()) raise();
    }
    return QLabel::eventFilter(watched, e);
}

} // namespace velmora
