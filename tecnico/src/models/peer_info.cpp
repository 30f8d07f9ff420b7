#include "models/peer_info.h"

std::optional<PeerDisplay> PeerInfo::tryGetDisplay() const
{
    if (displays.isEmpty()) {
        return std::nullopt;
    }
    if (currentDisplay >= 0 && currentDisplay < displays.size()) {
        return displays.at(currentDisplay);
    }
    return displays.first();
}

bool PeerInfo::cursorEmbedded() const
{
    const std::optional<PeerDisplay> d = tryGetDisplay();
    return d && d->cursorEmbedded;
}

QList<PeerDisplay> PeerInfo::getCurDisplays() const
{
    if (currentDisplay == -1) {
        return displays;
    }
    if (currentDisplay >= 0 && currentDisplay < displays.size()) {
        return {displays.at(currentDisplay)};
    }
    return {};
}

std::optional<PeerDisplay> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const
{
    if (displays.isEmpty()) {
        return std::nullopt;
    }
    const int index = display.value_or(currentDisplay);
    if (index < 0 || index >= displays.size()) {
        return std::nullopt;
    }
    return displays.at(index);
}

std::optional<QRectF> PeerInfo::getDisplayRect(int display) const
{
    const std::optional<PeerDisplay> d = tryGetDisplayIfNotAllDisplay(display);
    if (!d) {
        return std::nullopt;
    }
    return QRectF(d->x, d->y, d->width, d->height);
}
