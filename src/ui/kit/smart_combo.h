#pragma once

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QFrame;
class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;

namespace velmora {

/// A searchable choice field: an entry with a drop-down list that filters
/// the choices by substring (case-insensitive) as the user types. The entry
/// stays free text; callers validate what get() returns.
class SmartCombo : public QWidget {
    Q_OBJECT
  public:
    explicit SmartCombo(QWidget *parent = nullptr, int width = 400, int height = 36,
                        const QString &placeholder = QStringLiteral("Suchen oder ▾ klicken..."),
                        int fontPx = 12, const QStringList &values = {},
                        std::function<void(const QString &)> command = {});
    ~SmartCombo() override;

    QString get() const;
    /// Writes the text and records it as chosen; does not call back.
    void set(const QString &value);
    void set_values(const QStringList &values);
    QStringList values() const { return m_values; }
    void focus();
    void delete_text(int start, int end = -1);
    void insert(int position, const QString &text);
    void setCommand(std::function<void(const QString &)> command) { m_command = std::move(command); }

    QLineEdit *entry() const { return m_entry; }
    QPushButton *dropButton() const { return m_button; }
    QString chosenValue() const { return m_chosen; }

    /// The choices matching a query, in list order (empty query = all).
    QStringList filtered(const QString &query) const;

    // The pop-up list (for tests and keyboard handling).
    bool isPopupOpen() const { return m_popup != nullptr; }
    QWidget *popupWindow() const;
    QListView *popupList() const { return m_list; }
    QStringList popupItems() const;

  Q_SIGNALS:
    void chosen(const QString &value);

  protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

  private:
    void openList(const QStringList &items);
    void closeList();
    void choose(const QString &value);
    void chooseCurrent(bool fallbackFirst);
    void onKeyReleased(int key);

    QLineEdit *m_entry = nullptr;
    QPushButton *m_button = nullptr;
    QStringList m_values;
    QString m_chosen;
    std::function<void(const QString &)> m_command;
    QFrame *m_popup = nullptr;
    QListView *m_list = nullptr;
    QStringListModel *m_model = nullptr;
    bool m_suppressOpen = false;
};

} // namespace velmora
