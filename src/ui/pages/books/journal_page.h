#pragma once

#include "pages/page.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace velmora {
class DatePicker;
class TableModel;
class WjChooser;
} // namespace velmora

namespace velmora::books {

/// "📖  Journal": the bookings of a fiscal year.
class JournalPage : public Page {
    Q_OBJECT
public:
    JournalPage(PageServices &services, QWidget *parent = nullptr);
    void load();
    /// Reads the attachment count of one booking again (after its dialog).
    void refreshBelege(qint64 buchungId);
    WjChooser *wj = nullptr;
    QComboBox *typ = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QLabel *count = nullptr;
    /// "Stornieren …" on the selected row (nullptr without the right).
    QAction *stornoAction = nullptr;
    QPushButton *stornoButton = nullptr;
};

/// "🔍  Buchungen suchen": all years, by term and date range.
class SuchePage : public Page {
    Q_OBJECT
public:
    SuchePage(PageServices &services, QWidget *parent = nullptr);
    void search();
    QLineEdit *term = nullptr;
    DatePicker *von = nullptr;
    DatePicker *bis = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QLabel *count = nullptr;
    QAction *stornoAction = nullptr;
    QPushButton *stornoButton = nullptr;
};

/// "📁  Projekte & Veranstaltungen"
class ProjektePage : public Page {
    Q_OBJECT
public:
    ProjektePage(PageServices &services, QWidget *parent = nullptr);
    void load();
    void anlegen();
    void auswerten();
    QLineEdit *name = nullptr;
    QLineEdit *beschreibung = nullptr;
    QLineEdit *budget = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QPlainTextEdit *auswertung = nullptr;
};

} // namespace velmora::books
