// The building blocks of the session toolbar: its theme, the rounded icon button, the button
// that opens a dropdown, and the dropdown entries (plain, check, radio, nested submenu, divider,
// custom row). While the user works in a dropdown, the entries keep the session's idea of where
// the local pointer is: hovering records the position, activating resends it to the peer.
#pragma once

#include <QColor>
#include <QMargins>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <functional>
#include <variant>
#include <vector>

#include "common/fixed_colors.h"

class FFI;
class WindowContext;

namespace toolbar_theme {

inline const QColor kAccent(fixed_colors::kToolbarAccent);
inline const QColor kAccentHover(fixed_colors::kAccent);
inline const QColor kInactive(fixed_colors::kToolbarInactive);
inline const QColor kHoverInactive(fixed_colors::kToolbarHoverInactive);
inline constexpr int kMenuBorderRadius = 5;
inline constexpr QMargins kMenuPadding{4, 12, 4, 12};
inline constexpr int kDividerSpaceToAction = 8;
inline constexpr int kButtonRadius = 8;
inline constexpr int kButtonSize = 32;

QColor borderColor(const QWidget* w);
QColor dividerColor(const QWidget* w);
// The dropdown surface: a 1 px side in the border colour, rounded, padded; an entry that does
// nothing now in the theme's disabled text colour.
QString defaultMenuStyle(const QWidget* w);

} // namespace toolbar_theme

// Resends the input model's last pointer position to the peer as a plain move, so the remote
// cursor is where the user left it before the menu.
void menuDismissCallback(FFI* ffi);

struct ToolbarMenuEntry;

// A plain entry; without an action it is shown disabled.
struct ToolbarMenuButton {
    QString label;
    std::function<void()> onPressed;
    QIcon trailingIcon{};
};

// A check entry showing `value`; without a handler it cannot be toggled.
struct CkbMenuButton {
    QString label;
    bool value = false;
    std::function<void(bool)> onChanged;
};

// A radio entry, selected when `value` equals `groupValue`. One that does not close on
// activation leaves the pointer alone and its dropdown open.
struct RdoMenuButton {
    QString label;
    QString value;
    QString groupValue;
    std::function<void(const QString&)> onChanged;
    bool closeOnActivate = true;
    // Shown as it is but not to be chosen now (its dropdown may enable it while open).
    bool enabled = true;
};

struct SubmenuButton {
    QString label;
    std::vector<ToolbarMenuEntry> entries;
};

struct MenuDivider {};

// A row of its own (a slider, a line of buttons).
struct MenuWidgetEntry {
    std::function<QWidget*(QWidget* parent)> factory;
};

struct ToolbarMenuEntry {
    std::variant<ToolbarMenuButton, CkbMenuButton, RdoMenuButton, SubmenuButton, MenuDivider, MenuWidgetEntry> kind;
};

// A toolbar dropdown: a menu opened with popup(), never exec(). It records the pointer's window
// position while it hovers an entry, and triggers the entries that keep it open on release
// without closing.
class ToolbarDropdown final : public QMenu {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarDropdown)

public:
    // `anchor` is a widget of the session window: positions are recorded in its window.
    ToolbarDropdown(FFI* ffi, QWidget* anchor, QWidget* parent = nullptr);

    // Replaces the entries (the dropdown may be open).
    void setEntries(const std::vector<ToolbarMenuEntry>& entries);
    // Rules added after the default look, which is taken again from the theme at each opening.
    void setExtraStyle(const QString& styleSheet);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addEntry(const ToolbarMenuEntry& entry);
    void trackPointer(QPointF globalPosition);
    bool triggerKeepingOpen(QAction* action);
    void restyle();

    QPointer<FFI> m_ffi;
    QPointer<QWidget> m_anchor;
    QString m_extraStyle;
};

// The rounded icon button of the toolbar row: a square of `color` (hover colour while hovered)
// with a picture tinted white.
class IconMenuButton : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconMenuButton)

public:
    struct Look {
        QString asset;
        QPixmap picture{};
        QString tooltip;
        QColor color = toolbar_theme::kAccent;
        QColor hoverColor = toolbar_theme::kAccentHover;
        int width = toolbar_theme::kButtonSize;
        int hMargin = 2;
        int vMargin = 6;
        // A tooltip composed of translated parts is shown as it is.
        bool translateTooltip = true;
        // Clockwise quarter turns of the whole button (a vertical toolbar turns its monitor menu).
        int quarterTurns = 0;
    };

    IconMenuButton(WindowContext& ctx, QWidget* parent = nullptr);
    // The tooltip is a text key, translated here.
    void setLook(const Look& look);
    const Look& look() const { return m_look; }
    bool hovering() const { return m_hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QRect square() const;

    WindowContext& m_ctx;

private:
    Look m_look;
    bool m_hovering = false;
};

// A toolbar button that opens a dropdown, filled anew from `entries` each time it opens.
class IconSubmenuButton final : public IconMenuButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconSubmenuButton)

public:
    using Entries = std::function<std::vector<ToolbarMenuEntry>(IconSubmenuButton& button)>;
    // Entries that need the engine's answers: the dropdown opens once they are built, and an
    // open one is refilled in place.
    using AsyncEntries = std::function<QCoro::Task<std::vector<ToolbarMenuEntry>>(QPointer<IconSubmenuButton> button)>;

    IconSubmenuButton(WindowContext& ctx, FFI* ffi, const QString& tooltip, Entries entries, QWidget* parent = nullptr);
    IconSubmenuButton(WindowContext& ctx, FFI* ffi, const QString& tooltip, AsyncEntries entries,
                      QWidget* parent = nullptr);

    void setPicture(const QString& asset, const QPixmap& picture = {}, int width = toolbar_theme::kButtonSize);
    // Rules added after the dropdown's default look.
    void setMenuStyle(const QString& styleSheet);
    // Opens the dropdown under the button.
    void openMenu();
    // Builds the open dropdown's entries again in place (an entry's value changed).
    void refill();
    ToolbarDropdown* dropdown() const { return m_menu; }

    // Where the dropdown opens, in global coordinates.
    QPoint dropdownPosition() const;

private:
    IconSubmenuButton(WindowContext& ctx, FFI* ffi, const QString& tooltip, Entries entries, AsyncEntries asyncEntries,
                      QWidget* parent);
    void fill();
    QCoro::Task<void> fillAsync();

    QPointer<FFI> m_ffi;
    Entries m_entries;
    AsyncEntries m_asyncEntries;
    ToolbarDropdown* m_menu = nullptr;
    int m_fillGeneration = 0;
    // A press asked for the dropdown: whichever build ends last opens it, also a refill that
    // overtook the press's own.
    bool m_popupWanted = false;
};
