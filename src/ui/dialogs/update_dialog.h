#pragma once

#include "update/update_check.h"

class QDialog;
class QWidget;

namespace velmora {

/// At start-up: removes left-overs of an earlier self-update, then starts
/// the background check; a newer version opens the update dialog over
/// `window` once it is up. Returns at once.
void start_update_check(QWidget *window, const UpdateCheckOptions &options = {});

/// The check's callback: may be called from any thread. Schedules the
/// dialog on the GUI thread 100 ms later and touches no widget itself.
void on_update_available(QWidget *window, const UpdateInfo &info);

/// The dialog "Update verfügbar" over `parent`, at most once per parent
/// (nullptr the second time). On this system it offers the manual download.
QDialog *show_update_dialog(QWidget *parent, const UpdateInfo &info);

} // namespace velmora
