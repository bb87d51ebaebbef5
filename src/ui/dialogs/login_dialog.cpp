/*
 * Builds the login window and the two windows for changing a password. LoginDialog::login() hands
 * name and password to attempt_login() and, if the record demands it, runs a ForcedPasswordDialog
 * on that record before it stores the result and accepts. The password dialogs follow one pattern:
 * save() calls a function that returns a refusal text, shows it in the error line and stays open,
 * or takes an empty text as success. Both work on the caller's UserRecord by reference, so that
 * record must outlive the dialog.
 */
#include "dialogs/login_dialog.h"

#include "config/constants.h"
#include "kit/logo.h"
#include "kit/widgets.h"
#include "verwaltung/benutzer.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {
namespace {

// Created without a parent; the layout it is added to hands it to the dialog, which then deletes
// it. The same goes for the label from error_line().
QLineEdit *field(int width, bool masked) {
    auto *e = new QLineEdit;
    e->setFixedSize(width, 34);
    e->setFont(kit_font(13));
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
        // Every character shows as "*".
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }
    return e;
}

// Starts empty and is filled when an attempt is refused. Word wrap with a fixed width makes a long
// message grow downwards instead of pushing the fields apart.
QLabel *error_line(int width) {
    auto *l = make_label_rgb(QString(), 11, false, QStringLiteral("#c0392b"));
    l->setWordWrap(true);
    l->setFixedWidth(width);
    l->setObjectName(QStringLiteral("errorLine"));
    return l;
}

/// The new password twice and the line for the refusal, as both password
/// dialogs ask for them.
void add_new_password_fields(QVBoxLayout *body, QLineEdit *&neu, QLineEdit *&wdh, QLabel *&error) {
    // The pointers are references to the dialog's own members, which have no value before this
    // call. Anything that uses them, such as connecting returnPressed, has to come afterwards.
    body->addWidget(make_label(QStringLiteral("Neues Passwort:"), 13));
    neu = field(380, true);
    body->addWidget(neu);
    body->addWidget(make_label(QStringLiteral("Passwort wiederholen:"), 13));
    wdh = field(380, true);
    body->addWidget(wdh);
    error = error_line(380);
    body->addWidget(error);
}

} // namespace

ForcedPasswordDialog::ForcedPasswordDialog(UserRecord &user, QWidget *parent)
    : QDialog(parent), m_user(user) {
    setWindowTitle(QStringLiteral("Passwort ändern – Pflicht"));
    setFixedSize(480, 380);
    setModal(true);
    // One of three locks on the way out: no close button here, closeEvent() refuses a close that
    // comes from elsewhere, and reject() ignores Escape.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(4);
    v->addWidget(make_header_bar(QStringLiteral("🔒  Passwort muss geändert werden"), 50, 14,
                                 C(QStringLiteral("warning"))));
    auto *body = new QVBoxLayout;
    // The side margins leave 480 - 50 - 50 = 380 pixels, exactly the fixed width of the fields,
    // the error line and the button. A change to one of them affects the others.
    body->setContentsMargins(50, 10, 50, 0);
    body->setSpacing(4);
    auto *info = make_label(QStringLiteral("Aus Sicherheitsgründen muss das Standard-Passwort\n"
                                           "beim ersten Login geändert werden.\n\n"
                                           "Anforderungen: mind. 8 Zeichen, Groß-/Kleinbuchstaben + Ziffer"),
                            12, false, QStringLiteral("grey"));
    info->setWordWrap(true);
    body->addWidget(info);
    body->addSpacing(6);
    add_new_password_fields(body, m_neu, m_wdh, m_error);
    body->addStretch();
    m_save = make_button(QStringLiteral("🔑  Passwort speichern"), QStringLiteral("primary"), 14, true, 40,
                         [this] { save(); });
    m_save->setFixedWidth(380);
    // An auto-default button would also react to Enter. In the repeat field save() could then run
    // twice, once through returnPressed and once through the button; in the first field it would
    // run before the password was repeated.
    m_save->setAutoDefault(false);
    body->addWidget(m_save);
    v->addLayout(body);
    connect(m_wdh, &QLineEdit::returnPressed, this, &ForcedPasswordDialog::save);
    m_neu->setFocus();
}

// An empty text from forced_password_change() means the password was changed; any other text is
// the refusal to show. The fields keep their content then, so the user can correct it.
void ForcedPasswordDialog::save() {
    const QString msg = forced_password_change(m_user, m_neu->text(), m_wdh->text());
    if (!msg.isEmpty()) {
        m_error->setText(msg);
        return;
    }
    // Set before accept(), so succeeded() is already true when exec() returns to login().
    m_ok = true;
    accept();
}

void ForcedPasswordDialog::closeEvent(QCloseEvent *e) {
    // Only a saved password leads out.
    if (!m_ok) e->ignore();
}

// QDialog turns Escape into reject(), and the base version would hide the dialog. accept() does
// not pass through here, so saving still closes it.
void ForcedPasswordDialog::reject() {
    // Escape does nothing either.
}

OwnPasswordDialog::OwnPasswordDialog(UserRecord &user, QWidget *parent) : QDialog(parent), m_user(user) {
    setWindowTitle(QStringLiteral("Passwort ändern"));
    setFixedSize(480, 420);
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(4);
    v->addWidget(make_header_bar(QStringLiteral("🔑  Eigenes Passwort ändern"), 50, 14, C(QStringLiteral("primary"))));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(50, 10, 50, 0);
    body->setSpacing(4);
    auto *info = make_label(QStringLiteral("Anforderungen: mind. 8 Zeichen, Groß-/Kleinbuchstaben + Ziffer"), 12, false,
                            QStringLiteral("grey"));
    info->setWordWrap(true);
    body->addWidget(info);
    body->addSpacing(6);
    body->addWidget(make_label(QStringLiteral("Aktuelles Passwort:"), 13));
    m_alt = field(380, true);
    body->addWidget(m_alt);
    add_new_password_fields(body, m_neu, m_wdh, m_error);
    body->addStretch();
    // The stretch factor gives the save button all the width that "Abbrechen" leaves over.
    auto *row = new QHBoxLayout;
    m_save = make_button(QStringLiteral("🔑  Passwort speichern"), QStringLiteral("primary"), 14, true, 40, [this] { save(); });
    m_save->setAutoDefault(false);
    row->addWidget(m_save, 1);
    // Goes to the unchanged QDialog::reject(): unlike the forced change, this dialog may be left
    // without saving, and m_ok stays false.
    auto *cancel = make_button(QStringLiteral("Abbrechen"), QStringLiteral("text_muted"), 12, false, 40, [this] { reject(); });
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    body->addLayout(row);
    v->addLayout(body);
    connect(m_wdh, &QLineEdit::returnPressed, this, &OwnPasswordDialog::save);
    m_alt->setFocus();
}

// Works like the forced change, but the current password goes along to be checked. The dialog
// stays open on a refusal.
void OwnPasswordDialog::save() {
    const QString msg = change_own_password(m_user, m_alt->text(), m_neu->text(), m_wdh->text());
    if (!msg.isEmpty()) {
        m_error->setText(msg);
        return;
    }
    m_ok = true;
    accept();
}

LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("VelmoraVerein – Anmeldung"));
    setFixedSize(440, 450);
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(0);

    auto *bar = make_header_bar(QStringLiteral("VelmoraVerein"), 48, 16, C(QStringLiteral("sidebar_bg")),
                                QStringLiteral("#F2EDE6"));
    // Relies on make_header_bar() giving the bar a layout; the version label is appended to it.
    bar->layout()->addWidget(
        make_label_rgb(QStringLiteral("v") + VERSION, 10, false, QStringLiteral("#8A8278")));
    v->addWidget(bar);

    auto *logoArea = new QFrame;
    logoArea->setFixedHeight(110);
    logoArea->setStyleSheet(QStringLiteral("QFrame { background: white; }"));
    auto *ll = new QVBoxLayout(logoArea);
    // The strip is 110 high, less 6 above and below, which leaves the 98 that the logo is given.
    // Height, margins and logo size belong together.
    ll->setContentsMargins(0, 6, 0, 6);
    // the whole logo inside the strip, not its top cut off at the strip's edge
    ll->addWidget(make_logo_in(QSize(220, 98), 18));
    v->addWidget(logoArea);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(50, 14, 50, 0);
    body->setSpacing(4);
    body->addWidget(make_label(QStringLiteral("Benutzername:"), 13));
    m_name = field(300, false);
    m_name->setText(QStringLiteral("admin"));
    body->addWidget(m_name);
    body->addSpacing(6);
    body->addWidget(make_label(QStringLiteral("Passwort:"), 13));
    m_pw = field(300, true);
    body->addWidget(m_pw);
    body->addSpacing(4);
    m_error = error_line(300);
    body->addWidget(m_error);
    body->addStretch();
    m_login =
        make_button(QStringLiteral("Anmelden"), QStringLiteral("primary"), 14, true, 40, [this] { login(); });
    m_login->setFixedWidth(300);
    m_login->setAutoDefault(false);
    body->addWidget(m_login);
    v->addLayout(body);
    connect(m_pw, &QLineEdit::returnPressed, this, &LoginDialog::login);
    m_name->setFocus();
}

// Every way that does not end in accept() leaves the window open and m_user untouched, so result()
// never shows a half-finished login.
void LoginDialog::login() {
    LoginResult r = attempt_login(m_name->text(), m_pw->text());
    if (r.status != LoginStatus::Ok) {
        m_error->setText(r.message);
        return;
    }
    // Removes the message of an earlier failed try before the forced change opens on top.
    m_error->clear();
    if (r.user.pw_change_required == 1) {
        // The dialog changes the local r.user, which is copied to m_user afterwards, so whatever
        // the change wrote into the record reaches result().
        ForcedPasswordDialog change(r.user, this);
        change.exec();
        if (!change.succeeded()) return;
    }
    m_user = r.user;
    accept();
}

} // namespace velmora
