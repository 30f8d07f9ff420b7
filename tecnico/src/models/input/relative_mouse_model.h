// Relative mouse mode: the session sends movement deltas instead of positions while the local
// cursor stays clipped to the remote image and is moved back to its centre near the edges.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/window_clock.h"
#include "models/input/mouse_message.h"
#include "models/input/relative_mouse_accumulator.h"
#include "models/key_event.h"

class ObservableBool;
class WindowContext;

// What relative mode needs of its window: the multi-window id, the window's outer frame and the
// first view in physical pixels, and toasts. Tests put a fake in its place.
class RelativeMouseWindow {
public:
    struct View {
        double devicePixelRatio = 1.0;
        QSizeF physicalSize;
    };

    virtual ~RelativeMouseWindow() = default;
    // None in the main window.
    virtual std::optional<int> windowId() = 0;
    virtual std::optional<QRect> frame(int windowId) = 0;
    virtual std::optional<View> firstView() = 0;
    // `centered`: in the middle of the window, else at the toasts' usual place.
    virtual void toast(const QString& text, bool centered) = 0;

    static std::shared_ptr<RelativeMouseWindow> of(WindowContext& ctx);
};

class RelativeMouseModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelativeMouseModel)

public:
    // Movement is sent at most once per kFlushMs.
    static constexpr int kFlushMs = 16;
    static constexpr int kToggleDebounceMs = 150;
    static constexpr int kRecenterAttempts = 3;
    static constexpr int kRecenterRetryMs = 100;

    struct Accessors {
        std::function<bool()> keyboardPerm;
        std::function<bool()> isViewCamera;
        std::function<std::optional<QString>()> peerPlatform;
        std::function<QString()> peerVersion;
        std::function<MouseMessage(MouseMessage)> modifyMouseMessage;
        std::function<bool()> pointerInsideImage;
        std::function<void(bool)> setPointerInsideImage;
    };

    // `enabled` is the input model's observable; it outlives this model.
    RelativeMouseModel(WindowContext& ctx, QUuid sessionId, ObservableBool& enabled, Accessors accessors,
                       std::shared_ptr<RelativeMouseWindow> window = {}, QObject* parent = nullptr);
    ~RelativeMouseModel() override;

    const QUuid sessionId;
    // Run whenever the mode is switched off.
    std::function<void()> onDisabled;

    bool enabled() const;
    bool isSupported() const;
    // On: answers whether the request was accepted; the mode comes on later. Off: always true.
    bool setRelativeMouseMode(bool on);
    // Requests closer than 150 ms to the last accepted one are ignored.
    void toggleRelativeMouseMode();
    QCoro::Task<void> updatePointerLockCenter();
    void updateImageWidgetSize(QSizeF size);
    // The image region's top-left in the window: the event's window position minus its local one.
    void updatePointerRegionTopLeftGlobal(QPointF windowPosition, QPointF localPosition);
    // Whether relative mode took the move (position local to the image region).
    bool handleRelativeMouseMove(QPointF localPosition);
    void sendRelativeMouseMove(double dx, double dy);
    // "mousedown" or "mouseup" with a single-button mask.
    QCoro::Task<void> sendRelativeMouseButton(QString type, int buttons);
    // The Ctrl+Alt exit: consumed when it turned the mode off.
    bool handleKeyEvent(const UiKeyEvent& event, bool alt, bool command, bool ctrl);
    void onEnterOrLeaveImage(bool entered);
    void onWindowFocus();
    void onWindowBlur();
    // Turns the mode off for good.
    void dispose();

    // For the clip and centre, in physical screen pixels; none until computed.
    std::optional<QPointF> pointerLockCenter() const { return m_pointerLockCenter; }
    bool cursorClipActive() const { return m_cursorClipActive; }

private:
    struct SendOptions {
        bool bypassKeyboardPerm = false;
        bool disableRelativeOnError = true;
    };

    void completeEnable();
    void applyCursorClipForFrame(const QRect& frame);
    void releaseCursorClip();
    void ensurePointerLockEngaged();
    QCoro::Task<void> updateCenterThenRecenter();
    QCoro::Task<void> enableChain(int request);
    QCoro::Task<void> engageChain();
    QCoro::Task<void> flushPendingDelta();
    QCoro::Task<void> recenterMouse();
    QCoro::Task<bool> sendMouseMessageToSession(MouseMessage message, SendOptions options);
    void sendDetached(MouseMessage message, SendOptions options, const QString& failurePrefix);
    void recenterIfNearEdge();
    void resetState();
    void performCleanupCore();
    void disableWithCleanup();
    void setPointerInside(bool inside);
    bool pointerInside() const;

    WindowContext& m_ctx;
    ObservableBool& m_enabled;
    Accessors m_accessors;
    std::shared_ptr<RelativeMouseWindow> m_window;
    RelativeMouseAccumulator m_accumulator;
    std::optional<QSizeF> m_imageRegionSize;
    std::optional<QPointF> m_imageCenterLocal;
    std::optional<QPointF> m_pointerLockCenter;
    std::optional<QPointF> m_pointerRegionTopLeftGlobal;
    std::optional<QPointF> m_lastPointerPosition;
    bool m_cursorClipActive = false;
    bool m_recenterInProgress = false;
    int m_enableRequestCount = 0;
    int m_pendingDx = 0;
    int m_pendingDy = 0;
    ClockTimerHandle m_flushTimer;
    std::optional<QDateTime> m_lastToggleTime;
    bool m_skipNextMove = false;
    bool m_disposed = false;
};

// Markers and messages of relative mode, before the held modifiers are added.
namespace relative_mouse {
MouseMessage enableMarker();
MouseMessage offMarker();
MouseMessage movement(int dx, int dy);
// Nothing for a type other than "mousedown"/"mouseup" or a mask of other than one button.
std::optional<MouseMessage> button(const QString& type, int buttons);
// A tenth of the region's shorter side, within 20..100 logical pixels.
double edgeThreshold(QSizeF region);
// Strictly closer to an edge than the threshold.
bool nearEdge(QPointF position, QSizeF region);
} // namespace relative_mouse
