#pragma once

#include "pages/page.h"
#include "steuer/steuer.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTabWidget;
class QVBoxLayout;

namespace velmora {

class TableModel;

/// The tax overview of one fiscal year: four key-figure cards, the tabs
/// summary, corporate tax, VAT with the small-business gauge and form
/// help, and the tax overview and UVA PDFs. Figures come from core; the
/// page only shows them.
class SteuerPage : public Page {
    Q_OBJECT
  public:
    SteuerPage(PageServices &services, QWidget *parent = nullptr);

    void _refresh_data();
    void _export_pdf();
    void _export_uva();
    /// The year chosen in the drop-down.
    int selectedYear() const;
    const SteuerDaten &daten() const { return m_daten; }

    QComboBox *jahr = nullptr;
    QTabWidget *tabs = nullptr;
    QLabel *cardEinnahmen = nullptr;
    QLabel *cardAusgaben = nullptr;
    QLabel *cardUeberschuss = nullptr;
    QLabel *cardUst = nullptr;
    TableModel *kontenModel = nullptr;
    TableModel *koestModel = nullptr; // null when there are no liable bookings
    TableModel *ustModel = nullptr;
    QProgressBar *gauge = nullptr;
    QLabel *gaugeText = nullptr;
    QLabel *kuZeilen = nullptr; // the limit of each calendar year

  private:
    void _build_ui();
    void _build_cards();
    void _build_zusammenfassung();
    void _build_koest_tab();
    void _build_ust_tab();
    void _build_formular_tab();
    void _add_formular_section(QVBoxLayout *parent, const QString &title,
                               const QList<QPair<QString, QString>> &items);
    /// The tab's layout, emptied.
    QVBoxLayout *leerer_tab(int index);

    SteuerDaten m_daten;
    QHBoxLayout *m_cardRow = nullptr;
};

/// Registers the page under its navigation key "steuer".
void register_steuer_page();

} // namespace velmora
