// Fitting a remote-desktop window to its remote display: the window is resized and moved so the
// display, at the session's current scale, fills the view with no margin and no scroll bars.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "utils/local_screens.h"

class FFI;
class QWidget;

// Everything the fitted frame depends on. Frames and the work area are physical pixels; the
// view, the extras and the display are logical pixels.
struct WindowFitInput {
    QRectF windowFrame;
    QSizeF viewSize;
    // The screen's physical pixels per logical pixel.
    double screenScale = 1.0;
    QRectF workArea;
    // What the page adds around the remote image inside the view.
    QSizeF canvasExtras;
    QSizeF displaySize{1080, 720};
    double canvasScale = 1.0;
    // The menu's test in full screen: a fixed decoration instead of the measured one.
    std::optional<QSizeF> assumedDecoration;
};

inline constexpr double kMinFittedSide = 300;
inline constexpr double kDecorationTolerance = -0.1;
// In full screen the menu assumes this decoration and the tab bar as the only extra.
inline constexpr QSizeF kFullscreenDecoration{16, 9};
inline constexpr QSizeF kFullscreenCanvasExtras{0, 28};
inline constexpr int kLeaveFullscreenWaitMs = 700;

// The fitted frame, or none when it would be smaller than 300 on a side, larger than the work
// area, or the measured decoration is negative. Centred on the old frame, then pulled into the
// work area: left and top first, right and bottom last.
std::optional<QRectF> adjustedWindowFrame(const WindowFitInput& in);

class ScreenAdjustor final {
public:
    // `leaveFullscreen` takes this window out of full screen.
    ScreenAdjustor(FFI& ffi, std::function<void()> leaveFullscreen);

    // The screen that holds this window; none when the window is hidden.
    std::optional<LocalScreen> updateScreen();
    const std::optional<LocalScreen>& currentScreen() const { return m_screen; }
    // Only in the original view style, with one remote tab, and when the fitted frame exists.
    QCoro::Task<bool> isWindowCanBeAdjusted(QPointer<QWidget> view);
    // Leaves full screen, waits for it, measures and sets the frame.
    QCoro::Task<void> doAdjustWindow(QPointer<QWidget> view);
    std::optional<bool> isWindowMaximized() const;
    bool isFullscreen() const;

private:
    std::optional<QRectF> adjustedFrame(QSizeF viewSize, bool forMenu) const;

    QPointer<FFI> m_ffi;
    std::function<void()> m_leaveFullscreen;
    std::optional<LocalScreen> m_screen;
};
