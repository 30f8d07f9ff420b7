/*
 * Wraps one TerminalView and watches its viewport's pointer events to track a left-button
 * selection drag, auto-scrolling while the pointer is held above or below the viewport. Each
 * press, move and release goes to the drag reporter first; only what it leaves can start or move a
 * selection. While it lives, the widget installs its own mouse handler on the emulator, which asks
 * for the cell under the last-seen pointer position, and gives the previous handler back on
 * teardown or a change of terminal. A new terminal rebuilds the view, because a view paints one
 * terminal. TerminalScrollController exposes the view's scroll bar in whole lines.
 */
#include "desktop/widgets/terminal_mouse_interaction.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "common/window_context.h"
#include "models/terminal/terminal_input.h"
#include "models/terminal/terminal_shortcuts.h"

namespace {

// The mouse is the only pointer a desktop view sees.
constexpr int kMousePointer = 0;

// An event with no pointing device counts as a mouse, so it can still start a selection.
TerminalPointerEvent pointerEvent(const QMouseEvent& e)
{
    return {kMousePointer, e.pointingDevice() == nullptr || e.pointingDevice()->type() == QInputDevice::DeviceType::Mouse,
            e.buttons(), e.position(), e.modifiers()};
}

} // namespace

TerminalScrollController::TerminalScrollController(TerminalGetter terminal, QObject* parent)
    : QObject(parent)
    , m_terminal(std::move(terminal))
{
}

void TerminalScrollController::attach(TerminalView* view)
{
    m_view = view;
    if (view) {
        QPointer<TerminalScrollController> self(this);
        // The filter reaches this controller through a QPointer, so once the controller is gone it
        // refuses user scrolls instead of calling into a destroyed object.
        view->setUserScrollFilter([self] { return self && self->acceptsUserScroll(); });
    }
}

int TerminalScrollController::offset() const
{
    // Zero while no view is attached, the same as minScrollExtent.
    return m_view ? m_view->scrollLine() : 0;
}

int TerminalScrollController::maxScrollExtent() const
{
    return m_view ? m_view->maxScrollLine() : 0;
}

void TerminalScrollController::jumpTo(int line)
{
    if (m_view) {
        m_view->scrollToLine(line);
    }
}

bool TerminalScrollController::acceptsUserScroll() const
{
    // True without a terminal; false only while the terminal shows its alternate screen, where the
    // view sends wheel lines to the program instead.
    const TerminalEmulator* terminal = m_terminal ? m_terminal() : nullptr;
    return !terminal || !terminal->isUsingAltBuffer();
}

TerminalMouseInteraction::TerminalMouseInteraction(WindowContext& ctx, TerminalEmulator& terminal,
                                                   TerminalController& controller, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_terminal(&terminal)
    , m_controller(&controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The emulator holds the shared mouse handler and may call it after this widget is gone, so
    // that callback, like the scroll getter, reaches the widget through a QPointer and yields no
    // cell once it is destroyed.
    QPointer<TerminalMouseInteraction> self(this);
    m_scrollController = std::make_unique<TerminalScrollController>(
        [self]() -> TerminalEmulator* { return self ? self->m_terminal.data() : nullptr; });
    m_mouseHandler = std::make_shared<WheelButtonFixMouseHandler>([self]() -> std::optional<TerminalCell> {
        return self ? self->cellAtPointer() : std::nullopt;
    });
    // The handler is installed before the view is built, and the emulator's previous handler is
    // kept for restoring.
    installMouseHandler(terminal);
    buildView();
}

TerminalMouseInteraction::~TerminalMouseInteraction()
{
    // Teardown order: end any reported drag and any selection drag (which stops the auto-scroll
    // timer), give the emulator back its previous handler, then detach the scroll controller.
    m_dragReporter.cancel();
    clearSelectionDrag();
    restoreMouseHandler(m_terminal);
    m_scrollController->attach(nullptr);
}

void TerminalMouseInteraction::buildView()
{
    if (m_view) {
        // The filter sits on the viewport, which a dying view still sends leave events to.
        m_view->viewport()->removeEventFilter(this);
        delete m_view;
    }
    m_view = new TerminalView(m_ctx, *m_terminal, *m_controller, this);
    m_view->setShortcuts(platformTerminalShortcuts());
    m_view->setKeyHandler(terminalCopyHandler(m_ctx, *m_terminal, *m_controller));
    m_view->setPadding(m_padding);
    // Every rebuild resets the focus policy; setTerminal copies the old view's policy back
    // afterwards.
    m_view->setFocusPolicy(Qt::NoFocus);
    if (m_secondaryTap) {
        m_view->setSecondaryTapHandler(m_secondaryTap);
    }
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &TerminalView::painted, this, &TerminalMouseInteraction::onPainted);
    layout()->addWidget(m_view);
    m_scrollController->attach(m_view);
    // Only one buffer-switch connection exists at a time, to the current terminal; on the first
    // build there is no connection yet to disconnect.
    QObject::disconnect(m_bufferSwitched);
    m_bufferSwitched = connect(m_terminal, &TerminalEmulator::bufferSwitched, this,
                               &TerminalMouseInteraction::onBufferSwitched);
}

void TerminalMouseInteraction::setTerminal(TerminalEmulator& terminal, TerminalController& controller)
{
    const bool terminalChanged = m_terminal != &terminal;
    const bool controllerChanged = m_controller != &controller;
    if (!terminalChanged && !controllerChanged) {
        return;
    }
    // With the same terminal, a reported drag carries on under the new controller; a new terminal
    // cancels it.
    if (!terminalChanged) {
        m_dragReporter.updateController(&controller);
    } else {
        m_dragReporter.cancel();
    }
    clearSelectionDrag();
    if (terminalChanged) {
        restoreMouseHandler(m_terminal);
        installMouseHandler(terminal);
    }
    m_terminal = &terminal;
    m_controller = &controller;
    // The view paints one terminal for its whole life.
    const bool hadFocus = m_view && m_view->hasFocus();
    const Qt::FocusPolicy policy = m_view ? m_view->focusPolicy() : Qt::NoFocus;
    // Example: a focused view with ClickFocus is replaced by a new one that gets ClickFocus and
    // the focus back.
    buildView();
    m_view->setFocusPolicy(policy);
    if (hadFocus) {
        m_view->setFocus();
    }
}

void TerminalMouseInteraction::setPadding(const QMargins& padding)
{
    m_padding = padding;
    if (m_view) {
        m_view->setPadding(padding);
    }
}

void TerminalMouseInteraction::setSecondaryTapHandler(std::function<void(QPoint, TerminalCell)> handler)
{
    m_secondaryTap = std::move(handler);
    if (m_view) {
        m_view->setSecondaryTapHandler(m_secondaryTap);
    }
}

void TerminalMouseInteraction::afterNextPaint(std::function<void()> work)
{
    m_afterPaint.push_back(std::move(work));
    if (m_view) {
        // Asks for a paint so the queued work runs even if nothing else changes.
        m_view->viewport()->update();
    }
}

void TerminalMouseInteraction::onPainted()
{
    if (m_afterPaint.empty()) {
        return;
    }
    // After the frame, not inside its paint.
    QTimer::singleShot(0, this, [this] {
        // The list is swapped out before running, so work queued during the batch waits for the
        // following paint; a second paint before the timer fires finds the list empty and queues
        // nothing to run.
        auto due = std::exchange(m_afterPaint, {});
        for (auto& work : due) {
            work();
        }
    });
}

void TerminalMouseInteraction::installMouseHandler(TerminalEmulator& terminal)
{
    m_previousMouseHandler = terminal.mouseHandler();
    terminal.setMouseHandler(m_mouseHandler);
}

void TerminalMouseInteraction::restoreMouseHandler(TerminalEmulator* terminal)
{
    // Only while the terminal still has ours: someone else may have replaced it since.
    if (terminal && terminal->mouseHandler() == m_mouseHandler) {
        terminal->setMouseHandler(m_previousMouseHandler);
    }
    // The stored handler is dropped even when it was not restored, so a later install starts
    // fresh.
    m_previousMouseHandler.reset();
}

std::optional<TerminalCell> TerminalMouseInteraction::cellAtPointer() const
{
    if (!m_view || !m_lastPointerPosition) {
        return std::nullopt;
    }
    // The global position is mapped into the current viewport, so the cell follows scrolling and a
    // rebuilt view; cellAt clamps points outside the viewport to the nearest cell.
    return m_view->cellAt(m_view->viewport()->mapFromGlobal(*m_lastPointerPosition));
}

bool TerminalMouseInteraction::eventFilter(QObject* watched, QEvent* event)
{
    // Events from a replaced view's viewport are ignored, and so is everything while there is no
    // terminal.
    if (!m_view || watched != m_view->viewport() || !m_terminal) {
        return false;
    }
    // Each pointer event records the global position that cellAtPointer reads when the installed
    // mouse handler asks for the cell under the pointer.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastPointerPosition = e->globalPosition();
        handlePointerDown(pointerEvent(*e));
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastPointerPosition = e->globalPosition();
        handlePointerMove(pointerEvent(*e));
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastPointerPosition = e->globalPosition();
        handlePointerEnd(pointerEvent(*e));
        break;
    }
    case QEvent::Wheel:
        m_lastPointerPosition = static_cast<QWheelEvent*>(event)->globalPosition();
        break;
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        m_lastPointerPosition = m_view->viewport()->mapToGlobal(static_cast<QHoverEvent*>(event)->position());
        break;
    default:
        break;
    }
    // The view handles every event too.
    return false;
}

void TerminalMouseInteraction::handlePointerDown(const TerminalPointerEvent& event)
{
    if (m_dragReporter.handleDown(event, *m_terminal, m_view)) {
        // The drag belongs to the remote program.
        clearSelectionDrag();
        return;
    }
    // Only the primary button of a mouse starts a selection drag.
    if (!event.isMouse || !event.primaryDown()) {
        return;
    }
    clearSelectionDrag();
    // The view selects only while the program does not take the clicks.
    if (!m_view || m_terminal->mouseMode() != TerminalMouseMode::none || !m_controller ||
        !m_controller->takesPointerInput()) {
        return;
    }
    // The anchor is a caret with an absolute line number, and the buffer is recorded too, so
    // scrollSelection can tell when either is gone.
    m_selectionPointerLocal = event.position;
    m_selectionBuffer = m_terminal->isUsingAltBuffer();
    m_selectionPointer = event.pointer;
    m_selectionAnchor = m_view->caretAt(event.position);
}

void TerminalMouseInteraction::handlePointerMove(const TerminalPointerEvent& event)
{
    // A move the drag reporter takes never touches the selection.
    if (m_dragReporter.handleMove(event, *m_terminal, m_view, {}, {})) {
        return;
    }
    // Only the pointer that started the drag moves it; a move with the button already up ends it.
    if (!m_selectionPointer || *m_selectionPointer != event.pointer) {
        return;
    }
    if (!event.isMouse || !event.primaryDown()) {
        clearSelectionDrag();
        return;
    }
    if (!m_view || !m_selectionAnchor) {
        return;
    }
    m_selectionPointerLocal = event.position;
    // Leaving the viewport vertically starts or changes the auto-scroll, and coming back inside
    // stops it.
    setScrollDirection(directionFor(event.position));
    if (m_selectionAutoScrolled) {
        // After the view's own selection update for this move.
        QPointer<TerminalMouseInteraction> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->scrollSelection(false);
            }
        });
    }
}

void TerminalMouseInteraction::handlePointerEnd(const TerminalPointerEvent& event)
{
    const bool reported = m_dragReporter.handleEnd(event, *m_terminal, m_view, {}, {});
    // A release ends the drag when the reporter took it or when it comes from the drag's own
    // pointer.
    if (!reported && (!m_selectionPointer || *m_selectionPointer != event.pointer)) {
        return;
    }
    if (m_selectionAutoScrolled) {
        // Up to where the button went up.
        if (m_selectionPointer && *m_selectionPointer == event.pointer) {
            m_selectionPointerLocal = event.position;
        }
        scrollSelection(false);
    }
    clearSelectionDrag();
}

// Example: with a viewport 300 pixels high, y -1 gives -1, y 300 gives 1 and y 150 gives 0.
int TerminalMouseInteraction::directionFor(QPointF local) const
{
    if (!m_view) {
        return 0;
    }
    if (local.y() < 0) {
        return -1;
    }
    if (local.y() >= m_view->viewport()->height()) {
        return 1;
    }
    return 0;
}

void TerminalMouseInteraction::setScrollDirection(int direction)
{
    if (direction == m_scrollDirection) {
        return;
    }
    stopAutoScroll();
    m_scrollDirection = direction;
    if (direction == 0) {
        return;
    }
    // One step runs at once and then one every kAutoScrollIntervalMs; at the end of the range
    // scrollSelection sets the direction back to 0, so no timer is armed.
    scrollSelection();
    if (m_scrollDirection != 0) {
        armAutoScroll();
    }
}

void TerminalMouseInteraction::armAutoScroll()
{
    QPointer<TerminalMouseInteraction> self(this);
    // A one-shot on the window's clock that re-arms itself on each tick while a direction is set;
    // the QPointer stops a tick that fires after this widget is gone.
    m_autoScrollTimer = m_ctx.clock().singleShot(kAutoScrollIntervalMs, [self] {
        if (!self || self->m_scrollDirection == 0) {
            return;
        }
        self->scrollSelection();
        if (self && self->m_scrollDirection != 0) {
            self->armAutoScroll();
        }
    });
}

void TerminalMouseInteraction::scrollSelection(bool scroll)
{
    // Nothing happens until the drag has an anchor, a buffer and a pointer position and a view is
    // attached.
    if (!m_view || !m_terminal || !m_controller || !m_selectionAnchor || !m_selectionBuffer ||
        !m_selectionPointerLocal || !m_scrollController->hasClients()) {
        return;
    }
    // The drag ends when the program has switched screens or the anchor's line has dropped off the
    // top of the buffer.
    if (m_terminal->isUsingAltBuffer() != *m_selectionBuffer ||
        m_selectionAnchor->line < m_terminal->firstLineNumber()) {
        clearSelectionDrag();
        return;
    }
    if (scroll) {
        const int current = m_scrollController->offset();
        // Example: at offset 0 scrolling up, next clamps to 0, equals current, and the auto-scroll
        // stops; at 10 scrolling down with a maximum of 976, the view jumps to 11.
        const int next = std::clamp(current + m_scrollDirection, m_scrollController->minScrollExtent(),
                                    m_scrollController->maxScrollExtent());
        if (next != current) {
            m_scrollController->jumpTo(next);
            // From now on, further moves and the release apply the selection here again, because
            // the view has scrolled under the drag.
            m_selectionAutoScrolled = true;
        } else {
            stopAutoScroll();
        }
    }
    // The selection runs from the fixed anchor to the caret under the latest pointer position,
    // read after any scroll so it reaches the line just shown.
    m_controller->setSelection({*m_selectionBuffer, *m_selectionAnchor, m_view->caretAt(*m_selectionPointerLocal)});
}

void TerminalMouseInteraction::stopAutoScroll()
{
    if (m_autoScrollTimer) {
        m_autoScrollTimer->cancel();
        m_autoScrollTimer.reset();
    }
    // The direction is zeroed even when no timer was running, which ends any re-arming.
    m_scrollDirection = 0;
}

void TerminalMouseInteraction::clearSelectionDrag()
{
    m_selectionPointer.reset();
    m_selectionAnchor.reset();
    m_selectionBuffer.reset();
    m_selectionPointerLocal.reset();
    m_selectionAutoScrolled = false;
    stopAutoScroll();
}

void TerminalMouseInteraction::onBufferSwitched()
{
    // The program switched screens: the drag's anchor is in the other buffer.
    if (m_selectionPointer) {
        clearSelectionDrag();
    }
}
