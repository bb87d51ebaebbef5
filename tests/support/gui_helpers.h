#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace velmora::test {

/// Types text one key at a time, umlauts, € and dashes included
/// (QTest::keyClicks cannot send them).
inline void typeText(QWidget *w, const QString &text) {
    for (const char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

/// Clears a field and types the new text.
inline void replaceText(QLineEdit *e, const QString &text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    typeText(e, text);
}

/// Acts on each modal dialog as it comes up (once per dialog) while the code
/// under test waits in the dialog's own loop. The step returns true when it
/// handled the dialog:
///   ModalDriver d([](QWidget *w) { if (auto *m = qobject_cast<QMessageBox *>(w)) { m->accept(); return true;
///   } return false; });
class ModalDriver {
  public:
    using Step = std::function<bool(QWidget *)>;
    explicit ModalDriver(Step step) : m_step(std::move(step)) {
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || m_done.contains(w) || !w->isVisible()) return;
            m_done.append(w);
            // Act outside this timer: a step may open the next dialog, whose
            // loop would otherwise block the driver's own timer.
            QPointer<QWidget> target(w);
            QTimer::singleShot(0, [this, target] {
                if (target && !m_step(target)) m_done.removeAll(target);
            });
        });
        m_timer.start();
    }

  private:
    Step m_step;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_done;
};

} // namespace velmora::test
