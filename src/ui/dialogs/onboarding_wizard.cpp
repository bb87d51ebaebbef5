/*
 * Builds the modal first-run dialog and hands its field texts, as typed, to finish_onboarding
 * inside db_connection. The constructor lays out the widgets and connects both the button and
 * Return in the name field to finish(). An InputError from there becomes a warning box and leaves
 * the dialog open, while success sets m_completed before accept(). closeEvent reads that flag, and
 * together with the empty reject() it keeps Escape and the window's close request from ending the
 * wizard early.
 */
#include "dialogs/onboarding_wizard.h"

#include "kit/desktop.h"

#include "app/onboarding.h"
#include "config/constants.h"
#include "config/paths.h"
#include "db/connection.h"
#include "kit/logo.h"
#include "kit/widgets.h"
#include "util/errors.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

OnboardingWizard::OnboardingWizard(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("VelmoraVerein – Willkommen"));
    setFixedSize(650, 600);
    setModal(true);
    // Only takes the button off the title bar; a close request can still arrive by keyboard or
    // window manager, and closeEvent answers that.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *v = new QVBoxLayout(this);
    // Without outer margins the logo and the green band run edge to edge. They take 90 + 65 = 155
    // of the 600 px, so the form, added last with stretch 1, gets the other 445.
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *logo = new QFrame;
    logo->setFixedHeight(90);
    logo->setStyleSheet(QStringLiteral("QFrame { background: white; }"));
    auto *ll = new QVBoxLayout(logo);
    ll->setContentsMargins(0, 6, 0, 6);
    // The logo's 78 px height is what the frame leaves: 90 minus margins of 6 above and below.
    ll->addWidget(make_logo_in(QSize(240, 78), 20));
    v->addWidget(logo);

    auto *head = new QFrame;
    head->setFixedHeight(65);
    head->setStyleSheet(
        QStringLiteral("QFrame { background: #6b7f35; } QLabel { background: transparent; }"));
    auto *hl = new QVBoxLayout(head);
    hl->setContentsMargins(35, 4, 35, 4);
    hl->setSpacing(0);
    hl->addWidget(
        make_label_rgb(QStringLiteral("Willkommen bei VelmoraVerein!"), 18, true, QStringLiteral("white")));
    hl->addWidget(make_label_rgb(QStringLiteral("In 30 Sekunden startklar – versprochen."), 11, false,
                                 QStringLiteral("#d4ddc4")));
    hl->addWidget(make_label_rgb(CLAIM, 9, false, QStringLiteral("#a0a0a0")));
    v->addWidget(head);

    auto *form = new QVBoxLayout;
    form->setContentsMargins(35, 14, 35, 14);
    form->setSpacing(4);
    form->addWidget(make_label(QStringLiteral("Wie heißt Ihr Verein?"), 16, true));
    form->addWidget(make_label(QStringLiteral("(Wird auf allen Berichten und Rechnungen angezeigt)"), 11,
                               false, QStringLiteral("grey")));
    m_name = new QLineEdit;
    m_name->setFixedSize(500, 42);
    m_name->setFont(kit_font(14));
    m_name->setPlaceholderText(QStringLiteral("z.B. Sportverein Musterstadt"));
    m_name->setProperty("emphasis", QStringLiteral("primary"));
    form->addWidget(m_name);
    form->addSpacing(8);
    form->addWidget(make_label(QStringLiteral("Wann beginnt Ihr Wirtschaftsjahr?"), 14, true));
    auto *wj = new QHBoxLayout;
    wj->setSpacing(6);
    // Both fields start as 01, so leaving them alone means 1 January. They carry no validator; the
    // texts reach finish_onboarding unchecked.
    auto small = [] {
        auto *e = new QLineEdit(QStringLiteral("01"));
        e->setFixedSize(55, 38);
        e->setFont(kit_font(14));
        e->setAlignment(Qt::AlignCenter);
        return e;
    };
    m_tag = small();
    m_monat = small();
    wj->addWidget(m_tag);
    wj->addWidget(make_label(QStringLiteral("."), 16, true));
    wj->addWidget(m_monat);
    wj->addSpacing(8);
    wj->addWidget(make_label(QStringLiteral("Tag . Monat  –  Standard: 01.01. (Kalenderjahr)"), 11, false,
                             QStringLiteral("grey")));
    wj->addStretch();
    form->addLayout(wj);
    form->addSpacing(10);

    auto *box = new QFrame;
    // QLabel derives from QFrame, so the first rule matches the labels inside as well; the second
    // keeps them from painting their own background.
    box->setStyleSheet(QStringLiteral("QFrame { background: #eef1e5; border-radius: 10px; } "
                                      "QLabel { background: transparent; }"));
    auto *bl = new QVBoxLayout(box);
    bl->setContentsMargins(14, 10, 14, 10);
    bl->setSpacing(2);
    bl->addWidget(make_label_rgb(QStringLiteral("✅  Bereits für Sie eingerichtet:"), 12, true,
                                 QStringLiteral("#4a5e23")));
    for (const QString &t :
         {QStringLiteral("• Kassa + Bank als Zahlungsarten"),
          QStringLiteral("• Vollständiger Kontenrahmen für österreichische Vereine"),
          QStringLiteral("• Audit-Log gemäß BAO-Anforderungen (Radierverbot)"),
          QStringLiteral("• Admin-Benutzer (Passwortänderung wird beim ersten Login erzwungen)")})
        bl->addWidget(make_label_rgb(t, 11, false, QStringLiteral("#4a5e23")));
    form->addWidget(box);
    form->addSpacing(8);

    m_beispiel = new QCheckBox(QStringLiteral("  Beispiel-Buchungen anlegen (empfohlen zum Kennenlernen)"));
    m_beispiel->setFont(kit_font(12));
    m_beispiel->setProperty("big", true);
    m_beispiel->setChecked(false); // example bookings only when chosen: they enter the real books
    form->addWidget(m_beispiel);
    auto *where = make_label(QStringLiteral("📂  Daten werden gespeichert unter: ") + paths().baseDir, 10,
                             false, QStringLiteral("text_muted"));
    where->setWordWrap(true);
    form->addWidget(where);
    form->addStretch();
    m_finish = make_button(QStringLiteral("🚀  Los geht's – Verein einrichten!"), QStringLiteral("primary"),
                           16, true, 50, [this] { finish(); });
    m_finish->setStyleSheet(QStringLiteral("QPushButton { border-radius: 10px; }"));
    // Buttons in a QDialog are auto-default and would react to Return in a line edit. Return in
    // the name field is connected to finish() itself, so one key press would otherwise run it
    // twice.
    m_finish->setAutoDefault(false);
    form->addWidget(m_finish);
    v->addLayout(form, 1);
    connect(m_name, &QLineEdit::returnPressed, this, &OnboardingWizard::finish);
    m_name->setFocus();
}

void OnboardingWizard::finish() {
    try {
        db_connection([this](Connection &c) {
            finish_onboarding(c, m_name->text(), m_tag->text(), m_monat->text(), m_beispiel->isChecked());
        });
    } catch (const InputError &e) {
        // The return keeps the dialog open with the typed values still in place for correction.
        desktop().message(this, MsgKind::Warning, e.title(), e.message());
        return;
    }
    // Set before accept(), so that slots run by its signals already see completed() as true.
    m_completed = true;
    accept();
}

// The base version is left out on purpose of the flag: a close event starts out accepted, so after
// completion it passes untouched.
void OnboardingWizard::closeEvent(QCloseEvent *e) {
    if (!m_completed) e->ignore();
}

} // namespace velmora
