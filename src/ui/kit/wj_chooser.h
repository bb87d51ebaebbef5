#pragma once

#include "buchhaltung/wirtschaftsjahr.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>

class QComboBox;

namespace velmora {

/// The fiscal-year chooser of the evaluation pages: "Wirtschaftsjahr:" and a
/// read-only drop-down with five past years, the current and the next one.
/// It keeps its own label → range map, fixed when it is built. The year a
/// user picks in one chooser is the preset of every chooser built after it
/// while the program runs, so that moving from the statement to the cash
/// book stays in the same year.
class WjChooser : public QWidget {
    Q_OBJECT
  public:
    /// Reads the fiscal-year start on a connection of its own. `today`
    /// overrides the local date (tests).
    explicit WjChooser(QWidget *parent = nullptr, std::function<void()> callback = {},
                       const QDate &today = {});

    QComboBox *combo() const { return m_combo; }
    /// The picked range; the current fiscal year when the text is not one
    /// of the entries.
    WjRange range() const;
    QString startIso() const { return range().startIso(); }
    QString endIso() const { return range().endIso(); }
    QStringList labels() const;
    WjRange currentRange() const { return m_current; }
    /// The year picked last in any chooser (empty: none yet).
    static QString gewaehltesJahr();
    /// Forgets it: the next chooser starts at the running year again (a
    /// new login, tests).
    static void vergessen();

  Q_SIGNALS:
    void changed();

  private:
    QComboBox *m_combo = nullptr;
    QList<QPair<QString, WjRange>> m_options;
    WjRange m_current;
};

/// Builds a chooser into `parent`; `callback` runs whenever an entry is picked.
WjChooser *_wj_chooser(QWidget *parent, std::function<void()> callback = {});
/// (start ISO, end ISO) of the picked entry.
QPair<QString, QString> _get_wj_from_combo(const WjChooser *chooser);

} // namespace velmora
