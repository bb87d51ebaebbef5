/*
 * Builds the modal "Über" dialog from top to bottom: name and version, the libraries in a grid,
 * then the data and key folders with a button to open each. While the labels are made, the name,
 * library and folder lines are also gathered as plain text in m_zeilen, in the order shown.
 * Headings, the claim and the licence hint are not gathered.
 */
#include "help/ueber_dialog.h"

#include "app/bibliotheken.h"
#include "config/constants.h"
#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "kit/desktop.h"
#include "kit/logo.h"
#include "kit/widgets.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

UeberDialog::UeberDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Über VelmoraVerein"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(8);
    auto *kopf = new QHBoxLayout;
    kopf->addWidget(make_logo_in(QSize(96, 96), 14));
    auto *titel = new QVBoxLayout;
    const QString name = QStringLiteral("VelmoraVerein %1").arg(VERSION);
    titel->addWidget(make_label(name, 18, true));
    titel->addWidget(make_label(CLAIM, 11, false, QStringLiteral("grey")));
    titel->addStretch();
    kopf->addLayout(titel, 1);
    v->addLayout(kopf);
    m_zeilen << name;

    v->addWidget(make_label(QStringLiteral("Verwendete Bibliotheken und ihre Lizenzen"), 13, true));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    int r = 0;
    for (const Bibliothek &b : bibliotheken()) {
        grid->addWidget(make_label(b.name, 11, true), r, 0);
        grid->addWidget(make_label(b.version, 11), r, 1);
        grid->addWidget(make_label(b.lizenz, 11), r, 2);
        // A library without a version gets the shorter form, which avoids a double space: "Name –
        // Lizenz" instead of "Name 1.2 – Lizenz".
        m_zeilen << (b.version.isEmpty() ? QStringLiteral("%1 – %2").arg(b.name, b.lizenz)
                                         : QStringLiteral("%1 %2 – %3").arg(b.name, b.version, b.lizenz));
        ++r;
    }
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);
    auto *hinweis = make_label(QStringLiteral("Die vollständigen Lizenztexte liegen den Bibliotheken bei "
                                              "(unter Linux in /usr/share/doc)."),
                               10, false, QStringLiteral("grey"));
    // Wrapping keeps this long sentence from dictating the width of the dialog.
    hinweis->setWordWrap(true);
    v->addWidget(hinweis);

    v->addWidget(make_label(QStringLiteral("Ordner auf diesem Computer"), 13, true));
    auto *ordner = new QGridLayout;
    ordner->setHorizontalSpacing(10);
    const QList<QPair<QString, QString>> orte{
        {QStringLiteral("Datenordner:"), QDir::toNativeSeparators(paths().baseDir)},
        {QStringLiteral("Schlüsselordner:"), QDir::toNativeSeparators(key_directory())},
    };
    // The folders have a grid of their own, so the row count starts again.
    r = 0;
    for (const auto &[label, pfad] : orte) {
        ordner->addWidget(make_label(label, 11), r, 0);
        auto *p = make_label(pfad, 11);
        // Lets the user mark and copy the path, which a plain label does not allow.
        p->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ordner->addWidget(p, r, 1);
        // The button's handler runs long after `orte` is gone, so it holds its own copy of the
        // path. It asks for desktop() only when clicked and so uses the one installed at that
        // moment.
        const QString dir = pfad;
        auto *open = make_button(QStringLiteral("📂 Öffnen"), QStringLiteral("outline"), 11, false, 28,
                                 [this, dir] { desktop().openFile(dir, this); });
        open->setToolTip(QStringLiteral("Ordner im Dateimanager öffnen"));
        ordner->addWidget(open, r, 2);
        m_zeilen << label + u' ' + pfad;
        ++r;
    }
    ordner->setColumnStretch(1, 1);
    v->addLayout(ordner);

    auto *foot = new QHBoxLayout;
    foot->addStretch();
    auto *ok = make_button(QStringLiteral("Schließen"), QStringLiteral("primary"), 12, false, 32, [this] { accept(); });
    // Enter closes the dialog.
    ok->setDefault(true);
    foot->addWidget(ok);
    v->addLayout(foot);
}

void show_ueber_dialog(QWidget *parent) {
    // Lives on the stack: exec() returns once the dialog is closed, and it is destroyed before
    // control goes back to the caller.
    UeberDialog d(parent);
    d.exec();
}

} // namespace velmora
