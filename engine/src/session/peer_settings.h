#pragma once

#include <string>

// What a session of a peer starts from: the peer's own value, else the user default that the
// settings' Display tab writes for every new outgoing session.
namespace dz::sim {

// A toggle of the peer: its own "Y" or "N"; unset, the user default ("Y" is on) when
// `defaultApplies`, else off.
bool peerToggle(const std::string& peerId, const std::string& key, bool defaultApplies = true);

// The text a toggle is stored as, explicit both ways, so that turning one off in a session
// outlives a user default that is on.
inline const char* toggleText(bool on)
{
    return on ? "Y" : "N";
}

} // namespace dz::sim
