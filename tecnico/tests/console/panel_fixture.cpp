/*
 * Builds the logged-in panel on top of the console ground and gives tests the means to drive it.
 * The fault helpers build FalhaRota records for the fake. SetUp attaches a window context to the
 * host with a recorder in place of the connect service. abrir wraps the default page factories so
 * each attendance and technician page the panel creates is recorded before it is built. The scene
 * helpers create computers, post as an agent with the computer's token and open attendances
 * through the client, reading the fake's state JSON to find what it made. The finders deliver
 * queued calls and then look only among visible widgets, and clicks go through QTest at the
 * widget's centre.
 */
#include "panel_fixture.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QToolButton>

#include "common/object_registry.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace console {

fake_suporte::FalhaRota resposta(const std::string& metodo, const std::string& prefixo, const std::string& corpo,
                                 fake_suporte::CorpoFalha tipo, int status)
{
    fake_suporte::FalhaRota f;
    f.metodo = metodo;
    f.prefixo = prefixo;
    f.status = status;
    f.corpo = tipo;
    f.texto = corpo;
    return f;
}

fake_suporte::FalhaRota recusa(const std::string& metodo, const std::string& prefixo, int status, const std::string& texto)
{
    // The argument order differs from resposta's: the status comes before the text.
    return resposta(metodo, prefixo, texto, fake_suporte::CorpoFalha::Detalhe, status);
}

fake_suporte::FalhaRota demora(const std::string& metodo, const std::string& prefixo, std::chrono::milliseconds atraso)
{
    // Only the method, prefix and delay are set on this fault.
    fake_suporte::FalhaRota f;
    f.metodo = metodo;
    f.prefixo = prefixo;
    f.atraso = atraso;
    return f;
}

void PanelFixture::SetUp()
{
    ConsoleFixture::SetUp();
    // A window context with id 0 and the name "main", attached to the fixture's host.
    contexto = std::make_unique<WindowContext>(0, QStringLiteral("main"));
    contexto->attach(host.get());
    // The registered OdConexao only appends the id and password it receives to conexoes, so tests
    // can check what connect was given.
    contexto->registry().adopt(std::make_unique<OdConexao>(
        [this](WindowContext&, const QString& id, const std::optional<QString>& senha) { conexoes.push_back({id, senha}); }));
}

void PanelFixture::TearDown()
{
    // The host names the context: it goes first.
    host.reset();
    contexto.reset();
    ConsoleFixture::TearDown();
}

OdPrincipal* PanelFixture::abrir(const char* usuario, const char* senha, std::chrono::milliseconds intervalo)
{
    // The panel is built on a client that is already logged in.
    entrar(usuario, senha);
    OdPaginas paginas = odPaginasPadrao();
    // Keeps the default factory and calls it after recording the id and the back callback, so the
    // page built is still the real one.
    paginas.atendimento = [this, base = paginas.atendimento](OdApi& a, qint64 id, std::function<void()> aoVoltar) {
        atendimentos.push_back({id, aoVoltar});
        return base(a, id, std::move(aoVoltar));
    };
    paginas.tecnicos = [this, base = paginas.tecnicos](OdApi& a, std::function<void(qint64)> abrirSessao) {
        // Keeps the callback the panel hands the technicians page, so a test can open an
        // attendance the way that page would.
        aoAbrirSessao = abrirSessao;
        return base(a, std::move(abrirSessao));
    };
    // Each call of the panel's exit callback adds one to saidas.
    painel = new OdPrincipal(*api, [this] { ++saidas; }, paginas, intervalo);
    host->setConteudo(painel);
    // A panel opened before goes now, not at an event loop the test never runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Returns after the first reload, or after five seconds with a failed expectation.
    EXPECT_TRUE(ocioso());
    return painel;
}

bool PanelFixture::ocioso(int prazoMs) const
{
    // A deleted panel counts as idle.
    const bool ok = spinUntil([&] { return !painel || painel->recargasEmCurso() == 0; }, prazoMs);
    mostrarPendentes();
    return ok;
}

fake_suporte::Computador PanelFixture::computador(const std::string& nome, std::optional<std::int64_t> grupo,
                                                  const std::string& talvorenId)
{
    fake_suporte::NovoComputador novo;
    novo.nome = nome;
    // A per-fixture counter makes each hostname unique: PC-1, then PC-2, and so on.
    novo.hostname = "PC-" + std::to_string(++m_hosts);
    novo.grupoId = grupo;
    novo.talvorenId = talvorenId;
    novo.usuarioWindows = "caixa";
    novo.infoJson = R"({"windows": "Windows 11 Pro"})";
    return fake->criarComputador(novo);
}

int PanelFixture::agente(const fake_suporte::Computador& c, const std::string& caminho, const std::string& corpo)
{
    // A network manager separate from the client's, so the request carries the computer's token as
    // its Bearer header.
    QNetworkAccessManager rede;
    QNetworkRequest pedido(QUrl(QString::fromStdString(fake->base() + caminho)));
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    pedido.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(c.token));
    QNetworkReply* resposta = rede.post(pedido, QByteArray::fromStdString(corpo));
    // Spins the event loop until the reply completes. If it never does, the expectation fails and
    // the status attribute reads as 0.
    EXPECT_TRUE(spinUntil([&] { return resposta->isFinished(); }));
    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    resposta->deleteLater();
    return status;
}

void PanelFixture::batimento(const fake_suporte::Computador& c)
{
    ASSERT_EQ(agente(c, "/agente/heartbeat", "{}"), 200);
}

qint64 PanelFixture::sessao(std::int64_t equipamentoId, const QString& os)
{
    // Logs in as the administrator when the client has no token yet.
    if (!api->token()) {
        entrar();
    }
    // The problem type is fixed, and the service order number is added only when one is given.
    QJsonObject corpo{{QStringLiteral("equipamento_id"), static_cast<qint64>(equipamentoId)}, {QStringLiteral("tipo_problema"), QStringLiteral("Lentidão")}};
    if (!os.isEmpty()) {
        corpo.insert(QStringLiteral("os_numero"), os);
    }
    const auto r = waitForTask(api->post(QStringLiteral("/api/sessoes"), corpo));
    // 0 when the POST failed.
    return r ? r->toObject().value(QStringLiteral("id")).toInteger() : 0;
}

void PanelFixture::continuoAtivo(const fake_suporte::Computador& c, const QString& modo)
{
    if (!api->token()) {
        entrar();
    }
    // The result of the request is not checked here; the message search below fails the test if
    // the fake never made the request.
    waitForTask(api->post(QStringLiteral("/api/equipamentos/%1/continuo").arg(c.id), QJsonObject{{QStringLiteral("modo"), modo}}));
    qint64 mensagem = 0;
    // The last pedir_continuo message for this computer in the state's order is the one answered.
    for (const auto& m : estado().value(QStringLiteral("mensagens")).toArray()) {
        const QJsonObject o = m.toObject();
        if (o.value(QStringLiteral("tipo")).toString() == QStringLiteral("pedir_continuo")
            && o.value(QStringLiteral("equipamento_id")).toInteger() == c.id) {
            mensagem = o.value(QStringLiteral("id")).toInteger();
        }
    }
    ASSERT_NE(mensagem, 0);
    // The customer accepts as "cliente", which leaves continuous access active with a password.
    ASSERT_EQ(agente(c, "/agente/mensagens/" + std::to_string(mensagem) + "/resposta",
                     R"({"aceito": true, "usuario": "cliente"})"),
              200);
}

QJsonObject PanelFixture::estado() const
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(fake->estado())).object();
}

OdEntrada* PanelFixture::entrada(const QString& titulo) const
{
    // Null when there is no panel or no sidebar.
    if (!painel || !painel->lateral()) {
        return nullptr;
    }
    mostrarPendentes();
    for (auto* e : painel->lateral()->findChildren<OdEntrada*>()) {
        if (e->isVisible() && e->titulo() == titulo) {
            return e;
        }
    }
    return nullptr;
}

void PanelFixture::clicar(QWidget* w) const
{
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->isEnabled());
    // The pointer and the enabled state are asserted first, so a null or disabled widget fails the
    // test and nothing is clicked.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

QWidget* PanelFixture::cartao(std::int64_t equipamentoId) const
{
    if (!painel || !painel->conteudo()) {
        return nullptr;
    }
    mostrarPendentes();
    for (auto* c : painel->conteudo()->findChildren<QWidget*>(QStringLiteral("odCartaoEquip"))) {
        // Cards are named odCartaoEquip and carry the computer's id in the equipamentoId property.
        if (c->isVisible() && c->property("equipamentoId").toLongLong() == equipamentoId) {
            return c;
        }
    }
    return nullptr;
}

QToolButton* PanelFixture::icone(const QWidget* raiz, const QString& dica)
{
    if (!raiz) {
        return nullptr;
    }
    for (auto* b : raiz->findChildren<QToolButton*>()) {
        if (b->isVisible() && b->toolTip() == dica) {
            return b;
        }
    }
    return nullptr;
}

QWidget* PanelFixture::dialogo() const
{
    // Waits up to three seconds without checking the result; a null return marks the timeout.
    spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }, 3000);
    return dialogos->dialogoAtual();
}

void PanelFixture::responder(const QString& texto) const
{
    QWidget* d = dialogo();
    ASSERT_TRUE(d) << "no dialog for " << texto.toStdString();
    // clicar fails the test when no visible button with exactly that text exists.
    clicar(botao(d, texto));
}

QWidget* PanelFixture::menuMais(std::int64_t equipamentoId) const
{
    QWidget* c = cartao(equipamentoId);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the null check below does the stopping.
    EXPECT_TRUE(c);
    if (!c) {
        return nullptr;
    }
    clicar(icone(c, QStringLiteral("Mais")));
    QWidget* menu = nullptr;
    // The wait's result is ignored, and null means no visible odMenuMais appeared in time. When
    // more than one is visible, the last found wins.
    spinUntil([&] {
        for (auto* m : painel->findChildren<QWidget*>(QStringLiteral("odMenuMais"))) {
            if (m->isVisible()) {
                menu = m;
            }
        }
        return menu != nullptr;
    });
    return menu;
}

QLineEdit* PanelFixture::campo(const QString& chave) const
{
    QWidget* d = dialogo();
    return d ? d->findChild<QLineEdit*>(chave) : nullptr;
}

void PanelFixture::escrever(QLineEdit* campo, const QString& texto)
{
    ASSERT_TRUE(campo);
    // Clears first, so the new text replaces what the field held.
    campo->clear();
    // As typed (keyClicks takes ASCII only).
    campo->insert(texto);
}

QComboBox* PanelFixture::escolha(const QString& chave) const
{
    QWidget* d = dialogo();
    // Found by object name inside the open dialog, after waiting for the dialog as dialogo does.
    return d ? d->findChild<QComboBox*>(chave) : nullptr;
}

} // namespace console
