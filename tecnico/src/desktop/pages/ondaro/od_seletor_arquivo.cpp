#include "desktop/pages/ondaro/od_seletor_arquivo.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroSignal>

#include <memory>

namespace {

// Resumes the picker when the dialog ends, also when it is destroyed before answering.
class OdFimDialogo final : public QObject {
    Q_OBJECT

public:
    // Only the first end counts: the dialog's destruction follows its answer.
    void terminar(std::optional<QString> arquivo)
    {
        if (terminado) {
            return;
        }
        terminado = true;
        escolhido = std::move(arquivo);
        // Queued: the coroutine goes on outside the dialog's own signal.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT pronto(); }, Qt::QueuedConnection);
    }

    bool terminado = false;
    std::optional<QString> escolhido;

Q_SIGNALS:
    void pronto();
};

}  // namespace

QCoro::Task<std::optional<QString>> OdSeletorArquivoDialogo::escolher(QWidget* contexto, QString titulo)
{
    QPointer<QFileDialog> dialogo = new QFileDialog(contexto ? contexto->window() : nullptr, titulo);
    dialogo->setFileMode(QFileDialog::ExistingFile);
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);

    auto fim = std::make_unique<OdFimDialogo>();
    OdFimDialogo* alvo = fim.get();
    QObject::connect(dialogo, &QFileDialog::finished, alvo, [alvo, dialogo](int resultado) {
        const QStringList arquivos = dialogo ? dialogo->selectedFiles() : QStringList();
        alvo->terminar(
            resultado == QDialog::Accepted && !arquivos.isEmpty() ? std::optional(arquivos.first()) : std::nullopt);
    });
    QObject::connect(dialogo, &QObject::destroyed, alvo, [alvo] { alvo->terminar(std::nullopt); });
    dialogo->open();

    co_await qCoro(alvo, &OdFimDialogo::pronto);
    co_return fim->escolhido;
}

#include "od_seletor_arquivo.moc"
