/*
 * Fits a window to its remote display, working in physical pixels. adjustedWindowFrame is pure
 * arithmetic. It keeps the decoration the frame adds around the view and sizes the frame for the
 * scaled display plus the page's extras. It then centres the frame on the old one and pulls it
 * into the work area. ScreenAdjustor feeds it: updateScreen picks and caches the screen under the
 * window, and adjustedFrame needs that cache and converts between logical and physical pixels.
 * Both coroutines call updateScreen before adjustedFrame; the adjusting one does so again after
 * leaving full screen.
 */
#include "models/screen_adjustor.h"

#include <QLoggingCategory>
#include <QWidget>

#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

Q_LOGGING_CATEGORY(lcScreenAdjustor, "ondaro.session.fit")

std::optional<QRectF> adjustedWindowFrame(const WindowFitInput& in)
{
    const double s = in.screenScale;
    // Without an assumed decoration, it is measured as what the frame adds around the scaled view.
    // At scale 1, an 800x600 frame around a 790x570 view gives 10x30.
    const QSizeF deco = in.assumedDecoration.value_or(
        QSizeF(in.windowFrame.width() - in.viewSize.width() * s, in.windowFrame.height() - in.viewSize.height() * s));
    // A decoration below the tolerance means the view is larger than its frame, so no fit is
    // tried.
    if (deco.width() < kDecorationTolerance || deco.height() < kDecorationTolerance) {
        return std::nullopt;
    }
    // Example at scale 1: a 1080x720 display, canvas scale 1, extras of 2x30 and a 10x30
    // decoration give 1092x780.
    const double w = (in.displaySize.width() * in.canvasScale + in.canvasExtras.width()) * s + deco.width();
    const double h = (in.displaySize.height() * in.canvasScale + in.canvasExtras.height()) * s + deco.height();
    if (w < kMinFittedSide || h < kMinFittedSide || w > in.workArea.width() || h > in.workArea.height()) {
        return std::nullopt;
    }
    const QRectF& work = in.workArea;
    // Centred on the old frame: left 100, width 800 and w 1092 give 100 + (800 - 1092) / 2 = -46,
    // which the clamp below raises to a work-area left of 0.
    double left = in.windowFrame.left() + (in.windowFrame.width() - w) / 2;
    double top = in.windowFrame.top() + (in.windowFrame.height() - h) / 2;
    if (left < work.left()) {
        left = work.left();
    }
    if (top < work.top()) {
        top = work.top();
    }
    // QRectF's right() is left + width: the work area's far edges.
    if (left + w > work.right()) {
        left = work.right() - w;
    }
    // The right and bottom pulls run last. The size check above keeps w and h within the work
    // area, so these pulls never push the frame past its left or top edge.
    if (top + h > work.bottom()) {
        top = work.bottom() - h;
    }
    return QRectF(left, top, w, h);
}

namespace {

// The view of the context, else the first one of the application.
QWidget* viewOf(const QPointer<QWidget>& view)
{
    // The top-level window holding the view, or null once the QPointer has lost the view.
    return view ? view->window() : nullptr;
}

} // namespace

ScreenAdjustor::ScreenAdjustor(FFI& ffi, std::function<void()> leaveFullscreen)
    : m_ffi(&ffi)
    , m_leaveFullscreen(std::move(leaveFullscreen))
{
}

std::optional<LocalScreen> ScreenAdjustor::updateScreen()
{
    // Cleared first, so every early return and a failed search leave no screen for adjustedFrame
    // to use.
    m_screen.reset();
    if (!m_ffi) {
        return m_screen;
    }
    StateGlobal& sg = m_ffi->context().stateGlobal();
    const std::optional<QRect> frame = sg.windowOperations().frame(sg.windowId());
    if (!frame) {
        qCDebug(lcScreenAdjustor).noquote() << QStringLiteral("Failed to get current window screen: the window is hidden");
        return m_screen;
    }
    // The screen holding the window's middle, else the one it overlaps most.
    double best = 0;
    // The first screen holding the centre ends the search, even if an earlier screen overlapped
    // more. Otherwise the largest overlap seen so far wins, and with no positive overlap no screen
    // is chosen.
    for (const LocalScreen& screen : localScreens()) {
        if (screen.frame.contains(QRectF(*frame).center())) {
            m_screen = screen;
            break;
        }
        const QRectF overlap = screen.frame.intersected(QRectF(*frame));
        if (overlap.width() * overlap.height() > best) {
            best = overlap.width() * overlap.height();
            m_screen = screen;
        }
    }
    if (!m_screen) {
        qCDebug(lcScreenAdjustor).noquote() << QStringLiteral("Failed to get current window screen: no screen holds it");
    }
    return m_screen;
}

bool ScreenAdjustor::isFullscreen() const
{
    // False when the bundle is gone.
    return m_ffi && m_ffi->context().stateGlobal().fullscreen();
}

std::optional<bool> ScreenAdjustor::isWindowMaximized() const
{
    if (!m_ffi) {
        return std::nullopt;
    }
    StateGlobal& sg = m_ffi->context().stateGlobal();
    return sg.windowOperations().isMaximized(sg.windowId());
}

std::optional<QRectF> ScreenAdjustor::adjustedFrame(QSizeF viewSize, bool forMenu) const
{
    // Requires updateScreen to have found a screen first.
    if (!m_screen || !m_ffi) {
        return std::nullopt;
    }
    StateGlobal& sg = m_ffi->context().stateGlobal();
    const std::optional<QRect> frame = sg.windowOperations().frame(sg.windowId());
    if (!frame) {
        qCDebug(lcScreenAdjustor).noquote()
            << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(sg.windowId());
        return std::nullopt;
    }
    // The window system speaks logical pixels: frames and the work area are turned into
    // physical ones for the arithmetic, and the result back.
    const double s = m_screen->scaleFactor > 0 ? m_screen->scaleFactor : 1.0;
    // Scales position and size alike. At s = 1.5, a logical frame at 100,40 of 800x600 becomes
    // 150,60 of 1200x900.
    const auto physical = [s](const QRectF& r) { return QRectF(r.topLeft() * s, r.size() * s); };
    const CanvasModel& canvas = m_ffi->canvasModel;
    // Only the menu's check made while in full screen uses the fixed decoration and extras. The
    // adjusting path has already left full screen and measures both.
    const bool assumed = forMenu && sg.fullscreen();
    WindowFitInput in;
    in.windowFrame = physical(QRectF(*frame));
    in.viewSize = viewSize;
    in.screenScale = s;
    in.workArea = physical(m_screen->visibleFrame);
    in.canvasExtras = assumed ? kFullscreenCanvasExtras
                              : QSizeF(sg.windowBorderWidth() + CanvasModel::rightToEdge(sg),
                                       CanvasModel::topToEdge(sg) + CanvasModel::bottomToEdge(sg));
    in.displaySize = QSizeF(canvas.getDisplayWidth(), canvas.getDisplayHeight());
    in.canvasScale = canvas.scale;
    if (assumed) {
        in.assumedDecoration = kFullscreenDecoration;
    }
    const std::optional<QRectF> fitted = adjustedWindowFrame(in);
    if (!fitted) {
        return std::nullopt;
    }
    // Back to logical pixels: a fitted 1500x900 at s = 1.5 is set as 1000x600.
    return QRectF(fitted->topLeft() / s, fitted->size() / s);
}

QCoro::Task<bool> ScreenAdjustor::isWindowCanBeAdjusted(QPointer<QWidget> view)
{
    QWidget* v = viewOf(view);
    if (!v || !m_ffi) {
        co_return false;
    }
    // Read before suspending, because the view may be gone once the engine answers.
    const QSizeF size = v->size();
    // The bundle is tracked across the await; if it is lost, the check ends with false.
    QPointer<FFI> ffi = m_ffi;
    const QString style = (co_await ffi->context().engine().sessionGetViewStyle(ffi->sessionId())).value_or(QString());
    if (!ffi || style != QLatin1String("original") || RemoteCountState::value(ffi->context()) != 1) {
        co_return false;
    }
    // Refreshes the cached screen that adjustedFrame reads.
    if (!updateScreen()) {
        co_return false;
    }
    co_return adjustedFrame(size, true).has_value();
}

QCoro::Task<void> ScreenAdjustor::doAdjustWindow(QPointer<QWidget> view)
{
    if (!viewOf(view) || !m_ffi || !updateScreen()) {
        co_return;
    }
    // Read before the callback, which is invoked whether or not the window is in full screen.
    const bool wasFullscreen = isFullscreen();
    if (m_leaveFullscreen) {
        m_leaveFullscreen();
    }
    QPointer<FFI> ffi = m_ffi;
    if (wasFullscreen) {
        // Waits for leaving full screen to settle, then measures the screen again, since the
        // window's frame may have changed in between.
        co_await ffi->context().clock().sleep(kLeaveFullscreenWaitMs);
        if (!ffi || !updateScreen()) {
            co_return;
        }
    }
    // Resolved again, because the wait may have outlived the view.
    QWidget* v = viewOf(view);
    if (!v) {
        co_return;
    }
    const std::optional<QRectF> frame = adjustedFrame(v->size(), false);
    if (!frame) {
        co_return;
    }
    StateGlobal& sg = ffi->context().stateGlobal();
    // toRect rounds the logical frame to whole pixels. The window is then recorded as not
    // maximised.
    sg.windowOperations().setFrame(sg.windowId(), frame->toRect());
    sg.setMaximized(false);
}
