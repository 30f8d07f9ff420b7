// The panel's state, its reloads, the selection, the sidebar and the content area. The equipment
// list and its cards are in od_principal_lista.cpp, the actions in od_principal_acoes.cpp.
#include "desktop/pages/ondaro/od_principal.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/outside_text.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_entrada.h"
#include "desktop/pages/ondaro/od_log.h"

namespace {

// Section heading for the sidebar: odDica's size-11 label, made bold.
QLabel* tituloPequeno(const QString& texto)
{
    QLabel* rotulo = odDica(texto, 11);
    QFont fonte = rotulo->font();
    fonte.setBold(true);
    rotulo->setFont(fonte);
    return rotulo;
}

// Keeps a rebuilt list where the technician had scrolled it.
void manterRolagem(const QWidget* antigo, QWidget* novo, const QString& nome)
{
    // Accepts the widget itself when it is the named scroll area, otherwise searches its
    // descendants by that name; null input gives null.
    const auto achar = [&nome](const QWidget* w) -> QScrollArea* {
        if (!w) {
            return nullptr;
        }
        if (auto* area = qobject_cast<QScrollArea*>(const_cast<QWidget*>(w)); area && area->objectName() == nome) {
            return area;
        }
        return w->findChild<QScrollArea*>(nome);
    };
    const QScrollArea* antes = achar(antigo);
    QScrollArea* depois = achar(novo);
    // No old area, or one at the top, means there is nothing to restore.
    const int valor = antes ? antes->verticalScrollBar()->value() : 0;
    if (!depois || valor <= 0) {
        return;
    }
    QScrollBar* barra = depois->verticalScrollBar();
    // The connection lives in a shared_ptr captured by the lambda so the lambda can disconnect
    // itself.
    auto conexao = std::make_shared<QMetaObject::Connection>();
    *conexao = QObject::connect(barra, &QScrollBar::rangeChanged, barra, [barra, valor, conexao](int, int maximo) {
        // The new list may not be laid out yet. Example: saved 300, first range max 0 → value 0
        // and the slot stays connected; a later max of 500 → value 300 and it disconnects.
        barra->setValue(std::min(valor, maximo));
        if (maximo >= valor) {
            QObject::disconnect(*conexao);
        }
    });
}

} // namespace

// Builds a fixed 250 px themed sidebar host, a vertical divider and a content host that takes all
// spare width. atualizar fills them; the timer and the first reload start last.
OdPrincipal::OdPrincipal(OdApi& api, std::function<void()> aoSair, OdPaginas paginas,
                         std::chrono::milliseconds intervalo, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_aoSair(std::move(aoSair))
    , m_paginas(std::move(paginas))
    , m_relogio(this)
{
    setObjectName(QStringLiteral("odPrincipal"));
    m_relogio.setObjectName(QStringLiteral("odRelogio"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* lateral = new QWidget(this);
    lateral->setObjectName(QStringLiteral("odLateral"));
    lateral->setFixedWidth(250);
    lateral->setAttribute(Qt::WA_StyledBackground);
    odFolhaDoTema(lateral, [](const QPalette& p) {
        return QStringLiteral("#odLateral { background: %1; }").arg(odCor(p, QPalette::Base));
    });
    m_layoutLateral = new QVBoxLayout(lateral);
    m_layoutLateral->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lateral);

    auto* divisoria = new QFrame(this);
    divisoria->setFrameShape(QFrame::VLine);
    divisoria->setFrameShadow(QFrame::Plain);
    odFolhaDoTema(divisoria, [](const QPalette& p) { return QStringLiteral("color: %1;").arg(odCor(p, QPalette::Mid)); });
    layout->addWidget(divisoria);

    auto* conteudo = new QWidget(this);
    m_layoutConteudo = new QVBoxLayout(conteudo);
    m_layoutConteudo->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(conteudo, 1);

    // Runs before any data arrives, so the sidebar and an empty list appear at once; m_mostrado is
    // still empty, so this first call always builds.
    atualizar();

    m_relogio.setInterval(intervalo);
    connect(&m_relogio, &QTimer::timeout, this, &OdPrincipal::tique);
    m_relogio.start();
    // The returned task is not awaited; the constructor returns while the requests are pending.
    _carregar();
}

void OdPrincipal::tique()
{
    // A tick never piles a reload on one still running.
    if (!m_e.sessaoAberta && m_recargasEmCurso == 0) {
        _carregar();
    }
}

// One request after another; after each await the guard is checked before the next request is
// sent.
QCoro::Task<void> OdPrincipal::_carregar()
{
    // After a logout this panel sends no more requests.
    if (m_encerrado) {
        co_return;
    }
    QPointer<OdPrincipal> guarda(this);
    // Incremented before any await, so a reload started later always holds a larger number; the
    // first is 1.
    const quint64 numero = ++m_ultimaRecarga;
    // Read by tique, which skips its reload while this is above zero.
    ++m_recargasEmCurso;
    // The selection of this reload's start: a later change starts a newer reload anyway.
    const bool semGrupo = m_e.semGrupo;
    const std::optional<qint64> grupoId = m_e.grupoId;

    std::optional<QJsonValue> grupos;
    std::optional<QJsonValue> sessoes;
    std::optional<QJsonValue> equipamentos;
    std::optional<OdErro> erro;
    try {
        grupos = co_await m_api.get(QStringLiteral("/api/grupos"));
        if (guarda) {
            sessoes = co_await m_api.get(QStringLiteral("/api/sessoes?status=em_andamento&limite=50"));
        }
        // With neither the waiting list nor a company selected, no computers are requested and the
        // list ends up empty.
        if (guarda && semGrupo) {
            equipamentos = co_await m_api.get(QStringLiteral("/api/equipamentos?sem_grupo=true"));
        } else if (guarda && grupoId) {
            equipamentos = co_await m_api.get(QStringLiteral("/api/equipamentos?grupo_id=") + QString::number(*grupoId));
        }
    } catch (const OdErro& e) {
        erro = e;
    } catch (const std::exception& e) {
        qCDebug(lcConsole) << "panel reload failed:" << e.what();
        // Any other exception becomes a code-0 error with no message; the reload then ends without
        // a notice.
        erro = OdErro(0, QString());
    }
    // If the panel died mid-request, nothing is touched, not even the counter.
    if (!guarda) {
        co_return;
    }
    // Decremented before the logout and newest-number checks, so every finished reload is counted
    // out, outdated ones included.
    --m_recargasEmCurso;
    if (m_encerrado) {
        co_return;
    }
    // Checked before the newest-number test, so even an outdated reload that gets 401 logs out.
    if (erro && erro->codigo == 401) {
        // The server no longer knows this login: back to the login card.
        m_encerrado = true;
        m_relogio.stop();
        m_aoSair();
        co_return;
    }
    // Example: reload 3 starts for company A; the technician picks B and starts reload 4. When 3
    // returns, 3 != 4, so A's computers are neither shown nor is its error reported.
    if (numero != m_ultimaRecarga) {
        co_return;
    }
    if (erro) {
        // Errors without a message, like the code-0 one above, are dropped silently.
        if (!erro->mensagem.isEmpty()) {
            odAviso(this, erro->mensagem, true);
        }
        co_return;
    }
    // A request that was skipped leaves its optional empty and its list empty; a missing waiting
    // count reads as 0.
    const QJsonObject g = grupos ? grupos->toObject() : QJsonObject();
    m_e.grupos = g.value(QStringLiteral("grupos")).toArray();
    m_e.aguardandoVinculo = g.value(QStringLiteral("aguardando_vinculo")).toInt(0);
    m_e.sessoes = sessoes ? sessoes->toArray() : QJsonArray();
    m_e.equipamentos = equipamentos ? equipamentos->toArray() : QJsonArray();
    atualizar();
}

// Clears the open attendance and both pages so the list is shown, and empties the computers so the
// old selection's cards disappear before the reload returns.
QCoro::Task<void> OdPrincipal::_selecionar(std::optional<qint64> grupo, bool semGrupo)
{
    m_e.grupoId = grupo;
    m_e.semGrupo = semGrupo;
    m_e.sessaoAberta.reset();
    m_e.verTecnicos = false;
    m_e.verBiblioteca = false;
    m_e.equipamentos = QJsonArray();
    atualizar();
    co_await _carregar();
}

void OdPrincipal::_abrirSessao(qint64 id)
{
    // While an attendance is open, tique starts no reloads.
    m_e.sessaoAberta = id;
    m_e.verTecnicos = false;
    m_e.verBiblioteca = false;
    atualizar();
}

void OdPrincipal::verPagina(bool biblioteca)
{
    // The two flags are always set opposite, so only one page is shown.
    m_e.verBiblioteca = biblioteca;
    m_e.verTecnicos = !biblioteca;
    m_e.sessaoAberta.reset();
    atualizar();
}

void OdPrincipal::atualizar()
{
    // Compares the whole state, lists included, so a reload returning identical data rebuilds
    // nothing.
    if (m_mostrado == m_e) {
        return;
    }
    m_mostrado = m_e;

    QWidget* lateral = construirLateral();
    // Must run while the old sidebar still exists, so its scroll position can be read.
    manterRolagem(m_lateral, lateral, QStringLiteral("odEmpresas"));
    if (m_lateral) {
        // Later: the click that asked for this may come from inside it.
        m_lateral->hide();
        m_lateral->deleteLater();
    }
    m_lateral = lateral;
    m_layoutLateral->addWidget(lateral);
    lateral->show();
    // The content area follows the sidebar, from the same state.
    mostrarPagina();
}

QWidget* OdPrincipal::construirLateral()
{
    // Parentless until atualizar adds it to the sidebar layout.
    auto* lateral = new QWidget;
    auto* layout = new QVBoxLayout(lateral);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(6);
    // Icons are tinted with the panel's text colour.
    const QColor texto = palette().color(QPalette::WindowText);

    auto* topo = new QHBoxLayout;
    auto* pessoa = new QLabel(lateral);
    pessoa->setPixmap(odIcone(QStringLiteral("person"), texto, 20).pixmap(20));
    topo->addWidget(pessoa);
    auto* nome = new OdRotuloCortado(m_api.nome(), lateral);
    nome->setObjectName(QStringLiteral("odNomeTecnico"));
    nome->setStyleSheet(QStringLiteral("font-weight: bold;"));
    topo->addWidget(nome, 1);
    auto* sair = odBotaoIcone(QStringLiteral("logout"), QStringLiteral("Sair"), texto, lateral);
    sair->setObjectName(QStringLiteral("odSair"));
    // The flag and the stopped timer come before m_aoSair, so a reload still in flight drops its
    // result.
    connect(sair, &QToolButton::clicked, this, [this] {
        m_encerrado = true;
        m_relogio.stop();
        m_aoSair();
    });
    topo->addWidget(sair);
    layout->addLayout(topo);

    auto* vincular = odBotao(QStringLiteral("Vincular número"), OdEstiloBotao::Cheio, QStringLiteral("link"), lateral);
    vincular->setObjectName(QStringLiteral("odVincularNumero"));
    connect(vincular, &QPushButton::clicked, this, [this] { _vincular(); });
    layout->addWidget(vincular);
    layout->addSpacing(6);

    if (!m_e.sessoes.isEmpty()) {
        layout->addWidget(tituloPequeno(QStringLiteral("EM ATENDIMENTO")));
        for (const QJsonValue& valor : m_e.sessoes) {
            const QJsonObject s = valor.toObject();
            // An entry without a numeric id is shown but ignores clicks; it is highlighted only
            // when its id equals the open attendance.
            const std::optional<qint64> id = odInteiro(s.value(QStringLiteral("id")));
            QString titulo = odTexto(s.value(QStringLiteral("equip_nome")));
            const QString os = odTexto(s.value(QStringLiteral("os_numero")));
            if (!os.isEmpty()) {
                titulo += QStringLiteral(" · OS ") + os;
            }
            const QString subtitulo = odTexto(s.value(QStringLiteral("grupo_nome"))) + QStringLiteral(" · ")
                + odTexto(s.value(QStringLiteral("tecnico_nome")));
            auto* entrada = new OdEntrada(titulo, subtitulo, id && id == m_e.sessaoAberta, lateral);
            connect(entrada, &OdEntrada::clicada, this, [this, id] {
                if (id) {
                    _abrirSessao(*id);
                }
            });
            layout->addWidget(entrada);
        }
        layout->addSpacing(6);
    }

    auto* biblioteca = new OdEntrada(QStringLiteral("Biblioteca"), {}, m_e.verBiblioteca, lateral);
    connect(biblioteca, &OdEntrada::clicada, this, [this] { verPagina(true); });
    layout->addWidget(biblioteca);
    // Only administrators get the technicians entry.
    if (m_api.admin()) {
        auto* tecnicos = new OdEntrada(QStringLiteral("Técnicos"), {}, m_e.verTecnicos, lateral);
        connect(tecnicos, &OdEntrada::clicada, this, [this] { verPagina(false); });
        layout->addWidget(tecnicos);
    }
    layout->addSpacing(6);

    auto* cabecalho = new QHBoxLayout;
    cabecalho->addWidget(tituloPequeno(QStringLiteral("EMPRESAS")), 1);
    auto* nova = odBotaoIcone(QStringLiteral("tabbar_add"), QStringLiteral("Nova empresa"), texto, lateral);
    connect(nova, &QToolButton::clicked, this, [this] { _novoGrupo(); });
    cabecalho->addWidget(nova);
    layout->addLayout(cabecalho);

    auto* rolagem = new QScrollArea(lateral);
    rolagem->setObjectName(QStringLiteral("odEmpresas"));
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rolagem->viewport()->setAutoFillBackground(false);
    auto* lista = new QWidget;
    lista->setAutoFillBackground(false);
    auto* itens = new QVBoxLayout(lista);
    itens->setContentsMargins(0, 0, 0, 0);
    itens->setSpacing(2);
    // Shown only for a positive count, e.g. 3 gives "Aguardando vínculo (3)"; highlighted while
    // the waiting list is selected and no attendance is open.
    if (m_e.aguardandoVinculo > 0) {
        auto* aguardando = new OdEntrada(
            QStringLiteral("Aguardando vínculo (") + QString::number(m_e.aguardandoVinculo) + QLatin1Char(')'), {},
            m_e.semGrupo && !m_e.sessaoAberta, lista);
        aguardando->setIcone(odIcone(QStringLiteral("hourglass"), QColor::fromRgba(kOdLaranja)).pixmap(18));
        connect(aguardando, &OdEntrada::clicada, this, [this] { _selecionar(std::nullopt, true); });
        itens->addWidget(aguardando);
    }
    for (const QJsonValue& valor : m_e.grupos) {
        const QJsonObject g = valor.toObject();
        // A company without a numeric id passes nullopt to _selecionar below, which clears the
        // selection and the list.
        const std::optional<qint64> id = odInteiro(g.value(QStringLiteral("id")));
        auto* entrada = new OdEntrada(odTexto(g.value(QStringLiteral("nome"))), {},
                                      id && id == m_e.grupoId && !m_e.semGrupo && !m_e.sessaoAberta, lista);
        // The count is shown as odTexto gives it, however the server sent it.
        auto* qtd = outsideLabel(odTexto(g.value(QStringLiteral("qtd"))));
        qtd->setObjectName(QStringLiteral("odQtd"));
        entrada->adicionarAoFim(qtd);
        if (m_api.admin()) {
            // White on the chosen entry's accent, where the red would not stand out.
            auto* apagar = odBotaoIcone(QStringLiteral("delete"), QStringLiteral("Apagar empresa"),
                                        entrada->selecionada() ? QColor(Qt::white) : QColor::fromRgba(kOdVermelho));
            // The company object is captured by value, so the delete dialog uses the data from
            // this build.
            connect(apagar, &QToolButton::clicked, this, [this, g] { _apagarGrupo(g); });
            entrada->adicionarAoFim(apagar);
        }
        connect(entrada, &OdEntrada::clicada, this, [this, id] { _selecionar(id); });
        itens->addWidget(entrada);
    }
    itens->addStretch();
    rolagem->setWidget(lista);
    // setWidget paints the list's background; the sidebar's tint should show through.
    lista->setAutoFillBackground(false);
    layout->addWidget(rolagem, 1);
    return lateral;
}

void OdPrincipal::mostrarPagina()
{
    // Precedence: library, then technicians, then the list when no attendance is open, otherwise
    // the attendance.
    const Pagina tipo = m_e.verBiblioteca ? Pagina::Biblioteca
        : m_e.verTecnicos                 ? Pagina::Tecnicos
        : !m_e.sessaoAberta               ? Pagina::Lista
                                        : Pagina::Atendimento;
    // The other pages keep their own state while they stay; an attendance is made afresh for
    // each id.
    const bool manter = m_pagina && tipo == m_tipoPagina && tipo != Pagina::Lista
        && (tipo != Pagina::Atendimento || m_sessaoDaPagina == m_e.sessaoAberta);
    // The list is never kept: it is rebuilt on every state change, since it shows the loaded
    // computers.
    if (manter) {
        return;
    }
    QPointer<OdPrincipal> guarda(this);
    QWidget* nova = nullptr;
    switch (tipo) {
    case Pagina::Lista:
        nova = _listaEquipamentos();
        break;
    case Pagina::Biblioteca:
        nova = m_paginas.biblioteca(m_api);
        break;
    case Pagina::Tecnicos:
        // The page lives inside this panel, yet the guard keeps a call after the panel is gone
        // from reaching it.
        nova = m_paginas.tecnicos(m_api, [guarda](qint64 id) {
            if (guarda) {
                guarda->_abrirSessao(id);
            }
        });
        break;
    case Pagina::Atendimento:
        // Leaving clears the attendance, shows the list again and reloads, because tique skipped
        // reloads while the attendance was open.
        nova = m_paginas.atendimento(m_api, *m_e.sessaoAberta, [guarda] {
            if (guarda) {
                guarda->m_e.sessaoAberta.reset();
                guarda->atualizar();
                guarda->_carregar();
            }
        });
        break;
    }
    if (tipo == Pagina::Lista) {
        // Scrolling is kept only when a list replaces a list; a list coming from another page
        // starts at the top.
        manterRolagem(m_tipoPagina == Pagina::Lista ? m_pagina.data() : nullptr, nova, QStringLiteral("odEquipamentos"));
    }
    if (m_pagina) {
        m_pagina->hide();
        // Deferred for the same reason as the sidebar: the click that led here may come from
        // inside the old page.
        m_pagina->deleteLater();
    }
    m_pagina = nova;
    m_tipoPagina = tipo;
    // Remembers the id only for attendance pages, for the keep test above.
    m_sessaoDaPagina = tipo == Pagina::Atendimento ? m_e.sessaoAberta : std::nullopt;
    m_layoutConteudo->addWidget(nova);
    nova->show();
}
