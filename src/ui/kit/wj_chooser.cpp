/*
 * Offers a choice of year ranges in a combo box and hands out the chosen one as a range or as a
 * pair of ISO dates. The constructor reads the options through the database connection, and a
 * user's pick is kept as a label shared by all choosers of the process, so one built later starts
 * with the same pick.
 */
#include "kit/wj_chooser.h"

#include "db/connection.h"
#include "kit/widgets.h"
#include "util/heute.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace velmora {
namespace {
QString &gewaehlt() {
    static QString label; // for this run only, never stored
    return label;
}
} // namespace

QString WjChooser::gewaehltesJahr() { return gewaehlt(); }

// Affects choosers built afterwards; existing ones keep their selection.
void WjChooser::vergessen() { gewaehlt().clear(); }

WjChooser::WjChooser(QWidget *parent, std::function<void()> callback, const QDate &today) : QWidget(parent) {
    setProperty("transparent", true);
    const QDate day = today.isValid() ? today : heute();
    // The callback also fills m_current, the fallback for the preset and for range(), so it must
    // run before both.
    const QList<WjRange> jahre = db_connection([&](Connection &c) {
        int tag = 1, monat = 1;
        wj_start(c, tag, monat);
        m_current = wj_range_for(tag, monat, 0, day);
        return wj_auswahl(c, day);
    });
    for (const WjRange &r : jahre)
        m_options.append({wj_label(r), r});

    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(5);
    lay->addWidget(make_label(QStringLiteral("Wirtschaftsjahr:"), 12));
    m_combo = new QComboBox(this);
    m_combo->setEditable(false);
    m_combo->setFixedWidth(200);
    m_combo->setFont(kit_font(12));
    m_combo->addItems(labels());
    // A remembered label missing from the present options is passed over in favour of the current
    // range.
    const QString preset = labels().contains(gewaehlt()) ? gewaehlt() : wj_label(m_current);
    m_combo->setCurrentText(preset);
    lay->addWidget(m_combo);
    lay->addStretch();
    // activated fires on user action only, so the preset above does not call back. The label is
    // stored first, so that the callback already sees the new pick.
    connect(m_combo, &QComboBox::activated, this, [this, callback](int) {
        gewaehlt() = m_combo->currentText();
        if (callback) callback();
        Q_EMIT changed();
    });
}

QStringList WjChooser::labels() const {
    QStringList l;
    for (const auto &o : m_options)
        l.append(o.first);
    return l;
}

// Looks the range up by its shown label; the first match wins, and m_current serves when none
// matches.
WjRange WjChooser::range() const {
    const QString t = m_combo->currentText();
    for (const auto &o : m_options)
        if (o.first == t) return o.second;
    return m_current;
}

WjChooser *_wj_chooser(QWidget *parent, std::function<void()> callback) {
    return new WjChooser(parent, std::move(callback));
}

QPair<QString, QString> _get_wj_from_combo(const WjChooser *chooser) {
    // Without a chooser the range comes from _get_wj_range(0), so callers may pass null.
    const WjRange r = chooser ? chooser->range() : _get_wj_range(0);
    return {r.startIso(), r.endIso()};
}

} // namespace velmora
