/*
 * Pure arithmetic that turns wheel, trackpad, pinch and fling deltas into integer steps for the
 * peer, plus the text of a step message. Non-finite values become 0 through truncated. Trackpad
 * and pinch steps keep their state in references the caller owns (remainder, lastScale), and these
 * must survive from one event to the next.
 */
#include "models/input/wheel_trackpad.h"

#include <cmath>

namespace wheel_trackpad {

namespace {

// Keeps only the sign of v, reversed, with magnitude m. Example: v=5, m=2 gives -2, v=-3 gives 2,
// and 0 stays 0.
int reversedStep(int v, int m)
{
    return v > 0 ? -m : (v < 0 ? m : 0);
}

// Truncates toward zero, so -0.7 gives 0. NaN and infinities give 0 instead of an undefined
// conversion to int.
int truncated(double v)
{
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

} // namespace

QPoint wheelStep(QPointF delta, qint64 elapsedUs, const std::optional<QString>& peerPlatform)
{
    const double ax = std::abs(delta.x());
    const double ay = std::abs(delta.y());
    const double f = ax > ay ? ax : ay;
    int m = 1;
    // A burst needs a Mac OS peer, a delta of at least 1 within 80000 µs, and a speed of at least
    // 0.002 per µs. Example: f=120 over 30000 µs is 0.004, under 40000, so m=3. At 60000 µs the
    // speed is exactly 0.002, so m=2.
    if (f >= 1 && elapsedUs > 0 && elapsedUs <= kWheelBurstUs && peerPlatform == QStringLiteral("Mac OS")
        && f / double(elapsedUs) >= kWheelBurstSpeed) {
        m = elapsedUs < kWheelFastBurstUs ? 3 : 2;
    }
    // On a tie the vertical axis wins; the other axis is always 0.
    const int v = ax > ay ? truncated(delta.x()) : 0;
    const int w = ax > ay ? 0 : truncated(delta.y());
    return QPoint(reversedStep(v, m), reversedStep(w, m));
}

QString stepMessage(const QString& type, QPoint step)
{
    // The numbers go into the JSON as quoted strings.
    return QStringLiteral(R"({"type": "%1", "x": "%2", "y": "%3"})").arg(type).arg(step.x()).arg(step.y());
}

int trackpadSpeedFrom(std::optional<int> answer)
{
    // Both bounds are inclusive, so 10 and 1000 are accepted.
    if (!answer || *answer < kTrackpadSpeedMin || *answer > kTrackpadSpeedMax) {
        return kTrackpadSpeedDefault;
    }
    return *answer;
}

QPointF filterTrackpadDeltaAxis(QPointF d)
{
    const double ax = std::abs(d.x());
    const double ay = std::abs(d.y());
    if (ax < kAxisDeadZone && ay < kAxisDeadZone) {
        return d;
    }
    // Example: (1, 2) has 2 ≥ 1.6, so it becomes (0, 2). (1, 1.5) fits neither ratio and passes
    // unchanged.
    if (ay >= ax * kAxisLockRatio) {
        return QPointF(0, d.y());
    }
    if (ax >= ay * kAxisLockRatio) {
        return QPointF(d.x(), 0);
    }
    return d;
}

QPoint trackpadStep(QPointF d, bool linuxPeer, QPointF& remainder)
{
    if (linuxPeer) {
        // Example: a d.y of 10 adds 0.6 with no step. A second 10 brings it to 1.2, giving a step
        // of 1 and keeping 0.2.
        remainder += d * kLinuxFactor;
        const QPoint step(truncated(remainder.x()), truncated(remainder.y()));
        remainder -= QPointF(step);
        return step;
    }
    QPoint step(truncated(d.x()), truncated(d.y()));
    // Only when both axes truncate to 0 does the dominant axis get ±1, and only beyond 0.1. (0.5,
    // 0.05) gives (1, 0). On a tie the y axis is used, so (0.05, 0.05) gives (0, 0).
    if (step.isNull()) {
        if (std::abs(d.x()) > std::abs(d.y())) {
            step.setX(d.x() > kMinStepThreshold ? 1 : (d.x() < -kMinStepThreshold ? -1 : 0));
        } else {
            step.setY(d.y() > kMinStepThreshold ? 1 : (d.y() < -kMinStepThreshold ? -1 : 0));
        }
    }
    return step;
}

int pinchStep(double scale, double& lastScale)
{
    // Example: 1.0 to 1.0025 gives 2.5, so the step is 2. The lost 0.5 is not carried, because
    // lastScale moves to the new scale anyway.
    const int s = truncated((scale - lastScale) * kPinchFactor);
    lastScale = scale;
    return s;
}

QPoint flingStep(QPointF velocity, bool linuxPeer)
{
    // With no remainder, a Linux velocity below about 16.7 (times 0.06 is under 1) gives no step.
    const QPointF v = linuxPeer ? velocity * kLinuxFactor : velocity;
    return QPoint(truncated(v.x()), truncated(v.y()));
}

} // namespace wheel_trackpad
