// The peer directory's window-wide values: the search text of every peer list, the sort key
// and whether the address book's tag panel is hidden.
#pragma once

#include <QObject>

#include "common/observable.h"

class WindowContext;

class PeerDirectoryState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerDirectoryState)

public:
    // Reads "peer-sorting" once.
    explicit PeerDirectoryState(WindowContext& ctx, QObject* parent = nullptr);

    ObservableText peerSearchText;
    ObservableText peerSort;
    ObservableBool hideAbTagsPanel;
};

// The window's own, made at first use.
PeerDirectoryState& peerDirectoryState(WindowContext& ctx);
