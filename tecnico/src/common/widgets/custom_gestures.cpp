/*
 * Implements three gesture recognisers, each of which follows pointers through tap trackers or the
 * scale base class, settles arena entries, and reports through optional callbacks run via
 * invokeCallback. The hold-tap-move recogniser keeps a lifted first tap pending, registers a
 * nearby second down as the second tap, and turns that pointer's hold or its movement beyond touch
 * slop into hold-drag start, update and end callbacks. The two-finger tap recogniser opens a timed
 * window on the first down, tracks and holds every down, and at the window's end accepts all
 * tracked entries if exactly two pointers were lifted, otherwise rejects them all. The classifier
 * maps the scale base's pointer count to a pan, pinch or three-finger drag state, debouncing some
 * transitions and the return to none through one shared timer.
 */
#include "common/widgets/custom_gestures.h"

#include <exception>
#include <string>
#include <vector>

namespace gestures {

// Hold-tap-move.

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer()
{
    // Both timer callbacks capture this, so both timers are stopped before the object goes away.
    stopTimer(m_firstTapUpTimer);
    stopTimer(m_secondTapDownTimer);
}

bool HoldTapMoveGestureRecognizer::isPointerAllowed(const PointerEvent& event) const
{
    // Once a first tap is pending, any pointer passes this check and addAllowedPointer decides;
    // before that, only primary-button pointers pass, and only while at least one hold-drag
    // callback is set.
    if (!m_firstTap && (event.buttons != kPrimaryButton || (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd))) {
        return false;
    }
    return GestureRecognizer::isPointerAllowed(event);
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const PointerEvent& event)
{
    if (m_firstTap) {
        // A down outside kDoubleTapSlop of the first tap is ignored: it is not tracked, and the
        // first tap stays pending.
        if (!m_firstTap->isWithinGlobalTolerance(event, kDoubleTapSlop)) {
            return;
        }
        // A down that comes too soon or with another button drops the pending tap, and trackTap
        // then tracks this down as a fresh first tap.
        if (!m_firstTap->hasElapsedMinTime() || !m_firstTap->hasSameButton(event)) {
            reset();
        }
    }
    trackTap(event);
}

void HoldTapMoveGestureRecognizer::trackTap(const PointerEvent& event)
{
    // Any tracked down cancels both pending timeouts; a lifted first tap gets a new timeout from
    // registerFirstTap.
    stopTimer(m_firstTapUpTimer);
    stopTimer(m_secondTapDownTimer);
    m_lastDownEvent = event;
    // The tracker routes this pointer's events to handleEvent and is stored under the pointer id.
    m_trackers[event.pointer] = TapTracker::track(m_binding, event, this, [this](const PointerEvent& e) { handleEvent(e); });
}

void HoldTapMoveGestureRecognizer::handleEvent(const PointerEvent& event)
{
    const auto it = m_trackers.find(event.pointer);
    // Untracked pointers are dropped, including the first tap, whose tracker registerFirstTap has
    // already moved out and stopped.
    if (it == m_trackers.end()) {
        return;
    }
    switch (event.type) {
    case PointerEventType::up:
        if (!m_firstTap && !m_secondTap) {
            registerFirstTap(event.pointer);
        } else if (m_firstTap && !m_secondTap) {
            // An up from another tracked pointer before any second tap is registered rejects it,
            // which in turn resets everything.
            reject(event.pointer);
        } else if (m_secondTap == event.pointer && onHoldDragEnd) {
            invokeCallback("onHoldDragEnd", [this] { onHoldDragEnd(DragEndDetails{}); });
            m_secondTap.reset();
            m_isStarted = false;
        }
        break;
    case PointerEventType::down:
        if (m_firstTap && !m_secondTap) {
            registerSecondTap(event.pointer);
        }
        break;
    case PointerEventType::move:
        // Moves within kTouchSlop, as measured by the pointer's tracker, and moves of any pointer
        // but the second tap are ignored.
        if (it->second->isWithinGlobalTolerance(event, kTouchSlop) || m_secondTap != event.pointer) {
            break;
        }
        // The first move beyond slop resolves, so onHoldDragStart always comes before the first
        // onHoldDragUpdate.
        if (!m_isStarted) {
            resolve();
        }
        if (onHoldDragUpdate) {
            const DragUpdateDetails details{event.delta, event.position, event.localPosition};
            invokeCallback("onHoldDragUpdate", [&] { onHoldDragUpdate(details); });
        }
        break;
    case PointerEventType::cancel:
        reject(event.pointer);
        break;
    }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(int pointer)
{
    if (!m_firstTapUpTimer) {
        // Started only if none runs: after 300 ms without a second down, reset rejects the first
        // tap and releases its hold; the handle is cleared first because the timer has finished.
        m_firstTapUpTimer = m_binding.startTimer(kHoldTapTimeoutMs, [this] {
            m_firstTapUpTimer.reset();
            reset();
        });
    }
    // The hold keeps this tap pending in the arena; reset is what releases it.
    m_binding.arena().hold(pointer);
    // The tracker moves out of m_trackers into m_firstTap and stops routing events, so later
    // events of this pointer skip handleEvent.
    m_firstTap = takeTracker(m_trackers, pointer);
    m_firstTap->stopTrackingPointer(this);
}

void HoldTapMoveGestureRecognizer::registerSecondTap(int pointer)
{
    stopTimer(m_firstTapUpTimer);
    m_firstTap->stopTrackingPointer(this);
    // The first tap's tracker is discarded here, so later resolve and reset act only on the second
    // tap and the remaining trackers.
    m_firstTap.reset();
    if (!m_secondTapDownTimer) {
        // If the second pointer stays down for 300 ms without moving beyond slop, this timeout
        // resolves and the drag starts as a hold.
        m_secondTapDownTimer = m_binding.startTimer(kHoldTapTimeoutMs, [this] {
            m_secondTapDownTimer.reset();
            resolve();
        });
    }
    m_binding.arena().hold(pointer);
    m_secondTap = pointer;
}

void HoldTapMoveGestureRecognizer::resolve()
{
    // Stopped first so a resolve triggered by a move is not followed by a second one from the
    // timeout.
    stopTimer(m_secondTapDownTimer);
    if (m_firstTap) {
        m_firstTap->entry.resolve(GestureDisposition::accepted);
    }
    if (m_secondTap) {
        if (const auto it = m_trackers.find(*m_secondTap); it != m_trackers.end()) {
            it->second->entry.resolve(GestureDisposition::accepted);
        }
    }
    m_isStarted = true;
    if (onHoldDragStart) {
        // The start details carry no positions, only the kind of the last tracked down, or none if
        // no down was recorded.
        const DragStartDetails details{{}, {}, m_lastDownEvent ? std::optional(m_lastDownEvent->kind) : std::nullopt};
        invokeCallback("onHoldDragStart", [&] { onHoldDragStart(details); });
    }
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer)
{
    // Arena rejections of pointers that are neither tracked nor the pending first tap are ignored.
    if (m_trackers.count(pointer) || (m_firstTap && m_firstTap->pointer == pointer)) {
        reject(pointer);
    }
}

void HoldTapMoveGestureRecognizer::reject(int pointer)
{
    try {
        m_isStarted = false;
        // Each call removes its tracker before calling reset, and reset rejects the remaining
        // trackers one at a time, so this mutual recursion ends once m_trackers is empty.
        std::unique_ptr<TapTracker> tracker = takeTracker(m_trackers, pointer);
        if (tracker) {
            tracker->rejectAndStop(this);
            reset();
        } else if (m_firstTap && m_firstTap->pointer == pointer) {
            // Reset rejects the pending first tap and releases its hold.
            reset();
        }
    } catch (const std::exception& e) {
        // Exceptions are logged and not rethrown to the caller.
        m_binding.debugLog(std::string("Failed to _reject:") + e.what());
    }
}

void HoldTapMoveGestureRecognizer::reset()
{
    m_isStarted = false;
    stopTimer(m_firstTapUpTimer);
    stopTimer(m_secondTapDownTimer);
    if (m_firstTap) {
        // Moved into a local first, so m_firstTap is already empty while the tracker is rejected
        // and its hold released.
        std::unique_ptr<TapTracker> first = std::move(m_firstTap);
        first->rejectAndStop(this);
        m_binding.arena().release(first->pointer);
    }
    m_secondTap.reset();
    while (!m_trackers.empty()) {
        reject(m_trackers.begin()->first);
    }
}

// Two-finger tap.

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer()
{
    // The window timer's callback captures this, so it is stopped before destruction.
    stopTimer(m_tapWindowTimer);
}

bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const PointerEvent& event) const
{
    // Only primary-button pointers pass, and only while at least one of the two callbacks is set.
    if (event.buttons != kPrimaryButton || (!onDoubleFinerTapDown && !onDoubleFinerTap)) {
        return false;
    }
    return GestureRecognizer::isPointerAllowed(event);
}

void DoubleFinerTapGestureRecognizer::addAllowedPointer(const PointerEvent& event)
{
    m_binding.debugLog("addAllowedPointer");
    // The first down opens a window of kDoubleFingerTapWindowMs; each later down until the window
    // closes fires onDoubleFinerTapDown. Example: a second finger 100 ms after the first reports
    // its down, and the check runs 300 ms after the first.
    if (!m_firstDownSeen) {
        m_firstDownSeen = true;
        m_lastDownEvent = event;
        if (!m_tapWindowTimer) {
            m_tapWindowTimer = m_binding.startTimer(kDoubleFingerTapWindowMs, [this] {
                m_tapWindowTimer.reset();
                timeoutCheck();
            });
        }
    } else if (onDoubleFinerTapDown) {
        const TapDownDetails details{event.position, event.localPosition, getKindForPointer(event.pointer)};
        invokeCallback("onDoubleFinerTapDown", [&] { onDoubleFinerTapDown(details); });
    }
    // Every down is tracked and held in the arena, so none is settled before timeoutCheck runs.
    m_trackers[event.pointer] = TapTracker::track(m_binding, event, this, [this](const PointerEvent& e) { handleEvent(e); });
    m_binding.arena().hold(event.pointer);
}

void DoubleFinerTapGestureRecognizer::handleEvent(const PointerEvent& event)
{
    const auto it = m_trackers.find(event.pointer);
    if (it == m_trackers.end()) {
        return;
    }
    switch (event.type) {
    case PointerEventType::up:
        m_binding.debugLog("PointerUpEvent");
        // Lifting only records the pointer; its tracker and hold remain until the window closes.
        m_liftedPointers.insert(event.pointer);
        break;
    case PointerEventType::move:
        // A move beyond kTouchSlop rejects that pointer alone; the window stays open for the
        // others.
        if (!it->second->isWithinGlobalTolerance(event, kTouchSlop)) {
            reject(event.pointer);
        }
        break;
    case PointerEventType::cancel:
        reject(event.pointer);
        break;
    case PointerEventType::down:
        break;
    }
}

void DoubleFinerTapGestureRecognizer::timeoutCheck()
{
    m_firstDownSeen = false;
    // The count is of lifted pointers, not tracked ones: with three fingers down and two lifted,
    // resolve runs and accepts all three entries; with one or three lifted, reset rejects every
    // tracker.
    if (m_liftedPointers.size() == 2) {
        resolve();
    } else {
        reset();
    }
    m_liftedPointers.clear();
}

void DoubleFinerTapGestureRecognizer::resolve()
{
    if (onDoubleFinerTap) {
        // The details carry no position, only the kind of the window's first down.
        const TapDownDetails details{{}, {}, m_lastDownEvent ? std::optional(m_lastDownEvent->kind) : std::nullopt};
        invokeCallback("onDoubleFinerTap", [&] { onDoubleFinerTap(details); });
    }
    // The entries are copied out first so the loop that settles them does not walk m_trackers
    // itself.
    std::vector<GestureArenaEntry> entries;
    for (const auto& [pointer, tracker] : m_trackers) {
        entries.push_back(tracker->entry);
    }
    for (const GestureArenaEntry& entry : entries) {
        entry.resolve(GestureDisposition::accepted);
    }
    // Afterwards the timer is stopped and every tracker removed.
    reset();
}

void DoubleFinerTapGestureRecognizer::reject(int pointer)
{
    // Rejecting an untracked pointer does nothing.
    if (std::unique_ptr<TapTracker> tracker = takeTracker(m_trackers, pointer)) {
        tracker->rejectAndStop(this);
    }
}

void DoubleFinerTapGestureRecognizer::reset()
{
    stopTimer(m_tapWindowTimer);
    while (!m_trackers.empty()) {
        reject(m_trackers.begin()->first);
    }
}

// The classifier.

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureBinding& binding)
    : ScaleGestureRecognizer(binding)
{
    binding.debugLog("CustomTouchGestureRecognizer init");
    // The scale base's update and end callbacks are taken over here; assigning onUpdate or onEnd
    // elsewhere would stop the classification.
    onUpdate = [this](const ScaleUpdateDetails& d) { onUpdateDetails(d); };
    onEnd = [this](const ScaleEndDetails& d) { onEndDetails(d); };
}

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer()
{
    stopTimer(m_debounceTimer);
}

void CustomTouchGestureRecognizer::debounce(std::function<void()> work)
{
    // A new call cancels any pending work, so of the calls made within 200 ms of each other only
    // the last one runs.
    stopTimer(m_debounceTimer);
    m_debounceTimer = m_binding.startTimer(kGestureDebounceMs, [this, work = std::move(work)] {
        m_debounceTimer.reset();
        work();
    });
}

void CustomTouchGestureRecognizer::startOneFingerPan(const ScaleUpdateDetails& d, const char* logLine)
{
    // The state is set before the callback, so currentState() already reports the pan inside it.
    m_currentState = GestureState::oneFingerPan;
    if (onOneFingerPanStart) {
        const DragStartDetails details{d.focalPoint, d.localFocalPoint, std::nullopt};
        invokeCallback("onOneFingerPanStart", [&] { onOneFingerPanStart(details); });
    }
    m_binding.debugLog(logLine);
}

void CustomTouchGestureRecognizer::startTwoFingerScale(const ScaleUpdateDetails& d, const char* logLine)
{
    m_currentState = GestureState::twoFingerScale;
    if (onTwoFingerScaleStart) {
        const ScaleStartDetails details{d.focalPoint, d.localFocalPoint, d.pointerCount};
        invokeCallback("onTwoFingerScaleStart", [&] { onTwoFingerScaleStart(details); });
    }
    m_binding.debugLog(logLine);
}

void CustomTouchGestureRecognizer::onUpdateDetails(const ScaleUpdateDetails& d)
{
    // Every update cancels pending debounced work. Example: lifting one of three fingers
    // reschedules the switch to a two-finger scale on each update, so three-finger updates
    // continue until 200 ms pass without one.
    stopTimer(m_debounceTimer);
    const int n = d.pointerCount;
    // From none the pan starts at once; from a scale or three-finger state the switch is debounced
    // and updates keep going to the old state meanwhile.
    if (n == 1 && m_currentState != GestureState::oneFingerPan) {
        if (m_currentState == GestureState::none) {
            startOneFingerPan(d, "start oneFingerPan");
        } else {
            debounce([this, d] { startOneFingerPan(d, "debounce start oneFingerPan"); });
        }
    } else if (n == 2 && m_currentState != GestureState::twoFingerScale) {
        // Only leaving the three-finger state is debounced; from none or a pan the scale starts at
        // once.
        if (m_currentState == GestureState::threeFingerVerticalDrag) {
            debounce([this, d] { startTwoFingerScale(d, "debounce start twoFingerScale"); });
        } else {
            startTwoFingerScale(d, "start twoFingerScale");
        }
    } else if (n == 3 && m_currentState != GestureState::threeFingerVerticalDrag) {
        // Three fingers switch immediately and have no start callback; four or more leave the
        // state unchanged.
        m_currentState = GestureState::threeFingerVerticalDrag;
        m_binding.debugLog("start threeFingerScale");
    }
    // Built once for the pan and three-finger updates; the scale update gets the base's details
    // unchanged.
    const DragUpdateDetails drag{d.focalPointDelta, d.focalPoint, d.localFocalPoint};
    switch (m_currentState) {
    case GestureState::oneFingerPan:
        if (onOneFingerPanUpdate) {
            invokeCallback("onOneFingerPanUpdate", [&] { onOneFingerPanUpdate(drag); });
        }
        break;
    case GestureState::twoFingerScale:
        if (onTwoFingerScaleUpdate) {
            invokeCallback("onTwoFingerScaleUpdate", [&] { onTwoFingerScaleUpdate(d); });
        }
        break;
    case GestureState::threeFingerVerticalDrag:
        if (onThreeFingerVerticalDragUpdate) {
            invokeCallback("onThreeFingerVerticalDragUpdate", [&] { onThreeFingerVerticalDragUpdate(drag); });
        }
        break;
    case GestureState::none:
        break;
    }
}

void CustomTouchGestureRecognizer::onEndDetails(const ScaleEndDetails& d)
{
    m_binding.debugLog("CustomTouchGestureRecognizer onEnd " + std::to_string(int(m_currentState)));
    // A pending debounced start must not fire after the gesture has ended.
    stopTimer(m_debounceTimer);
    switch (m_currentState) {
    case GestureState::twoFingerScale:
        m_binding.debugLog("TwoFingerState.scale onEnd");
        if (onTwoFingerScaleEnd) {
            invokeCallback("onTwoFingerScaleEnd", [&] { onTwoFingerScaleEnd(d); });
        }
        break;
    case GestureState::oneFingerPan:
        m_binding.debugLog("OneFingerState.pan onEnd");
        if (onOneFingerPanEnd) {
            invokeCallback("onOneFingerPanEnd", [&] { onOneFingerPanEnd(DragEndDetails{d.velocity}); });
        }
        break;
    case GestureState::threeFingerVerticalDrag:
        m_binding.debugLog("ThreeFingerState.vertical onEnd");
        break;
    case GestureState::none:
        break;
    }
    // The state returns to none only 200 ms after the end; an update within that time cancels this
    // and continues in the old state, so a finger put back down quickly resumes the same pan
    // without a new start.
    debounce([this] { m_currentState = GestureState::none; });
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer)
{
    // An arena rejection reports a cancel only during a pan, and clears the state at once without
    // the debounce.
    ScaleGestureRecognizer::rejectGesture(pointer);
    if (m_currentState == GestureState::oneFingerPan && onOneFingerPanCancel) {
        invokeCallback("onOneFingerPanCancel", onOneFingerPanCancel);
    }
    m_currentState = GestureState::none;
}

void CustomTouchGestureRecognizer::dispose()
{
    // The timer is stopped before the base disposes, so its callback cannot run afterwards.
    stopTimer(m_debounceTimer);
    ScaleGestureRecognizer::dispose();
}

} // namespace gestures
