#pragma once

// The two knowledge pages: the duties of an association and the guide with
// laws, checklists and questions. Both draw their cards a few at a time so
// that the window stays responsive, and are kept once fully built.

#include "pages/page.h"

#include <QMap>
#include <QPointer>
#include <QSet>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace velmora {

/// Registers "pflichten" and "vereinswissen".
void register_wissen_pages();

/// A page that adds its items in timed steps. Each chain has a name; the
/// page counts as complete when no chain is left unfinished. A chain whose
/// timers were cancelled (the page was left) stays unfinished, so the page
/// host builds the page anew at the next visit.
class StagedPage : public Page {
    Q_OBJECT
  public:
    using Page::Page;
    bool buildComplete() const override { return m_open.isEmpty(); }

  protected:
    /// Calls `step(i)` for i = 0 … count − 1, one every `ms`, beginning
    /// `ms` from now (or at once for `first` = 0). Starting a chain of the
    /// same name again abandons the earlier one.
    void runChain(const QString &name, int count, int ms, std::function<void(int)> step, int first = -1);

  private:
    void next(const QString &name, int gen, int i, int count, int ms, const std::function<void(int)> &step);
    QSet<QString> m_open;
    QMap<QString, int> m_gen;
};

class PflichtenPage : public StagedPage {
    Q_OBJECT
  public:
    PflichtenPage(PageServices &services, QWidget *parent);
    /// Cards drawn so far.
    int cardCount() const;

  private:
    QVBoxLayout *m_cards = nullptr;
};

class VereinswissenPage : public StagedPage {
    Q_OBJECT
  public:
    VereinswissenPage(PageServices &services, QWidget *parent);

    QTabWidget *tabs() const { return m_tabs; }
    /// Cards drawn in the tab (0 laws, 1 checklist groups, 2 questions).
    int cardCount(int tab) const;
    bool tabBuilt(int tab) const { return m_built.contains(tab); }
    QComboBox *wjChooser() const { return m_wj; }
    QComboBox *projektChooser() const { return m_projekt; }
    QCheckBox *checkBox(const QString &checkId) const;
    QLabel *progressLabel(const QString &gruppeId) const;
    QPushButton *resetButton(const QString &gruppeId) const;
    /// Redraws the checklist groups for the chosen year and project.
    void reloadCheckliste();

  private:
    void buildTab(int tab);
    void buildGesetze(QVBoxLayout *v);
    void buildCheckliste(QVBoxLayout *v);
    void buildFaq(QVBoxLayout *v);
    QWidget *groupCard(int index);
    void resetGroup(const QString &gruppeId, const QString &periode);

    QTabWidget *m_tabs = nullptr;
    QSet<int> m_built;
    QMap<int, QVBoxLayout *> m_tabCards;
    QComboBox *m_wj = nullptr;
    QComboBox *m_projekt = nullptr;
    QWidget *m_groupArea = nullptr;
    QVBoxLayout *m_groups = nullptr;
};

} // namespace velmora
