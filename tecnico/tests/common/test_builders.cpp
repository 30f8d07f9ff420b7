// The shared small builders and checks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include <QCoro/QCoroTimer>

#include <cmath>

#include "common/checks.h"
#include "common/observable.h"
#include "common/widgets/future_builder.h"
#include "common/widgets/preset_password_warning.h"
#include "common/widgets/unread_badge.h"
#include "engine_overrides.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "standin.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

using Window = testsupport::StandInWindow;

// Collects the text of every QLabel under the widget, nested ones included, since findChildren
// searches recursively by default.
QStringList labelTexts(const QWidget& w)
{
    QStringList texts;
    for (const auto* label : w.findChildren<QLabel*>()) {
        texts << label->text();
    }
    return texts;
}

} // namespace

// The warning shows only for a preset build whose built-in option is exactly N. Unset, Y and
// lower-case n hide it, and N without a preset build hides it too.
TEST(PresetPasswordWarning, ShownOnlyForAPresetPasswordAndAnExactN)
{
    struct Case {
        const char* name;
        bool preset;
        const char* buildin; // null: not set
        bool shown;
    };
    const Case cases[] = {
        {"preset, N", true, "N", true},
        {"preset, unset", true, nullptr, false},
        {"preset, Y", true, "Y", false},
        {"preset, lower-case n", true, "n", false},
        {"not preset, N", false, "N", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the row's scenario JSON. For "preset, N" it is {"flags": {"preset_password":
        // true}, "buildin_options": {"remove-preset-password-warning": "N"}}, and the
        // buildin_options part is left out when the row has none.
        QByteArray scenario = QByteArray(R"({"flags": {"preset_password": )") + (c.preset ? "true" : "false") + "}";
        if (c.buildin) {
            scenario += QByteArray(R"(, "buildin_options": {"remove-preset-password-warning": ")") + c.buildin + "\"}";
        }
        scenario += "}";
        Window w(scenario);
        QWidget* view = buildPresetPasswordWarning(w.ctx);
        // The unique_ptr deletes the view when the row ends.
        std::unique_ptr<QWidget> owner(view);
        // While the preset flag is still being read, the view shows a progress bar, which goes
        // once the answer is in.
        EXPECT_NE(view->findChild<QProgressBar*>(), nullptr) << "a progress indicator while the flag is pending";
        ASSERT_TRUE(spinUntil([&] { return view->findChild<QProgressBar*>() == nullptr; }));
        if (c.shown) {
            EXPECT_EQ(labelTexts(*view), (QStringList{"Security Alert", "This build has a preset password. Anyone who knows it can take full "
                                                           "control of this computer. If you did not expect this, "
                                                           "uninstall the program at once."}));
        } else {
            EXPECT_TRUE(labelTexts(*view).isEmpty());
            // Hidden rows collapse to a zero maximum size, so the warning takes no room.
            EXPECT_EQ(view->maximumSize(), QSize(0, 0));
        }
    }
}

TEST(PresetPasswordWarning, AFailedQuestionShowsTheError)
{
    Window w;
    // Makes the is_preset_password call fail with an IO error; the first label then shows Error:
    // followed by the message.
    StandIn::failFunction("is_preset_password", "IO", "no answer");
    std::unique_ptr<QWidget> view(buildPresetPasswordWarning(w.ctx));
    ASSERT_TRUE(spinUntil([&] { return !labelTexts(*view).isEmpty(); }));
    EXPECT_TRUE(labelTexts(*view).first().startsWith("Error: "));
    EXPECT_TRUE(labelTexts(*view).first().contains("no answer"));
}

TEST(PresetPasswordWarning, AViewClosedBeforeTheAnswerIsLeftAlone)
{
    Window w(R"({"flags": {"preset_password": true}, "buildin_options": {"remove-preset-password-warning": "N"}})");
    // The view is deleted right after it asks. The test then waits on the same engine question, so
    // its answer comes back while no view exists, and the test passes if nothing crashes.
    delete buildPresetPasswordWarning(w.ctx);
    // The answer arrives for a view that is gone.
    waitForTask(w.ctx.engine().isPresetPassword());
}

TEST(UnreadBadge, HiddenBelowOneAndFollowsTheCount)
{
    // The badge defaults to 16 by 16 and starts hidden at zero; 100 shows in full, and -3 hides it
    // again.
    ObservableInt count(0);
    std::unique_ptr<QWidget> badge(unreadMessageCountBuilder(&count));
    auto* label = qobject_cast<QLabel*>(badge.get());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(badge->isHidden());
    EXPECT_EQ(badge->size(), QSize(16, 16));
    count.setValue(100);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(label->text(), "100");
    count.setValue(-3);
    EXPECT_TRUE(badge->isHidden());

    // With no count the badge stays hidden, and the 20 argument makes it 20 by 20.
    std::unique_ptr<QWidget> absent(unreadMessageCountBuilder(nullptr, 20, 12));
    EXPECT_TRUE(absent->isHidden());
    EXPECT_EQ(absent->size(), QSize(20, 20));
}

TEST(UnreadBadge, PinnedToTheIconsTopRight)
{
    ObservableInt count(2);
    std::unique_ptr<QWidget> icon(unreadTopRightBuilder(&count));
    auto* badge = icon->findChild<UnreadBadge*>();
    ASSERT_NE(badge, nullptr);
    // A 12 px badge placed at x equal to the icon width minus 12 and at y 0, the top-right corner.
    EXPECT_EQ(badge->geometry(), QRect(icon->width() - 12, 0, 12, 12));
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->text(), "2");
    // The icon counts as present when any label under it has a non-null pixmap.
    bool hasIcon = false;
    for (const auto* label : icon->findChildren<QLabel*>()) {
        hasIcon = hasIcon || !label->pixmap().isNull();
    }
    EXPECT_TRUE(hasIcon) << "the chat icon stands in when none is given";
}

TEST(Checks, ConnectionText)
{
    Window w;
    struct Case {
        bool secure;
        bool direct;
        const char* stream;
        const char* text;
    };
    // An empty stream adds no suffix, Relay is shown as TCP, and any other stream, even lower-case
    // relay, is shown as given. So secure and relayed with Relay reads "Relayed and encrypted
    // connection (TCP)".
    const Case cases[] = {
        {true, true, "", "Direct and encrypted connection"},
        {true, false, "Relay", "Relayed and encrypted connection (TCP)"},
        {false, true, "UDP", "Direct and unencrypted connection (UDP)"},
        {false, false, "relay", "Relayed and unencrypted connection (relay)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getConnectionText(w.ctx, c.secure, c.direct, c.stream), c.text);
    }
}

TEST(Checks, CanBeBlocked)
{
    struct Case {
        const char* name;
        const char* common;
        const char* accessMode;
        const char* allowRemote;
        bool blockable;
        bool readsOptions;
    };
    // A permissions answer of true or false decides alone, inverted, and no option is read. Any
    // other answer falls to the two options, where view, or an unset mode with y, is blockable,
    // and full, or custom with Y, is not.
    const Case cases[] = {
        {"permissions say never", "true", "view", "", false, false},
        {"permissions say always", "false", "full", "Y", true, false},
        {"view mode", "", "view", "Y", true, true},
        {"full mode", "other", "full", "", false, true},
        {"custom, remote changes allowed", "", "custom", "Y", false, true},
        {"custom, not allowed", "", "custom", "", true, true},
        {"unset mode, lower-case y", "", "", "y", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string common = c.common;
        Window w("{}", [&](EngineOverrides& o) {
            // The row's answer is copied into the lambda, which then answers every main_get_common
            // call.
            o.answer("main_get_common", [common](const auto&) { return dz::Value(common); });
            o.watch("main_get_option");
        });
        waitForTask(w.ctx.engine().mainSetOption("access-mode", c.accessMode));
        waitForTask(w.ctx.engine().mainSetOption("allow-remote-config-modification", c.allowRemote));
        // Calls made while setting the options are cleared, so only canBeBlocked's reads are
        // compared.
        w.overrides.clearCalls();
        EXPECT_EQ(waitForTask(canBeBlocked(w.ctx)), c.blockable);
        EXPECT_EQ(w.overrides.calls("main_get_common")[0][0], "is-remote-modify-enabled-by-control-permissions");
        std::vector<std::vector<std::string>> reads;
        if (c.readsOptions) {
            reads = {{"access-mode"}, {"allow-remote-config-modification"}};
        }
        // The exact reads, in order: both options, or none when the permissions answer decided.
        EXPECT_EQ(w.overrides.calls("main_get_option"), reads);
    }
}

TEST(Checks, ShouldBeBlockedOnlyWithin120Ms)
{
    // A fixed now for every row, passed to shouldBeBlocked as its clock, so the mouse times are
    // offsets from it.
    constexpr qint64 kNow = 1'700'000'000'000;
    struct Case {
        const char* name;
        double mouseTime;
        std::optional<bool> canBeBlocked; // none: no function given
        bool blocked;
        bool checksMouse;
    };
    // Blocked when the last mouse time is less than 120 ms before now, or later than now. Exactly
    // 120 ms, older times and NaN are not blocked, and a canBeBlocked answering false skips both
    // mouse calls.
    const Case cases[] = {
        {"119 ms ago", kNow - 119, std::nullopt, true, true},
        {"exactly 120 ms ago", kNow - 120, std::nullopt, false, true},
        {"long ago", kNow - 60000, std::nullopt, false, true},
        {"later than now", kNow + 10, std::nullopt, true, true},
        {"not a number", std::nan(""), std::nullopt, false, true},
        {"blockable", kNow - 5, true, true, true},
        {"not blockable", kNow - 5, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double mouseTime = c.mouseTime;
        Window w("{}", [&](EngineOverrides& o) {
            o.answer("main_check_mouse_time", [](const auto&) { return dz::Value(); });
            o.answer("main_get_mouse_time", [mouseTime](const auto&) { return dz::Value(mouseTime); });
        });
        // The flag starts opposite to the expected result, so a pass means shouldBeBlocked wrote
        // it.
        ObservableBool block(!c.blocked);
        // Left empty for the rows that give no function.
        std::function<QCoro::Task<bool>()> fn;
        if (c.canBeBlocked) {
            fn = [answer = *c.canBeBlocked]() -> QCoro::Task<bool> { co_return answer; };
        }
        waitForTask(shouldBeBlocked(w.ctx, &block, fn, [] { return kNow; }));
        EXPECT_EQ(block.value(), c.blocked);
        EXPECT_EQ(w.overrides.calls("main_check_mouse_time").size(), c.checksMouse ? 1u : 0u);
        EXPECT_EQ(w.overrides.calls("main_get_mouse_time").size(), c.checksMouse ? 1u : 0u);
    }
}

TEST(Checks, ShouldBeBlockedSurvivesItsFlagGoing)
{
    Window w("{}", [](EngineOverrides& o) {
        o.answer("main_check_mouse_time", [](const auto&) { return dz::Value(); });
        o.answer("main_get_mouse_time", [](const auto&) { return dz::Value(0.0); });
    });
    // The flag is destroyed before the task is awaited, and the task must still finish.
    auto block = std::make_unique<ObservableBool>();
    auto task = shouldBeBlocked(w.ctx, block.get(), {});
    block.reset();
    waitForTask(std::move(task));
}

TEST(Checks, MatchPeer)
{
    Peer peer;
    peer.id = "123456789";
    peer.username = "Maria";
    peer.hostname = "DESKTOP-01";
    peer.alias = "Caixa Loja";
    peer.note = "Fiscal printer";
    struct Case {
        const char* text;
        PeerTabIndex tab;
        bool match;
    };
    // Empty text matches everything, and the id matches by substring. The user and host names
    // match regardless of case, the alias matches with its space, and the note matches only in the
    // ab and group tabs.
    const Case cases[] = {
        {"", PeerTabIndex::recent, true},
        {"4567", PeerTabIndex::recent, true},
        {"maria", PeerTabIndex::fav, true},
        {"desktop", PeerTabIndex::lan, true},
        {"caixa l", PeerTabIndex::recent, true},
        {"fiscal", PeerTabIndex::recent, false},
        {"fiscal", PeerTabIndex::fav, false},
        {"fiscal", PeerTabIndex::lan, false},
        {"fiscal", PeerTabIndex::ab, true},
        {"printer", PeerTabIndex::group, true},
        {"nobody", PeerTabIndex::ab, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(matchPeer(c.text, peer, c.tab), c.match);
    }
    Peer bare;
    bare.id = "x";
    EXPECT_TRUE(matchPeer("x", bare, PeerTabIndex::ab)) << "absent fields are empty texts";
}

TEST(Checks, PeriodicImmediateRunsAtOnceThenOnEveryTick)
{
    QObject owner;
    int runs = 0;
    // The first run is posted to the event loop instead of being made during the call, and later
    // runs follow each 20 ms tick.
    QTimer* timer = periodic_immediate(20ms, [&]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    }, &owner);
    EXPECT_EQ(runs, 0) << "the first run waits for the next turn of the event loop";
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 20);
    ASSERT_TRUE(spinUntil([&] { return runs >= 3; }));
    // After stop, no further run happens, even with events processed.
    timer->stop();
    const int stopped = runs;
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, stopped);

    int never = 0;
    // The timer is deleted before the event loop turns, so the posted first run never happens.
    delete periodic_immediate(20ms, [&]() -> QCoro::Task<void> {
        ++never;
        co_return;
    }, &owner);
    QCoreApplication::processEvents();
    EXPECT_EQ(never, 0) << "deleting the timer cancels the first run too";

    LogCapture log("ondaro.common");
    // A one-hour interval leaves only the immediate run within the test; its exception is caught
    // and logged under the periodic-task prefix.
    QTimer* failing = periodic_immediate(1h, []() -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        co_return;
    }, &owner);
    ASSERT_TRUE(spinUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_EQ(log.lines().first(), "Failed to run a periodic task: boom");
    delete failing;
}

TEST(Checks, FutureBuilderShowsTheValueOnceItArrives)
{
    auto later = [](int v) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        co_return v;
    };
    // The view stays empty until the task's value arrives, then holds the builder's label for 7.
    std::unique_ptr<QWidget> view(futureBuilder<int>(later(7), [](const int& v) {
        return new QLabel(QString::number(v));
    }));
    EXPECT_TRUE(labelTexts(*view).isEmpty()) << "empty while there is no value";
    ASSERT_TRUE(spinUntil([&] { return !labelTexts(*view).isEmpty(); }));
    EXPECT_EQ(labelTexts(*view), QStringList{"7"});

    LogCapture log("ondaro.common");
    auto failing = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("no value");
    };
    // A task that throws logs only the exception's message and leaves the view empty.
    std::unique_ptr<QWidget> failed(futureBuilder<int>(failing(), [](const int&) { return new QLabel("x"); }));
    ASSERT_TRUE(spinUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_EQ(log.lines(), QStringList{"no value"});
    EXPECT_TRUE(labelTexts(*failed).isEmpty());
}
