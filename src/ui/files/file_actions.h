#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velmora::ui {

/// Opens a file or folder with its associated program; an error box on failure.
void open_file_external(const QString &path, QWidget *parent = nullptr);
/// Opens a web address (http or https only) in the default browser; an
/// error box when the system cannot open it.
void open_url(const QString &url, QWidget *parent = nullptr);
/// Replaces the browser call (tests): receives the address, returns success.
/// An empty function restores the system browser.
void set_url_opener(std::function<bool(const QString &url)> opener);

/// Prints a PDF through the system; falls back to opening it.
void print_pdf(const QString &path, QWidget *parent = nullptr);

/// "💾 Jetzt sichern": a backup with the user's name and a box with the path.
void manual_backup(QWidget *parent, const QString &user);
/// "🔄 Wiederherstellen": choose a backup, confirm, replace the database and
/// restart the program with the same command line.
void restore_backup(QWidget *parent, const QString &user);

} // namespace velmora::ui
