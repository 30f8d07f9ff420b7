/*
 * Turns the toolkit's raw keyboard and pointer events into calls on a session's input model or on
 * an ImagePointerSink. RawKeyFocusScope holds the keyboard focus for a page body, swallows
 * shortcut overrides and Tab moves, and hands every key press and release to
 * InputModel::handleToolkitKeyEvent. RawPointerMouseRegion turns mouse, wheel and native gesture
 * events into window coordinates and picks the sink call from the button mask and scroll phase,
 * with one flag for an open trackpad pan. CameraRawPointerMouseRegion forwards only button-free
 * hovers to the input model's mouse, and both regions report press, enter and leave through
 * signals.
 */
#include "desktop/widgets/input_capture.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "models/input/input_model.h"

namespace {

const QString kMouse = QStringLiteral("mouse");

// Packs Qt's button flags into the mask the sink receives: left 1, right 2, middle 4, back 8,
// forward 16, and any other button is dropped. Left plus middle gives 1 | 4 = 5; no button gives
// 0, which the release and move handlers read as the pointer being up.
int buttonMask(Qt::MouseButtons buttons)
{
    int mask = 0;
    if (buttons & Qt::LeftButton) {
        mask |= 1;
    }
    if (buttons & Qt::RightButton) {
        mask |= 2;
    }
    if (buttons & Qt::MiddleButton) {
        mask |= 4;
    }
    if (buttons & Qt::BackButton) {
        mask |= 8;
    }
    if (buttons & Qt::ForwardButton) {
        mask |= 16;
    }
    return mask;
}

QPointF windowPosition(const QWidget* w, QPointF local)
{
    // mapTo works on whole points, so the position is rounded, mapped, and its rounding remainder
    // added back. Local (10.4, 5.6) in a widget at (100, 50) of its window rounds to (10, 6), maps
    // to (110, 56), and with (0.4, -0.4) added gives (110.4, 55.6).
    return w->window() ? QPointF(w->mapTo(w->window(), local.toPoint())) + (local - local.toPoint()) : local;
}

} // namespace

RawKeyFocusScope::RawKeyFocusScope(InputModel& input, QWidget* parent)
    : QWidget(parent)
    , m_input(&input)
{
    setObjectName(QStringLiteral("rawkeyFocusNode"));
    // StrongFocus lets both a click and Tab give the scope the focus; with the input method off,
    // keys reach keyPressEvent as key events instead of input method text.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void RawKeyFocusScope::setChild(QWidget* child)
{
    m_child = child;
    if (!child) {
        return;
    }
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
    // Nothing inside takes the keyboard away from the remote screen.
    child->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : child->findChildren<QWidget*>()) {
        w->setFocusPolicy(Qt::NoFocus);
    }
}

bool RawKeyFocusScope::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Taking the override keeps window shortcuts from firing; the key then arrives here.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void RawKeyFocusScope::keyPressEvent(QKeyEvent* event)
{
    // When the model is already destroyed the key is still accepted, so it goes nowhere else.
    if (m_input) {
        m_input->handleToolkitKeyEvent(*event);
    }
    event->accept();
}

void RawKeyFocusScope::keyReleaseEvent(QKeyEvent* event)
{
    if (m_input) {
        m_input->handleToolkitKeyEvent(*event);
    }
    event->accept();
}

bool RawKeyFocusScope::focusNextPrevChild(bool /*next*/)
{
    // Returning false keeps Tab and Backtab from moving the focus out, so they arrive in
    // keyPressEvent like any other key.
    return false;
}

void RawKeyFocusScope::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void RawKeyFocusScope::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

void RawKeyFocusScope::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_child) {
        m_child->setGeometry(rect());
    }
}

RawPointerMouseRegion::RawPointerMouseRegion(ImagePointerSink* sink, QWidget* parent)
    : QWidget(parent)
    , m_sink(sink)
{
    setObjectName(QStringLiteral("rawPointerMouseRegion"));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
}

PointerEvent RawPointerMouseRegion::pointerEvent(const QMouseEvent& event) const
{
    return PointerEvent{kMouse, windowPosition(this, event.position()), buttonMask(event.buttons())};
}

void RawPointerMouseRegion::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const PointerEvent e = pointerEvent(*event);
    // A press while another button is held changes the buttons of the pointer that is already
    // down: the input model reads it from a move carrying the whole mask.
    if (buttonMask(event->buttons() & ~event->button()) != 0) {
        // Left held, then right pressed: buttons is left|right, button is right, the rest is left
        // (mask 1), so the sink gets a move with mask 3 and no pointerDown signal is emitted.
        if (m_sink) {
            m_sink->onPointMoveImage(e);
        }
        return;
    }
    Q_EMIT pointerDown(e.position);
    if (m_sink) {
        m_sink->onPointDownImage(e);
    }
}

void RawPointerMouseRegion::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press, as the peer counts clicks itself.
    mousePressEvent(event);
}

void RawPointerMouseRegion::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_sink) {
        return;
    }
    // The pointer stays down while any button is held; only the last release lifts it.
    const PointerEvent e = pointerEvent(*event);
    // Qt leaves the released button out of buttons(): releasing right while left is held gives
    // mask 1 and a move, and releasing the last button gives 0 and an up.
    if (e.buttons != 0) {
        m_sink->onPointMoveImage(e);
    } else {
        m_sink->onPointUpImage(e);
    }
}

void RawPointerMouseRegion::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_sink) {
        return;
    }
    const PointerEvent e = pointerEvent(*event);
    if (e.buttons != 0) {
        m_sink->onPointMoveImage(e);
    } else {
        m_sink->onPointHoverImage(e);
    }
}

void RawPointerMouseRegion::wheelEvent(QWheelEvent* event)
{
    // The wheel over the image scrolls the peer only, never the views around it.
    event->accept();
    if (!m_sink) {
        return;
    }
    // A trackpad gesture's begin and end usually carry no delta; they still open and close the pan.
    const Qt::ScrollPhase phase = event->phase();
    // Trackpad input opens or closes a scroll phase, or is mid-phase with a pixel delta; a classic
    // wheel carries NoScrollPhase and goes to the scroll signal at the end.
    const bool trackpad = phase == Qt::ScrollBegin || phase == Qt::ScrollEnd ||
                          (phase != Qt::NoScrollPhase && !event->pixelDelta().isNull());
    if (trackpad) {
        const QPointF position = windowPosition(this, event->position());
        switch (event->phase()) {
        case Qt::ScrollBegin:
            m_panning = true;
            m_sink->onPointerPanZoomStart(position);
            break;
        case Qt::ScrollUpdate:
        case Qt::ScrollMomentum:
            // An update with no pan open opens one first, so the sink always sees a start before
            // an update.
            if (!m_panning) {
                m_panning = true;
                m_sink->onPointerPanZoomStart(position);
            }
            m_sink->onPointerPanZoomUpdate(QPointF(event->pixelDelta()), 1.0);
            break;
        case Qt::ScrollEnd:
            if (m_panning) {
                m_panning = false;
                m_sink->onPointerPanZoomEnd(position);
            }
            break;
        default:
            break;
        }
        return;
    }
    // The angle delta is negated: a wheel turned towards the user reports y = -120 and reaches the
    // sink as +120.
    m_sink->onPointerSignalImage(-QPointF(event->angleDelta()));
}

bool RawPointerMouseRegion::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture && m_sink) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        const QPointF position = windowPosition(this, g->position());
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
            m_sink->onPointerPanZoomStart(position);
            return true;
        case Qt::ZoomNativeGesture:
            // Qt's zoom value is a change to add to 1, so 0.05 becomes a scale of 1.05; the pan
            // delta is zero and m_panning is not touched.
            m_sink->onPointerPanZoomUpdate(QPointF(), 1.0 + g->value());
            return true;
        case Qt::EndNativeGesture:
            m_sink->onPointerPanZoomEnd(position);
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void RawPointerMouseRegion::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    Q_EMIT entered();
}

void RawPointerMouseRegion::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    const QPoint global = QCursor::pos();
    Q_EMIT exited(windowPosition(this, QPointF(mapFromGlobal(global))));
}

CameraRawPointerMouseRegion::CameraRawPointerMouseRegion(InputModel& input, QWidget* parent)
    : QWidget(parent)
    , m_input(&input)
{
    setObjectName(QStringLiteral("cameraRawPointerMouseRegion"));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

QPointF CameraRawPointerMouseRegion::hoverPosition(QPointF global)
{
    // Only y is clamped: a global (300, -12) hands (300, 0) to the model, while a negative x
    // passes through.
    return QPointF(global.x(), global.y() < 0 ? 0 : global.y());
}

void CameraRawPointerMouseRegion::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    Q_EMIT pointerDown(windowPosition(this, event->position()));
}

void CameraRawPointerMouseRegion::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (event->buttons() != Qt::NoButton || !m_input) {
        return;
    }
    const QPointF p = hoverPosition(event->globalPosition());
    // The remote point is of no use here: a camera view sends nothing.
    (void)m_input->mouse().handlePointerDevicePos(kMouse, true, QString(), p.x(), p.y());
}

void CameraRawPointerMouseRegion::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    Q_EMIT entered();
}

void CameraRawPointerMouseRegion::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    Q_EMIT exited(windowPosition(this, QPointF(mapFromGlobal(QCursor::pos()))));
}
