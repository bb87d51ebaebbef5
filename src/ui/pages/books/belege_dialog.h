#pragma once

#include "security/login.h"

#include <QDialog>

#include <functional>

class QTreeView;

namespace velmora::books {

/// Opens the file picker "Belege auswählen" and attaches the chosen files
/// to the booking; a file that fails shows its error box. Returns the
/// number attached (0 when cancelled).
int _attach_belege(QWidget *parent, const UserRecord &user, qint64 buchungId);
/// Attaches files chosen elsewhere (dropped or pasted) with the same checks
/// and messages as the picker. Returns the number attached.
int attach_files(QWidget *parent, const UserRecord &user, qint64 buchungId, const QStringList &files);

/// The attachments dialog of a booking.
class BelegeDialog : public QDialog {
    Q_OBJECT
public:
    BelegeDialog(QWidget *parent, const UserRecord &user, qint64 buchungId);
    /// The attachment names listed (tests).
    QStringList listedNames() const { return m_names; }

private:
    void build();
    UserRecord m_user;
    qint64 m_id;
    QStringList m_names;
};

/// Replaces the modal dialog (tests): receives the booking id instead.
void set_belege_hook(std::function<void(qint64)> hook);

/// Opens the dialog modally; it reopens itself after more files came.
void _show_belege_for_buchung(QWidget *parent, const UserRecord &user, qint64 buchungId);
/// Double click in a booking list: the first selected row's id, if it is
/// a whole number, opens its dialog. Returns that id once the dialog is
/// closed (its attachments may have changed), else 0.
qint64 _on_tree_dblclick(QWidget *parent, const UserRecord &user, QTreeView *view);

} // namespace velmora::books
