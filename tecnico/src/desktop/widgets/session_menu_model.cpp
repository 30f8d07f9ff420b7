/*
 * Builds the session toolbar's menu groups (controls, keyboard, cursor, display toggles, view
 * style, image quality, codec, privacy mode and virtual displays) from the peer info, permissions
 * and engine options. Most group builders end by unbinding their group's shortcut ids and binding
 * each entry's current handler in the session's shortcut model, so a rebuild replaces stale
 * handlers. registerToolbarShortcuts registers a refresher for each bound group that reruns its
 * builder, then builds the groups once. Per-window state lives in a registry object made on first
 * use. Async builders hold a QPointer to the session bundle and check it again after every await.
 */
#include "desktop/widgets/session_menu_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QLoggingCategory>
#include <QWidget>

#include "common/detached.h"
#include "common/formatting.h"
#include "common/launcher.h"
#include "common/session_displays.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/shared_state.h"
#include "common/translate.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/wayland_keyboard_consent.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_dialogs.h"
#include "models/session_shortcut_actions.h"
#include "utils/connect.h"
#include "utils/local_screens.h"
#include "utils/multi_window_manager.h"

// Used only for the codec preference parse messages below.
Q_LOGGING_CATEGORY(lcSessionMenu, "ondaro.session.menu")

namespace {

// How long the screenshot entry stays in its pending state. In this file only this timer's own
// timeout clears it.
constexpr int kScreenshotPendingMs = 30000;

// Each id list is both the set a group unbinds before rebinding and the key its refresher is
// registered under.
const QStringList kControlIds = {
    QStringLiteral("send_ctrl_alt_del"), QStringLiteral("restart_remote"), QStringLiteral("insert_lock"),
    QStringLiteral("toggle_block_input"), QStringLiteral("switch_sides"), QStringLiteral("refresh"),
    QStringLiteral("screenshot"), QStringLiteral("reset_canvas"), QStringLiteral("send_clipboard_keystrokes"),
};
const QStringList kKeyboardIds = {QStringLiteral("toggle_swap_ctrl_cmd"), QStringLiteral("toggle_swap_left_right_mouse")};
const QStringList kDisplayToggleIds = {
    QStringLiteral("toggle_quality_monitor"),       QStringLiteral("toggle_mute"),
    QStringLiteral("toggle_enable_file_copy_paste"), QStringLiteral("toggle_disable_clipboard"),
    QStringLiteral("toggle_lock_after_session_end"), QStringLiteral("toggle_true_color"),
};
const QStringList kCursorIds = {QStringLiteral("toggle_show_remote_cursor"), QStringLiteral("toggle_follow_remote_cursor"),
                                QStringLiteral("toggle_follow_remote_window"), QStringLiteral("toggle_zoom_cursor")};
const QStringList kViewStyleIds = {QStringLiteral("view_mode_original"), QStringLiteral("view_mode_adaptive"),
                                   QStringLiteral("view_mode_custom")};
const QStringList kImageQualityIds = {QStringLiteral("image_quality_best"), QStringLiteral("image_quality_balanced"),
                                      QStringLiteral("image_quality_low")};
const QStringList kCodecIds = {QStringLiteral("codec_auto"), QStringLiteral("codec_vp8"),  QStringLiteral("codec_vp9"),
                               QStringLiteral("codec_av1"),  QStringLiteral("codec_h264"), QStringLiteral("codec_h265")};

// One instance per WindowContext, owned by the context's registry.
class SessionMenuWindowState final : public QObject {
public:
    // Set by the OS password edit icon. The next OS Password press, or the closing of the dialog,
    // clears it.
    bool osPasswordEditPending = false;
    // Monotonic milliseconds of the last privacy mode switch request.
    qint64 togglePrivacyModeTime = 0;
};

// Find-or-create. The registry adopts the new object, so later calls return the same instance.
SessionMenuWindowState& windowState(WindowContext& ctx)
{
    if (auto* held = ctx.registry().find<SessionMenuWindowState>()) {
        return *held;
    }
    auto state = std::make_unique<SessionMenuWindowState>();
    // An hour before the window's first look: no switch is recent.
    state->togglePrivacyModeTime = ctx.clock().monotonicMs() - 3600 * 1000;
    return *ctx.registry().adopt(std::move(state));
}

// Called just before each privacy switch request is sent.
void stampPrivacyModeTime(WindowContext& ctx)
{
    windowState(ctx).togglePrivacyModeTime = ctx.clock().monotonicMs();
}

// Permission P granted: no entry for it, or an entry that is not false.
bool granted(const FFI& ffi, const char* permission)
{
    // Permissions default to granted. With no "audio" key granted() is true; with "audio": false
    // it is false.
    const auto& map = *ffi.ffiModel.permissions;
    const auto it = map.find(QString::fromLatin1(permission));
    return it == map.end() || it.value();
}

bool isDesktop(const FFI& ffi)
{
    // Only the default connection type counts as a desktop session; other types (such as the
    // camera view) do not.
    return ffi.connType == ConnType::defaultConn;
}

bool versionFrom(WindowContext& ctx, const FFI& ffi, const char* v)
{
    // True when versionCmp of the peer's version against v is non-negative, i.e. the peer is at
    // least that version under its ordering.
    return versionCmp(ctx, ffi.ffiModel.pi.version, QString::fromLatin1(v)) >= 0;
}

void detached(QCoro::Task<void> task, const char* what)
{
    // Prefixes the log with the action, e.g. "Failed to take a screenshot: ".
    runDetached(std::move(task), QStringLiteral("Failed to %1: ").arg(QLatin1String(what)));
}

QCoro::Task<void> sendClipboardKeystrokes(QPointer<WindowContext> ctx, QUuid sessionId)
{
    // If the window is gone or the clipboard has no text, nothing is typed.
    if (!ctx) {
        co_return;
    }
    const std::optional<QString> text = Clipboard::of(*ctx).text();
    if (text) {
        co_await ctx->engine().sessionInputString(sessionId, *text);
    }
}

// Types the clipboard, after the Wayland consent when the peer needs it.
QCoro::Task<void> clipboardKeystrokesAction(QPointer<FFI> ffi, QString peerId)
{
    if (!ffi) {
        co_return;
    }
    WindowContext& ctx = ffi->context();
    const QUuid sid = ffi->sessionId();
    const QString sidText = sid.toString(QUuid::WithoutBraces);
    // The peer option and the Wayland check decide whether the consent prompt is needed.
    const bool allowed = mainGetPeerBoolOptionSync(ctx, peerId);
    const bool wayland = ffi->ffiModel.pi.platform == QLatin1String("Linux") && ffi->ffiModel.pi.isWayland();
    // The callback captures this guard instead of the context, so typing started later stops if
    // the window is gone.
    QPointer<WindowContext> guard(&ctx);
    // When the prompt is shown, typing moves into its callback, which makes a fresh task per call.
    // This coroutine then returns without typing.
    if (shouldShowWaylandKeyboardPrompt(ctx, allowed, sidText, wayland)) {
        showWaylandKeyboardInputWarningDialog(sidText, *ffi, peerId,
                                              [guard, sid] { return sendClipboardKeystrokes(guard, sid); });
        co_return;
    }
    co_await sendClipboardKeystrokes(guard, sid);
}

QCoro::Task<void> auditNote(QPointer<FFI> ffi)
{
    if (!ffi) {
        co_return;
    }
    WindowContext& ctx = ffi->context();
    QPointer<WindowContext> guard(&ctx);
    // An empty access token means nobody is logged in, so the login dialog runs first. Only a
    // result of exactly true continues, followed by a refresh of the current user through window
    // 0.
    if (ctx.engine().mainGetLocalOption(QStringLiteral("access_token")).isEmpty()) {
        const std::optional<bool> ok = co_await loginDialog(ctx);
        if (!guard || ok != std::optional<bool>(true)) {
            co_return;
        }
        (void)co_await callWindow(ctx, 0, QStringLiteral("refresh_current_user"), QString());
        if (!guard) {
            co_return;
        }
    }
    // The bundle may have gone during the awaits above, so it is checked before the dialog opens.
    if (ffi) {
        showAuditDialog(*ffi);
    }
}

void takeScreenshot(FFI& ffi)
{
    FfiModel& model = ffi.ffiModel;
    // A live timer means a screenshot is pending, so a repeated press does nothing.
    if (model.screenshotTimer) {
        return;
    }
    // A currentDisplay of -1 is the merged view of all displays; a message box appears instead of
    // a request.
    if (model.pi.currentDisplay == -1) {
        msgBox(ffi.sessionId(), QStringLiteral("custom-nook-nocancel-hasclose-info"), QStringLiteral("Take screenshot"),
               QStringLiteral("screenshot-merged-screen-not-supported-tip"), QString(), ffi.dialogManager);
        return;
    }
    // Set before the request goes out: a second press finds it pending.
    QPointer<FFI> guard(&ffi);
    // The timer is stored in the model and cleared only when it fires. The QPointer makes a late
    // timeout do nothing after the bundle is destroyed.
    model.screenshotTimer = ffi.context().clock().singleShot(kScreenshotPendingMs, [guard] {
        if (guard) {
            guard->ffiModel.screenshotTimer.reset();
        }
    });
    // Because -1 returned above, the cast to quint64 only sees real display indexes.
    detached(ffi.context().engine().sessionTakeScreenshot(ffi.sessionId(), quint64(model.pi.currentDisplay)),
             "take a screenshot");
}

// The follow-up runs only after the toggle request completes, so it sees the new option value.
QCoro::Task<void> toggleThen(WindowContext* ctx, QUuid sessionId, QString option, std::function<void()> after)
{
    co_await ctx->engine().sessionToggleOption(sessionId, option);
    if (after) {
        after();
    }
}

} // namespace

// Reading either field also creates the window state if it does not exist yet.
bool osPasswordEditPending(WindowContext& ctx)
{
    return windowState(ctx).osPasswordEditPending;
}

qint64 togglePrivacyModeTime(WindowContext& ctx)
{
    return windowState(ctx).togglePrivacyModeTime;
}

namespace {

// Unbinds the group, then binds each entry's action, or unbinds it while the entry is disabled.
template <typename Entry, typename ActionOf>
QList<Entry> bindMenuShortcuts(FFI& ffi, const QList<Entry>& entries, const QStringList& ids, bool unbindFirst,
                               ActionOf actionOf)
{
    // unbindFirst clears every id of the group, including entries no longer built. Callers that
    // already did this pass false.
    ShortcutModel& m = ffi.shortcutModel;
    if (unbindFirst) {
        for (const QString& id : ids) {
            m.unregister(id);
        }
    }
    for (const Entry& e : entries) {
        // Entries without an action id are never bound or unbound.
        if (e.actionId.isEmpty()) {
            continue;
        }
        if (std::function<void()> action = actionOf(e)) {
            m.register_(e.actionId, std::move(action));
        } else {
            m.unregister(e.actionId);
        }
    }
    // Returns the entries unchanged, so builders can end with this call.
    return entries;
}

} // namespace

QList<TTextMenu> registerTextMenuShortcuts(FFI& ffi, const QList<TTextMenu>& entries, const QStringList& ids,
                                           bool unbindFirst)
{
    // Text entries bind their onPressed handler directly; entries with an empty handler get their
    // id unbound.
    return bindMenuShortcuts(ffi, entries, ids, unbindFirst, [](const TTextMenu& e) { return e.onPressed; });
}

QList<TToggleMenu> registerToggleMenuShortcuts(FFI& ffi, const QList<TToggleMenu>& entries, const QStringList& ids)
{
    return bindMenuShortcuts(ffi, entries, ids, true, [](const TToggleMenu& e) -> std::function<void()> {
        if (!e.onChanged) {
            return {};
        }
        // The shortcut passes the inverse of the value captured at build time. For an entry built
        // with value true a press calls on(false), and it only flips the other way after the group
        // is rebuilt.
        return [on = e.onChanged, v = e.value] { on(!v); };
    });
}

QList<TRadioMenu> registerRadioMenuShortcuts(FFI& ffi, const QList<TRadioMenu>& entries, const QStringList& ids)
{
    return bindMenuShortcuts(ffi, entries, ids, true, [](const TRadioMenu& e) -> std::function<void()> {
        if (!e.onChanged) {
            return {};
        }
        // Radio shortcuts select their own value: the codec_vp9 shortcut calls on("vp9").
        return [on = e.onChanged, v = e.value] { on(v); };
    });
}

QCoro::Task<void> handleOsPasswordAction(QUuid sessionId, OverlayDialogManager& dialogManager)
{
    WindowContext& ctx = dialogManager.context();
    SessionMenuWindowState& state = windowState(ctx);
    if (state.osPasswordEditPending) {
        // The press came from the edit button inside the entry.
        state.osPasswordEditPending = false;
        co_return;
    }
    QPointer<OverlayDialogManager> dm(&dialogManager);
    // A missing stored password reads as an empty string.
    const QString password =
        (co_await ctx.engine().sessionGetOption(sessionId, QStringLiteral("os-password"))).value_or(QString());
    // The dialog manager may be destroyed during the await.
    if (!dm) {
        co_return;
    }
    // A stored password is typed at once and no dialog opens.
    if (!password.isEmpty()) {
        co_await dm->context().engine().sessionInputOsPassword(sessionId, password);
        co_return;
    }
    QPointer<WindowContext> guard(&dm->context());
    // With no stored password the login-mode dialog opens with an empty password. Closing it
    // clears the pending flag.
    showSetOSPassword(sessionId, true, *dm, QString(), [guard] {
        if (guard) {
            windowState(*guard).osPasswordEditPending = false;
        }
    });
}

void handleOsPasswordEditIcon(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    WindowContext& ctx = dialogManager.context();
    // Set before the dialog opens. It stays set until the dialog closes or the next OS Password
    // press takes it.
    windowState(ctx).osPasswordEditPending = true;
    QPointer<WindowContext> guard(&ctx);
    showSetOSPassword(sessionId, false, dialogManager, std::nullopt, [guard] {
        if (guard) {
            windowState(*guard).osPasswordEditPending = false;
        }
    });
}

// Unbinds the control ids itself, builds the entries allowed by connection type, platform,
// permissions and options, then binds them with unbindFirst false. Entries built without an action
// id get no shortcut.
QList<TTextMenu> toolbarControls(QWidget* context, const QString& id, FFI& ffi)
{
    ShortcutModel& shortcuts = ffi.shortcutModel;
    for (const QString& a : kControlIds) {
        shortcuts.unregister(a);
    }
    WindowContext& ctx = ffi.context();
    talvoren::TalvorenImpl& engine = ctx.engine();
    const FfiModel& model = ffi.ffiModel;
    const PeerInfo& pi = model.pi;
    const QUuid sessionId = ffi.sessionId();
    const bool desktop = isDesktop(ffi);
    const bool keyboard = model.keyboard();
    const bool viewOnly = model.viewOnly;
    const QString& platform = pi.platform;
    QPointer<FFI> bundle(&ffi);
    QPointer<QWidget> page(context);
    // Translates a Latin-1 key through the window's translator.
    const auto tr = [&ctx](const char* key) { return translate(ctx, QString::fromLatin1(key)); };
    QList<TTextMenu> v;

    // Shown only when elevation is possible and not already running.
    if (desktop && keyboard && ffi.elevationModel.canElevate && !ffi.elevationModel.running) {
        v << TTextMenu{tr("Request Elevation"), [bundle] {
                           if (bundle) {
                               showRequestElevationDialog(bundle->sessionId(), bundle->dialogManager);
                           }
                       }};
    }
    if (desktop && keyboard) {
        // The third handler belongs to the edit icon inside the entry.
        v << TTextMenu{tr("OS Password"),
                       [bundle] {
                           if (bundle) {
                               detached(handleOsPasswordAction(bundle->sessionId(), bundle->dialogManager),
                                        "type the OS password");
                           }
                       },
                       [bundle] {
                           if (bundle) {
                               handleOsPasswordEditIcon(bundle->sessionId(), bundle->dialogManager);
                           }
                       }};
    }
    if (desktop && platform != QLatin1String("Android") && keyboard) {
        // The bundle is captured as a QPointer; clipboardKeystrokesAction returns at once if it is
        // null.
        TTextMenu e{tr("Send clipboard keystrokes"), [bundle, id] {
                        detached(clipboardKeystrokesAction(bundle, id), "send the clipboard as keystrokes");
                    }};
        e.actionId = QStringLiteral("send_clipboard_keystrokes");
        v << e;
    }
    const QString sidText = sessionId.toString(QUuid::WithoutBraces);
    // The reset entry is shown for Wayland Linux peers when either the peer option is set or the
    // prompt is suppressed for this connection.
    if (desktop && platform == QLatin1String("Linux") && pi.isWayland() &&
        (mainGetPeerBoolOptionSync(ctx, id) || isWaylandKeyboardPromptSuppressedForConnection(ctx, sidText))) {
        WindowContext* c = &ctx;
        v << TTextMenu{tr("wayland-keyboard-input-reset-choice-tip"), [c, id, sidText] {
                           detached(forgetWaylandKeyboardChoice(c, id, sidText), "forget the Wayland keyboard choice");
                       }};
    }
    if (desktop) {
        // Makes one handler per connection option. The token and login method are read when the
        // entry is pressed, not when it is built, and each handler mutates its own copy of the
        // options.
        const auto open = [bundle, page, id](ConnectOptions o) {
            return [bundle, page, id, o]() mutable {
                if (!bundle) {
                    return;
                }
                talvoren::TalvorenImpl& engine = bundle->context().engine();
                o.connToken = engine.sessionGetConnToken(bundle->sessionId());
                o.loginMethod = engine.sessionGetCommonSync(bundle->sessionId(), QStringLiteral("login_method"))
                                    .value_or(QString());
                detached(connect(bundle->context(), id, o, page), "open the connection");
            };
        };
        v << TTextMenu{tr("Transfer file"), open({.isFileTransfer = true})};
        v << TTextMenu{tr("View camera"), open({.isViewCamera = true})};
        v << TTextMenu{tr("Terminal") + QStringLiteral(" (beta)"), open({.isTerminal = true})};
        v << TTextMenu{tr("TCP tunneling"), open({.isTcpTunneling = true})};
        if (!engine.isDisableAccount()) {
            v << TTextMenu{tr("Note"), [bundle] { detached(auditNote(bundle), "write the note"); }};
        }
        v << TTextMenu{QString(), [] {}, {}, true};
    }
    // Requires input control and a Linux peer or one reporting SAS enabled.
    if (desktop && !viewOnly && keyboard && (platform == QLatin1String("Linux") || pi.sasEnabled)) {
        v << TTextMenu{tr("Insert Ctrl + Alt + Del"),
                       [bundle] {
                           if (bundle) {
                               detached(bundle->context().engine().sessionCtrlAltDel(bundle->sessionId()),
                                        "send Ctrl + Alt + Del");
                           }
                       },
                       {}, false, QStringLiteral("send_ctrl_alt_del")};
    }
    // Requires the "restart" permission and a Linux, Windows or Mac OS peer.
    if (desktop && granted(ffi, "restart") &&
        (platform == QLatin1String("Linux") || platform == QLatin1String("Windows") || platform == QLatin1String("Mac OS"))) {
        v << TTextMenu{tr("Restart remote device"),
                       [bundle, id] {
                           if (bundle) {
                               runDetached(showRestartRemoteDevice(bundle->ffiModel.pi, id, bundle->sessionId(),
                                                                   bundle->dialogManager),
                                           QStringLiteral("Failed to restart the remote device: "));
                           }
                       },
                       {}, false, QStringLiteral("restart_remote")};
    }
    if (desktop && !viewOnly && keyboard) {
        v << TTextMenu{tr("Insert Lock"),
                       [bundle] {
                           if (bundle) {
                               detached(bundle->context().engine().sessionLockScreen(bundle->sessionId()),
                                        "lock the peer's screen");
                           }
                       },
                       {}, false, QStringLiteral("insert_lock")};
    }
    if (desktop && keyboard && granted(ffi, "block_input") && platform == QLatin1String("Windows")) {
        // The blocked state is shared per peer id. The label is "Block user input" or "Unblock
        // user input" before translation.
        ObservableBool& blocked = BlockInputState::find(ctx, id);
        QPointer<ObservableBool> state(&blocked);
        v << TTextMenu{translate(ctx, (blocked.value() ? QStringLiteral("Unb") : QStringLiteral("B")) +
                                          QStringLiteral("lock user input")),
                       [bundle, state] {
                           if (!bundle || !state) {
                               return;
                           }
                           // Reads the state when pressed and sends "unblock-input" if it is
                           // blocked, "block-input" if not. It flips the shared state at once,
                           // without waiting for the request.
                           const bool on = state->value();
                           detached(bundle->context().engine().sessionToggleOption(
                                        bundle->sessionId(),
                                        (on ? QStringLiteral("un") : QString()) + QStringLiteral("block-input")),
                                    "switch blocking of the peer's input");
                           state->setValue(!on);
                       },
                       {}, false, QStringLiteral("toggle_block_input")};
    }
    // Needs a peer of at least 1.2.0 and exactly one session for this id and connection type.
    if (desktop && keyboard && platform != QLatin1String("Android") && versionFrom(ctx, ffi, "1.2.0") &&
        engine.peerGetSessionsCount(id, int(ffi.connType)) == 1) {
        v << TTextMenu{tr("Switch Sides"),
                       [bundle, id] {
                           if (bundle) {
                               runDetached(showConfirmSwitchSidesDialog(bundle->sessionId(), id, bundle->dialogManager),
                                           QStringLiteral("Failed to switch sides: "));
                           }
                       },
                       {}, false, QStringLiteral("switch_sides")};
    }
    // An empty version means no peer info has arrived yet.
    if (!pi.version.isEmpty()) {
        v << TTextMenu{tr("Refresh"),
                       [bundle] {
                           if (bundle) {
                               const PeerInfo& pi = bundle->ffiModel.pi;
                               // The current display and display count are read when pressed, not
                               // when built.
                               detached(sessionRefreshVideo(bundle->context().platformFFI(), bundle->sessionId(),
                                                            pi.currentDisplay, int(pi.displays.size())),
                                        "refresh the video");
                           }
                       },
                       {}, false, QStringLiteral("refresh")};
    }
    // The engine reports screenshot support as the string "true".
    if ((desktop || ffi.connType == ConnType::viewCamera) &&
        engine.sessionGetCommonSync(sessionId, QStringLiteral("is_screenshot_supported")) == QStringLiteral("true")) {
        // While pending the entry has no handler, so binding unbinds the screenshot shortcut until
        // the next rebuild.
        if (model.screenshotTimer) {
            v << TTextMenu{tr("Taking screenshot") + QStringLiteral(" ..."), {}, {}, false, QStringLiteral("screenshot")};
        } else {
            v << TTextMenu{tr("Take screenshot"),
                           [bundle] {
                               if (bundle) {
                                   takeScreenshot(*bundle);
                               }
                           },
                           {}, false, QStringLiteral("screenshot")};
        }
    }
    // The control ids were already unbound at the top.
    return registerTextMenuShortcuts(ffi, v, kControlIds, false);
}

QCoro::Task<QList<TToggleMenu>> toolbarDisplayToggle(QString id, QPointer<FFI> ffi)
{
    QList<TToggleMenu> v;
    if (!ffi) {
        co_return v;
    }
    WindowContext& ctx = ffi->context();
    talvoren::TalvorenImpl& engine = ctx.engine();
    const QUuid sid = ffi->sessionId();
    const PeerInfo& pi = ffi->ffiModel.pi;
    const bool desktop = isDesktop(*ffi);
    const bool keyboard = ffi->ffiModel.keyboard();
    const bool viewOnly = ffi->ffiModel.viewOnly;
    WindowContext* c = &ctx;
    // The bool argument is ignored; the engine flips the stored option itself.
    const auto flip = [c, sid](const char* option) {
        return [c, sid, option](bool) {
            detached(c->engine().sessionToggleOption(sid, QString::fromLatin1(option)), "switch the option");
        };
    };
    // Values are read synchronously once, when the list is built.
    const auto value = [&engine, sid](const char* option) {
        return engine.sessionGetToggleOptionSync(sid, QString::fromLatin1(option));
    };

    QPointer<FFI> bundle = ffi;
    // Always present. After the toggle completes, the quality monitor model checks again whether
    // to show itself.
    v << TToggleMenu{translate(ctx, QStringLiteral("Show quality monitor")), value("show-quality-monitor"),
                     [c, sid, bundle](bool) {
                         detached(toggleThen(c, sid, QStringLiteral("show-quality-monitor"),
                                             [bundle, sid] {
                                                 if (bundle) {
                                                     detached(bundle->qualityMonitorModel.checkShowQualityMonitor(sid),
                                                              "show the quality monitor");
                                                 }
                                             }),
                                  "switch the quality monitor");
                     },
                     QStringLiteral("toggle_quality_monitor")};
    if (desktop && granted(*ffi, "audio")) {
        v << TToggleMenu{translate(ctx, QStringLiteral("Mute")), value("disable-audio"), flip("disable-audio"),
                         QStringLiteral("toggle_mute")};
    }
    // Peers older than 1.2.4 support file clipboard only on Windows. From 1.2.4 on, both this side
    // must have file clipboard and the peer must advertise "has_file_clipboard". A 1.2.3 Mac peer
    // gives false.
    const bool fileClipboard =
        (!versionFrom(ctx, *ffi, "1.2.4") && pi.platform == QLatin1String("Windows")) ||
        (versionFrom(ctx, *ffi, "1.2.4") && engine.mainHasFileClipboard() &&
         pi.platformAdditions.contains(QStringLiteral("has_file_clipboard")));
    if (desktop && keyboard && granted(*ffi, "file") && fileClipboard) {
        // In view-only mode the entry shows its value with no handler, which also unbinds its
        // shortcut.
        v << TToggleMenu{translate(ctx, QStringLiteral("Enable file copy and paste")), value("enable-file-copy-paste"),
                         viewOnly ? std::function<void(bool)>() : flip("enable-file-copy-paste"),
                         QStringLiteral("toggle_enable_file_copy_paste")};
    }
    if (desktop && keyboard && granted(*ffi, "clipboard")) {
        // View-only sessions show the clipboard as disabled whatever the stored option says.
        v << TToggleMenu{translate(ctx, QStringLiteral("Disable clipboard")), viewOnly || value("disable-clipboard"),
                         viewOnly ? std::function<void(bool)>() : flip("disable-clipboard"),
                         QStringLiteral("toggle_disable_clipboard")};
    }
    if (desktop && keyboard && pi.platform != QLatin1String("Android")) {
        v << TToggleMenu{translate(ctx, QStringLiteral("Lock after session end")), value("lock-after-session-end"),
                         viewOnly ? std::function<void(bool)>() : flip("lock-after-session-end"),
                         QStringLiteral("toggle_lock_after_session_end")};
    }
    if (pi.isSupportMultiUiSession) {
        const QString privacy = PrivacyModeState::find(ctx, id).value();
        // Individual windows needs privacy mode off or allowing display switching, more than one
        // peer display, and the user default "Y".
        if ((privacy.isEmpty() || allowDisplaySwitchInPrivacyMode(ctx, pi.platform, pi.version, privacy)) &&
            pi.displaysCount > 1 && engine.mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == "Y") {
            v << TToggleMenu{translate(ctx, QStringLiteral("Show displays as individual windows")),
                             engine.sessionGetDisplaysAsIndividualWindows(sid) == QStringLiteral("Y"), [c, sid](bool on) {
                                 detached(c->engine().sessionSetDisplaysAsIndividualWindows(
                                              sid, on ? QStringLiteral("Y") : QStringLiteral("N")),
                                          "store the individual windows choice");
                             }};
        }
        // Offered only with more than one local screen. Neither multi-display entry has an action
        // id, so neither gets a shortcut.
        if (localScreens().size() > 1) {
            v << TToggleMenu{translate(ctx, QStringLiteral("Use all my displays for the remote session")),
                             engine.sessionGetUseAllMyDisplaysForTheRemoteSession(sid) == QStringLiteral("Y"),
                             [c, sid](bool on) {
                                 detached(c->engine().sessionSetUseAllMyDisplaysForTheRemoteSession(
                                              sid, on ? QStringLiteral("Y") : QStringLiteral("N")),
                                          "store the all displays choice");
                             }};
        }
    }
    const std::optional<QString> codec = ffi->qualityMonitorModel.data().codecFormat;
    // True colour is offered only for peers of at least 1.2.4 while the reported codec is AV1 or
    // VP9. After the toggle, the codec preference is applied again.
    if (versionFrom(ctx, *ffi, "1.2.4") && codec && (*codec == QLatin1String("AV1") || *codec == QLatin1String("VP9"))) {
        v << TToggleMenu{translate(ctx, QStringLiteral("True color (4:4:4)")), value("i444"),
                         [c, sid](bool) {
                             detached(toggleThen(c, sid, QStringLiteral("i444"),
                                                 [c, sid] {
                                                     detached(c->engine().sessionChangePreferCodec(sid),
                                                              "change the codec");
                                                 }),
                                      "switch true colour");
                         },
                         QStringLiteral("toggle_true_color")};
    }
    co_return registerToggleMenuShortcuts(*ffi, v, kDisplayToggleIds);
}

namespace {

// Toggles the option, then reads back what the engine stored. It returns false if the bundle is
// gone before or after the await.
QCoro::Task<bool> flipAndRead(QPointer<FFI> ffi, QString option)
{
    if (!ffi) {
        co_return false;
    }
    const QUuid sid = ffi->sessionId();
    co_await ffi->context().engine().sessionToggleOption(sid, option);
    if (!ffi) {
        co_return false;
    }
    co_return ffi->context().engine().sessionGetToggleOptionSync(sid, option);
}

// Mirrors the read-back value into the per-peer shared state that the menu reads on rebuild.
QCoro::Task<void> flipShowRemoteCursor(QPointer<FFI> ffi, QString peerId)
{
    const bool shown = co_await flipAndRead(ffi, QStringLiteral("show-remote-cursor"));
    if (ffi) {
        ShowRemoteCursorState::find(ffi->context(), peerId).setValue(shown);
    }
}

// showWasOn is the show-cursor value captured when the menu was built.
QCoro::Task<void> flipFollowRemoteCursor(QPointer<FFI> ffi, QString peerId, bool showWasOn)
{
    const bool following = co_await flipAndRead(ffi, QStringLiteral("follow-remote-cursor"));
    if (!ffi) {
        co_return;
    }
    ShowRemoteCursorLockState::find(ffi->context(), peerId).setValue(following);
    // Following forces the remote cursor on; turning it off restores the earlier choice.
    if (!showWasOn) {
        co_await flipShowRemoteCursor(ffi, peerId);
    }
}

QCoro::Task<void> flipZoomCursor(QPointer<FFI> ffi, QString peerId)
{
    const bool zoom = co_await flipAndRead(ffi, QStringLiteral("zoom-cursor"));
    // The read-back zoom value is stored in the per-peer option.
    if (ffi) {
        PeerBoolOption::find(ffi->context(), QStringLiteral("zoom-cursor"), peerId).setValue(zoom);
    }
}

} // namespace

QCoro::Task<QList<TToggleMenu>> toolbarCursor(QString id, QPointer<FFI> ffi)
{
    QList<TToggleMenu> v;
    if (!ffi) {
        co_return v;
    }
    WindowContext& ctx = ffi->context();
    talvoren::TalvorenImpl& engine = ctx.engine();
    const QUuid sid = ffi->sessionId();
    const PeerInfo& pi = ffi->ffiModel.pi;
    // Android peers get no cursor entries. Registering the empty list still unbinds every cursor
    // shortcut.
    if (pi.platform == QLatin1String("Android")) {
        co_return registerToggleMenuShortcuts(*ffi, v, kCursorIds);
    }
    const bool multiUi = engine.sessionIsMultiUiSession(sid);
    // These entries apply only when the cursor is not embedded in the image and the peer is not on
    // Wayland.
    const bool plain = !ffi->canvasModel.cursorEmbedded() && !pi.isWayland();
    QPointer<FFI> bundle = ffi;
    if (plain) {
        ObservableBool& lock = ShowRemoteCursorLockState::find(ctx, id);
        // Following the cursor cannot stay locked on the merged view or in a multi-UI session.
        if (pi.currentDisplay == -1 || multiUi) {
            lock.setValue(false);
        }
        // Show remote cursor is editable only outside view-only mode and while follow does not
        // lock it.
        const bool enabled = !ffi->ffiModel.viewOnly && !lock.value();
        v << TToggleMenu{translate(ctx, QStringLiteral("Show remote cursor")), ShowRemoteCursorState::find(ctx, id).value(),
                         !enabled ? std::function<void(bool)>() : [bundle, id](bool) {
                             detached(flipShowRemoteCursor(bundle, id), "show the remote cursor");
                         },
                         QStringLiteral("toggle_show_remote_cursor")};
        // Follow entries need a peer of at least 1.2.4, more than one display, a single display
        // shown, and no multi-UI session.
        if (versionFrom(ctx, *ffi, "1.2.4") && pi.displays.size() > 1 && pi.currentDisplay != -1 && !multiUi) {
            const bool follow = engine.sessionGetToggleOptionSync(sid, QStringLiteral("follow-remote-cursor"));
            const bool show = engine.sessionGetToggleOptionSync(sid, QStringLiteral("show-remote-cursor"));
            // The lock mirrors follow. If follow is on but show is off, show is flipped on before
            // the entries are built.
            lock.setValue(follow);
            if (follow && !show) {
                co_await flipShowRemoteCursor(bundle, id);
                if (!bundle) {
                    co_return v;
                }
            }
            v << TToggleMenu{translate(ctx, QStringLiteral("Follow remote cursor")), follow,
                             [bundle, id, show](bool) {
                                 detached(flipFollowRemoteCursor(bundle, id, show), "follow the remote cursor");
                             },
                             QStringLiteral("toggle_follow_remote_cursor")};
            v << TToggleMenu{translate(ctx, QStringLiteral("Follow remote window focus")),
                             engine.sessionGetToggleOptionSync(sid, QStringLiteral("follow-remote-window")),
                             [c = &ctx, sid](bool) {
                                 detached(c->engine().sessionToggleOption(sid, QStringLiteral("follow-remote-window")),
                                          "follow the remote window");
                             },
                             QStringLiteral("toggle_follow_remote_window")};
        }
    }
    // The view style is read after the cursor entries; the bundle is checked again after the
    // await.
    const QString style = (co_await engine.sessionGetViewStyle(sid)).value_or(QString());
    if (!bundle) {
        co_return v;
    }
    // Zoom cursor is hidden only for the original view style; a missing style reads as empty and
    // keeps it shown.
    if (style != QLatin1String("original")) {
        v << TToggleMenu{translate(ctx, QStringLiteral("Zoom cursor")),
                         PeerBoolOption::find(ctx, QStringLiteral("zoom-cursor"), id).value(),
                         [bundle, id](bool) { detached(flipZoomCursor(bundle, id), "zoom the cursor"); },
                         QStringLiteral("toggle_zoom_cursor")};
    }
    co_return registerToggleMenuShortcuts(*bundle, v, kCursorIds);
}

QCoro::Task<QList<TRadioMenu>> toolbarViewStyle(QPointer<FFI> ffi)
{
    QList<TRadioMenu> v;
    if (!ffi) {
        co_return v;
    }
    const QUuid sid = ffi->sessionId();
    // The current style is the group value, so the matching radio entry appears selected.
    const QString group = (co_await ffi->context().engine().sessionGetViewStyle(sid)).value_or(QString());
    if (!ffi) {
        co_return v;
    }
    WindowContext& ctx = ffi->context();
    QPointer<FFI> bundle = ffi;
    // Stores the style, waits for it, then lets the canvas recompute from the stored style. The
    // bundle is checked at both points.
    const auto change = [bundle, sid](const QString& value) {
        if (!bundle) {
            return;
        }
        detached(
            [](QPointer<FFI> b, QUuid sid, QString value) -> QCoro::Task<void> {
                if (!b) {
                    co_return;
                }
                co_await b->context().engine().sessionSetViewStyle(sid, value);
                if (b) {
                    co_await b->canvasModel.updateViewStyle();
                }
            }(bundle, sid, value),
            "set the view style");
    };
    v << TRadioMenu{translate(ctx, QStringLiteral("Scale original")), QStringLiteral("original"), group, change,
                    QStringLiteral("view_mode_original")};
    v << TRadioMenu{translate(ctx, QStringLiteral("Scale adaptive")), QStringLiteral("adaptive"), group, change,
                    QStringLiteral("view_mode_adaptive")};
    v << TRadioMenu{translate(ctx, QStringLiteral("Scale custom")), QStringLiteral("custom"), group, change,
                    QStringLiteral("view_mode_custom")};
    co_return registerRadioMenuShortcuts(*ffi, v, kViewStyleIds);
}

QCoro::Task<QList<TRadioMenu>> toolbarImageQuality(QString id, QPointer<FFI> ffi)
{
    QList<TRadioMenu> v;
    if (!ffi) {
        co_return v;
    }
    const QUuid sid = ffi->sessionId();
    const QString group = (co_await ffi->context().engine().sessionGetImageQuality(sid)).value_or(QString());
    if (!ffi) {
        co_return v;
    }
    WindowContext& ctx = ffi->context();
    WindowContext* c = &ctx;
    // Only the context pointer and session id are captured; each call starts a detached request.
    const auto set = [c, sid](const QString& value) {
        detached(c->engine().sessionSetImageQuality(sid, value), "set the image quality");
    };
    v << TRadioMenu{translate(ctx, QStringLiteral("Good image quality")), QStringLiteral("best"), group, set,
                    QStringLiteral("image_quality_best")};
    v << TRadioMenu{translate(ctx, QStringLiteral("Balanced")), QStringLiteral("balanced"), group, set,
                    QStringLiteral("image_quality_balanced")};
    v << TRadioMenu{translate(ctx, QStringLiteral("Optimize reaction time")), QStringLiteral("low"), group, set,
                    QStringLiteral("image_quality_low")};
    QPointer<FFI> bundle = ffi;
    // The custom entry selects "custom" and then opens the custom quality dialog. It has no action
    // id, so it gets no shortcut.
    v << TRadioMenu{translate(ctx, QStringLiteral("Custom")), QStringLiteral("custom"), group,
                    [set, bundle, sid, id](const QString&) {
                        set(QStringLiteral("custom"));
                        if (bundle) {
                            runDetached(customImageQualityDialog(sid, id, *bundle),
                                        QStringLiteral("Failed to show the custom image quality: "));
                        }
                    }};
    co_return registerRadioMenuShortcuts(*ffi, v, kImageQualityIds);
}

QCoro::Task<QList<TRadioMenu>> toolbarCodec(QPointer<FFI> ffi)
{
    QList<TRadioMenu> v;
    if (!ffi) {
        co_return v;
    }
    const QUuid sid = ffi->sessionId();
    talvoren::TalvorenImpl& engine = ffi->context().engine();
    // Both engine reads are awaited in turn, with a bundle check after each.
    const QString alternatives = co_await engine.sessionAlternativeCodecs(sid);
    if (!ffi) {
        co_return v;
    }
    const QString group =
        (co_await ffi->context().engine().sessionGetOption(sid, QStringLiteral("codec-preference"))).value_or(QString());
    if (!ffi) {
        co_return v;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(alternatives.toUtf8(), &error);
    QList<bool> flags;
    if (!doc.isObject()) {
        qCDebug(lcSessionMenu).noquote() << "Show Codec Preference err=" + error.errorString();
    } else {
        // Missing keys count as false, and a non-bool value stops the loop and leaves fewer than
        // four flags. {"vp8":true} gives [true,false,false,false]; {"vp8":"yes"} gives no flags.
        for (const char* key : {"vp8", "av1", "h264", "h265"}) {
            const QJsonValue f = doc.object().value(QString::fromLatin1(key));
            if (f.isUndefined()) {
                flags << false;
            } else if (f.isBool()) {
                flags << f.toBool();
            } else {
                qCDebug(lcSessionMenu).noquote()
                    << "Show Codec Preference err=" + QStringLiteral("%1 is not a bool").arg(QLatin1String(key));
                break;
            }
        }
    }
    // Entries appear only when all four keys parsed and at least one is true. VP9 is then always
    // listed.
    if (flags.size() == 4 && flags.contains(true)) {
        WindowContext* c = &ffi->context();
        // Stores the peer's codec preference, then asks the session to apply it, in that order.
        const auto change = [c, sid](const QString& value) {
            detached(
                [](WindowContext* c, QUuid sid, QString value) -> QCoro::Task<void> {
                    co_await c->engine().sessionPeerOption(sid, QStringLiteral("codec-preference"), value);
                    co_await c->engine().sessionChangePreferCodec(sid);
                }(c, sid, value),
                "change the codec");
        };
        QString autoLabel = translate(*c, QStringLiteral("Auto"));
        const std::optional<QString> reported = ffi->qualityMonitorModel.data().codecFormat;
        // In auto mode with a reported codec the label reads, for example, "Auto (H264)".
        if (group == QLatin1String("auto") && reported && !reported->isEmpty()) {
            autoLabel += QStringLiteral(" (") + *reported + QStringLiteral(")");
        }
        v << TRadioMenu{autoLabel, QStringLiteral("auto"), group, change, QStringLiteral("codec_auto")};
        const auto add = [&](bool shown, const char* label, const char* value, const char* actionId) {
            if (shown) {
                v << TRadioMenu{QString::fromLatin1(label), QString::fromLatin1(value), group, change,
                                QString::fromLatin1(actionId)};
            }
        };
        add(flags[0], "VP8", "vp8", "codec_vp8");
        add(true, "VP9", "vp9", "codec_vp9");
        add(flags[1], "AV1", "av1", "codec_av1");
        add(flags[2], "H264", "h264", "codec_h264");
        add(flags[3], "H265", "h265", "codec_h265");
    }
    // An empty list still unbinds every codec shortcut.
    co_return registerRadioMenuShortcuts(*ffi, v, kCodecIds);
}

QList<TToggleMenu> toolbarKeyboardToggles(FFI& ffi)
{
    QList<TToggleMenu> v;
    WindowContext& ctx = ffi.context();
    talvoren::TalvorenImpl& engine = ctx.engine();
    const QUuid sid = ffi.sessionId();
    const bool keyboard = ffi.ffiModel.keyboard();
    const bool viewOnly = ffi.ffiModel.viewOnly;
    WindowContext* c = &ctx;
    const auto flip = [c, sid](const char* option) -> std::function<void(bool)> {
        return [c, sid, option](bool) {
            detached(c->engine().sessionToggleOption(sid, QString::fromLatin1(option)), "switch the option");
        };
    };
    // Swapping Control and Command is offered only for Mac OS peers.
    if (keyboard && ffi.ffiModel.pi.platform == QLatin1String("Mac OS")) {
        v << TToggleMenu{translate(ctx, QStringLiteral("Swap control-command key")),
                         engine.sessionGetToggleOptionSync(sid, QStringLiteral("allow_swap_key")),
                         viewOnly ? std::function<void(bool)>() : flip("allow_swap_key"),
                         QStringLiteral("toggle_swap_ctrl_cmd")};
    }
    if (isDesktop(ffi) && keyboard && !viewOnly && ffi.inputModel.isRelativeMouseModeSupported()) {
        QPointer<FFI> bundle(&ffi);
        v << TToggleMenu{translate(ctx, QStringLiteral("Relative mouse mode")), ffi.inputModel.relativeMouseMode.value(),
                         [bundle](bool on) {
                             if (!bundle) {
                                 return;
                             }
                             const bool before = bundle->inputModel.relativeMouseMode.value();
                             // If switching relative mouse mode fails, the observable goes back to
                             // the value read before the attempt.
                             if (!bundle->inputModel.setRelativeMouseMode(on)) {
                                 bundle->inputModel.relativeMouseMode.setValue(before);
                             }
                         }};
    }
    if (keyboard) {
        // The session's own setting wins. If it is empty the user default is used, and only "Y"
        // counts as reversed.
        QString reverse = engine.sessionGetReverseMouseWheelSync(sid).value_or(QString());
        if (reverse.isEmpty()) {
            reverse = engine.mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel"));
        }
        v << TToggleMenu{translate(ctx, QStringLiteral("Reverse mouse wheel")), reverse == QLatin1String("Y"),
                         viewOnly ? std::function<void(bool)>()
                                  : [c, sid](bool on) {
                                        detached(c->engine().sessionSetReverseMouseWheel(
                                                     sid, on ? QStringLiteral("Y") : QStringLiteral("N")),
                                                 "set the mouse wheel direction");
                                    }};
        v << TToggleMenu{translate(ctx, QStringLiteral("swap-left-right-mouse")),
                         engine.sessionGetToggleOptionSync(sid, QStringLiteral("swap-left-right-mouse")),
                         viewOnly ? std::function<void(bool)>() : flip("swap-left-right-mouse"),
                         QStringLiteral("toggle_swap_left_right_mouse")};
    }
    return registerToggleMenuShortcuts(ffi, v, kKeyboardIds);
}

// Returns the privacy entries without binding shortcuts. active is the privacy implementation key
// in use, empty when privacy mode is off.
QList<TToggleMenu> toolbarPrivacyMode(const QString& active, FFI& ffi)
{
    QList<TToggleMenu> v;
    WindowContext& ctx = ffi.context();
    const bool permitted = granted(ffi, "privacy_mode");
    const bool on = !active.isEmpty();
    // Neither permission nor an active mode means no entries.
    if (!permitted && !on) {
        return v;
    }
    const bool viewOnly = ffi.ffiModel.viewOnly;
    QPointer<FFI> bundle(&ffi);
    // Turning on needs the first display shown unless the implementation allows switching.
    const auto allowed = [bundle](const QString& key, bool value) {
        // Turning off, an implementation that allows display switching, or display 0 outside a
        // multi-UI session all pass. Any other case shows the "switch to Display 1" message and
        // refuses.
        if (!bundle) {
            return false;
        }
        WindowContext& ctx = bundle->context();
        const PeerInfo& pi = bundle->ffiModel.pi;
        if (!value || allowDisplaySwitchInPrivacyMode(ctx, pi.platform, pi.version, key) ||
            (pi.currentDisplay == 0 && !ctx.engine().sessionIsMultiUiSession(bundle->sessionId()))) {
            return true;
        }
        msgBox(bundle->sessionId(), QStringLiteral("custom-nook-nocancel-hasclose"), QStringLiteral("info"),
               QStringLiteral("Please switch to Display 1 first"), QString(), bundle->dialogManager);
        return false;
    };
    // Each implementation appears in the platform additions as a [key, label] array.
    const QJsonValue list = ffi.ffiModel.pi.platformAdditions.value(QStringLiteral("supported_privacy_mode_impl"));
    // One generic "Privacy mode" toggle with no handler in view-only mode. Its handler runs
    // switchIt only when allowed() passes.
    const auto defaultEntry = [&](const QString& key, std::function<void()> switchIt) {
        v << TToggleMenu{translate(ctx, QStringLiteral("Privacy mode")), on,
                         viewOnly || !(permitted || on) ? std::function<void(bool)>()
                                                        : [allowed, key, switchIt](bool value) {
                                                              if (allowed(key, value)) {
                                                                  switchIt();
                                                              }
                                                          }};
    };
    // Without an implementation list, the plain option toggle is used with the
    // "privacy_mode_impl_mag" key for the check.
    if (!list.isArray()) {
        defaultEntry(QStringLiteral("privacy_mode_impl_mag"), [bundle] {
            if (bundle) {
                stampPrivacyModeTime(bundle->context());
                detached(bundle->context().engine().sessionToggleOption(bundle->sessionId(), QStringLiteral("privacy-mode")),
                         "switch privacy mode");
            }
        });
        return v;
    }
    const QJsonArray impls = list.toArray();
    if (impls.isEmpty()) {
        return v;
    }
    // With one implementation, its key is toggled to the opposite of the current state.
    if (impls.size() == 1) {
        const QString key = impls.at(0).toArray().at(0).toString();
        defaultEntry(key, [bundle, key, on] {
            if (bundle) {
                stampPrivacyModeTime(bundle->context());
                detached(bundle->context().engine().sessionTogglePrivacyMode(bundle->sessionId(), key, !on),
                         "switch privacy mode");
            }
        });
        return v;
    }
    for (const QJsonValue& item : impls) {
        const QString key = item.toArray().at(0).toString();
        const QString label = item.toArray().at(1).toString();
        if (!permitted && key != active) {
            continue;
        }
        const bool enabled = !viewOnly && (permitted || active == key);
        v << TToggleMenu{translate(ctx, label), active == key,
                         !enabled ? std::function<void(bool)>() : [bundle, allowed, key, permitted](bool value) {
                             if (!bundle || (value && !permitted) || !allowed(key, value)) {
                                 return;
                             }
                             stampPrivacyModeTime(bundle->context());
                             detached(bundle->context().engine().sessionTogglePrivacyMode(bundle->sessionId(), key, value),
                                      "switch privacy mode");
                         }};
    }
    return v;
}

std::vector<ToolbarMenuEntry> getVirtualDisplayMenuChildren(FFI& ffi, const QString& id, std::function<void()> onClick)
{
    std::vector<ToolbarMenuEntry> v;
    if (!showVirtualDisplayMenu(ffi)) {
        return v;
    }
    WindowContext& ctx = ffi.context();
    const PeerInfo& pi = ffi.ffiModel.pi;
    QString privacy;
    try {
        // Missing shared state is treated as privacy mode off.
        privacy = PrivacyModeState::find(ctx, id).value();
    } catch (const SharedStateMissing&) {
    }
    // Virtual displays can be changed only while privacy mode is off.
    const bool enabled = privacy.isEmpty();
    QPointer<FFI> bundle(&ffi);
    // Starts the toggle request for one display index, then calls onClick without waiting.
    const auto toggle = [bundle, onClick](int index, bool on) {
        if (!bundle) {
            return;
        }
        detached(bundle->context().engine().sessionToggleVirtualDisplay(bundle->sessionId(), index, on),
                 "toggle the virtual display");
        if (onClick) {
            onClick();
        }
    };
    const QString plugOutAll = translate(ctx, QStringLiteral("Plug out all"));
    if (pi.isTalvorenIdd()) {
        const QList<int> plugged = pi.TalvorenVirtualDisplays();
        // Four fixed checkboxes for indexes 1 to 4, each ticked if that display is plugged. "Plug
        // out all" sends index -1 with false.
        for (int i = 1; i <= 4; ++i) {
            v.push_back({CkbMenuButton{translate(ctx, QStringLiteral("Virtual display")) + QLatin1Char(' ') + QString::number(i),
                                       plugged.contains(i),
                                       enabled ? std::function<void(bool)>([toggle, i](bool on) { toggle(i, on); })
                                               : std::function<void(bool)>()}});
        }
        v.push_back({MenuDivider{}});
        v.push_back({ToolbarMenuButton{plugOutAll, enabled ? std::function<void()>([toggle] { toggle(-1, false); })
                                                           : std::function<void()>()}});
        return v;
    }
    // Otherwise a count row: minus is disabled at 0 and plus at 4. Both send index 0, and only the
    // flag says add or remove.
    const int n = pi.amyuniVirtualDisplayCount();
    v.push_back({MenuWidgetEntry{[toggle, n, enabled](QWidget* parent) -> QWidget* {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("amyuniVirtualDisplays"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 0, 12, 0);
        auto* minus = new QToolButton(row);
        minus->setObjectName(QStringLiteral("virtualDisplayMinus"));
        minus->setText(QStringLiteral("-"));
        minus->setEnabled(enabled && n != 0);
        auto* count = new QLabel(QString::number(n), row);
        count->setObjectName(QStringLiteral("virtualDisplayCount"));
        count->setAlignment(Qt::AlignCenter);
        auto* plus = new QToolButton(row);
        plus->setObjectName(QStringLiteral("virtualDisplayPlus"));
        plus->setText(QStringLiteral("+"));
        plus->setEnabled(enabled && n != 4);
        QObject::connect(minus, &QToolButton::clicked, row, [toggle] { toggle(0, false); });
        QObject::connect(plus, &QToolButton::clicked, row, [toggle] { toggle(0, true); });
        layout->addWidget(minus);
        layout->addWidget(count, 1);
        layout->addWidget(plus);
        return row;
    }}});
    v.push_back({MenuDivider{}});
    // "Plug out all" has no handler while the count is 0.
    v.push_back({ToolbarMenuButton{plugOutAll, enabled && n != 0 ? std::function<void()>([toggle] { toggle(-1, false); })
                                                                 : std::function<void()>()}});
    return v;
}

namespace {

// An already finished task for builders that run synchronously.
QCoro::Task<void> done()
{
    co_return;
}

// These wrappers drop the lists; the builders run only for their side effect of binding shortcuts.
QCoro::Task<void> awaitDisplayToggle(QString id, QPointer<FFI> ffi)
{
    (void)co_await toolbarDisplayToggle(std::move(id), ffi);
}

QCoro::Task<void> awaitCursor(QString id, QPointer<FFI> ffi)
{
    (void)co_await toolbarCursor(std::move(id), ffi);
}

QCoro::Task<void> awaitViewStyle(QPointer<FFI> ffi)
{
    (void)co_await toolbarViewStyle(ffi);
}

QCoro::Task<void> awaitImageQuality(QString id, QPointer<FFI> ffi)
{
    (void)co_await toolbarImageQuality(std::move(id), ffi);
}

QCoro::Task<void> awaitCodec(QPointer<FFI> ffi)
{
    (void)co_await toolbarCodec(ffi);
}

} // namespace

void registerToolbarShortcuts(QWidget* context, const QString& id, FFI& ffi)
{
    QPointer<QWidget> page(context);
    QPointer<FFI> bundle(&ffi);
    // Each refresher rebuilds its group from the current state; a gone page or a closed
    // session clears the model instead. The builds are plain functions returning tasks, so no
    // coroutine depends on a lambda that a later registration may replace.
    using Build = std::function<QCoro::Task<void>(FFI&)>;
    const auto refresher = [page, bundle](Build build) {
        return std::make_shared<const std::function<QCoro::Task<void>()>>([page, bundle, build]() {
            if (!bundle) {
                return done();
            }
            if (!page || bundle->closed) {
                // A gone page or a closed session clears every binding, not only this group's.
                bundle->shortcutModel.clear();
                return done();
            }
            return build(*bundle);
        });
    };
    ShortcutModel& m = ffi.shortcutModel;
    // Control and keyboard builders are synchronous and return a finished task.
    m.registerRefresher(kControlIds, refresher([page, id](FFI& f) {
                            toolbarControls(page, id, f);
                            return done();
                        }));
    m.registerRefresher(kKeyboardIds, refresher([](FFI& f) {
                            toolbarKeyboardToggles(f);
                            return done();
                        }));
    m.registerRefresher(kCursorIds, refresher([id](FFI& f) { return awaitCursor(id, &f); }));
    m.registerRefresher(kDisplayToggleIds, refresher([id](FFI& f) { return awaitDisplayToggle(id, &f); }));
    m.registerRefresher(kViewStyleIds, refresher([](FFI& f) { return awaitViewStyle(&f); }));
    m.registerRefresher(kImageQualityIds, refresher([id](FFI& f) { return awaitImageQuality(id, &f); }));
    m.registerRefresher(kCodecIds, refresher([](FFI& f) { return awaitCodec(&f); }));

    // The groups' handlers exist from the start; the control group was just built by the page.
    toolbarKeyboardToggles(ffi);
    // The async groups start detached in this order, but each awaits engine reads, so they may
    // finish in any order.
    detached(awaitCursor(id, bundle), "build the cursor toggles");
    detached(awaitDisplayToggle(id, bundle), "build the display toggles");
    detached(awaitViewStyle(bundle), "build the view styles");
    detached(awaitImageQuality(id, bundle), "build the image qualities");
    detached(awaitCodec(bundle), "build the codecs");
    // Privacy entries are built once with the peer's current state; the returned list is not used
    // here.
    toolbarPrivacyMode(PrivacyModeState::find(ffi.context(), id).value(), ffi);
}
