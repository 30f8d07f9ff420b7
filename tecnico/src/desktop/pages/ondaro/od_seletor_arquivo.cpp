/*
 * Opens the system's file dialog for one existing file, parented to the context's window (or to
 * nothing when there is no context), and awaits its answer without blocking.
 */
#include "desktop/pages/ondaro/od_seletor_arquivo.h"

#include <QFileDialog>
#include <QWidget>

#include "common/widgets/file_dialog_answer.h"

QCoro::Task<std::optional<QString>> OdSeletorArquivoDialogo::escolher(QWidget* contexto, QString titulo)
{
    auto* dialogo = new QFileDialog(contexto ? contexto->window() : nullptr, titulo);
    dialogo->setFileMode(QFileDialog::ExistingFile);
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);

    dialogo->open();
    co_return co_await fileDialogAnswer(dialogo);
}

