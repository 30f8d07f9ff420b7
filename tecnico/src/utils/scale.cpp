/*
 * Converts a session's custom scale between stored text, clamped percent, scale factor and slider
 * position. The slider is piecewise linear, with 100 % at the pivot one third of the way along.
 * mapPosToPercent inverts mapPercentToPos up to rounding. The async getters read the session's UI
 * option from the engine and parse it.
 */
#include "utils/scale.h"

#include <algorithm>
#include <cmath>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

int clampCustomScalePercent(qint64 percent)
{
    return static_cast<int>(std::clamp<qint64>(percent, kMinCustomScalePercent, kMaxCustomScalePercent));
}

int parseCustomScalePercent(const std::optional<QString>& text)
{
    bool ok = false;
    const qint64 percent = text.value_or(QString()).toLongLong(&ok, 10);
    // Text that is absent or unparsable falls back to 100, and a value such as 2000 is clamped to
    // 1000.
    return clampCustomScalePercent(ok ? percent : kDefaultCustomScalePercent);
}

double percentToScale(qint64 percent)
{
    return clampCustomScalePercent(percent) / 100.0;
}

double mapPercentToPos(qint64 percent)
{
    const double p = clampCustomScalePercent(percent);
    if (p > kDefaultCustomScalePercent) {
        // Above 100, the remaining two thirds of the slider cover 900 points. For example, 550 %
        // gives 1/3 + 450/900 × 2/3 = 2/3.
        return kCustomScalePivotPos + (p - kDefaultCustomScalePercent) / 900.0 * (2.0 / 3.0);
    }
    // 95 is the span from 5 to 100, so 5 % maps to 0 and 100 % maps to 1/3.
    return (p - kMinCustomScalePercent) / 95.0 * kCustomScalePivotPos;
}

int mapPosToPercent(double pos)
{
    // The negated test also sends NaN to the minimum.
    if (!(pos > 0)) {
        return kMinCustomScalePercent;
    }
    if (pos >= 1) {
        return kMaxCustomScalePercent;
    }
    const double p = pos > kCustomScalePivotPos
                         ? kDefaultCustomScalePercent + (pos - kCustomScalePivotPos) / (2.0 / 3.0) * 900.0
                         : kMinCustomScalePercent + pos / kCustomScalePivotPos * 95.0;
    // std::round rounds halves away from zero.
    return clampCustomScalePercent(qint64(std::round(p)));
}

double snapNormalizedPos(double pos)
{
    // A snap distance of 0.006 around 1/3 covers about 1.7 points below 100 % and about 8.1 points
    // above it.
    if (std::abs(pos - kCustomScalePivotPos) <= kCustomScaleSnap) {
        return kCustomScalePivotPos;
    }
    return std::clamp(pos, 0.0, 1.0);
}

QCoro::Task<int> getSessionCustomScalePercent(WindowContext& ctx, QUuid sessionId)
{
    const std::optional<QString> text = co_await ctx.engine().sessionGetUiOption(sessionId);
    co_return parseCustomScalePercent(text);
}

QCoro::Task<double> getSessionCustomScale(WindowContext& ctx, QUuid sessionId)
{
    const int percent = co_await getSessionCustomScalePercent(ctx, sessionId);
    co_return percentToScale(percent);
}
