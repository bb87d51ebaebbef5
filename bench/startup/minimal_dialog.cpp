// The reference of the start-up benchmark: the least a Qt Widgets program
// does to show one dialog (an application object, a dialog with a label,
// a line edit and two buttons, shown modally from the running event loop),
// with the same measuring point as the program (kit/startup_probe.h).

#include "kit/startup_probe.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    velmora::ui::install_first_dialog_probe();
    QTimer::singleShot(0, [] {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Anmeldung"));
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Benutzername")));
        layout->addWidget(new QLineEdit);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.exec();
        QCoreApplication::quit();
    });
    return app.exec();
}
