// Touch and pen gestures over the remote screen, turned into the peer's mouse: a tap clicks, a
// double tap double-clicks, a long press or a two-finger tap clicks the right button, a drag
// drags with the left button, a pinch zooms and a three-finger vertical drag scrolls. Mouse
// input passes to the pointer region untouched.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/widgets/custom_gestures.h"
#include "common/widgets/window_gesture_clock.h"
#include "models/input/mouse_message.h"

class FFI;
class QEvent;
class QWidget;

// One recogniser of the detector: made once, its callbacks bound again at every rebuild.
struct GestureRecognizerFactory {
    std::string name;
    std::function<std::unique_ptr<gestures::GestureRecognizer>(gestures::GestureBinding&)> create;
    std::function<void(gestures::GestureRecognizer&)> initialize;
};

// Takes the touch and pen events of `child` (the pointer region), and its mouse events too,
// which it leaves to the child; positions are handed over in `view`'s coordinates.
class RawTouchGestureDetectorRegion final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RawTouchGestureDetectorRegion)

public:
    static constexpr int kLongPressPanMs = 500;

    RawTouchGestureDetectorRegion(FFI& ffi, QWidget* child, QWidget* view, bool isCamera = false);
    ~RawTouchGestureDetectorRegion() override;

    // The six recognisers in order, with the callbacks of this region.
    std::vector<GestureRecognizerFactory> makeGestures();
    // Binds the callbacks again; the three-finger drag follows the peer's platform.
    void rebuild();
    // Lets go of every button a gesture holds down on the peer.
    void releaseHeldButtons();
    // Mask of the buttons gestures hold down on the peer (1 left, 2 right).
    int heldButtons() const { return m_held; }
    // No handler is waiting or running.
    bool idle() const { return !m_draining && m_queue.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Job = std::function<QCoro::Task<void>()>;

    bool handleTouch(QEvent* event);
    bool handleTablet(QEvent* event);
    bool handleMouse(QEvent* event);
    void dispatch(gestures::PointerEventType type, int pointer, gestures::PointerDeviceKind kind, QPointF global,
                  int buttons);
    void cancelAll();
    gestures::GestureRecognizer* recognizer(const std::string& name) const;

    // Handlers run one after another, in the order their gestures were reported.
    void enqueue(Job job);
    QCoro::Task<void> drain();

    void record(std::optional<gestures::PointerDeviceKind> kind);
    bool touchBased() const;
    bool isAndroid() const;
    bool inRemoteRect(QPointF local) const;
    QCoro::Task<bool> moveCursor(QPointF local);
    QCoro::Task<void> press(MouseButtons button);
    QCoro::Task<void> release(MouseButtons button);
    QCoro::Task<void> click(MouseButtons button);
    QCoro::Task<void> releaseAll();
    QCoro::Task<void> sendScale(int step);

    QCoro::Task<void> onTapDown(gestures::TapDownDetails d);
    QCoro::Task<void> onTapUp(gestures::TapUpDetails d);
    QCoro::Task<void> onDoubleTapDown(gestures::TapDownDetails d);
    QCoro::Task<void> onDoubleTap();
    QCoro::Task<void> onLongPressDown(gestures::LongPressDownDetails d, qint64 now);
    QCoro::Task<void> onLongPress();
    QCoro::Task<void> onLongPressMoveUpdate(gestures::LongPressMoveUpdateDetails d);
    QCoro::Task<void> onLongPressUp();
    QCoro::Task<void> onDoubleFinerTapDown(gestures::TapDownDetails d);
    QCoro::Task<void> onDoubleFinerTap(gestures::TapDownDetails d);
    QCoro::Task<void> onOneFingerPanStart(gestures::DragStartDetails d, qint64 now);
    QCoro::Task<void> onOneFingerPanUpdate(gestures::DragUpdateDetails d);
    QCoro::Task<void> onOneFingerPanEnd();
    QCoro::Task<void> onOneFingerPanCancel();
    QCoro::Task<void> onTwoFingerScaleStart();
    QCoro::Task<void> onTwoFingerScaleUpdate(gestures::ScaleUpdateDetails d);
    QCoro::Task<void> onTwoFingerScaleEnd();
    QCoro::Task<void> onThreeFingerVerticalDragUpdate(gestures::DragUpdateDetails d);

    QPointer<FFI> m_ffi;
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_view;
    const bool m_isCamera;

    WindowGestureClock m_clock;
    gestures::GestureBinding m_binding;
    std::vector<std::string> m_order;
    std::map<std::string, std::unique_ptr<gestures::GestureRecognizer>> m_recognizers;
    bool m_disposing = false;

    // Toolkit touch point ids, the pen and the mouse to the detector's pointer ids.
    QHash<int, int> m_touchPointers;
    std::optional<int> m_penPointer;
    std::optional<int> m_mousePointer;
    int m_nextPointer = 0;
    std::map<int, gestures::Offset> m_lastPositions;

    std::deque<Job> m_queue;
    bool m_draining = false;
    int m_held = 0;

    std::optional<gestures::PointerDeviceKind> m_lastDeviceKind;
    std::optional<gestures::TapDownDetails> m_pendingTapDown;
    QPointF m_lastDownPosition;
    QPointF m_longPressPosition;
    qint64 m_longPressDownTime = 0;
    bool m_panStarted = false;
    QPointF m_twoFingerTapPosition;
    double m_threeFingerScrollSum = 0;
    double m_lastPinchScale = 1;
    int m_lastPinchPointerCount = 0;
};
