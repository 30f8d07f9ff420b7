// How yes/no settings are stored as option texts. Plain C++: no Qt, no engine.
#pragma once

#include <string>
#include <string_view>

namespace option_rules {

// The read rule: "enable-" keys are on unless exactly "N"; "allow-" keys and "stop-service",
// "direct-server", "force-always-relay" are on only for exactly "Y"; every other key is on
// unless exactly "N". Texts compare exactly, case included.
bool option2bool(std::string_view key, std::string_view value);

// The write rule. A normal build writes the empty text for the default choice so that the
// engine's own default applies; a custom client writes it out.
std::string bool2option(std::string_view key, bool value, bool customClient);

// The default choices whose text a custom client writes out.
enum class DefaultOption { Yes, No, Lang, Theme, Whitelist, ApproveMode, AccessMode };

// The text written for a default choice: empty in a normal build, so the engine's default
// applies; "Y", "N", "default", "system", ",", "password-click", "custom" in a custom client.
std::string_view defaultOptionText(DefaultOption which, bool customClient);

// An address whitelist holds something: neither the empty text nor a lone ",".
bool listOptionNotEmpty(std::string_view value);

} // namespace option_rules
