#pragma once

#include <QLabel>

class QTimer;

namespace velmora {

/// A short confirmation that floats over the top of its host widget: centred,
/// 8 px below the host's upper edge, over whatever the host shows. It takes no
/// room in any layout, so the page under it does not move, lets clicks pass
/// through and hides itself after a while. A new text restarts the time.
class Toast : public QLabel {
    Q_OBJECT
  public:
    explicit Toast(QWidget *host, int ms = 3000);
    /// Shows `text` for the full time, replacing a text still shown.
    void showText(const QString &text);

  protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

  private:
    void place();
    QTimer *m_timer = nullptr;
};

} // namespace velmora
