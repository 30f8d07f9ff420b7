// The rules that turn wheel and trackpad input into the steps the peer receives.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>

#include <optional>

namespace wheel_trackpad {

// Wheel events closer together than this may make bigger steps (Mac OS peers only).
constexpr qint64 kWheelBurstUs = 80000;
constexpr qint64 kWheelFastBurstUs = 40000;
constexpr double kWheelBurstSpeed = 0.002;
constexpr int kTrackpadSpeedMin = 10;
constexpr int kTrackpadSpeedMax = 1000;
constexpr int kTrackpadSpeedDefault = 100;
constexpr double kAxisDeadZone = 0.2;
constexpr double kAxisLockRatio = 1.6;
constexpr double kMinStepThreshold = 0.1;
// Linux peers scroll by whole lines: trackpad pixels are scaled down a lot.
constexpr double kLinuxFactor = 0.06;
constexpr double kPinchFactor = 1000;
constexpr int kFlingIntervalMs = 30;
constexpr double kFlingDecay = 0.97;

// One step on the wheel's dominant axis, its sign reversed. `elapsedUs` is the time since the
// previous wheel event (0 when none).
QPoint wheelStep(QPointF delta, qint64 elapsedUs, const std::optional<QString>& peerPlatform);

// {"type": "wheel", "x": "0", "y": "-1"}: a space after every colon and comma.
QString stepMessage(const QString& type, QPoint step);

// The engine's answer limited to the allowed range; none or out of range is the default.
int trackpadSpeedFrom(std::optional<int> answer);

// Locks a clear movement to its axis; tiny movements pass unchanged.
QPointF filterTrackpadDeltaAxis(QPointF d);

// The trackpad step for a filtered delta. Linux peers accumulate the scaled delta in
// `remainder`; other peers get at least one step along the dominant axis beyond 0.1.
QPoint trackpadStep(QPointF d, bool linuxPeer, QPointF& remainder);

// The pinch step since the last scale, which then follows the event.
int pinchStep(double scale, double& lastScale);

// A fling's step for its current velocity (Linux peers scaled, no remainder kept).
QPoint flingStep(QPointF velocity, bool linuxPeer);

} // namespace wheel_trackpad
