// The toolbar's display choosers: the monitor menu (a dropdown whose icon maps the peer's
// display layout, or one button per display on the toolbar) and the two buttons that step to
// the next display, on the row and on the collapsed show/hide bar. They keep no state: each
// refresh rebuilds them from the session and the options.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "desktop/widgets/remote_toolbar_buttons.h"
#include "models/toolbar_docking.h"

class FFI;
class IconMenuButton;
class IconSubmenuButton;
class QBoxLayout;
class WindowContext;
struct MonitorMap;

// Chooses display `index` (-1: all); `inDropdown` resends the pointer first.
void onMonitorPressed(FFI& ffi, int index, bool inDropdown);
// Privacy mode lets this peer switch displays (always when it is off).
bool monitorSwitchAllowed(FFI& ffi);

// The layout map: each display's box, the current one filled with `fill`.
QPixmap monitorMapPicture(const MonitorMap& map, int current, const QColor& fill, qreal devicePixelRatio);

class MonitorMenu final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MonitorMenu)

public:
    MonitorMenu(WindowContext& ctx, FFI& ffi, QWidget* parent = nullptr);

    // Shown or hidden, and turned for a vertical edge.
    void refresh(ToolbarEdge edge);
    IconSubmenuButton* dropdownButton() const { return m_dropdown; }

private:
    void clearButtons();

    WindowContext& m_ctx;
    QPointer<FFI> m_ffi;
    QBoxLayout* m_layout = nullptr;
    IconSubmenuButton* m_dropdown = nullptr;
    QList<IconMenuButton*> m_buttons;
};

// The display switch button of the toolbar row.
class MainMonitorSwitchButton final : public IconMenuButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainMonitorSwitchButton)

public:
    MainMonitorSwitchButton(WindowContext& ctx, FFI& ffi, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<FFI> m_ffi;
};

// The small one on the collapsed show/hide bar.
class MinimizedMonitorSwitchButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MinimizedMonitorSwitchButton)

public:
    MinimizedMonitorSwitchButton(WindowContext& ctx, FFI& ffi, QWidget* parent = nullptr);
    void refresh(bool collapsed);

private:
    WindowContext& m_ctx;
    QPointer<FFI> m_ffi;
};
