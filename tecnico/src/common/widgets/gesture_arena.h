// A small gesture toolkit of our own, without widgets: pointer events, the pointer router, the
// gesture arena in which recognisers compete for each pointer, and the recogniser bases. Time
// comes from an injected clock, so every recogniser runs on a test's fake clock. Everything
// runs on one thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gestures {

struct Offset {
    double x = 0;
    double y = 0;

    double distance() const { return std::hypot(x, y); }
    friend Offset operator+(Offset a, Offset b) { return {a.x + b.x, a.y + b.y}; }
    friend Offset operator-(Offset a, Offset b) { return {a.x - b.x, a.y - b.y}; }
    friend Offset operator*(Offset a, double f) { return {a.x * f, a.y * f}; }
    friend bool operator==(Offset a, Offset b) = default;
};

enum class PointerDeviceKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };
enum class PointerEventType { down, move, up, cancel };

constexpr int kPrimaryButton = 1;
constexpr int kSecondaryButton = 2;

// Distances in logical pixels, times in milliseconds.
constexpr double kTouchSlop = 18;
constexpr double kPanSlop = 36;
constexpr double kScaleSlop = 18;
constexpr double kDoubleTapSlop = 100;
constexpr double kDoubleTapTouchSlop = kTouchSlop;
constexpr int kPressTimeoutMs = 100;
constexpr int kDoubleTapTimeoutMs = 300;
constexpr int kDoubleTapMinTimeMs = 40;
constexpr int kLongPressTimeoutMs = 500;
constexpr double kMinFlingVelocity = 50;
constexpr double kMaxFlingVelocity = 8000;

// One pointer's event: `position` is global, `localPosition` in the detector's own area.
struct PointerEvent {
    PointerEventType type = PointerEventType::down;
    int pointer = 0;
    PointerDeviceKind kind = PointerDeviceKind::touch;
    Offset position;
    Offset localPosition;
    // Since the pointer's previous event (moves only).
    Offset delta;
    int buttons = kPrimaryButton;
    std::int64_t timeMs = 0;
};

class GestureTimer {
public:
    virtual ~GestureTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};
using GestureTimerHandle = std::shared_ptr<GestureTimer>;

// Time and one-shot timers.
class GestureClock {
public:
    virtual ~GestureClock() = default;
    virtual std::int64_t nowMs() const = 0;
    virtual GestureTimerHandle startTimer(int ms, std::function<void()> work) = 0;
};

// Cancels a timer slot and empties it.
void stopTimer(GestureTimerHandle& timer);

class GestureBinding;

using PointerRoute = std::function<void(const PointerEvent&)>;

// Which handlers see a pointer's events, in the order they were routed.
class PointerRouter {
public:
    explicit PointerRouter(GestureBinding& binding) : m_binding(binding) {}
    // One route per pointer and owner.
    void addRoute(int pointer, const void* owner, PointerRoute route);
    void removeRoute(int pointer, const void* owner);
    bool hasRoute(int pointer, const void* owner) const;
    // Every route of the event's pointer; a route removed meanwhile is skipped.
    void route(const PointerEvent& event);

private:
    struct Route {
        const void* owner;
        PointerRoute handler;
        std::uint64_t id;
    };
    GestureBinding& m_binding;
    std::map<int, std::vector<Route>> m_routes;
    std::uint64_t m_nextId = 0;
};

enum class GestureDisposition { accepted, rejected };

class GestureArenaMember {
public:
    virtual ~GestureArenaMember() = default;
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

class GestureArenaManager;

// A member's place in one pointer's arena.
class GestureArenaEntry {
public:
    GestureArenaEntry() = default;
    GestureArenaEntry(GestureArenaManager* arena, int pointer, GestureArenaMember* member)
        : m_arena(arena), m_pointer(pointer), m_member(member)
    {
    }
    // Nothing happens once the arena was decided.
    void resolve(GestureDisposition disposition) const;
    int pointer() const { return m_pointer; }

private:
    GestureArenaManager* m_arena = nullptr;
    int m_pointer = 0;
    GestureArenaMember* m_member = nullptr;
};

// One arena per pointer: open while its down is dispatched; a member that accepts wins once it
// is closed (the first to accept while open wins at closing); the last member left wins; at the
// pointer's up the first member wins unless a member holds the arena, and then at its release.
class GestureArenaManager {
public:
    explicit GestureArenaManager(GestureBinding& binding) : m_binding(binding) {}
    GestureArenaEntry add(int pointer, GestureArenaMember* member);
    void close(int pointer);
    void sweep(int pointer);
    void hold(int pointer);
    void release(int pointer);
    // The pointer's arena is still undecided.
    bool has(int pointer) const { return m_arenas.count(pointer) != 0; }
    // Members of an undecided arena, in the order they joined.
    std::vector<GestureArenaMember*> members(int pointer) const;

private:
    friend class GestureArenaEntry;
    struct Arena {
        std::vector<GestureArenaMember*> members;
        bool isOpen = true;
        bool isHeld = false;
        bool hasPendingSweep = false;
        GestureArenaMember* eagerWinner = nullptr;
    };
    void resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition);
    void tryToResolveArena(int pointer);
    void resolveByDefault(int pointer);
    void resolveInFavorOf(int pointer, GestureArenaMember* member);

    GestureBinding& m_binding;
    std::map<int, Arena> m_arenas;
};

class GestureRecognizer;

// The router, the arena, the clock and the debug log of one gesture detector. Work deferred to
// after the current event (a lone member's win) runs before the next event or timer.
class GestureBinding {
public:
    explicit GestureBinding(GestureClock& clock, std::function<void(const std::string&)> log = {});
    ~GestureBinding();
    GestureBinding(const GestureBinding&) = delete;
    GestureBinding& operator=(const GestureBinding&) = delete;

    PointerRouter& router() { return m_router; }
    GestureArenaManager& arena() { return m_arena; }
    std::int64_t nowMs() const { return m_clock.nowMs(); }
    void debugLog(const std::string& line) const;

    // A timer whose work is followed by the deferred work it scheduled; never fires after the
    // binding is gone.
    GestureTimerHandle startTimer(int ms, std::function<void()> work);
    void scheduleMicrotask(std::function<void()> work);
    void flushMicrotasks();
    // Drops deferred work without running it (disposal).
    void dropMicrotasks() { m_microtasks.clear(); }

    // One event over the detector: a down first joins the recognisers that allow it, then every
    // route sees it; the down closes its pointer's arena and the up sweeps it.
    void handlePointerEvent(const PointerEvent& event, const std::vector<GestureRecognizer*>& recognizers);

private:
    GestureClock& m_clock;
    std::function<void(const std::string&)> m_log;
    PointerRouter m_router;
    GestureArenaManager m_arena;
    std::vector<std::function<void()>> m_microtasks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Details passed to gesture callbacks.
struct TapDownDetails {
    Offset globalPosition;
    Offset localPosition;
    std::optional<PointerDeviceKind> kind;
};
using TapUpDetails = TapDownDetails;
using LongPressDownDetails = TapDownDetails;
struct LongPressMoveUpdateDetails {
    Offset globalPosition;
    Offset localPosition;
    Offset offsetFromOrigin;
};
struct DragStartDetails {
    Offset globalPosition;
    Offset localPosition;
    std::optional<PointerDeviceKind> kind;
};
struct DragUpdateDetails {
    Offset delta;
    Offset globalPosition;
    Offset localPosition;
};
struct DragEndDetails {
    Offset velocity;
};

class GestureRecognizer : public GestureArenaMember {
public:
    explicit GestureRecognizer(GestureBinding& binding) : m_binding(binding) {}
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // A down over the detector: joined when allowed.
    void addPointer(const PointerEvent& event);
    virtual bool isPointerAllowed(const PointerEvent& event) const;
    virtual void addAllowedPointer(const PointerEvent& /*event*/) {}
    virtual void handleNonAllowedPointer(const PointerEvent& /*event*/) {}
    // Leaves every arena and route; the recogniser is not used afterwards.
    virtual void dispose() {}
    std::optional<PointerDeviceKind> getKindForPointer(int pointer) const;

protected:
    // Runs a bound callback; what it throws is logged, never passed on.
    void invokeCallback(const char* name, const std::function<void()>& callback) const;
    GestureBinding& m_binding;

private:
    std::map<int, PointerDeviceKind> m_pointerKinds;
};

// A recogniser of one gesture at a time: it tracks its pointers' routes and arena entries.
class OneSequenceGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    void addAllowedPointer(const PointerEvent& event) override { startTrackingPointer(event.pointer); }
    void handleNonAllowedPointer(const PointerEvent& event) override;
    void acceptGesture(int /*pointer*/) override {}
    void rejectGesture(int /*pointer*/) override {}
    void dispose() override;

protected:
    virtual void handleEvent(const PointerEvent& event) = 0;
    virtual void didStopTrackingLastPointer(int /*pointer*/) {}
    virtual void resolve(GestureDisposition disposition);
    void resolvePointer(int pointer, GestureDisposition disposition);
    void startTrackingPointer(int pointer);
    void stopTrackingPointer(int pointer);
    void stopTrackingIfPointerNoLongerDown(const PointerEvent& event);
    const std::set<int>& trackedPointers() const { return m_trackedPointers; }

private:
    std::map<int, GestureArenaEntry> m_entries;
    std::set<int> m_trackedPointers;
};

enum class GestureRecognizerState { ready, possible, defunct };

// Follows one primary pointer: a deadline after its down, and a rejection when it moves too far.
class PrimaryPointerGestureRecognizer : public OneSequenceGestureRecognizer {
public:
    PrimaryPointerGestureRecognizer(GestureBinding& binding, std::optional<int> deadlineMs,
                                    std::optional<double> preAcceptSlopTolerance,
                                    std::optional<double> postAcceptSlopTolerance);
    ~PrimaryPointerGestureRecognizer() override;
    void addAllowedPointer(const PointerEvent& event) override;
    void handleNonAllowedPointer(const PointerEvent& event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    void dispose() override;

    GestureRecognizerState state() const { return m_state; }
    std::optional<int> primaryPointer() const { return m_primaryPointer; }

protected:
    void handleEvent(const PointerEvent& event) override;
    virtual void handlePrimaryPointer(const PointerEvent& event) = 0;
    virtual void didExceedDeadline() {}
    void didStopTrackingLastPointer(int pointer) override;

private:
    void stopDeadline();

    std::optional<int> m_deadlineMs;
    std::optional<double> m_preAcceptSlop;
    std::optional<double> m_postAcceptSlop;
    GestureRecognizerState m_state = GestureRecognizerState::ready;
    std::optional<int> m_primaryPointer;
    Offset m_initialPosition;
    bool m_gestureAccepted = false;
    GestureTimerHandle m_deadline;
};

} // namespace gestures
