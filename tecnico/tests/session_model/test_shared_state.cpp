// The per-peer values in the window's registry, and the connection type record.
#include <gtest/gtest.h>

#include "common/shared_state.h"
#include "common/window_context.h"

namespace {

const QString kPeer = QStringLiteral("123456789");

} // namespace

TEST(SharedState, InitRegistersTheInitialValuesUnderTheirTags)
{
    // A new context per test, so no tags registered by another test are visible here.
    WindowContext ctx(1, QStringLiteral("remote"));
    initSharedStates(ctx, kPeer);
    // The connection type record has its own init, called next to initSharedStates in every test
    // that looks it up.
    ConnectionTypeState::init(ctx, kPeer);
    auto& registry = ctx.registry();
    // Each case reads one registered value by its full tag and wraps it in a QVariant, so bools,
    // ints and texts can share one table and one comparison.
    struct Case {
        const char* tag;
        // A lambda rather than a value, so the lookup runs inside the loop under that case's trace
        // and a failure names its tag.
        std::function<QVariant()> value;
        QVariant want;
    };
    // Tags are the prefix with the peer id appended, such as "unread_chat_count_123456789". Bools
    // start false except keyboard_enabled_, ints start at 0, texts start empty, and the connection
    // type's secure text starts as "InvalidValueStr".
    const Case cases[] = {
        {"show_remote_cursor_", [&] { return QVariant(registry.find<ObservableBool>("show_remote_cursor_" + kPeer)->value()); }, false},
        {"show_remote_cursor_lock_", [&] { return QVariant(registry.find<ObservableBool>("show_remote_cursor_lock_" + kPeer)->value()); }, false},
        {"remote_cursor_moved_", [&] { return QVariant(registry.find<ObservableBool>("remote_cursor_moved_" + kPeer)->value()); }, false},
        {"keyboard_enabled_ starts true", [&] { return QVariant(registry.find<ObservableBool>("keyboard_enabled_" + kPeer)->value()); }, true},
        {"current_display_", [&] { return QVariant(registry.find<ObservableInt>("current_display_" + kPeer)->value()); }, 0},
        {"block_input_", [&] { return QVariant(registry.find<ObservableBool>("block_input_" + kPeer)->value()); }, false},
        {"privacy_mode_", [&] { return QVariant(registry.find<ObservableText>("privacy_mode_" + kPeer)->value()); }, QString()},
        {"fingerprint_", [&] { return QVariant(registry.find<ObservableText>("fingerprint_" + kPeer)->value()); }, QString()},
        {"zoom cursor keeps its braces", [&] { return QVariant(registry.find<ObservableBool>("peer_{zoom-cursor}_" + kPeer)->value()); }, false},
        {"unread_chat_count_", [&] { return QVariant(registry.find<ObservableInt>("unread_chat_count_" + kPeer)->value()); }, 0},
        {"connection_type_", [&] { return QVariant(registry.find<ConnectionType>("connection_type_" + kPeer)->secure.value()); }, QString("InvalidValueStr")},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case's tag to any failure reported inside this iteration.
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(c.value(), c.want);
    }
    // The tag helpers must build exactly the strings the table looked up by hand, braces included,
    // or the typed finders and the raw registry would disagree.
    EXPECT_EQ(PeerBoolOption::tag(PeerBoolOption::kZoomCursor, kPeer), "peer_{zoom-cursor}_" + kPeer);
    EXPECT_EQ(FingerprintState::tag(kPeer), "fingerprint_" + kPeer);
    // The typed finder reaches the same value the table read through the registry.
    EXPECT_TRUE(KeyboardEnabledState::find(ctx, kPeer).value());
}

TEST(SharedState, InitAgainResetsAllButThePrivacyModeAndTheConnectionType)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    initSharedStates(ctx, kPeer);
    ConnectionTypeState::init(ctx, kPeer);
    // The address is kept so the check after the second init can show that the same object is
    // still registered, not a new one.
    ObservableText* privacy = &PrivacyModeState::find(ctx, kPeer);
    // Every value is moved off its start so the second init's effect can be seen per value.
    privacy->setValue("privacy_mode_impl_mag");
    ShowRemoteCursorState::find(ctx, kPeer).setValue(true);
    ShowRemoteCursorLockState::find(ctx, kPeer).setValue(true);
    RemoteCursorMovedState::find(ctx, kPeer).setValue(true);
    KeyboardEnabledState::find(ctx, kPeer).setValue(false);
    CurrentDisplayState::find(ctx, kPeer).setValue(-1);
    BlockInputState::find(ctx, kPeer).setValue(true);
    FingerprintState::find(ctx, kPeer).setValue("ab:cd");
    PeerBoolOption::find(ctx, PeerBoolOption::kZoomCursor, kPeer).setValue(true);
    UnreadChatCountState::find(ctx, kPeer).setValue(4);
    ConnectionTypeState::find(ctx, kPeer).setSecure(true);

    // A second page of the same peer.
    initSharedStates(ctx, kPeer);
    // The connection type init runs again as well, and its secure text still survives it.
    ConnectionTypeState::init(ctx, kPeer);
    // Pointer equality proves the privacy mode object is kept, so anything holding a reference to
    // it stays valid across pages.
    EXPECT_EQ(&PrivacyModeState::find(ctx, kPeer), privacy) << "the same value object";
    EXPECT_EQ(privacy->value(), "privacy_mode_impl_mag");
    EXPECT_FALSE(ShowRemoteCursorState::find(ctx, kPeer).value());
    EXPECT_FALSE(ShowRemoteCursorLockState::find(ctx, kPeer).value());
    EXPECT_FALSE(RemoteCursorMovedState::find(ctx, kPeer).value());
    EXPECT_TRUE(KeyboardEnabledState::find(ctx, kPeer).value());
    // The current display goes from -1 back to its start of 0.
    EXPECT_EQ(CurrentDisplayState::find(ctx, kPeer).value(), 0);
    EXPECT_FALSE(BlockInputState::find(ctx, kPeer).value());
    EXPECT_EQ(FingerprintState::find(ctx, kPeer).value(), "");
    EXPECT_FALSE(PeerBoolOption::find(ctx, PeerBoolOption::kZoomCursor, kPeer).value());
    EXPECT_EQ(UnreadChatCountState::find(ctx, kPeer).value(), 0);
    // setSecure(true) made the text "secure", and the second init leaves it unchanged rather than
    // resetting it to "InvalidValueStr".
    EXPECT_EQ(ConnectionTypeState::find(ctx, kPeer).secure.value(), "secure");
}

TEST(SharedState, RemoveDropsTheSetAndFindThenThrows)
{
    WindowContext ctx(1, QStringLiteral("remote"));
    // Removing a peer that has nothing registered is a no-op.
    removeSharedStates(ctx, kPeer) /* nothing registered: no error */;
    initSharedStates(ctx, kPeer);
    // A second peer is registered so the checks below can show that removing kPeer leaves other
    // peers' values in place.
    initSharedStates(ctx, "other");
    removeSharedStates(ctx, kPeer);
    // A second removal of the same peer is also a no-op.
    removeSharedStates(ctx, kPeer);
    // find on a missing tag throws SharedStateMissing, so callers never get a null reference.
    EXPECT_THROW(PrivacyModeState::find(ctx, kPeer), SharedStateMissing);
    EXPECT_THROW(KeyboardEnabledState::find(ctx, kPeer), SharedStateMissing);
    EXPECT_THROW(PeerBoolOption::find(ctx, PeerBoolOption::kZoomCursor, kPeer), SharedStateMissing);
    EXPECT_THROW(UnreadChatCountState::find(ctx, kPeer), SharedStateMissing);
    EXPECT_THROW(ConnectionTypeState::find(ctx, kPeer), SharedStateMissing);
    EXPECT_NO_THROW(KeyboardEnabledState::find(ctx, "other"));
    // The connection type is created and then deleted twice. The second delete_ on an absent
    // record must not throw either.
    ConnectionTypeState::init(ctx, kPeer);
    ConnectionTypeState::delete_(ctx, kPeer);
    ConnectionTypeState::delete_(ctx, kPeer);
    EXPECT_THROW(ConnectionTypeState::find(ctx, kPeer), SharedStateMissing);
}

TEST(SharedState, TheRemoteCountHasNoPeerAndStartsAtOne)
{
    WindowContext ctx(0, QStringLiteral("main"));
    // value() answers 0 while nothing is registered, whereas find() throws.
    EXPECT_EQ(RemoteCountState::value(ctx), 0);
    EXPECT_THROW(RemoteCountState::find(ctx), SharedStateMissing);
    RemoteCountState::init(ctx);
    RemoteCountState::find(ctx).setValue(3);
    // The tag "remote_count_" carries no peer id. A second init resets the count from 3 to 1.
    RemoteCountState::init(ctx);
    EXPECT_EQ(ctx.registry().find<ObservableInt>("remote_count_")->value(), 1);
}

TEST(ConnectionType, TextsOfEachValue)
{
    ConnectionType type;
    // A new record is not valid.
    EXPECT_FALSE(type.isValid());
    type.setSecure(false);
    type.setDirect(false);
    EXPECT_EQ(type.secure.value(), "insecure");
    EXPECT_EQ(type.direct.value(), "_relay");
    // Setting secure and direct is not enough: isValid also needs a stream type.
    EXPECT_FALSE(type.isValid()) << "the stream type is still unset";
    // An empty stream type still counts as set.
    type.setStreamType("");
    EXPECT_TRUE(type.isValid());
    type.setSecure(true);
    type.setDirect(true);
    // The secure text is "secure" and the direct text is empty when direct is true, so together
    // they read "secure". The insecure relay case reads "insecure_relay".
    EXPECT_EQ(type.secure.value() + type.direct.value(), "secure");
}
