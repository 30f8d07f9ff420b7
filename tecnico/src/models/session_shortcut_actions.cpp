/*
 * Registers the session's keyboard-shortcut handlers on the bundle's ShortcutModel and provides
 * the display-switch and privacy-mode checks they use. Each handler holds a guarded pointer to the
 * bundle and runs only while it exists; asynchronous handlers check it again after each await that
 * precedes a later use. Tab handlers are added only with a tab controller, and toolbar handlers
 * only with a toolbar state. Most handlers first check the peer's info, permissions or privacy
 * state and return without effect when a condition fails.
 */
#include "models/session_shortcut_actions.h"

#include <QPointer>

#include "common/formatting.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/chat_model.h"
#include "models/ffi_bundle.h"
#include "models/session_dialogs.h"
#include "models/session_shortcut_rules.h"
#include "models/toolbar_state.h"
#include "utils/multi_window_manager.h"

namespace {

QString privacyModeState(FFI& ffi)
{
    // value() throws when the state holds no value; both that and a missing state read as empty
    // text.
    try {
        return PrivacyModeState::find(ffi.context(), ffi.id).value();
    } catch (const SharedStateMissing&) {
        // Empty text counts as privacy mode off everywhere in this file.
        return {};
    }
}

} // namespace

void openSessionDisplay(FFI& ffi, int display, bool updateCursorPos)
{
    const PeerInfo& pi = ffi.ffiModel.pi;
    // Separate tabs or windows are used only when the peer supports multiple UI sessions and the
    // engine's option is exactly "Y"; any other answer, including none, stays in the same tab.
    if (pi.isSupportMultiUiSession &&
        ffi.context().engine().sessionGetDisplaysAsIndividualWindows(ffi.sessionId()) ==
            std::optional<QString>(QStringLiteral("Y"))) {
        openMonitorInNewTabOrWindow(ffi.context(), display, ffi.id, int(pi.displays.size()));
        return;
    }
    openMonitorInTheSameTab(display, ffi, true, updateCursorPos);
}

bool privacyBlocksDisplaySwitch(FFI& ffi)
{
    const QString state = privacyModeState(ffi);
    const PeerInfo& pi = ffi.ffiModel.pi;
    // Privacy mode off never blocks; otherwise the current mode must allow display switching.
    return !state.isEmpty() && !allowDisplaySwitchInPrivacyMode(ffi.context(), pi.platform, pi.version, state);
}

namespace {

void switchDisplayBy(FFI& ffi, int step)
{
    if (privacyBlocksDisplaySwitch(ffi)) {
        return;
    }
    const PeerInfo& pi = ffi.ffiModel.pi;
    // No target means no move.
    if (const std::optional<int> target = switchDisplayTarget(pi.currentDisplay, int(pi.displays.size()), step)) {
        openSessionDisplay(ffi, *target, false);
    }
}

void switchTabBy(const FFI& ffi, DesktopTabController& controller, int step)
{
    const QList<TabInfo>& tabs = controller.tabs();
    // The tab is found by its key matching the bundle's id; without a match nothing happens.
    int found = -1;
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).key == ffi.id) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        return;
    }
    // An empty target from switchTabTarget leaves the current tab as it is.
    if (const std::optional<int> target = switchTabTarget(found, int(tabs.size()), step)) {
        controller.jumpTo(*target);
    }
}

bool privacyModeAllowed(FFI& ffi, const QString& impl)
{
    FfiModel& m = ffi.ffiModel;
    const QString state = privacyModeState(ffi);
    PrivacyModeCheck check;
    check.defaultConnection = ffi.connType == ConnType::defaultConn;
    check.viewOnly = m.viewOnly;
    check.state = state;
    check.featuresPrivacyMode = m.pi.features.privacyMode;
    check.keyboardPermission = m.keyboard();
    // Without a privacy_mode entry, the check keeps the field's default value.
    if (m.permissions->contains(QStringLiteral("privacy_mode"))) {
        check.privacyModePermission = m.permissions->value(QStringLiteral("privacy_mode"));
    }
    // Judged for the requested implementation, not for the current state.
    check.displaySwitchAllowed = allowDisplaySwitchInPrivacyMode(ffi.context(), m.pi.platform, m.pi.version, impl);
    check.currentDisplay = m.pi.currentDisplay;
    check.multiUiSession = ffi.context().engine().sessionIsMultiUiSession(ffi.sessionId());
    // Only allowed returns true; switchToFirstDisplay shows a message box and returns false, and
    // refused returns false without a message.
    switch (checkPrivacyModeAllowed(check, impl)) {
    case PrivacyModeVerdict::allowed:
        return true;
    case PrivacyModeVerdict::switchToFirstDisplay:
        msgBox(ffi.sessionId(), QStringLiteral("custom-nook-nocancel-hasclose"), QStringLiteral("info"),
               QStringLiteral("Please switch to Display 1 first"), QString(), ffi.dialogManager);
        return false;
    case PrivacyModeVerdict::refused:
        break;
    }
    return false;
}

QCoro::Task<void> togglePrivacyImpl(QPointer<FFI> ffi, QString tipKey)
{
    // The implementation is picked from the peer's supported list by tip key; an unmatched key
    // ends the handler.
    const std::optional<QString> impl =
        findPrivacyImpl(ffi->ffiModel.pi.platformAdditions.value(QStringLiteral("supported_privacy_mode_impl")), tipKey);
    if (!impl || !privacyModeAllowed(*ffi, *impl)) {
        co_return;
    }
    // The last argument is true when the active mode differs from the chosen one, so the same
    // shortcut turns that mode on and, once it is active, off.
    co_await ffi->context().engine().sessionTogglePrivacyMode(ffi->sessionId(), *impl, privacyModeState(*ffi) != *impl);
}

QCoro::Task<bool> readToggle(QPointer<FFI> ffi, QString option)
{
    const std::optional<bool> value = co_await ffi->context().engine().sessionGetToggleOption(ffi->sessionId(), option);
    // An absent option reads as false.
    co_return value.value_or(false);
}

} // namespace

bool allowDisplaySwitchInPrivacyMode(WindowContext& ctx, const QString& platform, const QString& version,
                                     const QString& implKey)
{
    // On the "Mac OS" platform, display switching is always allowed in privacy mode.
    if (platform == QLatin1String("Mac OS")) {
        return true;
    }
    const bool mode1 = implKey == QLatin1String("privacy_mode_impl_mag") ||
                       implKey == QLatin1String("privacy_mode_impl_exclude_from_capture");
    // Windows needs one of the two listed implementations and a peer version of at least 1.4.8;
    // other platforms return false.
    return platform == QLatin1String("Windows") && mode1 && versionCmp(ctx, version, QStringLiteral("1.4.8")) >= 0;
}

bool showVirtualDisplayMenu(const FFI& ffi)
{
    const PeerInfo& pi = ffi.ffiModel.pi;
    // Virtual displays need a Windows peer that is installed and uses one of the two display
    // drivers.
    return pi.platform == QLatin1String("Windows") && pi.isInstalled() && (pi.isAmyuniIdd() || pi.isTalvorenIdd());
}

void registerSessionShortcutActions(FFI& ffi, DesktopTabController* tabController, ToolbarState* toolbarState)
{
    ShortcutModel& shortcuts = ffi.shortcutModel;
    const QPointer<FFI> self(&ffi);
    using Handler = ShortcutModel::Handler;
    // Every handler finds its bundle first; a closed one is never reached (the model checks).
    const auto with = [self](std::function<QCoro::Task<void>(QPointer<FFI>)> body) -> Handler {
        return [self, body]() -> QCoro::Task<void> {
            if (self) {
                co_await body(self);
            }
        };
    };
    // Wraps a synchronous body, which runs only while the bundle exists.
    const auto plain = [self](std::function<void(FFI&)> body) -> std::function<void()> {
        return [self, body] {
            if (self) {
                body(*self);
            }
        };
    };

    shortcuts.register_(QStringLiteral("toggle_fullscreen"), plain([](FFI& f) {
        StateGlobal& state = f.context().stateGlobal();
        state.setFullscreen(!state.fullscreen());
    }));
    shortcuts.register_(QStringLiteral("toggle_recording"),
                        with([](QPointer<FFI> f) { return f->recordingModel.toggle(); }));
    shortcuts.register_(QStringLiteral("switch_display_next"), plain([](FFI& f) { switchDisplayBy(f, 1); }));
    shortcuts.register_(QStringLiteral("switch_display_prev"), plain([](FFI& f) { switchDisplayBy(f, -1); }));
    shortcuts.register_(QStringLiteral("switch_display_all"), plain([](FFI& f) {
        const PeerInfo& pi = f.ffiModel.pi;
        // Showing all displays needs multi-UI support, more than one display, and a current
        // display other than -1, the value passed below.
        if (privacyBlocksDisplaySwitch(f) || !pi.isSupportMultiUiSession || pi.displays.size() <= 1 || pi.currentDisplay == -1) {
            return;
        }
        openSessionDisplay(f, -1);
    }));
    if (tabController) {
        // Guarded so tab shortcuts do nothing once the controller is deleted.
        const QPointer<DesktopTabController> controller(tabController);
        shortcuts.register_(QStringLiteral("switch_tab_next"), plain([controller](FFI& f) {
            if (controller) {
                switchTabBy(f, *controller, 1);
            }
        }));
        shortcuts.register_(QStringLiteral("switch_tab_prev"), plain([controller](FFI& f) {
            if (controller) {
                switchTabBy(f, *controller, -1);
            }
        }));
        shortcuts.register_(QStringLiteral("close_tab"), with([controller](QPointer<FFI> f) -> QCoro::Task<void> {
            if (!controller) {
                co_return;
            }
            // The id is copied before the await, since the bundle may be gone afterwards.
            const QString peerId = f->id;
            const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(peerId, *controller);
            // The controller is checked again after the audit dialog, and the tab is closed only
            // if the user did not cancel.
            if (controller && !cancelled) {
                controller->closeBy(peerId);
            }
        }));
    }
    if (toolbarState) {
        const QPointer<ToolbarState> state(toolbarState);
        shortcuts.register_(QStringLiteral("toggle_toolbar"), plain([state](FFI& f) {
            if (state) {
                state->switchHide(f.sessionId());
            }
        }));
        // The bundle pointer is ignored; only the toolbar state matters.
        shortcuts.register_(QStringLiteral("pin_toolbar"), with([state](QPointer<FFI>) -> QCoro::Task<void> {
            if (state) {
                co_await state->switchPin();
            }
        }));
    }
    shortcuts.register_(QStringLiteral("toggle_chat"), plain([](FFI& f) {
        // The chat key is set to the peer's client-mode chat before the overlay is toggled.
        f.chatModel.changeCurrentKey(MessageKey{f.id, ChatModel::clientModeID});
        f.chatModel.toggleChatOverlay();
    }));
    shortcuts.register_(QStringLiteral("toggle_voice_call"), with([](QPointer<FFI> f) -> QCoro::Task<void> {
        const VoiceCallStatus status = f->chatModel.voiceCallStatus();
        // A connected or pending call is closed; any other status requests a new call.
        if (status == VoiceCallStatus::connected || status == VoiceCallStatus::waitingForResponse) {
            co_await f->context().engine().sessionCloseVoiceCall(f->sessionId());
        } else {
            co_await f->context().engine().sessionRequestVoiceCall(f->sessionId());
        }
    }));
    shortcuts.register_(QStringLiteral("toggle_show_my_cursor"), with([](QPointer<FFI> f) -> QCoro::Task<void> {
        // The id is copied first so that later engine calls do not read the bundle again.
        const QUuid id = f->sessionId();
        co_await f->context().engine().sessionToggleOption(id, QStringLiteral("show-my-cursor"));
        if (!f) {
            co_return;
        }
        const bool show = co_await readToggle(f, QStringLiteral("show-my-cursor"));
        if (!f) {
            co_return;
        }
        f->ffiModel.setShowMyCursor(show);
        // Turning the own cursor on forces view-only when it is off; the result is read back from
        // the engine instead of assumed.
        if (show && !f->ffiModel.viewOnly) {
            co_await f->context().engine().sessionToggleOption(id, QStringLiteral("view-only"));
            if (!f) {
                co_return;
            }
            const bool viewOnly = co_await readToggle(f, QStringLiteral("view-only"));
            if (f) {
                f->ffiModel.setViewOnly(f->id, viewOnly);
            }
        }
    }));
    // One handler per mode, named keyboard_mode_map, keyboard_mode_translate and
    // keyboard_mode_legacy.
    static const QStringList keyboardModes{QStringLiteral("map"), QStringLiteral("translate"),
                                           QStringLiteral("legacy")};
    for (const QString& mode : keyboardModes) {
        shortcuts.register_(QStringLiteral("keyboard_mode_") + mode, with([mode](QPointer<FFI> f) -> QCoro::Task<void> {
            FfiModel& m = f->ffiModel;
            talvoren::TalvorenImpl& engine = f->context().engine();
            const QUuid id = f->sessionId();
            // Needs keyboard permission, no view-only, and engine support for this mode.
            if (!m.keyboard() || m.viewOnly || !engine.sessionIsKeyboardModeSupported(id, mode)) {
                co_return;
            }
            const bool inputSourceUi = f->context().stateGlobal().getInputSource() == QLatin1String("Input source 2");
            if (!keyboardModeApplies(mode, m.pi.isWayland(), inputSourceUi,
                                     engine.sessionIsKeyboardModeSupported(id, QStringLiteral("map")))) {
                co_return;
            }
            co_await engine.sessionSetKeyboardMode(id, mode);
            // The bundle may be gone after setting the mode; then the input model is not updated.
            if (f) {
                co_await f->inputModel.updateKeyboardMode();
            }
        }));
    }
    shortcuts.register_(QStringLiteral("plug_out_all_virtual_displays"), with([](QPointer<FFI> f) -> QCoro::Task<void> {
        const PeerInfo& pi = f->ffiModel.pi;
        // Only default connections with the virtual display menu and privacy mode off may unplug
        // displays.
        if (f->connType != ConnType::defaultConn || !showVirtualDisplayMenu(*f) || !privacyModeState(*f).isEmpty()) {
            co_return;
        }
        // With the first display driver and no virtual displays, there is nothing to unplug.
        if (pi.isAmyuniIdd() && pi.amyuniVirtualDisplayCount() == 0) {
            co_return;
        }
        co_await f->context().engine().sessionToggleVirtualDisplay(f->sessionId(), -1, false);
    }));
    shortcuts.register_(QStringLiteral("privacy_mode_1"), with([](QPointer<FFI> f) -> QCoro::Task<void> {
        // Peers without a supported-implementation list use the generic privacy-mode option, gated
        // by the check for the first implementation.
        if (!f->ffiModel.pi.platformAdditions.contains(QStringLiteral("supported_privacy_mode_impl"))) {
            if (privacyModeAllowed(*f, QStringLiteral("privacy_mode_impl_mag"))) {
                co_await f->context().engine().sessionToggleOption(f->sessionId(), QStringLiteral("privacy-mode"));
            }
            co_return;
        }
        co_await togglePrivacyImpl(f, QStringLiteral("privacy_mode_impl_mag_tip"));
    }));
    shortcuts.register_(QStringLiteral("privacy_mode_2"), with([](QPointer<FFI> f) {
        return togglePrivacyImpl(f, QStringLiteral("privacy_mode_impl_virtual_display_tip"));
    }));
    shortcuts.register_(QStringLiteral("toggle_view_only"), with([](QPointer<FFI> f) -> QCoro::Task<void> {
        co_await f->context().engine().sessionToggleOption(f->sessionId(), QStringLiteral("view-only"));
        if (!f) {
            co_return;
        }
        const bool viewOnly = co_await readToggle(f, QStringLiteral("view-only"));
        if (!f) {
            co_return;
        }
        f->ffiModel.setViewOnly(f->id, viewOnly);
        // show-my-cursor is read again after the view-only change and stored, so the model follows
        // the engine.
        const bool show = co_await readToggle(f, QStringLiteral("show-my-cursor"));
        if (f) {
            f->ffiModel.setShowMyCursor(show);
        }
    }));
    shortcuts.register_(QStringLiteral("toggle_reverse_mouse_wheel"), with([](QPointer<FFI> f) -> QCoro::Task<void> {
        if (!f->ffiModel.keyboard() || f->ffiModel.viewOnly) {
            co_return;
        }
        talvoren::TalvorenImpl& engine = f->context().engine();
        // The session's own setting wins; an empty or absent one falls back to the user default.
        QString current = engine.sessionGetReverseMouseWheelSync(f->sessionId()).value_or(QString());
        if (current.isEmpty()) {
            current = engine.mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel"));
        }
        // "Y" becomes "N"; anything else, empty included, becomes "Y".
        co_await engine.sessionSetReverseMouseWheel(f->sessionId(),
                                                    current == QLatin1String("Y") ? QStringLiteral("N") : QStringLiteral("Y"));
    }));
    shortcuts.register_(QStringLiteral("toggle_relative_mouse_mode"),
                        plain([](FFI& f) { f.inputModel.toggleRelativeMouseMode(); }));
}
