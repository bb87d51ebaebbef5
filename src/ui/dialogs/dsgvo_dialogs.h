#pragma once

#include "security/login.h"

class QWidget;

namespace velmora {

/// The full CSV export from the settings page: folder choice, export with
/// masked password hashes, result box.
void show_export_dialog(QWidget *parent, const UserRecord &user);

/// Deletion or, where a retention period or an open matter prevents it,
/// anonymisation of one member, asked through message boxes. True when the
/// member's data changed.
bool show_delete_mitglied_dialog(QWidget *parent, qint64 mitglied_id, const UserRecord &user);

} // namespace velmora
