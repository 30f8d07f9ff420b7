/*
 * Lists the files stored on the server, grouped into one card per category, and when m_api.admin()
 * is true it offers uploading, editing and deleting them. _carregar fetches the list, and its
 * counter m_ultimaCarga drops replies from loads that a later one has overtaken. _redesenhar
 * rebuilds every row from m_arquivos, and each change ends by reloading. Upload state lives in
 * m_progresso and m_nomeEnvio, and _mostrarEnvio shows it and disables the send button while an
 * upload is in flight. Each coroutine holds a QPointer to the page and stops after an await if the
 * page is gone.
 */
#include "desktop/pages/ondaro/od_biblioteca.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/outside_text.h"
#include "common/path_segment.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_entrada.h"
#include "desktop/pages/ondaro/od_formulario.h"
#include "desktop/pages/ondaro/od_pagina_lista.h"

namespace {

// Both _editar and _apagar address the file through this path, built from its current nome.
QString caminhoArquivo(const QJsonObject& arquivo)
{
    // One path component, whatever the name holds.
    return QStringLiteral("/api/arquivos/")
        + pathSegment(odTexto(arquivo.value(QStringLiteral("nome"))));
}

// The category list of the upload and edit dialogs, starting at `atual`.
void escolhaCategoria(OdFormulario& f, const QString& atual)
{
    // Each category is both the value and the label of its option.
    QList<OdOpcao> opcoes;
    for (const QString& c : odCategorias()) {
        opcoes.append({c, c, {}});
    }
    f.escolha(QStringLiteral("categoria"), QStringLiteral("Categoria"), opcoes, atual);
}

}  // namespace

// Without an injected seletor a dialog-based one is created; passing one replaces how the file is
// chosen.
OdBibliotecaPage::OdBibliotecaPage(OdApi& api, QWidget* parent, std::shared_ptr<OdSeletorArquivo> seletor)
    : QWidget(parent)
    , m_api(api)
    , m_seletor(seletor ? std::move(seletor) : std::make_shared<OdSeletorArquivoDialogo>())
{
    setObjectName(QStringLiteral("OdBibliotecaPage"));
    const OdPaginaLista partes = odPaginaLista(this, QStringLiteral("Biblioteca"),
        QStringLiteral("Drivers, instaladores (.exe/.msi), o instalador do Norvikta e certificados ficam guardados no "
                       "servidor. Nos plugins (Instalar programa, Instalar impressora, Norvikta, Certificado A1) você "
                       "escolhe o arquivo daqui; o computador do cliente baixa, confere e apaga depois de usar."),
        [this] { _carregar(); });
    m_indicador = partes.indicador;
    m_lista = partes.lista;
    m_lista->setSpacing(0);  // the cards keep their own gap

    m_botaoEnviar = odBotao(QStringLiteral("Enviar arquivo"), OdEstiloBotao::Cheio, QStringLiteral("upload"), this);
    m_botaoEnviar->setObjectName(QStringLiteral("odEnviarArquivo"));
    connect(m_botaoEnviar, &QPushButton::clicked, this, [this] { _enviar(); });
    partes.cabecalho->addWidget(m_botaoEnviar);

    m_envio = new QWidget(this);
    auto* envio = new QVBoxLayout(m_envio);
    envio->setContentsMargins(0, 0, 0, 0);
    m_textoEnvio = new QLabel(m_envio);
    m_textoEnvio->setObjectName(QStringLiteral("odEnviando"));
    m_textoEnvio->setTextFormat(Qt::PlainText);
    m_barraEnvio = new QProgressBar(m_envio);
    // A range of 0 to 1000 gives steps of a tenth of a percent, and _mostrarEnvio scales the
    // fraction by 1000.
    m_barraEnvio->setRange(0, 1000);
    m_barraEnvio->setTextVisible(false);
    m_barraEnvio->setMaximumHeight(6);
    envio->addWidget(m_textoEnvio);
    envio->addWidget(m_barraEnvio);
    // Between the help line and the list, which comes last.
    partes.coluna->insertWidget(partes.coluna->count() - 1, m_envio);

    // Draws the current state once before the first request is sent.
    _redesenhar();
    _carregar();
}

QCoro::Task<void> OdBibliotecaPage::_carregar()
{
    QPointer<OdBibliotecaPage> guarda(this);
    // Each call takes a new number, and a reply is applied only if no later load started
    // meanwhile. If loads 3 and 4 overlap, the reply to 3 is dropped even when it arrives last.
    const quint64 numero = ++m_ultimaCarga;
    const auto resposta = co_await odTentar(this, m_api.get(QStringLiteral("/api/arquivos")));
    if (!guarda || numero != m_ultimaCarga) {
        co_return;
    }
    m_carregando = false;
    // A failed request or a reply that is not an array keeps the previous list, but the loading
    // flag is cleared either way.
    if (resposta && resposta->isArray()) {
        m_arquivos = resposta->toArray();
    }
    _redesenhar();
}

void OdBibliotecaPage::_mostrarEnvio()
{
    m_botaoEnviar->setEnabled(!m_progresso.has_value());
    m_envio->setVisible(m_progresso.has_value());
    if (m_progresso) {
        // For example, 0.4567 shows 46% and sets the bar to 457; values outside 0 to 1 are clamped
        // first.
        const double fracao = std::clamp(*m_progresso, 0.0, 1.0);
        // One pass, so a "%2" in the name is never taken for the percentage.
        m_textoEnvio->setText(
            QStringLiteral("Enviando %1… %2%").arg(m_nomeEnvio, QString::number(std::lround(fracao * 100))));
        m_barraEnvio->setValue(static_cast<int>(std::lround(fracao * 1000)));
    }
}

void OdBibliotecaPage::_redesenhar()
{
    // The buttons copy each file object into their lambdas, so they stay valid when a later redraw
    // replaces the rows.
    const bool admin = m_api.admin();
    m_indicador->setVisible(m_carregando);
    m_botaoEnviar->setVisible(admin);
    _mostrarEnvio();

    odLimparLista(m_lista);
    if (m_arquivos.isEmpty()) {
        auto* vazia = odDica(QStringLiteral("A Biblioteca está vazia. Clique em \"Enviar arquivo\"."), 0);
        vazia->setObjectName(QStringLiteral("odBibliotecaVazia"));
        m_lista->addWidget(vazia);
    }
    for (const OdCategoriaArquivos& grupo : odAgruparArquivos(m_arquivos)) {
        auto* linhas = new QWidget;
        linhas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* coluna = new QVBoxLayout(linhas);
        coluna->setContentsMargins(0, 4, 0, 0);
        coluna->setSpacing(2);
        for (const QJsonObject& arquivo : grupo.arquivos) {
            coluna->addWidget(_linha(arquivo, admin));
        }
        m_lista->addWidget(new OdCartao(grupo.categoria, linhas));
    }
    // The stretch at the end keeps the cards packed at the top.
    m_lista->addStretch();
}

QWidget* OdBibliotecaPage::_linha(const QJsonObject& arquivo, bool admin)
{
    const QString nome = odTexto(arquivo.value(QStringLiteral("nome")));
    auto* linha = new QWidget;
    linha->setObjectName(QStringLiteral("odArquivo"));
    auto* layout = new QHBoxLayout(linha);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    // Certificate files get their own icon and object name, and every other kind shares the
    // generic file icon.
    const bool certificado = odIconeArquivo(nome) == OdIconeArquivo::Certificado;
    auto* icone = new QLabel(linha);
    icone->setObjectName(certificado ? QStringLiteral("odIconeCertificado") : QStringLiteral("odIconeArquivo"));
    icone->setPixmap(
        odIcone(certificado ? QStringLiteral("certificate") : QStringLiteral("file"), QColor::fromRgba(kOdAzul), 22)
            .pixmap(22, 22));
    layout->addWidget(icone);

    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    auto* titulo = new OdRotuloCortado(nome, linha);
    titulo->setObjectName(QStringLiteral("odArquivoNome"));
    auto* subtitulo = odDica(odTamanho(arquivo.value(QStringLiteral("tamanho"))) + QStringLiteral(" · ")
            + odTexto(arquivo.value(QStringLiteral("descricao"))) + QStringLiteral(" · enviado por ")
            + odTexto(arquivo.value(QStringLiteral("enviado_por"))) + QStringLiteral(" em ")
            + odData(arquivo.value(QStringLiteral("enviado_em"))),
        12, linha);
    subtitulo->setObjectName(QStringLiteral("odArquivoDetalhe"));
    // Plain text keeps server-supplied names and descriptions from being read as rich text.
    subtitulo->setTextFormat(Qt::PlainText);
    subtitulo->setWordWrap(true);
    textos->addWidget(titulo);
    textos->addWidget(subtitulo);
    layout->addLayout(textos, 1);

    if (admin) {
        auto* editar = odBotaoIcone(QStringLiteral("edit"), QStringLiteral("Editar"), QColor(), linha);
        odIconeDoTema(editar, QStringLiteral("edit"));
        editar->setObjectName(QStringLiteral("odEditar"));
        // The captured copy becomes the coroutine's by-value parameter, so it lives as long as the
        // coroutine does.
        connect(editar, &QToolButton::clicked, this, [this, arquivo] { _editar(arquivo); });
        auto* apagar
            = odBotaoIcone(QStringLiteral("delete"), QStringLiteral("Apagar"), QColor::fromRgba(kOdVermelho), linha);
        apagar->setObjectName(QStringLiteral("odApagar"));
        connect(apagar, &QToolButton::clicked, this, [this, arquivo] { _apagar(arquivo); });
        layout->addWidget(editar);
        layout->addWidget(apagar);
    }
    return linha;
}

QCoro::Task<void> OdBibliotecaPage::_enviar()
{
    QPointer<OdBibliotecaPage> guarda(this);
    const std::optional<QString> caminho
        = co_await m_seletor->escolher(this, QStringLiteral("Escolha o arquivo para a Biblioteca"));
    // A cancelled chooser returns nothing and ends here.
    if (!caminho || !guarda) {
        co_return;
    }
    const QString nome = odNomeArquivoBiblioteca(*caminho);
    // The server-side name comes from odNomeArquivoBiblioteca, while the size is read from the
    // local file.
    const qint64 tamanho = QFileInfo(*caminho).size();
    // Lambdas are named, never written inside co_await: GCC 12 destroys those twice.
    const std::function<void(OdFormulario&)> montar = [&](OdFormulario& f) {
        // A long name without blanks would widen the form past its dialog: cut in the middle,
        // so its start and its extension show, and whole in the tooltip.
        QLabel* arquivo = f.texto(QString());
        // The name is elided to fit 260 pixels in the label's font.
        const QString visto = arquivo->fontMetrics().elidedText(nome, Qt::ElideMiddle, 260);
        arquivo->setText(QStringLiteral("Arquivo: %1 (%2)").arg(visto, odTamanho(tamanho)));
        if (visto != nome) {
            arquivo->setToolTip(plainToolTip(nome));
        }
        // Preselects the category guessed from the file name.
        escolhaCategoria(f, odCategoriaProvavel(nome));
        f.campo(QStringLiteral("descricao"), QStringLiteral("Descrição (ex.: modelo da impressora, versão)"));
        f.texto(QStringLiteral("Se já existir um arquivo com o mesmo nome, ele é substituído."), true);
        f.botoes(QStringLiteral("Enviar"));
    };
    const auto valores = co_await odFormulario(this, QStringLiteral("Enviar para a Biblioteca"), 440, montar);
    if (!valores || !guarda) {
        co_return;
    }
    m_nomeEnvio = nome;
    // Setting m_progresso hides the send button's effect by disabling it, so only one upload can
    // be started from the page at a time.
    m_progresso = 0.0;
    _mostrarEnvio();
    // The upload belongs to the client: leaving the page does not stop it, it only stops the
    // redraws.
    const std::function<void(double)> progresso = [guarda](double fracao) {
        // Also checking m_progresso means a progress report that arrives after the result has been
        // handled does not bring the bar back.
        if (guarda && guarda->m_progresso) {
            guarda->m_progresso = fracao;
            guarda->_mostrarEnvio();
        }
    };
    const auto resposta = co_await odTentar(this,
        m_api.enviarArquivo(*caminho, nome, valores->value(QStringLiteral("categoria")).toString(),
            valores->value(QStringLiteral("descricao")).toString().trimmed(), progresso));
    // If the page is gone, the result is dropped as well.
    if (!guarda) {
        co_return;
    }
    // The bar is hidden whether the upload succeeded or failed; only success shows a notice and
    // reloads.
    m_progresso.reset();
    _mostrarEnvio();
    if (resposta) {
        odAviso(this, QStringLiteral("Enviado: ") + nome);
        _carregar();
    }
}

QCoro::Task<void> OdBibliotecaPage::_editar(QJsonObject arquivo)
{
    QPointer<OdBibliotecaPage> guarda(this);
    QString inicial = odTexto(arquivo.value(QStringLiteral("categoria")));
    // A stored category outside the current list falls back to the "Outros" constant, so the form
    // starts on one of its options.
    if (!odCategorias().contains(inicial)) {
        inicial = QString::fromUtf16(kOdCategoriaOutros);
    }
    const std::function<void(OdFormulario&)> montar = [&](OdFormulario& f) {
        escolhaCategoria(f, inicial);
        f.campo(QStringLiteral("descricao"), QStringLiteral("Descrição"),
            odTexto(arquivo.value(QStringLiteral("descricao"))));
        f.botoes(QStringLiteral("Salvar"));
    };
    // The dialog title is the file name, and the name itself cannot be changed here.
    const auto valores = co_await odFormulario(this, odTexto(arquivo.value(QStringLiteral("nome"))), 440, montar);
    if (!valores || !guarda) {
        co_return;
    }
    QJsonObject corpo;
    corpo.insert(QStringLiteral("categoria"), valores->value(QStringLiteral("categoria")).toString());
    corpo.insert(QStringLiteral("descricao"), valores->value(QStringLiteral("descricao")).toString().trimmed());
    // The result is ignored and the list reloads either way, so it shows what the server holds
    // after the attempt.
    co_await odTentar(this, m_api.patch(caminhoArquivo(arquivo), corpo));
    if (guarda) {
        _carregar();
    }
}

QCoro::Task<void> OdBibliotecaPage::_apagar(QJsonObject arquivo)
{
    QPointer<OdBibliotecaPage> guarda(this);
    const QString nome = odTexto(arquivo.value(QStringLiteral("nome")));
    const bool confirmado = co_await odConfirmar(this, QStringLiteral("Apagar arquivo"),
        QStringLiteral("Apagar \"%1\" da Biblioteca?").arg(nome), QStringLiteral("Apagar"));
    if (!confirmado || !guarda) {
        co_return;
    }
    // As in _editar, the list reloads whether or not the delete succeeded.
    co_await odTentar(this, m_api.del(caminhoArquivo(arquivo)));
    if (guarda) {
        _carregar();
    }
}
