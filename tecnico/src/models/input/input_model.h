// One session's keyboard, wheel, trackpad and relative-mouse input to the peer. The session
// bundle owns it; it reads the bundle only through InputBundle, which tolerates a bundle that
// is gone.
#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/observable.h"
#include "common/window_clock.h"
#include "models/input/mouse_input.h"
#include "models/input/mouse_message.h"
#include "models/input/relative_mouse_model.h"
#include "models/key_event.h"
#include "models/key_modifiers.h"

class QKeyEvent;
class HardwareKeyboard;
class LocalUiShortcutDispatcher;
class WindowContext;

// What the input model reads of its session bundle.
class InputBundle {
public:
    virtual ~InputBundle() = default;
    // The bundle was closed (its dialogs and shortcuts then do nothing).
    virtual bool isClosed() const = 0;
    virtual QString peerId() const = 0;
    // The peer grants keyboard and mouse control.
    virtual bool keyboardPerm() const = 0;
    virtual bool viewOnly() const = 0;
    virtual bool showMyCursor() const = 0;
    virtual bool isViewCamera() const = 0;
    // Nothing when the bundle is gone.
    virtual std::optional<QString> peerPlatform() const = 0;
    // "" when the bundle is gone or the version is unknown.
    virtual QString peerVersion() const = 0;
    virtual void onShortcutTriggered(const QString& action) = 0;

    // The pointer path's geometry: the canvas snapshot and its ratio, the view's offset in the
    // window, scrolling under the pointer, the shown displays' rectangle and the cursor model.
    // Without a bundle: a default canvas, no displays, no cursor model, nothing scrolls.
    virtual CanvasCoords canvas() const { return {}; }
    virtual double devicePixelRatio() const { return 1.0; }
    virtual QPointF viewOffsetInWindow() const { return {}; }
    virtual bool useEdgeScroll() const { return false; }
    virtual void edgeScrollMouse(double /*x*/, double /*y*/) {}
    virtual void moveDesktopMouse(double /*x*/, double /*y*/) {}
    virtual void updateLocalCursor() {}
    virtual std::optional<QRectF> displaysRect() const { return std::nullopt; }
    virtual CursorModel* cursorModel() const { return nullptr; }
};

class InputModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputModel)

public:
    static inline const QString kInputSource2 = QStringLiteral("Input source 2");
    static constexpr int kHidTapMs = 100;
    static constexpr int kGuiLeft = 0x700E3;
    static constexpr int kGuiRight = 0x700E7;

    InputModel(WindowContext& ctx, QUuid sessionId, std::shared_ptr<InputBundle> bundle,
               std::shared_ptr<RelativeMouseWindow> relativeWindow = {}, QObject* parent = nullptr);
    ~InputModel() override;

    const QUuid sessionId;
    // The session's keyboard mode as last read from the engine.
    QString keyboardMode;
    // shift, ctrl, alt, command and the key-ups to replay.
    KeyModifiers modifiers;
    QPointF trackpadLastAxis;
    bool stopFling = true;
    bool flingActive = false;
    ClockTimerHandle flingTimer;
    int trackpadSpeed = 100;
    double trackpadSpeedInner = 1.0;
    QPointF trackpadRemainder;
    double relativeCarryX = 0;
    double relativeCarryY = 0;
    double lastScale = 1.0;
    bool isPointerInsideImage = false;
    // Monotonic microseconds of the last wheel event; none since entering or leaving.
    std::optional<qint64> lastWheelTime;
    ObservableBool relativeMouseMode;
    // Set by the remote page; run whenever relative mode goes off.
    std::function<void()> cancelPointerLockCenterDebounce;
    // Cleared by the toolbar while it asks for keyboard-input consent.
    bool keyInputAllowed = true;

    bool keyboardPerm() const;
    bool isViewOnly() const;
    bool showMyCursor() const;
    bool isViewCamera() const;
    std::optional<QString> peerPlatform() const;
    QString peerVersion() const;

    // The remote page's door for the toolkit's key events: the window's keyboard follows them.
    void handleToolkitKeyEvent(const QKeyEvent& event);
    // Always handled.
    bool handleKeyEvent(const UiKeyEvent& event);
    void newKeyboardMode(const QString& character, int usbHid, bool down);
    QCoro::Task<void> updateKeyboardMode();
    QCoro::Task<void> tapHidKey(int usbHid);
    QCoro::Task<void> onMobilePower();
    QCoro::Task<void> onMobileVolumeUp();
    QCoro::Task<void> onMobileVolumeDown();
    // Android navigation: buttons of the peer's mouse.
    QCoro::Task<void> onMobileBack() { return m_mouse->onMobileBack(); }
    QCoro::Task<void> onMobileHome() { return m_mouse->onMobileHome(); }
    QCoro::Task<void> onMobileApps() { return m_mouse->onMobileApps(); }
    void enterOrLeave(bool enter);
    void resetModifiers();
    MouseMessage modify(MouseMessage message) const;
    LocalUiShortcutDispatcher& localShortcuts();

    // Wheel and trackpad.
    void onPointerSignalImage(QPointF scrollDelta);
    QCoro::Task<void> updateTrackpadSpeed();
    void onPointerPanZoomStart(QPointF position);
    void onPointerPanZoomUpdate(QPointF panDelta, double scale);
    void onPointerPanZoomEnd(QPointF position);
    void scheduleFling(double x, double y);
    // Stops a running fling at once; no step follows.
    void waitLastFlingDone();
    void handlePointerEvent(const QString& type, QPointF point);

    // Relative mouse mode.
    RelativeMouseModel& relativeMouse() { return *m_relativeMouse; }
    bool setRelativeMouseMode(bool on) { return m_relativeMouse->setRelativeMouseMode(on); }
    void toggleRelativeMouseMode() { m_relativeMouse->toggleRelativeMouseMode(); }
    bool isRelativeMouseModeSupported() const { return m_relativeMouse->isSupported(); }
    QCoro::Task<void> updatePointerLockCenter() { return m_relativeMouse->updatePointerLockCenter(); }
    void onWindowFocus() { m_relativeMouse->onWindowFocus(); }
    void onWindowBlur() { m_relativeMouse->onWindowBlur(); }
    void updateImageWidgetSize(QSizeF size) { m_relativeMouse->updateImageWidgetSize(size); }
    // The engine asked to leave: every modifier released on the peer, then off.
    void exitRelativeMouseModeWithKeyRelease();
    void disposeRelativeMouseMode();
    void disposeSideButtonTracking() { m_mouse->disposeSideButtonTracking(); }
    QCoro::Task<void> sendMobileRelativeMouseMove(double dx, double dy);

    // The pointer path: the remote page's pointer handlers, button taps, absolute moves and
    // wheel steps, the mapping to the peer's displays.
    MouseInput& mouse() { return *m_mouse; }
    void onPointDownImage(const PointerEvent& e) { m_mouse->onPointDownImage(e); }
    void onPointUpImage(const PointerEvent& e) { m_mouse->onPointUpImage(e); }
    void onPointMoveImage(const PointerEvent& e) { m_mouse->onPointMoveImage(e); }
    void onPointHoverImage(const PointerEvent& e) { m_mouse->onPointHoverImage(e); }
    void tryMoveEdgeOnExit(QPointF position) { m_mouse->tryMoveEdgeOnExit(position); }
    void refreshMousePos() { m_mouse->refreshMousePos(); }
    QCoro::Task<void> moveMouse(double x, double y) { return m_mouse->moveMouse(x, y); }

private:
    class PointerSide;
    bool inputSourceIs2() const;
    void tryDispatchUiShortcut(const UiKeyEvent& event);
    void sendStep(const QString& type, QPoint step);
    void sendPointer(const QString& json);
    void flingStep(double x, double y);

    WindowContext& m_ctx;
    std::shared_ptr<InputBundle> m_bundle;
    HardwareKeyboard& m_keyboard;
    std::unique_ptr<LocalUiShortcutDispatcher> m_localShortcuts;
    std::unique_ptr<RelativeMouseModel> m_relativeMouse;
    std::unique_ptr<MouseInput> m_mouse;
    QMetaObject::Connection m_relativeModeWorker;
};
