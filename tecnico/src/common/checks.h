// Small decisions several windows share: the connection text, the remote-control block, the
// peer search and a timer that also fires at once.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

#include "common/peer.h"

class ObservableBool;
class WindowContext;

// "Direct and encrypted connection" and its three siblings, translated, with the stream type
// in parentheses when there is one ("Relay" shown as "TCP").
QString getConnectionText(WindowContext& ctx, bool secure, bool direct, const QString& streamType);

// Whether this computer's settings may be blocked while a remote user controls it: the
// engine's control permissions decide first, then "access-mode" and
// "allow-remote-config-modification" (both always read, in this order).
QCoro::Task<bool> canBeBlocked(WindowContext& ctx);

// Sets block to true when the last remote mouse input came less than 120 ms before now, after
// giving the engine 120 ms to report it; to false otherwise, a time that is not a number
// included. With a canBeBlocked function whose answer is not true, sets false at once.
// `now` gives milliseconds since the epoch.
QCoro::Task<void> shouldBeBlocked(WindowContext& ctx, ObservableBool* block,
                                  std::function<QCoro::Task<bool>()> canBeBlockedFn,
                                  std::function<qint64()> now = &QDateTime::currentMSecsSinceEpoch);

// The local option "allow-remote-cm-modification" is "Y": the connection manager neither blocks
// its pages nor guards its buttons. Read afresh at every use.
bool allowRemoteCMModification(WindowContext& ctx);

// The connection manager's click guard: runs the action now when remote changes are allowed;
// otherwise takes the time of the tap (window clock, whole ms), asks the engine to check the
// connection's click time, waits 120 ms and runs the action only when the engine's last remote
// click lies more than 120 ms before the tap. Several guarded taps may wait at once.
void checkClickTime(WindowContext& ctx, int connId, std::function<void()> action);

// The peer search. The text comes trimmed and in lower case; empty matches every peer. The id,
// host name, user name and alias are searched, the note only on the address-book and group
// tabs.
bool matchPeer(const QString& searchText, const Peer& peer, PeerTabIndex tab);

// Runs the callback on the next turn of the event loop, then on every tick of a periodic timer
// owned by parent; stop or delete the returned timer to cancel (deleting it also cancels the
// first run if it has not happened yet). A failed run is logged.
QTimer* periodic_immediate(std::chrono::milliseconds period, std::function<QCoro::Task<void>()> callback,
                           QObject* parent);
