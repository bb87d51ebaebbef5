#pragma once

#include "pages/page.h"

class QLabel;
class QLineEdit;
class QTreeView;

namespace velmora {
class TableModel;
}

namespace velmora::bank_ui {

/// "🏦  Kontoauszug": import by file dialog or drag and drop, the open lines
/// with their proposals, confirm (Return), change the account (F2), set
/// aside (Z) or mark as no booking case (K) from the keyboard, the rules and
/// the reconciliation line. Admin and Kassier.
class KontoauszugPage : public Page {
    Q_OBJECT
  public:
    KontoauszugPage(PageServices &services, QWidget *parent = nullptr);

    void reload();
    /// Imports a file: the German result in an information box, a refusal
    /// in an error box; another account than the association's asks first.
    void importieren(const QString &pfad);
    void importDialog();
    void bestaetigen();
    void kontoAendern();
    void zurueckstellen(bool keinBuchungsfall);
    void alleSicheren();
    void regelAnlegen();
    void regelLoeschen();

    QTreeView *view() const { return m_view; }
    TableModel *model() const { return m_model; }
    QTreeView *regelView() const { return m_regelView; }
    QString abstimmungText() const;
    QLineEdit *regelName = nullptr;
    QLineEdit *regelText = nullptr;
    QLineEdit *regelKonto = nullptr;

  protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

  private:
    qint64 gewaehlteZeile() const;
    QTreeView *m_view = nullptr;
    TableModel *m_model = nullptr;
    QTreeView *m_regelView = nullptr;
    TableModel *m_regelModel = nullptr;
    QLabel *m_abstimmung = nullptr;
    QLabel *m_count = nullptr;
};

void register_bank_page();

} // namespace velmora::bank_ui
