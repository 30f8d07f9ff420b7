// Sub-pixel relative movement carried between pointer events until whole pixels add up.
#pragma once

#include <optional>

struct RelativeMouseDelta {
    int dx = 0;
    int dy = 0;
    friend bool operator==(const RelativeMouseDelta&, const RelativeMouseDelta&) = default;
};

class RelativeMouseAccumulator final {
public:
    // One step never moves further than this on either axis; the rest stays carried.
    static constexpr int kMaxStep = 10000;

    double accumulatedX = 0;
    double accumulatedY = 0;

    // Adds a movement; the whole pixels (truncated toward zero, limited to kMaxStep) leave the
    // sums and are returned; nothing while both are 0.
    std::optional<RelativeMouseDelta> add(double dx, double dy);
    void reset();
};
