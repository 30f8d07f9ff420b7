// Pointer scripts for the gesture recognisers: downs, moves, ups, cancels and waits of numbered
// pointers, played on a virtual clock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/widgets/gesture_arena.h"

namespace gesturetest {

struct Step {
    enum Op { down, move, up, cancel, wait };
    Op op;
    int pointer = 0;
    double x = 0;
    double y = 0;
    int ms = 0;
};

inline Step down(int pointer, double x, double y)
{
    return {Step::down, pointer, x, y};
}
inline Step move(int pointer, double x, double y)
{
    return {Step::move, pointer, x, y};
}
inline Step up(int pointer)
{
    return {Step::up, pointer};
}
inline Step cancel(int pointer)
{
    return {Step::cancel, pointer};
}
inline Step wait(int ms)
{
    return {Step::wait, 0, 0, 0, ms};
}

// A pointer moved from where it is by (dx, dy) in `count` equal moves, `ms` apart.
inline std::vector<Step> drag(int pointer, double fromX, double fromY, double dx, double dy, int count, int ms)
{
    std::vector<Step> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(wait(ms));
        out.push_back(move(pointer, fromX + dx * i / count, fromY + dy * i / count));
    }
    return out;
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Plays a script: each step becomes a pointer event at the clock's time (local positions are
// global ones shifted by `localShift`), and waits advance the clock through `advance`.
template <typename Dispatch, typename Advance, typename Now>
void play(const std::vector<Step>& script, Dispatch dispatch, Advance advance, Now now,
          gestures::Offset localShift = {}, gestures::PointerDeviceKind kind = gestures::PointerDeviceKind::touch)
{
    std::map<int, gestures::Offset> at;
    for (const Step& s : script) {
        if (s.op == Step::wait) {
            advance(s.ms);
            continue;
        }
        gestures::PointerEvent e;
        e.pointer = s.pointer;
        e.kind = kind;
        e.timeMs = now();
        switch (s.op) {
        case Step::down:
            e.type = gestures::PointerEventType::down;
            at[s.pointer] = {s.x, s.y};
            break;
        case Step::move:
            e.type = gestures::PointerEventType::move;
            e.delta = gestures::Offset{s.x, s.y} - at[s.pointer];
            at[s.pointer] = {s.x, s.y};
            break;
        case Step::up:
            e.type = gestures::PointerEventType::up;
            e.buttons = 0;
            break;
        case Step::cancel:
            e.type = gestures::PointerEventType::cancel;
            e.buttons = 0;
            break;
        case Step::wait:
            break;
        }
        e.position = at[s.pointer];
        e.localPosition = e.position + localShift;
        dispatch(e);
    }
}

} // namespace gesturetest
