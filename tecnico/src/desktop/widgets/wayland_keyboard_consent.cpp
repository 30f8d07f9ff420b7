/*
 * Shows a warning before keyboard input goes to a Wayland peer and records consent at two levels:
 * a per-connection set of session ids held in the window context's object registry and, when the
 * user ticks the remember box, a peer option written through the engine. The dialog builder reads
 * a shared ConsentState each time it runs, so the checkbox value and the busy flag survive
 * rebuilds. OK starts enableAndContinue detached; it runs the caller's continuation first, then
 * the optional store, then marks the session and closes the dialog. forgetWaylandKeyboardChoice
 * undoes both levels.
 */
#include "desktop/widgets/wayland_keyboard_consent.h"

#include <QCheckBox>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <memory>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

#ifndef ONDARO_WAYLAND_KEYBOARD_URL
#define ONDARO_WAYLAND_KEYBOARD_URL ""
#endif

Q_LOGGING_CATEGORY(lcWaylandConsent, "ondaro.session.wayland")

namespace {

// Peer option written true when consent is remembered and false when it is forgotten.
const QString kAllowOption = QStringLiteral("allow-wayland-keyboard");

// A QObject holder, so the set can be handed to the context's object registry.
class SuppressedConnections final : public QObject {
public:
    QSet<QString> ids;
};

// Returns one set per context: the first call creates the holder and gives it to the registry, and
// later calls find that same object, so is/set/clear all work on the same ids.
QSet<QString>& suppressed(WindowContext& ctx)
{
    if (auto* held = ctx.registry().find<SuppressedConnections>()) {
        return held->ids;
    }
    return ctx.registry().adopt(std::make_unique<SuppressedConnections>())->ids;
}

// Shared by the builder, the button lambdas and the detached tasks; busy blocks a second OK and
// disables the controls while the continuation runs, closed stops further rebuilds and closes, and
// setState/close come from the latest builder call.
struct ConsentState {
    bool remember = false;
    bool busy = false;
    bool closed = false;
    DialogSetState setState;
    DialogClose<bool> close;
};

// Asks for a rebuild through the dialog's setState callback; it does nothing before the builder
// has run or after close, and a throwing rebuild is only logged.
void rebuild(const std::shared_ptr<ConsentState>& s)
{
    if (s->closed || !s->setState) {
        return;
    }
    try {
        s->setState({});
    } catch (const std::exception& e) {
        qCDebug(lcWaylandConsent).noquote() << "Failed to rebuild the Wayland keyboard dialog: " + QString::fromUtf8(e.what());
    }
}

// Close may be reached from cancel, from a finished OK, or after the manager's show returns; only
// the first call goes through.
void closeOnce(const std::shared_ptr<ConsentState>& s)
{
    if (s->closed) {
        return;
    }
    s->closed = true;
    s->close();
}

// Order: set busy and rebuild so the controls disable, await the continuation, store the
// remembered choice, then suppress and close. If the continuation throws, busy is cleared and the
// dialog stays open so the user can retry or cancel.
QCoro::Task<void> enableAndContinue(std::shared_ptr<ConsentState> s, QPointer<WindowContext> ctx, QString sessionId,
                                    QString peerId, std::function<QCoro::Task<void>()> continuation)
{
    if (s->busy || s->closed) {
        co_return;
    }
    s->busy = true;
    rebuild(s);
    try {
        co_await continuation();
    } catch (const std::exception& e) {
        qCWarning(lcWaylandConsent).noquote()
            << "Failed to enable Wayland keyboard input consent: " + QString::fromUtf8(e.what());
        s->busy = false;
        rebuild(s);
        co_return;
    }
    // The context can be destroyed while the continuation is awaited; nothing after this point may
    // touch it then.
    if (!ctx) {
        co_return;
    }
    // A failed store still counts as consent for this connection; it only adds a "Failed" toast
    // after the dialog closes.
    bool storeFailed = false;
    if (s->remember) {
        try {
            co_await ctx->engine().mainSetPeerOption(peerId, kAllowOption, bool2option(*ctx, kAllowOption, true));
        } catch (const std::exception& e) {
            qCWarning(lcWaylandConsent).noquote()
                << "Failed to persist Wayland keyboard input consent: " + QString::fromUtf8(e.what());
            storeFailed = true;
        }
        // Checked again because the store is another await.
        if (!ctx) {
            co_return;
        }
    }
    setWaylandKeyboardPromptSuppressedForConnection(*ctx, sessionId);
    closeOnce(s);
    if (storeFailed) {
        showToast(*ctx, translate(*ctx, QStringLiteral("Failed")));
    }
}

} // namespace

bool isWaylandKeyboardPromptSuppressedForConnection(WindowContext& ctx, const QString& sessionId)
{
    return suppressed(ctx).contains(sessionId);
}

void setWaylandKeyboardPromptSuppressedForConnection(WindowContext& ctx, const QString& sessionId)
{
    suppressed(ctx).insert(sessionId);
}

void clearWaylandKeyboardPromptSuppressedForConnection(WindowContext& ctx, const QString& sessionId)
{
    suppressed(ctx).remove(sessionId);
}

// Example: waylandPeer true, consentStored false and a session id not yet in the set gives true;
// once OK has succeeded for that session, the set holds it and the result is false.
bool shouldShowWaylandKeyboardPrompt(WindowContext& ctx, bool consentStored, const QString& sessionId,
                                     bool waylandPeer)
{
    return waylandPeer && !consentStored && !isWaylandKeyboardPromptSuppressedForConnection(ctx, sessionId);
}

bool openWaylandKeyboardIssueUrl(WindowContext& ctx)
{
    return openWebLink(ctx, QStringLiteral(ONDARO_WAYLAND_KEYBOARD_URL));
}

void showWaylandKeyboardInputWarningDialog(const QString& sessionId, FFI& ffi, const QString& peerId,
                                           std::function<QCoro::Task<void>()> continuation)
{
    auto state = std::make_shared<ConsentState>();
    WindowContext* ctx = &ffi.context();
    // The dialog's lambdas can outlive the window context, so each checks this guard before use.
    QPointer<WindowContext> guard(ctx);
    // Each builder call stores the newest setState and close, then makes fresh widgets whose
    // checked and enabled states are copied from the shared state.
    DialogBuilder<bool> build = [state, ctx, guard, sessionId, peerId, continuation](
                                    const DialogSetState& setState, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        state->setState = setState;
        state->close = close;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(msgboxContent(*ctx, QString(), QStringLiteral("wayland-keyboard-input-disabled-tip"),
                                        QStringLiteral("wayland-keyboard-input-consent-tip")));
        auto* why = new QPushButton(translate(*ctx, QStringLiteral("Why this happens")), content);
        why->setObjectName(QStringLiteral("waylandWhy"));
        why->setFlat(true);
        why->setCursor(Qt::PointingHandCursor);
        why->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; }")
            .arg(fixed_colors::css(fixed_colors::kAccent)));
        why->setEnabled(!state->busy);
        QObject::connect(why, &QPushButton::clicked, why, [guard] {
            if (!guard) {
                return;
            }
            try {
                if (!openWaylandKeyboardIssueUrl(*guard)) {
                    qCDebug(lcWaylandConsent) << "Failed to open Wayland keyboard issue URL";
                }
            } catch (const std::exception& e) {
                qCDebug(lcWaylandConsent).noquote()
                    << "Failed to open Wayland keyboard issue URL: " + QString::fromUtf8(e.what());
            }
        });
        layout->addWidget(why, 0, Qt::AlignLeft);
        auto* remember = new QCheckBox(translate(*ctx, QStringLiteral("remember-wayland-keyboard-choice-tip")), content);
        remember->setObjectName(QStringLiteral("waylandRemember"));
        remember->setChecked(state->remember);
        remember->setEnabled(!state->busy);
        // The value goes into the shared state before rebuilding so the rebuilt checkbox keeps it.
        QObject::connect(remember, &QCheckBox::toggled, remember, [state](bool on) {
            state->remember = on;
            rebuild(state);
        });
        layout->addWidget(remember);
        // Used by both the OK button and the dialog's onSubmit; the guard keeps a second trigger
        // from starting another task while one is running or after close.
        const auto ok = [state, guard, sessionId, peerId, continuation] {
            if (state->busy || state->closed) {
                return;
            }
            runDetached(enableAndContinue(state, guard, sessionId, peerId, continuation),
                        QStringLiteral("Failed to continue after the Wayland keyboard consent: "));
        };
        // Ignored while busy, so the dialog cannot be closed under a running continuation.
        const auto cancel = [state] {
            if (!state->busy) {
                closeOnce(state);
            }
        };
        QPushButton* cancelButton = dialogButton(*ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true});
        QPushButton* okButton = dialogButton(*ctx, QStringLiteral("OK"), ok);
        cancelButton->setEnabled(!state->busy);
        okButton->setEnabled(!state->busy);
        auto* dialog = new CustomAlertDialog(*ctx, {.content = content,
                                                    .actions = QList<QWidget*>{cancelButton, okButton},
                                                    .onSubmit = ok,
                                                    .onCancel = cancel});
        dialog->setObjectName(QStringLiteral("waylandKeyboardConsent"));
        return dialog;
    };
    // The dialog manager is held by QPointer and checked before use; once show returns the dialog
    // is gone, so closed is set and later rebuild or close calls do nothing.
    runDetached(
        [](QPointer<OverlayDialogManager> dm, DialogBuilder<bool> build, std::shared_ptr<ConsentState> state)
            -> QCoro::Task<void> {
            if (!dm) {
                co_return;
            }
            co_await dm->show<bool>(std::move(build), {.tag = QStringLiteral("wayland-keyboard-consent")});
            state->closed = true;
        }(&ffi.dialogManager, std::move(build), state),
        QStringLiteral("Failed to show the Wayland keyboard dialog: "));
}

// The context must be valid when called; a failed write is logged, but the connection's
// suppression is still cleared and the toast then reports "Failed".
QCoro::Task<void> forgetWaylandKeyboardChoice(WindowContext* ctx, QString peerId, QString sessionId)
{
    QPointer<WindowContext> guard(ctx);
    bool ok = true;
    try {
        co_await ctx->engine().mainSetPeerOption(peerId, kAllowOption, bool2option(*ctx, kAllowOption, false));
    } catch (const std::exception& e) {
        qCWarning(lcWaylandConsent).noquote()
            << "Failed to clear persisted Wayland keyboard permission: " + QString::fromUtf8(e.what());
        ok = false;
    }
    // The context may have been destroyed while the option was written.
    if (!guard) {
        co_return;
    }
    clearWaylandKeyboardPromptSuppressedForConnection(*ctx, sessionId);
    showToast(*ctx, translate(*ctx, ok ? QStringLiteral("Successful") : QStringLiteral("Failed")));
}
