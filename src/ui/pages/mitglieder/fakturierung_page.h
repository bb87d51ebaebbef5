#pragma once

#include "mitglieder/rechnungen.h"
#include "pages/page.h"

#include <QDialog>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class QVBoxLayout;

namespace velmora {
class DatePicker;
class TableModel;

/// "🧾  Fakturierung": statistics, invoice list, payment, cancelling, PDF.
class FakturierungPage : public Page {
    Q_OBJECT
  public:
    FakturierungPage(PageServices &services, QWidget *parent = nullptr);

    void reload();
    void newRechnung();
    void serienRechnungen();
    void bezahltSelected();
    void stornoSelected();
    void pdfSelected();
    void detailSelected();

    QTreeView *view() const { return m_view; }
    TableModel *model() const { return m_model; }
    QStringList statValues() const;
    bool selectRechnung(qint64 id);

  private:
    qint64 selectedId() const;
    void fillStats();

    QHBoxLayout *m_stats = nullptr;
    QTreeView *m_view = nullptr;
    TableModel *m_model = nullptr;
    QLabel *m_count = nullptr;
};

/// The new-invoice dialog with its position rows and the live totals line.
class NeueRechnungDialog : public QDialog {
    Q_OBJECT
  public:
    /// `mitgliedId` preselects that member (0 = none).
    NeueRechnungDialog(QWidget *parent, const UserRecord &user, qint64 mitgliedId = 0, const QDate &today = {});
    // Constant, as this dialog has no failed state to report. It lets callers such as
    // MitgliederPage::rechnungSelected test valid() before running it, as they do with dialogs
    // that can fail to load.
    bool valid() const { return true; }

    RechnungInput input() const;
    bool save();
    GespeicherteRechnung saved() const { return m_saved; }

    // The widgets of one position line. It holds plain pointers, so a copy refers to the same
    // widgets and does not duplicate the line.
    struct PosRow {
        QWidget *row = nullptr;
        QLineEdit *bezeichnung = nullptr, *menge = nullptr, *einheit = nullptr, *einzelpreis = nullptr;
        QPushButton *entfernen = nullptr;
    };
    PosRow &addPosition();
    void removePosition(int index);
    const QList<PosRow> &positions() const { return m_rows; }
    qint64 mitgliedId() const { return m_mitgliedId; }

    QComboBox *mitglied = nullptr;
    QLineEdit *kundeName = nullptr, *kundeAdresse = nullptr, *kundeUid = nullptr, *zahlungsziel = nullptr;
    DatePicker *datum = nullptr, *leistungsdatum = nullptr;
    QComboBox *ustSatz = nullptr;
    QComboBox *konto = nullptr; // income account of the payment
    QPlainTextEdit *notiz = nullptr;
    QLabel *summen = nullptr;
    QPushButton *addButton = nullptr, *saveButton = nullptr;

  private:
    void memberChosen(int index);
    void updateTotals();
    void updateTabOrder();

    UserRecord m_user;
    qint64 m_mitgliedId = 0;
    QList<MitgliedAuswahl> m_members;
    QList<PosRow> m_rows;
    QVBoxLayout *m_rowsLayout = nullptr;
    GespeicherteRechnung m_saved;
};

/// "Zahlungseingang": the payment date (today proposed) and Bank or Kassa.
class ZahlungseingangDialog : public QDialog {
    Q_OBJECT
  public:
    ZahlungseingangDialog(QWidget *parent, const RechnungDaten &r);
    Zahlungsweg weg() const;
    /// After acceptance: the checked payment date, and whether the advance
    /// payment was confirmed.
    QDate tag() const { return m_tag; }
    bool vorauszahlung() const { return m_vorauszahlung; }
    /// "Zahlung verbuchen": checks the date (and asks before an advance
    /// payment); closes only when it can be booked.
    void pruefen();

    DatePicker *zahlungsdatum = nullptr;
    QRadioButton *bank = nullptr, *kassa = nullptr;
    QPushButton *okButton = nullptr;

  private:
    RechnungDaten m_rechnung;
    QDate m_tag;
    bool m_vorauszahlung = false;
};

/// The read-only detail dialog of one invoice.
class RechnungDetailDialog : public QDialog {
    Q_OBJECT
  public:
    RechnungDetailDialog(QWidget *parent, const UserRecord &user, qint64 id);
    bool valid() const { return m_valid; }

  private:
    // Starts true, so only a failing constructor has to clear it; the class declares no later step
    // that changes it.
    bool m_valid = true;
};

} // namespace velmora
