// The build number and the host channel.
#include <gtest/gtest.h>

#include <QCursor>

#include "native/build_number.h"
#include "utils/platform_channel.h"
#include "wait_for.h"

using testsupport::waitForTask;

// An unset or empty variable gives 19045. Otherwise the value must parse as a decimal number that
// fits in 32 unsigned bits, or std::runtime_error is thrown; 4294967296 is 2^32, one past the
// largest.
TEST(BuildNumber, ComesFromTheEnvironmentHere)
{
    struct Case {
        const char* name;
        const char* value; // nullptr: unset
        uint32_t build;
        bool fails;
    };
    const Case cases[] = {
        {"unset: a current Windows 10", nullptr, 19045, false},
        {"empty: the same", "", 19045, false},
        {"a Windows 11 build", "22631", 22631, false},
        {"not a number", "22631a", 0, true},
        {"negative", "-1", 0, true},
        {"beyond 32 bits", "4294967296", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value) {
            qputenv("ONDARO_WINDOWS_BUILD", c.value);
        } else {
            qunsetenv("ONDARO_WINDOWS_BUILD");
        }
        if (c.fails) {
            EXPECT_THROW(getWindowsTargetBuildNumber(), std::runtime_error);
        } else {
            EXPECT_EQ(getWindowsTargetBuildNumber(), c.build);
        }
    }
    // The environment is shared by the whole process, so the variable is cleared for later tests.
    qunsetenv("ONDARO_WINDOWS_BUILD");
}

// bumpMouse moves the pointer relative to its position: (100, 100) + (5, -7) = (105, 93).
TEST(HostChannel, BumpMouseMovesThePointer)
{
    auto& channel = TvPlatformChannel::windowUtil();
    EXPECT_EQ(channel.name(), QStringLiteral("org.talvoren.talvoren/host"));
    QCursor::setPos(100, 100);
    EXPECT_TRUE(waitForTask(channel.bumpMouse(5, -7)));
    EXPECT_EQ(QCursor::pos(), QPoint(105, 93));
}

// The channel passes the method name and an argument map with keys "dx" and "dy" to its callback.
// Only a boolean true answer yields true, and the text "true" does not.
TEST(HostChannel, OnlyATrueAnswerCounts)
{
    struct Case {
        const char* name;
        QVariant answer;
        bool result;
    };
    const Case cases[] = {
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"no answer", QVariant(), false},
        {"a text", QVariant(QStringLiteral("true")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString method;
        QVariantMap args;
        TvPlatformChannel channel(QStringLiteral("test"), [&](const QString& m, const QVariantMap& a) {
            method = m;
            args = a;
            return c.answer;
        });
        EXPECT_EQ(waitForTask(channel.bumpMouse(3, 4)), c.result);
        EXPECT_EQ(method, QStringLiteral("bumpMouse"));
        EXPECT_EQ(args, (QVariantMap{{"dx", 3}, {"dy", 4}}));
    }
}
