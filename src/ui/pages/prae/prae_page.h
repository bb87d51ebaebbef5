#pragma once

#include "pages/page.h"

class QComboBox;
class QLabel;
class QTreeView;

namespace velmora {

class TableModel;

/// The travel-allowance page: statistics of the chosen year, the year's
/// payments, and the way to the recipients and the annual report.
class PRAEPage : public Page {
    Q_OBJECT
  public:
    PRAEPage(PageServices &services, QWidget *parent = nullptr);

    void _refresh_data();
    void _edit_selected();
    void _delete_selected();
    void _dlg_neue_auszahlung();
    void _dlg_auszahlung_edit(qint64 auszId);
    void _dlg_empfaenger();
    void _export_jahresmeldung();
    /// The year chosen in the drop-down.
    int selectedYear() const;

    QComboBox *jahr = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QLabel *cardEmpfaenger = nullptr;
    QLabel *cardGesamt = nullptr;
    QLabel *cardJahr = nullptr;

  private:
    qint64 selectedId() const;
};

/// Registers the page under its navigation key "prae".
void register_prae_page();

} // namespace velmora
