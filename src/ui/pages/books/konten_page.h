#pragma once

#include "pages/page.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeView;

namespace velmora {
class TableModel;
}

namespace velmora::books {

/// "📂  Kontenrahmen": list, filter, and for Admin and Kassier the editing.
class KontenPage : public Page {
    Q_OBJECT
public:
    KontenPage(PageServices &services, QWidget *parent = nullptr);
    void load();
    QComboBox *typFilter() const { return m_typ; }
    QLineEdit *suche() const { return m_suche; }
    QCheckBox *inaktive() const { return m_inaktive; }
    QTreeView *view() const { return m_view; }
    TableModel *model() const { return m_model; }
    QLabel *countLine() const { return m_count; }
    bool mayEdit() const { return m_mayEdit; }
    void toggleSelected();
    void deleteSelected();
    void editSelected();
    void newKonto();

private:
    qint64 selectedId() const;
    QComboBox *m_typ = nullptr;
    QLineEdit *m_suche = nullptr;
    QCheckBox *m_inaktive = nullptr;
    QTreeView *m_view = nullptr;
    TableModel *m_model = nullptr;
    QLabel *m_count = nullptr;
    bool m_mayEdit = false;
};

/// The account dialog: new (id 0) or edit.
class KontoDialog : public QDialog {
    Q_OBJECT
public:
    KontoDialog(QWidget *parent, const UserRecord &user, qint64 kontoId);
    bool valid() const { return m_valid; }
    /// Validates and saves; true when saved (the dialog then closes).
    bool save();
    QLineEdit *nr = nullptr;
    QLineEdit *name = nullptr;
    QComboBox *typ = nullptr;
    QLineEdit *kategorie = nullptr;
    QCheckBox *aktiv = nullptr;

private:
    UserRecord m_user;
    qint64 m_id;
    bool m_valid = true;
};

/// Replaces the modal account dialog (tests): gets the dialog before it
/// would run; returns whether it was accepted.
void set_konto_dialog_hook(std::function<bool(KontoDialog &)> hook);
/// `_dlg_konto_bearbeiten`: opens the dialog; after a save calls `done`.
void _dlg_konto_bearbeiten(QWidget *parent, const UserRecord &user, qint64 kontoId, std::function<void()> done);

} // namespace velmora::books
