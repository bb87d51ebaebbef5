#pragma once

#include <QDate>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velmora {

/// "Jänner" … "Dezember" for 1 … 12 (the Austrian month names).
QString month_name(int month);
/// A typed date "D.M.YYYY" (one or two digits for day and month, four for
/// the year, the date must exist); an invalid date otherwise.
QDate parse_picker_date(const QString &text);

/// A date field in the form DD.MM.YYYY with a calendar pop-up. It hands on
/// ISO dates; the text stays as typed until a date is chosen.
class DatePicker : public QWidget {
    Q_OBJECT
  public:
    explicit DatePicker(QWidget *parent = nullptr, int width = 160, int height = 36, int fontPx = 13,
                        const QString &placeholder = QStringLiteral("TT.MM.JJJJ"), const QDate &initial = {});
    ~DatePicker() override;

    QString get() const;
    /// "YYYY-MM-DD", or empty when the field is empty or invalid.
    QString get_iso() const;
    QDate get_date() const;
    /// Replaces the text; no validation, the current date stays.
    void set(const QString &text);
    /// Writes the date, makes it current and moves the calendar to its month.
    void set_date(const QDate &date);
    void delete_text(int start, int end = -1);
    void insert(int position, const QString &text);
    void focus();

    QLineEdit *entry() const { return m_entry; }
    QPushButton *calendarButton() const { return m_button; }
    QDate currentDate() const { return m_current; }
    int viewYear() const { return m_viewYear; }
    int viewMonth() const { return m_viewMonth; }
    /// "empty", "valid" or "invalid": the border state after focus left.
    QString borderState() const;

    // The calendar pop-up (for tests).
    bool isCalendarOpen() const { return m_popup != nullptr; }
    QWidget *calendarWindow() const;
    void openCalendar();
    void closeCalendar();
    void showPreviousMonth();
    void showNextMonth();
    /// The day button of the month on view, or null.
    QToolButton *dayButton(int day) const;
    /// Grid place (row, column) of a day; rows count from 1 below the headings.
    QPoint dayCell(int day) const;
    QString monthTitle() const;
    /// Injectable "today" for tests; invalid means the real date.
    void setTodayForTests(const QDate &d) { m_todayOverride = d; }

  protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

  private:
    QDate today() const;
    void updateBorder();
    void drawMonth();
    void pick(const QDate &d);

    QLineEdit *m_entry = nullptr;
    QPushButton *m_button = nullptr;
    QDate m_current;
    int m_viewYear = 0;
    int m_viewMonth = 0;
    QDate m_todayOverride;
    QFrame *m_popup = nullptr;
    QLabel *m_title = nullptr;
    QGridLayout *m_grid = nullptr;
    QWidget *m_gridHost = nullptr;
};

} // namespace velmora
