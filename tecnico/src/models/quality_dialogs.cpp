// A session's custom image quality and trackpad speed dialogs.
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/formatting.h"
#include "common/shared_state.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/setting_widgets.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_dialog_parts.h"
#include "models/session_dialogs.h"

using namespace session_dialogs;

namespace {

// Shared by the sliders' callbacks and the close button; the Sent flags record which values the
// engine has received during this dialog.
struct QualityState {
    QUuid sessionId;
    // Defaults used when the session's stored values are missing or out of range.
    int initialQuality = 50;
    int initialFps = 30;
    bool qualitySent = false;
    bool fpsSent = false;
    // A hidden frame rate is never sent; hidden more-quality narrows the accepted initial quality
    // to 100.
    bool hideFps = false;
    bool hideMoreQuality = false;
};

// The first change sends both values, later ones only the changed one; the frame rate never
// while its control is hidden.
QCoro::Task<void> setCustomValues(WindowContext* ctx, std::shared_ptr<QualityState> s, std::optional<double> quality,
                                  std::optional<double> fps)
{
    qCDebug(lcSessionDialogs).noquote() << "setCustomValues quality:"
                                        << (quality ? QString::number(*quality) : QStringLiteral("null"))
                                        << ", fps:" << (fps ? QString::number(*fps) : QStringLiteral("null"));
    talvoren::TalvorenImpl& engine = ctx->engine();
    // Each flag is set before awaiting, so a second call started during the wait does not resend
    // the initial value.
    if (quality) {
        s->qualitySent = true;
        co_await engine.sessionSetCustomImageQuality(s->sessionId, int(*quality));
    }
    if (fps) {
        s->fpsSent = true;
        co_await engine.sessionSetCustomFps(s->sessionId, int(*fps));
    }
    // Sends initial values the user never changed: a first quality change to 70 also sends the
    // stored fps, and Close with no change sends both initial values.
    if (!s->qualitySent) {
        s->qualitySent = true;
        co_await engine.sessionSetCustomImageQuality(s->sessionId, s->initialQuality);
    }
    if (!s->hideFps && !s->fpsSent) {
        s->fpsSent = true;
        co_await engine.sessionSetCustomFps(s->sessionId, s->initialFps);
    }
}

} // namespace

QCoro::Task<void> customImageQualityDialog(QUuid sessionId, QString peerId, FFI& ffi)
{
    const QPointer<FFI> bundle(&ffi);
    WindowContext* ctx = &ffi.context();
    talvoren::TalvorenImpl& engine = ctx->engine();
    auto s = std::make_shared<QualityState>();
    s->sessionId = sessionId;
    const ConnectionType* connType = ctx->registry().find<ConnectionType>(ConnectionTypeState::tag(peerId));
    // knownDirect needs a ConnectionType entry for the peer with an empty direct value; with no
    // entry it is false.
    const bool knownDirect = connType && connType->direct.value().isEmpty();
    const QString version = ffi.ffiModel.pi.version;
    // On a public server without knownDirect both controls are hidden. Otherwise a peer version
    // below 1.2.0 hides the frame rate, and one below 1.2.2 hides the wider quality range.
    const bool publicWithoutDirect1 = (co_await engine.mainIsUsingPublicServer()) && !knownDirect;
    s->hideFps = publicWithoutDirect1 || versionCmp(*ctx, version, QStringLiteral("1.2.0")) < 0;
    const bool publicWithoutDirect2 = (co_await engine.mainIsUsingPublicServer()) && !knownDirect;
    s->hideMoreQuality = publicWithoutDirect2 || versionCmp(*ctx, version, QStringLiteral("1.2.2")) < 0;

    // The first element is the quality; a missing or empty answer keeps 50.
    const std::optional<QList<int>> qualities = co_await engine.sessionGetCustomImageQuality(sessionId);
    if (qualities && !qualities->isEmpty()) {
        s->initialQuality = qualities->first();
    }
    // Accepted range is 10 to 100, or up to 2000 when more quality is shown: 500 becomes 50 when
    // hidden but is kept when shown.
    if (s->initialQuality < 10 || s->initialQuality > (s->hideMoreQuality ? 100 : 2000)) {
        s->initialQuality = 50;
    }
    const std::optional<QString> fpsText = co_await engine.sessionGetOption(sessionId, QStringLiteral("custom-fps"));
    bool fpsOk = false;
    const double fps = fpsText.value_or(QString()).toDouble(&fpsOk);
    // Text that is not a finite number in 5 to 120 falls back to 30; 60.7 becomes 60.
    s->initialFps = fpsOk && std::isfinite(fps) && fps >= 5 && fps <= 120 ? int(fps) : 30;
    // The FFI bundle can go away during the awaits above; then no dialog is shown.
    if (!bundle) {
        co_return;
    }

    // Each slider change starts its own setCustomValues without waiting for earlier ones.
    const auto send = [ctx, s](std::optional<double> quality, std::optional<double> fpsValue) {
        runDetached(setCustomValues(ctx, s, quality, fpsValue), QStringLiteral("Failed to set the custom quality: "));
    };
    QWidget* content = customImageQualityWidget(
        *ctx, s->initialQuality, s->initialFps, [send](double q) { send(q, std::nullopt); },
        [send](double f) { send(std::nullopt, f); }, !s->hideFps, !s->hideMoreQuality);
    const QPointer<OverlayDialogManager> dm(&ffi.dialogManager);
    // Close first sends any value still unsent, then dismisses every dialog of the manager if it
    // still exists.
    QPushButton* close = dialogButton(*ctx, QStringLiteral("Close"), [ctx, s, dm] {
        runDetached(
            [](WindowContext* c, std::shared_ptr<QualityState> st, QPointer<OverlayDialogManager> m) -> QCoro::Task<void> {
                co_await setCustomValues(c, st, std::nullopt, std::nullopt);
                if (m) {
                    m->dismissAll();
                }
            }(ctx, s, dm),
            QStringLiteral("Failed to set the custom quality: "));
    });
    close->setObjectName(QStringLiteral("closeButton"));
    msgBoxCommon(ffi.dialogManager, QStringLiteral("Custom Image Quality"), content, {close});
}

void trackpadSpeedDialog(const QUuid& sessionId, FFI& ffi)
{
    // Shared by the builder's callbacks; saving blocks re-entry and disables both buttons while
    // the engine call runs.
    struct State {
        int initial = 100;
        std::shared_ptr<SimpleWrapper<int>> holder;
        QString text;
        bool saving = false;
        QList<QPointer<QWidget>> buttons;

        void showSaving()
        {
            for (const QPointer<QWidget>& b : buttons) {
                if (b) {
                    b->setEnabled(!saving);
                }
            }
        }
    };
    auto s = std::make_shared<State>();
    s->initial = ffi.inputModel.trackpadSpeed;
    s->holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{s->initial});
    s->text = QString::number(s->initial);
    WindowContext* ctx = &ffi.context();
    const QPointer<FFI> bundle(&ffi);
    (void)ffi.dialogManager.show<bool>(
        [ctx, sessionId, bundle, s](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            const auto submit = [ctx, sessionId, bundle, s, close](std::optional<QString> fieldText) {
                // A second OK or Enter during a save is ignored.
                if (s->saving) {
                    return;
                }
                // OK passes nullopt and uses the last text the field reported; Enter passes the
                // field's own text.
                s->text = fieldText.value_or(s->text);
                bool ok = false;
                const QString text = s->text;
                const int value = text.toInt(&ok, 10);
                // Only ASCII digits pass, so a sign, spaces or non-ASCII digits are rejected even
                // where toInt would parse them.
                const bool wholeDecimal = ok && !text.isEmpty() &&
                                          std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
                // Out-of-range or non-decimal input shows an error toast naming the range and
                // keeps the dialog open.
                if (!wholeDecimal || value < TrackpadSpeedWidget::kMin || value > TrackpadSpeedWidget::kMax) {
                    showToast(*ctx,
                              translate(*ctx, QStringLiteral("Invalid format")) + QStringLiteral(": ") +
                                  QString::number(TrackpadSpeedWidget::kMin) + QLatin1Char('-') +
                                  QString::number(TrackpadSpeedWidget::kMax),
                              ToastOptions{.error = true});
                    return;
                }
                s->saving = true;
                s->showSaving();
                runDetached(
                    [](WindowContext* c, QUuid id, QPointer<FFI> b, std::shared_ptr<State> st, DialogClose<bool> cl,
                       int speed) -> QCoro::Task<void> {
                        try {
                            // An unchanged value skips the engine and just closes.
                            if (speed != st->initial) {
                                co_await c->engine().sessionSetTrackpadSpeed(id, speed);
                                if (b) {
                                    // The input model's speed is refreshed only if the bundle
                                    // still exists.
                                    co_await b->inputModel.updateTrackpadSpeed();
                                }
                            }
                            cl(true);
                        } catch (const std::exception& e) {
                            qCDebug(lcSessionDialogs).noquote() << "Failed to save trackpad speed: " << e.what();
                            showToast(*c, translate(*c, QStringLiteral("Failed")), ToastOptions{.error = true});
                            st->saving = false;
                            st->showSaving();
                        }
                    }(ctx, sessionId, bundle, s, close, value),
                    QStringLiteral("Failed to save trackpad speed: "));
            };
            auto* widget = new TrackpadSpeedWidget(
                *ctx, s->holder,
                {.onTextChanged = [s](const QString& text) { s->text = text; },
                 .onSubmitted = [submit](const QString& text) { submit(text); }});
            const auto cancel = [s, close] {
                // Cancel is ignored while a save runs.
                if (!s->saving) {
                    close();
                }
            };
            QPushButton* cancelButton = dialogButton(*ctx, QStringLiteral("Cancel"), cancel,
                                                     {.icon = dialogIcon(QStringLiteral("close")), .isOutline = true});
            QPushButton* okButton = dialogButton(*ctx, QStringLiteral("OK"), [submit] { submit(std::nullopt); },
                                                 {.icon = dialogIcon(QStringLiteral("check_circle"))});
            // Buttons are held as QPointers, so showSaving skips any that are already destroyed.
            s->buttons = {cancelButton, okButton};
            s->showSaving();
            return new CustomAlertDialog(*ctx, {.title = titleRow(*ctx, QString(), QStringLiteral("Trackpad speed")),
                                                .content = widget,
                                                .actions = QList<QWidget*>{cancelButton, okButton},
                                                .onSubmit = [submit] { submit(std::nullopt); },
                                                .onCancel = cancel});
        });
}
