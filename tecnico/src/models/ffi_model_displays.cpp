// The peer's description and its displays: peer_info and its follow-ups, the shown display and
// its rectangle, the session size, the restore after a reconnect, the spread over local
// screens and the keyboard mode.
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

#include "common/detached.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "generated_bridge/engine_call_error.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/audit_query.h"
#include "models/checked_number.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"
#include "models/terminal/terminal_model.h"
#include "utils/multi_window_manager.h"
#include "utils/remote_displays.h"
#include "utils/window_frame.h"

namespace {

// A value that must be a text; anything else ends the handler.
QString requireText(const QJsonObject& evt, const char* key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    // Only the JSON type is checked: a number, a bool or an absent key throws, while an empty
    // string passes.
    if (!v.isString()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is missing or not a text");
    }
    return v.toString();
}

// Parses a JSON text into an object. A syntax error, or a top-level array or scalar, throws
// std::invalid_argument naming what, so callers either let the handler stop there or catch the
// error and log it.
QJsonObject decodeObjectText(const QString& text, const char* what)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw std::invalid_argument(std::string(what) + " is not a JSON object");
    }
    return doc.object();
}

AuditConnType auditConnType(ConnType type)
{
    switch (type) {
    case ConnType::defaultConn:
        // Port forwarding and rdp report the same audit kind. The return after the switch covers
        // any value outside the listed enumerators.
        return AuditConnType::Remote;
    case ConnType::fileTransfer:
        return AuditConnType::FileTransfer;
    case ConnType::portForward:
    case ConnType::rdp:
        return AuditConnType::PortForward;
    case ConnType::viewCamera:
        return AuditConnType::Camera;
    case ConnType::terminal:
        return AuditConnType::Terminal;
    }
    return AuditConnType::Remote;
}

// A "switch_display" value: unparsable numbers give the fallback.
double realOr(const QJsonValue& v, double fallback)
{
    bool ok = false;
    // A JSON number is used as it is. Anything else is read as text, so "12.5" gives 12.5, while a
    // bool, a null or "abc" leaves ok false and returns the fallback.
    const double d = v.isDouble() ? v.toDouble() : v.toString().toDouble(&ok);
    return v.isDouble() || ok ? d : fallback;
}

// Same fallback rule for whole numbers: any value that checkedWholeNumber rejects with
// std::invalid_argument yields the fallback, and other exception types still propagate.
int wholeOr(const QJsonValue& v, int fallback)
{
    try {
        return checkedWholeNumber(v, "value");
    } catch (const std::invalid_argument&) {
        return fallback;
    }
}

// Writes the object without whitespace. The merged platform additions are stored back in the
// cached peer info in this form, as a text, the same shape the event carried.
QString compactJson(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The keyboard modes tried, in order, by input source.
const QStringList kUiSourceModes{QStringLiteral("map"), QStringLiteral("legacy")};
// Order is preference: checkDesktopKeyboardMode sets the first mode the session reports as
// supported.
const QStringList kOtherSourceModes{QStringLiteral("map"), QStringLiteral("translate"), QStringLiteral("legacy")};

// Platform-addition keys that handlePlatformAdditions removes when an update leaves them out, so
// an emptied virtual display list does not survive the merge.
const QString kVirtualDisplayKeys[] = {QStringLiteral("talvoren_virtual_displays"),
                                       QStringLiteral("amyuni_virtual_displays")};

} // namespace

// Publishes the shown display index to the state shared under this peer id. With no parent, or
// when that state no longer exists, nothing is written and no error escapes.
void FfiModel::setCurrentDisplayState(const QString& peerId, int display)
{
    if (!parent) {
        return;
    }
    try {
        CurrentDisplayState::find(parent->context(), peerId).setValue(display);
    } catch (const SharedStateMissing&) {
        // The peer's page is gone; the write is dropped.
    }
}

void FfiModel::handleResolutions(const QJsonValue& value)
{
    // On a parse failure the error is only logged, and the previous pi.resolutions stay in place.
    try {
        pi.resolutions = parseResolutions(value);
    } catch (const std::exception& e) {
        qCInfo(lcSession).noquote() << QStringLiteral("Failed to parse resolutions:") + QString::fromUtf8(e.what());
    }
}

// Applies a peer_info event, or with isCache a replay of the cached copy, to pi and the bundle's
// models. The coroutine suspends on several engine calls, and after each one self and bundle are
// checked again because either may be destroyed meanwhile. requireText, checkedWholeNumber and the
// features decode throw, which ends the handler with pi only partly updated and pi.isSet left as
// it was.
QCoro::Task<void> FfiModel::handlePeerInfo(QJsonObject evt, QString peerId, bool isCache)
{
    const QPointer<FfiModel> self(this);
    const QPointer<FFI> bundle = parent;
    if (!bundle) {
        co_return;
    }
    WindowContext& ctx = bundle->context();
    talvoren::TalvorenImpl& engine = ctx.engine();
    const bool showsDisplays = bundle->connType == ConnType::defaultConn || bundle->connType == ConnType::viewCamera;
    // A (re)connection waits for its first image from here on: the frames that follow this
    // event on the stream arrive while the steps below wait for the engine.
    if (showsDisplays) {
        bool hasDisplays = false;
        try {
            // A list that does not parse counts as no displays here. The later parse in the
            // display branch throws the same error.
            hasDisplays = !displaysFromText(evt.value(QStringLiteral("displays"))).isEmpty();
        } catch (const std::invalid_argument&) {
            // Reported where the displays are stored.
        }
        if (hasDisplays) {
            // Resets the retry backoff to 1 second and clears the start of the offline-retry
            // window, so a new connection starts with fresh retry limits.
            reconnectDelaySeconds = 1;
            firstOfflineErrorAt.reset();
            resetRestartReconnectState();
            waitForFirstImage.setValue(true);
            useTextureRenderReceived = false;
        }
    }
    bundle->chatModel.setVoiceCallStatusNotStarted();
    runDetached(queryAuditGuid(ctx, sessionId, peerId, auditConnType(bundle->connType)),
                QStringLiteral("Failed to query the audit GUID: "));
    // The cache keeps everything except resolutions. A cached replay skips handleResolutions, so
    // resolutions come only from live events.
    QJsonObject cached = evt;
    cached.remove(QStringLiteral("resolutions"));
    cachedPeerData.peerInfo = cached;
    runDetached(engine.mainLoadRecentPeers(), QStringLiteral("Failed to load recent peers: "));
    bundle->dialogManager.dismissAll();

    pi.version = requireText(evt, "version");
    pi.isSupportMultiUiSession = engine.isSupportMultiUiSession(pi.version);
    pi.username = requireText(evt, "username");
    pi.hostname = requireText(evt, "hostname");
    pi.platform = requireText(evt, "platform");
    // Only the exact text "true" enables SAS. A JSON bool gives an empty string from toString and
    // counts as false.
    pi.sasEnabled = evt.value(QStringLiteral("sas_enabled")).toString() == QLatin1String("true");

    // current_display arrives as text and must parse as a whole number. primaryDisplay is taken
    // only while it is still -1, so later peer_info events do not overwrite it.
    const int reported = checkedWholeNumber(requireText(evt, "current_display"), "current_display");
    if (pi.primaryDisplay == -1) {
        pi.primaryDisplay = reported;
    }
    // A second viewer of the same peer keeps the display it shows.
    if (engine.peerGetSessionsCount(peerId, int(bundle->connType)) <= 1) {
        pi.currentDisplay = reported;
    }
    setCurrentDisplayState(peerId, pi.currentDisplay);

    // Android peers always get touch mode. Otherwise a non-empty local option decides ("Y" turns
    // it on, anything else off). Only when that option is empty is the session option awaited, and
    // any non-empty value there turns touch mode on.
    if (isPeerAndroid()) {
        touchMode = true;
    } else {
        const QString local = engine.mainGetLocalOption(QStringLiteral("touch-mode"));
        if (!local.isEmpty()) {
            touchMode = local == QLatin1String("Y");
        } else {
            const std::optional<QString> option = co_await engine.sessionGetOption(sessionId, QStringLiteral("touch-mode"));
            if (!self || !bundle) {
                co_return;
            }
            touchMode = option.has_value() && !option->isEmpty();
        }
    }

    const ConnType kind = bundle->connType;
    if (kind == ConnType::fileTransfer) {
        runDetached(bundle->fileModel.onReady(), QStringLiteral("Failed to start the file panes: "));
    } else if (kind == ConnType::terminal) {
        // Its terminals open (again, after a reconnection).
        TerminalModel::onReady(*bundle);
    } else if (kind == ConnType::defaultConn || kind == ConnType::viewCamera) {
        const QList<PeerDisplay> displays = displaysFromText(evt.value(QStringLiteral("displays")));
        pi.displays = displays;
        pi.displaysCount = int(displays.size());
        // The index -1 also passes this check, so the rectangle of all displays is computed. An
        // index at or past the count skips the update.
        if (pi.currentDisplay < pi.displays.size()) {
            co_await updateCurDisplay(sessionId);
            if (!self || !bundle) {
                co_return;
            }
        }
        // Compares against the index the event reported, not against pi.currentDisplay, which a
        // second viewer may have kept different.
        decidePendingMonitorRestore(reported, isCache);
        const QJsonObject features = decodeObjectText(requireText(evt, "features"), "features");
        const QJsonValue privacy = features.value(QStringLiteral("privacy_mode"));
        // Only a JSON bool true enables privacy mode. A missing key or a text value gives false.
        pi.features.privacyMode = privacy.isBool() && privacy.toBool();
        if (!isCache) {
            handleResolutions(evt.value(QStringLiteral("resolutions")));
        }
        bundle->elevationModel.onPeerInfo(pi.platform, pi.sasEnabled);
        if (kind == ConnType::defaultConn) {
            setViewOnly(peerId, engine.sessionGetToggleOptionSync(sessionId, QStringLiteral("view-only")));
            setShowMyCursor(engine.sessionGetToggleOptionSync(sessionId, QStringLiteral("show-my-cursor")));
        }
        const QJsonValue additions = evt.value(QStringLiteral("platform_additions"));
        // A bad platform_additions text is only logged, unlike features, whose failure ends the
        // handler.
        if (additions.isString() && !additions.toString().isEmpty()) {
            try {
                pi.platformAdditions = decodeObjectText(additions.toString(), "platform_additions");
            } catch (const std::exception& e) {
                qCWarning(lcSession).noquote() << QStringLiteral("Failed to decode platformAdditions ") +
                                                      QString::fromUtf8(e.what());
            }
        }
    }

    // Set before the keyboard awaits. shouldAutoRetryOnOffline only retries once this is true.
    pi.isSet = true;
    ctx.stateGlobal().resetLastResolutionGroupValues(peerId);
    co_await checkDesktopKeyboardMode();
    if (!self || !bundle) {
        co_return;
    }
    co_await bundle->inputModel.updateKeyboardMode();
    if (!self || !bundle) {
        co_return;
    }
    // Listeners are notified only after the keyboard mode is settled. Spreading over local screens
    // runs for live events only, so a cached replay does not reopen windows.
    Q_EMIT changed();
    Q_EMIT peerInfoApplied();
    if (!isCache) {
        runDetached(tryUseAllMyDisplaysForTheRemoteSession(peerId),
                    QStringLiteral("Failed to use all my displays for the remote session: "));
    }
}

// Applies a display-list update from the peer. A list that does not parse throws before the cache
// or pi is touched. The scroll style refresh and the change notice run even when the event has no
// displays.
void FfiModel::handleSyncPeerInfo(const QJsonObject& evt, const QUuid& session, const QString& peerId)
{
    if (!parent) {
        return;
    }
    if (evt.contains(QStringLiteral("displays"))) {
        // Parsed before it is cached: a broken list must not reach a moved tab's replay.
        const QList<PeerDisplay> displays = displaysFromText(evt.value(QStringLiteral("displays")));
        cachedPeerData.peerInfo.insert(QStringLiteral("displays"), evt.value(QStringLiteral("displays")));
        pi.displays = displays;
        pi.displaysCount = int(displays.size());
        const int count = int(displays.size());
        // -1 (all displays) or an index still in range refreshes the view. For example, showing
        // index 2 when the new count is 2 falls through: the user is told the display was
        // unplugged, and the session switches to the primary if it is below 2, else to 0.
        if (pi.currentDisplay == -1 || (pi.currentDisplay >= 0 && pi.currentDisplay < count)) {
            runDetached(updateCurDisplay(session), QStringLiteral("Failed to update the current display: "));
        } else if (count > 0) {
            // The shown display was unplugged.
            msgBox(session, QStringLiteral("custom-nook-nocancel-hasclose-info"), QStringLiteral("Prompt"),
                   QStringLiteral("display_is_plugged_out_msg"), QString(), parent->dialogManager);
            const int next = pi.primaryDisplay != -1 && pi.primaryDisplay < count ? pi.primaryDisplay : 0;
            runDetached(parent->context().engine().sessionSwitchDisplay(session, QList<int>{next}),
                        QStringLiteral("Failed to switch display: "));
            // Only sessions with multi UI support move the local index here. For the others,
            // handleSwitchDisplay writes pi.currentDisplay when a switch_display event arrives.
            if (pi.isSupportMultiUiSession) {
                switchToNewDisplay(next, session, peerId);
            }
        } else {
            // No displays at all leaves only an error box, and no switch is requested.
            msgBox(session, QStringLiteral("nocancel-error"), QStringLiteral("Prompt"), QStringLiteral("No Displays"),
                   QString(), parent->dialogManager);
        }
    }
    runDetached(parent->canvasModel.tryUpdateScrollStyle(300, std::nullopt),
                QStringLiteral("Failed to update the scroll style: "));
    Q_EMIT changed();
}

// Merges platform additions. A missing key changes nothing. An empty text removes only the virtual
// display keys. A non-empty text overwrites the keys it carries, keeps all others, and removes the
// virtual display keys it lacks. A decode failure returns before pi or the cache changes.
void FfiModel::handlePlatformAdditions(const QJsonObject& evt)
{
    const QJsonValue value = evt.value(QStringLiteral("platform_additions"));
    if (value.isUndefined()) {
        return;
    }
    const QString text = value.toString();
    if (!text.isEmpty()) {
        QJsonObject decoded;
        try {
            decoded = decodeObjectText(text, "platform_additions");
        } catch (const std::exception& e) {
            qCWarning(lcSession).noquote() << QStringLiteral("Failed to decode platformAdditions ") +
                                                  QString::fromUtf8(e.what());
            return;
        }
        for (auto it = decoded.constBegin(); it != decoded.constEnd(); ++it) {
            pi.platformAdditions.insert(it.key(), it.value());
        }
        for (const QString& key : kVirtualDisplayKeys) {
            if (!decoded.contains(key)) {
                pi.platformAdditions.remove(key);
            }
        }
    } else {
        for (const QString& key : kVirtualDisplayKeys) {
            pi.platformAdditions.remove(key);
        }
    }
    // Writes the merged result back to the cache, so a replayed peer_info restores the same
    // additions.
    cachedPeerData.peerInfo.insert(QStringLiteral("platform_additions"), compactJson(pi.platformAdditions));
}

std::optional<QRectF> FfiModel::displaysRect() const
{
    // Bounds only the displays currently shown and passes whether the peer runs Linux. The global
    // variant always passes true and spans every display.
    return displaysBoundingRect(pi.getCurDisplays(), isPeerLinux());
}

std::optional<QRectF> FfiModel::globalDisplaysRect() const
{
    return displaysBoundingRect(pi.displays, true);
}

// Recomputes rect from the shown displays. It returns early when the rectangle is unchanged, so
// repeated calls do not restyle the canvas or resend sizes. The cursor origin moves only when left
// or top changed: a change from 1920x1080 to 1280x720, both at (0,0), leaves it alone.
QCoro::Task<void> FfiModel::updateCurDisplay(QUuid session, bool updateCursorPos)
{
    const QPointer<FfiModel> self(this);
    const std::optional<QRectF> r = displaysRect();
    if (!r || !parent) {
        co_return;
    }
    if (rect && *rect == *r) {
        co_return;
    }
    if (!rect || rect->left() != r->left() || rect->top() != r->top()) {
        parent->cursorModel.updateDisplayOrigin(r->left(), r->top(), updateCursorPos);
    }
    // Stored before the await, so a call made during the suspension sees the new rect and returns
    // early.
    rect = r;
    co_await parent->canvasModel.updateViewStyle(updateCursorPos);
    if (!self || !parent) {
        co_return;
    }
    setSessionSize(session);
    // The pointer-lock centre is recomputed only in relative mouse mode, where it depends on the
    // new rectangle.
    if (parent->inputModel.relativeMouseMode.value()) {
        co_await parent->inputModel.updatePointerLockCenter();
    }
}

// Sends the size of each shown display to the engine. A single shown display goes under
// pi.currentDisplay, with -1 sent as 0. Several displays go under their list positions 0..n-1. A
// display with a non-positive width or height is logged and skipped, and the others are still
// sent.
void FfiModel::setSessionSize(const QUuid& session)
{
    if (!rect || rect->width() <= 0 || rect->height() <= 0 || !parent) {
        return;
    }
    talvoren::TalvorenImpl& engine = parent->context().engine();
    const QList<PeerDisplay> shown = pi.getCurDisplays();
    const auto send = [&](int index, const PeerDisplay& d) {
        if (d.width <= 0 || d.height <= 0) {
            qCWarning(lcSession).noquote() << QStringLiteral("invalid display size (%1,%2)").arg(d.width).arg(d.height);
            return;
        }
        runDetached(engine.sessionSetSize(session, quint64(index), quint64(d.width), quint64(d.height)),
                    QStringLiteral("Failed to set the session size: "));
    };
    if (shown.size() == 1) {
        send(std::max(pi.currentDisplay, 0), shown.first());
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        send(i, shown.at(i));
    }
}

// Stores the geometry that a switch_display event reports for one display index, and refreshes the
// view when that index is the one shown.
void FfiModel::handleSwitchDisplay(const QJsonObject& evt, const QUuid& session, const QString& peerId)
{
    if (!parent) {
        return;
    }
    const int d = checkedWholeNumber(evt.value(QStringLiteral("display")), "display");
    // Checked before anything changes: an index past the list would write out of bounds.
    if (d < 0 || d >= pi.displays.size()) {
        throw std::out_of_range(QStringLiteral("display %1 is not one of the %2 displays")
                                    .arg(d)
                                    .arg(pi.displays.size())
                                    .toStdString());
    }
    // While a display is known, another viewer of the same peer (session count above 1) ignores
    // switches to other displays. Without multi UI support, the single view adopts the peer's
    // index.
    if (pi.currentDisplay != -1) {
        const quint64 sessions = parent->context().engine().peerGetSessionsCount(peerId, int(parent->connType));
        if (sessions > 1 && d != pi.currentDisplay) {
            return;
        }
        if (!pi.isSupportMultiUiSession) {
            pi.currentDisplay = d;
        }
    }
    // Missing or invalid fields fall back to position 0,0, size 1080x720 and no embedded cursor.
    // The original size falls back to -1, which isOriginalResolutionSet treats as unset.
    PeerDisplay display;
    display.x = realOr(evt.value(QStringLiteral("x")), 0);
    display.y = realOr(evt.value(QStringLiteral("y")), 0);
    display.width = wholeOr(evt.value(QStringLiteral("width")), 1080);
    display.height = wholeOr(evt.value(QStringLiteral("height")), 720);
    display.cursorEmbedded = wholeOr(evt.value(QStringLiteral("cursor_embedded")), 0) == 1;
    display.originalWidth = wholeOr(evt.value(QStringLiteral("original_width")), -1);
    display.originalHeight = wholeOr(evt.value(QStringLiteral("original_height")), -1);
    // Keeps the scale already known for this index, since the event does not carry one.
    display.scale = pi.scaleOfDisplay(d);
    pi.displays[d] = display;
    // Without multi UI support every switch is followed. With it, only a switch of the display
    // this view shows is followed.
    const bool follows = !pi.isSupportMultiUiSession || d == pi.currentDisplay;
    if (follows) {
        runDetached(updateCurDisplay(session), QStringLiteral("Failed to update the current display: "));
    }
    if (!pi.isSupportMultiUiSession) {
        setCurrentDisplayState(peerId, d);
    }
    if (follows) {
        handleResolutions(evt.value(QStringLiteral("resolutions")));
    }
    Q_EMIT changed();
}

void FfiModel::switchToNewDisplay(int display, const QUuid& session, const QString& peerId, bool updateCursorPos)
{
    // Sets the index before the update, because updateCurDisplay reads the shown displays through
    // pi.
    pi.currentDisplay = display;
    // The shown displays need their textures (all of them for -1), else the texture path stays empty.
    if (parent && (parent->connType == ConnType::defaultConn || parent->connType == ConnType::viewCamera)) {
        parent->textureModel.updateCurrentDisplay(display);
    }
    runDetached(updateCurDisplay(session, updateCursorPos), QStringLiteral("Failed to update the current display: "));
    setCurrentDisplayState(peerId, display);
}

// Without display_idx the event only notifies listeners. While all displays are shown (-1), the
// peer's index is ignored. Otherwise the local index, the shared state and the engine all follow
// it.
void FfiModel::handleFollowCurrentDisplay(const QJsonObject& evt, const QUuid& session, const QString& peerId)
{
    const QJsonValue idx = evt.value(QStringLiteral("display_idx"));
    if (idx.isUndefined()) {
        Q_EMIT changed();
        return;
    }
    if (pi.currentDisplay == -1 || !parent) {
        return;
    }
    const int display = checkedWholeNumber(idx, "display_idx");
    pi.currentDisplay = display;
    setCurrentDisplayState(peerId, display);
    runDetached(parent->context().engine().sessionSwitchDisplay(session, QList<int>{display}),
                QStringLiteral("Failed to switch display: "));
    Q_EMIT changed();
}

// Decides whether the bundle should switch back, 1.5 seconds later, to the display last selected
// here. The target is lastSelectedDisplay, or else the current index. For example, with last
// selected 2, the peer reporting 0 and 3 displays, it restores 2 unless this is a cached replay or
// use-all-my-displays is "Y". A target of -1 counts as in range when at least one display exists.
void FfiModel::decidePendingMonitorRestore(int eventCurrentDisplay, bool isCache)
{
    const int target = lastSelectedDisplay.value_or(pi.currentDisplay);
    const int count = int(pi.displays.size());
    const bool inRange = target == -1 ? count > 0 : (target >= 0 && target < count);
    bool restore = !isCache && target != eventCurrentDisplay && inRange;
    if (restore && parent) {
        restore = parent->context().engine().sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId) !=
                  std::optional<QString>(QStringLiteral("Y"));
    }
    pendingMonitorRestore = restore ? std::optional<int>(target) : std::nullopt;
    // Cancels any earlier timer so that only the latest decision can fire.
    if (pendingMonitorRestoreTimer) {
        pendingMonitorRestoreTimer->cancel();
        pendingMonitorRestoreTimer.reset();
    }
    if (pendingMonitorRestore && parent) {
        const QPointer<FFI> bundle = parent;
        // Captures a guarded bundle pointer, so the restore is skipped if the bundle is destroyed
        // first.
        pendingMonitorRestoreTimer = parent->context().clock().singleShot(1500, [bundle] {
            if (bundle) {
                bundle->_applyPendingMonitorRestore();
            }
        });
    }
}

// Needs the option "Y", multi UI support, more than one remote display and at least two local
// screens. Display 0 goes fullscreen on the first screen, and display i opens on screen i, up to
// the smaller count. With 3 remote displays and 2 screens, display 1 opens on screen 1 and display
// 2 is not opened.
QCoro::Task<void> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(QString peerId)
{
    const QPointer<FfiModel> self(this);
    if (!parent) {
        co_return;
    }
    WindowContext* ctx = &parent->context();
    if (ctx->engine().sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId) !=
            std::optional<QString>(QStringLiteral("Y")) ||
        !pi.isSupportMultiUiSession || pi.displays.size() <= 1) {
        co_return;
    }
    const QList<ScreenRect> screens = co_await getScreenRectList(*ctx);
    // Checked again after the await: the screen query suspends, and the model may be gone when it
    // resumes.
    if (!self || !parent || screens.size() < 2) {
        co_return;
    }
    runDetached(ctx->engine().sessionSwitchDisplay(sessionId, QList<int>{0}), QStringLiteral("Failed to switch display: "));
    pi.currentDisplay = 0;
    setCurrentDisplayState(peerId, 0);
    tryMoveToScreenAndSetFullscreen(*ctx, screens.first());
    const int n = std::min(int(pi.displays.size()), int(screens.size()));
    for (int i = 1; i < n; ++i) {
        openMonitorInNewTabOrWindow(*ctx, i, peerId, int(pi.displays.size()), screens.at(i));
    }
}

// For "Input source 2", the first supported mode of map and legacy is set and awaited. Otherwise a
// non-empty, supported current mode is kept. Failing that, the first supported of map, translate
// and legacy is set without waiting. If no mode is supported, nothing changes.
QCoro::Task<void> FfiModel::checkDesktopKeyboardMode()
{
    const QPointer<FfiModel> self(this);
    if (!parent) {
        co_return;
    }
    WindowContext& ctx = parent->context();
    talvoren::TalvorenImpl& engine = ctx.engine();
    const QUuid session = sessionId;
    if (ctx.stateGlobal().getInputSource() == QLatin1String("Input source 2")) {
        for (const QString& mode : kUiSourceModes) {
            if (engine.sessionIsKeyboardModeSupported(session, mode)) {
                co_await engine.sessionSetKeyboardMode(session, mode);
                co_return;
            }
        }
        co_return;
    }
    const std::optional<QString> current = co_await engine.sessionGetKeyboardMode(session);
    if (!self || !parent) {
        co_return;
    }
    if (current && !current->isEmpty() && engine.sessionIsKeyboardModeSupported(session, *current)) {
        co_return;
    }
    for (const QString& mode : kOtherSourceModes) {
        if (engine.sessionIsKeyboardModeSupported(session, mode)) {
            runDetached(engine.sessionSetKeyboardMode(session, mode), QStringLiteral("Failed to set the keyboard mode: "));
            co_return;
        }
    }
}

bool FfiModel::isOriginalResolution() const
{
    // False whenever pi yields no single display.
    const std::optional<PeerDisplay> d = pi.tryGetDisplayIfNotAllDisplay();
    return d && d->isOriginalResolution();
}

bool FfiModel::isOriginalResolutionSet() const
{
    const std::optional<PeerDisplay> d = pi.tryGetDisplayIfNotAllDisplay();
    return d && d->originalWidth != -1 && d->originalHeight != -1;
}

bool FfiModel::isVirtualDisplayResolution() const
{
    const std::optional<PeerDisplay> d = pi.tryGetDisplayIfNotAllDisplay();
    // An original size of 0x0 marks a virtual display, which is distinct from -1x-1, meaning
    // unset.
    return d && d->originalWidth == 0 && d->originalHeight == 0;
}
