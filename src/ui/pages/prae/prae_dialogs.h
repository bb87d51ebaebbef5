#pragma once

// The dialogs of the travel-allowance page. They fill their fields from core,
// hand one input struct to core and show what core answers; no rules here.

#include "prae/prae_verwaltung.h"
#include "security/login.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace velmora {

class TableModel;

/// One payment: new (`auszId` 0) or edited.
class PRAEAuszahlungDialog : public QDialog {
    Q_OBJECT
  public:
    PRAEAuszahlungDialog(QWidget *parent, const UserRecord &user, qint64 auszId = 0);
    /// False when the payment to edit does not exist (the error was shown).
    bool valid() const { return m_valid; }

    /// The input as the fields hold it.
    PraeAuszahlungInput input() const;
    /// Runs the live check and shows its line.
    void _validate_live();
    /// Saves; true when saved (the dialog then closes).
    bool _save();

    QComboBox *empfaenger = nullptr;
    QLineEdit *datum = nullptr;
    QLineEdit *tage = nullptr;
    QLineEdit *betrag = nullptr;
    QLineEdit *taetigkeit = nullptr;
    QLineEdit *veranstaltung = nullptr;
    QPlainTextEdit *notiz = nullptr;
    QCheckBox *alsAusgabe = nullptr; // "als Ausgabe buchen"
    QComboBox *zahlungsart = nullptr;
    QLabel *checkLine = nullptr;
    QPushButton *saveButton = nullptr;
    QList<QPushButton *> quickButtons;

  private:
    void fillRecipients(const PraeAuszahlung &editing);
    UserRecord m_user;
    qint64 m_id = 0;
    bool m_valid = true;
};

/// One recipient: new (`empfId` 0) or edited.
class PRAEEmpfaengerEditDialog : public QDialog {
    Q_OBJECT
  public:
    PRAEEmpfaengerEditDialog(QWidget *parent, const UserRecord &user, qint64 empfId = 0);
    bool valid() const { return m_valid; }
    PraeEmpfaengerInput input() const;
    bool _save();

    QLineEdit *vorname = nullptr;
    QLineEdit *nachname = nullptr;
    QLineEdit *geburtsdatum = nullptr;
    QLineEdit *svnr = nullptr;
    QLineEdit *funktion = nullptr;
    QLineEdit *adresse = nullptr;
    QLineEdit *plz = nullptr;
    QLineEdit *ort = nullptr;
    QComboBox *mitglied = nullptr; // the linked member (data: id, 0 = none)
    QCheckBox *aktiv = nullptr;

  private:
    UserRecord m_user;
    qint64 m_id = 0;
    bool m_valid = true;
};

/// The recipient list with new, edit and deactivate.
class PRAEEmpfaengerDialog : public QDialog {
    Q_OBJECT
  public:
    PRAEEmpfaengerDialog(QWidget *parent, const UserRecord &user);
    void _refresh();
    void _edit_selected();
    void _deactivate_selected();
    void _new();

    QTreeView *view = nullptr;
    TableModel *model = nullptr;

  private:
    qint64 selectedId() const;
    UserRecord m_user;
};

/// Runs a dialog modally; tests replace it to drive dialogs without their
/// own event loop. Returns true when the dialog was accepted.
using PraeDialogRunner = std::function<bool(QDialog &)>;
void set_prae_dialog_runner(PraeDialogRunner runner);
bool run_prae_dialog(QDialog &dialog);

} // namespace velmora
