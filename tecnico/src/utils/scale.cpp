#include "utils/scale.h"

#include <algorithm>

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
    return clampCustomScalePercent(ok ? percent : kDefaultCustomScalePercent);
}

double percentToScale(qint64 percent)
{
    return clampCustomScalePercent(percent) / 100.0;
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
