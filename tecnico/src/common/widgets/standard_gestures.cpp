/*
 * Gesture recognizers for tap, double tap, long press and scale, which compete for pointers in the
 * binding's gesture arena. Each recognizer receives a pointer's events through a route on the
 * binding's router and resolves its arena entry as accepted or rejected; acceptGesture and
 * rejectGesture then run the user callbacks through invokeCallback. For the double tap, a
 * TapTracker owns one pointer's arena entry and route, plus a countdown that enforces the minimum
 * gap between taps. A VelocityTracker keeps the last 100 ms of positions to give the fling
 * velocity when a scale ends.
 */
#include "common/widgets/standard_gestures.h"

#include <algorithm>

namespace gestures {

// When the timer fires it sets the flag that m_timeout points to, through a copy taken when the
// timer started.
CountdownZoned::CountdownZoned(GestureBinding& binding, int ms)
    : m_timer(binding.startTimer(ms, [flag = m_timeout] { *flag = true; }))
{
}

CountdownZoned::~CountdownZoned()
{
    // Stopping the timer here keeps it from firing after the countdown is gone.
    stopTimer(m_timer);
}

TapTracker::TapTracker(GestureBinding& binding, const PointerEvent& down, GestureArenaEntry entry, int minTimeMs)
    : pointer(down.pointer)
    , entry(entry)
    , initialButtons(down.buttons)
    , m_binding(binding)
    , m_initialGlobalPosition(down.position)
    , m_countdown(binding, minTimeMs)
{
}

std::unique_ptr<TapTracker> TapTracker::track(GestureBinding& binding, const PointerEvent& down,
                                              GestureArenaMember* owner, PointerRoute route)
{
    // The pointer is entered in the arena under `owner` with a kDoubleTapMinTimeMs countdown, then
    // its events are routed to `route`.
    auto tracker = std::make_unique<TapTracker>(binding, down, binding.arena().add(down.pointer, owner),
                                                kDoubleTapMinTimeMs);
    tracker->startTrackingPointer(owner, std::move(route));
    return tracker;
}

void TapTracker::rejectAndStop(const void* owner)
{
    // The arena entry is rejected before the route is removed.
    entry.resolve(GestureDisposition::rejected);
    stopTrackingPointer(owner);
}

// Moves the tracker out of the map and erases its key, or returns null when the pointer is absent;
// reject checks for null.
std::unique_ptr<TapTracker> takeTracker(TapTrackers& trackers, int pointer)
{
    const auto it = trackers.find(pointer);
    if (it == trackers.end()) {
        return nullptr;
    }
    std::unique_ptr<TapTracker> out = std::move(it->second);
    trackers.erase(it);
    return out;
}

TapTracker::~TapTracker()
{
    // A route still in place is removed using the owner recorded when it was added.
    if (m_tracking) {
        m_binding.router().removeRoute(pointer, m_owner);
    }
}

void TapTracker::startTrackingPointer(const void* owner, PointerRoute route)
{
    // A tracker has at most one route; a second start is ignored.
    if (m_tracking) {
        return;
    }
    m_tracking = true;
    m_owner = owner;
    m_binding.router().addRoute(pointer, owner, std::move(route));
}

void TapTracker::stopTrackingPointer(const void* owner)
{
    // Calling this again does nothing, and the route is removed under the owner that is passed in.
    if (!m_tracking) {
        return;
    }
    m_tracking = false;
    m_binding.router().removeRoute(pointer, owner);
}

bool TapTracker::isWithinGlobalTolerance(const PointerEvent& event, double tolerance) const
{
    // Straight-line distance from the down position, with the tolerance itself still counting as
    // within.
    return (event.position - m_initialGlobalPosition).distance() <= tolerance;
}

// Tap.

TapGestureRecognizer::TapGestureRecognizer(GestureBinding& binding, int pressDeadlineMs)
    : PrimaryPointerGestureRecognizer(binding, pressDeadlineMs, kTouchSlop, kTouchSlop)
{
}

bool TapGestureRecognizer::isPointerAllowed(const PointerEvent& event) const
{
    // Only pointers pressed with the primary button alone, and only when at least one tap callback
    // is set.
    if (event.buttons != kPrimaryButton || (!onTapDown && !onTapUp && !onTap && !onTapCancel)) {
        return false;
    }
    return PrimaryPointerGestureRecognizer::isPointerAllowed(event);
}

void TapGestureRecognizer::addAllowedPointer(const PointerEvent& event)
{
    if (state() == GestureRecognizerState::ready) {
        // An earlier tap whose arena was never decided is given up.
        if (m_down && m_up) {
            reset();
        }
        // A down is recorded only while ready; it marks the start of a new tap.
        m_down = event;
    }
    // Without a down the tap was rejected while its pointer is still down: ignore the others.
    if (m_down) {
        PrimaryPointerGestureRecognizer::addAllowedPointer(event);
    }
}

void TapGestureRecognizer::handlePrimaryPointer(const PointerEvent& event)
{
    // An up is stored and fires only if the arena is already won. A cancel rejects, fires
    // onTapCancel only when onTapDown was sent, and clears the tap. A change of buttons during a
    // move rejects and stops following the pointer.
    if (event.type == PointerEventType::up) {
        m_up = event;
        checkUp();
    } else if (event.type == PointerEventType::cancel) {
        resolve(GestureDisposition::rejected);
        if (m_sentTapDown) {
            checkCancel();
        }
        reset();
    } else if (m_down && event.buttons != m_down->buttons) {
        resolve(GestureDisposition::rejected);
        stopTrackingPointer(*primaryPointer());
    }
}

void TapGestureRecognizer::resolve(GestureDisposition disposition)
{
    // Losing after having won fires the cancel and clears the tap before the base class resolves.
    if (m_wonArenaForPrimaryPointer && disposition == GestureDisposition::rejected) {
        checkCancel();
        reset();
    }
    PrimaryPointerGestureRecognizer::resolve(disposition);
}

void TapGestureRecognizer::acceptGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::acceptGesture(pointer);
    // Only the primary pointer counts. onTapDown goes first so it always comes before onTapUp. If
    // the finger was lifted before the arena decided, checkUp fires onTapUp and onTap at once.
    if (pointer == primaryPointer()) {
        checkDown();
        m_wonArenaForPrimaryPointer = true;
        checkUp();
    }
}

void TapGestureRecognizer::rejectGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::rejectGesture(pointer);
    // onTapCancel is sent only to match an onTapDown that was already sent.
    if (pointer == primaryPointer()) {
        if (m_sentTapDown) {
            checkCancel();
        }
        reset();
    }
}

void TapGestureRecognizer::checkDown()
{
    // onTapDown fires at most once per tap.
    if (m_sentTapDown || !m_down) {
        return;
    }
    if (onTapDown) {
        const TapDownDetails details{m_down->position, m_down->localPosition, getKindForPointer(m_down->pointer)};
        invokeCallback("onTapDown", [&] { onTapDown(details); });
    }
    m_sentTapDown = true;
}

void TapGestureRecognizer::checkUp()
{
    // A tap completes only with a won arena, a down and an up.
    if (!m_wonArenaForPrimaryPointer || !m_up || !m_down) {
        return;
    }
    const TapUpDetails details{m_up->position, m_up->localPosition, m_up->kind};
    if (onTapUp) {
        invokeCallback("onTapUp", [&] { onTapUp(details); });
    }
    if (onTap) {
        invokeCallback("onTap", onTap);
    }
    reset();
}

void TapGestureRecognizer::checkCancel()
{
    if (onTapCancel) {
        invokeCallback("onTapCancel", onTapCancel);
    }
}

void TapGestureRecognizer::reset()
{
    // Clears only this recognizer's tap state; the base class's tracking is left untouched.
    m_sentTapDown = false;
    m_wonArenaForPrimaryPointer = false;
    m_up.reset();
    m_down.reset();
}

// Double tap.

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer()
{
    // A pending timeout must not call reset on a recognizer that is gone.
    stopDoubleTapTimer();
}

bool DoubleTapGestureRecognizer::isPointerAllowed(const PointerEvent& event) const
{
    // The button and callback filter applies only to a first tap. Once a first tap is held, the
    // second tap's button is checked in addAllowedPointer instead.
    if (!m_firstTap && (event.buttons != kPrimaryButton || (!onDoubleTapDown && !onDoubleTap && !onDoubleTapCancel))) {
        return false;
    }
    return GestureRecognizer::isPointerAllowed(event);
}

void DoubleTapGestureRecognizer::addAllowedPointer(const PointerEvent& event)
{
    if (m_firstTap) {
        // A down farther than kDoubleTapSlop from the first tap is ignored altogether. One that
        // comes too soon, or with other buttons, starts over as a new first tap.
        if (!m_firstTap->isWithinGlobalTolerance(event, kDoubleTapSlop)) {
            return;
        }
        if (!m_firstTap->hasElapsedMinTime() || !m_firstTap->hasSameButton(event)) {
            reset();
            trackTap(event);
            return;
        }
        if (onDoubleTapDown) {
            const TapDownDetails details{event.position, event.localPosition, getKindForPointer(event.pointer)};
            invokeCallback("onDoubleTapDown", [&] { onDoubleTapDown(details); });
        }
    }
    trackTap(event);
}

void DoubleTapGestureRecognizer::trackTap(const PointerEvent& event)
{
    // The timeout runs only between the first tap's up and the second tap's down.
    stopDoubleTapTimer();
    m_trackers[event.pointer] = TapTracker::track(m_binding, event, this, [this](const PointerEvent& e) { handleEvent(e); });
}

void DoubleTapGestureRecognizer::handleEvent(const PointerEvent& event)
{
    const auto it = m_trackers.find(event.pointer);
    if (it == m_trackers.end()) {
        return;
    }
    switch (event.type) {
    case PointerEventType::up:
        // An up ends the first tap or the second one. Moving beyond kDoubleTapTouchSlop, or a
        // cancel, rejects that pointer. A down needs no handling here.
        m_firstTap ? registerSecondTap(event.pointer) : registerFirstTap(event.pointer);
        break;
    case PointerEventType::move:
        if (!it->second->isWithinGlobalTolerance(event, kDoubleTapTouchSlop)) {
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

void DoubleTapGestureRecognizer::rejectGesture(int pointer)
{
    // The arena's rejection is acted on only for pointers this recognizer holds.
    if (m_trackers.count(pointer) || (m_firstTap && m_firstTap->pointer == pointer)) {
        reject(pointer);
    }
}

void DoubleTapGestureRecognizer::reject(int pointer)
{
    std::unique_ptr<TapTracker> tracker = takeTracker(m_trackers, pointer);
    if (!tracker) {
        // The first tap is rejected through reset, which takes it itself.
        if (m_firstTap && m_firstTap->pointer == pointer) {
            reset();
        }
        return;
    }
    tracker->rejectAndStop(this);
    // A rejected second tap fires onDoubleTapCancel; once no other candidate remains, the whole
    // double tap resets.
    if (m_firstTap) {
        if (onDoubleTapCancel) {
            invokeCallback("onDoubleTapCancel", onDoubleTapCancel);
        }
        if (m_trackers.empty()) {
            reset();
        }
    }
}

void DoubleTapGestureRecognizer::reset()
{
    stopDoubleTapTimer();
    // onDoubleTapCancel fires only while a second tap is in progress. The first tap's entry is
    // rejected and the hold on its pointer is released, then the remaining trackers are dropped.
    if (m_firstTap) {
        if (!m_trackers.empty() && onDoubleTapCancel) {
            invokeCallback("onDoubleTapCancel", onDoubleTapCancel);
        }
        // Taken first, so the rejection below does not come back here.
        std::unique_ptr<TapTracker> first = std::move(m_firstTap);
        first->rejectAndStop(this);
        m_binding.arena().release(first->pointer);
    }
    clearTrackers();
}

void DoubleTapGestureRecognizer::registerFirstTap(int pointer)
{
    // The timer starts only if none is running. It clears its own handle before calling reset, so
    // reset finds no timer to stop.
    if (!m_doubleTapTimer) {
        m_doubleTapTimer = m_binding.startTimer(kDoubleTapTimeoutMs, [this] {
            m_doubleTapTimer.reset();
            reset();
        });
    }
    // The hold keeps the arena from deciding the lifted first pointer until reset releases it.
    m_binding.arena().hold(pointer);
    std::unique_ptr<TapTracker> tracker = takeTracker(m_trackers, pointer);
    // The first pointer's route ends but its entry is kept. Any other pointers that were down at
    // the same time are rejected.
    tracker->stopTrackingPointer(this);
    clearTrackers();
    m_firstTap = std::move(tracker);
}

void DoubleTapGestureRecognizer::registerSecondTap(int pointer)
{
    std::unique_ptr<TapTracker> second = takeTracker(m_trackers, pointer);
    // Both entries win. onDoubleTap fires only when the second tap started with the primary button
    // alone; reset then releases the first tap's hold.
    m_firstTap->entry.resolve(GestureDisposition::accepted);
    second->entry.resolve(GestureDisposition::accepted);
    second->stopTrackingPointer(this);
    if (second->initialButtons == kPrimaryButton && onDoubleTap) {
        invokeCallback("onDoubleTap", onDoubleTap);
    }
    reset();
}

void DoubleTapGestureRecognizer::clearTrackers()
{
    // reject erases each key, so the loop ends. Callers run this while m_firstTap is empty, so
    // reject fires no cancel and does not call reset again.
    while (!m_trackers.empty()) {
        reject(m_trackers.begin()->first);
    }
}

// Long press.

LongPressGestureRecognizer::LongPressGestureRecognizer(GestureBinding& binding, int durationMs)
    : PrimaryPointerGestureRecognizer(binding, durationMs, kTouchSlop, std::nullopt)
{
}

bool LongPressGestureRecognizer::isPointerAllowed(const PointerEvent& event) const
{
    // Only a primary-button-only press, and only when at least one long-press callback is set.
    if (event.buttons != kPrimaryButton ||
        (!onLongPressDown && !onLongPressCancel && !onLongPress && !onLongPressMoveUpdate && !onLongPressUp)) {
        return false;
    }
    return PrimaryPointerGestureRecognizer::isPointerAllowed(event);
}

void LongPressGestureRecognizer::didExceedDeadline()
{
    // The press is held past the deadline: it claims the arena, then accepts the primary pointer
    // directly so onLongPress can fire.
    resolve(GestureDisposition::accepted);
    m_longPressAccepted = true;
    PrimaryPointerGestureRecognizer::acceptGesture(*primaryPointer());
    if (m_initialButtons == kPrimaryButton && onLongPress) {
        invokeCallback("onLongPress", onLongPress);
    }
}

void LongPressGestureRecognizer::handlePrimaryPointer(const PointerEvent& event)
{
    switch (event.type) {
    case PointerEventType::up:
        // After acceptance an up fires onLongPressUp; before it, an up rejects, which fires
        // onLongPressCancel through resolve. Either way the state is cleared.
        if (m_longPressAccepted) {
            if (m_initialButtons == kPrimaryButton && onLongPressUp) {
                invokeCallback("onLongPressUp", onLongPressUp);
            }
        } else {
            // Lifted before the deadline.
            resolve(GestureDisposition::rejected);
        }
        reset();
        break;
    case PointerEventType::cancel:
        checkLongPressCancel();
        reset();
        break;
    case PointerEventType::down:
        // The origin is kept for move offsets and the buttons for later comparison.
        m_longPressOrigin = event.position;
        m_initialButtons = event.buttons;
        if (m_initialButtons == kPrimaryButton && onLongPressDown) {
            const LongPressDownDetails details{event.position, event.localPosition, getKindForPointer(event.pointer)};
            invokeCallback("onLongPressDown", [&] { onLongPressDown(details); });
        }
        break;
    case PointerEventType::move:
        // A change of buttons before acceptance rejects the press. After acceptance a move reports
        // its offset from the origin: origin (100,100) and position (130,90) give (30,-10).
        if (event.buttons != m_initialButtons && !m_longPressAccepted) {
            resolve(GestureDisposition::rejected);
            stopTrackingPointer(*primaryPointer());
        } else if (m_longPressAccepted && m_initialButtons == kPrimaryButton && onLongPressMoveUpdate) {
            const LongPressMoveUpdateDetails details{event.position, event.localPosition,
                                                     event.position - m_longPressOrigin};
            invokeCallback("onLongPressMoveUpdate", [&] { onLongPressMoveUpdate(details); });
        }
        break;
    }
}

void LongPressGestureRecognizer::resolve(GestureDisposition disposition)
{
    // A rejection after acceptance only clears the state, without a cancel; before acceptance it
    // fires the cancel.
    if (disposition == GestureDisposition::rejected) {
        if (m_longPressAccepted) {
            reset();
        } else {
            checkLongPressCancel();
        }
    }
    PrimaryPointerGestureRecognizer::resolve(disposition);
}

void LongPressGestureRecognizer::checkLongPressCancel()
{
    // The cancel fires only while still possible and only for a primary-button press.
    if (state() == GestureRecognizerState::possible && m_initialButtons == kPrimaryButton && onLongPressCancel) {
        invokeCallback("onLongPressCancel", onLongPressCancel);
    }
}

void LongPressGestureRecognizer::reset()
{
    m_longPressAccepted = false;
    // The origin is not cleared; the next down overwrites it.
    m_initialButtons.reset();
}

// Velocity.

void VelocityTracker::addPosition(std::int64_t timeMs, Offset position)
{
    // Samples more than 100 ms older than the newest one are dropped: with samples at 0, 50 and
    // 120, only 50 and 120 remain.
    m_samples.push_back(Sample{timeMs, position});
    // Only the last 100 ms count.
    std::erase_if(m_samples, [timeMs](const Sample& s) { return timeMs - s.timeMs > 100; });
}

Offset VelocityTracker::flingVelocity() const
{
    // At least two samples spanning a positive time are needed.
    if (m_samples.size() < 2) {
        return {};
    }
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const std::int64_t dt = last.timeMs - first.timeMs;
    if (dt <= 0) {
        return {};
    }
    // Milliseconds are converted to seconds: (30,40) over 50 ms gives (600,800), a speed of 1000.
    // A speed at or below the minimum gives zero; one above the maximum is scaled down with its
    // direction kept.
    const Offset v = (last.position - first.position) * (1000.0 / double(dt));
    const double speed = v.distance();
    if (speed <= kMinFlingVelocity) {
        return {};
    }
    return speed > kMaxFlingVelocity ? v * (kMaxFlingVelocity / speed) : v;
}

// Scale.

void ScaleGestureRecognizer::addAllowedPointer(const PointerEvent& event)
{
    // Every allowed pointer gets a fresh velocity tracker. The first pointer of a gesture clears
    // the span, the locations and the queue.
    OneSequenceGestureRecognizer::addAllowedPointer(event);
    m_velocityTrackers[event.pointer] = VelocityTracker();
    if (m_state == State::ready) {
        m_state = State::possible;
        m_initialSpan = 0;
        m_pointerLocations.clear();
        m_pointerQueue.clear();
    }
}

void ScaleGestureRecognizer::handleEvent(const PointerEvent& event)
{
    bool didChangeConfiguration = false;
    bool shouldStartIfAccepted = false;
    // The local-minus-global shift of this event, added to the focal point in update.
    m_localShift = event.localPosition - event.position;
    switch (event.type) {
    case PointerEventType::move:
        m_velocityTrackers[event.pointer].addPosition(event.timeMs, event.position);
        m_pointerLocations[event.pointer] = event.position;
        shouldStartIfAccepted = true;
        break;
    case PointerEventType::down:
        m_velocityTrackers[event.pointer].addPosition(event.timeMs, event.position);
        m_pointerLocations[event.pointer] = event.position;
        if (std::find(m_pointerQueue.begin(), m_pointerQueue.end(), event.pointer) == m_pointerQueue.end()) {
            m_pointerQueue.push_back(event.pointer);
        }
        didChangeConfiguration = true;
        shouldStartIfAccepted = true;
        break;
    case PointerEventType::up:
    case PointerEventType::cancel:
        m_pointerLocations.erase(event.pointer);
        std::erase(m_pointerQueue, event.pointer);
        didChangeConfiguration = true;
        break;
    }
    update();
    // After an added or removed pointer, reconfigure rebases the initial focal point and span. If
    // a scale had started, it ends, and this event does not advance the state. A following move or
    // down starts it again.
    if (!didChangeConfiguration || reconfigure(event.pointer)) {
        advanceStateMachine(shouldStartIfAccepted);
    }
    stopTrackingIfPointerNoLongerDown(event);
}

void ScaleGestureRecognizer::update()
{
    m_previousFocalPoint = m_currentFocalPoint;
    Offset sum;
    for (const auto& [pointer, location] : m_pointerLocations) {
        sum = sum + location;
    }
    const std::size_t count = m_pointerLocations.size();
    // The focal point is the mean of the pointers, and the span is their mean distance from it:
    // (0,0) and (100,0) give focal (50,0) and span 50.
    const Offset focal = count > 0 ? sum * (1.0 / double(count)) : Offset{};
    m_currentFocalPoint = focal;
    m_localFocalPoint = focal + m_localShift;
    // The delta is zero on the first update of a gesture, when no previous focal point exists.
    m_delta = m_previousFocalPoint ? focal - *m_previousFocalPoint : Offset{};
    double deviation = 0;
    for (const auto& [pointer, location] : m_pointerLocations) {
        deviation += (focal - location).distance();
    }
    m_currentSpan = count > 0 ? deviation / double(count) : 0.0;
}

bool ScaleGestureRecognizer::reconfigure(int pointer)
{
    m_initialFocalPoint = m_currentFocalPoint.value_or(Offset{});
    m_initialSpan = m_currentSpan;
    if (m_state == State::started) {
        if (onEnd) {
            const auto it = m_velocityTrackers.find(pointer);
            // Uses the velocity of the pointer that changed the configuration, or zero when it has
            // no tracker.
            const ScaleEndDetails details{it == m_velocityTrackers.end() ? Offset{} : it->second.flingVelocity(),
                                          pointerCount()};
            invokeCallback("onEnd", [&] { onEnd(details); });
        }
        m_state = State::accepted;
        return false;
    }
    return true;
}

void ScaleGestureRecognizer::advanceStateMachine(bool shouldStartIfAccepted)
{
    if (m_state == State::ready) {
        m_state = State::possible;
    }
    if (m_state == State::possible) {
        const double spanDelta = std::abs(m_currentSpan - m_initialSpan);
        const double focalDelta = (m_currentFocalPoint.value_or(Offset{}) - m_initialFocalPoint).distance();
        // The gesture is claimed once the span has changed by more than kScaleSlop or the focal
        // point has moved more than kPanSlop since the last rebase.
        if (spanDelta > kScaleSlop || focalDelta > kPanSlop) {
            resolve(GestureDisposition::accepted);
        }
    } else if (m_state == State::accepted || m_state == State::started) {
        resolve(GestureDisposition::accepted);
    }
    // Moving from accepted to started needs a move or down; an up only ends the gesture.
    if (m_state == State::accepted && shouldStartIfAccepted) {
        m_state = State::started;
        dispatchOnStart();
    }
    if (m_state == State::started && onUpdate) {
        const ScaleUpdateDetails details{m_currentFocalPoint.value_or(Offset{}), m_localFocalPoint, scaleFactor(),
                                         pointerCount(), m_delta};
        invokeCallback("onUpdate", [&] { onUpdate(details); });
    }
}

void ScaleGestureRecognizer::dispatchOnStart()
{
    if (onStart) {
        const ScaleStartDetails details{m_currentFocalPoint.value_or(Offset{}), m_localFocalPoint, pointerCount()};
        invokeCallback("onStart", [&] { onStart(details); });
    }
}

void ScaleGestureRecognizer::acceptGesture(int /*pointer*/)
{
    // Only a gesture still in the possible state starts here; one already accepted or started is
    // left as it is.
    if (m_state != State::possible) {
        return;
    }
    // The scale keeps counting from the first touch: the slop the fingers moved is not lost.
    m_state = State::started;
    dispatchOnStart();
}

void ScaleGestureRecognizer::rejectGesture(int pointer)
{
    // The rejected pointer stops counting toward the focal point and span.
    m_pointerLocations.erase(pointer);
    std::erase(m_pointerQueue, pointer);
    stopTrackingPointer(pointer);
}

void ScaleGestureRecognizer::didStopTrackingLastPointer(int /*pointer*/)
{
    // Pointers that never passed the slop give the arena a rejection. The state always returns to
    // ready for the next gesture.
    if (m_state == State::possible) {
        resolve(GestureDisposition::rejected);
    }
    m_state = State::ready;
}

} // namespace gestures
