/*
 * Maps yes/no settings to their stored option texts and back, grouping keys by name: "enable-"
 * keys, keys that are off unless "Y" (the "allow-" family and a short list), and every other key.
 * bool2option uses the same grouping as option2bool, so each text it writes reads back as the
 * value it was given. defaultOptionText supplies the text for a default choice, which is empty
 * outside a custom client.
 */
#include "common/option_rules.h"

#include <array>

namespace option_rules {

namespace {

// Keys outside the "allow-" family that are still off unless set.
constexpr std::array<std::string_view, 3> kOffUnlessYes = {"stop-service", "direct-server", "force-always-relay"};
// "enable-" keys always stored as "Y" or "N".
constexpr std::array<std::string_view, 3> kExplicitEnable = {"enable-udp-punch", "enable-ipv6-punch", "enable-webrtc"};

// A linear scan; each list holds three entries.
template <size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key)
{
    for (const auto k : keys) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

bool isOffUnlessYes(std::string_view key)
{
    // The prefix covers the whole "allow-" family, so a new key of that family needs no entry in
    // the list.
    return key.starts_with("allow-") || contains(kOffUnlessYes, key);
}

} // namespace

bool option2bool(std::string_view key, std::string_view value)
{
    // Checked before the off-unless-yes group, so an "enable-" key is on for any text but "N", the
    // empty text of an unset key included.
    if (key.starts_with("enable-")) {
        return value != "N";
    }
    if (isOffUnlessYes(key)) {
        return value == "Y";
    }
    return value != "N";
}

std::string bool2option(std::string_view key, bool value, bool customClient)
{
    // Example: "enable-foo" set to true writes "" in a normal build, which option2bool reads back
    // as on; the three listed keys skip this and get the plain "Y"/"N" at the end.
    if (key.starts_with("enable-") && !contains(kExplicitEnable, key)) {
        return std::string(value ? defaultOptionText(DefaultOption::Yes, customClient) : "N");
    }
    // Off writes the "No" default text: "" in a normal build, which still reads back as off
    // because only "Y" is on for these keys.
    if (isOffUnlessYes(key)) {
        return std::string(value ? "Y" : defaultOptionText(DefaultOption::No, customClient));
    }
    return value ? "Y" : "N";
}

std::string_view defaultOptionText(DefaultOption which, bool customClient)
{
    if (!customClient) {
        return {};
    }
    switch (which) {
    case DefaultOption::Yes:
        return "Y";
    case DefaultOption::No:
        return "N";
    case DefaultOption::Lang:
        return "default";
    case DefaultOption::Theme:
        return "system";
    case DefaultOption::Whitelist:
        return ",";
    case DefaultOption::ApproveMode:
        return "password-click";
    case DefaultOption::AccessMode:
        return "custom";
    }
    // Reached only for a value outside the named choices, such as one cast from an integer.
    return {};
}

bool listOptionNotEmpty(std::string_view value)
{
    // "," is the whitelist default that a custom client writes, so it counts as empty just as ""
    // does.
    return !value.empty() && value != ",";
}

} // namespace option_rules
