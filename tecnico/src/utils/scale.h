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

// The session's stored percent (its UI option "custom_scale_percent"), and as a factor.
QCoro::Task<int> getSessionCustomScalePercent(WindowContext& ctx, QUuid sessionId);
QCoro::Task<double> getSessionCustomScale(WindowContext& ctx, QUuid sessionId);
