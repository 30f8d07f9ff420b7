// The panel's equipment list: the heading of the selection, the hints, one card per computer
// and its "Mais" menu.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/outside_text.h"
#include "common/widgets/elided_label.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_entrada.h"
#include "desktop/pages/ondaro/od_principal.h"

namespace {

// True only when the equipment's "continuo" field is the string "ativo"; a missing or non-string
// value reads as an empty string and gives false. This decides the card's green tag and the
// wording of the "Mais" entry.
bool ativo(const QJsonObject& equipamento)
{
    return equipamento.value(QStringLiteral("continuo")).toString() == QStringLiteral("ativo");
}

} // namespace

// Builds the right-hand view for the selection in m_e: a centred hint when neither a company nor
// the waiting list is chosen, otherwise a scrollable page with the heading, the optional
// activation code and one card per entry of m_e.equipamentos.
QWidget* OdPrincipal::_listaEquipamentos()
{
    // No company id and not the waiting list: the hint tells the user to create a company when
    // m_e.grupos is empty, or to pick one otherwise.
    if (!m_e.grupoId && !m_e.semGrupo) {
        auto* dica = odDica(m_e.grupos.isEmpty()
                                ? QStringLiteral("Crie a primeira empresa (+) e vincule o número de acesso do cliente.")
                                : QStringLiteral("Escolha uma empresa à esquerda."),
                            0);
        dica->setObjectName(QStringLiteral("odDica"));
        dica->setAlignment(Qt::AlignCenter);
        dica->setWordWrap(true);
        auto* centro = new QWidget;
        auto* layout = new QVBoxLayout(centro);
        layout->setContentsMargins(24, 24, 24, 24);
        dica->setParent(centro);
        layout->addWidget(dica);
        return centro;
    }

    // Finds the selected company in m_e.grupos by id. It stays an empty object when nothing
    // matches, as for the waiting list, so every value read from it later is undefined.
    QJsonObject grupo;
    for (const QJsonValue& valor : m_e.grupos) {
        if (odInteiro(valor.toObject().value(QStringLiteral("id"))) == m_e.grupoId) {
            grupo = valor.toObject();
            break;
        }
    }

    auto* rolagem = new QScrollArea;
    rolagem->setObjectName(QStringLiteral("odEquipamentos"));
    // Resizable, so the page follows the view's width and long lines wrap or elide instead of
    // widening it.
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    // Long names are cut or wrap: the page is never wider than the view, so its buttons stay in it.
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pagina = new QWidget;
    auto* layout = new QVBoxLayout(pagina);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    // The waiting list has a fixed heading; a company's heading is its server-sent "nome" passed
    // through outsideText.
    auto* cabecalho = new QHBoxLayout;
    // A long company name is cut with an ellipsis, so its buttons stay on the page.
    auto* titulo = new ElidingLabel(
        m_e.semGrupo ? QStringLiteral("Aguardando vínculo") : outsideText(odTexto(grupo.value(QStringLiteral("nome")))),
        pagina);
    titulo->setObjectName(QStringLiteral("odTituloLista"));
    titulo->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800;"));
    cabecalho->addWidget(titulo, 1);
    if (!m_e.semGrupo) {
        auto* editar = odBotao(QStringLiteral("Editar empresa"), OdEstiloBotao::Contorno, QStringLiteral("edit"), pagina);
        // grupo is captured by value, so the button keeps the company's data after this function
        // returns.
        connect(editar, &QPushButton::clicked, this, [this, grupo] { _renomearGrupo(grupo); });
        cabecalho->addWidget(editar);
        // Deleting a company is offered only when m_api.admin() is true.
        if (m_api.admin()) {
            auto* apagar = odBotao(QStringLiteral("Apagar empresa"), OdEstiloBotao::ContornoVermelho,
                                   QStringLiteral("delete"), pagina);
            apagar->setObjectName(QStringLiteral("odApagarEmpresa"));
            connect(apagar, &QPushButton::clicked, this, [this, grupo] { _apagarGrupo(grupo); });
            cabecalho->addWidget(apagar);
        }
    }
    layout->addLayout(cabecalho);

    const QJsonValue codigo = grupo.value(QStringLiteral("codigo_ativacao"));
    // The activation code is shown only for a real company whose object has a non-null
    // "codigo_ativacao"; for the waiting list grupo is empty, so the value is undefined anyway.
    if (!m_e.semGrupo && !codigo.isNull() && !codigo.isUndefined()) {
        auto* linha = odDica(QStringLiteral("Código de ativação (instalação direta no grupo): ") + odTexto(codigo), 12, pagina);
        linha->setObjectName(QStringLiteral("odCodigoAtivacao"));
        linha->setWordWrap(true);
        layout->addWidget(linha);
    }
    layout->addSpacing(8);

    // An empty list gets one message worded for the waiting list or for a company; the card loop
    // below then adds nothing.
    if (m_e.equipamentos.isEmpty()) {
        layout->addWidget(new QLabel(m_e.semGrupo ? QStringLiteral("Nenhum equipamento aguardando.")
                                                : QStringLiteral("Nenhum equipamento nesta empresa."),
                                     pagina));
    }
    for (const QJsonValue& valor : m_e.equipamentos) {
        layout->addWidget(_cartaoEquip(valor.toObject()));
    }
    // The stretch after the cards keeps them at the top when they do not fill the view.
    layout->addStretch();
    rolagem->setWidget(pagina);
    return rolagem;
}

// Builds one equipment card: online dot, name with an optional continuous-access tag, two detail
// lines, and buttons that depend on admin rights and on whether the waiting list is shown.
QWidget* OdPrincipal::_cartaoEquip(const QJsonObject& e)
{
    const QJsonValue online = e.value(QStringLiteral("online"));
    // Only a JSON true counts as online; a missing, null or string value shows the card as
    // offline, with its last contact.
    const bool estaOnline = online.isBool() && online.toBool();
    const QString talvorenId = odTexto(e.value(QStringLiteral("talvoren_id")));
    const QJsonValue nome = e.value(QStringLiteral("nome"));

    auto* cartao = new QFrame;
    cartao->setObjectName(QStringLiteral("odCartaoEquip"));
    // Stores the equipment's id on the card as the property "equipamentoId"; it is 0 when the id
    // is missing or not an integer.
    cartao->setProperty("equipamentoId", odInteiro(e.value(QStringLiteral("id"))).value_or(0));
    cartao->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(cartao);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(odPonto(online, cartao), 0, Qt::AlignVCenter);

    auto* linhas = new QVBoxLayout;
    linhas->setSpacing(2);
    auto* primeira = new QHBoxLayout;
    // Shows "nome" when it is present and not null, and falls back to "hostname" otherwise; an
    // empty-string name is kept as it is.
    auto* rotuloNome = new OdRotuloCortado(
        odTexto(nome.isUndefined() || nome.isNull() ? e.value(QStringLiteral("hostname")) : nome), cartao);
    rotuloNome->setObjectName(QStringLiteral("odNomeEquip"));
    rotuloNome->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Cut with an ellipsis where the card is narrower than the name; its tag stays beside it.
    primeira->addWidget(rotuloNome, 1);
    if (ativo(e)) {
        // Any "modo_acesso" other than "notificar", including a missing one, is labelled
        // "contínuo: autorizar".
        const bool notificar = e.value(QStringLiteral("modo_acesso")).toString() == QStringLiteral("notificar");
        primeira->addWidget(odEtiqueta(notificar ? QStringLiteral("contínuo: notificar") : QStringLiteral("contínuo: autorizar"),
                                       QColor::fromRgba(kOdVerde), cartao));
    }
    linhas->addLayout(primeira);

    const QString separador = QStringLiteral(" · ");
    // Second line is hostname · Windows user · info.windows; missing fields leave empty segments
    // but keep the separators.
    auto* segunda = odDica(odTexto(e.value(QStringLiteral("hostname"))) + separador
                               + odTexto(e.value(QStringLiteral("usuario_windows"))) + separador
                               + odTexto(e.value(QStringLiteral("info")).toObject().value(QStringLiteral("windows"))),
                           12, cartao);
    segunda->setWordWrap(true);
    linhas->addWidget(segunda);
    // Two blanks on each side of the dots of this line.
    const QString largo = QStringLiteral("  ·  ");
    // Third line, e.g. "Nº de acesso 123  ·  ID remoto 456  ·  online". The remote-id part is left
    // out when talvorenId is empty, and an offline card ends with "último contato" and the
    // formatted date instead of "online".
    QString terceira = QStringLiteral("Nº de acesso ") + odTexto(e.value(QStringLiteral("numero_fmt")));
    if (!talvorenId.isEmpty()) {
        terceira += largo + QStringLiteral("ID remoto ") + talvorenId;
    }
    terceira += largo
        + (estaOnline ? QStringLiteral("online")
                      : QStringLiteral("último contato ") + odData(e.value(QStringLiteral("ultimo_contato"))));
    auto* terceiraLinha = odDica(terceira, 12, cartao);
    terceiraLinha->setWordWrap(true);
    linhas->addWidget(terceiraLinha);
    layout->addLayout(linhas, 1);

    if (m_api.admin()) {
        auto* apagar = odBotaoIcone(QStringLiteral("delete"), QStringLiteral("Apagar este acesso (equipamento)"),
                                    QColor::fromRgba(kOdVermelho), cartao);
        connect(apagar, &QToolButton::clicked, this, [this, e] { _apagarEquip(e); });
        layout->addWidget(apagar);
    }
    // Waiting-list cards offer only "Vincular", which passes the equipment's "numero_acesso";
    // company cards get Atender, Tela remota and Mais instead.
    if (m_e.semGrupo) {
        auto* vincular = odBotao(QStringLiteral("Vincular"), OdEstiloBotao::Cheio, {}, cartao);
        const QString numero = odTexto(e.value(QStringLiteral("numero_acesso")));
        connect(vincular, &QPushButton::clicked, this, [this, numero] { _vincular(numero); });
        layout->addWidget(vincular);
    } else {
        auto* atender = odBotao(QStringLiteral("Atender"), OdEstiloBotao::Cheio, {}, cartao);
        connect(atender, &QPushButton::clicked, this, [this, e] { _atender(e); });
        layout->addWidget(atender);
        auto* tela = odBotao(QStringLiteral("Tela remota"), OdEstiloBotao::Contorno, {}, cartao);
        // The remote screen button stays disabled while the equipment has no remote id.
        tela->setEnabled(!talvorenId.isEmpty());
        connect(tela, &QPushButton::clicked, this, [this, e] { _telaRemota(e); });
        layout->addWidget(tela);
        // The icon takes the palette's text colour at the moment the card is built.
        auto* mais = odBotaoIcone(QStringLiteral("more_vert"), QStringLiteral("Mais"),
                                  palette().color(QPalette::WindowText), cartao);
        mais->setObjectName(QStringLiteral("odMais"));
        // The button itself is passed along so the popup can be placed under it.
        connect(mais, &QToolButton::clicked, this, [this, mais, e] { menuMais(mais, e); });
        layout->addWidget(mais);
    }
    return cartao;
}

// Opens a popup under the "Mais" button with rename/move, continuous access and, for admins,
// delete. Each entry closes the popup before running its action.
void OdPrincipal::menuMais(QWidget* botao, const QJsonObject& e)
{
    // Owned by the panel, not the card: a reload may rebuild the card while the menu is open.
    auto* menu = new QFrame(this, Qt::Popup);
    menu->setObjectName(QStringLiteral("odMenuMais"));
    // Frees the popup whenever it closes, whether through an entry or through a click outside it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFrameShape(QFrame::StyledPanel);
    menu->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(menu);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    // Adds one flat entry. "valor" is stored on the button as a property, and vermelho selects the
    // delete object name and the red text colour.
    const auto entrada = [&](const QString& texto, const QString& valor, bool vermelho, std::function<void()> acao) {
        auto* item = new QPushButton(texto, menu);
        item->setObjectName(vermelho ? QStringLiteral("odMenuMaisApagar") : QStringLiteral("odMenuMaisEntrada"));
        item->setProperty("valor", valor);
        item->setFlat(true);
        // Transparent: the window's theme fills every other push button.
        odFolhaDoTema(item, [vermelho](const QPalette& p) {
            return QStringLiteral("QPushButton { text-align: left; padding: 6px 16px; border: none;"
                                  " background: transparent; border-radius: 4px; color: %1; }"
                                  " QPushButton:hover { background: %2; }")
                .arg(vermelho ? QColor::fromRgba(kOdVermelho).name() : odCor(p, QPalette::WindowText), odRealce(p));
        });
        // Closing comes first; with WA_DeleteOnClose the popup is only deleted later by the event
        // loop, so acao, owned by this lambda, still runs afterwards.
        connect(item, &QPushButton::clicked, menu, [menu, acao = std::move(acao)] {
            menu->close();
            acao();
        });
        layout->addWidget(item);
    };
    entrada(QStringLiteral("Renomear / mover"), QStringLiteral("editar"), false, [this, e] { _editarEquip(e); });
    // Reads "Acesso contínuo…" when access is already active and "Pedir acesso contínuo…"
    // otherwise; both take the same request path.
    entrada(ativo(e) ? QStringLiteral("Acesso contínuo…") : QStringLiteral("Pedir acesso contínuo…"),
            QStringLiteral("continuo"), false, [this, e]() -> void {
                // Immediately invoked coroutine holding the panel as a QPointer, so after the
                // request the list reloads only if the panel still exists. The task is not
                // awaited, so the click returns at once.
                [](QPointer<OdPrincipal> painel, QJsonObject equipamento) -> QCoro::Task<void> {
                    co_await odPedirContinuo(painel, painel->m_api, equipamento);
                    if (painel) {
                        co_await painel->_carregar();
                    }
                }(this, e);
            });
    if (m_api.admin()) {
        entrada(QStringLiteral("Apagar equipamento"), QStringLiteral("apagar"), true, [this, e] { _apagarEquip(e); });
    }
    menu->adjustSize();
    // Aligns the popup's right edge with the button's and its top with the button's bottom, in
    // global coordinates; adjustSize above makes menu->width() final. For example, a 32-wide
    // button and a 180-wide menu give an x offset of 32 − 180 = −148 from the button's left edge.
    menu->move(botao->mapToGlobal(QPoint(botao->width() - menu->width(), botao->height())));
    menu->show();
}
