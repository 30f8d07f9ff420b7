// The window's choices of how peer cards look: the layout the peer tab page picks and whether
// the build hides user names on cards.
#pragma once

#include <QObject>

#include <optional>

#include "common/observable.h"

class WindowContext;

enum class PeerUiType { grid = 0, tile = 1, list = 2 };

class PeerCardUi final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerCardUi)

public:
    using QObject::QObject;
    // A PeerUiType; every card follows it.
    ObservableInt uiType{int(PeerUiType::grid)};
    PeerUiType type() const { return PeerUiType(uiType.value()); }

    // The built-in option "hide-username-on-card", read on the first card built and kept.
    bool hideUsernameOnCard(WindowContext& ctx);

private:
    std::optional<bool> m_hideUsername;
};

// The window's own, made at first use.
PeerCardUi& peerCardUi(WindowContext& ctx);
