#pragma once

#include "mitglieder/mitglieder.h"
#include "pages/page.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace velmora {
class DatePicker;
class TableModel;

/// "👥  Mitgliederverwaltung": statistics, status filter, list and actions.
class MitgliederPage : public Page {
    Q_OBJECT
  public:
    MitgliederPage(PageServices &services, QWidget *parent = nullptr);

    /// Reads statistics and list afresh for the chosen filter.
    void reload();
    void setFilter(MitgliedFilter f);
    MitgliedFilter filter() const { return m_filter; }

    void newMitglied();
    void editSelected();
    void austrittSelected();
    void dsgvoSelected();
    void rechnungSelected();

    QTreeView *view() const { return m_view; }
    TableModel *model() const { return m_model; }
    /// The shown values of the four cards, in order.
    QStringList statValues() const;
    QPushButton *filterButton(MitgliedFilter f) const;
    /// Selects the list row of this member (false when not shown).
    bool selectMember(qint64 id);

  private:
    qint64 selectedId() const;
    void fillStats();

    MitgliedFilter m_filter = MitgliedFilter::Aktiv;
    QHBoxLayout *m_stats = nullptr;
    QButtonGroup *m_filterGroup = nullptr;
    QTreeView *m_view = nullptr;
    TableModel *m_model = nullptr;
    QLabel *m_count = nullptr;
};

/// The member dialog: new (id 0) or edit. It is filled from and hands back
/// the plain input struct; saving goes through core.
class MitgliedDialog : public QDialog {
    Q_OBJECT
  public:
    MitgliedDialog(QWidget *parent, const UserRecord &user, qint64 id = 0);
    /// False when the member to edit no longer exists (nothing to show).
    bool valid() const { return m_valid; }
    MitgliedInput input() const;
    void fill(const MitgliedInput &in);
    /// Saves through core; true when saved (the dialog then closes).
    bool save();
    qint64 savedId() const { return m_savedId; }

    QLineEdit *anrede = nullptr, *titel = nullptr, *vorname = nullptr, *nachname = nullptr, *email = nullptr,
              *telefon = nullptr, *adresse = nullptr, *plz = nullptr, *ort = nullptr, *funktion = nullptr,
              *beitrag = nullptr;
    DatePicker *geburtsdatum = nullptr, *eintrittsdatum = nullptr;
    QComboBox *status = nullptr;
    QPlainTextEdit *notiz = nullptr;
    QPushButton *saveButton = nullptr;

  private:
    UserRecord m_user;
    qint64 m_id = 0;
    qint64 m_savedId = 0;
    bool m_valid = true;
};

} // namespace velmora
