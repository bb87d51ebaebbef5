#pragma once

#include "crypto/encryption_startup.h"

#include <QDialog>

#include <exception>

class QLabel;
class QLineEdit;

namespace velmora::ui {

/// Asks for the master password at start when the key is protected by one.
class MasterPasswordDialog : public QDialog {
    Q_OBJECT
  public:
    MasterPasswordDialog(int attempt, int attempts, const QString &error, QWidget *parent = nullptr);
    QString password() const;

  private:
    QLineEdit *m_password;
};

/// The prompt for install_database_encryption: one dialog per attempt.
MasterPasswordPrompt master_password_prompt();

/// Joins the encryption at rest to this program's loading: master password
/// dialog, and a warning box for what opening had to repair.
void install_gui_database_encryption();

/// Shows why the start stopped (a cancelled password entry shows nothing).
void show_start_error(const std::exception &error);

} // namespace velmora::ui
