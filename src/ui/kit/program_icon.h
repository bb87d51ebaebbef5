#pragma once

#include <QIcon>

namespace velmora::ui {

/// The program icon in all its sizes (built into the program).
QIcon program_icon();
/// Sets it as the icon of every window of the application.
void set_program_icon();

} // namespace velmora::ui
