/*
 * Connects the database encryption to the user: it asks for the master password, shows notices,
 * asks for the recovery key and reports a failed start. install_gui_database_encryption()
 * registers three callbacks for this and does no unlocking itself. Both callbacks that ask for a
 * secret answer with std::nullopt when the user gives none. The first opens a MasterPasswordDialog
 * for each attempt, the other goes through desktop().
 */
#include "dialogs/master_password_dialog.h"

#include "kit/desktop.h"
#include "config/constants.h"
#include "crypto/database_encryption.h"
#include "app/exit_guard.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>

namespace velmora::ui {

namespace {
// Used here for the text "Versuch 2 von 3" alone. The attempts are counted by the caller of the
// prompt, which passes the current number in, so this value has to agree with the limit applied
// there.
constexpr int kAttempts = 3;
}

MasterPasswordDialog::MasterPasswordDialog(int attempt, int attempts, const QString &error, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("VelmoraVerein – Master-Passwort"));
    setModal(true);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("🔐 Datenbank entsperren"), this);
    title->setStyleSheet(
        QStringLiteral("font-size: 16pt; font-weight: bold; color: %1;").arg(C(QStringLiteral("text_dark"))));
    layout->addWidget(title);

    auto *text = new QLabel(QStringLiteral("Die Vereinsdaten sind mit einem Master-Passwort geschützt.\n"
                                           "Bitte geben Sie das Master-Passwort ein:"),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("masterPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("Master-Passwort"));
    m_password->setMinimumHeight(FORM_HEIGHT);
    layout->addWidget(m_password);

    auto *errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("errorLine"));
    errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(C(QStringLiteral("danger"))));
    // A first try without an error shows no line at all. With the error "Falsch" on attempt 2 of 3
    // it reads "Falsch – Versuch 2 von 3".
    if (!error.isEmpty())
        errorLabel->setText(QStringLiteral("%1 – Versuch %2 von %3").arg(error).arg(attempt).arg(attempts));
    errorLabel->setVisible(!error.isEmpty());
    layout->addWidget(errorLabel);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("Entsperren"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // Off from the start because the field is empty and textChanged has not fired yet; from then
    // on the signal keeps the button in step with the field. While it is off, Enter cannot submit
    // an empty password either.
    ok->setEnabled(false);
    connect(m_password, &QLineEdit::textChanged, ok,
            [ok](const QString &t) { ok->setEnabled(!t.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_password->setFocus();
}

QString MasterPasswordDialog::password() const {
    return m_password->text();
}

// The returned function builds a new dialog for each call, so every attempt starts with an empty
// field. Cancelling, closing and an empty password all give std::nullopt. The password is read
// before the dialog goes out of scope.
MasterPasswordPrompt master_password_prompt() {
    return [](int attempt, const QString &error) -> std::optional<QString> {
        MasterPasswordDialog dialog(attempt, kAttempts, error);
        if (dialog.exec() != QDialog::Accepted || dialog.password().isEmpty()) return std::nullopt;
        return dialog.password();
    };
}

void install_gui_database_encryption() {
    install_database_encryption(master_password_prompt(), [](const QString &notice) {
        // Also called at the very end of a run (the books left in the clear):
        // a box only while the application's own thread can still show one;
        // otherwise standard error carries it besides the log.
        QCoreApplication *app = QCoreApplication::instance();
        // Widgets may be used in the application's thread alone, so a notice from another thread,
        // without an application object or during a forced exit goes to stderr.
        if (app && !exit_forced() && QThread::currentThread() == app->thread()) {
            desktop().message(nullptr, MsgKind::Warning, QStringLiteral("Hinweis"), notice);
        } else {
            const QByteArray text = (notice + u'\n').toUtf8();
            // Written by length and flushed at once, so the text is out even if the process ends
            // right after.
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
            std::fflush(stderr);
        }
    },
    [](int, const QString &error) -> std::optional<QString> {
        // a data folder copied from another computer: its key stayed there
        bool ok = false;
        // An error, if there is one, stands above the explanation, separated by a blank line;
        // without one the label starts with the explanation.
        const QString label =
            (error.isEmpty() ? QString() : error + QStringLiteral("\n\n")) +
            QStringLiteral("Zu diesen Daten fehlt auf diesem Computer der Schlüssel – wurde der Datenordner von einem "
                           "anderen Computer kopiert?\nBitte den Wiederherstellungsschlüssel vom Notfallblatt "
                           "eingeben:");
        const QString typed = desktop().askText(nullptr, QStringLiteral("Wiederherstellungsschlüssel"), label, &ok);
        // Trimming serves the test alone: blanks count as no answer, but a real entry is returned
        // just as it was typed.
        if (!ok || typed.trimmed().isEmpty()) return std::nullopt;
        return typed;
    });
}

// A cancelled unlock was the user's own choice and gets no error box. For any other exception type
// the cast gives null and the message is shown. what() is read as UTF-8, which keeps umlauts
// intact.
void show_start_error(const std::exception &error) {
    if (const auto *unlock = dynamic_cast<const KeyUnlockError *>(&error);
        unlock && unlock->kind() == KeyUnlockError::Kind::Cancelled)
        return;
    desktop().message(nullptr, MsgKind::Error, QStringLiteral("VelmoraVerein – Fehler"),
                      QString::fromUtf8(error.what()));
}

} // namespace velmora::ui
