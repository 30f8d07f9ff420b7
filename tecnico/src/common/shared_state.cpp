/*
 * Creates, finds and removes per-peer observables in the window's registry, each keyed by a tag
 * built from a prefix and the peer id. When a value is already registered, init either resets it
 * or, for the connection type, keeps it. find throws SharedStateMissing when the tag is absent,
 * and delete_ removes by the same tag. initSharedStates and removeSharedStates apply this to the
 * fixed set that a peer page uses.
 */
#include "common/shared_state.h"

using namespace shared_state_detail;

SharedStateMissing::SharedStateMissing(const QString& tag)
    : std::runtime_error("no value is registered under " + tag.toStdString())
{
}

// All three texts start as the invalid marker, so isValid stays false until each one has been set
// at least once.
ConnectionType::ConnectionType(QObject* parent)
    : QObject(parent)
    , secure(QString::fromLatin1(kInvalid))
    , direct(QString::fromLatin1(kInvalid))
    , streamType(QString::fromLatin1(kInvalid))
{
}

void ConnectionType::setSecure(bool value)
{
    secure.setValue(value ? QStringLiteral("secure") : QStringLiteral("insecure"));
}

void ConnectionType::setDirect(bool value)
{
    // Direct stores an empty text, which differs from the invalid marker, so isValid counts it as
    // set.
    direct.setValue(value ? QString() : QStringLiteral("_relay"));
}

void ConnectionType::setStreamType(const QString& value)
{
    streamType.setValue(value);
}

bool ConnectionType::isValid() const
{
    const QLatin1String invalid(kInvalid);
    return secure.value() != invalid && direct.value() != invalid && streamType.value() != invalid;
}

QString PeerBoolOption::tag(const QString& option, const QString& peerId)
{
    // For option "zoom-cursor" and peer "abc" this gives "peer_{zoom-cursor}_abc".
    return QStringLiteral("peer_{%1}_%2").arg(option, peerId);
}

void PeerBoolOption::init(WindowContext& ctx, const QString& option, const QString& peerId,
                          const std::function<bool()>& initial)
{
    const QString t = tag(option, peerId);
    // An empty function counts as false.
    const bool value = initial ? initial() : false;
    // An existing value is reset in place rather than replaced, so anything holding a reference to
    // it keeps the same object.
    if (auto* registered = ctx.registry().find<ObservableBool>(t)) {
        registered->setValue(value);
        return;
    }
    ctx.registry().adopt(std::make_unique<ObservableBool>(value), t);
}

ObservableBool& PeerBoolOption::find(WindowContext& ctx, const QString& option, const QString& peerId)
{
    return findRegistered<ObservableBool>(ctx, tag(option, peerId));
}

void PeerBoolOption::delete_(WindowContext& ctx, const QString& option, const QString& peerId)
{
    ctx.registry().remove<ObservableBool>(tag(option, peerId));
}

QString ConnectionTypeState::tag(const QString& peerId)
{
    return QStringLiteral("connection_type_") + peerId;
}

void ConnectionTypeState::init(WindowContext& ctx, const QString& peerId)
{
    const QString t = tag(peerId);
    // Unlike PeerBoolOption, a registered record is left as it is, with its texts unchanged.
    if (!ctx.registry().find<ConnectionType>(t)) {
        ctx.registry().adopt(std::make_unique<ConnectionType>(), t);
    }
}

ConnectionType& ConnectionTypeState::find(WindowContext& ctx, const QString& peerId)
{
    return findRegistered<ConnectionType>(ctx, tag(peerId));
}

void ConnectionTypeState::delete_(WindowContext& ctx, const QString& peerId)
{
    ctx.registry().remove<ConnectionType>(tag(peerId));
}

void RemoteCountState::init(WindowContext& ctx)
{
    const QString tag = QString::fromLatin1(kTag);
    auto* count = ctx.registry().find<ObservableInt>(tag);
    if (!count) {
        count = ctx.registry().adopt(std::make_unique<ObservableInt>(), tag);
    }
    // The count is set to 1 whether it was just made or already there, so a second init brings a
    // higher count back to 1.
    count->setValue(1);
}

ObservableInt& RemoteCountState::find(WindowContext& ctx)
{
    return findRegistered<ObservableInt>(ctx, QString::fromLatin1(kTag));
}

int RemoteCountState::value(WindowContext& ctx)
{
    const auto* count = ctx.registry().find<ObservableInt>(QString::fromLatin1(kTag));
    // Reads without throwing, unlike find, so it can be called before init or after the value is
    // gone.
    return count ? count->value() : 0;
}

void initSharedStates(WindowContext& ctx, const QString& peerId)
{
    // ConnectionTypeState and RemoteCountState are not part of this set; they are registered only
    // through their own init.
    PrivacyModeState::init(ctx, peerId);
    BlockInputState::init(ctx, peerId);
    CurrentDisplayState::init(ctx, peerId);
    KeyboardEnabledState::init(ctx, peerId);
    ShowRemoteCursorState::init(ctx, peerId);
    ShowRemoteCursorLockState::init(ctx, peerId);
    RemoteCursorMovedState::init(ctx, peerId);
    FingerprintState::init(ctx, peerId);
    PeerBoolOption::init(ctx, QString::fromLatin1(PeerBoolOption::kZoomCursor), peerId, [] { return false; });
    UnreadChatCountState::init(ctx, peerId);
}

void removeSharedStates(WindowContext& ctx, const QString& peerId)
{
    // Removes by the same tags that init built, so the peer id must match exactly for its values
    // to go.
    PrivacyModeState::delete_(ctx, peerId);
    BlockInputState::delete_(ctx, peerId);
    CurrentDisplayState::delete_(ctx, peerId);
    ShowRemoteCursorState::delete_(ctx, peerId);
    ShowRemoteCursorLockState::delete_(ctx, peerId);
    KeyboardEnabledState::delete_(ctx, peerId);
    RemoteCursorMovedState::delete_(ctx, peerId);
    FingerprintState::delete_(ctx, peerId);
    PeerBoolOption::delete_(ctx, QString::fromLatin1(PeerBoolOption::kZoomCursor), peerId);
    UnreadChatCountState::delete_(ctx, peerId);
}
