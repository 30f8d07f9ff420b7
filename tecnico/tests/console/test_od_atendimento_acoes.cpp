// The attendance page's actions and plans against the fake: running plugins with every kind of
// parameter, the plans card, cancelling, unfolded steps and copying their output.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "atendimento_fixture.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "wait_for.h"
#include "monospaced.h"

using namespace std::chrono_literals;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace console {
namespace {

using AcoesAtendimento = AtendimentoFixture;

std::string s(const QStringList& l)
{
    return l.join(QStringLiteral(" | ")).toStdString();
}

// Requests from position `aPartirDe` on.
std::vector<fake_suporte::Recebido> desde(const std::vector<fake_suporte::Recebido>& todos, std::size_t aPartirDe)
{
    // Clamps the start to the size, so a start past the end gives an empty vector instead of an
    // iterator out of range; e.g. 7 from a list of 5 gives none.
    return {todos.begin() + static_cast<std::ptrdiff_t>(std::min(aPartirDe, todos.size())), todos.end()};
}

QJsonArray lista(const char* json)
{
    // Input that is not a JSON array gives an empty array.
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// One plugin with each kind of parameter: a library file, a printer, a COM port, a secret, an
// untyped one with a numeric default and one with neither type nor default.
constexpr const char* kTodosOsTipos = R"({"nome": "Instalar certificado", "descricao": "Instala o certificado A1.",
    "categoria": "Certificados", "definicao": {"parametros": [
        {"nome": "arquivo", "rotulo": "Certificado", "tipo": "arquivo", "padrao": "velho.pfx"},
        {"nome": "impressora", "tipo": "impressora"},
        {"nome": "porta", "rotulo": "Porta", "tipo": "com", "padrao": "COM1"},
        {"nome": "senha", "rotulo": "Senha", "tipo": "segredo"},
        {"nome": "copias", "rotulo": "Cópias", "padrao": 2},
        {"nome": "obs", "rotulo": "Obs"}],
    "passos": [{"nome": "Instalar", "script": "true"}]}})";

TEST_F(AcoesAtendimento, PluginSemParametrosConfirmaEnviaERecarrega)
{
    const std::int64_t id = plugin(R"({"nome": "Limpar temporários", "descricao": "Apaga a pasta temp",
        "definicao": {"passos": [{"nome": "Apagar", "script": "true"}]}})");
    responderInicio(true);
    mostrar();
    QPushButton* b = botaoPlugin(QStringLiteral("Limpar temporários"));
    ASSERT_TRUE(b);
    // The plugin's description becomes the button's tooltip.
    EXPECT_EQ(b->toolTip(), QStringLiteral("Apaga a pasta temp"));
    const std::string caminho = "/api/sessoes/" + std::to_string(sessaoId) + "/plugin";

    clicar(b);
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    EXPECT_TRUE(textosVisiveis(d).contains(QStringLiteral("Limpar temporários")));
    EXPECT_TRUE(textosVisiveis(d).contains(QStringLiteral("Executar agora no computador do cliente?")));
    responder(QStringLiteral("Cancelar"));
    ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
    // Cancelling the confirmation sends nothing.
    EXPECT_TRUE(recebidos("POST", caminho).empty());

    const std::size_t antes = fake->recebidos().size();
    clicar(botaoPlugin(QStringLiteral("Limpar temporários")));
    responder(QStringLiteral("Executar"));
    // The new plan appears on the page once the request and the refresh after it are done.
    ASSERT_TRUE(spinUntil([&] { return plano(planos().value(0)) != nullptr; }));
    const auto depois = desde(fake->recebidos(), antes);
    ASSERT_GE(depois.size(), 2u);
    EXPECT_EQ(depois[0].metodo + " " + depois[0].caminho, "POST " + caminho);
    // A plugin without parameters still sends "params" as an empty object.
    EXPECT_EQ(corpo(depois[0]), (QJsonObject{{QStringLiteral("plugin_id"), static_cast<qint64>(id)},
                                             {QStringLiteral("params"), QJsonObject()}}));
    // The POST is followed directly by a refresh of the session.
    EXPECT_EQ(depois[1].metodo + " " + depois[1].caminho, "GET /api/sessoes/" + std::to_string(sessaoId));
}

TEST_F(AcoesAtendimento, PluginComCadaTipoDeParametroEnviaOQueFoiEscolhidoEDigitado)
{
    fake->adicionarArquivo("a.pfx", "certificado a", "Certificados");
    // A file without a category is listed under "Outros", as the second item below shows.
    fake->adicionarArquivo("b.pfx", "certificado b");
    const std::int64_t id = plugin(kTodosOsTipos);
    responderInicio(true);
    mostrar();
    clicar(botaoPlugin(QStringLiteral("Instalar certificado")));
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    // Opening a dialog with a file parameter fetches the library exactly once.
    EXPECT_EQ(recebidos("GET", "/api/arquivos").size(), 1u);
    const QStringList vistos = textosVisiveis(d);
    // The printer parameter has no rotulo, so its name "impressora" is used as its label.
    for (const char* t : {"Instalar certificado", "Instala o certificado A1.", "Certificado", "impressora", "Porta",
                          "Senha", "Cópias", "Obs", "Cancelar", "Executar"}) {
        EXPECT_TRUE(vistos.contains(QString::fromUtf8(t))) << t << " in " << s(vistos);
    }

    // The library's files as "categoria · nome"; the default is none of them, so nothing is chosen.
    auto* arquivo = d->findChild<QComboBox*>(QStringLiteral("arquivo"));
    ASSERT_TRUE(arquivo);
    EXPECT_EQ(arquivo->placeholderText(), QStringLiteral("Escolha na biblioteca…"));
    ASSERT_EQ(arquivo->count(), 2);
    EXPECT_EQ(arquivo->itemText(0), QStringLiteral("Certificados · a.pfx"));
    EXPECT_EQ(arquivo->itemText(1), QStringLiteral("Outros · b.pfx"));
    // The default "velho.pfx" is not in the library, so no item is selected.
    EXPECT_EQ(arquivo->currentIndex(), -1);
    arquivo->setCurrentIndex(1);

    // The computer's printers in a menu; a "&" in a name stays text.
    auto* escolher = d->findChild<QToolButton*>(QStringLiteral("impressora_escolher"));
    ASSERT_TRUE(escolher);
    EXPECT_EQ(escolher->toolTip(), QStringLiteral("Escolher"));
    const QList<QAction*> impressoras = escolher->menu()->actions();
    ASSERT_EQ(impressoras.size(), 2);
    // The "&" is doubled in the menu text so that it is not read as a shortcut mark.
    EXPECT_EQ(impressoras[1]->text(), QStringLiteral("HP && Co"));
    impressoras[1]->trigger();
    // Picking the entry fills the field with the real name, single "&" included.
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("impressora"))->text(), QStringLiteral("HP & Co"));

    // The COM parameter gets a chooser as well, and starts with its default.
    ASSERT_TRUE(d->findChild<QToolButton*>(QStringLiteral("porta_escolher")));
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("porta"))->text(), QStringLiteral("COM1"));
    escrever(d->findChild<QLineEdit*>(QStringLiteral("porta")), QStringLiteral("COM9"));
    auto* senha = d->findChild<QLineEdit*>(QStringLiteral("senha"));
    // The secret is masked and has no chooser.
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d->findChild<QToolButton*>(QStringLiteral("senha_escolher")));
    escrever(senha, QStringLiteral("  s3gr3do "));
    // The numeric default 2 appears as the text "2" and is sent as the string "2".
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("copias"))->text(), QStringLiteral("2"));
    escrever(d->findChild<QLineEdit*>(QStringLiteral("obs")), QStringLiteral("  a b  "));

    responder(QStringLiteral("Executar"));
    ASSERT_TRUE(spinUntil([&] { return !recebidos("POST", "/api/sessoes/" + std::to_string(sessaoId) + "/plugin").empty(); }));
    const auto enviado = ultimo("POST", "/api/sessoes/" + std::to_string(sessaoId) + "/plugin");
    // Each value is sent as typed or chosen, spaces included, and the file by its name.
    EXPECT_EQ(corpo(enviado),
              (QJsonObject{{QStringLiteral("plugin_id"), static_cast<qint64>(id)},
                           {QStringLiteral("params"),
                            QJsonObject{{QStringLiteral("arquivo"), QStringLiteral("b.pfx")},
                                        {QStringLiteral("impressora"), QStringLiteral("HP & Co")},
                                        {QStringLiteral("porta"), QStringLiteral("COM9")},
                                        {QStringLiteral("senha"), QStringLiteral("  s3gr3do ")},
                                        {QStringLiteral("copias"), QStringLiteral("2")},
                                        {QStringLiteral("obs"), QStringLiteral("  a b  ")}}}}));

    // The plan lists its values in the definition's order, the secret masked and nowhere in sight.
    ASSERT_TRUE(spinUntil([&] { return plano(planos().value(0)) != nullptr; }));
    QWidget* p = plano(planos().value(0));
    EXPECT_TRUE(textosVisiveis(p).join(QLatin1Char('\n')).contains(
        QStringLiteral(" · arquivo=b.pfx, impressora=HP & Co, porta=COM9, senha=••••••, copias=2, obs=  a b  ")))
        << s(textosVisiveis(p));
    // The secret appears in no text anywhere on the page.
    EXPECT_FALSE(textos().join(QLatin1Char('\n')).contains(QStringLiteral("s3gr3do")));
}

TEST_F(AcoesAtendimento, ArquivoForaDaBibliotecaEnviaOTextoInicialEUmaRecusaNaoRecarrega)
{
    fake->adicionarArquivo("a.pfx", "certificado a", "Certificados");
    const std::int64_t id = plugin(R"({"nome": "Instalar", "definicao": {"parametros": [
        {"nome": "arquivo", "tipo": "arquivo", "padrao": "velho.pfx"}], "passos": [{"nome": "a", "script": "true"}]}})");
    responderInicio(true);
    mostrar();
    clicar(botaoPlugin(QStringLiteral("Instalar")));
    ASSERT_TRUE(dialogo());
    EXPECT_EQ(dialogo()->findChild<QComboBox*>(QStringLiteral("arquivo"))->currentIndex(), -1);
    const std::size_t antes = fake->recebidos().size();
    responder(QStringLiteral("Executar"));
    // Waits for the refusal to show up as an error notice.
    ASSERT_TRUE(spinUntil([&] { return host->avisoDeErro() && !host->avisoAtual().isEmpty(); }));
    const auto depois = desde(fake->recebidos(), antes);
    // Only the POST was made, so a refused plugin run does not refresh.
    ASSERT_EQ(depois.size(), 1u);
    // With nothing chosen, the default's text is sent as the file.
    EXPECT_EQ(corpo(depois[0]), (QJsonObject{{QStringLiteral("plugin_id"), static_cast<qint64>(id)},
                                             {QStringLiteral("params"), QJsonObject{{QStringLiteral("arquivo"),
                                                                                     QStringLiteral("velho.pfx")}}}}));
    // A file preset from the library is chosen at once.
    clicar(botaoPlugin(QStringLiteral("Instalar")));
    ASSERT_TRUE(dialogo());
    QComboBox* arquivo = dialogo()->findChild<QComboBox*>(QStringLiteral("arquivo"));
    ASSERT_TRUE(arquivo);
    EXPECT_EQ(arquivo->currentIndex(), -1);
    // Picking the library file leads to a plan being created.
    arquivo->setCurrentIndex(0);
    responder(QStringLiteral("Executar"));
    ASSERT_TRUE(spinUntil([&] { return plano(planos().value(0)) != nullptr; }));
}

TEST_F(AcoesAtendimento, SemImpressorasNemArquivosOCampoESimples)
{
    plugin(R"({"nome": "Imprimir teste", "definicao": {"parametros": [{"nome": "impressora", "rotulo": "Impressora",
        "tipo": "impressora", "padrao": 5}, {"nome": "porta", "tipo": "com"}], "passos": [{"nome": "a", "script": "true"}]}})");
    responderInicio(true);
    QJsonObject sessao = registro();
    // The computer reports an empty list of printers.
    sessao.insert(QStringLiteral("info"), QJsonObject{{QStringLiteral("impressoras"), QJsonArray()}});
    servir(sessao);
    mostrar();
    clicar(botaoPlugin(QStringLiteral("Imprimir teste")));
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    // The numeric default 5 fills the field as "5".
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("impressora"))->text(), QStringLiteral("5"));
    EXPECT_FALSE(d->findChild<QToolButton*>(QStringLiteral("impressora_escolher")));
    // With no printers and no ports reported, both fields are plain text boxes without a chooser.
    EXPECT_FALSE(d->findChild<QToolButton*>(QStringLiteral("porta_escolher")));
    // No file parameter, so the library is not fetched.
    EXPECT_TRUE(recebidos("GET", "/api/arquivos").empty());
    responder(QStringLiteral("Cancelar"));
    ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
    EXPECT_TRUE(recebidos("POST", "/api/sessoes/" + std::to_string(sessaoId) + "/plugin").empty());
}

TEST_F(AcoesAtendimento, RodarPluginConfereALiberacaoDeNovo)
{
    plugin(R"({"nome": "Limpar", "definicao": {"passos": [{"nome": "a", "script": "true"}]}})");
    mostrar();
    // The client has not authorized, so the page is not released.
    ASSERT_FALSE(pagina->liberado());
    ASSERT_EQ(pagina->plugins().size(), 1);
    // Calling the run directly, past the disabled button, is still refused by the page's own
    // check.
    waitForTask(pagina->_rodarPlugin(pagina->plugins().at(0).toObject()));
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Aguardando o cliente liberar o atendimento."));
    EXPECT_TRUE(host->avisoDeErro());
    // Neither a dialog nor a request follows the refusal.
    EXPECT_EQ(dialogos->abertos(), 0);
    EXPECT_TRUE(recebidos("POST", "/api/sessoes/" + std::to_string(sessaoId) + "/plugin").empty());
}

TEST_F(AcoesAtendimento, PlanosDoMaisNovoAoMaisAntigoECancelaveisSoEnquantoAberto)
{
    // Six plans with ids rising in list order and one status each; A and B are automatic, one
    // marked with 1 and one with true.
    const QJsonArray planosServidos = lista(R"([
        {"id": 1, "plugin_nome": "A", "automatico": 1, "status": "aguardando"},
        {"id": 2, "plugin_nome": "B", "automatico": true, "status": "aguardando_autorizacao"},
        {"id": 3, "plugin_nome": "C", "status": "entregue"},
        {"id": 4, "plugin_nome": "D", "status": "executando"},
        {"id": 5, "plugin_nome": "E", "status": "ok"},
        {"id": 6, "plugin_nome": "F", "status": "pausado"}])");
    struct Caso {
        const char* status;
        const char* cancelaveis;
    };
    // Only an open session offers cancelling, and only for "executando", "entregue" and
    // "aguardando"; a closed one offers none.
    const Caso casos[] = {{"em_andamento", "D | C | A ⚡"}, {"concluido", ""}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.status);
        QJsonObject sessao = registro();
        sessao.insert(QStringLiteral("status"), QString::fromUtf8(c.status));
        sessao.insert(QStringLiteral("planos"), planosServidos);
        servir(sessao);
        mostrar();
        QStringList nomes;
        QStringList etiquetas;
        QStringList cancelaveis;
        for (QWidget* p : pecas(QStringLiteral("odPlano"))) {
            const QStringList t = textosVisiveis(p);
            nomes << t.value(0);
            etiquetas << p->findChild<QLabel*>(QStringLiteral("odEtiqueta"))->text();
            if (botao(p, QStringLiteral("Cancelar"))) {
                cancelaveis << t.value(0);
            }
        }
        // Shown newest first by id; both automatic plans get the "⚡" mark.
        EXPECT_EQ(s(nomes), "F | E | D | C | B | A ⚡");
        // Each status has its own label, e.g. "entregue" reads "enviado" and
        // "aguardando_autorizacao" reads "aguardando o cliente".
        EXPECT_EQ(s(etiquetas), "pausado | concluído | executando… | enviado | aguardando o cliente | na fila");
        EXPECT_EQ(s(cancelaveis), c.cancelaveis);
    }

    QJsonObject vazia = registro();
    vazia.insert(QStringLiteral("planos"), QJsonArray());
    servir(vazia);
    mostrar();
    // With no plans, the card shows "Nenhuma ainda.".
    EXPECT_TRUE(textosVisiveis(peca(QStringLiteral("odExecucoes"))).contains(QStringLiteral("Nenhuma ainda.")));
}

TEST_F(AcoesAtendimento, CancelarPlanoPerguntaEnviaERecarrega)
{
    const std::int64_t id = plugin(R"({"nome": "Limpar", "definicao": {"passos": [{"nome": "a", "script": "true"}]}})");
    responderInicio(true);
    // The plan is requested through the API, not through the page.
    waitForTask(api->post(QStringLiteral("/api/sessoes/%1/plugin").arg(sessaoId),
                          QJsonObject{{QStringLiteral("plugin_id"), static_cast<qint64>(id)}}));
    batimento(pc);
    mostrar();
    const qint64 p = planos().value(0);
    ASSERT_TRUE(plano(p));
    // After batimento the plan reads "enviado".
    EXPECT_TRUE(textosVisiveis(plano(p)).contains(QStringLiteral("enviado")));

    clicar(botao(plano(p), QStringLiteral("Cancelar")));
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    const QStringList vistos = textosVisiveis(d);
    EXPECT_TRUE(vistos.contains(QStringLiteral("Cancelar Limpar")));
    EXPECT_TRUE(vistos.contains(QStringLiteral(
        "Se ainda não começou, não será executado. Se já está rodando, para antes do próximo passo (o passo em "
        "andamento termina, para não deixar nada pela metade).")));
    // The dialog's "Cancelar" only dismisses it; "Cancelar execução" confirms.
    EXPECT_TRUE(vistos.contains(QStringLiteral("Cancelar")));
    const std::size_t antes = fake->recebidos().size();
    responder(QStringLiteral("Cancelar execução"));
    ASSERT_TRUE(spinUntil([&] { return plano(p) && textosVisiveis(plano(p)).contains(QStringLiteral("cancelado")); }));
    const auto depois = desde(fake->recebidos(), antes);
    ASSERT_GE(depois.size(), 2u);
    // The cancel request goes to the plan's own path, with an empty JSON object as body.
    EXPECT_EQ(depois[0].metodo + " " + depois[0].caminho, "POST /api/planos/" + std::to_string(p) + "/cancelar");
    EXPECT_EQ(depois[0].corpo, "{}");
    EXPECT_EQ(depois[1].metodo + " " + depois[1].caminho, "GET /api/sessoes/" + std::to_string(sessaoId));
    // A cancelled plan no longer offers cancelling.
    EXPECT_FALSE(botao(plano(p), QStringLiteral("Cancelar")));

    // Refused (the plan finished meanwhile): the message, and the refresh all the same.
    QJsonObject sessao = registro();
    QJsonArray ps = sessao.value(QStringLiteral("planos")).toArray();
    QJsonObject executando = ps.at(0).toObject();
    // Serves the plan as running again so that the page shows the cancel button, while the fake's
    // plan is already cancelled and the new request is refused.
    executando.insert(QStringLiteral("status"), QStringLiteral("executando"));
    ps.replace(0, executando);
    sessao.insert(QStringLiteral("planos"), ps);
    servir(sessao);
    atualizar();
    clicar(botao(plano(p), QStringLiteral("Cancelar")));
    const std::size_t antes2 = fake->recebidos().size();
    responder(QStringLiteral("Cancelar execução"));
    // Waits for the refused POST plus its refresh and for the page to settle.
    ASSERT_TRUE(spinUntil([&] { return desde(fake->recebidos(), antes2).size() >= 2 && ocioso(); }));
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("plano com status cancelado"));
    // The refresh after the refusal brings back a state without the cancel button.
    EXPECT_FALSE(botao(plano(p), QStringLiteral("Cancelar")));
}

TEST_F(AcoesAtendimento, PassosDesdobradosSobrevivemAsAtualizacoesECopiamASaida)
{
    // Carriage returns, edge spaces and a tab check that the output is shown and copied exactly.
    const QString saida = QStringLiteral("linha 1\r\n  linha 2  \n\tfim");
    QJsonObject sessao = registro();
    QJsonArray ps;
    // Two plans, 7 and 8, with the same three steps, so their keys must tell them apart.
    for (const int id : {7, 8}) {
        QJsonArray passos;
        passos.append(QJsonObject{{QStringLiteral("indice"), 1}, {QStringLiteral("nome"), QStringLiteral("Disco")},
                                  {QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("saida"), saida}});
        passos.append(QJsonObject{{QStringLiteral("indice"), 2}, {QStringLiteral("nome"), QStringLiteral("Rede")},
                                  {QStringLiteral("status"), QStringLiteral("falhou")}, {QStringLiteral("saida"), saida}});
        // The last step has neither index nor output.
        passos.append(QJsonObject{{QStringLiteral("nome"), QStringLiteral("Fim")}, {QStringLiteral("status"), QStringLiteral("executando")}});
        ps.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("plugin_nome"), QStringLiteral("P%1").arg(id)},
                              {QStringLiteral("status"), QStringLiteral("executando")}, {QStringLiteral("passos"), passos}});
    }
    sessao.insert(QStringLiteral("planos"), ps);
    // The session with these plans is served for several fetches, so the refresh below still sees
    // the steps.
    servir(sessao, 3);
    mostrar();

    // Finds a step widget by its chave property, which changes from one rebuild to the next.
    const auto passo = [&](qint64 chave) -> QWidget* {
        for (QWidget* w : pecas(QStringLiteral("odPasso"))) {
            if (w->property("chave").toLongLong() == chave) {
                return w;
            }
        }
        return nullptr;
    };
    const auto linha = [&](qint64 chave) { return passo(chave)->findChild<QWidget*>(QStringLiteral("odLinhaPasso")); };
    const auto marca = [&](qint64 chave) {
        return passo(chave)->findChild<QLabel*>(QStringLiteral("odIconePasso"))->property("icone").toString();
    };
    // The key is plan id × 1000 + step index, e.g. step 2 of plan 7 is 7002, and the step without
    // an index is 7000.
    ASSERT_TRUE(passo(7002) && passo(8002) && passo(7000));
    // Status picks the icon: "ok" check_circle, "falhou" cancel, "executando" circle.
    EXPECT_EQ(marca(7001), QStringLiteral("check_circle"));
    EXPECT_EQ(marca(7002), QStringLiteral("cancel"));
    EXPECT_EQ(marca(7000), QStringLiteral("circle"));
    EXPECT_TRUE(textosVisiveis(passo(7002)).contains(QStringLiteral("ver saída")));
    EXPECT_EQ(s(textosVisiveis(passo(7000))), " | Fim");  // the icon, the name, no link

    // A step without output does not react.
    clicar(linha(7000));
    // A click on a step without output unfolds nothing.
    EXPECT_TRUE(pagina->expandidos().isEmpty());

    clicar(linha(7002));
    ASSERT_TRUE(spinUntil([&] { return passo(7002) && passo(7002)->findChild<QLabel*>(QStringLiteral("odTextoSaida")); }));
    // The unfolded step stays open after a refresh rebuilds the page.
    atualizar();
    ASSERT_TRUE(passo(7002));
    EXPECT_TRUE(textosVisiveis(passo(7002)).contains(QStringLiteral("ocultar saída")));
    auto* texto = passo(7002)->findChild<QLabel*>(QStringLiteral("odTextoSaida"));
    ASSERT_TRUE(texto && texto->isVisible());
    // The text is shown exactly as received, selectable and in a monospaced font.
    EXPECT_EQ(texto->text(), saida);
    EXPECT_TRUE(texto->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(testsupport::isMonospaced(texto->font()));
    // Plan 8's matching step stays folded, since its key 8002 is different.
    EXPECT_TRUE(textosVisiveis(passo(8002)).contains(QStringLiteral("ver saída")));
    EXPECT_FALSE(passo(8002)->findChild<QLabel*>(QStringLiteral("odTextoSaida")));
    EXPECT_EQ(pagina->expandidos(), QSet<qint64>{7002});

    // Clearing first means the comparison proves that the copy happened.
    QGuiApplication::clipboard()->clear();
    clicar(icone(passo(7002), QStringLiteral("Copiar")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), saida);

    // A second click folds it and takes it out of the expanded set.
    clicar(linha(7002));
    ASSERT_TRUE(spinUntil([&] { return passo(7002) && !passo(7002)->findChild<QLabel*>(QStringLiteral("odTextoSaida")); }));
    EXPECT_TRUE(pagina->expandidos().isEmpty());
}

TEST_F(AcoesAtendimento, TextosDoServidorAparecemComoSaoNuncaComoMarcacao)
{
    plugin(R"({"nome": "Limpar", "descricao": "<b>Apaga</b> a pasta temp",
        "definicao": {"passos": [{"nome": "Apagar", "script": "true"}]}})");
    responderInicio(true);
    QJsonObject sessao = registro();
    sessao.insert(QStringLiteral("planos"), lista(R"([{"id": 7, "plugin_nome": "<i>Limpar</i>", "status": "<b>novo</b>",
        "solicitado_por": "<u>ana</u>", "passos": [{"indice": 0, "nome": "<s>Apagar</s>", "status": "ok"}]}])"));
    servir(sessao);
    mostrar();
    // Server texts are read as plain text, so their tags must appear literally.
    const QStringList lidos = textosLidos(pagina);
    for (const QString& t : {QStringLiteral("<i>Limpar</i>"), QStringLiteral("<b>novo</b>"), QStringLiteral("<s>Apagar</s>")}) {
        EXPECT_TRUE(lidos.contains(t)) << t.toStdString() << " in " << s(lidos);
    }
    QPushButton* b = botaoPlugin(QStringLiteral("Limpar"));
    ASSERT_TRUE(b);
    // The tooltip's markup is also shown as text.
    EXPECT_EQ(lido(b->toolTip()), QStringLiteral("<b>Apaga</b> a pasta temp"));

    // A "&" in a name or label is a character, not a shortcut mark.
    const std::int64_t backup = plugin(R"({"nome": "Backup & Restauração", "definicao": {"parametros": [{"nome": "porta", "rotulo": "Porta & cabo"}],
        "passos": [{"nome": "Copiar", "script": "true"}]}})");
    // Drops the page so that mostrar builds it again with the new plugin.
    pagina.clear();
    mostrar();
    ASSERT_TRUE(textosLidos(pagina).contains(QStringLiteral("Backup & Restauração"))) << s(textosLidos(pagina));
    // Finds the button by pluginId, without depending on how its name is displayed.
    for (QWidget* w : pecas(QStringLiteral("odPlugin"))) {
        if (w->property("pluginId").toLongLong() == backup) {
            clicar(w);
        }
    }
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    // The parameter label keeps its "&" as a character.
    EXPECT_TRUE(textosLidos(d).contains(QStringLiteral("Porta & cabo"))) << s(textosLidos(d));
    responder(QStringLiteral("Cancelar"));
}

TEST_F(AcoesAtendimento, DialogoDeParametrosCabeInteiroSobOTemaDaJanela)
{
    // The window's style sheet makes fields taller once they are shown; the form must follow.
    fake->adicionarArquivo("certificado_demo.pfx", "certificado", "Certificados");
    plugin(R"({"nome": "Instalar certificado A1", "descricao": "Importa o certificado digital no computador.",
        "definicao": {"parametros": [{"nome": "arquivo", "rotulo": "Certificado", "tipo": "arquivo",
        "padrao": "certificado_demo.pfx"}, {"nome": "senha", "rotulo": "Senha do certificado", "tipo": "segredo"}],
        "passos": [{"nome": "a", "script": "true"}]}})");
    responderInicio(true);
    // The window's theme is applied before the page and the dialog are shown.
    contexto->theme().apply();
    mostrar();
    clicar(botaoPlugin(QStringLiteral("Instalar certificado A1")));
    QWidget* d = dialogo();
    ASSERT_TRUE(d);
    auto* rolagem = d->findChild<QScrollArea*>();
    ASSERT_TRUE(rolagem);
    // Here the default file is in the library, so it is selected.
    EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("arquivo"))->currentIndex(), 0);
    // Spins until the form's height fits the scroll area's viewport after the styled fields have
    // grown.
    ASSERT_TRUE(spinUntil([&] { return rolagem->widget()->height() <= rolagem->viewport()->height(); }))
        << rolagem->widget()->height() << " > " << rolagem->viewport()->height();
    EXPECT_FALSE(rolagem->verticalScrollBar()->isVisible());
}

} // namespace
} // namespace console
