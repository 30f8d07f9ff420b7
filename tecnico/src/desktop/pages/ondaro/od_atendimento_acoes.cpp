// The attendance page's card "Ações": one button per active plugin, grouped by category, and the
// run of a plugin with its parameter dialog.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/pages/ondaro/od_api.h"
#include "common/outside_text.h"
#include "desktop/pages/ondaro/od_atendimento.h"
#include "desktop/pages/ondaro/od_atendimento_regras.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_fluxo.h"
#include "desktop/pages/ondaro/od_formulario.h"

namespace {

// Reads one key of a JSON object as text through odTexto; used for plugin, parameter and file
// fields.
QString texto(const QJsonObject& o, const char* chave)
{
    return odTexto(o.value(QLatin1String(chave)));
}

} // namespace

QWidget* OdAtendimentoPage::_acoes()
{
    auto* conteudo = new QWidget;
    conteudo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(conteudo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Until the customer authorizes, a hint is shown and every plugin button is drawn disabled;
    // _rodarPlugin checks the release again on click.
    const bool liberado = this->liberado();
    if (!liberado) {
        auto* espera = odDica(QStringLiteral("Os botões liberam quando o cliente autorizar o atendimento."), 12, conteudo);
        espera->setWordWrap(true);
        layout->addWidget(espera);
    }

    // Categories come from the active plugins, the problem types and the attendance's
    // "tipo_problema". An absent attendance reads as an empty object.
    const OdCategorias categorias
        = odCategorias(m_plugins, m_tipos, texto(m_sessao.value_or(QJsonObject()), "tipo_problema"));
    for (const QString& categoria : categorias.lista) {
        auto* titulo = new QLabel(outsideText(odTituloCategoria(categoria, categorias)), conteudo);
        titulo->setTextFormat(Qt::PlainText);
        titulo->setObjectName(QStringLiteral("odCategoria"));
        titulo->setStyleSheet(QStringLiteral("font-weight: bold;"));
        layout->addSpacing(4);
        layout->addWidget(titulo);

        auto* linha = new QWidget(conteudo);
        auto* fluxo = new OdFluxo(linha);
        // For each category, every active plugin is scanned and only the matching ones get a
        // button. The buttons keep the plugin list's order inside an OdFluxo.
        for (const QJsonValue& valor : std::as_const(m_plugins)) {
            const QJsonObject plugin = valor.toObject();
            if (odCategoriaPlugin(plugin) != categoria) {
                continue;
            }
            auto* botao = odBotao(odSemAtalho(odTextoBotaoPlugin(plugin)), OdEstiloBotao::Contorno, {}, linha);
            botao->setObjectName(QStringLiteral("odPlugin"));
            botao->setProperty("pluginId", plugin.value(QStringLiteral("id")).toVariant());
            botao->setToolTip(odDicaLiteral(texto(plugin, "descricao")));
            botao->setEnabled(liberado);
            // The lambda holds a copy of the plugin object, so the click runs with the plugin as
            // it was when the card was built.
            connect(botao, &QPushButton::clicked, this, [this, plugin] { _rodarPlugin(plugin); });
            fluxo->addWidget(botao);
        }
        layout->addWidget(linha);
    }

    auto* cartao = new OdCartao(QStringLiteral("Ações"), conteudo);
    cartao->setObjectName(QStringLiteral("odAcoes"));
    return cartao;
}

QCoro::Task<void> OdAtendimentoPage::_rodarPlugin(QJsonObject plugin)
{
    QPointer<OdAtendimentoPage> guarda(this);
    // The release may have changed since the buttons were drawn.
    if (!liberado()) {
        odAviso(this, QStringLiteral("Aguardando o cliente liberar o atendimento."), true);
        co_return;
    }
    // _pedirParams gives nothing when the technician backs out, and then nothing is sent.
    const auto params = co_await _pedirParams(plugin);
    if (!params || !guarda) {
        co_return;
    }
    // The body sent is {"plugin_id": <id>, "params": {<nome>: <text>, …}}. A successful post is
    // followed by a refresh so that the new plan shows under "Execuções".
    const QJsonObject corpo{{QStringLiteral("plugin_id"), plugin.value(QStringLiteral("id"))},
                            {QStringLiteral("params"), *params}};
    const auto resposta
        = co_await odTentar(this, m_api.post(QStringLiteral("/api/sessoes/%1/plugin").arg(m_sessaoId), corpo));
    if (resposta && guarda) {
        co_await _atualizar();
    }
}

QCoro::Task<std::optional<QJsonObject>> OdAtendimentoPage::_pedirParams(QJsonObject plugin)
{
    QPointer<OdAtendimentoPage> guarda(this);
    const QString nome = texto(plugin, "nome");
    const QJsonArray parametros
        = plugin.value(QStringLiteral("definicao")).toObject().value(QStringLiteral("parametros")).toArray();
    // A plugin with no parameters only asks for confirmation. Confirming yields an empty object,
    // which _rodarPlugin still sends; refusing yields nothing.
    if (parametros.isEmpty()) {
        const bool executar = co_await odConfirmar(this, nome, QStringLiteral("Executar agora no computador do cliente?"),
                                                   QStringLiteral("Executar"));
        if (!executar) {
            co_return std::nullopt;
        }
        co_return QJsonObject();
    }

    QJsonArray arquivos;
    // The file library is fetched only when some parameter has type "arquivo". A failed or
    // non-array reply leaves the list empty, and the form still opens.
    const bool precisaBiblioteca = std::any_of(parametros.begin(), parametros.end(), [](const QJsonValue& p) {
        return texto(p.toObject(), "tipo") == QLatin1String("arquivo");
    });
    if (precisaBiblioteca) {
        const auto lista = co_await odTentar(this, m_api.get(QStringLiteral("/api/arquivos")));
        if (lista && lista->isArray()) {
            arquivos = lista->toArray();
        }
    }
    // The fetch above may have waited on the network, so the page may already be gone.
    if (!guarda) {
        co_return std::nullopt;
    }
    const QJsonObject info = m_sessao ? m_sessao->value(QStringLiteral("info")).toObject() : QJsonObject();
    const QString descricao = texto(plugin, "descricao");

    // montar captures by reference; the locals it reads stay alive because odFormulario is awaited
    // inside this frame. Each parameter's field starts from its "padrao" text.
    const std::function<void(OdFormulario&)> montar = [&](OdFormulario& f) {
        f.setObjectName(QStringLiteral("odParametros"));
        if (!descricao.isEmpty()) {
            f.texto(descricao, true);
        }
        for (const QJsonValue& p : parametros) {
            const QJsonObject parametro = p.toObject();
            _campo(f, parametro, texto(parametro, "padrao"), arquivos, info);
        }
        f.botoes(QStringLiteral("Executar"));
    };
    const auto valores = co_await odFormulario(this, nome, 420, montar);
    if (!valores || !guarda) {
        co_return std::nullopt;
    }
    // Every value is sent as a string under the parameter's "nome", in the order of the
    // definition. A key the form did not return becomes an empty string.
    QJsonObject params;
    for (const QJsonValue& p : parametros) {
        const QString chave = texto(p.toObject(), "nome");
        params.insert(chave, valores->value(chave).toString());
    }
    co_return params;
}

void OdAtendimentoPage::_campo(OdFormulario& formulario, const QJsonObject& parametro, const QString& valor,
                               const QJsonArray& arquivos, const QJsonObject& info)
{
    // The field's object name and its result key are the parameter's "nome". When "rotulo" is
    // missing or null, the label falls back to that name.
    const QString chave = texto(parametro, "nome");
    const QJsonValue rotuloDado = parametro.value(QStringLiteral("rotulo"));
    // The label names its field, so a "&" in it would mark a shortcut.
    const QString rotulo = odSemAtalho(rotuloDado.isUndefined() || rotuloDado.isNull() ? chave : odTexto(rotuloDado));
    const QString tipo = texto(parametro, "tipo");

    if (tipo == QLatin1String("arquivo")) {
        // A file's long name must not widen the form past its dialog.
        QComboBox* caixa = odEscolha(&formulario);
        caixa->setObjectName(chave);
        caixa->setPlaceholderText(QStringLiteral("Escolha na biblioteca…"));
        caixa->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The first library file whose name equals the starting value is preselected. With no
        // match, the index stays -1 and the box shows its placeholder.
        int atual = -1;
        for (const QJsonValue& a : arquivos) {
            const QString nome = texto(a.toObject(), "nome");
            // Each item reads "categoria · nome" and carries the bare name as its data, which is
            // the value that gets sent.
            caixa->addItem(texto(a.toObject(), "categoria") + QStringLiteral(" · ") + nome, nome);
            caixa->setItemData(caixa->count() - 1, outsideToolTip(caixa->itemText(caixa->count() - 1)), Qt::ToolTipRole);
            if (atual < 0 && nome == valor) {
                atual = caixa->count() - 1;
            }
        }
        caixa->setCurrentIndex(atual);
        // Until a file is chosen the starting text is what goes.
        formulario.linha(chave, rotulo, caixa, [caixa, valor] {
            return QVariant(caixa->currentIndex() < 0 ? valor : caixa->currentData().toString());
        });
        return;
    }

    auto* edicao = new QLineEdit(valor, &formulario);
    edicao->setObjectName(chave);
    const auto leitor = [edicao] { return QVariant(edicao->text()); };
    // A "segredo" field hides its text on screen, but the reader still returns the plain text.
    if (tipo == QLatin1String("segredo")) {
        edicao->setEchoMode(QLineEdit::Password);
    }
    QJsonArray opcoes;
    // Printer and COM-port fields offer the values listed in the attendance's "info". With no such
    // values, or for any other type, the field is a bare line edit.
    if (tipo == QLatin1String("impressora")) {
        opcoes = info.value(QStringLiteral("impressoras")).toArray();
    } else if (tipo == QLatin1String("com")) {
        opcoes = info.value(QStringLiteral("portas_com")).toArray();
    }
    if (opcoes.isEmpty()) {
        formulario.linha(chave, rotulo, edicao, leitor);
        return;
    }
    // When there are choices, a drop-down button sits beside the edit. Picking an item writes it
    // into the edit, which can still be typed in, and the reader still returns the edit's text.
    auto* linha = new QWidget(&formulario);
    auto* layout = new QHBoxLayout(linha);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(edicao, 1);
    auto* escolher = odBotaoIcone(QStringLiteral("arrow_drop_down"), QStringLiteral("Escolher"),
                                  palette().color(QPalette::WindowText), linha);
    escolher->setObjectName(chave + QStringLiteral("_escolher"));
    escolher->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(escolher);
    for (const QJsonValue& opcao : opcoes) {
        const QString texto = odTexto(opcao);
        QAction* acao = menu->addAction(odSemAtalho(texto));
        // Connected in the edit's context, so the action no longer writes once the edit is
        // destroyed.
        connect(acao, &QAction::triggered, edicao, [edicao, texto] { edicao->setText(texto); });
    }
    escolher->setMenu(menu);
    layout->addWidget(escolher);
    formulario.linha(chave, rotulo, linha, leitor, edicao);
}
