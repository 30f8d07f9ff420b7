// The session's own shortcut actions, registered in its ShortcutModel once its first image
// has come, and the two window services they ask about the peer.
#pragma once

#include <QString>

class DesktopTabController;
class FFI;
class ToolbarState;
class WindowContext;

// Registers the session's 22 actions in its shortcut model; the tab actions need the window's
// tab controller, the toolbar's hide and pin actions its toolbar state.
void registerSessionShortcutActions(FFI& ffi, DesktopTabController* tabController = nullptr,
                                    ToolbarState* toolbarState = nullptr);

// Switching displays keeps privacy mode `implKey` for this peer: Mac OS, or Windows from 1.4.8
// with a mode-1 implementation.
bool allowDisplaySwitchInPrivacyMode(WindowContext& ctx, const QString& platform, const QString& version,
                                     const QString& implKey);
// Privacy mode on this peer refuses switching displays.
bool privacyBlocksDisplaySwitch(FFI& ffi);
// Opens `display` (-1: all): in a tab or window of its own for a multi-UI peer whose session
// shows displays as individual windows, else in the session's own tab.
void openSessionDisplay(FFI& ffi, int display, bool updateCursorPos = true);
// An installed Windows peer with either virtual-display driver.
bool showVirtualDisplayMenu(const FFI& ffi);
