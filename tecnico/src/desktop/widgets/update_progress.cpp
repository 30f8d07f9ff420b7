/*
 * Shows the download of a verified update as a progress bar and carries it on to installation. The
 * constructor registers for the engine's download-new-version event and asks the engine to start
 * the download; the event's id starts a chain of single-shot polls, each reading
 * download-data-<id> synchronously and redrawing the bar. A finished download releases the
 * engine's downloader and opens the install box, whose submit sends update-me. An error, an answer
 * that stops changing or too many unreadable answers stop the poll and open an error dialog with
 * Download, Retry and Close.
 */
#include "desktop/widgets/update_progress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

#include "common/fixed_colors.h"
#include "common/checked_json.h"
#include "common/detached.h"
#include "common/launcher.h"
#include "common/platform_model.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "desktop/widgets/update_flow.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/window_reload.h"

Q_LOGGING_CATEGORY(lcUpdate, "ondaro.update")

namespace {

// Event name and engine key that start the download; the engine answers under it with the id or an
// error.
const QString kDownloadEvent = QStringLiteral("download-new-version");
// Event name and engine key for the install step.
const QString kUpdateMeEvent = QStringLiteral("update-me");
// Tag for the dialog that onError opens.
const QString kErrorTag = QStringLiteral("custom-nocancel-nook-hasclose-Error-Error");

// A byte count: a JSON number without a fraction (sizes pass int's range).
std::optional<qint64> wholeBytes(const QJsonValue& v)
{
    // Any other type is refused, so the string "100" gives nullopt.
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // Above 2^53 a double can no longer hold every integer, so such a size could not be exact;
    // 1048576.0 passes as 1048576, while 12.5, NaN and infinity give nullopt.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0) {
        return std::nullopt;
    }
    return qint64(d);
}

// The final step: the engine installs the downloaded update; its failure comes as an event.
QCoro::Task<void> sendUpdateMe(QPointer<WindowContext> ctx, QString pageLink, QString fileLink)
{
    if (!ctx) {
        co_return;
    }
    qCDebug(lcUpdate) << "Downloaded, update to new version now";
    // Registered before the request is sent, so an error event that arrives while the call is in
    // flight is still caught.
    ctx->platformFFI().registerEventHandler(
        kUpdateMeEvent, kUpdateMeEvent,
        [ctx, pageLink](QJsonObject event) -> QCoro::Task<void> {
            if (!ctx) {
                co_return;
            }
            // Handles one event only: it removes itself before reading the content, and an event
            // without "error" simply ends the wait.
            ctx->platformFFI().unregisterEventHandler(kUpdateMeEvent, kUpdateMeEvent);
            if (event.contains(QStringLiteral("error"))) {
                showUpdateError(*ctx, pageLink, checkedjson::textForm(event.value(QStringLiteral("error"))));
            }
        },
        true);
    try {
        co_await ctx->engine().mainSetCommon(kUpdateMeEvent, fileLink);
    } catch (const std::exception& e) {
        // The window may have closed during the await; in that case nothing is shown.
        if (ctx) {
            // The request failed, so no event will follow; the handler is removed and the failure
            // goes to the common error box.
            ctx->platformFFI().unregisterEventHandler(kUpdateMeEvent, kUpdateMeEvent);
            showUpdateError(*ctx, pageLink, QString::fromUtf8(e.what()));
        }
    }
}

} // namespace

UpdateProgress::UpdateProgress(WindowContext& ctx, QString pageLink, QString fileLink,
                               std::shared_ptr<SimpleWrapper<QString>> downloadIdHolder,
                               std::shared_ptr<SimpleWrapper<std::function<void()>>> cancelHookHolder, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_pageLink(std::move(pageLink))
    , m_fileLink(std::move(fileLink))
    , m_downloadId(std::move(downloadIdHolder))
    , m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("updateProgress"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    m_bar->setObjectName(QStringLiteral("updateProgressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(20);
    // A range of 1000 steps gives tenths of a percent; redraw scales the received share into it.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 5px; background: %1; }"
                                        "QProgressBar::chunk { border-radius: 5px; background: %2; }")
                           .arg(fixed_colors::css(fixed_colors::kGrey300), fixed_colors::css(fixed_colors::kPrimary)));
    layout->addWidget(m_bar);

    QPointer<UpdateProgress> self(this);
    // Cancel in the download dialog calls this hook; the guarded pointer makes a call that comes
    // after the view is destroyed do nothing.
    cancelHookHolder->value = [self] {
        if (self) {
            self->cancelQueryTimer();
        }
    };
    // Registered before the download starts, so the event carrying the id cannot be missed.
    ctx.platformFFI().registerEventHandler(
        kDownloadEvent, kDownloadEvent,
        [self](QJsonObject event) -> QCoro::Task<void> {
            if (self) {
                self->handleDownloadNewVersion(event);
            }
            co_return;
        },
        true);
    // A failed start is only logged, and the view goes on waiting for an event.
    runDetached(ctx.engine().mainSetCommon(kDownloadEvent, m_fileLink), QStringLiteral("Failed to start the download: "));
}

UpdateProgress::~UpdateProgress()
{
    // The poll stops first, so no timer callback runs against a destroyed view.
    cancelQueryTimer();
    m_ctx.platformFFI().unregisterEventHandler(kDownloadEvent, kDownloadEvent);
    // Also drops any install handler still registered under this name.
    m_ctx.platformFFI().unregisterEventHandler(kUpdateMeEvent, kUpdateMeEvent);
}

void UpdateProgress::handleDownloadNewVersion(const QJsonObject& event)
{
    const QJsonValue id = event.value(QStringLiteral("id"));
    // An id means the download has started: it is stored for the poll and for cancelDownload, and
    // the stall clock restarts from now with no earlier answer.
    if (!id.isUndefined()) {
        m_downloadId->value = checkedjson::textForm(id);
        m_lastChangeMs = m_ctx.clock().monotonicMs();
        m_lastAnswer.clear();
        armPoll();
        return;
    }
    const QJsonValue error = event.value(QStringLiteral("error"));
    // Without an "error" field the whole event is shown as compact JSON.
    onError(error.isUndefined() ? QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))
                                : checkedjson::textForm(error));
}

void UpdateProgress::cancelQueryTimer()
{
    // A second call finds no timer and does nothing; resetting the pointer is what tells armPoll's
    // callback that polling has ended.
    if (m_pollTimer) {
        m_pollTimer->cancel();
        m_pollTimer.reset();
    }
}

void UpdateProgress::armPoll()
{
    cancelQueryTimer();
    QPointer<UpdateProgress> self(this);
    // Only one single-shot timer exists at a time, and it is re-armed only after a poll returns,
    // so polls never overlap.
    m_pollTimer = m_ctx.clock().singleShot(kPollMs, [self] {
        if (!self) {
            return;
        }
        self->updateDownloadData();
        // The poll may have ended the view (the boxes close the download dialog).
        if (self && self->m_pollTimer) {
            self->armPoll();
        }
    });
}

void UpdateProgress::updateDownloadData()
{
    const QString id = m_downloadId->value;
    // Blocks until the engine answers with either "error:" and a message or a JSON object.
    const QString answer = m_ctx.engine().mainGetCommonSync(QStringLiteral("download-data-") + id);
    QString error;
    if (answer.startsWith(QLatin1String("error:"))) {
        error = answer.mid(6);
    } else {
        try {
            QJsonParseError parse{};
            const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &parse);
            if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
                throw std::invalid_argument("the answer is not a JSON object: " + answer.toStdString());
            }
            const QJsonObject data = doc.object();
            // A missing or invalid total_size keeps the last good total rather than clearing it.
            if (const std::optional<qint64> total = wholeBytes(data.value(QStringLiteral("total_size")))) {
                m_totalBytes = total;
            }
            const std::optional<qint64> received = wholeBytes(data.value(QStringLiteral("downloaded_size")));
            // downloaded_size and finished must be valid in every answer, or the read counts as
            // failed.
            if (!received) {
                throw std::invalid_argument("downloaded_size is not a whole number");
            }
            m_receivedBytes = *received;
            const QJsonValue finished = data.value(QStringLiteral("finished"));
            if (!finished.isBool()) {
                throw std::invalid_argument("finished is not a boolean");
            }
            m_isFinished = finished.toBool();
            const QJsonValue dataError = data.value(QStringLiteral("error"));
            // A null error field means no error.
            if (!dataError.isUndefined() && !dataError.isNull()) {
                error = checkedjson::textForm(dataError);
            }
        } catch (const std::exception& e) {
            ++m_readFailures;
            const QString failure = QString::fromUtf8(e.what());
            qCDebug(lcUpdate).noquote() << QStringLiteral("Failed to get download data %1, error %2").arg(m_fileLink, failure);
            // Failures are counted over the view's whole life and not reset by a good read;
            // earlier failures are only logged, and the download fails once the count passes
            // kMaxReadFailures.
            if (m_readFailures > kMaxReadFailures) {
                error = failure;
            }
        }
    }
    // An engine that never moves on would be polled forever.
    const qint64 now = m_ctx.clock().monotonicMs();
    // The raw answer text is compared, so a change in any field, even one the bar does not use,
    // resets the stall clock.
    if (answer != m_lastAnswer) {
        m_lastAnswer = answer;
        m_lastChangeMs = now;
    } else if (error.isEmpty() && now - m_lastChangeMs >= kStallMs) {
        error = QStringLiteral("The download made no progress for 5 minutes.");
    }
    if (!error.isEmpty()) {
        onError(error);
        return;
    }
    // Done only when the engine says finished, a total is known and the received count reaches it,
    // for example total 1000, received 1000 and finished true.
    if (m_isFinished && m_totalBytes && m_receivedBytes >= *m_totalBytes) {
        cancelQueryTimer();
        // The engine's downloader is released as soon as the download ends, before the size check.
        runDetached(m_ctx.engine().mainSetCommon(QStringLiteral("remove-downloader"), id),
                    QStringLiteral("Failed to remove the download: "));
        // A finished download of zero bytes is treated as a failure, not installed.
        if (*m_totalBytes == 0) {
            onError(QStringLiteral("The download file size is 0."));
            return;
        }
        redraw();
        updateMsgBox();
        return;
    }
    redraw();
}

void UpdateProgress::redraw()
{
    // Without a total the bar stays empty, and a total of zero shows it full.
    if (!m_totalBytes) {
        m_bar->setValue(0);
    } else if (*m_totalBytes == 0) {
        m_bar->setValue(m_bar->maximum());
    } else {
        // For example 250 of 1000 bytes gives 0.25, which is 250 of the bar's 1000 steps; a count
        // above the total is clamped to full.
        const double part = std::clamp(double(m_receivedBytes) / double(*m_totalBytes), 0.0, 1.0);
        m_bar->setValue(int(std::lround(part * m_bar->maximum())));
    }
}

void UpdateProgress::updateMsgBox()
{
    FFI* global = globalFFI(m_ctx);
    if (!global) {
        return;
    }
    const QString name = appName(m_ctx);
    QPointer<WindowContext> ctx(&m_ctx);
    // Copied out because the submit action runs after this view has been closed.
    const QString pageLink = m_pageLink;
    const QString fileLink = m_fileLink;
    MsgBoxOptions options;
    options.submitTimeout = 5;
    // Submitting starts the install step, and sendUpdateMe checks the window itself.
    options.onSubmit = [ctx, pageLink, fileLink] {
        runDetached(sendUpdateMe(ctx, pageLink, fileLink), QStringLiteral("Failed to update: "));
    };
    // Closes the other dialogs, this view's among them.
    msgBox(global->sessionId(), QStringLiteral("custom-nocancel"), QStringLiteral("{%1} Update").arg(name),
           QStringLiteral("{%1}-to-update-tip").arg(name), QString(), global->dialogManager, options);
}

void UpdateProgress::onError(const QString& error)
{
    // The poll stops first, so no further read can raise a second error box.
    cancelQueryTimer();
    qCDebug(lcUpdate).noquote() << QStringLiteral("Download new version error: ") + error;
    FFI* global = globalFFI(m_ctx);
    if (!global) {
        return;
    }
    WindowContext& ctx = m_ctx;
    QPointer<WindowContext> guard(&ctx);
    // The dialog manager is guarded too, since a button may be pressed after it is gone.
    QPointer<OverlayDialogManager> dm(&global->dialogManager);
    const QString pageLink = m_pageLink;
    const auto closeAll = [dm] {
        if (dm) {
            dm->dismissAll();
        }
    };
    // Opens the release page for a manual download, then closes every dialog.
    const auto download = [guard, pageLink, closeAll] {
        if (guard) {
            openWebLink(*guard, pageLink);
        }
        closeAll();
    };
    // Closes every dialog, then runs handleUpdate again with the same release address, starting
    // from a new verification.
    const auto retry = [guard, pageLink, closeAll] {
        closeAll();
        if (guard) {
            runDetached(handleUpdate(*guard, pageLink), QStringLiteral("Failed to update: "));
        }
    };
    // Closes the download dialog and with it this view.
    global->dialogManager.dismissAll();
    (void)global->dialogManager.show<bool>(
        [&ctx, download, retry, closeAll](const DialogSetState&, const DialogClose<bool>&, QWidget*) -> QWidget* {
            // Each button closes through dismissAll rather than the dialog's close, and there is
            // no onCancel, so only a button ends this dialog.
            auto* dialog = new CustomAlertDialog(
                ctx, {.content = msgboxContent(ctx, QStringLiteral("custom-nocancel-nook-hasclose"), QStringLiteral("Error"),
                                               QStringLiteral("download-new-version-failed-tip")),
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Download"), download),
                                                 dialogButton(ctx, QStringLiteral("Retry"), retry),
                                                 dialogButton(ctx, QStringLiteral("Close"), closeAll)}});
            dialog->setMaximumWidth(500);
            return dialog;
        },
        {.tag = kErrorTag});
}
