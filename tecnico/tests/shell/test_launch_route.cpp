// Which window a launch opens, by its arguments.
#include <gtest/gtest.h>

#include "common/launch_route.h"
#include "qt_printers.h"

// Table-driven test: each case gives the launch arguments and the expected route kind, bridge
// kind, whether a session window starts and whether an error is set.
TEST(LaunchRoute, ArgumentsPickTheWindowKind)
{
    using K = LaunchRoute::Kind;
    struct Case {
        const char* name;
        QStringList args;
        K kind;
        const char* bridgeKind;
        bool startsSession;
        bool error;
    };
    // The cases show these rules. A first argument of multi_window selects a session window
    // whatever follows. --cm counts only as the first argument, while --install counts anywhere. A
    // start type outside the integers 1 to 5, or an empty start object, gives an empty bridge kind
    // and starts nothing, without an error. A non-numeric or missing window id, or a start
    // argument that is not a JSON object, sets the error.
    const Case cases[] = {
        {"no arguments", {}, K::main, "main", false, false},
        {"unrelated arguments", {"--connect", "123"}, K::main, "main", false, false},
        {"remote desktop", {"multi_window", "3", R"({"type":1,"id":"123"})"}, K::sessionWindow, "remote", true, false},
        {"file transfer", {"multi_window", "4", R"({"type":2})"}, K::sessionWindow, "file transfer", true, false},
        {"view camera", {"multi_window", "4", R"({"type":3})"}, K::sessionWindow, "view camera", true, false},
        {"port forward", {"multi_window", "4", R"({"type":4})"}, K::sessionWindow, "port forward", true, false},
        {"terminal", {"multi_window", "4", R"({"type":5})"}, K::sessionWindow, "terminal", true, false},
        {"an empty start object starts nothing", {"multi_window", "7", ""}, K::sessionWindow, "", false, false},
        {"type 0 starts nothing", {"multi_window", "7", R"({"type":0})"}, K::sessionWindow, "", false, false},
        {"an unknown type starts nothing", {"multi_window", "7", R"({"type":9})"}, K::sessionWindow, "", false, false},
        {"a text type starts nothing", {"multi_window", "7", R"({"type":"1"})"}, K::sessionWindow, "", false, false},
        {"a fractional type starts nothing", {"multi_window", "7", R"({"type":1.5})"}, K::sessionWindow, "", false,
         false},
        {"multi_window wins over a later --install", {"multi_window", "2", R"({"type":1})", "--install"},
         K::sessionWindow, "remote", true, false},
        {"--cm first", {"--cm"}, K::connectionManager, "cm", false, false},
        {"--cm later counts for nothing", {"--x", "--cm"}, K::main, "main", false, false},
        {"--install first", {"--install"}, K::install, "main", false, false},
        {"--install anywhere", {"--silent", "--install"}, K::install, "main", false, false},
        {"--cm first wins over --install", {"--cm", "--install"}, K::connectionManager, "cm", false, false},
        {"a window id that is no number", {"multi_window", "x7", R"({"type":1})"}, K::sessionWindow, "", false, true},
        {"no window id", {"multi_window"}, K::sessionWindow, "", false, true},
        {"a start argument that is no JSON", {"multi_window", "3", "{type"}, K::sessionWindow, "", false, true},
        {"a start argument that is a list", {"multi_window", "3", "[1]"}, K::sessionWindow, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchRoute r = routeLaunch(c.args);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.bridgeKind, QString::fromLatin1(c.bridgeKind));
        EXPECT_EQ(r.startsSessionWindow(), c.startsSession);
        // An error is any non-empty message, which is printed when the expectation fails.
        EXPECT_EQ(!r.error.isEmpty(), c.error) << r.error.toStdString();
    }
}

// The id given as the second argument replaces any windowId inside the JSON, 12 over 99 here,
// while other keys such as "id" are kept. Type 1 maps to RemoteDesktop and the remote desktop
// type.
TEST(LaunchRoute, SessionStartObjectGetsTheWindowId)
{
    const LaunchRoute r = routeLaunch({"multi_window", "12", R"({"type":1,"id":"123","windowId":99})"});
    EXPECT_EQ(r.windowId, 12);
    EXPECT_EQ(r.startObject.value("windowId").toInt(), 12);
    EXPECT_EQ(r.startObject.value("id").toString(), QStringLiteral("123"));
    EXPECT_EQ(r.windowType, WindowType::RemoteDesktop);
    EXPECT_EQ(r.desktopType, DesktopType::remote);

    // An empty start argument still yields an object, holding only the window id taken from the
    // arguments.
    EXPECT_EQ(routeLaunch({"multi_window", "7", ""}).startObject, (QJsonObject{{"windowId", 7}}));
}

// launchArgsForLog renders the list as "[a, b, ...]" and masks secret values both inside a JSON
// start argument and after a --password flag.
TEST(LaunchRoute, TheLoggedArgumentsHideSecrets)
{
    const QString logged = launchArgsForLog(
        {"multi_window", "3", R"({"type":2,"id":"123","password":"s3cret","connToken":"tok"})", "--password", "pw1"});
    EXPECT_FALSE(logged.contains("s3cret")) << logged.toStdString();
    // The value is matched with its closing quote, so only the value itself is checked and not the
    // key that names it.
    EXPECT_FALSE(logged.contains("tok\"")) << logged.toStdString();
    EXPECT_FALSE(logged.contains("pw1")) << logged.toStdString();
    // The arguments before the start object pass through unmasked.
    EXPECT_TRUE(logged.startsWith("[multi_window, 3, ")) << logged.toStdString();

    struct Case {
        const char* name;
        QStringList args;
        const char* shown;
    };
    // The whole argument after --password becomes *** even when it holds blanks or commas. In
    // "--password=value" only the part after '=' is masked, and a trailing --password with no
    // value is left as it is.
    const Case cases[] = {
        {"a password with blanks", {"--connect", "123", "--password", "two words here"},
         "[--connect, 123, --password, ***]"},
        {"a password with commas", {"--password", "a,b,c", "--relay"}, "[--password, ***, --relay]"},
        {"equals sign, blank inside", {"--password=x y", "--connect", "1"}, "[--password=***, --connect, 1]"},
        {"a trailing --password", {"--connect", "1", "--password"}, "[--connect, 1, --password]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launchArgsForLog(c.args), QString::fromUtf8(c.shown));
    }
}
