/*
 * Ties one session's file-transfer model to engine events. The constructor builds the shared
 * fetcher and job controller and the local and remote pane controllers, each pane reaching the
 * other's directory data through a callback. Events arriving from the engine are routed here:
 * listings and empty-directory answers go to the fetcher, progress and errors to both the fetcher
 * and the job controller, and overwrite conflicts are queued on the event loop and later answered
 * via a dialog. Every coroutine keeps a QPointer to itself and returns after each await once the
 * model is gone.
 */
#include "models/file_model/file_model.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <stdexcept>

#include "common/outside_text.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/file_model/event_values.h"

Q_LOGGING_CATEGORY(lcFileModel, "ondaro.files.model")

using namespace eventvalues;

namespace {

QString eventText(const QJsonObject& evt)
{
    // Compact JSON text of an event, used only in log messages.
    return QString::fromUtf8(QJsonDocument(evt).toJson(QJsonDocument::Compact));
}

std::optional<QString> textOf(const QJsonObject& evt, const char* key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    // An absent key gives std::nullopt, which the fetcher treats as an incomplete event; a present
    // one, even null, gives its textForm text.
    return v.isUndefined() ? std::nullopt : std::optional<QString>(textForm(v));
}

WindowContext& contextOf(FFI* parent)
{
    return parent->context();
}

} // namespace

FileModel::FileModel(FFI* parent)
    : parent(parent)
    , getSessionID([this]() -> QUuid {
        // Throws instead of returning an empty id, so reads started after the session went away
        // fail through their own error paths.
        if (!this->parent) {
            throw std::runtime_error("The session is gone");
        }
        return this->parent->sessionId();
    })
    , getDialogManager([this]() -> OverlayDialogManager* {
        // Null once the session is gone; the job controller is handed this callback instead of the
        // manager itself.
        return this->parent ? &this->parent->dialogManager : nullptr;
    })
    , fileFetcher(contextOf(parent), getSessionID)
    , jobController(contextOf(parent), getSessionID, getDialogManager)
    , localController(contextOf(parent), fileFetcher, [this] { return remoteController.directoryData(); }, getSessionID,
                      true, jobController, parent)
    , remoteController(contextOf(parent), fileFetcher, [this] { return localController.directoryData(); },
                       getSessionID, false, jobController, parent)
    , evtLoop(contextOf(parent))
{
}

FileModel::~FileModel() = default;

QCoro::Task<void> FileModel::onReady()
{
    const QPointer<FileModel> self(this);
    // Cancels remote reads left from a previous remote session before either pane starts reading
    // again.
    fileFetcher.beginRemoteSession();
    evtLoop.onReady();
    // Local first, then remote; the check between them stops the second call once the model was
    // destroyed during the first.
    co_await localController.onReady();
    if (!self) {
        co_return;
    }
    co_await remoteController.onReady();
}

QCoro::Task<void> FileModel::close()
{
    const QPointer<FileModel> self(this);
    // The event loop is closed first so no queued conflict event raises a dialog while the panes
    // close, and open dialogs are dismissed with it.
    evtLoop.close();
    if (parent) {
        parent->dialogManager.dismissAll();
    }
    co_await localController.close();
    if (!self) {
        co_return;
    }
    co_await remoteController.close();
}

QCoro::Task<void> FileModel::refreshAll()
{
    const QPointer<FileModel> self(this);
    co_await localController.refresh();
    if (!self) {
        co_return;
    }
    co_await remoteController.refresh();
}

void FileModel::receiveFileDir(const QJsonObject& evt)
{
    const std::optional<QString> isLocal = textOf(evt, "is_local");
    // A remote listing is shown to the remote controller's initDirAndHome before the fetcher
    // completes any read with it.
    if (isLocal == QStringLiteral("false")) {
        remoteController.initDirAndHome(evt);
    }
    fileFetcher.tryCompleteTask(textOf(evt, "value"), isLocal);
}

void FileModel::receiveEmptyDirs(const QJsonObject& evt)
{
    fileFetcher.tryCompleteEmptyDirsTask(textOf(evt, "value"), textOf(evt, "is_local"));
}

void FileModel::onJobProgress(const QJsonObject& evt)
{
    // Any event with an id renews the time-out of a removal read with that id; other ids are
    // ignored by the fetcher. The job controller sees every progress event.
    if (const auto id = intOf(evt, "id")) {
        fileFetcher.noteProgress(int(*id));
    }
    jobController.tryUpdateJobProgress(evt);
}

void FileModel::handleJobError(const QJsonObject& evt)
{
    if (const auto id = intOf(evt, "id")) {
        const QString err = textOf(evt, "err").value_or(QStringLiteral("Unknown error"));
        // Id 0 names no job, so it can only fail the single pending remote read; an event without
        // an id leaves the fetcher alone and goes only to the job controller.
        if (*id != 0) {
            fileFetcher.tryCompleteRecursiveTaskWithError(int(*id), err);
        } else {
            fileFetcher.tryCompleteRemoteTaskWithError(err);
        }
    }
    jobController.jobError(evt);
}

void FileModel::postOverrideFileConfirm(const QJsonObject& evt)
{
    const auto id = intOf(evt, "id");
    // A confirm for a job with no open transfer conflict is stale and only logged; the rest wait
    // in the event loop, which later calls overrideFileConfirm.
    if (id && jobController.hasTransferConflictJob(int(*id))) {
        evtLoop.pushEvent(std::make_shared<_FileDialogEvent>(QPointer<FileDialogTarget>(this), FileDialogType::overwrite, evt));
        return;
    }
    qCDebug(lcFileModel).noquote() << "Ignore stale override confirm event: " + eventText(evt);
}

QCoro::Task<void> FileModel::overrideFileConfirm(QJsonObject evt, std::optional<bool> overrideConfirm, bool skip)
{
    const int id = int(intOf(evt, "id").value_or(0));
    // A missing id becomes 0 and is ignored like an inactive job.
    if (id == 0 || !jobController.hasTransferConflictJob(id)) {
        qCDebug(lcFileModel).noquote() << "Ignore override confirm for inactive job: " + eventText(evt);
        co_return;
    }
    const QPointer<FileModel> self(this);
    std::optional<bool> answer = overrideConfirm;
    // An answer given by the caller, or skip, bypasses the dialog.
    if (!answer && !skip) {
        answer = co_await showFileConfirmDialog(translate(jobController.context(), QStringLiteral("Overwrite")),
                                                textForm(evt.value(QLatin1String("read_path"))), true,
                                                textForm(evt.value(QLatin1String("is_identical"))) ==
                                                    QLatin1String("true"));
        if (!self) {
            co_return;
        }
    }
    // Checked again because the job may have ended while the dialog was open.
    if (!jobController.hasTransferConflictJob(id)) {
        qCDebug(lcFileModel).noquote() << "Ignore override confirm result for inactive job: " + eventText(evt);
        co_return;
    }
    // Cancel ends the whole conflict batch. Anything else, OK or no answer, is sent to the engine,
    // and only OK overwrites.
    if (answer == false) {
        co_await jobController.cancelTransferConflictBatch(id);
        if (!self) {
            co_return;
        }
    } else {
        const bool needOverride = answer == true;
        if (rememberConflictChoice) {
            // Example: Skip with the checkbox on gives needOverride false, so the batch remembers
            // no answer, the event loop skips later conflicts, and overrideConfirm is reset to
            // nullopt below.
            jobController.rememberTransferConflictBatch(id, answer);
            evtLoop.skip = !needOverride;
        }
        WindowContext& ctx = jobController.context();
        co_await ctx.engine().sessionSetConfirmOverrideFile(
            sessionId(), id, int(intOf(evt, "file_num").value_or(0)), needOverride, rememberConflictChoice,
            textForm(evt.value(QLatin1String("is_upload"))) == QLatin1String("true"));
        if (!self) {
            co_return;
        }
    }
    if (rememberConflictChoice) {
        evtLoop.overrideConfirm = answer;
    }
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content, bool showCheckbox,
                                                                 bool isIdentical)
{
    // Cleared on every dialog, so the checkbox starts unchecked and a choice to remember lasts
    // only for the dialog it was made in.
    rememberConflictChoice = false;
    if (!parent) {
        co_return std::nullopt;
    }
    WindowContext& ctx = parent->context();
    const QPointer<FileModel> self(this);
    // The builder keeps the model only through a QPointer, so a toggle after the model is
    // destroyed writes nothing.
    const DialogBuilder<bool> builder = [&ctx, self, title, content, showCheckbox, isIdentical](
                                            const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        auto* titleRow = new QWidget;
        auto* tl = new QHBoxLayout(titleRow);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(10);
        auto* icon = new QLabel(titleRow);
        icon->setObjectName(QStringLiteral("warningIcon"));
        // A red warning icon, 28 pixels, drawn at the title row's device pixel ratio.
        icon->setPixmap(app_icons::pixmap(QStringLiteral("warning"), QColor(Qt::red), 28, titleRow->devicePixelRatioF()));
        tl->addWidget(icon);
        tl->addWidget(plainLabel(title, titleRow));
        tl->addStretch(1);

        auto* body = new QWidget;
        body->setMinimumWidth(400);
        body->setMaximumWidth(400);
        body->setMinimumHeight(100);
        auto* bl = new QVBoxLayout(body);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        auto* question = new QLabel(translate(ctx, QStringLiteral("This file exists, skip or overwrite this file?")), body);
        question->setStyleSheet(QStringLiteral("font-weight: bold;"));
        question->setWordWrap(true);
        bl->addWidget(question);
        bl->addSpacing(5);
        // The path comes from the peer: shown as plain text.
        auto* path = outsideLabel(content, body);
        path->setObjectName(QStringLiteral("overwritePath"));
        path->setWordWrap(true);
        bl->addWidget(path);
        if (isIdentical) {
            bl->addSpacing(12);
            auto* tip = new QLabel(translate(ctx, QStringLiteral("identical_file_tip")), body);
            tip->setObjectName(QStringLiteral("identicalTip"));
            tip->setStyleSheet(QStringLiteral("font-weight: 500;"));
            tip->setWordWrap(true);
            bl->addWidget(tip);
        }
        if (showCheckbox) {
            auto* box = new QCheckBox(translate(ctx, QStringLiteral("Do this for all conflicts")), body);
            box->setObjectName(QStringLiteral("forAllConflicts"));
            box->setChecked(self && self->rememberConflictChoice);
            // The box updates rememberConflictChoice on every toggle, so the value the model reads
            // is the box's state when the dialog closes.
            QObject::connect(box, &QCheckBox::toggled, box, [self](bool on) {
                if (self) {
                    self->rememberConflictChoice = on;
                }
            });
            bl->addWidget(box);
        }

        // OK and Enter give true; Cancel and dismissal give false. Skip closes through
        // close.asAction() without passing a value.
        auto overwrite = [close] { close(true); };
        auto cancel = [close] { close(false); };
        auto skip = close.asAction();
        const QColor iconColor = QColor(Qt::gray);
        return new CustomAlertDialog(
            ctx, {.title = titleRow,
                  .content = body,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel,
                                                          {.icon = QIcon(app_icons::pixmap(QStringLiteral("close"), iconColor, 16)),
                                                           .isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("Skip"), skip,
                                                          {.icon = QIcon(app_icons::pixmap(QStringLiteral("arrow_right"), iconColor, 16)),
                                                           .isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("OK"), overwrite,
                                                          {.icon = QIcon(app_icons::pixmap(QStringLiteral("check_circle"), Qt::white, 16))})},
                  .onSubmit = overwrite,
                  .onCancel = cancel});
    };
    std::optional<bool> answer;
    try {
        answer = co_await parent->dialogManager.show<bool>(builder);
    } catch (const DialogError& e) {
        qCWarning(lcFileModel).noquote() << "Failed to show the overwrite dialog: " + QString::fromUtf8(e.what());
    }
    co_return std::optional<bool>(answer);
}
