/*
 * Turns raw touch, pen and mouse events on a child widget into gesture callbacks, and those into
 * mouse input for the remote session. The event filter converts each Qt event into a pointer event
 * with its own pointer id and hands it to a gesture binding along with every recogniser, in
 * creation order. Recogniser callbacks never act directly. Each one queues a coroutine job, and a
 * single detached drain runs the jobs one after another, so presses, moves and releases reach the
 * peer in order. m_held tracks which buttons the peer has been told are down, so presses and
 * releases are never doubled, and a cancel or the destructor can lift whatever is left.
 */
#include "desktop/widgets/touch_gesture_region.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>
#include <exception>

#include "common/detached.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"

using namespace gestures;

namespace {

const QString kAndroid = QStringLiteral("Android");

const std::string kTap = "tap";
const std::string kDoubleTap = "doubleTap";
const std::string kLongPress = "longPress";
const std::string kHoldTapMove = "holdTapMove";
const std::string kDoubleFinerTap = "doubleFinerTap";
const std::string kCustomTouch = "customTouch";

int buttonBit(MouseButtons button)
{
    // Maps a button to its bit in m_held: left is 1, right is 2, any other button is 0.
    return button == MouseButtons::left ? 1 : button == MouseButtons::right ? 2 : 0;
}

QPointF toPoint(Offset o)
{
    return {o.x, o.y};
}

// The recogniser of the factory's type, with its callbacks bound by `bind`.
template <typename T>
GestureRecognizerFactory factory(const std::string& name, std::function<std::unique_ptr<T>(GestureBinding&)> create,
                                 std::function<void(T&)> bind)
{
    // Pairs a name with a creator that returns the base type and an initialiser that downcasts to
    // T. The downcast holds because rebuild initialises only the recogniser it created under that
    // same name.
    return GestureRecognizerFactory{
        name, [create](GestureBinding& b) -> std::unique_ptr<GestureRecognizer> { return create(b); },
        [bind](GestureRecognizer& r) { bind(static_cast<T&>(r)); }};
}

} // namespace

// The region is a QObject child of the widget it watches, and it filters that widget's events.
// Without a view, positions are mapped into the child itself. The binding's log lines go to the
// session log category.
RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(FFI& ffi, QWidget* child, QWidget* view, bool isCamera)
    : QObject(child)
    , m_ffi(&ffi)
    , m_child(child)
    , m_view(view ? view : child)
    , m_isCamera(isCamera)
    , m_clock(ffi.context().clock())
    , m_binding(m_clock, [](const std::string& line) { qCDebug(lcSession).noquote() << QString::fromStdString(line); })
{
    setObjectName(QStringLiteral("rawTouchGestureDetectorRegion"));
    child->setAttribute(Qt::WA_AcceptTouchEvents, true);
    child->installEventFilter(this);
    // The recognisers exist from construction on; later rebuilds only rebind their callbacks.
    rebuild();
    // The peer's platform decides the three-finger drag.
    connect(&ffi.ffiModel, &FfiModel::changed, this, &RawTouchGestureDetectorRegion::rebuild);
}

RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion()
{
    // m_disposing is set first, so enqueue, rebuild and the event filter ignore anything triggered
    // while the recognisers are disposed. Jobs still queued are dropped, not run.
    m_disposing = true;
    m_queue.clear();
    for (const std::string& name : m_order) {
        m_recognizers.at(name)->dispose();
    }
    m_binding.dropMicrotasks();
    // Nothing stays pressed on the peer after the screen goes.
    if (m_ffi && m_held) {
        for (MouseButtons b : {MouseButtons::left, MouseButtons::right}) {
            if (m_held & buttonBit(b)) {
                // Each release is sent detached, outside the queue, because the region is being
                // destroyed; m_held is then cleared.
                runDetached(m_ffi->inputModel.mouse().sendMouse(QStringLiteral("up"), b),
                            QStringLiteral("Failed to release a touch button: "));
            }
        }
    }
    m_held = 0;
}

std::vector<GestureRecognizerFactory> RawTouchGestureDetectorRegion::makeGestures()
{
    // Each callback hands its work to the queue; the time is the callback's own.
    const auto wall = [this] { return m_ffi ? m_ffi->context().clock().now().toMSecsSinceEpoch() : 0; };
    // The three-finger drag is bound only when the peer is not Android.
    const bool threeFingers = !isAndroid();
    std::vector<GestureRecognizerFactory> out;
    out.push_back(factory<TapGestureRecognizer>(
        kTap, [](GestureBinding& b) { return std::make_unique<TapGestureRecognizer>(b, kPressTimeoutMs); },
        [this](TapGestureRecognizer& r) {
            // Details are captured by value, since the job runs after the callback has returned.
            r.onTapDown = [this](const TapDownDetails& d) { enqueue([this, d] { return onTapDown(d); }); };
            r.onTapUp = [this](const TapUpDetails& d) { enqueue([this, d] { return onTapUp(d); }); };
            // onTap does nothing; the click is sent from onTapUp.
            r.onTap = [] {};
        }));
    out.push_back(factory<DoubleTapGestureRecognizer>(
        kDoubleTap, [](GestureBinding& b) { return std::make_unique<DoubleTapGestureRecognizer>(b); },
        [this](DoubleTapGestureRecognizer& r) {
            r.onDoubleTapDown = [this](const TapDownDetails& d) { enqueue([this, d] { return onDoubleTapDown(d); }); };
            r.onDoubleTap = [this] { enqueue([this] { return onDoubleTap(); }); };
        }));
    out.push_back(factory<LongPressGestureRecognizer>(
        kLongPress,
        [](GestureBinding& b) { return std::make_unique<LongPressGestureRecognizer>(b, kLongPressTimeoutMs); },
        [this, wall](LongPressGestureRecognizer& r) {
            r.onLongPressDown = [this, wall](const LongPressDownDetails& d) {
                // The wall time is read when the callback fires, not when the queued job runs, so
                // a backlog in the queue does not shift it.
                enqueue([this, d, at = wall()] { return onLongPressDown(d, at); });
            };
            r.onLongPressUp = [this] { enqueue([this] { return onLongPressUp(); }); };
            r.onLongPress = [this] { enqueue([this] { return onLongPress(); }); };
            r.onLongPressMoveUpdate = [this](const LongPressMoveUpdateDetails& d) {
                enqueue([this, d] { return onLongPressMoveUpdate(d); });
            };
        }));
    out.push_back(factory<HoldTapMoveGestureRecognizer>(
        kHoldTapMove, [](GestureBinding& b) { return std::make_unique<HoldTapMoveGestureRecognizer>(b); },
        [this](HoldTapMoveGestureRecognizer& r) {
            r.onHoldDragStart = [this](const DragStartDetails& d) {
                // A hold-drag start only records the device kind; its updates and its end do
                // nothing here.
                enqueue([this, kind = d.kind]() -> QCoro::Task<void> {
                    record(kind);
                    co_return;
                });
            };
            r.onHoldDragUpdate = [](const DragUpdateDetails&) {};
            r.onHoldDragEnd = [](const DragEndDetails&) {};
        }));
    out.push_back(factory<DoubleFinerTapGestureRecognizer>(
        kDoubleFinerTap, [](GestureBinding& b) { return std::make_unique<DoubleFinerTapGestureRecognizer>(b); },
        [this](DoubleFinerTapGestureRecognizer& r) {
            r.onDoubleFinerTapDown = [this](const TapDownDetails& d) {
                enqueue([this, d] { return onDoubleFinerTapDown(d); });
            };
            r.onDoubleFinerTap = [this](const TapDownDetails& d) { enqueue([this, d] { return onDoubleFinerTap(d); }); };
        }));
    out.push_back(factory<CustomTouchGestureRecognizer>(
        kCustomTouch, [](GestureBinding& b) { return std::make_unique<CustomTouchGestureRecognizer>(b); },
        [this, wall, threeFingers](CustomTouchGestureRecognizer& r) {
            r.onOneFingerPanStart = [this, wall](const DragStartDetails& d) {
                enqueue([this, d, at = wall()] { return onOneFingerPanStart(d, at); });
            };
            r.onOneFingerPanUpdate = [this](const DragUpdateDetails& d) {
                enqueue([this, d] { return onOneFingerPanUpdate(d); });
            };
            r.onOneFingerPanEnd = [this](const DragEndDetails&) { enqueue([this] { return onOneFingerPanEnd(); }); };
            r.onOneFingerPanCancel = [this] { enqueue([this] { return onOneFingerPanCancel(); }); };
            r.onTwoFingerScaleStart = [this](const ScaleStartDetails&) {
                enqueue([this] { return onTwoFingerScaleStart(); });
            };
            r.onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails& d) {
                enqueue([this, d] { return onTwoFingerScaleUpdate(d); });
            };
            r.onTwoFingerScaleEnd = [this](const ScaleEndDetails&) { enqueue([this] { return onTwoFingerScaleEnd(); }); };
            // Cleared first because rebuild reinitialises an existing recogniser: if the peer
            // turns out to be Android, the handler bound earlier is removed.
            r.onThreeFingerVerticalDragUpdate = nullptr;
            if (threeFingers) {
                r.onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails& d) {
                    enqueue([this, d] { return onThreeFingerVerticalDragUpdate(d); });
                };
            }
        }));
    return out;
}

void RawTouchGestureDetectorRegion::rebuild()
{
    // Returns at once during destruction, so a late model change does not rebind recognisers that
    // are being disposed.
    if (m_disposing) {
        return;
    }
    // Recognisers are created once per name and kept, and each name is appended to m_order when
    // first created. Every call re-runs all initialisers, so the callbacks follow the current peer
    // platform.
    for (GestureRecognizerFactory& f : makeGestures()) {
        auto it = m_recognizers.find(f.name);
        if (it == m_recognizers.end()) {
            it = m_recognizers.emplace(f.name, f.create(m_binding)).first;
            m_order.push_back(f.name);
        }
        f.initialize(*it->second);
    }
}

GestureRecognizer* RawTouchGestureDetectorRegion::recognizer(const std::string& name) const
{
    const auto it = m_recognizers.find(name);
    // Returns null for a name that was never created.
    return it == m_recognizers.end() ? nullptr : it->second.get();
}

bool RawTouchGestureDetectorRegion::eventFilter(QObject* watched, QEvent* event)
{
    // Events for other objects, or any event once disposal has begun, take the default path.
    if (watched != m_child || m_disposing) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return handleTouch(event);
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return handleTablet(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return handleMouse(event);
    default:
        return QObject::eventFilter(watched, event);
    }
}

// position is global, while localPosition is mapped into the view. A move carries the delta from
// this pointer's last stored position, or zero when none is stored; up and cancel forget the
// pointer. A move from (100,50) to (104,47) gives a delta of (4,-3).
void RawTouchGestureDetectorRegion::dispatch(PointerEventType type, int pointer, PointerDeviceKind kind, QPointF global,
                                             int buttons)
{
    gestures::PointerEvent e;
    e.type = type;
    e.pointer = pointer;
    e.kind = kind;
    e.position = {global.x(), global.y()};
    const QPointF local = m_view ? m_view->mapFromGlobal(global) : global;
    e.localPosition = {local.x(), local.y()};
    e.buttons = buttons;
    e.timeMs = m_clock.nowMs();
    if (type == PointerEventType::move) {
        const auto it = m_lastPositions.find(pointer);
        e.delta = it == m_lastPositions.end() ? Offset{} : e.position - it->second;
    }
    if (type == PointerEventType::up || type == PointerEventType::cancel) {
        m_lastPositions.erase(pointer);
    } else {
        m_lastPositions[pointer] = e.position;
    }
    // The list is built from m_order on each event, so the recognisers always see events in
    // creation order.
    std::vector<GestureRecognizer*> all;
    for (const std::string& name : m_order) {
        all.push_back(m_recognizers.at(name).get());
    }
    m_binding.handlePointerEvent(e, all);
}

bool RawTouchGestureDetectorRegion::handleTouch(QEvent* event)
{
    auto* touch = static_cast<QTouchEvent*>(event);
    // A touchpad's fingers are the pointer region's trackpad gestures.
    if (touch->device() && touch->device()->type() == QInputDevice::DeviceType::TouchPad) {
        return false;
    }
    event->accept();
    // A cancel drops every touch pointer at once; see cancelAll.
    if (event->type() == QEvent::TouchCancel) {
        cancelAll();
        return true;
    }
    for (const QEventPoint& point : touch->points()) {
        switch (point.state()) {
        case QEventPoint::State::Pressed: {
            // Each new finger gets a fresh id from the counter it shares with the pen and the
            // mouse, so ids never repeat across devices; Qt's point id maps to it.
            const int pointer = ++m_nextPointer;
            m_touchPointers.insert(point.id(), pointer);
            dispatch(PointerEventType::down, pointer, PointerDeviceKind::touch, point.globalPosition(), kPrimaryButton);
            break;
        }
        case QEventPoint::State::Updated:
            // A point never seen as pressed, such as one whose touch was cancelled, is ignored.
            if (m_touchPointers.contains(point.id())) {
                dispatch(PointerEventType::move, m_touchPointers.value(point.id()), PointerDeviceKind::touch,
                         point.globalPosition(), kPrimaryButton);
            }
            break;
        case QEventPoint::State::Released:
            if (m_touchPointers.contains(point.id())) {
                // take removes the mapping, so Qt can reuse that point id for a later finger.
                dispatch(PointerEventType::up, m_touchPointers.take(point.id()), PointerDeviceKind::touch,
                         point.globalPosition(), 0);
            }
            break;
        default:
            break;
        }
    }
    return true;
}

bool RawTouchGestureDetectorRegion::handleTablet(QEvent* event)
{
    auto* tablet = static_cast<QTabletEvent*>(event);
    const PointerDeviceKind kind = tablet->pointerType() == QPointingDevice::PointerType::Eraser
                                       ? PointerDeviceKind::invertedStylus
                                       : PointerDeviceKind::stylus;
    // The pen's tip is the primary button, its barrel button the secondary one.
    int buttons = 0;
    if (tablet->buttons() & Qt::LeftButton) {
        buttons |= kPrimaryButton;
    }
    if (tablet->buttons() & Qt::RightButton) {
        buttons |= kSecondaryButton;
    }
    switch (event->type()) {
    case QEvent::TabletPress:
        // A press while a pen pointer is still open cancels that pointer first, so the binding
        // never sees two pen pointers at once.
        if (m_penPointer) {
            dispatch(PointerEventType::cancel, *m_penPointer, kind, tablet->globalPosition(), 0);
        }
        m_penPointer = ++m_nextPointer;
        // A pen reporting no button bits still counts as the primary button on down and on move.
        dispatch(PointerEventType::down, *m_penPointer, kind, tablet->globalPosition(), buttons ? buttons : kPrimaryButton);
        break;
    case QEvent::TabletMove:
        // A hovering pen is left to the toolkit.
        if (!m_penPointer) {
            return false;
        }
        dispatch(PointerEventType::move, *m_penPointer, kind, tablet->globalPosition(), buttons ? buttons : kPrimaryButton);
        break;
    case QEvent::TabletRelease:
        if (!m_penPointer) {
            return false;
        }
        dispatch(PointerEventType::up, *m_penPointer, kind, tablet->globalPosition(), 0);
        m_penPointer.reset();
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

bool RawTouchGestureDetectorRegion::handleMouse(QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QInputDevice::DeviceType device =
        mouse->device() ? mouse->device()->type() : QInputDevice::DeviceType::Mouse;
    // Mouse events made from touches or the pen: the gestures above already have them.
    if (device != QInputDevice::DeviceType::Mouse && device != QInputDevice::DeviceType::TouchPad) {
        event->accept();
        return true;
    }
    // A real mouse goes to the pointer region; the recognisers see it too, so the kind they
    // record is the mouse's and no touch handler acts on it.
    int buttons = 0;
    if (mouse->buttons() & Qt::LeftButton) {
        buttons |= kPrimaryButton;
    }
    if (mouse->buttons() & Qt::RightButton) {
        buttons |= kSecondaryButton;
    }
    const QPointF global = mouse->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Only the first press opens the mouse pointer. Further presses and double-clicks while it
        // is open send nothing.
        if (!m_mousePointer) {
            m_mousePointer = ++m_nextPointer;
            dispatch(PointerEventType::down, *m_mousePointer, PointerDeviceKind::mouse, global, buttons);
        }
        break;
    case QEvent::MouseMove:
        if (m_mousePointer) {
            dispatch(PointerEventType::move, *m_mousePointer, PointerDeviceKind::mouse, global, buttons);
        }
        break;
    case QEvent::MouseButtonRelease:
        // The pointer closes only when the last button comes up. With left and right both held,
        // releasing left leaves right in buttons(), so no up is sent.
        if (m_mousePointer && mouse->buttons() == Qt::NoButton) {
            dispatch(PointerEventType::up, *m_mousePointer, PointerDeviceKind::mouse, global, 0);
            m_mousePointer.reset();
        }
        break;
    default:
        break;
    }
    // Always false, so the child still gets real mouse events.
    return false;
}

void RawTouchGestureDetectorRegion::cancelAll()
{
    // The map is copied and cleared before dispatching, so later updates for those Qt ids find no
    // pointer and are ignored.
    const QList<int> pointers = m_touchPointers.values();
    m_touchPointers.clear();
    for (int pointer : pointers) {
        dispatch(PointerEventType::cancel, pointer, PointerDeviceKind::touch, QPointF(), 0);
    }
    // The cancelled gesture's button comes up on the peer.
    enqueue([this] { return releaseAll(); });
}

void RawTouchGestureDetectorRegion::enqueue(Job job)
{
    // Jobs are dropped once disposal starts. Only the job that finds no drain running starts one;
    // later jobs join the queue that drain is already working through.
    if (m_disposing) {
        return;
    }
    m_queue.push_back(std::move(job));
    if (!m_draining) {
        m_draining = true;
        runDetached(drain(), QStringLiteral("Failed to send a touch gesture: "));
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::drain()
{
    // Runs jobs strictly one at a time, awaiting each before taking the next, so a press completes
    // before its release starts. An exception from a job is logged and the loop carries on. The
    // QPointer ends the loop if the region is destroyed while a job is awaited, and m_draining is
    // then left alone.
    QPointer<RawTouchGestureDetectorRegion> self(this);
    while (self && !m_queue.empty()) {
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        try {
            QCoro::Task<void> task = job();
            co_await std::move(task);
        } catch (const std::exception& e) {
            qCWarning(lcSession).noquote() << "Failed to send a touch gesture: " + QString::fromUtf8(e.what());
        }
    }
    if (self) {
        m_draining = false;
    }
}

void RawTouchGestureDetectorRegion::releaseHeldButtons()
{
    // Queues a releaseAll only when something is held, so it runs after the jobs already in the
    // queue.
    if (m_held) {
        enqueue([this] { return releaseAll(); });
    }
}

void RawTouchGestureDetectorRegion::record(std::optional<PointerDeviceKind> kind)
{
    // A missing kind keeps the last known one.
    if (kind) {
        m_lastDeviceKind = kind;
    }
}

bool RawTouchGestureDetectorRegion::touchBased() const
{
    // Any other kind, mouse included, makes every handler that checks this return early.
    return m_lastDeviceKind == PointerDeviceKind::touch || m_lastDeviceKind == PointerDeviceKind::stylus ||
           m_lastDeviceKind == PointerDeviceKind::invertedStylus;
}

bool RawTouchGestureDetectorRegion::isAndroid() const
{
    return m_ffi && m_ffi->ffiModel.pi.platform == kAndroid;
}

bool RawTouchGestureDetectorRegion::inRemoteRect(QPointF local) const
{
    return m_ffi && m_ffi->cursorModel.isInRemoteRect(local);
}

QCoro::Task<bool> RawTouchGestureDetectorRegion::moveCursor(QPointF local)
{
    // Returns false without a session; callers skip the button press whenever the move fails.
    if (!m_ffi) {
        co_return false;
    }
    const bool moved = co_await m_ffi->cursorModel.move(local.x(), local.y());
    co_return moved;
}

QCoro::Task<void> RawTouchGestureDetectorRegion::press(MouseButtons button)
{
    // A button already down stays down; the peer gets no second press.
    if (!m_ffi || (m_held & buttonBit(button))) {
        co_return;
    }
    // The bit is set before the awaited send, so a press that runs during the await already sees
    // the button held.
    m_held |= buttonBit(button);
    co_await m_ffi->inputModel.mouse().sendMouse(QStringLiteral("down"), button);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::release(MouseButtons button)
{
    // Only what is held comes up: an up without a down confuses the peer.
    if (!m_ffi || !(m_held & buttonBit(button))) {
        co_return;
    }
    // The bit clears before the send, for the same reason as in press.
    m_held &= ~buttonBit(button);
    co_await m_ffi->inputModel.mouse().sendMouse(QStringLiteral("up"), button);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::click(MouseButtons button)
{
    // The pointer check after the press keeps the release from running on a destroyed region.
    QPointer<RawTouchGestureDetectorRegion> self(this);
    co_await press(button);
    if (self) {
        co_await release(button);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::releaseAll()
{
    QPointer<RawTouchGestureDetectorRegion> self(this);
    // Clearing m_panStarted lets the next tap press again.
    m_panStarted = false;
    co_await release(MouseButtons::left);
    if (self) {
        co_await release(MouseButtons::right);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::sendScale(int step)
{
    // Camera views send no scale at all.
    if (!m_ffi || m_isCamera) {
        co_return;
    }
    // The step goes to the engine as a touch "scale" pointer message.
    const QString message = PointerEventToEngine{QStringLiteral("touch"), QStringLiteral("scale"), step}.toJson();
    co_await m_ffi->context().engine().sessionSendPointer(m_ffi->sessionId(), message);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTapDown(TapDownDetails d)
{
    record(d.kind);
    if (!touchBased()) {
        co_return;
    }
    // The tap down is only remembered; tap up or pan start takes it, and the press happens there.
    m_lastDownPosition = toPoint(d.localPosition);
    m_pendingTapDown = d;
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTapUp(TapUpDetails d)
{
    // The pending down is taken even for non-touch kinds, so a stale one never carries over to a
    // later tap.
    const std::optional<TapDownDetails> pending = std::exchange(m_pendingTapDown, std::nullopt);
    if (!touchBased()) {
        co_return;
    }
    QPointer<RawTouchGestureDetectorRegion> self(this);
    const bool moved = co_await moveCursor(toPoint(d.localPosition));
    if (!self || !moved) {
        co_return;
    }
    // The left press is sent only while the down is still pending and no pan is running. The
    // release follows either way, and it sends nothing if left is not held.
    if (pending && !m_panStarted) {
        co_await press(MouseButtons::left);
        if (!self) {
            co_return;
        }
    }
    co_await release(MouseButtons::left);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleTapDown(TapDownDetails d)
{
    record(d.kind);
    if (!touchBased()) {
        co_return;
    }
    m_lastDownPosition = toPoint(d.localPosition);
    // Only moves the cursor; the clicks come with the double tap itself.
    co_await moveCursor(m_lastDownPosition);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleTap()
{
    if (!touchBased() || !m_ffi) {
        co_return;
    }
    // In touch mode, a blocked cursor swallows the double tap.
    if (m_ffi->ffiModel.touchMode && m_ffi->cursorModel.blocked) {
        co_return;
    }
    if (!inRemoteRect(m_lastDownPosition)) {
        co_return;
    }
    QPointer<RawTouchGestureDetectorRegion> self(this);
    // Two full clicks at the cursor position set by the double-tap down.
    co_await click(MouseButtons::left);
    if (self) {
        co_await click(MouseButtons::left);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressDown(LongPressDownDetails d, qint64 now)
{
    record(d.kind);
    if (!touchBased()) {
        co_return;
    }
    // The position is saved even outside the remote rect, for later long-press and pan handlers;
    // the down time is saved only inside it.
    m_lastDownPosition = m_longPressPosition = toPoint(d.localPosition);
    if (!inRemoteRect(m_longPressPosition)) {
        co_return;
    }
    m_longPressDownTime = now;
    // On Android, the left button goes down here and comes up in onLongPressUp. On other peers,
    // the long press itself becomes a right click.
    if (isAndroid()) {
        QPointer<RawTouchGestureDetectorRegion> self(this);
        const bool moved = co_await moveCursor(m_longPressPosition);
        if (self && moved) {
            co_await press(MouseButtons::left);
        }
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPress()
{
    if (!touchBased() || isAndroid()) {
        co_return;
    }
    QPointer<RawTouchGestureDetectorRegion> self(this);
    const bool moved = co_await moveCursor(m_longPressPosition);
    if (self && moved) {
        co_await click(MouseButtons::right);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressMoveUpdate(LongPressMoveUpdateDetails d)
{
    // Only Android peers follow the finger during a long press, and only inside the remote rect.
    if (!touchBased() || !isAndroid() || !inRemoteRect(toPoint(d.localPosition))) {
        co_return;
    }
    co_await moveCursor(toPoint(d.localPosition));
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressUp()
{
    if (!touchBased()) {
        co_return;
    }
    // Lifts the left button pressed at long-press down on Android; when left is not held, release
    // sends nothing.
    co_await release(MouseButtons::left);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleFinerTapDown(TapDownDetails d)
{
    record(d.kind);
    if (touchBased()) {
        // The position is kept only for the remote-rect check in onDoubleFinerTap.
        m_twoFingerTapPosition = toPoint(d.localPosition);
    }
    co_return;
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleFinerTap(TapDownDetails d)
{
    record(d.kind);
    // The right click lands at the cursor's current position. The two-finger tap position is used
    // only to check that it lies inside the remote rect.
    if (!touchBased() || !inRemoteRect(m_twoFingerTapPosition)) {
        co_return;
    }
    co_await click(MouseButtons::right);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanStart(DragStartDetails d, qint64 now)
{
    // A pan takes the pending tap down, so the later tap up sends no press. The cursor first jumps
    // to where the finger came down, and only then is the drag checked against the block and the
    // remote rect.
    const std::optional<TapDownDetails> pending = std::exchange(m_pendingTapDown, std::nullopt);
    record(d.kind);
    if (!touchBased() || !m_ffi) {
        co_return;
    }
    QPointer<RawTouchGestureDetectorRegion> self(this);
    if (pending) {
        co_await moveCursor(toPoint(pending->localPosition));
        if (!self || !m_ffi) {
            co_return;
        }
    }
    const QPointF local = toPoint(d.localPosition);
    if (m_ffi->cursorModel.shouldBlock(local.x(), local.y()) || !inRemoteRect(local)) {
        co_return;
    }
    m_panStarted = true;
    m_ffi->cursorModel.trySetRemoteWindowCoords();
    // A drag soon after the touch starts where the finger came down.
    if (now - m_longPressDownTime < kLongPressPanMs) {
        co_await moveCursor(m_longPressPosition);
        if (!self || !m_ffi) {
            co_return;
        }
    }
    // In relative mouse mode no button is pressed; the pan only moves the pointer.
    if (!m_ffi->inputModel.relativeMouseMode.value()) {
        co_await press(MouseButtons::left);
        if (!self) {
            co_return;
        }
    }
    // The press happens at the start point and the cursor then moves to the current point, which
    // makes the drag.
    co_await moveCursor(local);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanUpdate(DragUpdateDetails d)
{
    if (!touchBased() || !m_ffi) {
        co_return;
    }
    const QPointF local = toPoint(d.localPosition);
    // Updates are ignored at blocked points or when no pan start succeeded.
    if (m_ffi->cursorModel.shouldBlock(local.x(), local.y()) || !m_panStarted) {
        co_return;
    }
    // Relative mode sends the raw delta; otherwise the cursor model pans using the delta and the
    // current position.
    if (m_ffi->inputModel.relativeMouseMode.value()) {
        co_await m_ffi->inputModel.sendMobileRelativeMouseMove(d.delta.x, d.delta.y);
    } else {
        co_await m_ffi->cursorModel.updatePan(toPoint(d.delta), local, true);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanEnd()
{
    if (!touchBased() || !m_ffi) {
        co_return;
    }
    // Clears the window coords set at pan start. The left button is lifted only outside relative
    // mode, which is the only case where pan start pressed it.
    m_panStarted = false;
    m_ffi->cursorModel.clearRemoteWindowCoords();
    if (!m_ffi->inputModel.relativeMouseMode.value()) {
        co_await release(MouseButtons::left);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanCancel()
{
    if (!touchBased()) {
        co_return;
    }
    // The pan lost its pointer to another gesture: its button must not stay down.
    co_await releaseAll();
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleStart()
{
    // A pinch also drops any pending tap down, so lifting the fingers sends no click.
    m_pendingTapDown.reset();
    // Each pinch measures from its own start.
    m_lastPinchScale = 1;
    co_return;
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleUpdate(ScaleUpdateDetails d)
{
    if (!touchBased()) {
        co_return;
    }
    // The scale starts again from 1 whenever a finger comes or goes.
    if (d.pointerCount != m_lastPinchPointerCount) {
        m_lastPinchPointerCount = d.pointerCount;
        m_lastPinchScale = 1;
    }
    // The step is the change since the last update in thousandths, truncated toward zero. Going
    // from 1.0 to 1.0127 gives 12, and the stored scale becomes 1.0127, so the leftover 0.0007 is
    // dropped, not carried. A zero step sends nothing.
    const int step = int(std::trunc((d.scale - m_lastPinchScale) * 1000));
    m_lastPinchScale = d.scale;
    if (step != 0) {
        co_await sendScale(step);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleEnd()
{
    // Camera views skip the end entirely, including the left release.
    if (!touchBased() || m_isCamera) {
        co_return;
    }
    QPointer<RawTouchGestureDetectorRegion> self(this);
    // A final zero step is sent, then any held left button is lifted.
    co_await sendScale(0);
    if (self) {
        co_await release(MouseButtons::left);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onThreeFingerVerticalDragUpdate(DragUpdateDetails d)
{
    if (!m_ffi) {
        co_return;
    }
    // Each update adds a quarter of its vertical delta. Once the sum passes +1 or -1, one scroll
    // step is sent and the sum resets. Deltas of 3 and then 2 give sums of 0.75 and 1.25, so the
    // second update scrolls +1. A large delta still gives only one step.
    m_threeFingerScrollSum += d.delta.y / 4;
    int step = 0;
    if (m_threeFingerScrollSum > 1) {
        step = 1;
    } else if (m_threeFingerScrollSum < -1) {
        step = -1;
    }
    if (step != 0) {
        m_threeFingerScrollSum = 0;
        co_await m_ffi->inputModel.mouse().scroll(step);
    }
}
