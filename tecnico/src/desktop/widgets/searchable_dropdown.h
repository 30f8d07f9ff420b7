// A drop-down whose open list can be searched. The selector form shows the chosen item on a
// button and opens a list with a search box that matches the stored values; the editable form
// is a text field whose typing filters the list by label, and whose text may differ from the
// chosen item's label until an item is picked.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCompleter;
class QFrame;
class QLineEdit;
class QListWidget;
class QStandardItemModel;
class WindowContext;

struct DropdownItem {
    QString value;
    QString label;
    // A disabled line between items; never picked.
    bool divider = false;
};

class SearchableDropdown final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchableDropdown)

public:
    enum class Mode { selector, editable };

    SearchableDropdown(WindowContext& ctx, Mode mode, QWidget* parent = nullptr);
    ~SearchableDropdown() override;

    void setItems(const QList<DropdownItem>& items);
    const QList<DropdownItem>& items() const { return m_items; }
    // Shows the item's label; the field's text too in the editable form.
    void setCurrentValue(const QString& value);
    const QString& currentValue() const { return m_current; }
    // What the closed drop-down shows: the button's label, or the field's text as typed.
    QString fieldText() const;
    // The editable form's field; null in the selector form.
    QLineEdit* field() const { return m_field; }

    // Opens the list: the selector's with an empty search, the field's with every item.
    void openList();
    bool isListOpen() const;
    // The selector's open list and its search box; null while closed or in the editable form.
    QListWidget* list() const { return m_list; }
    QLineEdit* searchBox() const { return m_search; }
    // The values the open list offers now, in order, dividers as empty texts.
    QStringList shownValues() const;

Q_SIGNALS:
    // The user picked an item (after the drop-down shows it).
    void picked(const QString& value);

protected:
    void changeEvent(QEvent* event) override;

private:
    QString labelOf(const QString& value) const;
    void filter(const QString& text);
    void pick(const QString& value);

    WindowContext& m_ctx;
    Mode m_mode;
    QList<DropdownItem> m_items;
    QString m_current;
    QAbstractButton* m_button = nullptr;
    QLineEdit* m_field = nullptr;
    QCompleter* m_completer = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPointer<QFrame> m_popup;
    QPointer<QListWidget> m_list;
    QPointer<QLineEdit> m_search;
};
