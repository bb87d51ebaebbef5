#pragma once

#include "layout/pdf_layout.h"

#include <QString>

#include <functional>

class QWidget;

namespace velmora::ui {

/// "Drucken": the system's print dialog (through desktop()), then `paint`
/// lays the document out onto the chosen printer with the same layout as
/// its PDF export. Without a printer set up it says so and offers printing
/// into a PDF file; a printer that takes no job gets a German error box.
/// A cancelled dialog ends silently. True when the job went out.
bool print_document(QWidget *parent, const QString &title, const std::function<void(const pdf::Target &)> &paint);

} // namespace velmora::ui
