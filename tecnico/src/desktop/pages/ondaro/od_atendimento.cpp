// The attendance page's state, its refreshes, the header, the authorization banner, the
// diagnosis summary, closing and the report. The actions card is in od_atendimento_acoes.cpp,
// the plans in od_atendimento_planos.cpp.
#include "desktop/pages/ondaro/od_atendimento.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/launcher.h"
#include "common/outside_text.h"
#include "common/window_context.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_atendimento_regras.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_formulario.h"
#include "desktop/pages/ondaro/od_log.h"

namespace {

// Server texts are shown as they are, never as markup.
QLabel* rotulo(const QString& texto, QWidget* parent = nullptr)
{
    return outsideLabel(texto, parent, TextLines::many);
}

// Builds a style sheet colour from the RGB part of cor and the given alfa, dropping cor's own
// alpha; Qt style sheets read alfa on a 0–255 scale. For example, 0xFF3366CC with alfa 31 gives
// "rgba(51, 102, 204, 31)".
QString rgba(QRgb cor, int alfa)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(cor)).arg(qGreen(cor)).arg(qBlue(cor)).arg(alfa);
}

// Joins the texts of a JSON array with ", ", so ["a", "b"] becomes "a, b". A missing value or one
// that is not an array reads as an empty array and gives an empty string.
QString juntar(const QJsonValue& lista)
{
    QStringList textos;
    for (const QJsonValue& v : lista.toArray()) {
        textos << odTexto(v);
    }
    return textos.join(QStringLiteral(", "));
}

} // namespace

// The scroll area and its body are built once and kept for the page's life; _redesenhar only swaps
// the widget inside the body. The first _redesenhar runs with no attendance yet, so the page opens
// on a busy bar.
OdAtendimentoPage::OdAtendimentoPage(OdApi& api, qint64 sessaoId, std::function<void()> aoVoltar,
                                     std::chrono::milliseconds intervalo, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_sessaoId(sessaoId)
    , m_aoVoltar(std::move(aoVoltar))
    , m_relogio(this)
{
    setObjectName(QStringLiteral("OdAtendimentoPage"));
    m_relogio.setObjectName(QStringLiteral("odRelogioAtendimento"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rolagem = new QScrollArea(this);
    m_rolagem->setObjectName(QStringLiteral("odRolagemAtendimento"));
    m_rolagem->setFrameShape(QFrame::NoFrame);
    m_rolagem->setWidgetResizable(true);
    m_rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* corpo = new QWidget;
    auto* layoutCorpo = new QVBoxLayout(corpo);
    layoutCorpo->setContentsMargins(24, 20, 24, 24);
    m_rolagem->setWidget(corpo);
    layout->addWidget(m_rolagem);
    _redesenhar();

    // The timer starts before _iniciar runs, so a tick can start a refresh while the plugin lists
    // are still loading; m_emCurso keeps further ticks from stacking on it.
    m_relogio.setInterval(intervalo);
    connect(&m_relogio, &QTimer::timeout, this, &OdAtendimentoPage::tique);
    m_relogio.start();
    // _iniciar is not awaited: the task runs until its first network wait and then hands control
    // back to the constructor's caller.
    _iniciar();
}

bool OdAtendimentoPage::aberto() const
{
    return odAberto(m_sessao);
}

bool OdAtendimentoPage::liberado() const
{
    return odLiberado(m_sessao);
}

void OdAtendimentoPage::tique()
{
    // A tick never piles a refresh on one still running.
    if (m_emCurso == 0) {
        _atualizar();
    }
}

QCoro::Task<void> OdAtendimentoPage::_iniciar()
{
    // The guard becomes null if the page is destroyed while a request waits, so every resume
    // checks it before touching a member.
    QPointer<OdAtendimentoPage> guarda(this);
    try {
        // The two lists are requested one after the other, and no member changes until both
        // replies are in. A failure in either request therefore leaves the plugin and type lists
        // as they were.
        const auto plugins = co_await m_api.get(QStringLiteral("/api/plugins"));
        if (!guarda) {
            co_return;
        }
        const auto tipos = co_await m_api.get(QStringLiteral("/api/tipos-problema"));
        if (!guarda) {
            co_return;
        }
        // A null reply gives an empty list. m_todosPlugins keeps every plugin so that plans'
        // parameters can be described; m_plugins keeps only the plugins whose "ativo" odSim
        // accepts, and the buttons are built from it.
        m_todosPlugins = plugins ? plugins->toArray() : QJsonArray();
        m_plugins = QJsonArray();
        for (const QJsonValue& p : std::as_const(m_todosPlugins)) {
            if (odSim(p.toObject().value(QStringLiteral("ativo")))) {
                m_plugins.append(p);
            }
        }
        m_tipos = tipos ? tipos->toArray() : QJsonArray();
    } catch (const std::exception& e) {
        // The actions card then has no buttons; nothing to tell the technician.
        qCDebug(lcConsole) << "plugins or problem types not loaded:" << e.what();
    }
    // Reached after success and after a caught failure alike, so the page is always redrawn with
    // whatever lists it has and the first refresh always runs.
    if (!guarda) {
        co_return;
    }
    _redesenhar();
    co_await _atualizar();
}

QCoro::Task<void> OdAtendimentoPage::_atualizar()
{
    QPointer<OdAtendimentoPage> guarda(this);
    // Each refresh takes the next number before it sends its request. Only a reply whose number is
    // still the latest when it lands is applied. For example, a tick starts refresh 5 and an
    // action then starts 6; if 5 answers first it sees m_ultimoPedido at 6 and is dropped, while 6
    // is applied when it lands.
    const quint64 numero = ++m_ultimoPedido;
    ++m_emCurso;
    std::optional<OdResposta> resposta;
    std::optional<QString> falha;
    try {
        resposta = co_await m_api.getComTexto(QStringLiteral("/api/sessoes/%1").arg(m_sessaoId));
    } catch (const OdErro& e) {
        falha = e.mensagem;
    } catch (const std::exception& e) {
        qCDebug(lcConsole) << "attendance refresh failed:" << e.what();
        // An error that is not an OdErro leaves an empty message. The refresh still counts as
        // failed, but that empty text is never shown.
        falha = QString();
    }
    // Checked before the decrement because a destroyed page has no counter left to lower.
    if (!guarda) {
        co_return;
    }
    // The count drops for every refresh on a surviving page, stale or not, so ticks can start
    // refreshes again once all replies are in.
    --m_emCurso;
    if (numero != m_ultimoPedido) {
        // A newer refresh was started: its answer is the one that counts.
        co_return;
    }
    if (falha) {
        // Until the attendance is on screen the technician must learn why it is not.
        if (!m_sessao && !falha->isEmpty()) {
            odAviso(this, *falha, true);
        }
        co_return;
    }
    // A reply that is not a JSON object is ignored, and the last attendance stays on screen.
    if (!resposta || !resposta->valor.isObject()) {
        co_return;
    }
    m_sessao = resposta->valor.toObject();
    // The key order of the parameters is read from the raw reply text because QJsonObject keeps
    // its keys sorted and loses the server's order.
    m_ordemParams = odOrdemParams(resposta->texto);
    if (!aberto()) {
        // Once closed it stays closed: nothing restarts the timer.
        m_relogio.stop();
    }
    _redesenhar();
}

void OdAtendimentoPage::_redesenhar()
{
    // A snapshot of everything the content is built from. "duracao" is removed from the copy so
    // that a duration changing on every tick does not force a full rebuild.
    Mostrado agora{m_sessao, m_plugins, m_tipos, m_expandidos, m_todosPlugins, m_ordemParams};
    if (agora.sessao) {
        agora.sessao->remove(QStringLiteral("duracao"));
    }
    // When only the duration changed, just the header's label is updated. m_duracao is a QPointer,
    // so it is null if no header has been built.
    if (m_conteudo && m_mostrado == agora) {
        if (m_duracao && m_sessao) {
            m_duracao->setText(odTexto(m_sessao->value(QStringLiteral("duracao"))));
        }
        return;
    }
    m_mostrado = agora;

    auto* novo = new QWidget;
    auto* layout = new QVBoxLayout(novo);
    layout->setContentsMargins(0, 0, 0, 0);
    // Before the first applied refresh there is no attendance, so the content is an indeterminate
    // bar (range 0 to 0) centred between two stretches.
    if (!m_sessao) {
        auto* progresso = new QProgressBar(novo);
        progresso->setObjectName(QStringLiteral("odCarregando"));
        progresso->setRange(0, 0);
        progresso->setTextVisible(false);
        progresso->setFixedWidth(160);
        layout->addStretch();
        layout->addWidget(progresso, 0, Qt::AlignHCenter);
        layout->addStretch();
    } else {
        // The order on screen is: header, release banner, button bar, the diagnosis when there is
        // one, the actions card only while the attendance is open, then the executions card.
        layout->setSpacing(14);
        layout->addWidget(cabecalho());
        layout->addWidget(_faixaLiberacao());
        layout->addWidget(botoes());
        if (QWidget* resumo = _resumoDiagnostico()) {
            layout->addWidget(resumo);
        }
        if (aberto()) {
            layout->addWidget(_acoes());
        }
        auto* execucoes = new OdCartao(QStringLiteral("Execuções"), _planos());
        execucoes->setObjectName(QStringLiteral("odExecucoes"));
        layout->addWidget(execucoes);
        layout->addStretch();
    }

    // The old content may be the sender of the click that brought us here: it goes later.
    auto* corpo = m_rolagem->widget();
    if (m_conteudo) {
        // Hidden at once so the old and the new content never show together in the body's layout
        // before the deferred deletion runs.
        m_conteudo->hide();
        m_conteudo->deleteLater();
    }
    corpo->layout()->addWidget(novo);
    m_conteudo = novo;
}

QWidget* OdAtendimentoPage::cabecalho()
{
    // Only called from _redesenhar when m_sessao holds a value, so it is dereferenced without a
    // check.
    const QJsonObject& s = *m_sessao;
    const auto texto = [&s](const char* chave) { return odTexto(s.value(QLatin1String(chave))); };

    auto* cabecalho = new QWidget;
    cabecalho->setObjectName(QStringLiteral("odCabecalhoAtendimento"));
    auto* linha = new QHBoxLayout(cabecalho);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(12);

    auto* voltar = odBotaoIcone(QStringLiteral("arrow_back"), QStringLiteral("Voltar"),
                                palette().color(QPalette::WindowText), cabecalho);
    connect(voltar, &QToolButton::clicked, this, [this] {
        if (m_aoVoltar) {
            m_aoVoltar();
        }
    });
    linha->addWidget(voltar, 0, Qt::AlignTop);

    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    // The title reads "#<id> · <grupo_nome> / <equip_nome>"; for example, id 12, group "Loja" and
    // equipment "PC1" give "#12 · Loja / PC1".
    auto* titulo = rotulo(QStringLiteral("#") + texto("id") + QStringLiteral(" · ") + texto("grupo_nome")
                          + QStringLiteral(" / ") + texto("equip_nome"));
    titulo->setObjectName(QStringLiteral("odTituloAtendimento"));
    titulo->setWordWrap(true);
    titulo->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    textos->addWidget(titulo);

    QString quem = texto("tecnico_ident") + QStringLiteral(" · início ") + odData(s.value(QStringLiteral("inicio")))
        + QStringLiteral(" · nº ") + texto("numero_fmt") + QStringLiteral(" · ") + texto("tipo_problema");
    // The work-order part is appended only when "os_numero" has text.
    if (!texto("os_numero").isEmpty()) {
        quem += QStringLiteral(" · OS ") + texto("os_numero");
    }
    const QJsonObject info = s.value(QStringLiteral("info")).toObject();
    const QJsonValue impressoras = info.value(QStringLiteral("impressoras"));
    // A missing or null "impressoras" shows "-". An empty array shows nothing after the label,
    // because juntar gives an empty string.
    const QString maquina = odTexto(info.value(QStringLiteral("windows"))) + QStringLiteral(" · IP ")
        + juntar(info.value(QStringLiteral("ips"))) + QStringLiteral(" · Impressoras: ")
        + (impressoras.isUndefined() || impressoras.isNull() ? QStringLiteral("-") : juntar(impressoras));
    for (const QString& t : {quem, maquina}) {
        QLabel* l = odDica(t, 12);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        textos->addWidget(l);
    }
    linha->addLayout(textos, 1);

    // Kept in m_duracao so that later refreshes can change the duration text without rebuilding
    // the page.
    m_duracao = rotulo(texto("duracao"));
    m_duracao->setObjectName(QStringLiteral("odDuracao"));
    m_duracao->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
    linha->addWidget(m_duracao, 0, Qt::AlignTop);
    return cabecalho;
}

QWidget* OdAtendimentoPage::_faixaLiberacao()
{
    // The banner's text and colour come from odFaixa. The colour is also stored as the "cor"
    // property; the background uses it at alpha 31 of 255, and the text uses the solid colour.
    const OdFaixa faixa = odFaixa(*m_sessao);
    auto* caixa = new QFrame;
    caixa->setObjectName(QStringLiteral("odFaixaLiberacao"));
    caixa->setProperty("cor", QColor::fromRgba(faixa.cor));
    caixa->setStyleSheet(
        QStringLiteral("#odFaixaLiberacao { background: %1; border-radius: 8px; }").arg(rgba(faixa.cor, 31)));
    auto* linha = new QHBoxLayout(caixa);
    linha->setContentsMargins(14, 10, 14, 10);
    auto* texto = rotulo(faixa.texto, caixa);
    texto->setObjectName(QStringLiteral("odTextoLiberacao"));
    texto->setWordWrap(true);
    texto->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(QColor::fromRgba(faixa.cor).name()));
    linha->addWidget(texto, 1);

    const QString liberacao = m_sessao->value(QStringLiteral("liberacao")).toString();
    // Asking again is offered only while the attendance is open and the customer refused or gave
    // no answer. An open attendance in any other release state shows only the text.
    if (aberto() && (liberacao == QLatin1String("negada") || liberacao == QLatin1String("sem_resposta"))) {
        auto* pedir = odBotao(QStringLiteral("Pedir novamente"), OdEstiloBotao::Contorno, QStringLiteral("refresh"), caixa);
        connect(pedir, &QPushButton::clicked, this, [this] { _pedirNovamente(); });
        linha->addWidget(pedir);
    } else if (!aberto()) {
        // A closed attendance gets a tag: "concluído" when its status is "concluido", and
        // "pendente" for any other status.
        const bool concluido = m_sessao->value(QStringLiteral("status")).toString() == QLatin1String("concluido");
        linha->addWidget(odEtiqueta(concluido ? QStringLiteral("concluído") : QStringLiteral("pendente"),
                                    QColor::fromRgba(kOdAzulCinza), caixa));
    }
    return caixa;
}

QWidget* OdAtendimentoPage::botoes()
{
    const QJsonObject& s = *m_sessao;
    auto* barra = new QWidget;
    auto* linha = new QHBoxLayout(barra);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(8);

    auto* tela =
        odBotao(QStringLiteral("Abrir tela remota"), OdEstiloBotao::Cheio, QStringLiteral("screen_outlined"), barra);
    // The equipment id falls back to 0 when it is missing or not an integer. Both ids are copied
    // into the click handler as they were when the bar was built.
    const qint64 equipamento = odInteiro(s.value(QStringLiteral("equipamento_id"))).value_or(0);
    const QString talvorenId = odTexto(s.value(QStringLiteral("talvoren_id")));
    connect(tela, &QPushButton::clicked, this,
            [this, equipamento, talvorenId] { odTelaRemota(this, m_api, equipamento, talvorenId); });
    linha->addWidget(tela);

    // An open attendance offers closing it. A closed one offers its report only when "relatorio"
    // has text, and otherwise shows neither button.
    if (aberto()) {
        auto* encerrar = odBotao(QStringLiteral("Encerrar"), OdEstiloBotao::ContornoVermelho, {}, barra);
        encerrar->setObjectName(QStringLiteral("odEncerrarAtendimento"));
        connect(encerrar, &QPushButton::clicked, this, [this] { _encerrar(); });
        linha->addWidget(encerrar);
    } else if (!odTexto(s.value(QStringLiteral("relatorio"))).isEmpty()) {
        auto* relatorio = odBotao(QStringLiteral("Abrir relatório"), OdEstiloBotao::Contorno, QStringLiteral("file"), barra);
        connect(relatorio, &QPushButton::clicked, this, [this] { _abrirRelatorio(); });
        linha->addWidget(relatorio);
    }

    const QJsonArray participantes = s.value(QStringLiteral("participantes")).toArray();
    if (!participantes.isEmpty()) {
        QStringList nomes;
        for (const QJsonValue& p : participantes) {
            nomes << odTexto(p.toObject().value(QStringLiteral("tecnico_ident")));
        }
        QLabel* juntos = odDica(QStringLiteral("Também no atendimento: ") + nomes.join(QStringLiteral(", ")), 12, barra);
        juntos->setTextFormat(Qt::PlainText);
        linha->addSpacing(8);
        linha->addWidget(juntos);
    }
    linha->addStretch();
    return barra;
}

QWidget* OdAtendimentoPage::_resumoDiagnostico()
{
    const std::optional<OdDiagnostico> d = odDiagnostico(*m_sessao);
    // With no diagnosis, nothing is built and _redesenhar adds nothing in its place.
    if (!d) {
        return nullptr;
    }
    const QColor cor = QColor::fromRgba(d->cor);
    auto* caixa = new QFrame;
    caixa->setObjectName(QStringLiteral("odResumoDiagnostico"));
    caixa->setProperty("cor", cor);
    // The background uses the diagnosis colour at alpha 26 and the border uses it at 128.
    caixa->setStyleSheet(QStringLiteral("#odResumoDiagnostico { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(rgba(d->cor, 26), rgba(d->cor, 128)));
    auto* layout = new QVBoxLayout(caixa);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(4);

    auto* topo = new QHBoxLayout;
    topo->setSpacing(8);
    auto* icone = new QLabel(caixa);
    icone->setObjectName(QStringLiteral("odIconeDiagnostico"));
    icone->setProperty("icone", d->icone);
    icone->setPixmap(odIcone(d->icone, cor, 20).pixmap(20, 20));
    topo->addWidget(icone);
    auto* titulo = rotulo(d->titulo, caixa);
    titulo->setObjectName(QStringLiteral("odTituloDiagnostico"));
    titulo->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(cor.name()));
    topo->addWidget(titulo, 1);
    layout->addLayout(topo);

    // Each bullet is indented by 28 pixels, which is the 20-pixel icon plus the row's 8-pixel
    // spacing, so the bullets line up under the title text.
    const auto item = [&](const QString& texto, const QString& estilo) {
        auto* l = rotulo(QStringLiteral("• ") + texto, caixa);
        l->setWordWrap(true);
        l->setIndent(28);
        l->setStyleSheet(estilo);
        layout->addWidget(l);
    };
    // Problems come first in bold, then warnings in a smaller font.
    for (const QString& p : d->problemas) {
        item(p, QStringLiteral("font-weight: 600;"));
    }
    for (const QString& a : d->avisos) {
        item(a, QStringLiteral("font-size: 12px;"));
    }
    return caixa;
}

QCoro::Task<void> OdAtendimentoPage::_pedirNovamente()
{
    QPointer<OdAtendimentoPage> guarda(this);
    // The refresh runs whether the request succeeded or not, as long as the page still exists.
    co_await odTentar(this, m_api.post(QStringLiteral("/api/sessoes/%1/pedir-novamente").arg(m_sessaoId)));
    if (guarda) {
        co_await _atualizar();
    }
}

QCoro::Task<void> OdAtendimentoPage::_encerrar()
{
    QPointer<OdAtendimentoPage> guarda(this);
    // The form offers a status, with "concluido" preselected, and a free note. An empty result
    // from odFormulario ends the close with nothing sent.
    const std::function<void(OdFormulario&)> montar = [](OdFormulario& f) {
        f.setObjectName(QStringLiteral("odEncerrar"));
        f.radios(QStringLiteral("status"),
                 {{QStringLiteral("Concluído"), QStringLiteral("concluido"), {}},
                  {QStringLiteral("Pendente"), QStringLiteral("pendente"), {}}},
                 QStringLiteral("concluido"));
        f.areaTexto(QStringLiteral("nota"), QStringLiteral("Observação (vai para o relatório)"), 3);
        f.botoes(QStringLiteral("Encerrar"));
    };
    const auto valores = co_await odFormulario(this, QStringLiteral("Encerrar atendimento"), 420, montar);
    if (!valores || !guarda) {
        co_return;
    }
    // The note goes as typed, blanks included.
    const QJsonObject corpo{{QStringLiteral("status"), valores->value(QStringLiteral("status")).toString()},
                            {QStringLiteral("nota"), valores->value(QStringLiteral("nota")).toString()}};
    const auto resposta
        = co_await odTentar(this, m_api.post(QStringLiteral("/api/sessoes/%1/encerrar").arg(m_sessaoId), corpo));
    if (!resposta || !guarda) {
        co_return;
    }
    // When the server now reports the attendance closed, this refresh stops the timer and replaces
    // "Encerrar" with the report button before the question is asked.
    co_await _atualizar();
    if (!guarda) {
        co_return;
    }
    const bool abrir = co_await odConfirmar(this, QStringLiteral("Atendimento encerrado"),
                                            QStringLiteral("Abrir o relatório agora?"), QStringLiteral("Abrir"));
    if (abrir && guarda) {
        co_await _abrirRelatorio();
    }
}

QCoro::Task<void> OdAtendimentoPage::_abrirRelatorio()
{
    QPointer<OdAtendimentoPage> guarda(this);
    // baixarRelatorio yields a local file path. The file is opened with the window's URL launcher
    // when the page sits in a WindowContext, otherwise with the desktop's default handler.
    const auto arquivo = co_await odTentar(this, m_api.baixarRelatorio(m_sessaoId));
    if (!arquivo || !guarda) {
        co_return;
    }
    const QUrl url = QUrl::fromLocalFile(*arquivo);
    if (WindowContext* ctx = WindowContext::of(this)) {
        UrlLauncher::of(*ctx).open(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void OdAtendimentoPage::alternarPasso(qint64 chave)
{
    // QSet::remove reports whether the key was present, so one call either folds an expanded step
    // or, when it returns false, the insert unfolds a folded one. Because m_expandidos is part of
    // Mostrado, the redraw that follows always rebuilds.
    if (!m_expandidos.remove(chave)) {
        m_expandidos.insert(chave);
    }
    _redesenhar();
}
