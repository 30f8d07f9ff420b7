// Mouse reporting beyond the emulator's own clicks: the wheel handler that reports at the cell
// under the pointer with the standard wheel codes, and the reporter of left-button drags while
// the program tracks button or any events.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

#include "models/terminal/terminal_controller.h"
#include "models/terminal/terminal_emulator.h"

// The emulator's mouse handler for every terminal tab.
class WheelButtonFixMouseHandler final : public TerminalMouseHandler {
public:
    using CellAtPointer = std::function<std::optional<TerminalCell>()>;
    explicit WheelButtonFixMouseHandler(CellAtPointer cellAtPointer = {})
        : m_cellAtPointer(std::move(cellAtPointer))
    {
    }
    std::optional<QString> call(TerminalEmulator& terminal, const TerminalMouseEvent& event) override;

private:
    CellAtPointer m_cellAtPointer;
};

// One pointer event as the drag reporter sees it; `position` is in view coordinates.
struct TerminalPointerEvent {
    int pointer = 0;
    bool isMouse = true;
    Qt::MouseButtons buttons;
    QPointF position;
    Qt::KeyboardModifiers modifiers;
    bool primaryDown() const { return buttons.testFlag(Qt::LeftButton); }
};

// What the reporter needs of the terminal's view.
class TerminalPointerView {
public:
    virtual ~TerminalPointerView() = default;
    // The buffer cell under a point, clamped to the screen width and the buffer.
    virtual TerminalCell cellAt(QPointF position) const = 0;
    virtual TerminalController* controller() const = 0;
};

class TerminalMouseDragReporter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalMouseDragReporter)

public:
    using Finish = std::function<void(bool moved)>;
    using Cancel = std::function<void()>;
    using QObject::QObject;

    bool handleDown(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalPointerView* view);
    bool handleMove(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalPointerView* view,
                    const Finish& finish, const Cancel& cancel);
    bool handleEnd(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalPointerView* view,
                   const Finish& finish, const Cancel& cancel);
    void cancel();
    void updateController(TerminalController* controller);

    bool isTracking() const { return m_activePointer.has_value(); }

private:
    void report(TerminalEmulator& terminal, TerminalCell cell, Qt::KeyboardModifiers modifiers, bool motion,
                bool release);
    void finishRelease(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalPointerView& view,
                       const Finish& finish);
    void recordPosition(TerminalCell cell);
    void clearSelectionLater();

    std::optional<int> m_activePointer;
    QPointer<TerminalController> m_controller;
    TerminalCell m_lastReportedPosition;
    bool m_suspendedInput = false;
    bool m_releasePending = false;
    bool m_reportingMotion = false;
    bool m_moved = false;
};
