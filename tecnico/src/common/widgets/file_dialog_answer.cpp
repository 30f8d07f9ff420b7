/*
 * Turns a file dialog's end into an awaited value. A DialogEnd owned by the coroutine listens to
 * both finished and destroyed and keeps only the first. It emits done on a later event-loop turn,
 * and the coroutine awaits done and then reads the stored answer.
 */
#include "common/widgets/file_dialog_answer.h"

#include <QFileDialog>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <memory>

namespace {

class DialogEnd final : public QObject {
    Q_OBJECT

public:
    // Only the first end counts: the dialog's destruction follows its answer.
    void end(std::optional<QString> file)
    {
        if (ended) {
            return;
        }
        ended = true;
        chosen = std::move(file);
        // Queued: the coroutine goes on outside the dialog's own signal.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT done(); }, Qt::QueuedConnection);
    }

    bool ended = false;
    std::optional<QString> chosen;

Q_SIGNALS:
    void done();
};

}  // namespace

QCoro::Task<std::optional<QString>> fileDialogAnswer(QFileDialog* dialog)
{
    auto end = std::make_unique<DialogEnd>();
    DialogEnd* target = end.get();
    QPointer<QFileDialog> watched = dialog;
    QObject::connect(dialog, &QFileDialog::finished, target, [target, watched](int result) {
        // The dialog may already be gone; then there are no files. Only the first selected file is
        // kept, and a rejected dialog or an empty selection gives none.
        const QStringList files = watched ? watched->selectedFiles() : QStringList();
        target->end(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first()) : std::nullopt);
    });
    // When finished came first, the ended flag makes this later destroyed call do nothing.
    QObject::connect(dialog, &QObject::destroyed, target, [target] { target->end(std::nullopt); });
    co_await qCoro(target, &DialogEnd::done);
    // Copied out before end is destroyed when the coroutine returns.
    std::optional<QString> chosen = end->chosen;
    co_return chosen;
}

#include "file_dialog_answer.moc"
