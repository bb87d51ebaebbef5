#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmora {

/// The first-run wizard: association name, fiscal-year start and the
/// optional example data. It can only be left by finishing it.
class OnboardingWizard : public QDialog {
    Q_OBJECT
  public:
    explicit OnboardingWizard(QWidget *parent = nullptr);
    bool completed() const { return m_completed; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *dayField() const { return m_tag; }
    QLineEdit *monthField() const { return m_monat; }
    QCheckBox *exampleBox() const { return m_beispiel; }
    QPushButton *finishButton() const { return m_finish; }

  protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override {}

  private:
    void finish();
    QLineEdit *m_name;
    QLineEdit *m_tag;
    QLineEdit *m_monat;
    QCheckBox *m_beispiel;
    QPushButton *m_finish;
    bool m_completed = false;
};

} // namespace velmora
