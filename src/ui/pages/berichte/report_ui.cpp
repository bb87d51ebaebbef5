/*
 * Gives the report pages their shared parts: a replaceable callback that opens a booking's
 * receipts, a monospaced preview box in its own frame, and the CSV export of a fiscal year. The
 * export takes its dates from the chooser, asks for a target path, and only then opens the
 * database.
 */
#include "pages/berichte/report_ui.h"

#include "pages/books/belege_dialog.h"

#include "berichte/bao_export.h"
#include "db/connection.h"
#include "kit/wj_chooser.h"
#include "util/errors.h"

#include <QDir>
#include <QFrame>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace velmora {

ReportUi &report_ui() {
    // Built on the first call and kept until the program ends. Callers get a reference, so
    // assigning showBelege changes what later calls open.
    static ReportUi ui{
        [](QWidget *parent, const UserRecord &user, qint64 id) { books::_show_belege_for_buchung(parent, user, id); },
    };
    return ui;
}

QPlainTextEdit *make_preview_box(QWidget *parent, QFrame **area) {
    auto *frame = new QFrame(parent);
    frame->setProperty("card", QStringLiteral("plain"));
    auto *l = new QVBoxLayout(frame);
    l->setContentsMargins(8, 8, 8, 8);
    auto *box = new QPlainTextEdit(frame);
    box->setReadOnly(true);
    // Wrapping would break the column alignment of the text reports; long lines scroll sideways
    // instead.
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Noto Color Emoji")});
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(11);
    box->setFont(f);
    l->addWidget(box);
    // A caller that passes area must lay out the frame, not the returned box, because the box
    // already belongs to the frame's layout.
    if (area)
        *area = frame;
    return box;
}

void _do_bao_export(QWidget *parent, const WjChooser *chooser, const UserRecord &user) {
    const auto [von, bis] = _get_wj_from_combo(chooser);
    const QString path = desktop().saveFile(parent, QStringLiteral("BAO_Export_%1_%2.csv").arg(von, bis),
                                            QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    // An empty path means no target was chosen, so nothing is written and no message appears.
    if (path.isEmpty())
        return;
    try {
        const auto files =
            db_connection([&](Connection &c) { return export_bao_csv(user, c, von, bis, path); });
        desktop().message(parent, MsgKind::Info, QStringLiteral("BAO-Export"),
                            QStringLiteral("Export gem. §§131, 132 BAO erstellt:\n\nBuchungen: %1\nAudit-Log: %2")
                                .arg(files.first, files.second));
    } catch (const std::exception &e) {
        // the export itself has no text for this; say what happened
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"),
                            QStringLiteral("BAO-Export fehlgeschlagen:\n%1").arg(error_text(e)));
    }
}

} // namespace velmora
