// The yes/no rules of option texts, without Qt or an engine.
#include <gtest/gtest.h>

#include "common/option_rules.h"

using namespace option_rules;

// In these rows, enable- keys and keep-awake-during-outgoing-sessions read true unless the text is
// exactly "N". The keys allow-auto-disconnect, stop-service, direct-server and force-always-relay
// read true only for exactly "Y". Case matters, so "n" reads true and "y" reads false.
TEST(OptionRules, ReadRuleByKeyFamily)
{
    struct Case {
        const char* key;
        const char* value;
        bool expected;
    };
    // The last three rows put a family word after the start of the key, or add a suffix to
    // stop-service. Each of them reads an empty text as true, unlike the key it resembles.
    const Case cases[] = {
        {"enable-keyboard", "", true},
        {"enable-keyboard", "Y", true},
        {"enable-keyboard", "N", false},
        {"enable-keyboard", "n", true},
        {"enable-keyboard", "no", true},
        {"enable-udp-punch", "", true},
        {"allow-auto-disconnect", "", false},
        {"allow-auto-disconnect", "Y", true},
        {"allow-auto-disconnect", "y", false},
        {"allow-auto-disconnect", "N", false},
        {"stop-service", "y", false},
        {"stop-service", "Y", true},
        {"stop-service", "", false},
        {"direct-server", "Y", true},
        {"direct-server", "", false},
        {"force-always-relay", "", false},
        {"force-always-relay", "Y", true},
        {"keep-awake-during-outgoing-sessions", "", true},
        {"keep-awake-during-outgoing-sessions", "N", false},
        {"keep-awake-during-outgoing-sessions", "anything", true},
        // The family is read from the key's start only.
        {"x-enable-y", "", true},
        {"disallow-x", "", true},
        {"stop-service-2", "", true},
    };
    for (const auto& c : cases) {
        // The value is quoted in the trace, so a failing row with an empty text still shows which
        // pair broke.
        SCOPED_TRACE(std::string(c.key) + " = \"" + c.value + "\"");
        EXPECT_EQ(option2bool(c.key, c.value), c.expected);
    }
}

// The third argument of bool2option selects the custom build. In a normal build, a value that the
// key's empty text already means is written as "" (keyboard on, auto-disconnect off). In these
// rows the custom build writes an explicit Y or N.
TEST(OptionRules, WriteRuleInNormalAndCustomBuilds)
{
    struct Case {
        const char* key;
        bool value;
        const char* normal;
        const char* custom;
    };
    const Case cases[] = {
        {"enable-keyboard", true, "", "Y"},
        {"enable-keyboard", false, "N", "N"},
        {"enable-webrtc", true, "Y", "Y"},
        {"enable-udp-punch", true, "Y", "Y"},
        {"enable-ipv6-punch", false, "N", "N"},
        {"allow-auto-disconnect", false, "", "N"},
        {"allow-auto-disconnect", true, "Y", "Y"},
        {"direct-server", true, "Y", "Y"},
        {"stop-service", false, "", "N"},
        {"stop-service", true, "Y", "Y"},
        {"force-always-relay", false, "", "N"},
        {"keep-awake-during-outgoing-sessions", true, "Y", "Y"},
        {"keep-awake-during-outgoing-sessions", false, "N", "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.value ? " on" : " off"));
        // Each row's normal and custom texts must round-trip through option2bool. For example,
        // enable-keyboard on writes "" in a normal build, and "" reads back true under the enable-
        // rule.
        EXPECT_EQ(bool2option(c.key, c.value, false), c.normal);
        EXPECT_EQ(bool2option(c.key, c.value, true), c.custom);
        // Whatever is written reads back as the value written.
        EXPECT_EQ(option2bool(c.key, bool2option(c.key, c.value, false)), c.value);
        EXPECT_EQ(option2bool(c.key, bool2option(c.key, c.value, true)), c.value);
    }
}

// For each listed DefaultOption, defaultOptionText gives "" in a normal build and a fixed text in
// a custom one. The custom whitelist default "," is a text that listOptionNotEmpty still counts as
// empty.
TEST(OptionRules, DefaultTextsAreEmptyUnlessCustomClient)
{
    struct Case {
        DefaultOption which;
        const char* custom;
    };
    const Case cases[] = {
        {DefaultOption::Yes, "Y"},
        {DefaultOption::No, "N"},
        {DefaultOption::Lang, "default"},
        {DefaultOption::Theme, "system"},
        {DefaultOption::Whitelist, ","},
        {DefaultOption::ApproveMode, "password-click"},
        {DefaultOption::AccessMode, "custom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.custom);
        EXPECT_EQ(defaultOptionText(c.which, false), "");
        EXPECT_EQ(defaultOptionText(c.which, true), c.custom);
    }
}

// Only "" and a lone "," count as an empty list. Two commas or any address make the list
// non-empty.
TEST(OptionRules, WhitelistEmptiness)
{
    EXPECT_FALSE(listOptionNotEmpty(""));
    EXPECT_FALSE(listOptionNotEmpty(","));
    EXPECT_TRUE(listOptionNotEmpty(",,"));
    EXPECT_TRUE(listOptionNotEmpty("10.0.0.1"));
}
