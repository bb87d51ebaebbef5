#pragma once

#include "security/login.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

/// The forced password change after the first login. It can only be left by
/// saving a valid new password.
class ForcedPasswordDialog : public QDialog {
    Q_OBJECT
  public:
    ForcedPasswordDialog(UserRecord &user, QWidget *parent = nullptr);
    QLineEdit *newField() const { return m_neu; }
    QLineEdit *repeatField() const { return m_wdh; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    bool succeeded() const { return m_ok; }

  protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

  private:
    void save();
    UserRecord &m_user;
    QLineEdit *m_neu;
    QLineEdit *m_wdh;
    QLabel *m_error;
    QPushButton *m_save;
    bool m_ok = false;
};

/// The user's own password change from the main window: the current
/// password, the new one twice. Cancel leaves everything as it was.
class OwnPasswordDialog : public QDialog {
    Q_OBJECT
  public:
    OwnPasswordDialog(UserRecord &user, QWidget *parent = nullptr);
    QLineEdit *currentField() const { return m_alt; }
    QLineEdit *newField() const { return m_neu; }
    QLineEdit *repeatField() const { return m_wdh; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    bool succeeded() const { return m_ok; }

  private:
    void save();
    UserRecord &m_user;
    QLineEdit *m_alt;
    QLineEdit *m_neu;
    QLineEdit *m_wdh;
    QLabel *m_error;
    QPushButton *m_save;
    bool m_ok = false;
};

/// The login: user name and password, lockout, audit entries and the forced
/// change. Its result is the user record (invalid when closed).
class LoginDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LoginDialog(QWidget *parent = nullptr);
    const UserRecord &result() const { return m_user; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *passwordField() const { return m_pw; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *loginButton() const { return m_login; }

  private:
    void login();
    QLineEdit *m_name;
    QLineEdit *m_pw;
    QLabel *m_error;
    QPushButton *m_login;
    UserRecord m_user;
};

} // namespace velmora
