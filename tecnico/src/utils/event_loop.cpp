/*
 * Carries one overwrite decision across the file-confirm events of a transfer batch. Before each
 * event, onPreConsume finds the job's batch and resets the decision when the batch changes, unless
 * the batch is the remembered one. It then stamps the decision onto the event, and the callback
 * from findCallback later hands it to the file model. onEventsClear forgets the batch and the
 * decision.
 */
#include "utils/event_loop.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEventLoop, "ondaro.files.events")

namespace {

QString optionalText(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString optionalText(const std::optional<bool>& v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

} // namespace

_FileDialogEvent::Callback _FileDialogEvent::findCallback(FileDialogType)
{
    if (!fileModel) {
        return {};
    }
    // Copies are captured rather than the event, so the callback uses the values stamped at
    // pre-consume time. It skips the call if the model is gone.
    QPointer<FileDialogTarget> target = fileModel;
    const std::optional<bool> decision = overrideConfirm;
    const bool skipIt = skip;
    return [target, decision, skipIt](QJsonObject evt) -> QCoro::Task<void> {
        if (target) {
            co_await target->overrideFileConfirm(std::move(evt), decision, skipIt);
        }
    };
}

QCoro::Task<void> FileDialogEventLoop::onPreConsume(EventRef base)
{
    // Assumes this loop only ever holds _FileDialogEvent objects.
    auto* event = static_cast<_FileDialogEvent*>(base.get());
    FileDialogTarget* model = event->fileModel.data();
    const QJsonValue rawId = event->data.value(QLatin1String("id"));
    bool isNumber = false;
    // The id may arrive as text or as a number, so "12" and 12 both give 12. Anything else gives
    // an empty text that fails toInt and leaves the batch empty.
    const QString idText = rawId.isString() ? rawId.toString() : rawId.isDouble() ? QString::number(rawId.toInteger()) : QString();
    const int id = idText.toInt(&isNumber, 10);
    const std::optional<int> batch = model && isNumber ? model->transferConflictBatchId(id) : std::nullopt;
    const bool remembered = model && batch && batch == model->rememberedConflictBatchId();
    // Batch 5 followed by batch 5 keeps the decision, and so do two events without a batch. A
    // switch to batch 7 clears it unless 7 is the remembered batch.
    if (!(batch == currentBatchId || remembered)) {
        overrideConfirm.reset();
        skip = false;
    }
    currentBatchId = batch;
    if (remembered) {
        overrideConfirm = model->transferConflictRememberOverrideConfirm(batch);
        // A remembered skip is kept as no decision.
        skip = !overrideConfirm.has_value();
    }
    event->overrideConfirm = overrideConfirm;
    event->skip = skip;
    qCDebug(lcEventLoop).noquote() << "FileDialogEventLoop: consuming<jobId: " + idText + " batchId: " +
                                          optionalText(batch) + " overrideConfirm: " + optionalText(overrideConfirm) +
                                          ", skip: " + (skip ? "true" : "false") + ">";
    co_return;
}

QCoro::Task<void> FileDialogEventLoop::onEventsClear()
{
    currentBatchId.reset();
    overrideConfirm.reset();
    skip = false;
    co_return;
}
