/*
 * Turns fractional movement into whole-pixel steps: the sums carry what add has not yet returned,
 * and reset drops that carry.
 */
#include "models/input/relative_mouse_accumulator.h"

#include <algorithm>
#include <cmath>

std::optional<RelativeMouseDelta> RelativeMouseAccumulator::add(double dx, double dy)
{
    // A broken event must not poison the carried sums.
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        return std::nullopt;
    }
    accumulatedX += dx;
    accumulatedY += dy;
    // Truncation goes toward zero. Adding 0.6 twice first returns nothing, then returns 1 and
    // carries 0.2, and -1.5 returns -1 and carries -0.5.
    const double ix = std::trunc(accumulatedX);
    const double iy = std::trunc(accumulatedY);
    if (ix == 0 && iy == 0) {
        return std::nullopt;
    }
    // A clamped step leaves its excess in the sums, so it is returned by later calls.
    const int cx = int(std::clamp(ix, double(-kMaxStep), double(kMaxStep)));
    const int cy = int(std::clamp(iy, double(-kMaxStep), double(kMaxStep)));
    accumulatedX -= cx;
    accumulatedY -= cy;
    return RelativeMouseDelta{cx, cy};
}

void RelativeMouseAccumulator::reset()
{
    accumulatedX = 0;
    accumulatedY = 0;
}
