#pragma once

#include <QPoint>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace velmora {

/// The files of this computer among dropped or pasted data, in order; web
/// addresses and other data are no files.
QStringList local_files(const QMimeData *data);

/// Lets `target` take files dragged onto it. `accepts` may refuse places
/// (a list's empty space below its rows); `dropped` receives the files and
/// the place, in the target's coordinates.
void accept_file_drops(QWidget *target, std::function<void(const QStringList &, const QPoint &)> dropped,
                       std::function<bool(const QPoint &)> accepts = {});

} // namespace velmora
