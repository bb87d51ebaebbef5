#pragma once

#include "mitglieder/serienrechnung.h"

#include <QDate>
#include <QDialog>
#include <QSet>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace velmora {
class DatePicker;
class TableModel;

/// "Serien-Rechnungen erstellen": one invoice per chosen active member with
/// one position. `onComplete` runs after a batch ran (also when it made
/// nothing), not after "Abbrechen" or a refused check.
class SerienRechnungDialog : public QDialog {
    Q_OBJECT
  public:
    SerienRechnungDialog(QWidget *parent, const UserRecord &user, std::function<void()> onComplete,
                         const QDate &today = {});

    /// Rebuilds the table for the search text and the check box.
    void refilter();
    void selectAllVisible();
    void selectNone();
    /// Toggles the member in a table row.
    void toggleRow(int row);
    void applyTemplate(const QString &vorlage);
    SerienInput input() const;
    /// Checks, asks, runs the batch and shows the summary; true when it ran.
    bool create();

    const QSet<qint64> &selection() const { return m_selected; }
    const QList<SerienMitglied> &members() const { return m_members; }
    const SerienErgebnis &result() const { return m_result; }

    QLineEdit *suche = nullptr;
    QCheckBox *nurUnbezahlt = nullptr;
    QPushButton *alleButton = nullptr, *keineButton = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QLabel *auswahl = nullptr;
    QComboBox *vorlage = nullptr;
    DatePicker *datum = nullptr;
    QLineEdit *zahlungsziel = nullptr;
    QComboBox *ustSatz = nullptr;
    QLineEdit *bezeichnung = nullptr, *menge = nullptr, *einheit = nullptr, *fixbetrag = nullptr;
    QRadioButton *optMitglied = nullptr, *optFix = nullptr;
    QLabel *vorschau = nullptr;
    QPushButton *createButton = nullptr, *cancelButton = nullptr;

  protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

  private:
    void updateSelectionViews();

    UserRecord m_user;
    std::function<void()> m_onComplete;
    QDate m_today;
    QList<SerienMitglied> m_members;
    QList<int> m_visible; // member indexes of the table rows
    QSet<qint64> m_selected;
    SerienErgebnis m_result;
};

} // namespace velmora
