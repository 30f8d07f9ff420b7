// The custom scale of a session view, in percent of the remote screen's size.
#pragma once

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

class WindowContext;

inline constexpr int kMinCustomScalePercent = 5;
inline constexpr int kMaxCustomScalePercent = 1000;
inline constexpr int kDefaultCustomScalePercent = 100;

int clampCustomScalePercent(qint64 percent);
// A decimal integer, 100 when the text is absent or not one; then clamped.
int parseCustomScalePercent(const std::optional<QString>& text);
double percentToScale(qint64 percent);

// The custom-scale slider's positions, 0 to 1: 5 % to 100 % on the first third, 100 % to
// 1000 % on the rest.
inline constexpr double kCustomScalePivotPos = 1.0 / 3.0;
inline constexpr double kCustomScaleSnap = 0.006;
inline constexpr int kCustomScaleDivisions = 995;
double mapPercentToPos(qint64 percent);
// Rounded half away from zero, then clamped.
int mapPosToPercent(double pos);
// Within the snap distance of the pivot: exactly the pivot (100 %); else kept within 0 to 1.
double snapNormalizedPos(double pos);

// The session's stored percent (its UI option "custom_scale_percent"), and as a factor.
QCoro::Task<int> getSessionCustomScalePercent(WindowContext& ctx, QUuid sessionId);
QCoro::Task<double> getSessionCustomScale(WindowContext& ctx, QUuid sessionId);
