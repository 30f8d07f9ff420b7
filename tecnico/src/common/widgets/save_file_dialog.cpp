/*
 * Picks the save dialog for a window and shows the system's own as a window-modal save dialog.
 * `of` returns a dialog already in the window's registry; otherwise it adopts the base
 * `SaveFileDialog`, which later calls then find. `saveFile` builds the filter from the extensions,
 * opens the dialog without blocking and awaits its answer.
 */
#include "common/widgets/save_file_dialog.h"

#include <QApplication>
#include <QFileDialog>

#include "common/object_registry.h"
#include "common/window_context.h"
#include "common/widgets/file_dialog_answer.h"

SaveFileDialog& SaveFileDialog::of(WindowContext& ctx)
{
    // A dialog registered earlier, such as a test's, is returned instead of the system one.
    if (auto* dialog = ctx.registry().find<SaveFileDialog>()) {
        return *dialog;
    }
    return *ctx.registry().adopt(std::make_unique<SaveFileDialog>());
}

QCoro::Task<std::optional<QString>> SaveFileDialog::saveFile(QString title, QString suggestedName,
                                                              QStringList extensions)
{
    QStringList patterns;
    for (const QString& ext : extensions) {
        patterns << QStringLiteral("*.") + ext;
    }
    QWidget* window = QApplication::activeWindow();
    auto* dialog = new QFileDialog(window, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Each extension becomes one pattern in a single space-joined filter: {"png", "jpg"} gives
    // "*.png *.jpg".
    dialog->setNameFilter(patterns.join(u' '));
    if (!extensions.isEmpty()) {
        dialog->setDefaultSuffix(extensions.first());
    }
    dialog->selectFile(suggestedName);
    // The dialog deletes itself once closed; open() returns at once, so the answer is awaited
    // rather than run in a nested loop.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_return co_await fileDialogAnswer(dialog);
}
