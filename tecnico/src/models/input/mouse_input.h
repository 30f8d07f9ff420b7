// One session's mouse input to the peer: the pointer handlers of the remote page, the button
// bookkeeping, the mapping from a window position to the peer's displays (also across other
// remote-desktop windows during a drag), the protection against fighting the peer's own mouse,
// and the button taps, absolute moves and wheel steps other parts send.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "models/input/mouse_message.h"
#include "models/input/pointer_mapping.h"
#include "models/input/remote_mapping.h"
#include "models/remote_window_coords.h"

class CursorModel;
class WindowContext;

// What the pointer path reads and moves of its session bundle; every answer tolerates a bundle
// that is gone.
class MouseBundle {
public:
    virtual ~MouseBundle() = default;
    virtual bool isViewCamera() const = 0;
    virtual bool viewOnly() const = 0;
    virtual bool showMyCursor() const = 0;
    // The peer grants keyboard and mouse control.
    virtual bool keyboardPerm() const = 0;
    virtual QString peerId() const = 0;
    virtual QString peerPlatform() const = 0;
    // "" when unknown.
    virtual QString peerVersion() const = 0;
    virtual MouseMessage modify(MouseMessage message) const = 0;
    // The canvas: its snapshot, the view's offset in the window, scrolling under the pointer.
    virtual CanvasCoords canvas() const = 0;
    virtual double devicePixelRatio() const = 0;
    virtual QPointF viewOffsetInWindow() const = 0;
    virtual bool useEdgeScroll() const = 0;
    virtual void edgeScrollMouse(double x, double y) = 0;
    virtual void moveDesktopMouse(double x, double y) = 0;
    virtual void updateLocalCursor() = 0;
    // The shown displays' bounding rectangle.
    virtual std::optional<QRectF> displaysRect() const = 0;
    virtual CursorModel* cursorModel() const = 0;
    // Relative mouse mode: on, and its hooks (region origin from a window and a view position,
    // buttons, moves it consumes at a view position).
    virtual bool relativeModeOn() const { return false; }
    virtual void updatePointerRegionTopLeftGlobal(QPointF /*window*/, QPointF /*local*/) {}
    virtual void sendRelativeMouseButton(const MouseEvent& /*event*/) {}
    virtual bool handleRelativeMouseMove(QPointF /*local*/) { return false; }
    // A pointer down or hover: the trackpad's fling stops.
    virtual void stopFling() {}
};

// A pointer event of the session view: its kind ("mouse", "touch", ...), position in the window
// (logical pixels) and button mask.
struct PointerEvent {
    QString kind;
    QPointF position;
    int buttons = 0;
};

class MouseInput final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MouseInput)

public:
    static constexpr int kProtectionJump = 12;
    static constexpr int kMobileAppsHoldMs = 500;

    MouseInput(WindowContext& ctx, QUuid sessionId, std::shared_ptr<MouseBundle> bundle, QObject* parent = nullptr);

    int lastButtons = 0;
    int pressedButtons = 0;
    QPointF lastMousePos;
    bool moveSeen = false;
    bool isPhysicalMouse = false;
    bool pointerDownOnImage = false;
    std::optional<QRectF> remoteWindowFrame;
    QList<RemoteWindowCoords> remoteWindowCoords;

    void onPointDownImage(const PointerEvent& e);
    void onPointUpImage(const PointerEvent& e);
    void onPointMoveImage(const PointerEvent& e);
    void onPointHoverImage(const PointerEvent& e);

    // The message sent (not awaited), or nothing.
    std::optional<MouseMessage> handleMouse(const MouseEvent& event, QPointF position, bool edgeScroll = false,
                                            bool moveCanvas = true, bool onExit = false);
    std::optional<MouseMessage> processEventToPeer(MouseEvent event, QPointF position, bool edgeScroll = false,
                                                   bool moveCanvas = true, bool onExit = false);
    std::optional<QPointF> handlePointerDevicePos(const QString& kind, bool isMove, const QString& type, double x,
                                                  double y, int buttons = 1, bool edgeScroll = false,
                                                  bool moveCanvas = true, bool onExit = false);
    void tryMoveEdgeOnExit(QPointF position);
    void refreshMousePos();

    QCoro::Task<void> sendMouse(QString type, MouseButtons button);
    QCoro::Task<void> tap(MouseButtons button);
    QCoro::Task<void> tapDown(MouseButtons button);
    QCoro::Task<void> tapUp(MouseButtons button);
    QCoro::Task<void> moveMouse(double x, double y);
    QCoro::Task<void> scroll(int y);
    QCoro::Task<void> onMobileHome();
    QCoro::Task<void> onMobileApps();
    QCoro::Task<void> onMobileBack();
    // No side button is ever held here, so there is nothing to release.
    void disposeSideButtonTracking() {}

    // Blocked while the peer moves its own mouse, and after that until a jump of more than
    // kProtectionJump pixels; the touch path asks it too.
    bool _checkPeerControlProtected(QPointF p);

    // The other remote-desktop windows from the main window, each with its offset from this
    // window's frame; this window's frame, or nothing (nothing collected) when it cannot be read.
    QCoro::Task<std::optional<QRectF>> fillRemoteCoordsAndGetCurFrame(QList<RemoteWindowCoords>* list);

private:
    bool viewOnlyGate() const;
    // The relative model takes the event's region origin.
    void updateRegion(const PointerEvent& e);
    MouseEvent mouseEvent(const PointerEvent& e, const QString& type);
    QCoro::Task<void> _sendMouseUnchecked(QString type, MouseButtons button);
    void send(const MouseMessage& message);
    QCoro::Task<void> collectOtherWindows();

    WindowContext& m_ctx;
    QUuid m_sessionId;
    std::shared_ptr<MouseBundle> m_bundle;
};

// The other remote-desktop windows' coordinates, asked of the main window; nothing when one of
// them cannot be read.
QCoro::Task<std::optional<QList<RemoteWindowCoords>>> getOtherRemoteWindowCoordsFromMain(WindowContext& ctx);
