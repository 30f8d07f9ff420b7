// The toolbar's display menu: window fitting, view style with the custom scale, scroll style
// with the edge-scroll zone, image quality, codec, resolution, virtual displays, cursor and
// display toggles and privacy mode. Every opening asks the engine and the menu model afresh.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class FFI;
class IconSubmenuButton;
class QWidget;
class WindowContext;

// `setFullscreen` is the toolbar's full-screen setter; fitting the window leaves full screen
// through it.
IconSubmenuButton* makeDisplayMenu(WindowContext& ctx, FFI& ffi, std::function<void(bool)> setFullscreen,
                                   QWidget* parent);
