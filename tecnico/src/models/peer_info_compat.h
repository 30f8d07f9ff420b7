// What the remote window reads of the peer's description: the fields a newer peer_info carries
// (display scale, secure-attention support, Wayland, "applied"), with the values of a peer that
// did not send them.
#pragma once

#include "models/peer_info.h"

namespace peer_info_read {

template <typename Display>
double displayScale(const Display& d)
{
    if constexpr (requires { d.scale; }) {
        return d.scale;
    } else {
        return 1.0;
    }
}

template <typename Info>
bool sasEnabled(const Info& pi)
{
    if constexpr (requires { pi.sasEnabled; }) {
        return pi.sasEnabled;
    } else {
        return false;
    }
}

template <typename Info>
bool isWayland(const Info& pi)
{
    if constexpr (requires { pi.isWayland(); }) {
        return pi.isWayland();
    } else {
        return false;
    }
}

// A peer_info was applied; without the flag, a peer with displays counts as described.
template <typename Info>
bool isSet(const Info& pi)
{
    if constexpr (requires { pi.isSet; }) {
        return pi.isSet;
    } else {
        return !pi.displays.isEmpty();
    }
}

} // namespace peer_info_read
