/*
 * Implements the pointer router, the per-pointer arena, the binding that drives them and the
 * recogniser bases. GestureBinding::handlePointerEvent lets recognisers join on a down, routes the
 * event to every route of its pointer, then closes the arena on a down or sweeps it on an up, and
 * finally runs deferred microtasks. Joining adds both a route and an arena entry. Decisions reach
 * members through acceptGesture and rejectGesture, and for a decision the manager erases the arena
 * before calling them. Timers started through the binding flush microtasks after their work, so
 * deferred wins also land between timer firings.
 */
#include "common/widgets/gesture_arena.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace gestures {

void stopTimer(GestureTimerHandle& timer)
{
    if (timer) {
        timer->cancel();
        timer.reset();
    }
}

void PointerRouter::addRoute(int pointer, const void* owner, PointerRoute route)
{
    // A second add for the same pointer and owner is ignored and the first handler stays. Each add
    // takes a new id, so route can tell a re-added route apart from the one it copied.
    if (hasRoute(pointer, owner)) {
        return;
    }
    m_routes[pointer].push_back(Route{owner, std::move(route), m_nextId++});
}

void PointerRouter::removeRoute(int pointer, const void* owner)
{
    const auto it = m_routes.find(pointer);
    if (it == m_routes.end()) {
        return;
    }
    // Removes every route of this owner on the pointer; once none remain the pointer's entry goes,
    // so hasRoute and route find nothing.
    std::erase_if(it->second, [owner](const Route& r) { return r.owner == owner; });
    if (it->second.empty()) {
        m_routes.erase(it);
    }
}

bool PointerRouter::hasRoute(int pointer, const void* owner) const
{
    const auto it = m_routes.find(pointer);
    return it != m_routes.end() &&
           std::any_of(it->second.begin(), it->second.end(), [owner](const Route& r) { return r.owner == owner; });
}

void PointerRouter::route(const PointerEvent& event)
{
    const auto it = m_routes.find(event.pointer);
    if (it == m_routes.end()) {
        return;
    }
    // Copied so handlers may add or remove routes while the list is walked; a route added during
    // dispatch is not called for this event.
    const std::vector<Route> routes = it->second;
    for (const Route& r : routes) {
        // Looked up again on each pass because a handler may have erased the whole entry; a route
        // removed earlier in this pass is found missing by its id and skipped.
        const auto now = m_routes.find(event.pointer);
        const bool present = now != m_routes.end() && std::any_of(now->second.begin(), now->second.end(),
                                                                  [&r](const Route& x) { return x.id == r.id; });
        if (!present) {
            continue;
        }
        // A throwing handler is logged and the remaining routes still run.
        try {
            r.handler(event);
        } catch (const std::exception& e) {
            m_binding.debugLog(std::string("Failed to route a pointer event: ") + e.what());
        }
    }
}

void GestureArenaEntry::resolve(GestureDisposition disposition) const
{
    // A default-constructed entry has no arena and does nothing.
    if (m_arena) {
        m_arena->resolve(m_pointer, m_member, disposition);
    }
}

GestureArenaEntry GestureArenaManager::add(int pointer, GestureArenaMember* member)
{
    // The first add for a pointer creates its arena, open and not held; a member added twice
    // appears twice.
    m_arenas[pointer].members.push_back(member);
    return GestureArenaEntry(this, pointer, member);
}

std::vector<GestureArenaMember*> GestureArenaManager::members(int pointer) const
{
    const auto it = m_arenas.find(pointer);
    return it == m_arenas.end() ? std::vector<GestureArenaMember*>{} : it->second.members;
}

void GestureArenaManager::close(int pointer)
{
    const auto it = m_arenas.find(pointer);
    if (it == m_arenas.end()) {
        return;
    }
    // Closing applies the rules in tryToResolveArena; a pointer whose arena was already decided is
    // ignored above.
    it->second.isOpen = false;
    tryToResolveArena(pointer);
}

void GestureArenaManager::sweep(int pointer)
{
    const auto it = m_arenas.find(pointer);
    if (it == m_arenas.end()) {
        return;
    }
    // While held, the sweep is only remembered; release performs it.
    if (it->second.isHeld) {
        it->second.hasPendingSweep = true;
        return;
    }
    const std::vector<GestureArenaMember*> members = it->second.members;
    // Erased before the callbacks, so a member that resolves again from inside them meets no
    // arena. Example: members [tap, drag] at an up give tap an accept, then drag a reject.
    m_arenas.erase(it);
    if (members.empty()) {
        return;
    }
    members.front()->acceptGesture(pointer);
    for (std::size_t i = 1; i < members.size(); ++i) {
        members[i]->rejectGesture(pointer);
    }
}

void GestureArenaManager::hold(int pointer)
{
    const auto it = m_arenas.find(pointer);
    // A hold only delays the sweep; close, accept, reject and the lone-member rule still decide a
    // held arena.
    if (it != m_arenas.end()) {
        it->second.isHeld = true;
    }
}

void GestureArenaManager::release(int pointer)
{
    const auto it = m_arenas.find(pointer);
    if (it == m_arenas.end()) {
        return;
    }
    it->second.isHeld = false;
    // Without a pending sweep the arena stays undecided after release.
    if (it->second.hasPendingSweep) {
        sweep(pointer);
    }
}

void GestureArenaManager::resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition)
{
    const auto it = m_arenas.find(pointer);
    if (it == m_arenas.end()) {
        return;
    }
    Arena& arena = it->second;
    // A rejection removes the member and tells it at once; a member not in the arena is ignored.
    if (disposition == GestureDisposition::rejected) {
        const auto found = std::find(arena.members.begin(), arena.members.end(), member);
        if (found == arena.members.end()) {
            return;
        }
        arena.members.erase(found);
        // Read before the callback, which may decide this pointer and erase the arena the
        // reference points to. Once closed, the remaining members are checked again: one left wins
        // by microtask, none left erases the arena.
        const bool open = arena.isOpen;
        member->rejectGesture(pointer);
        if (!open) {
            tryToResolveArena(pointer);
        }
        return;
    }
    // While open, only the first accepter is recorded and wins when close runs tryToResolveArena;
    // later accepters are dropped. Once closed, an acceptance wins at once.
    if (arena.isOpen) {
        if (!arena.eagerWinner) {
            arena.eagerWinner = member;
        }
        return;
    }
    resolveInFavorOf(pointer, member);
}

void GestureArenaManager::tryToResolveArena(int pointer)
{
    const auto it = m_arenas.find(pointer);
    if (it == m_arenas.end()) {
        return;
    }
    Arena& arena = it->second;
    // A lone member wins through a microtask, so its win comes only after the current event or
    // timer work and only if nothing decided the arena first. With two or more members, a recorded
    // eager winner wins now; otherwise the arena waits for a sweep.
    if (arena.members.size() == 1) {
        m_binding.scheduleMicrotask([this, pointer] { resolveByDefault(pointer); });
    } else if (arena.members.empty()) {
        m_arenas.erase(it);
    } else if (arena.eagerWinner) {
        resolveInFavorOf(pointer, arena.eagerWinner);
    }
}

void GestureArenaManager::resolveByDefault(int pointer)
{
    const auto it = m_arenas.find(pointer);
    // By the time the microtask runs the arena may be decided already, or may have gained members;
    // then the first joined member wins.
    if (it == m_arenas.end() || it->second.members.empty()) {
        return;
    }
    GestureArenaMember* winner = it->second.members.front();
    m_arenas.erase(it);
    winner->acceptGesture(pointer);
}

void GestureArenaManager::resolveInFavorOf(int pointer, GestureArenaMember* member)
{
    const auto it = m_arenas.find(pointer);
    if (it == m_arenas.end()) {
        return;
    }
    const std::vector<GestureArenaMember*> members = it->second.members;
    // Erased first, the losers are rejected in join order, and the winner is accepted last.
    m_arenas.erase(it);
    for (GestureArenaMember* m : members) {
        if (m != member) {
            m->rejectGesture(pointer);
        }
    }
    member->acceptGesture(pointer);
}

GestureBinding::GestureBinding(GestureClock& clock, std::function<void(const std::string&)> log)
    : m_clock(clock), m_log(std::move(log)), m_router(*this), m_arena(*this)
{
}

GestureBinding::~GestureBinding()
{
    *m_alive = false;
}

void GestureBinding::debugLog(const std::string& line) const
{
    if (m_log) {
        m_log(line);
    }
}

GestureTimerHandle GestureBinding::startTimer(int ms, std::function<void()> work)
{
    // The callback keeps the shared flag, not only this, so it can tell the binding is gone; the
    // second check covers work that destroyed the binding before the flush.
    return m_clock.startTimer(ms, [this, alive = m_alive, work = std::move(work)] {
        if (!*alive) {
            return;
        }
        work();
        if (*alive) {
            flushMicrotasks();
        }
    });
}

void GestureBinding::scheduleMicrotask(std::function<void()> work)
{
    m_microtasks.push_back(std::move(work));
}

void GestureBinding::flushMicrotasks()
{
    // Tasks are taken from the front one at a time, so a task queued by a running task runs in the
    // same flush, after those already waiting.
    while (!m_microtasks.empty()) {
        std::function<void()> next = std::move(m_microtasks.front());
        m_microtasks.erase(m_microtasks.begin());
        next();
    }
}

void GestureBinding::handlePointerEvent(const PointerEvent& event, const std::vector<GestureRecognizer*>& recognizers)
{
    // Recognisers join before routing so the down reaches the routes they just added.
    if (event.type == PointerEventType::down) {
        for (GestureRecognizer* r : recognizers) {
            r->addPointer(event);
        }
    }
    m_router.route(event);
    // Closing after routing lets handlers accept while the arena is still open, recorded as the
    // eager winner; the up's sweep likewise comes after every handler saw the up.
    if (event.type == PointerEventType::down) {
        m_arena.close(event.pointer);
    } else if (event.type == PointerEventType::up) {
        m_arena.sweep(event.pointer);
    }
    // Deferred work such as a lone member's default win runs before this call returns.
    flushMicrotasks();
}

void GestureRecognizer::addPointer(const PointerEvent& event)
{
    // The device kind is recorded for every down, allowed or not, so getKindForPointer answers for
    // refused pointers too; this code never erases it.
    m_pointerKinds[event.pointer] = event.kind;
    if (isPointerAllowed(event)) {
        addAllowedPointer(event);
    } else {
        handleNonAllowedPointer(event);
    }
}

bool GestureRecognizer::isPointerAllowed(const PointerEvent& event) const
{
    // Exactly the primary button is required: primary and secondary pressed together give 3 and
    // are refused.
    return event.buttons == kPrimaryButton;
}

std::optional<PointerDeviceKind> GestureRecognizer::getKindForPointer(int pointer) const
{
    const auto it = m_pointerKinds.find(pointer);
    return it == m_pointerKinds.end() ? std::nullopt : std::optional<PointerDeviceKind>(it->second);
}

void GestureRecognizer::invokeCallback(const char* name, const std::function<void()>& callback) const
{
    try {
        callback();
    } catch (const std::exception& e) {
        m_binding.debugLog(std::string("Failed to run ") + name + ": " + e.what());
    }
}

void OneSequenceGestureRecognizer::handleNonAllowedPointer(const PointerEvent& /*event*/)
{
    // A refused down rejects every arena entry this recogniser holds, not only the new pointer's.
    resolve(GestureDisposition::rejected);
}

void OneSequenceGestureRecognizer::dispose()
{
    // Rejects while the entries still exist, then drops every route; didStopTrackingLastPointer is
    // not called here.
    resolve(GestureDisposition::rejected);
    for (int pointer : m_trackedPointers) {
        m_binding.router().removeRoute(pointer, this);
    }
    m_trackedPointers.clear();
}

void OneSequenceGestureRecognizer::resolve(GestureDisposition disposition)
{
    std::map<int, GestureArenaEntry> entries;
    // Swapped out before resolving, so a callback that resolves again sees no entries and each
    // entry is resolved once.
    entries.swap(m_entries);
    for (const auto& [pointer, entry] : entries) {
        entry.resolve(disposition);
    }
}

void OneSequenceGestureRecognizer::resolvePointer(int pointer, GestureDisposition disposition)
{
    const auto it = m_entries.find(pointer);
    if (it == m_entries.end()) {
        return;
    }
    // Erased before resolving for the same reason; an unknown pointer does nothing.
    const GestureArenaEntry entry = it->second;
    m_entries.erase(it);
    entry.resolve(disposition);
}

void OneSequenceGestureRecognizer::startTrackingPointer(int pointer)
{
    // A repeated call keeps the first route, since addRoute ignores duplicates, but joins the
    // arena again and replaces the stored entry.
    m_binding.router().addRoute(pointer, this, [this](const PointerEvent& e) { handleEvent(e); });
    m_trackedPointers.insert(pointer);
    m_entries[pointer] = m_binding.arena().add(pointer, this);
}

void OneSequenceGestureRecognizer::stopTrackingPointer(int pointer)
{
    // The arena entry is left alone: tracking ends but the arena decision does not change. The
    // hook runs only when the last tracked pointer goes.
    if (m_trackedPointers.erase(pointer) == 0) {
        return;
    }
    m_binding.router().removeRoute(pointer, this);
    if (m_trackedPointers.empty()) {
        didStopTrackingLastPointer(pointer);
    }
}

void OneSequenceGestureRecognizer::stopTrackingIfPointerNoLongerDown(const PointerEvent& event)
{
    if (event.type == PointerEventType::up || event.type == PointerEventType::cancel) {
        stopTrackingPointer(event.pointer);
    }
}

PrimaryPointerGestureRecognizer::PrimaryPointerGestureRecognizer(GestureBinding& binding, std::optional<int> deadlineMs,
                                                                 std::optional<double> preAcceptSlopTolerance,
                                                                 std::optional<double> postAcceptSlopTolerance)
    : OneSequenceGestureRecognizer(binding)
    , m_deadlineMs(deadlineMs)
    , m_preAcceptSlop(preAcceptSlopTolerance)
    , m_postAcceptSlop(postAcceptSlopTolerance)
{
}

PrimaryPointerGestureRecognizer::~PrimaryPointerGestureRecognizer()
{
    stopDeadline();
}

void PrimaryPointerGestureRecognizer::stopDeadline()
{
    stopTimer(m_deadline);
}

void PrimaryPointerGestureRecognizer::addAllowedPointer(const PointerEvent& event)
{
    // Every allowed pointer is tracked, but only the one that arrives while ready becomes primary;
    // later pointers are tracked while the state is possible or defunct.
    OneSequenceGestureRecognizer::addAllowedPointer(event);
    if (m_state != GestureRecognizerState::ready) {
        return;
    }
    m_state = GestureRecognizerState::possible;
    m_primaryPointer = event.pointer;
    m_initialPosition = event.position;
    if (m_deadlineMs) {
        m_deadline = m_binding.startTimer(*m_deadlineMs, [this] {
            // The handle is cleared before the hook, so didExceedDeadline sees no running
            // deadline.
            m_deadline.reset();
            didExceedDeadline();
        });
    }
}

void PrimaryPointerGestureRecognizer::handleNonAllowedPointer(const PointerEvent& event)
{
    // Once accepted, a refused down no longer rejects the gesture.
    if (!m_gestureAccepted) {
        OneSequenceGestureRecognizer::handleNonAllowedPointer(event);
    }
}

void PrimaryPointerGestureRecognizer::handleEvent(const PointerEvent& event)
{
    if (m_state == GestureRecognizerState::possible && event.pointer == m_primaryPointer) {
        // Measured from the down position, not the previous event. Example: slop 18, down at
        // (0,0), move to (12,16) gives 20 > 18 and rejects; the pre- or post-accept slop applies
        // depending on whether the arena accepted.
        const double distance = (event.position - m_initialPosition).distance();
        const bool prePast = !m_gestureAccepted && m_preAcceptSlop && distance > *m_preAcceptSlop;
        const bool postPast = m_gestureAccepted && m_postAcceptSlop && distance > *m_postAcceptSlop;
        // Only moves are checked; an up beyond the slop still goes to handlePrimaryPointer.
        if (event.type == PointerEventType::move && (prePast || postPast)) {
            resolve(GestureDisposition::rejected);
            stopTrackingPointer(*m_primaryPointer);
        } else {
            handlePrimaryPointer(event);
        }
    }
    // Runs for every routed event, so an up or cancel of any tracked pointer, primary or not, ends
    // its tracking.
    stopTrackingIfPointerNoLongerDown(event);
}

void PrimaryPointerGestureRecognizer::acceptGesture(int pointer)
{
    // Only the primary pointer's win stops the deadline and counts as accepted.
    if (pointer == m_primaryPointer) {
        stopDeadline();
        m_gestureAccepted = true;
    }
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer)
{
    // Defunct is entered only from possible and lasts until the last tracked pointer stops, which
    // resets to ready.
    if (pointer == m_primaryPointer && m_state == GestureRecognizerState::possible) {
        stopDeadline();
        m_state = GestureRecognizerState::defunct;
    }
}

void PrimaryPointerGestureRecognizer::didStopTrackingLastPointer(int /*pointer*/)
{
    stopDeadline();
    m_state = GestureRecognizerState::ready;
    m_gestureAccepted = false;
}

void PrimaryPointerGestureRecognizer::dispose()
{
    // The deadline stops before the base disposal, so it cannot fire during or after it.
    stopDeadline();
    OneSequenceGestureRecognizer::dispose();
}

} // namespace gestures
