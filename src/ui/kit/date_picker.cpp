/*
 * The text in the entry is what the field hands out: get_date parses it anew on each call, while
 * m_current and the month on view serve the calendar. openCalendar first takes over a valid typed
 * date, then builds the pop-up and lets drawMonth fill its grid; a click on a day or on "Heute"
 * ends in pick, which writes the text and closes the pop-up. The pop-up goes away either through
 * closeCalendar or by hiding itself, which eventFilter catches. Both ways reset the same four
 * pointers, so a null m_popup stands for "no calendar" throughout.
 */
#include "kit/date_picker.h"

#include "config/constants.h"
#include "db/formats.h"
#include "kit/widgets.h"
#include "util/heute.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace velmora {

QString month_name(int month) {
    static const QStringList names{
        QStringLiteral("Jänner"),  QStringLiteral("Februar"),  QStringLiteral("März"),
        QStringLiteral("April"),   QStringLiteral("Mai"),      QStringLiteral("Juni"),
        QStringLiteral("Juli"),    QStringLiteral("August"),   QStringLiteral("September"),
        QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};
    // The list counts from 0, so month 1 reads names[0] and month 12 names[11]; any other number
    // gives an empty string instead of an index outside the list.
    return month >= 1 && month <= 12 ? names[month - 1] : QString();
}

// Reads the result of try_parse_datum as an ISO date, so a text that does not come back in that
// form, an empty one included, ends as an invalid QDate. get_date and updateBorder both rely on
// this, so the border and the returned value cannot disagree about a text.
QDate parse_picker_date(const QString &text) {
    // the one reading of a typed date, with its years
    return QDate::fromString(try_parse_datum(text), Qt::ISODate);
}

DatePicker::DatePicker(QWidget *parent, int width, int height, int fontPx, const QString &placeholder,
                       const QDate &initial)
    : QWidget(parent) {
    setProperty("transparent", true);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    m_entry = new QLineEdit(this);
    // The 38 px leave room for the button (34) and the gap (2): a width of 160 gives an entry of
    // 122. Below a width of 118 the entry stays at 80, and the field becomes wider than asked.
    m_entry->setFixedSize(std::max(width - 38, 80), height);
    m_entry->setFont(kit_font(fontPx));
    m_entry->setPlaceholderText(placeholder);
    m_button = new QPushButton(QStringLiteral("📅"), this);
    m_button->setProperty("kind", QStringLiteral("primary"));
    m_button->setProperty("small", true);
    m_button->setFixedSize(34, height);
    m_button->setFont(kit_font(14));
    // Neither a click nor Tab gives the button the keyboard focus, so Tab goes from the entry
    // straight to the next field.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::PointingHandCursor);
    lay->addWidget(m_entry);
    lay->addWidget(m_button);
    lay->addStretch();

    // Without an initial date the calendar still needs a month to start from, so today becomes
    // current. The entry stays empty all the same, and get_date stays invalid until something is
    // entered.
    m_current = initial.isValid() ? initial : today();
    m_viewYear = m_current.year();
    m_viewMonth = m_current.month();
    if (initial.isValid()) m_entry->setText(initial.toString(QStringLiteral("dd.MM.yyyy")));
    m_entry->installEventFilter(this);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (isCalendarOpen())
            closeCalendar();
        else
            openCalendar();
    });
}

DatePicker::~DatePicker() {
    // The pop-up is created without a parent, so Qt does not delete it along with this widget.
    closeCalendar();
}

QDate DatePicker::today() const {
    // The highlighted day and the "Heute" button both ask here, so an injected date applies to
    // both.
    return m_todayOverride.isValid() ? m_todayOverride : heute();
}

QString DatePicker::get() const {
    return m_entry->text().trimmed();
}

QString DatePicker::get_iso() const {
    const QDate d = get_date();
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

QDate DatePicker::get_date() const {
    return parse_picker_date(get());
}

void DatePicker::set(const QString &text) {
    m_entry->setText(text);
}

void DatePicker::set_date(const QDate &date) {
    // An invalid date changes nothing and the old text stays; emptying the field takes set() with
    // an empty string.
    if (!date.isValid()) return;
    m_entry->setText(date.toString(QStringLiteral("dd.MM.yyyy")));
    m_current = date;
    m_viewYear = date.year();
    m_viewMonth = date.month();
    if (m_popup) drawMonth();
}

// Removes the characters from start up to but not including end. A negative or too large end means
// the end of the text: (0, 3) turns "24.12.2024" into "12.2024", and (2, -1) leaves "24". A
// negative start or an empty range changes nothing.
void DatePicker::delete_text(int start, int end) {
    QString t = m_entry->text();
    if (end < 0 || end > t.size()) end = int(t.size());
    if (start < 0 || start >= end) return;
    t.remove(start, end - start);
    m_entry->setText(t);
}

void DatePicker::insert(int position, const QString &text) {
    QString t = m_entry->text();
    // The clamp puts -5 at the front and 99 behind the last character; QString::insert would
    // otherwise fill the gap up to a too large position with spaces.
    t.insert(std::clamp(position, 0, int(t.size())), text);
    m_entry->setText(t);
}

void DatePicker::focus() {
    m_entry->setFocus();
}

QString DatePicker::borderState() const {
    return m_entry->property("state").toString();
}

// Works on the trimmed text, so a field holding only spaces counts as empty. It runs when the
// focus leaves, so a half-typed date is not marked invalid while the user is still typing.
void DatePicker::updateBorder() {
    const QString t = get();
    set_style_prop(
        m_entry, "state",
        t.isEmpty() ? QStringLiteral("empty")
                    : (parse_picker_date(t).isValid() ? QStringLiteral("valid") : QStringLiteral("invalid")));
}

bool DatePicker::eventFilter(QObject *obj, QEvent *ev) {
    if (obj == m_entry && ev->type() == QEvent::FocusOut) updateBorder();
    // Only a hide that the pop-up started itself gets here: closeCalendar clears m_popup and
    // removes this filter before it hides the frame.
    if (m_popup && obj == m_popup && ev->type() == QEvent::Hide && m_popup->isHidden()) {
        // A Qt pop-up hides itself on a click outside; forget it then.
        QFrame *p = m_popup;
        m_popup = nullptr;
        m_grid = nullptr;
        m_gridHost = nullptr;
        m_title = nullptr;
        // The frame is still handling its own Hide event, so it may only be deleted once control
        // is back in the event loop. The title and the grid are its children and go with it, which
        // is why their pointers are cleared above.
        p->deleteLater();
    }
    return QWidget::eventFilter(obj, ev);
}

QWidget *DatePicker::calendarWindow() const {
    return m_popup;
}

void DatePicker::openCalendar() {
    closeCalendar();
    // The pop-up is placed by the entry's position on the screen, so with a hidden entry the
    // calendar stays closed.
    if (!m_entry->isVisible()) return;
    const QDate typed = get_date();
    // A valid typed date wins over the last current one. With an empty or unreadable text,
    // m_current and the month on view stay as they were.
    if (typed.isValid()) {
        m_current = typed;
        m_viewYear = typed.year();
        m_viewMonth = typed.month();
    }
    // A Qt pop-up closes on a click outside it, which stands in for the
    // delayed close on focus loss.
    m_popup = new QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("datePickerPopup"));
    // Keeps the press that closes the pop-up from being passed on to the widget below it.
    // Otherwise a press on the calendar button could close the pop-up and, with m_popup already
    // null, open it again with the same click.
    m_popup->setAttribute(Qt::WA_NoMouseReplay);
    m_popup->setStyleSheet(
        QStringLiteral("QFrame#datePickerPopup { background: white; border: 1px solid %1; }"
                       "QToolButton { border: none; background: white; color: #333333; padding: 0; }"
                       "QToolButton:pressed { background: %2; }"
                       "QLabel { background: transparent; color: %3; }")
            .arg(C(QStringLiteral("border")), C(QStringLiteral("primary_light")),
                 C(QStringLiteral("text_dark"))));
    m_popup->setFixedSize(280, 250);
    auto *v = new QVBoxLayout(m_popup);
    v->setContentsMargins(5, 5, 5, 5);
    v->setSpacing(5);
    auto *nav = new QHBoxLayout;
    auto *prev = new QToolButton(m_popup);
    prev->setObjectName(QStringLiteral("prev"));
    prev->setText(QStringLiteral("◀"));
    prev->setFont(kit_font(10));
    auto *next = new QToolButton(m_popup);
    next->setObjectName(QStringLiteral("next"));
    next->setText(QStringLiteral("▶"));
    next->setFont(kit_font(10));
    m_title = new QLabel(m_popup);
    m_title->setFont(kit_font(11, true));
    m_title->setAlignment(Qt::AlignCenter);
    nav->addWidget(prev);
    nav->addWidget(m_title, 1);
    nav->addWidget(next);
    v->addLayout(nav);
    m_gridHost = new QWidget(m_popup);
    m_gridHost->setStyleSheet(QStringLiteral("background: white;"));
    v->addWidget(m_gridHost, 1);
    // This local name hides the function heute() for the rest of the method; the lambda below
    // calls today(), which also respects the injected date.
    auto *heute = new QToolButton(m_popup);
    heute->setObjectName(QStringLiteral("heute"));
    heute->setText(QStringLiteral("Heute"));
    heute->setFont(kit_font(10));
    heute->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    heute->setStyleSheet(QStringLiteral("QToolButton { background: #f0f0ee; }"));
    v->addWidget(heute);
    connect(prev, &QToolButton::clicked, this, &DatePicker::showPreviousMonth);
    connect(next, &QToolButton::clicked, this, &DatePicker::showNextMonth);
    connect(heute, &QToolButton::clicked, this, [this] { pick(today()); });
    drawMonth();
    m_popup->installEventFilter(this);
    m_popup->move(m_entry->mapToGlobal(QPoint(0, m_entry->height() + 2)));
    m_popup->show();
}

// Does nothing when no calendar is open, so the destructor and openCalendar can call it without
// asking. Deletion is deferred because pick comes here from the click of a button inside the
// pop-up, and that button must outlive its own signal.
void DatePicker::closeCalendar() {
    if (!m_popup) return;
    QFrame *p = m_popup;
    m_popup = nullptr;
    m_grid = nullptr;
    m_gridHost = nullptr;
    m_title = nullptr;
    p->removeEventFilter(this);
    p->hide();
    p->deleteLater();
}

void DatePicker::showPreviousMonth() {
    // Steps over the turn of the year: from January 2025 the month falls to 0 and becomes December
    // 2024.
    if (--m_viewMonth < 1) {
        m_viewMonth = 12;
        --m_viewYear;
    }
    if (m_popup) drawMonth();
}

void DatePicker::showNextMonth() {
    if (++m_viewMonth > 12) {
        m_viewMonth = 1;
        ++m_viewYear;
    }
    if (m_popup) drawMonth();
}

QString DatePicker::monthTitle() const {
    return month_name(m_viewMonth) + QLatin1Char(' ') + QString::number(m_viewYear);
}

// August 2025 starts on a Friday, so offset is 4: day 1 has pos 4 and lands in row 1, column 4,
// while day 31 has pos 34 and lands in row 5, column 6. A day outside the month gives (-1, -1).
QPoint DatePicker::dayCell(int day) const {
    const QDate first(m_viewYear, m_viewMonth, 1);
    if (day < 1 || day > first.daysInMonth()) return {-1, -1};
    const int offset = first.dayOfWeek() - 1; // Monday = 0
    const int pos = offset + day - 1;
    return {pos / 7 + 1, pos % 7}; // (row, column) as x = row, y = column
}

// Finds the button by the object name drawMonth gave it, so both must keep the "day_N" form. A day
// the month lacks gives null, since drawMonth removes the buttons of the previous month at once.
QToolButton *DatePicker::dayButton(int day) const {
    if (!m_gridHost) return nullptr;
    return m_gridHost->findChild<QToolButton *>(QStringLiteral("day_%1").arg(day));
}

void DatePicker::drawMonth() {
    if (!m_popup) return;
    m_title->setText(monthTitle());
    // Rebuild the grid from scratch.
    delete m_gridHost->layout();
    // The old layout has to go first, as a widget accepts only one. The children are deleted
    // directly, not later, so that dayButton cannot find one of last month's buttons. This
    // requires that no button inside the grid host triggers a redraw from its own click; the
    // arrows sit outside it.
    const auto old = m_gridHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : old)
        delete w;
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(1);
    static const char *heads[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    for (int c = 0; c < 7; ++c) {
        auto *h = new QLabel(QString::fromLatin1(heads[c]), m_gridHost);
        h->setFont(kit_font(9, true));
        h->setStyleSheet(QStringLiteral("color: #999999;"));
        h->setAlignment(Qt::AlignCenter);
        m_grid->addWidget(h, 0, c);
    }
    const QDate first(m_viewYear, m_viewMonth, 1);
    const QDate t = today();
    for (int d = 1; d <= first.daysInMonth(); ++d) {
        const QDate date(m_viewYear, m_viewMonth, d);
        const QPoint cell = dayCell(d);
        auto *b = new QToolButton(m_gridHost);
        b->setObjectName(QStringLiteral("day_%1").arg(d));
        b->setText(QString::number(d));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        QFont f = kit_font(10);
        // Normal, then today, then the current date; weekends grey unless current.
        QString bg = QStringLiteral("white"), fg = QStringLiteral("#333333");
        if (date == t) {
            bg = QStringLiteral("#e8edda");
            f.setBold(true);
        }
        const bool isCurrent = date == m_current;
        if (isCurrent) {
            bg = C(QStringLiteral("primary"));
            fg = QStringLiteral("white");
            f.setBold(true);
        } else if (date.dayOfWeek() >= 6) {
            fg = QStringLiteral("#999999");
        }
        b->setFont(f);
        // Follows the same order as the colours: a day that is both today and the current date
        // reports "current".
        b->setProperty("dayState", isCurrent
                                       ? QStringLiteral("current")
                                       : (date == t ? QStringLiteral("today") : QStringLiteral("normal")));
        b->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; } QToolButton:pressed "
                                        "{ background: %3; }")
                             .arg(bg, fg, C(QStringLiteral("primary_light"))));
        // The date is captured by value, because the loop variable is gone by the time of the
        // click.
        connect(b, &QToolButton::clicked, this, [this, date] { pick(date); });
        m_grid->addWidget(b, cell.x(), cell.y());
    }
}

// Sets everything itself instead of calling set_date, which would redraw the open calendar and
// delete the clicked day button during its own signal. The border turns valid at once, without
// waiting for the focus to leave the entry.
void DatePicker::pick(const QDate &d) {
    m_current = d;
    m_viewYear = d.year();
    m_viewMonth = d.month();
    m_entry->setText(d.toString(QStringLiteral("dd.MM.yyyy")));
    set_style_prop(m_entry, "state", QStringLiteral("valid"));
    closeCalendar();
}

} // namespace velmora
