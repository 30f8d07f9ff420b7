/*
 * Implements the shared checks: the translated connection label, whether remote control may block
 * local settings, the remote-input timing behind that block, the connection manager's click guard,
 * the peer search and a periodic timer that also runs at once. The coroutines hold the window
 * context through a QPointer and test it after awaits, so a window that closes while the engine
 * answers ends the work without touching it. The block check and the click guard use the same 120
 * ms window: each asks the engine to check its remote input time, waits out the window, then
 * compares.
 */
#include "common/checks.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include "common/detached.h"
#include "common/observable.h"
#include "common/options.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

// Remote mouse input closer than this to now blocks the local controls.
constexpr qint64 kBlockWindowMs = 120;

} // namespace

QString getConnectionText(WindowContext& ctx, bool secure, bool direct, const QString& streamType)
{
    const char* key = secure ? (direct ? "Direct and encrypted connection" : "Relayed and encrypted connection")
                             : (direct ? "Direct and unencrypted connection" : "Relayed and unencrypted connection");
    const QString text = translate(ctx, QString::fromLatin1(key));
    if (streamType.isEmpty()) {
        return text;
    }
    const QString shown = streamType == QLatin1String("Relay") ? QStringLiteral("TCP") : streamType;
    return text + QStringLiteral(" (") + shown + QStringLiteral(")");
}

QCoro::Task<bool> canBeBlocked(WindowContext& context)
{
    QPointer<WindowContext> ctx(&context);
    const QString byPermissions =
        co_await ctx->engine().mainGetCommon(QStringLiteral("is-remote-modify-enabled-by-control-permissions"));
    // The control-permissions answer is final only when it is exactly "true" or "false"; any other
    // text falls through to the options.
    if (byPermissions == QLatin1String("true")) {
        co_return false;
    }
    if (byPermissions == QLatin1String("false")) {
        co_return true;
    }
    if (!ctx) {
        co_return false;
    }
    // Both options are read before either decides, so allow-remote-config-modification is fetched
    // even when access-mode alone settles the answer.
    const QString accessMode = co_await ctx->engine().mainGetOption(QStringLiteral("access-mode"));
    if (!ctx) {
        co_return false;
    }
    const QString allowKey = QStringLiteral("allow-remote-config-modification");
    const bool allowRemoteModify = option2bool(allowKey, co_await ctx->engine().mainGetOption(allowKey));
    if (accessMode == QLatin1String("view")) {
        co_return true;
    }
    if (accessMode == QLatin1String("full")) {
        co_return false;
    }
    // Any other access mode leaves the decision to allow-remote-config-modification: allowed means
    // not blockable.
    co_return !allowRemoteModify;
}

QCoro::Task<void> shouldBeBlocked(WindowContext& context, ObservableBool* blockValue,
                                  std::function<QCoro::Task<bool>()> canBeBlockedFn, std::function<qint64()> now)
{
    QPointer<WindowContext> ctx(&context);
    QPointer<ObservableBool> block(blockValue);
    // With no function given, the permission check is skipped and only the timing decides.
    if (canBeBlockedFn && !(co_await canBeBlockedFn())) {
        if (block) {
            block->setValue(false);
        }
        co_return;
    }
    if (!ctx) {
        co_return;
    }
    // The time is taken before the engine is asked, so the 120 ms wait does not widen the window.
    // Example: recorded 10000 and mouse time 9950 give 50 < 120, blocked; mouse time 9800 gives
    // 200, unblocked.
    const qint64 recorded = now();
    co_await ctx->engine().mainCheckMouseTime();
    co_await QCoro::sleepFor(std::chrono::milliseconds(kBlockWindowMs));
    if (!ctx) {
        co_return;
    }
    const double mouseTime = co_await ctx->engine().mainGetMouseTime();
    // NaN compares false: a time that is not a number unblocks.
    const bool blocked = double(recorded) - mouseTime < double(kBlockWindowMs);
    if (block) {
        block->setValue(blocked);
    }
}

bool allowRemoteCMModification(WindowContext& ctx)
{
    return option2bool(QStringLiteral("allow-remote-cm-modification"),
                       ctx.engine().mainGetLocalOption(QStringLiteral("allow-remote-cm-modification")));
}

namespace {

QCoro::Task<void> guardedClick(QPointer<WindowContext> ctx, int connId, std::function<void()> action)
{
    // The tap time comes from the window clock, which tests can move, unlike shouldBeBlocked's
    // wall-clock default.
    const qint64 tapped = ctx->clock().now().toMSecsSinceEpoch();
    co_await ctx->engine().cmCheckClickTime(connId);
    if (!ctx) {
        co_return;
    }
    co_await ctx->clock().sleep(kBlockWindowMs);
    if (!ctx) {
        co_return;
    }
    const double clicked = co_await ctx->engine().cmGetClickTime();
    // NaN compares false: a time that is not a number drops the tap.
    if (ctx && double(tapped) - clicked > double(kBlockWindowMs)) {
        action();
    }
}

} // namespace

void checkClickTime(WindowContext& ctx, int connId, std::function<void()> action)
{
    if (allowRemoteCMModification(ctx)) {
        action();
        return;
    }
    // A failure inside the guard is logged, never thrown to the caller.
    runDetached(guardedClick(QPointer<WindowContext>(&ctx), connId, std::move(action)),
                QStringLiteral("Failed to check the click time: "));
}

bool matchPeer(const QString& searchText, const Peer& peer, PeerTabIndex tab)
{
    if (searchText.isEmpty()) {
        return true;
    }
    for (const QString* field : {&peer.id, &peer.hostname, &peer.username, &peer.alias}) {
        // Each field is lowered but searchText is not, so the caller must pass it already in lower
        // case.
        if (field->toLower().contains(searchText)) {
            return true;
        }
    }
    const bool notesShown = tab == PeerTabIndex::ab || tab == PeerTabIndex::group;
    return notesShown && peer.note.toLower().contains(searchText);
}

QTimer* periodic_immediate(std::chrono::milliseconds period, std::function<QCoro::Task<void>()> callback,
                           QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setInterval(period);
    const auto run = [callback = std::move(callback)] {
        runDetached(callback(), QStringLiteral("Failed to run a periodic task: "));
    };
    // The timer is the context of both the tick connection and the zero-delay first run, so
    // deleting it drops both. Each run is detached, so a slow callback may still be running at the
    // next tick.
    QObject::connect(timer, &QTimer::timeout, timer, run);
    QTimer::singleShot(0, timer, run);
    timer->start();
    return timer;
}
