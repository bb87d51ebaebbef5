#pragma once

#include "security/login.h"

#include <QString>

#include <functional>

class QWidget;

namespace velmora::ui {

/// The system's side of Desktop::openFile; pages go through desktop()
/// (kit/desktop.h) instead of calling these.
/// Opens a file or folder with its associated program; an error box on failure.
void open_file_external(const QString &path, QWidget *parent = nullptr);
/// Opens a web address (http or https only) through the desktop's browser
/// call (desktop().openUrl); an error box when it cannot be opened.
void open_url(const QString &url, QWidget *parent = nullptr);

/// "💾 Jetzt sichern": a backup with the user's name and a box with the path
/// (boxes and the file dialog below go through desktop()).
void manual_backup(QWidget *parent, const QString &user);
/// "🔄 Wiederherstellen": choose a backup, confirm, replace the database and
/// restart the program with the same command line.
void restore_backup(QWidget *parent, const UserRecord &user);
/// "🔍 Sicherung prüfen": choose a backup and show what it holds and whether
/// it is intact; the books are not touched.
void verify_backup(QWidget *parent, const UserRecord &user);
/// "🔑 Notfallblatt erstellen": a new recovery key on a Notfallblatt (PDF)
/// saved where the user chooses (not in the data directory) and opened for
/// printing; the key counts only once the user confirms the sheet is kept.
void make_recovery_key(QWidget *parent, const UserRecord &user);
/// At start: while there is no recovery key, offers an Admin to make one;
/// others are told that the backups cannot be restored elsewhere yet.
void offer_recovery_key(QWidget *parent, const UserRecord &user);
/// At start: while plain backups of the older form lie in the backup folder,
/// offers whoever may restore to encrypt them or, failing that, to delete
/// them. Nothing is deleted without the answer "Ja".
void offer_plain_backups(QWidget *parent, const UserRecord &user);

} // namespace velmora::ui
