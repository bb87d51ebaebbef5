#pragma once

#include "app/dashboard.h"
#include "pages/page.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QPushButton;
class QGridLayout;
class QVBoxLayout;

namespace velmora {

/// The start page: key figures, gap warning and navigation tiles, or the
/// welcome card for an empty book.
class DashboardPage : public Page {
    Q_OBJECT
  public:
    DashboardPage(PageServices &services, QWidget *parent = nullptr, const QDate &today = {});
    const DashData &data() const { return m_data; }
    /// The keys of the cards and tiles drawn, in order.
    QStringList shownKpis() const { return m_shownKpis; }
    QStringList shownTiles() const { return m_shownTiles; }
    bool showsEmptyState() const { return m_empty; }
    void _configure_dashboard();

  private:
    void buildKpis(QVBoxLayout *v, const QStringList &kpis);
    void buildTiles(QVBoxLayout *v, const QStringList &tiles);
    QWidget *_dash_widget_empty_state();

    DashData m_data;
    QStringList m_shownKpis;
    QStringList m_shownTiles;
    bool m_empty = false;
};

/// "Dashboard anpassen": ticks for key figures and tiles, tile order with ▲▼.
class DashboardConfigDialog : public QDialog {
    Q_OBJECT
  public:
    DashboardConfigDialog(const DashboardLayout &current, QWidget *parent = nullptr);
    /// The layout the ticks give now: key figures in table order, tiles in list order.
    DashboardLayout layout() const;
    QStringList tileOrder() const { return m_order; }
    void moveUp(int row);
    void moveDown(int row);
    void setDefaults();
    QCheckBox *kpiBox(const QString &key) const { return m_kpiBoxes.value(key); }
    bool tileTicked(const QString &key) const { return m_tileTicks.value(key); }
    void setTileTicked(const QString &key, bool on);
    bool saved() const { return m_saved; }

  private:
    void redrawTiles();
    void focusArrow(const QString &key, bool up);
    QHash<QString, QPushButton *> m_arrows; // the arrows now shown, by name
    QMap<QString, QCheckBox *> m_kpiBoxes;
    QStringList m_order;
    QMap<QString, bool> m_tileTicks;
    QVBoxLayout *m_tileList = nullptr;
    QWidget *m_tileHost = nullptr;
    bool m_saved = false;
};

} // namespace velmora
