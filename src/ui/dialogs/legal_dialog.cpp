/*
 * Puts the legal texts in front of the user and records consent in the database once three check
 * boxes are ticked. The constructor builds one tab per text, then the boxes, then the two buttons.
 * A toggled box runs updateButton(), which re-reads the boxes and sets the state of the accept
 * button. That button leads to acceptTexts(), which writes through a database connection before it
 * sets m_accepted and ends the dialog. Declining ends in reject() and leaves m_accepted false.
 * show_legal_text() is a separate reading window that shares just the text_area() helper and
 * records nothing.
 */
#include "dialogs/legal_dialog.h"

#include "app/onboarding.h"
#include "config/constants.h"
#include "db/connection.h"
#include "kit/widgets.h"
#include "legal/rechtstexte.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora {
namespace {

// Returned without a parent: the tab widget or layout that receives it takes ownership, so a
// caller must insert it or delete it.
QPlainTextEdit *text_area(const QString &text, int px) {
    auto *t = new QPlainTextEdit;
    t->setReadOnly(true);
    t->setPlainText(text);
    t->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    t->setFont(f);
    // Both colours are fixed together, so the text stays black on white even when the desktop uses
    // a dark palette.
    t->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: black; }"));
    return t;
}

} // namespace

LegalDialog::LegalDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("VelmoraVerein – Rechtliche Hinweise"));
    resize(860, 720);
    setMinimumSize(720, 600);
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 14);
    v->setSpacing(6);
    auto *bar = make_header_bar(QStringLiteral("⚓  VelmoraVerein – Rechtliche Hinweise"), 60, 16,
                                C(QStringLiteral("sidebar_bg")), C(QStringLiteral("sidebar_text")));
    bar->layout()->addWidget(make_label_rgb(QStringLiteral("EULA v") + EULA_VERSION, 11, false,
                                            C(QStringLiteral("sidebar_muted"))));
    v->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 6, 16, 0);
    body->setSpacing(6);
    m_tabs = new QTabWidget;
    // The texts take what the window leaves; the check boxes and buttons
    // below always keep their room, also on small screens.
    m_tabs->setMinimumHeight(240);
    m_tabs->setFont(kit_font(12));
    // The order here is the order of the tabs. The texts are fetched once, while the dialog is
    // built.
    const QList<QPair<QString, QString>> tabs{
        {QStringLiteral("📜 Haftung"), get_rechtstext(QStringLiteral("haftungsausschluss"))},
        {QStringLiteral("📋 EULA"), get_rechtstext(QStringLiteral("eula"))},
        {QStringLiteral("📄 AGB"), get_rechtstext(QStringLiteral("agb"))},
        {QStringLiteral("🔒 DSGVO"), get_rechtstext(QStringLiteral("dsgvo"))},
        {QStringLiteral("↩️ Widerruf"), get_rechtstext(QStringLiteral("widerruf"))},
        {QStringLiteral("ℹ️ Impressum"), IMPRESSUM},
    };
    for (const auto &[title, text] : tabs)
        m_tabs->addTab(text_area(text, 12), title);
    // Stretch 1 gives the tabs the spare height when the window grows from 600 to 720 and beyond,
    // while the rows below keep their natural size.
    body->addWidget(m_tabs, 1);

    auto *hint = make_label(
        QStringLiteral("Bitte lesen Sie alle Abschnitte sorgfältig durch.\n"
                       "Mit der Bestätigung erklären Sie sich mit allen Bedingungen einverstanden."),
        11, false, QStringLiteral("grey"));
    hint->setAlignment(Qt::AlignCenter);
    body->addWidget(hint);
    for (const QString &t :
         {QStringLiteral("Ich akzeptiere Haftungsausschluss, Lizenzvereinbarung (EULA) und AGB"),
          QStringLiteral("Ich habe den Datenschutzhinweis (DSGVO) und die Widerrufsbelehrung zur "
                         "Kenntnis genommen"),
          QStringLiteral("Ich habe das Impressum zur Kenntnis genommen")}) {
        auto *cb = new QCheckBox(t);
        cb->setFont(kit_font(11));
        // updateButton() dereferences m_accept, which is created further down, so no box may be
        // toggled before the buttons exist.
        connect(cb, &QCheckBox::toggled, this, &LegalDialog::updateButton);
        m_boxes.append(cb);
        body->addWidget(cb);
    }
    auto *row = new QHBoxLayout;
    m_accept = make_button(QStringLiteral("✅  Akzeptieren und fortfahren"), QStringLiteral("primary"), 14,
                           true, 40, [this] { acceptTexts(); });
    m_decline = make_button(QStringLiteral("❌  Ablehnen und beenden"), QStringLiteral("text_muted"), 13,
                            false, 40, [this] { reject(); });
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them. Accepting or declining has to be a deliberate click.
    m_accept->setAutoDefault(false);
    m_decline->setAutoDefault(false);
    row->addStretch();
    row->addWidget(m_accept);
    row->addWidget(m_decline);
    row->addStretch();
    body->addLayout(row);
    v->addLayout(body, 1);
    // No box has been toggled yet, so this call sets the starting state: accept is disabled.
    updateButton();
}

// Recomputes the state from the boxes instead of counting toggles, so unticking a box locks the
// button again. With ticks on two of three boxes, all ends up false and accept is disabled.
void LegalDialog::updateButton() {
    bool all = true;
    for (QCheckBox *cb : m_boxes)
        all = all && cb->isChecked();
    m_accept->setEnabled(all);
}

// The order matters: m_accepted and the dialog result are set after the database call has
// returned, so a caller that sees accepted() as true can rely on that call having finished.
void LegalDialog::acceptTexts() {
    db_connection([](Connection &c) { accept_legal_texts(c); });
    m_accepted = true;
    accept();
}

// Blocks in exec() until the window is closed. The dialog lives on the stack, and its button is a
// child of it, so the reference captured by the button's handler stays valid for as long as the
// button can be clicked.
void show_legal_text(QWidget *parent, const QString &title, const QString &text) {
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("VelmoraVerein – ") + title);
    d.resize(780, 580);
    d.setModal(true);
    auto *v = new QVBoxLayout(&d);
    v->setContentsMargins(0, 0, 0, 10);
    v->addWidget(make_header_bar(QStringLiteral("⚓  ") + title, 48, 14));
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(10, 10, 10, 0);
    inner->addWidget(text_area(text, 11), 1);
    auto *close = make_button(QStringLiteral("Schließen"), QStringLiteral("text_muted"), 12, false, 32,
                              [&d] { d.accept(); });
    inner->addWidget(close, 0, Qt::AlignCenter);
    v->addLayout(inner, 1);
    d.exec();
}

} // namespace velmora
