#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace velmora {

/// Shows the legal texts and asks for three confirmations. Closing it in
/// any other way than accepting counts as declining; nothing is written then.
class LegalDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LegalDialog(QWidget *parent = nullptr);
    bool accepted() const { return m_accepted; }
    QList<QCheckBox *> checkBoxes() const { return m_boxes; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *declineButton() const { return m_decline; }
    QTabWidget *tabs() const { return m_tabs; }

  private:
    void updateButton();
    void acceptTexts();
    QTabWidget *m_tabs;
    QList<QCheckBox *> m_boxes;
    QPushButton *m_accept;
    QPushButton *m_decline;
    bool m_accepted = false;
};

/// A read-only legal text in its own window (settings page).
void show_legal_text(QWidget *parent, const QString &title, const QString &text);

} // namespace velmora
