// The attendance page against the fake: header, the authorization banner, asking again, the
// 3-second follow-up, closing and the report.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "atendimento_fixture.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace console {

// Stands in for the system's handler of file URLs.
class AbridorDeArquivos final : public QObject {
    Q_OBJECT

public:
    // Every URL passed to abrir, in order of arrival; the report test reads the first one.
    QList<QUrl> abertos;
    // It is Q_INVOKABLE so that QDesktopServices::setUrlHandler can reach it by the name "abrir"
    // through the meta-object system; a plain member function could not be called that way.
    Q_INVOKABLE void abrir(const QUrl& url) { abertos << url; }
};

namespace {

using PaginaAtendimento = AtendimentoFixture;

// Gives std::string so that GoogleTest's EXPECT_EQ and failure messages print the Qt text
// readably.
std::string s(const QString& t)
{
    return t.toStdString();
}

// Puts every text on one line for failure messages, e.g. {"a", "b"} prints as "a | b".
std::string s(const QStringList& l)
{
    return l.join(QStringLiteral(" | ")).toStdString();
}

// Counts the fake's recorded requests with this method and path, from index aPartirDe on; e.g.
// with GET, POST, GET on the same path and aPartirDe 1, counting "GET" gives 1.
std::size_t contar(const std::vector<fake_suporte::Recebido>& todos, const std::string& metodo, const std::string& caminho,
                   std::size_t aPartirDe = 0)
{
    std::size_t n = 0;
    for (std::size_t i = aPartirDe; i < todos.size(); ++i) {
        // The comparison is a bool, so each match adds exactly 1.
        n += todos[i].metodo == metodo && todos[i].caminho == caminho;
    }
    return n;
}

TEST_F(PaginaAtendimento, CabecalhoBotoesEVoltar)
{
    // A second API client, logged in as the technician, joins the session before the page is
    // shown, so the page has a partner to list.
    const std::unique_ptr<OdApi> outro = novaApi(opcoes());
    waitForTask(outro->login(QString::fromUtf8(kTecnico), QString::fromUtf8(kSenhaTecnico)));
    waitForTask(outro->post(QStringLiteral("/api/sessoes/%1/participar").arg(sessaoId)));
    mostrar();
    const QJsonObject r = registro();
    // Reads a string field of the record the fake serves, so the expected header follows the
    // fixture data.
    const auto t = [&r](const char* k) { return r.value(QLatin1String(k)).toString(); };

    const QStringList vistos = textos();
    EXPECT_TRUE(vistos.contains(QStringLiteral("#%1 · Padaria Pão Quente / Caixa 01").arg(sessaoId))) << s(vistos);
    // The second header line joins the technician, the start formatted by odData, the number, the
    // reason and the service order.
    EXPECT_TRUE(vistos.contains(t("tecnico_ident") + QStringLiteral(" · início ") + odData(r.value(QStringLiteral("inicio")))
                                + QStringLiteral(" · nº ") + t("numero_fmt") + QStringLiteral(" · Lentidão · OS 4711")))
        << s(vistos);
    EXPECT_TRUE(vistos.contains(
        QStringLiteral("Windows 10 Pro · IP 192.168.0.21, 10.0.0.5 · Impressoras: EPSON TM-T20, HP & Co")));
    EXPECT_TRUE(vistos.contains(QStringLiteral("0 min")));
    // The partner's ident comes from the first participant, the one that joined through outro
    // above.
    const QString parceiro = r.value(QStringLiteral("participantes")).toArray().at(0).toObject().value(QStringLiteral("tecnico_ident")).toString();
    ASSERT_FALSE(parceiro.isEmpty());
    EXPECT_TRUE(vistos.contains(QStringLiteral("Também no atendimento: ") + parceiro));
    // While the session is open, closing is offered and the report is not.
    EXPECT_TRUE(botao(pagina, QStringLiteral("Encerrar")));
    EXPECT_FALSE(botao(pagina, QStringLiteral("Abrir relatório")));

    clicar(botao(pagina, QStringLiteral("Abrir tela remota")));
    // The connection is started asynchronously, so the test spins until one has been recorded.
    ASSERT_TRUE(spinUntil([&] { return !conexoes.empty(); }));
    EXPECT_EQ(conexoes[0].id, QStringLiteral("812345671"));

    clicar(icone(pagina, QStringLiteral("Voltar")));
    // The back icon must report exactly one return.
    EXPECT_EQ(voltas, 1);

    // Without the computer's information: empty parts, and "-" for printers never reported.
    QJsonObject semInfo = r;
    semInfo.remove(QStringLiteral("info"));
    semInfo.remove(QStringLiteral("os_numero"));
    servir(semInfo);
    mostrar();
    // Without info the IP list is empty, and the printer list that was never reported shows as
    // "-".
    EXPECT_TRUE(textos().contains(QStringLiteral(" · IP  · Impressoras: -"))) << s(textos());
    // Without os_numero the header has no "· OS" segment at all.
    EXPECT_FALSE(textos().join(QLatin1Char('\n')).contains(QStringLiteral("· OS")));
}

TEST_F(PaginaAtendimento, FaixaDaLiberacao)
{
    // A plugin gives the page an action button, so each case can check whether it is enabled.
    plugin(R"({"nome": "Limpar", "definicao": {"passos": [{"nome": "a", "script": "true"}]}})");
    const QJsonObject base = registro();
    // One row per combination: the fake's liberacao and status, the expected banner text and
    // colour, whether asking again is offered, an optional status label, and whether the actions
    // are enabled.
    struct Caso {
        const char* liberacao;
        const char* status;
        QString texto;
        QRgb cor;
        bool pedirNovamente;
        const char* etiqueta;  // null: none
        bool liberado;
    };
    // The same "negada" value offers "Pedir novamente" while the session is in progress but shows
    // the "concluído" label instead once it is closed; an unknown value is shown as is, in grey.
    const Caso casos[] = {
        {"aguardando", "em_andamento", QStringLiteral("⏳ Aguardando o cliente autorizar o atendimento na tela dele…"),
         kOdLaranja, false, nullptr, false},
        {"autorizada", "em_andamento",
         QStringLiteral("✔ Autorizado por Maria em ") + odData(QStringLiteral("2025-03-05T12:07:00Z")), kOdVerde, false,
         nullptr, true},
        {"notificado", "em_andamento", QStringLiteral("✔ Acesso contínuo – o cliente foi notificado"), kOdVerde, false,
         nullptr, true},
        {"negada", "em_andamento", QStringLiteral("✖ O cliente (Maria) não autorizou"), kOdVermelho, true, nullptr, false},
        {"sem_resposta", "em_andamento", QStringLiteral("✖ Sem resposta do cliente"), kOdVermelho, true, nullptr, false},
        {"desconhecida", "em_andamento", QStringLiteral("desconhecida"), kOdCinza, false, nullptr, false},
        {"negada", "concluido", QStringLiteral("✖ O cliente (Maria) não autorizou"), kOdVermelho, false, "concluído", false},
        {"autorizada", "pendente",
         QStringLiteral("✔ Autorizado por Maria em ") + odData(QStringLiteral("2025-03-05T12:07:00Z")), kOdVerde, false,
         "pendente", true},
    };
    for (const Caso& c : casos) {
        // Tags each failure with the case that produced it.
        SCOPED_TRACE(std::string(c.liberacao) + " / " + c.status);
        QJsonObject sessao = base;
        sessao.insert(QStringLiteral("liberacao"), QString::fromUtf8(c.liberacao));
        sessao.insert(QStringLiteral("status"), QString::fromUtf8(c.status));
        // liberado_por and liberado_em are set in every case, yet only the authorized and refused
        // texts show them.
        sessao.insert(QStringLiteral("liberado_por"), QStringLiteral("Maria"));
        sessao.insert(QStringLiteral("liberado_em"), QStringLiteral("2025-03-05T12:07:00Z"));
        servir(sessao);
        mostrar();
        ASSERT_TRUE(pagina && pagina->sessao());
        QWidget* faixa = peca(QStringLiteral("odFaixaLiberacao"));
        ASSERT_TRUE(faixa);
        // The banner's message is its first visible text.
        EXPECT_EQ(s(textosVisiveis(faixa).value(0)), s(c.texto));
        EXPECT_EQ(faixa->property("cor").value<QColor>().rgba(), c.cor);
        EXPECT_EQ(botao(faixa, QStringLiteral("Pedir novamente")) != nullptr, c.pedirNovamente);
        const QStringList naFaixa = textosVisiveis(faixa);
        // The banner holds its message plus one more text, either the label or the ask-again
        // button; e.g. "aguardando" gives 1, "negada" in progress gives 2 and "autorizada" pending
        // gives 2.
        EXPECT_EQ(naFaixa.size(), c.etiqueta || c.pedirNovamente ? 2 : 1) << s(naFaixa);
        if (c.etiqueta) {
            EXPECT_EQ(s(naFaixa.value(1)), c.etiqueta);
        }
        // Only "em_andamento" counts as open; closing, the actions card and following depend on
        // it.
        const bool aberto = QLatin1String(c.status) == QLatin1String("em_andamento");
        EXPECT_EQ(botao(pagina, QStringLiteral("Encerrar")) != nullptr, aberto);
        EXPECT_EQ(peca(QStringLiteral("odAcoes")) != nullptr, aberto);
        if (aberto) {
            QPushButton* limpar = botaoPlugin(QStringLiteral("Limpar"));
            ASSERT_TRUE(limpar);
            // The plugin button is enabled only when the client has authorized, and the hint below
            // is shown exactly when it is not.
            EXPECT_EQ(limpar->isEnabled(), c.liberado);
            EXPECT_EQ(textos().contains(QStringLiteral("Os botões liberam quando o cliente autorizar o atendimento.")),
                      !c.liberado);
        } else {
            // A closed session is not followed.
            EXPECT_FALSE(pagina->acompanhando());
        }
    }
}

TEST_F(PaginaAtendimento, ClienteAutorizaEAsAcoesLiberam)
{
    plugin(R"({"nome": "Limpar", "definicao": {"passos": [{"nome": "a", "script": "true"}]}})");
    mostrar();
    ASSERT_TRUE(botaoPlugin(QStringLiteral("Limpar")));
    // Before authorization the button exists but is disabled.
    EXPECT_FALSE(botaoPlugin(QStringLiteral("Limpar"))->isEnabled());
    responderInicio(true, "Maria");
    // The authorization only shows after a refresh.
    atualizar();
    const QJsonObject r = registro();
    EXPECT_TRUE(textos().contains(QStringLiteral("✔ Autorizado por Maria em ") + odData(r.value(QStringLiteral("liberado_em")))));
    ASSERT_TRUE(botaoPlugin(QStringLiteral("Limpar")));
    EXPECT_TRUE(botaoPlugin(QStringLiteral("Limpar"))->isEnabled());
}

TEST_F(PaginaAtendimento, PedirNovamenteEnviaUmObjetoVazioERecarrega)
{
    responderInicio(false, "Maria");
    mostrar();
    ASSERT_TRUE(textos().contains(QStringLiteral("✖ O cliente (Maria) não autorizou")));
    const std::size_t antes = fake->recebidos().size();
    clicar(botao(pagina, QStringLiteral("Pedir novamente")));
    ASSERT_TRUE(spinUntil([&] {
        return textos().contains(QStringLiteral("⏳ Aguardando o cliente autorizar o atendimento na tela dele…"));
    }));
    const auto todos = fake->recebidos();
    // At least two new requests: the ask-again POST and the refresh after it.
    ASSERT_GT(todos.size(), antes + 1);
    EXPECT_EQ(todos[antes].metodo, "POST");
    EXPECT_EQ(todos[antes].caminho, "/api/sessoes/" + std::to_string(sessaoId) + "/pedir-novamente");
    // The body is the literal empty JSON object.
    EXPECT_EQ(todos[antes].corpo, "{}");
    EXPECT_EQ(todos[antes + 1].metodo, "GET");
    EXPECT_EQ(todos[antes + 1].caminho, "/api/sessoes/" + std::to_string(sessaoId));

    // A refused second question still refreshes.
    responderInicio(false, "Maria");
    atualizar();
    fake->injetarFalha(recusa("POST", "/api/sessoes/" + std::to_string(sessaoId) + "/pedir-novamente", 409, "Não dá."));
    const std::size_t depois = fake->recebidos().size();
    clicar(botao(pagina, QStringLiteral("Pedir novamente")));
    // Exactly one GET after the refused POST shows that a refusal still triggers a single refresh.
    ASSERT_TRUE(spinUntil([&] { return contar(fake->recebidos(), "GET", "/api/sessoes/" + std::to_string(sessaoId), depois) == 1; }));
    // The server's message is passed to the host as the notice.
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Não dá."));
}

TEST_F(PaginaAtendimento, AcompanhaAteEncerrarEDepoisPara)
{
    const std::string caminho = "/api/sessoes/" + std::to_string(sessaoId);
    mostrar(30ms);
    // Waiting for at least three GETs of the session shows that the page fetches it repeatedly,
    // not once.
    ASSERT_TRUE(spinUntil([&] { return gets(caminho) >= 3; }));
    EXPECT_TRUE(pagina->acompanhando());
    // The session is closed through the API, outside the page; the page only learns of it from a
    // later fetch.
    waitForTask(api->post(QString::fromStdString(caminho + "/encerrar"),
                          QJsonObject{{QStringLiteral("status"), QStringLiteral("concluido")}}));
    ASSERT_TRUE(spinUntil([&] { return !pagina->acompanhando(); }));
    EXPECT_TRUE(textos().contains(QStringLiteral("concluído")));
    EXPECT_TRUE(botao(pagina, QStringLiteral("Abrir relatório")));
    EXPECT_FALSE(botao(pagina, QStringLiteral("Encerrar")));
    // The elapsed-time clock stops together with the following.
    EXPECT_FALSE(pagina->findChild<QTimer*>(QStringLiteral("odRelogioAtendimento"))->isActive());

    // Opened already closed: fetched, and no more.
    mostrar(30ms);
    EXPECT_FALSE(pagina->acompanhando());
    EXPECT_TRUE(textos().contains(QStringLiteral("concluído")));
}

TEST_F(PaginaAtendimento, RespostaAtrasadaNaoReabreOAtendimento)
{
    mostrar();
    const std::string caminho = "/api/sessoes/" + std::to_string(sessaoId);
    // The first refresh gets the open attendance, late.
    servir(registro(), 1, 500ms);
    const std::size_t antes = fake->recebidos().size();
    // Starts a refresh without waiting, so its delayed answer is still pending when the session is
    // closed.
    pagina->_atualizar();
    // Waits until the GET has reached the fake, so its reply carries the state from before the
    // close.
    ASSERT_TRUE(spinUntil([&] { return contar(fake->recebidos(), "GET", caminho, antes) == 1; }));
    waitForTask(api->post(QString::fromStdString(caminho + "/encerrar"),
                          QJsonObject{{QStringLiteral("status"), QStringLiteral("concluido")}}));
    // This refresh gets "concluido"; the late reply must not turn the page back to open.
    atualizar();
    EXPECT_FALSE(pagina->acompanhando());
    // Waits until pending work, including the delayed reply, has finished before checking the
    // final state.
    ASSERT_TRUE(ocioso());
    EXPECT_EQ(pagina->sessao()->value(QStringLiteral("status")).toString(), QStringLiteral("concluido"));
    EXPECT_TRUE(textos().contains(QStringLiteral("concluído")));
    EXPECT_FALSE(botao(pagina, QStringLiteral("Encerrar")));
    EXPECT_FALSE(pagina->acompanhando());
}

TEST_F(PaginaAtendimento, AvisoDeErroSoAntesDaPrimeiraCarga)
{
    const std::string caminho = "/api/sessoes/" + std::to_string(sessaoId);
    // The fake refuses the session fetch with a 500 and this message.
    fake->injetarFalha(recusa("GET", caminho, 500, "banco fora do ar"));
    mostrar(std::chrono::hours(1), false);
    // Before any successful load, the error is shown as an error notice.
    ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("banco fora do ar"); }));
    EXPECT_TRUE(host->avisoDeErro());
    ASSERT_TRUE(ocioso());
    // No session was loaded, so the loading placeholder stays and following goes on.
    EXPECT_FALSE(pagina->sessao());
    EXPECT_TRUE(peca(QStringLiteral("odCarregando")));
    EXPECT_TRUE(pagina->acompanhando());

    // The injected failure only hit the first fetch, so this refresh loads the session.
    atualizar();
    ASSERT_TRUE(pagina->sessao());
    fake->injetarFalha(recusa("GET", caminho, 500, "outra falha"));
    atualizar();
    // Once the page has content, a failed refresh leaves the notice alone and keeps the last
    // session on screen.
    EXPECT_NE(host->avisoAtual(), QStringLiteral("outra falha"));
    EXPECT_TRUE(textos().contains(QStringLiteral("#%1 · Padaria Pão Quente / Caixa 01").arg(sessaoId)));
    EXPECT_TRUE(pagina->acompanhando());
}

TEST_F(PaginaAtendimento, EncerrarPendenteEAbrirORelatorio)
{
    AbridorDeArquivos abridor;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &abridor, "abrir");
    mostrar();
    const std::string caminho = "/api/sessoes/" + std::to_string(sessaoId);

    clicar(botao(pagina, QStringLiteral("Encerrar")));
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    EXPECT_TRUE(textosVisiveis(d).contains(QStringLiteral("Encerrar atendimento")));
    EXPECT_TRUE(textosVisiveis(d).contains(QStringLiteral("Observação (vai para o relatório)")));
    // "Concluído" is the preselected status.
    ASSERT_TRUE(d->findChild<QRadioButton*>(QStringLiteral("status_concluido"))->isChecked());
    d->findChild<QRadioButton*>(QStringLiteral("status_pendente"))->click();
    // The spaces around the note are sent as typed (see the expected body below).
    d->findChild<QPlainTextEdit*>(QStringLiteral("nota"))->setPlainText(QStringLiteral("  x  "));
    const std::size_t antes = fake->recebidos().size();
    // Confirms the dialog with its "Encerrar" button.
    responder(QStringLiteral("Encerrar"));

    // The question about opening the report appears only after the close request has completed.
    ASSERT_TRUE(spinUntil([&] {
        QWidget* pergunta = dialogos->dialogoAtual();
        return pergunta && textosVisiveis(pergunta).contains(QStringLiteral("Abrir o relatório agora?"));
    }));
    const auto todos = fake->recebidos();
    EXPECT_EQ(todos[antes].caminho, caminho + "/encerrar");
    // The body carries the chosen status and the untrimmed note.
    EXPECT_EQ(corpo(todos[antes]),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("pendente")}, {QStringLiteral("nota"), QStringLiteral("  x  ")}}));
    // The refresh came before the question, and stopped the follow-up.
    EXPECT_EQ(contar(todos, "GET", caminho, antes), 1u);
    EXPECT_FALSE(pagina->acompanhando());
    EXPECT_TRUE(textos().contains(QStringLiteral("pendente")));
    // The question dialog is titled "Atendimento encerrado".
    EXPECT_TRUE(textosVisiveis(dialogos->dialogoAtual()).contains(QStringLiteral("Atendimento encerrado")));

    responder(QStringLiteral("Abrir"));
    ASSERT_TRUE(spinUntil([&] { return !abridor.abertos.isEmpty(); }));
    // Removes the handler, since abridor is a local object that goes away with the test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QUrl url = abridor.abertos.first();
    ASSERT_TRUE(url.isLocalFile());
    const QFileInfo arquivo(url.toLocalFile());
    // Only its owner may enter the folder.
    const QFileDevice::Permissions pasta = QFileInfo(arquivo.absolutePath()).permissions();
    EXPECT_TRUE(pasta.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // No group or other permission bits are set on the folder.
    EXPECT_EQ(pasta & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                       | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    // Downloads the report again with the API's token, to compare its bytes with the file that was
    // opened.
    QNetworkAccessManager rede;
    QNetworkRequest pedido(QUrl(QString::fromStdString(fake->base() + caminho + "/relatorio")));
    pedido.setRawHeader("Authorization", "Bearer " + api->token()->toUtf8());
    QNetworkReply* resposta = rede.get(pedido);
    ASSERT_TRUE(spinUntil([&] { return resposta->isFinished(); }));
    const QByteArray esperado = resposta->readAll();
    resposta->deleteLater();
    QFile lido(arquivo.absoluteFilePath());
    ASSERT_TRUE(lido.open(QIODevice::ReadOnly));
    // A non-empty download keeps the byte comparison from passing on two empty files.
    EXPECT_FALSE(esperado.isEmpty());
    EXPECT_EQ(lido.readAll(), esperado);

    // The closed page offers the report on its own.
    EXPECT_TRUE(botao(pagina, QStringLiteral("Abrir relatório")));
}

TEST_F(PaginaAtendimento, EncerrarCanceladoOuRecusadoNaoPergunta)
{
    mostrar();
    const std::string caminho = "/api/sessoes/" + std::to_string(sessaoId) + "/encerrar";
    clicar(botao(pagina, QStringLiteral("Encerrar")));
    responder(QStringLiteral("Cancelar"));
    ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
    // Cancelling the dialog sends no close request.
    EXPECT_TRUE(recebidos("POST", caminho).empty());

    // The next close request is refused with 409 and this message.
    fake->injetarFalha(recusa("POST", caminho, 409, "O atendimento já foi encerrado."));
    clicar(botao(pagina, QStringLiteral("Encerrar")));
    responder(QStringLiteral("Encerrar"));
    ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("O atendimento já foi encerrado."); }));
    EXPECT_EQ(recebidos("POST", caminho).size(), 1u);
    // With nothing changed, the body has the default status and the note as an empty string.
    EXPECT_EQ(corpo(recebidos("POST", caminho).back()),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("concluido")}, {QStringLiteral("nota"), QString()}}));
    // A refused close asks nothing about the report and leaves no dialog open.
    EXPECT_EQ(dialogos->abertos(), 0);
    // The session still counts as open, so following continues.
    EXPECT_TRUE(pagina->acompanhando());
}

} // namespace
} // namespace console

#include "test_od_atendimento.moc"
