#pragma once

// A measuring point for the start-up time, used by bench/startup/run_startup.py.
// With VELMORA_STARTZEIT=1 in the environment, the first dialog that is
// painted prints "ERSTER_DIALOG <milliseconds since the epoch>" on standard
// output and is then closed as if the user had cancelled it, so the program
// ends the way it ends on a cancelled start. Without the variable nothing is
// installed. Header only, so that the minimal reference program of the
// benchmark uses the very same measuring point without the program's code.

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace velmora::ui {

class FirstDialogProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && dialog->isVisible()) {
                std::printf("ERSTER_DIALOG %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stdout);
                QCoreApplication::instance()->removeEventFilter(this);
                QPointer<QDialog> target(dialog);
                QTimer::singleShot(0, this, [target] {
                    if (target) target->reject();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

inline void install_first_dialog_probe() {
    if (qEnvironmentVariableIntValue("VELMORA_STARTZEIT") != 1) return;
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new FirstDialogProbe(app));
}

} // namespace velmora::ui
