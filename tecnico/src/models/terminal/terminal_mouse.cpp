/*
 * Turns pointer activity into mouse reports the remote program reads as input. The wheel handler
 * answers the emulator for wheel events and passes every other event to the emulator's own report.
 * The drag reporter follows one primary mouse pointer from press to release. handleDown claims it
 * while the program tracks button or any events, suspending the controller's pointer input and
 * clearing its selection. handleMove sends motion reports; handleEnd, or a move with the button
 * up, sends the release. cancel, updateController and the deferred step of handleEnd give the
 * suspended input back.
 */
#include "models/terminal/terminal_mouse.h"

#include <QTimer>

std::optional<QString> WheelButtonFixMouseHandler::call(TerminalEmulator& terminal, const TerminalMouseEvent& event)
{
    if (!event.isWheel()) {
        return terminal.defaultMouseReport(event);
    }
    // Wheel events are reported only in the modes that report the wheel; a wheel release is never
    // sent.
    if (!terminalMouseModeReportsWheel(terminal.mouseMode()) || event.release) {
        return std::nullopt;
    }
    // The cell comes from m_cellAtPointer when it gives one, else from the event; the button code
    // is the event's as it stands.
    std::optional<TerminalCell> cell;
    if (m_cellAtPointer) {
        cell = m_cellAtPointer();
    }
    return encodeTerminalMouseReport(terminal.mouseEncoding(), event.button,
                                     terminal.toScreenCell(cell.value_or(event.cell)));
}

namespace {

// Shift, Alt and Control as report bits: Shift with Control gives 4 | 16 = 20.
int modifierCode(Qt::KeyboardModifiers m)
{
    int code = 0;
    code |= m.testFlag(Qt::ShiftModifier) ? TerminalMouseCode::shift : 0;
    code |= m.testFlag(Qt::AltModifier) ? TerminalMouseCode::alt : 0;
    code |= m.testFlag(Qt::ControlModifier) ? TerminalMouseCode::ctrl : 0;
    return code;
}

} // namespace

void TerminalMouseDragReporter::report(TerminalEmulator& terminal, TerminalCell cell, Qt::KeyboardModifiers modifiers,
                                       bool motion, bool release)
{
    // The left button (0) with the modifier bits and, for a move, the motion bit: a Ctrl drag is 0
    // | 16 | 32 = 48. The encoded report is passed to the emulator's textInput.
    const int code = TerminalMouseCode::left | modifierCode(modifiers) | (motion ? TerminalMouseCode::motion : 0);
    terminal.textInput(encodeTerminalMouseReport(terminal.mouseEncoding(), code, terminal.toScreenCell(cell), release));
}

void TerminalMouseDragReporter::recordPosition(TerminalCell cell)
{
    // A drag counts as moved once a recorded cell differs from the one before; handleDown and
    // cancel reset it.
    if (!(cell == m_lastReportedPosition)) {
        m_moved = true;
    }
    m_lastReportedPosition = cell;
}

void TerminalMouseDragReporter::clearSelectionLater()
{
    // Runs on the next turn of the event loop, so a selection made while the current event is
    // still being handled is cleared too; with `this` as context it is dropped if the reporter is
    // gone.
    QTimer::singleShot(0, this, [this] {
        if (m_controller) {
            m_controller->clearSelection();
        }
    });
}

bool TerminalMouseDragReporter::handleDown(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                           TerminalPointerView* view)
{
    // Only a primary mouse press claims the pointer; touch and other buttons are left to the view.
    if (!event.isMouse || !event.primaryDown()) {
        return false;
    }
    if (!terminalMouseModeTracksDrag(terminal.mouseMode()) || !view) {
        return false;
    }
    TerminalController* controller = view->controller();
    if (!controller || !controller->takesPointerInput()) {
        return false;
    }
    // Ends any earlier drag first, which gives its controller its pointer input back.
    cancel();
    m_activePointer = event.pointer;
    m_controller = controller;
    m_suspendedInput = true;
    m_releasePending = true;
    m_reportingMotion = true;
    m_moved = false;
    controller->suspendPointerInput();
    controller->clearSelection();
    const TerminalCell cell = view->cellAt(event.position);
    m_lastReportedPosition = cell;
    // The press is reported at once, without the motion bit.
    report(terminal, cell, event.modifiers, false, false);
    return true;
}

bool TerminalMouseDragReporter::handleMove(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                           TerminalPointerView* view, const Finish& finish, const Cancel& onCancel)
{
    // Moves of other pointers, or with no drag under way, are not handled here.
    if (!m_activePointer || *m_activePointer != event.pointer) {
        return false;
    }
    if (!view) {
        if (onCancel) {
            onCancel();
        }
        cancel();
        return true;
    }
    const bool tracking = terminalMouseModeTracksDrag(terminal.mouseMode());
    // With the button held, motion is reported only while this drag still reports motion and the
    // program still tracks drags. Once tracking stops, the pending release is dropped, onCancel
    // runs once, and motion stays off for the rest of the drag.
    if (event.primaryDown()) {
        if (m_reportingMotion && tracking) {
            const TerminalCell cell = view->cellAt(event.position);
            recordPosition(cell);
            report(terminal, cell, event.modifiers, true, false);
        } else {
            if (!tracking && m_releasePending) {
                m_releasePending = false;
                if (onCancel) {
                    onCancel();
                }
            }
            m_reportingMotion = false;
        }
        clearSelectionLater();
        return true;
    }
    // A move with the button up is where the release is seen: it is reported if still pending and
    // tracked, otherwise the drag is cancelled.
    if (m_releasePending && tracking) {
        finishRelease(event, terminal, *view, finish);
        cancel();
        return true;
    }
    if (onCancel) {
        onCancel();
    }
    cancel();
    return true;
}

void TerminalMouseDragReporter::finishRelease(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                              TerminalPointerView& view, const Finish& finish)
{
    TerminalCell position = m_lastReportedPosition;
    // After motion reporting stopped, the release goes to the last reported cell, not to where the
    // pointer is now.
    if (m_reportingMotion) {
        position = view.cellAt(event.position);
        recordPosition(position);
    }
    // finish learns whether the pointer reached another cell before the release report is sent.
    if (finish) {
        finish(m_moved);
    }
    m_releasePending = false;
    report(terminal, position, event.modifiers, false, true);
}

bool TerminalMouseDragReporter::handleEnd(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                          TerminalPointerView* view, const Finish& finish, const Cancel& onCancel)
{
    if (!m_activePointer || *m_activePointer != event.pointer) {
        return false;
    }
    // Without a view or a pending release onCancel runs; with both, the release is reported only
    // while the program tracks drags.
    if (!view || !m_releasePending) {
        if (onCancel) {
            onCancel();
        }
    } else if (terminalMouseModeTracksDrag(terminal.mouseMode())) {
        finishRelease(event, terminal, *view, finish);
    } else if (onCancel) {
        onCancel();
    }
    // Captured now so the deferred step can tell whether a later drag replaced the controller.
    QPointer<TerminalController> controller = m_controller;
    if (controller) {
        controller->clearSelection();
    }
    m_activePointer.reset();
    // The view's own handling of this release comes first; its input stays suspended until then.
    QTimer::singleShot(0, this, [this, controller] {
        // Does nothing when a new drag started meanwhile; otherwise the selection made during the
        // release is cleared and cancel resumes the input.
        if (!m_activePointer && m_controller == controller) {
            if (controller) {
                controller->clearSelection();
            }
            cancel();
        }
    });
    return true;
}

void TerminalMouseDragReporter::cancel()
{
    // Input is resumed only where it was suspended and the controller still exists.
    if (m_suspendedInput && m_controller) {
        m_controller->resumePointerInput();
    }
    m_activePointer.reset();
    m_controller = nullptr;
    m_suspendedInput = false;
    m_releasePending = false;
    m_reportingMotion = false;
    m_moved = false;
}

void TerminalMouseDragReporter::updateController(TerminalController* controller)
{
    // A controller change with no drag under way, including the wait after handleEnd, just ends
    // the state.
    if (!m_activePointer || !m_controller) {
        cancel();
        return;
    }
    if (controller == m_controller) {
        return;
    }
    if (m_suspendedInput) {
        m_controller->resumePointerInput();
    }
    // The old controller gets its input back; the new one is suspended, and motion reporting
    // continues, only if it takes pointer input.
    const bool accepts = controller && controller->takesPointerInput();
    m_controller = controller;
    m_suspendedInput = accepts;
    m_reportingMotion = m_reportingMotion && accepts;
    if (accepts) {
        controller->suspendPointerInput();
    }
    if (controller) {
        controller->clearSelection();
    }
}
