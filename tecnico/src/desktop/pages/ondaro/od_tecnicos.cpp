/*
 * Page listing the technicians, with each one's sessions currently in progress under their card.
 * _carregar fetches both lists, stores them in m_tecnicos and m_sessoes and calls _redesenhar,
 * which rebuilds every card through _cartao; sessions are matched to technicians by integer id.
 * _editar shows a form for a new or an existing technician, posts or patches it and reloads on
 * success. The counter m_ultimaCarga lets only the latest load apply its results, and QPointer
 * guards stop any work once the page is gone.
 */
#include "desktop/pages/ondaro/od_tecnicos.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantMap>

#include "common/outside_text.h"
#include "common/path_segment.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_formulario.h"
#include "desktop/pages/ondaro/od_pagina_lista.h"

namespace {

// True only when a is an integer id and b is the same integer; a missing or non-integer id on
// either side never matches, so a session without tecnico_id shows under no card.
bool mesmoId(const QJsonValue& a, const QJsonValue& b)
{
    const std::optional<qint64> id = odInteiro(a);
    return id && id == odInteiro(b);
}

// "Em atendimento: empresa / computador · OS n · tipo · desde data"
QString linhaAtendimento(const QJsonObject& s)
{
    // An empty os_numero prints " · sem OS" instead of " · OS n", e.g. "Em atendimento: Loja /
    // PC01 · OS 42 · rede · desde …".
    const QString os = odTexto(s.value(QStringLiteral("os_numero")));
    return QStringLiteral("Em atendimento: ") + odTexto(s.value(QStringLiteral("grupo_nome"))) + QStringLiteral(" / ")
        + odTexto(s.value(QStringLiteral("equip_nome")))
        + (os.isEmpty() ? QStringLiteral(" · sem OS") : QStringLiteral(" · OS ") + os) + QStringLiteral(" · ")
        + odTexto(s.value(QStringLiteral("tipo_problema"))) + QStringLiteral(" · desde ")
        + odData(s.value(QStringLiteral("inicio")));
}

}  // namespace

// aoAbrirSessao receives a session's id when one of its lines is clicked; if it is empty, those
// clicks do nothing.
OdTecnicosPage::OdTecnicosPage(OdApi& api, std::function<void(qint64)> aoAbrirSessao, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_aoAbrirSessao(std::move(aoAbrirSessao))
{
    setObjectName(QStringLiteral("OdTecnicosPage"));
    const OdPaginaLista partes = odPaginaLista(this, QStringLiteral("Técnicos"),
        QStringLiteral(
            "Cada técnico entra no app com o próprio usuário. Abaixo, quem está com qual atendimento agora."),
        [this] { _carregar(); });
    m_indicador = partes.indicador;
    m_lista = partes.lista;

    auto* novo = odBotao(QStringLiteral("Novo técnico"), OdEstiloBotao::Cheio, QStringLiteral("person"), this);
    novo->setObjectName(QStringLiteral("odNovoTecnico"));
    connect(novo, &QPushButton::clicked, this, [this] { _editar(); });
    partes.cabecalho->addWidget(novo);

    // Draws the empty page at once and then starts the first load; the returned task is not
    // awaited.
    _redesenhar();
    _carregar();
}

QCoro::Task<void> OdTecnicosPage::_carregar()
{
    QPointer<OdTecnicosPage> guarda(this);
    // Each call takes a new number; an older load that finishes after a newer one has started sees
    // numero != m_ultimaCarga and drops its results.
    const quint64 numero = ++m_ultimaCarga;
    QString falha;
    try {
        const auto tecnicos = co_await m_api.get(QStringLiteral("/api/tecnicos"));
        // Between the two requests only the page's existence is checked; staleness is checked once
        // both answers are in.
        if (!guarda) {
            co_return;
        }
        const auto sessoes = co_await m_api.get(QStringLiteral("/api/sessoes?status=em_andamento&limite=200"));
        if (!guarda || numero != m_ultimaCarga) {
            co_return;
        }
        // An answer that holds no value becomes an empty array, so the page then shows no cards.
        m_tecnicos = tecnicos ? tecnicos->toArray() : QJsonArray();
        m_sessoes = sessoes ? sessoes->toArray() : QJsonArray();
    } catch (const std::exception& e) {
        // An OdErro's text is its message.
        falha = QString::fromUtf8(e.what());
    }
    // Checked again because a failing request skips the check inside the try; on failure the
    // previous lists stay and are redrawn.
    if (!guarda || numero != m_ultimaCarga) {
        co_return;
    }
    // The loading indicator is turned off after success and failure alike.
    m_carregando = false;
    _redesenhar();
    if (!falha.isEmpty()) {
        odAviso(this, falha, true);
    }
}

void OdTecnicosPage::_redesenhar()
{
    m_indicador->setVisible(m_carregando);
    odLimparLista(m_lista);
    for (const QJsonValue& tecnico : std::as_const(m_tecnicos)) {
        m_lista->addWidget(_cartao(tecnico.toObject()));
    }
    m_lista->addStretch();
}

// Builds one technician's card: an icon coloured by "ativo", the name with administrator and
// disabled tags, a detail line and an Editar button, then one clickable line per in-progress
// session of this technician.
QWidget* OdTecnicosPage::_cartao(const QJsonObject& tecnico)
{
    const bool ativo = odSim(tecnico.value(QStringLiteral("ativo")));
    auto* cartao = new QFrame;
    cartao->setObjectName(QStringLiteral("odTecnico"));
    cartao->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(cartao);
    layout->setContentsMargins(16, 12, 16, 12);

    auto* topo = new QHBoxLayout;
    topo->setSpacing(12);
    auto* icone = new QLabel(cartao);
    icone->setObjectName(ativo ? QStringLiteral("odTecnicoAtivo") : QStringLiteral("odTecnicoInativo"));
    icone->setPixmap(
        odIcone(QStringLiteral("person"), QColor::fromRgba(ativo ? kOdAzul : kOdCinza), 28).pixmap(28, 28));
    topo->addWidget(icone, 0, Qt::AlignTop);

    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* nomeLinha = new QHBoxLayout;
    nomeLinha->setSpacing(8);
    // Everything here comes from the server: shown as it is, never as markup.
    auto* nome = outsideLabel(odTexto(tecnico.value(QStringLiteral("nome"))), cartao);
    nome->setObjectName(QStringLiteral("odTecnicoNome"));
    nome->setStyleSheet(QStringLiteral("font-weight: bold;"));
    nomeLinha->addWidget(nome);
    if (odSim(tecnico.value(QStringLiteral("admin")))) {
        nomeLinha->addWidget(odEtiqueta(QStringLiteral("administrador"), QColor::fromRgba(kOdAzul), cartao));
    }
    if (!ativo) {
        nomeLinha->addWidget(odEtiqueta(QStringLiteral("desativado"), QColor::fromRgba(kOdCinza), cartao));
    }
    nomeLinha->addStretch();
    textos->addLayout(nomeLinha);
    const QString sep = QStringLiteral(" · ");
    // Detail line such as "suporte1 · Técnico de suporte · … · 12 atendimentos"; missing fields
    // leave empty segments between the separators.
    auto* detalhe = odDica(odTexto(tecnico.value(QStringLiteral("usuario"))) + sep
            + odTexto(tecnico.value(QStringLiteral("funcao"))) + sep
            + odTexto(tecnico.value(QStringLiteral("telefone"))) + sep
            + odTexto(tecnico.value(QStringLiteral("atendimentos"))) + QStringLiteral(" atendimentos"),
        12, cartao);
    detalhe->setObjectName(QStringLiteral("odTecnicoDetalhe"));
    detalhe->setTextFormat(Qt::PlainText);
    detalhe->setWordWrap(true);
    textos->addWidget(detalhe);
    topo->addLayout(textos, 1);

    auto* editar = odBotao(QStringLiteral("Editar"), OdEstiloBotao::Contorno, {}, cartao);
    editar->setObjectName(QStringLiteral("odEditar"));
    connect(editar, &QPushButton::clicked, this, [this, tecnico] { _editar(tecnico); });
    topo->addWidget(editar, 0, Qt::AlignTop);
    layout->addLayout(topo);

    // Scans every stored session for each card, so a technician's sessions appear in the server's
    // order.
    for (const QJsonValue& valor : std::as_const(m_sessoes)) {
        const QJsonObject sessao = valor.toObject();
        if (!mesmoId(sessao.value(QStringLiteral("tecnico_id")), tecnico.value(QStringLiteral("id")))) {
            continue;
        }
        auto* linha = new QPushButton(cartao);
        odTextoCortado(linha, odSemAtalho(linhaAtendimento(sessao)));
        linha->setObjectName(QStringLiteral("odAtendimento"));
        linha->setFlat(true);
        linha->setCursor(Qt::PointingHandCursor);
        // A line, not a filled button, whatever the window's theme says of buttons.
        odFolhaDoTema(linha, [](const QPalette& p) {
            return QStringLiteral("QPushButton { text-align: left; padding: 4px 6px; background: transparent; border: none;"
                                  " border-radius: 4px; color: %1; }"
                                  " QPushButton:hover { background: %2; }")
                .arg(odCor(p, QPalette::WindowText), odRealce(p));
        });
        linha->setIcon(odIcone(QStringLiteral("support_agent"), QColor::fromRgba(kOdVerde)));
        // A session without an integer id still gets a line, but clicking it does nothing.
        const std::optional<qint64> id = odInteiro(sessao.value(QStringLiteral("id")));
        connect(linha, &QPushButton::clicked, this, [this, id] {
            if (id && m_aoAbrirSessao) {
                m_aoAbrirSessao(*id);
            }
        });
        layout->addWidget(linha);
    }
    return cartao;
}

// With no technician the form creates one, otherwise it edits that one; cancelling the form or
// losing the page sends nothing.
QCoro::Task<void> OdTecnicosPage::_editar(std::optional<QJsonObject> tecnico)
{
    QPointer<OdTecnicosPage> guarda(this);
    const bool novo = !tecnico.has_value();
    const QJsonObject t = tecnico.value_or(QJsonObject());
    QString funcao = odTexto(t.value(QStringLiteral("funcao")));
    // A missing or empty function pre-fills the field with "Técnico de suporte".
    if (funcao.isEmpty()) {
        funcao = QStringLiteral("Técnico de suporte");
    }
    const QString titulo
        = novo ? QStringLiteral("Novo técnico") : QStringLiteral("Editar ") + odTexto(t.value(QStringLiteral("nome")));
    // Named, never written inside co_await: GCC 12 destroys such a lambda twice.
    const std::function<void(OdFormulario&)> montar = [&](OdFormulario& f) {
        f.campo(QStringLiteral("nome"), QStringLiteral("Nome completo"), odTexto(t.value(QStringLiteral("nome"))));
        QLineEdit* usuario = f.campo(QStringLiteral("usuario"),
            QStringLiteral("Usuário de login (letras, números, . _ -)"), odTexto(t.value(QStringLiteral("usuario"))));
        // The login name can only be set on creation: when editing the field is read-only and the
        // request body never carries it.
        if (!novo) {
            usuario->setReadOnly(true);
            // Muted; a style sheet, since the window's theme styles every field's text.
            usuario->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }")
                                       .arg(usuario->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb)));
        }
        f.campo(QStringLiteral("funcao"), QStringLiteral("Função"), funcao);
        f.campo(QStringLiteral("telefone"), QStringLiteral("Telefone"), odTexto(t.value(QStringLiteral("telefone"))));
        f.campo(QStringLiteral("senha"),
             novo ? QStringLiteral("Senha (mínimo 8)") : QStringLiteral("Nova senha (deixe vazio para manter)"))
            ->setEchoMode(QLineEdit::Password);
        f.marca(QStringLiteral("admin"), QStringLiteral("Administrador"), odSim(t.value(QStringLiteral("admin"))),
            QStringLiteral("Pode cadastrar técnicos e apagar empresas/equipamentos"));
        if (!novo) {
            f.marca(QStringLiteral("ativo"), QStringLiteral("Ativo (pode entrar no app)"),
                odSim(t.value(QStringLiteral("ativo"))));
        }
        f.texto(QStringLiteral("Nome, função e telefone aparecem na tela do cliente e no relatório."), true);
        f.botoes(QStringLiteral("Salvar"));
    };
    auto valores = co_await odFormulario(this, titulo, 440, montar);
    // A cancelled form gives no values, and a destroyed page ends the coroutine here as well.
    if (!valores || !guarda) {
        co_return;
    }
    // Every text field is trimmed before it is sent; the password is read separately and is not
    // trimmed.
    auto aparado = [&](const char* chave) { return valores->value(QString::fromLatin1(chave)).toString().trimmed(); };
    QJsonObject corpo {{QStringLiteral("nome"), aparado("nome")}, {QStringLiteral("funcao"), aparado("funcao")},
        {QStringLiteral("telefone"), aparado("telefone")},
        {QStringLiteral("admin"), valores->value(QStringLiteral("admin")).toBool()}};
    // The password lives in the dialog and this one request only: taken out of the values here.
    const QString senha = valores->take(QStringLiteral("senha")).toString();
    std::optional<QJsonValue> resposta;
    if (novo) {
        corpo.insert(QStringLiteral("usuario"), aparado("usuario"));
        // A new technician always sends usuario and senha, whether they are empty or not.
        corpo.insert(QStringLiteral("senha"), senha);
        resposta = co_await odTentar(this, m_api.post(QStringLiteral("/api/tecnicos"), corpo));
    } else {
        // Editing always sends ativo, and senha only when something was typed, as the field's
        // label says.
        corpo.insert(QStringLiteral("ativo"), valores->value(QStringLiteral("ativo")).toBool());
        if (!senha.isEmpty()) {
            corpo.insert(QStringLiteral("senha"), senha);
        }
        // The id goes through pathSegment before it is joined into the URL.
        const QString id = pathSegment(odTexto(t.value(QStringLiteral("id"))));
        resposta = co_await odTentar(this, m_api.patch(QStringLiteral("/api/tecnicos/") + id, corpo));
    }
    // Reloads only when odTentar returned a response and the page still exists; the reload is not
    // awaited.
    if (resposta && guarda) {
        odAviso(this, novo ? QStringLiteral("Técnico cadastrado.") : QStringLiteral("Técnico atualizado."));
        _carregar();
    }
}
