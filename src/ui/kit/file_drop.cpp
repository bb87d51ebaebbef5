/*
 * Turns drags of local files onto a widget into a callback. accept_file_drops attaches an event
 * filter that judges each drag by its files and its place, then hands both to `dropped` when they
 * are let go.
 */
#include "kit/file_drop.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace velmora {
namespace {

class FileDrops : public QObject {
  public:
    FileDrops(QWidget *target, std::function<void(const QStringList &, const QPoint &)> dropped,
              std::function<bool(const QPoint &)> accepts)
        : QObject(target), m_dropped(std::move(dropped)), m_accepts(std::move(accepts)) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *d = static_cast<QDragMoveEvent *>(e);
            const QPoint at = d->position().toPoint();
            // An empty `accepts` means the whole target takes files; calling it unchecked would
            // throw.
            if (!local_files(d->mimeData()).isEmpty() && (!m_accepts || m_accepts(at)))
                d->acceptProposedAction();
            else
                d->ignore();
            // Handled either way: the target's own drag handlers do not see these events.
            return true;
        }
        case QEvent::Drop: {
            auto *d = static_cast<QDropEvent *>(e);
            const QStringList files = local_files(d->mimeData());
            const QPoint at = d->position().toPoint();
            // Checked again at the drop, for its final place.
            if (files.isEmpty() || (m_accepts && !m_accepts(at))) {
                d->ignore();
                return true;
            }
            d->acceptProposedAction();
            m_dropped(files, at);
            return true;
        }
        default:
            return false;
        }
    }

  private:
    std::function<void(const QStringList &, const QPoint &)> m_dropped;
    std::function<bool(const QPoint &)> m_accepts;
};

} // namespace

QStringList local_files(const QMimeData *data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    // Folders pass too, as only the kind of URL is checked. A file and a web address dropped
    // together yield one entry.
    for (const QUrl &u : data->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty())
            files << u.toLocalFile();
    return files;
}

void accept_file_drops(QWidget *target, std::function<void(const QStringList &, const QPoint &)> dropped,
                       std::function<bool(const QPoint &)> accepts) {
    // With a second call on the same target, the newer filter runs first and keeps the drags from
    // the older one.
    new FileDrops(target, std::move(dropped), std::move(accepts));
}

} // namespace velmora
