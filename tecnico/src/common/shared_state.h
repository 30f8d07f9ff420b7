// Per-peer values that pages without the session bundle read and write (tab bar, toolbar,
// monitor menus, chat badge): observables in the window's registry under a prefix and the
// peer id. find() of a value that is not registered throws SharedStateMissing; writers in the
// session bundle catch it and drop their update.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

#include "common/object_registry.h"
#include "common/observable.h"
#include "common/window_context.h"

class SharedStateMissing final : public std::runtime_error {
public:
    explicit SharedStateMissing(const QString& tag);
};

// The kind of a peer's connection as the session window shows it; each text is
// "InvalidValueStr" until set.
class ConnectionType final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionType)

public:
    static constexpr const char* kInvalid = "InvalidValueStr";

    explicit ConnectionType(QObject* parent = nullptr);

    // "secure" or "insecure".
    ObservableText secure;
    // "" when direct, "_relay" when relayed.
    ObservableText direct;
    ObservableText streamType;

    void setSecure(bool value);
    void setDirect(bool value);
    void setStreamType(const QString& value);
    bool isValid() const;
};

namespace shared_state_detail {

// One class of per-peer value: its tag prefix, value type, initial value and whether init
// keeps a value that is already registered. `delete` is spelt `delete_`.
template <typename Value, typename T, const char* Prefix, bool KeepOnInit>
struct PeerValue {
    static QString tag(const QString& peerId) { return QString::fromLatin1(Prefix) + peerId; }
    static void init(WindowContext& ctx, const QString& peerId, T initial);
    static Value& find(WindowContext& ctx, const QString& peerId);
    static void delete_(WindowContext& ctx, const QString& peerId);
};

inline constexpr char kShowRemoteCursor[] = "show_remote_cursor_";
inline constexpr char kShowRemoteCursorLock[] = "show_remote_cursor_lock_";
inline constexpr char kRemoteCursorMoved[] = "remote_cursor_moved_";
inline constexpr char kKeyboardEnabled[] = "keyboard_enabled_";
inline constexpr char kCurrentDisplay[] = "current_display_";
inline constexpr char kBlockInput[] = "block_input_";
inline constexpr char kPrivacyMode[] = "privacy_mode_";
inline constexpr char kFingerprint[] = "fingerprint_";
inline constexpr char kUnreadChatCount[] = "unread_chat_count_";

template <typename Value, typename T, const char* Prefix, bool KeepOnInit, int Initial>
struct Fixed : PeerValue<Value, T, Prefix, KeepOnInit> {
    static void init(WindowContext& ctx, const QString& peerId)
    {
        PeerValue<Value, T, Prefix, KeepOnInit>::init(ctx, peerId, T(Initial));
    }
};

template <const char* Prefix, bool KeepOnInit>
struct FixedText : PeerValue<ObservableText, QString, Prefix, KeepOnInit> {
    static void init(WindowContext& ctx, const QString& peerId)
    {
        PeerValue<ObservableText, QString, Prefix, KeepOnInit>::init(ctx, peerId, QString());
    }
};

template <typename Value, typename T, const char* Prefix, bool KeepOnInit>
void PeerValue<Value, T, Prefix, KeepOnInit>::init(WindowContext& ctx, const QString& peerId, T initial)
{
    const QString t = tag(peerId);
    if (Value* value = ctx.registry().find<Value>(t)) {
        if (!KeepOnInit) {
            value->setValue(initial);
        }
        return;
    }
    ctx.registry().adopt(std::make_unique<Value>(initial), t);
}

// The value registered under the tag; SharedStateMissing when there is none.
template <typename Value>
Value& findRegistered(WindowContext& ctx, const QString& tag)
{
    if (Value* value = ctx.registry().find<Value>(tag)) {
        return *value;
    }
    throw SharedStateMissing(tag);
}

template <typename Value, typename T, const char* Prefix, bool KeepOnInit>
Value& PeerValue<Value, T, Prefix, KeepOnInit>::find(WindowContext& ctx, const QString& peerId)
{
    return findRegistered<Value>(ctx, tag(peerId));
}

template <typename Value, typename T, const char* Prefix, bool KeepOnInit>
void PeerValue<Value, T, Prefix, KeepOnInit>::delete_(WindowContext& ctx, const QString& peerId)
{
    ctx.registry().remove<Value>(tag(peerId));
}

} // namespace shared_state_detail

// The remote cursor is drawn locally.
struct ShowRemoteCursorState
    : shared_state_detail::Fixed<ObservableBool, bool, shared_state_detail::kShowRemoteCursor, false, 0> {};
// The show-remote-cursor toggle is locked by follow-remote-cursor.
struct ShowRemoteCursorLockState
    : shared_state_detail::Fixed<ObservableBool, bool, shared_state_detail::kShowRemoteCursorLock, false, 0> {};
// The remote side moved the cursor since the local pointer last did.
struct RemoteCursorMovedState
    : shared_state_detail::Fixed<ObservableBool, bool, shared_state_detail::kRemoteCursorMoved, false, 0> {};
// The peer grants keyboard and mouse control; true until a permission says otherwise.
struct KeyboardEnabledState
    : shared_state_detail::Fixed<ObservableBool, bool, shared_state_detail::kKeyboardEnabled, false, 1> {};
// The display this peer's session shows, -1 for all.
struct CurrentDisplayState
    : shared_state_detail::Fixed<ObservableInt, int, shared_state_detail::kCurrentDisplay, false, 0> {};
// The peer's local input is blocked by this viewer.
struct BlockInputState
    : shared_state_detail::Fixed<ObservableBool, bool, shared_state_detail::kBlockInput, false, 0> {};
// The active privacy-mode implementation, empty when off; init keeps it.
struct PrivacyModeState : shared_state_detail::FixedText<shared_state_detail::kPrivacyMode, true> {};
// The peer's key fingerprint.
struct FingerprintState : shared_state_detail::FixedText<shared_state_detail::kFingerprint, false> {};
// Chat messages not yet seen in this peer's tab.
struct UnreadChatCountState
    : shared_state_detail::Fixed<ObservableInt, int, shared_state_detail::kUnreadChatCount, false, 0> {};

// A boolean peer option shown by the session window, under "peer_{<option>}_<peer id>".
struct PeerBoolOption {
    static constexpr const char* kZoomCursor = "zoom-cursor";
    static QString tag(const QString& option, const QString& peerId);
    // Registers the value (or resets a registered one) to what `initial` gives.
    static void init(WindowContext& ctx, const QString& option, const QString& peerId,
                     const std::function<bool()>& initial);
    static ObservableBool& find(WindowContext& ctx, const QString& option, const QString& peerId);
    static void delete_(WindowContext& ctx, const QString& option, const QString& peerId);
};

// The peer's ConnectionType; init keeps a registered record.
struct ConnectionTypeState {
    static QString tag(const QString& peerId);
    static void init(WindowContext& ctx, const QString& peerId);
    static ConnectionType& find(WindowContext& ctx, const QString& peerId);
    static void delete_(WindowContext& ctx, const QString& peerId);
};

// The window's count of remote sessions, under the bare "remote_count_".
class RemoteCountState final {
public:
    static constexpr const char* kTag = "remote_count_";
    // Sets the count to 1, registering it first when it is absent.
    static void init(WindowContext& ctx);
    static ObservableInt& find(WindowContext& ctx);
    // 0 when it is not registered.
    static int value(WindowContext& ctx);
};

// The set a remote-desktop or camera-view page makes for its peer, and removes again.
void initSharedStates(WindowContext& ctx, const QString& peerId);
void removeSharedStates(WindowContext& ctx, const QString& peerId);
