// The address book's tag chip: one tag, selected or not, with its menu to rename, recolour or
// delete the tag where the book may be changed; the grid of chips the page and the dialogs show.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "common/window_clock.h"
#include "desktop/widgets/menu_entries.h"

class WindowContext;

// The address-book menus' look: accent 0xFF0071FF, rows 20 high, dividers 3.
MenuConfig abMenuConfig();
// A button entry whose label is the text in the menu's text style; a click closes the menu,
// then runs the action.
MenuEntryPtr getEntry(const QString& text, std::function<void()> action);

class AddressBookTag final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressBookTag)

public:
    // A click runs `tapped`; the owner keeps the selection and tells the chip.
    AddressBookTag(WindowContext& ctx, QString name, bool selected, bool showActionMenu, QWidget* parent = nullptr);
    ~AddressBookTag() override;

    const QString& name() const { return m_name; }
    bool isSelectedTag() const { return m_selected; }
    void setSelectedTag(bool selected);
    // The menu may open: allowed by the owner, and never for "Untagged".
    bool hasActionMenu() const;
    // The dot drawn before the label; none for "Untagged".
    std::optional<QColor> dotColor() const;
    QColor backgroundColor() const;
    QSize sizeHint() const override;
    // Room for the dot and a few characters: a longer name is cut with an ellipsis.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped(const QString& name);
    void menuShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor tagColor() const;
    void showMenu();
    void cancelLongPress();

    WindowContext& m_ctx;
    QString m_name;
    bool m_selected;
    bool m_showActionMenu;
    bool m_longPressed = false;
    // Where the pointer last went down, global; before any press the window's corner.
    std::optional<QPoint> m_pressGlobal;
    ClockTimerHandle m_longPress;
};

// Chips in wrapping rows, one per name, selected by `isSelected`; a tap is told by `tapped`.
class TagChipGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagChipGrid)

public:
    TagChipGrid(WindowContext& ctx, const QStringList& names, std::function<bool(const QString&)> isSelected,
                bool showActionMenu, QWidget* parent = nullptr);

    QList<AddressBookTag*> chips() const { return m_chips; }
    // Shows the selection as `isSelected` tells it now.
    void refreshSelection();

Q_SIGNALS:
    void tapped(const QString& name);

private:
    std::function<bool(const QString&)> m_isSelected;
    QList<AddressBookTag*> m_chips;
};
