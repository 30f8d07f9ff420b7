/*
 * Builds the toolbar's display map by scaling the peer's bounding rectangle so that its height
 * fills three quarters of a 32-unit space, centring it with equal margins and placing each
 * display's box inside. MonitorCycle turns the shown display index into a button label and into
 * the index the next press opens.
 */
#include "models/monitor_menu_rules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMapSpace = 32.0;
constexpr double kMapHeightShare = 0.75;
constexpr double kNumberShare = 0.65;

} // namespace

MonitorMap monitorMap(const QList<PeerDisplay>& displays, const std::optional<QRectF>& globalRect)
{
    MonitorMap map;
    if (!globalRect || globalRect->height() <= 0) {
        return map;
    }
    const QRectF& r = *globalRect;
    // Example: a 1080-high rectangle gives s = 32 / 1080 * 0.75, so the map is 24 high and m = (32
    // - 24) / 2 = 4 on every side.
    const double s = kMapSpace / r.height() * kMapHeightShare;
    const double m = (kMapSpace - r.height() * s) / 2;
    for (const PeerDisplay& d : displays) {
        const double scale = d.effectiveScale();
        // Sizes are divided by the scale and truncated, as displaysBoundingRect does with
        // divideByScale, so the boxes fit the rectangle the caller passes.
        const double w = std::trunc(d.width / scale);
        const double h = std::trunc(d.height / scale);
        const QRectF box((d.x - r.left()) * s + m, (d.y - r.top()) * s + m, w * s, h * s);
        map.boxes << MonitorMap::Box{box, kNumberShare * std::min(box.width(), box.height())};
    }
    map.size = QSizeF(r.width() * s + 2 * m, r.height() * s + 2 * m);
    return map;
}

QString MonitorCycle::label() const
{
    return inRange() ? QString::number(current + 1) : QStringLiteral("*");
}

std::optional<int> MonitorCycle::next() const
{
    if (total <= 1) {
        return std::nullopt;
    }
    // Example: total 3 and current 2 gives 0; current -1 (all shown) also gives 0.
    return ((inRange() ? current : -1) + 1) % total;
}
