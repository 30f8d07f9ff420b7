// The local shortcut dispatcher: consumed keys, key-up actions, voided fires, modifiers pressed
// again after view-only, and the key state every dispatcher of a window shares.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/window_context.h"
#include "log_capture.h"
#include "models/local_ui_shortcuts.h"
#include "qt_printers.h"
#include "wait_for.h"

namespace {

// These codes are only ever used as event keys, so the dispatcher tests depend only on them being
// three different keys.
constexpr PhysicalKey kTab = 0x7002B;
constexpr PhysicalKey kC = 0x70006;
constexpr PhysicalKey kF5 = 0x7003E;

// Only kind and physicalKey are set and every other UiKeyEvent member keeps its default, so the
// dispatcher's behaviour below can turn only on the kind and the key.
UiKeyEvent key(UiKeyEvent::Kind kind, PhysicalKey k)
{
    UiKeyEvent e;
    e.kind = kind;
    e.physicalKey = k;
    return e;
}
UiKeyEvent down(PhysicalKey k) { return key(UiKeyEvent::Kind::down, k); }
UiKeyEvent repeat(PhysicalKey k) { return key(UiKeyEvent::Kind::repeat, k); }
UiKeyEvent up(PhysicalKey k) { return key(UiKeyEvent::Kind::up, k); }

// The matcher always reports the given action, so whether a dispatch fires depends on the event
// kind and the dispatcher's state, not on any binding.
LocalUiShortcutDispatcher::Match matches(const char* action)
{
    return [a = QString::fromLatin1(action)]() -> std::optional<QString> { return a; };
}

// Lets queued fires run.
void settle()
{
    // Three passes of the event loop let fires that tryDispatch queued reach the callback before
    // the next expectation runs.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// Each test gets a fresh context and dispatcher. fired collects what this dispatcher's callback
// receives, and firedOther collects what second dispatchers built on the same ctx receive.
struct Fixture : ::testing::Test {
    WindowContext ctx{1, QStringLiteral("remote")};
    QStringList fired;
    QStringList firedOther;
    // The dispatcher is declared after ctx and fired, so both exist when it is constructed and its
    // lambda appends into fired.
    LocalUiShortcutDispatcher dispatcher{ctx, [this](const QString& a) { fired << a; }};
};

} // namespace

TEST_F(Fixture, AHeldShortcutFiresOnceAndConsumesItsRepeatsAndKeyUp)
{
    // The down is consumed (true) but nothing has fired yet, which shows the fire is queued for a
    // later turn rather than run inline.
    EXPECT_TRUE(dispatcher.tryDispatch(down(kF5), matches("refresh"), true));
    EXPECT_TRUE(fired.isEmpty()) << "fires on a later turn";
    settle();
    EXPECT_EQ(fired, QStringList{"refresh"});
    // Repeats and the key-up of the fired key are swallowed, with or without a matcher, and they
    // cause no second fire.
    EXPECT_TRUE(dispatcher.tryDispatch(repeat(kF5), matches("refresh"), true));
    EXPECT_TRUE(dispatcher.tryDispatch(repeat(kF5)));
    EXPECT_TRUE(dispatcher.tryDispatch(up(kF5)));
    settle();
    EXPECT_EQ(fired, QStringList{"refresh"});
    // Idle again: the next key-up passes on.
    EXPECT_FALSE(dispatcher.tryDispatch(up(kF5)));
}

TEST_F(Fixture, KeysWithoutAMatchPassOn)
{
    EXPECT_FALSE(dispatcher.tryDispatch(down(kC)));
    // A matcher that returns an empty optional counts as no match, so the down passes on even with
    // the third argument true.
    EXPECT_FALSE(dispatcher.tryDispatch(down(kC), [] { return std::optional<QString>(); }, true));
    EXPECT_FALSE(dispatcher.tryDispatch(repeat(kC), matches("refresh"), true)) << "a repeat never starts a shortcut";
    EXPECT_FALSE(dispatcher.tryDispatch(up(kC)));
    settle();
    EXPECT_TRUE(fired.isEmpty());
}

TEST_F(Fixture, KeyUpActionsFireAtTheKeyUp)
{
    // Each of these actions waits for its key: the down is consumed with nothing fired, and the
    // action fires only after the matching up has been dispatched.
    for (const char* action : {"close_tab", "switch_tab_next", "switch_tab_prev", "restart_remote", "switch_sides",
                               "toggle_chat", "send_clipboard_keystrokes"}) {
        SCOPED_TRACE(action);
        // Cleared on each round so the final check sees only this action's single fire.
        fired.clear();
        EXPECT_TRUE(dispatcher.tryDispatch(down(kTab), matches(action), true));
        settle();
        EXPECT_TRUE(fired.isEmpty());
        EXPECT_TRUE(dispatcher.tryDispatch(up(kTab)));
        settle();
        EXPECT_EQ(fired, QStringList{QString::fromLatin1(action)});
    }
}

TEST_F(Fixture, ClearBetweenDownAndUpConsumesTheKeyUpAndFiresNothing)
{
    EXPECT_TRUE(dispatcher.tryDispatch(down(kTab), matches("switch_tab_next"), true));
    // clear() drops the recorded key-up action but leaves Tab marked as consumed, so the up is
    // still swallowed and nothing fires.
    dispatcher.clear();
    EXPECT_TRUE(dispatcher.tryDispatch(up(kTab)));
    settle();
    EXPECT_TRUE(fired.isEmpty());

    // A fire already queued is voided too.
    EXPECT_TRUE(dispatcher.tryDispatch(down(kF5), matches("refresh"), true));
    // Here clear() runs before settle, so the refresh already queued by the down never reaches the
    // callback, while the later F5 up is still consumed.
    dispatcher.clear();
    settle();
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_TRUE(dispatcher.tryDispatch(up(kF5)));
}

TEST_F(Fixture, AKeyUpThroughAnotherSessionsDispatcherFiresOnTheOneThatRecordedIt)
{
    // Both dispatchers use the key state kept for ctx. A key-up arriving through other therefore
    // finds the action recorded by dispatcher, and the fire goes to the recorder's callback, not
    // to firedOther.
    LocalUiShortcutDispatcher other(ctx, [this](const QString& a) { firedOther << a; });
    EXPECT_TRUE(dispatcher.tryDispatch(down(kTab), matches("switch_tab_next"), true));
    EXPECT_TRUE(other.tryDispatch(up(kTab)));
    settle();
    EXPECT_EQ(fired, QStringList{"switch_tab_next"});
    EXPECT_TRUE(firedOther.isEmpty());
}

TEST_F(Fixture, ADestroyedDispatcherLeavesNoKeyUpActionBehind)
{
    {
        // Destroying this dispatcher removes its pending close_tab from the shared keyUpActions,
        // but the Tab stays consumed, so the fixture's dispatcher swallows the up and no callback
        // runs.
        LocalUiShortcutDispatcher gone(ctx, [this](const QString& a) { firedOther << a; });
        EXPECT_TRUE(gone.tryDispatch(down(kTab), matches("close_tab"), true));
    }
    // LocalUiShortcutKeys::of(ctx) reaches the per-window key state that every dispatcher on ctx
    // reads and writes.
    EXPECT_TRUE(LocalUiShortcutKeys::of(ctx).keyUpActions.isEmpty());
    EXPECT_TRUE(dispatcher.tryDispatch(up(kTab))) << "the fired key stays consumed";
    settle();
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_TRUE(firedOther.isEmpty());
}

TEST_F(Fixture, ModifiersHeldThroughAViewOnlyShortcutArePressedAgainBeforeTheNextKey)
{
    using namespace hid;
    // Until a shortcut has been dispatched with the third argument true, there is nothing to
    // resume, whatever is held.
    EXPECT_FALSE(dispatcher.resumeModifiersAfterViewOnly(kC, {kControlLeft})) << "nothing fired yet";
    // A refresh fired with the third argument true. The last test in this file shows that false
    // asks for no resume.
    EXPECT_TRUE(dispatcher.tryDispatch(down(kTab), matches("refresh"), true));
    EXPECT_TRUE(dispatcher.tryDispatch(up(kTab)));

    // View-only ends while both Control and Shift are held; the event's own key is not resumed.
    EXPECT_TRUE(dispatcher.resumeModifiersAfterViewOnly(kShiftLeft, {kControlLeft, kShiftLeft}));
    // The first call returned true and recorded Control for restoring, leaving out Shift because
    // it is the event's own key. Asking again finds nothing new to record.
    EXPECT_FALSE(dispatcher.resumeModifiersAfterViewOnly(kShiftLeft, {kControlLeft, kShiftLeft})) << "once";
    // A modifier's own down restores nothing.
    EXPECT_TRUE(dispatcher.takeModifiersToRestore(down(kShiftRight), {kControlLeft, kShiftRight}).isEmpty());
    // A key-up restores nothing either.
    EXPECT_TRUE(dispatcher.takeModifiersToRestore(up(kC), {kControlLeft}).isEmpty());
    // Only a down or repeat of a key that is not a modifier takes the restore. Control is returned
    // because it is still held, and kC is not returned although it is in the held set.
    EXPECT_EQ(dispatcher.takeModifiersToRestore(down(kC), {kControlLeft, kC}), QList<PhysicalKey>{kControlLeft});
    EXPECT_TRUE(dispatcher.takeModifiersToRestore(down(kC), {kControlLeft, kC}).isEmpty()) << "at most once";
}

TEST_F(Fixture, AModifierReleasedInBetweenIsNotPressedAgain)
{
    using namespace hid;
    EXPECT_TRUE(dispatcher.tryDispatch(down(kF5), matches("refresh"), true));
    EXPECT_TRUE(dispatcher.resumeModifiersAfterViewOnly(kF5, {kControlLeft, kAltRight}));
    // By the next key only right Alt is still held, so only it is returned: the recorded modifiers
    // are filtered by the current held set. A repeat takes the restore just as a down does.
    EXPECT_EQ(dispatcher.takeModifiersToRestore(repeat(kC), {kAltRight}), QList<PhysicalKey>{kAltRight});
}

TEST_F(Fixture, AShortcutOutsideViewOnlyAsksForNoResume)
{
    // With false as the third argument the dispatch records no state to resume, so no resume is
    // asked for even with Control held.
    EXPECT_TRUE(dispatcher.tryDispatch(down(kF5), matches("refresh"), false));
    EXPECT_FALSE(dispatcher.resumeModifiersAfterViewOnly(kC, {hid::kControlLeft}));
}

TEST(LocalUiShortcuts, AFailingActionIsLoggedAndTheKeyStaysConsumed)
{
    WindowContext ctx{1, QStringLiteral("remote")};
    // This callback throws on every action. The throw happens on the later turn when the fire
    // runs, and the dispatcher catches and logs it as "<prefix><action>: <what()>".
    LocalUiShortcutDispatcher dispatcher(ctx, [](const QString&) { throw std::runtime_error("boom"); });
    testsupport::LogCapture log;
    EXPECT_TRUE(dispatcher.tryDispatch(down(kF5), matches("refresh"), true));
    settle();
    EXPECT_EQ(log.startingWith(QStringLiteral("Local shortcut failed for ")), QStringList{"Local shortcut failed for refresh: boom"});
    // A failing action still leaves its key consumed, so the F5 up is swallowed.
    EXPECT_TRUE(dispatcher.tryDispatch(up(kF5)));
}
