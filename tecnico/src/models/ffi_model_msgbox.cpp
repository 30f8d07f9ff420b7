// Message boxes of a session: which dialog each type opens, when the session retries or
// reconnects, the waiting-for-image dialog, toasts and cancelled boxes.
#include <QLabel>

#include <algorithm>

#include "common/detached.h"
#include "common/fixed_colors.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/checked_number.h"
#include "models/ffi_bundle.h"
#include "models/session_dialogs.h"
#include "models/session_log.h"

namespace {

// Dialog tags are the session id without braces plus a suffix. cancelMsgBox rebuilds the same form
// to dismiss a box.
QString sid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

const QString kConnectionError = QStringLiteral("Connection Error");

} // namespace

// Called before error boxes, restarts and every reconnect, so the pointer is released while the
// session is interrupted.
void FfiModel::leaveRelativeMouseMode()
{
    if (parent && parent->inputModel.relativeMouseMode.value()) {
        parent->inputModel.setRelativeMouseMode(false);
    }
}

// Routes a msgbox event to its dialog. The first matching branch wins, and type checks come before
// the text and title checks. For example, a "relay-hint" type whose text is the waiting-for-image
// message still opens the relay hint.
void FfiModel::handleMsgBox(const QJsonObject& evt, const QUuid& session)
{
    if (!parent) {
        return;
    }
    // A missing key reads as an empty string, so an event without a type reaches only the text,
    // title or fallback branches.
    const auto value = [&](const char* key) { return evt.value(QLatin1String(key)).toString(); };
    const QString type = value("type");
    const QString title = value("title");
    const QString text = value("text");
    const QString link = value("link");
    const bool hasRetry = value("hasRetry") == QLatin1String("true");
    OverlayDialogManager& dm = parent->dialogManager;

    // Any connection error, any type containing "error", and a restart release relative mouse
    // mode, before any dialog opens.
    if (title == kConnectionError || type.contains(QLatin1String("error")) || type == QLatin1String("restarting")) {
        leaveRelativeMouseMode();
    }
    if (type == QLatin1String("re-input-password")) {
        wrongPasswordDialog(session, dm, type, title, text);
    } else if (type == QLatin1String("input-2fa")) {
        enter2FaDialog(session, dm);
    } else if (type == QLatin1String("input-password")) {
        enterPasswordDialog(session, dm);
    } else if (type == QLatin1String("terminal-admin-login") ||
               type == QLatin1String("terminal-admin-login-request-approval")) {
        enterUserLoginDialog(session, dm, type == QLatin1String("terminal-admin-login-request-approval"));
    } else if (type == QLatin1String("terminal-admin-login-password")) {
        enterUserLoginAndPasswordDialog(session, dm);
    } else if (type == QLatin1String("restarting")) {
        runDetached(restartReconnect(session), QStringLiteral("Failed to reconnect after the restart: "));
    } else if (type == QLatin1String("restarting-show")) {
        resetRestartReconnectState();
        reconnect(dm, session, false);
    } else if (type == QLatin1String("wait-remote-accept-nook")) {
        showWaitAcceptDialog(type, title, text, dm);
    } else if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated")) {
        showOnBlockDialog(session, type, title, text, dm);
    } else if (type == QLatin1String("wait-uac")) {
        showWaitUacDialog(session, dm, type);
    } else if (type == QLatin1String("elevation-error")) {
        showElevationError(session, type, title, text, dm);
    } else if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2")) {
        runDetached(showRelayHintDialog(session, type, title, text), QStringLiteral("Failed to show the relay hint: "));
    } else if (text == QLatin1String("Connected, waiting for image...")) {
        showConnectedWaitingForImage(dm, session, type, title, text);
    } else if (title == QLatin1String("Privacy mode")) {
        // Privacy-mode boxes appear 3 seconds later. Both the model and the dialog manager are
        // guarded, since either may be destroyed before the timer fires.
        const QPointer<FfiModel> self(this);
        const QPointer<OverlayDialogManager> dmGuard(&dm);
        parent->context().clock().singleShot(3000, [self, dmGuard, session, type, title, text, link, hasRetry] {
            if (self && dmGuard) {
                runDetached(self->showMsgBox(session, type, title, text, link, hasRetry, dmGuard.data()),
                            QStringLiteral("Failed to show the privacy mode box: "));
            }
        });
    } else {
        // A box that does not ask for a retry may still get one while the peer is reported offline
        // shortly after being reachable.
        const bool retry = hasRetry || shouldAutoRetryOnOffline(type, title, text);
        runDetached(showMsgBox(session, type, title, text, link, retry, &dm), QStringLiteral("Failed to show the box: "));
    }
}

// Applies only to the exact offline error, after peer info has been received. The first occurrence
// opens a 30-second window, and later ones retry while less than 30 seconds have passed since it
// (29 s retries, 30 s does not). The window is cleared when a box without retry is shown, or when
// peer info brings displays.
bool FfiModel::shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text)
{
    if (type != QLatin1String("error") || title != kConnectionError || text != QLatin1String("Remote desktop is offline") ||
        !pi.isSet || !parent) {
        return false;
    }
    const QDateTime now = parent->context().clock().now();
    if (!firstOfflineErrorAt) {
        firstOfflineErrorAt = now;
        return true;
    }
    return firstOfflineErrorAt->secsTo(now) < 30;
}

// Shows the end-of-connection note dialog, then closes the connection once it returns, whatever it
// returns, if the bundle still exists.
QCoro::Task<void> FfiModel::closeWithNote(QString type, QString title, QString text)
{
    const QPointer<FFI> bundle = parent;
    if (!bundle) {
        co_return;
    }
    co_await showConnEndAuditDialogCloseCanceled(*bundle, type, title, text);
    if (bundle) {
        sessionWindowServices(bundle->context()).closeConnection(bundle->id);
    }
}

// noteAtEnd holds when end-of-connection notes are allowed and the box reports a connection error
// or a restart. Without a retry, it replaces the box with the note dialog and a close. With a
// retry, the box gets a reconnect action and countdown, and with noteAtEnd, submitting it cancels
// the pending retry and asks for the note instead.
QCoro::Task<void> FfiModel::showMsgBox(QUuid session, QString type, QString title, QString text, QString link,
                                       bool hasRetry, OverlayDialogManager* dialogManager)
{
    const QPointer<FfiModel> self(this);
    const QPointer<OverlayDialogManager> dm(dialogManager);
    if (!dm) {
        co_return;
    }
    const bool noteAtEnd = parent && allowAskForNoteAtEndOfConnection(parent.data(), false) &&
                           (title == kConnectionError || type == QLatin1String("restarting"));
    if (noteAtEnd && !hasRetry) {
        co_await closeWithNote(type, title, text);
        co_return;
    }
    MsgBoxOptions options;
    if (hasRetry) {
        options.reconnect = [self](OverlayDialogManager& m, const QUuid& id, bool forceRelay) {
            if (self) {
                self->reconnect(m, id, forceRelay);
            }
        };
        options.reconnectTimeout = int(reconnectDelaySeconds);
        if (noteAtEnd) {
            options.onSubmit = [self, type, title, text] {
                if (!self) {
                    return;
                }
                if (self->retryTimer) {
                    self->retryTimer->cancel();
                    self->retryTimer.reset();
                }
                runDetached(self->closeWithNote(type, title, text), QStringLiteral("Failed to ask for the note: "));
            };
        }
    }
    msgBox(session, type, title, text, link, *dm, options);
    // Only one retry timer exists at a time: the previous one is cancelled before a new box
    // schedules its own.
    if (retryTimer) {
        retryTimer->cancel();
        retryTimer.reset();
    }
    if (hasRetry && parent) {
        // Backoff doubles after each scheduled retry. Waits go 1, 2, 4, 8 seconds and so on, up to
        // kMaxReconnectDelaySeconds, and the box countdown shows the current wait.
        retryTimer = parent->context().clock().singleShot(int(reconnectDelaySeconds * 1000), [self, dm, session] {
            if (self && dm) {
                self->reconnect(*dm, session, false);
            }
        });
        // Capped: unbounded doubling makes the wait days long and overflows the count.
        reconnectDelaySeconds = std::min(reconnectDelaySeconds * 2, kMaxReconnectDelaySeconds);
    } else {
        // A box without retry ends the backoff: the next retry sequence starts at 1 second, with a
        // new offline window.
        reconnectDelaySeconds = 1;
        firstOfflineErrorAt.reset();
    }
}

// Ignored while the 5-second restart timer is active, so repeated restart notices cause one
// reconnect. It reconnects at once, then again after 5 seconds through reconnect, which also shows
// the loading dialog, unless the bundle was closed by then.
QCoro::Task<void> FfiModel::restartReconnect(QUuid session)
{
    if (restartReconnectTimer && restartReconnectTimer->isActive()) {
        co_return;
    }
    if (!parent) {
        co_return;
    }
    leaveRelativeMouseMode();
    _cancelPendingMonitorRestore();
    runDetached(parent->context().engine().sessionReconnect(session, false), QStringLiteral("Failed to reconnect: "));
    clearPermissions();
    const QPointer<FfiModel> self(this);
    restartReconnectTimer = parent->context().clock().singleShot(5000, [self, session] {
        if (!self) {
            return;
        }
        // Cleared before reconnecting so that a later restart notice is not ignored as still
        // pending.
        self->restartReconnectTimer.reset();
        if (self->parent && !self->parent->closed) {
            self->reconnect(self->parent->dialogManager, session, false);
        }
    });
}

QCoro::Task<void> FfiModel::showRelayHintDialog(QUuid session, QString type, QString title, QString text)
{
    const QPointer<FFI> bundle = parent;
    if (!bundle) {
        co_return;
    }
    WindowContext& ctx = bundle->context();
    // The relay tip is appended unless the text contains "10054" or "104".
    const QString hint = text.contains(QLatin1String("10054")) || text.contains(QLatin1String("104"))
                             ? QString()
                             : QStringLiteral("\n\n") + translate(ctx, QStringLiteral("relay_hint_tip"));
    const QString shown = translate(ctx, text) + hint;
    // With end-of-connection notes allowed after peer info, the note dialog replaces the relay
    // hint. The connection is closed only if that dialog was not cancelled.
    if (allowAskForNoteAtEndOfConnection(bundle.data(), false) && pi.isSet) {
        const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(*bundle, type, title, shown);
        if (!cancelled && bundle) {
            sessionWindowServices(bundle->context()).closeConnection(bundle->id);
        }
        co_return;
    }
    const QPointer<FfiModel> self(this);
    const QPointer<OverlayDialogManager> dm(&bundle->dialogManager);
    // Builds button callbacks that reconnect with or without a forced relay. They are guarded so
    // that a late click after teardown does nothing.
    const auto relay = [self, dm, session](bool forceRelay) {
        return [self, dm, session, forceRelay] {
            if (self && dm) {
                self->reconnect(*dm, session, forceRelay);
            }
        };
    };
    const auto closeSession = [dm] {
        if (dm) {
            closeSessionOf(*dm);
        }
    };
    // Button order depends on the type. "relay-hint" shows Close, an outlined relay button, then
    // Retry. The other type shows Close, Retry, then a filled relay button.
    const bool hint1 = type == QLatin1String("relay-hint");
    (void)bundle->dialogManager.show<bool>(
        [&ctx, type, title, shown, relay, closeSession, hint1](const DialogSetState&, const DialogClose<bool>& close,
                                                               QWidget*) -> QWidget* {
            const auto onClose = [closeSession, close] {
                closeSession();
                close();
            };
            const QString green = fixed_colors::css(fixed_colors::kGreen);
            QList<QWidget*> buttons{dialogButton(ctx, QStringLiteral("Close"), onClose, {.isOutline = true})};
            if (hint1) {
                buttons << dialogButton(ctx, QStringLiteral("Connect via relay"), relay(true),
                                        {.isOutline = true,
                                         .style = QStringLiteral("color: %1; border: 1px solid %1;").arg(green)});
            }
            buttons << dialogButton(ctx, QStringLiteral("Retry"), relay(false));
            if (!hint1) {
                buttons << dialogButton(ctx, QStringLiteral("Connect via relay"), relay(true),
                                        {.style = QStringLiteral("background: %1;").arg(green)});
            }
            auto* dialog = new CustomAlertDialog(ctx, {.content = msgboxContent(ctx, type, title, shown),
                                                       .actions = buttons,
                                                       .onCancel = onClose});
            dialog->setMaximumWidth(500);
            return dialog;
        },
        {.tag = sid(session) + QLatin1Char('-') + type});
}

// Shows the waiting dialog only while the first image is still awaited. Its Cancel closes the
// session. The dialog is tagged per session so that cancelMsgBox can remove it.
void FfiModel::showConnectedWaitingForImage(OverlayDialogManager& dialogManager, const QUuid& session,
                                            const QString& type, const QString& title, const QString& text)
{
    if (!waitForFirstImage.value() || !parent) {
        return;
    }
    WindowContext& ctx = dialogManager.context();
    const QPointer<OverlayDialogManager> dm(&dialogManager);
    const auto cancel = [dm] {
        if (dm) {
            closeSessionOf(*dm);
        }
    };
    (void)dialogManager.show<bool>(
        [&ctx, type, title, text, cancel](const DialogSetState&, const DialogClose<bool>&, QWidget*) -> QWidget* {
            auto* dialog = new CustomAlertDialog(
                ctx, {.content = msgboxContent(ctx, type, title, text),
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})},
                      .onCancel = cancel});
            dialog->setMaximumWidth(500);
            return dialog;
        },
        {.tag = sid(session) + QStringLiteral("-waiting-for-image")});
    waitingForImageDialogShown.setValue(true);
    // Replaces any earlier timer, so only the latest dialog's check runs.
    if (waitingForImageTimer) {
        waitingForImageTimer->cancel();
    }
    const QPointer<FfiModel> self(this);
    // After 1.5 seconds, if no image has arrived and texture rendering has not been reported, an
    // empty OS password is sent to the engine.
    waitingForImageTimer = parent->context().clock().singleShot(1500, [self, session] {
        if (self && self->parent && self->waitForFirstImage.value() && !self->useTextureRenderReceived) {
            runDetached(self->parent->context().engine().sessionInputOsPassword(session, QString()),
                        QStringLiteral("Failed to send the OS password: "));
        }
    });
    runDetached(parent->context().engine().sessionOnWaitingForImageDialogShow(session),
                QStringLiteral("Failed to report the waiting dialog: "));
}

// Order: release the mouse, drop any pending monitor restore, ask the engine to reconnect, clear
// permissions, dismiss every dialog, then show a loading dialog whose cancel closes the session.
void FfiModel::reconnect(OverlayDialogManager& dialogManager, const QUuid& session, bool forceRelay)
{
    if (!parent) {
        return;
    }
    leaveRelativeMouseMode();
    _cancelPendingMonitorRestore();
    runDetached(parent->context().engine().sessionReconnect(session, forceRelay), QStringLiteral("Failed to reconnect: "));
    clearPermissions();
    dialogManager.dismissAll();
    const QPointer<OverlayDialogManager> dm(&dialogManager);
    dialogManager.showLoading(translate(dialogManager.context(), QStringLiteral("Connecting...")), [dm] {
        if (dm) {
            closeSessionOf(*dm);
        }
    });
}

// The type defaults to "info". The duration defaults to 2000 ms when missing or null. A value that
// is not a whole number throws, and a negative one is shown as 0. An empty text shows a loading
// toast and skips the error styling.
void FfiModel::handleToast(const QJsonObject& evt)
{
    if (!parent) {
        return;
    }
    WindowContext& ctx = parent->context();
    const QJsonValue typeValue = evt.value(QStringLiteral("type"));
    const QString type = typeValue.isString() ? typeValue.toString() : QStringLiteral("info");
    const QString text = evt.value(QStringLiteral("text")).toString();
    const QJsonValue dur = evt.value(QStringLiteral("dur_msec"));
    const int durationMs = dur.isUndefined() || dur.isNull() ? 2000 : checkedWholeNumber(dur, "dur_msec");
    ToastOptions options;
    options.duration = std::chrono::milliseconds(std::max(durationMs, 0));
    if (text.isEmpty()) {
        options.loading = true;
        showToast(ctx, QString(), options);
        return;
    }
    options.error = type.contains(QLatin1String("error"));
    showToast(ctx, translate(ctx, text), options);
}

void FfiModel::cancelMsgBox(const QJsonObject& evt, const QUuid& session)
{
    if (parent) {
        // Dismisses only the dialog whose tag is this session plus the event's tag. A missing tag
        // targets the tag ending in "-".
        parent->dialogManager.dismissByTag(sid(session) + QLatin1Char('-') + evt.value(QStringLiteral("tag")).toString());
    }
}
