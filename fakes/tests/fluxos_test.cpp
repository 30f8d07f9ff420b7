// The desk's behaviour as the console and the agent meet it: attendances and the customer's
// answer, plans from delivery to their end, continuous access, files, technicians, enrolment.
#include "apoio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace {

using apoio::json;

// Reads the item's "payload" field, which arrives as a JSON string rather than an object, and
// parses it so tests can look at the fields inside; at() throws if the field is absent.
json payload(const json& item) {
    return json::parse(item.at("payload").get<std::string>());
}

// Demo: plugin 1 is the automatic diagnosis (three steps), 4 "Instalar impressora" (a file, a
// printer and a serial port), 5 "Instalar certificado A1" (consent, a file and a secret),
// 7 "Testar porta serial", 8 "Mensagem na tela" (one text parameter, one step).
class FluxosTest : public apoio::FakeTest {
protected:
    // Table-driven tests call SetUp again for each case, so every case gets a fresh base setup and
    // new console and agent clients rather than reusing the previous case's.
    void SetUp() override {
        FakeTest::SetUp();
        tecnico = console("tec");
        maquina = agente();
    }

    // Opens an attendance on the test's computer and has the customer answer it.
    std::int64_t atendimentoLiberado() {
        // A new attendance waits for the customer, so the very next heartbeat must carry exactly
        // one message: the start question whose id is answered with acceptance below.
        const apoio::Resposta r = tecnico.post("/api/sessoes", {{"equipamento_id", computador.id}, {"tipo_problema", "Lentidão"}});
        EXPECT_EQ(r.status, 200) << r.corpo;
        const json hb = heartbeat(maquina);
        EXPECT_EQ(hb["mensagens"].size(), 1u);
        const std::int64_t mensagem = hb["mensagens"][0]["id"];
        EXPECT_EQ(maquina.post("/agente/mensagens/" + std::to_string(mensagem) + "/resposta",
                               {{"aceito", true}, {"usuario", "maria"}, {"detalhe", ""}})
                      .status,
                  200);
        // Acceptance queues the automatic diagnosis plan. Draining it here lets planoEntregue
        // later expect exactly one plan, the plugin's own, in the next heartbeat.
        heartbeat(maquina);  // takes the automatic plan out of the way
        // The id comes from the opening response; later helpers build every attendance and plan
        // path from it.
        return r.valor["id"];
    }

    // Runs a plugin in the attendance and delivers the plan to the agent.
    json planoEntregue(std::int64_t sessao, std::int64_t plugin, const json& params = json::object()) {
        // Queuing a plugin only creates the plan. The heartbeat is what hands it to the agent,
        // which moves its console status to "entregue", as the first test checks.
        const apoio::Resposta r =
            tecnico.post("/api/sessoes/" + std::to_string(sessao) + "/plugin", {{"plugin_id", plugin}, {"params", params}});
        EXPECT_EQ(r.status, 200) << r.corpo;
        const json hb = heartbeat(maquina);
        EXPECT_EQ(hb["planos"].size(), 1u) << hb.dump();
        // An empty list yields a null json instead of indexing past the end, so the caller's own
        // assertions report the failure.
        return hb["planos"].empty() ? json() : hb["planos"][0];
    }

    // Finds the plan by id in the attendance as the console returns it. ADD_FAILURE marks the test
    // failed but lets it go on, and the null json returned makes any later status comparison fail
    // as well.
    json planoNoConsole(std::int64_t sessao, std::int64_t plano) {
        const json s = tecnico.get("/api/sessoes/" + std::to_string(sessao)).valor;
        for (const json& p : s["planos"])
            if (p["id"] == plano) return p;
        ADD_FAILURE() << "plano " << plano << " não aparece no atendimento";
        return json();
    }

    // Built with an empty base and replaced in SetUp before any request is sent.
    apoio::Cliente tecnico{""};
    apoio::Cliente maquina{""};
};

TEST_F(FluxosTest, AtendimentoAutorizadoRodaODiagnosticoAteOk) {
    // The key is read without logging in and must equal the fake's own key. It is then used to
    // check the signatures on both the start question and the delivered plan.
    const std::string chave = anonimo().get("/agente/chave-publica").valor["chave_publica"];
    EXPECT_EQ(chave, fake->chavePublica());

    // os_numero is sent with surrounding spaces and motivo as an empty string. The response shows
    // the number trimmed to "123" and the empty motivo left out entirely rather than stored as "".
    const apoio::Resposta aberto = tecnico.post("/api/sessoes", {{"equipamento_id", computador.id},
                                                                 {"tipo_problema", "Lentidão"},
                                                                 {"os_numero", " 123 "},
                                                                 {"motivo", ""}});
    ASSERT_EQ(aberto.status, 200) << aberto.corpo;
    const std::string sessao = "/api/sessoes/" + std::to_string(aberto.valor["id"].get<int>());
    EXPECT_EQ(aberto.valor["liberacao"], "aguardando");
    EXPECT_EQ(aberto.valor["os_numero"], "123");
    EXPECT_FALSE(aberto.valor.contains("motivo"));

    // The question reaches the agent signed under the published key, for this computer, once.
    json hb = heartbeat(maquina);
    ASSERT_EQ(hb["mensagens"].size(), 1u) << hb.dump();
    const json& item = hb["mensagens"][0];
    EXPECT_TRUE(apoio::assinaturaConfere(chave, item));
    const json pedido = payload(item);
    EXPECT_EQ(pedido["mensagem_id"], item["id"]);
    EXPECT_EQ(pedido["equipamento_id"], computador.id);
    EXPECT_EQ(pedido["tipo"], "pedir_inicio");
    EXPECT_TRUE(pedido["dados"]["texto"].is_string());
    EXPECT_EQ(pedido["expira_em"].get<std::string>().back(), 'Z');
    // A second heartbeat sent straight away must come back with no messages, because each item is
    // handed out only once and not on every poll.
    EXPECT_TRUE(heartbeat(maquina)["mensagens"].empty()) << "cada item é listado uma vez";

    ASSERT_EQ(maquina.post("/agente/mensagens/" + std::to_string(item["id"].get<int>()) + "/resposta",
                           {{"aceito", true}, {"usuario", "maria"}, {"detalhe", ""}})
                  .status,
              200);
    json s = tecnico.get(sessao).valor;
    EXPECT_EQ(s["liberacao"], "autorizada");
    EXPECT_EQ(s["liberado_por"], "maria");
    EXPECT_TRUE(s.contains("liberado_em"));
    // Authorization alone queues the automatic plugins. Here that is the single diagnosis plan,
    // still "aguardando" because no heartbeat has delivered it yet.
    ASSERT_EQ(s["planos"].size(), 1u) << "a liberação enfileira os plugins automáticos";
    EXPECT_EQ(s["planos"][0]["status"], "aguardando");

    hb = heartbeat(maquina);
    ASSERT_EQ(hb["planos"].size(), 1u);
    const json& plano = hb["planos"][0];
    EXPECT_TRUE(apoio::assinaturaConfere(chave, plano));
    const json p = payload(plano);
    EXPECT_EQ(p["plano_id"], plano["id"]);
    EXPECT_EQ(p["plugin"], "Diagnóstico inicial");
    EXPECT_EQ(p["automatico"], true);
    EXPECT_EQ(p["requer_autorizacao"], false);
    // The payload lists the three steps with their hashes, and the plan item carries the step
    // scripts. Each script's SHA-256 must equal the payload entry at the same indice, which ties
    // the delivered scripts to the payload whose signature was checked above.
    ASSERT_EQ(p["passos"].size(), 3u);
    ASSERT_EQ(plano["passos"].size(), 3u);
    for (const json& passo : plano["passos"])
        EXPECT_EQ(p["passos"][passo["indice"].get<int>()]["sha256"], apoio::sha256Hex(passo["conteudo"]));
    EXPECT_EQ(planoNoConsole(s["id"], plano["id"])["status"], "entregue");

    const std::string endereco = "/agente/planos/" + std::to_string(plano["id"].get<int>());
    // Each step reported with exit 0 answers ok true. The plan stays "executando" after every
    // step, including the last one, because only /fim closes it.
    for (const json& passo : p["passos"]) {
        const apoio::Resposta r = maquina.post(endereco + "/passo", {{"indice", passo["indice"]},
                                                                     {"exit_code", 0},
                                                                     {"saida", "PROBLEMA: fila travada\n"},
                                                                     {"inicio", "2025-03-05T09:07:00Z"},
                                                                     {"fim", "2025-03-05T09:07:01Z"}});
        ASSERT_EQ(r.status, 200) << r.corpo;
        EXPECT_EQ(r.valor["ok"], true);
        EXPECT_EQ(planoNoConsole(s["id"], plano["id"])["status"], "executando");
    }
    ASSERT_EQ(maquina.post(endereco + "/fim", {{"detalhe", ""}}).status, 200);

    const json fim = planoNoConsole(s["id"], plano["id"]);
    EXPECT_EQ(fim["status"], "ok");
    // The console reports automatico as the integer 1, while the payload above carries the boolean
    // true.
    EXPECT_EQ(fim["automatico"], 1);
    EXPECT_EQ(fim["passos"][1]["status"], "ok");
    EXPECT_EQ(fim["passos"][1]["saida"], "PROBLEMA: fila travada\n");
}

// A refusal whose usuario ends in "(sem resposta)", or is "(nenhum usuário conectado)", is
// recorded as sem_resposta rather than negada. In every case liberado_por keeps the sent string
// exactly as given, and only acceptance queues the one automatic plan.
TEST_F(FluxosTest, RespostaDoClienteDecideALiberacao) {
    struct Caso {
        const char* nome;
        bool aceito;
        const char* usuario;
        const char* liberacao;
    } casos[] = {
        {"sim", true, "maria", "autorizada"},
        {"não", false, "maria", "negada"},
        {"sem resposta", false, "maria (sem resposta)", "sem_resposta"},
        {"ninguém conectado", false, "(nenhum usuário conectado)", "sem_resposta"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from SetUp again and opens its own attendance on the same computer.
        SetUp();
        const std::int64_t sessao =
            tecnico.post("/api/sessoes", {{"equipamento_id", computador.id}, {"tipo_problema", "Lentidão"}}).valor["id"];
        const std::int64_t mensagem = heartbeat(maquina)["mensagens"][0]["id"];
        maquina.post("/agente/mensagens/" + std::to_string(mensagem) + "/resposta",
                     {{"aceito", c.aceito}, {"usuario", c.usuario}, {"detalhe", ""}});
        const json s = tecnico.get("/api/sessoes/" + std::to_string(sessao)).valor;
        EXPECT_EQ(s["liberacao"], c.liberacao);
        EXPECT_EQ(s["liberado_por"], c.usuario);
        EXPECT_EQ(s["planos"].size(), c.aceito ? 1u : 0u);
    }
}

TEST_F(FluxosTest, PedirNovamenteFazOutraPerguntaEIgnoraARespostaAntiga) {
    const std::int64_t sessao =
        tecnico.post("/api/sessoes", {{"equipamento_id", computador.id}, {"tipo_problema", "Lentidão"}}).valor["id"];
    const std::string caminho = "/api/sessoes/" + std::to_string(sessao);
    const std::int64_t primeira = heartbeat(maquina)["mensagens"][0]["id"];
    // The refusal sets negada. /pedir-novamente then resets liberacao to aguardando, drops
    // liberado_por and sends a fresh pedir_inicio question.
    maquina.post("/agente/mensagens/" + std::to_string(primeira) + "/resposta", {{"aceito", false}, {"usuario", "maria"}});
    EXPECT_EQ(tecnico.get(caminho).valor["liberacao"], "negada");

    const apoio::Resposta novamente = tecnico.post(caminho + "/pedir-novamente");
    ASSERT_EQ(novamente.status, 200) << novamente.corpo;
    EXPECT_EQ(novamente.valor["liberacao"], "aguardando");
    EXPECT_FALSE(novamente.valor.contains("liberado_por"));
    const json hb = heartbeat(maquina);
    ASSERT_EQ(hb["mensagens"].size(), 1u);
    EXPECT_EQ(payload(hb["mensagens"][0])["tipo"], "pedir_inicio");

    // The first question's id is answered again, this time with acceptance, but the attendance
    // stays aguardando. Only an answer to the newest question changes liberacao.
    maquina.post("/agente/mensagens/" + std::to_string(primeira) + "/resposta", {{"aceito", true}, {"usuario", "maria"}});
    EXPECT_EQ(tecnico.get(caminho).valor["liberacao"], "aguardando") << "só a pergunta mais nova vale";
    maquina.post("/agente/mensagens/" + std::to_string(hb["mensagens"][0]["id"].get<int>()) + "/resposta",
                 {{"aceito", true}, {"usuario", "maria"}});
    EXPECT_EQ(tecnico.get(caminho).valor["liberacao"], "autorizada");
    // Once the attendance is authorized, asking again is refused with 409.
    EXPECT_EQ(tecnico.post(caminho + "/pedir-novamente").status, 409);
}

TEST_F(FluxosTest, SegundoAtendimentoNoMesmoEquipamentoRecebeSessaoAberta) {
    const std::int64_t sessao = atendimentoLiberado();
    // While an authorized attendance is open, opening another on the same computer gives 409. Its
    // detail contains "SESSAO_ABERTA:" followed by the open attendance's id.
    const apoio::Resposta r = tecnico.post("/api/sessoes", {{"equipamento_id", computador.id}, {"tipo_problema", "Lentidão"}});
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.valor["detail"].get<std::string>().find("SESSAO_ABERTA:" + std::to_string(sessao)), std::string::npos)
        << r.corpo;

    // Another console joins through /participar. The one participant listed is shown with its
    // login followed by its role text in parentheses.
    const apoio::Resposta entrar = console("admin").post("/api/sessoes/" + std::to_string(sessao) + "/participar");
    ASSERT_EQ(entrar.status, 200);
    ASSERT_EQ(entrar.valor["participantes"].size(), 1u);
    EXPECT_EQ(entrar.valor["participantes"][0]["tecnico_ident"], "admin (Técnico de suporte)");
}

TEST_F(FluxosTest, EncerrarGeraRelatorioCancelaPlanosInacabadosEBloqueiaPlugins) {
    const std::int64_t sessao = atendimentoLiberado();
    const std::string caminho = "/api/sessoes/" + std::to_string(sessao);
    const json plano = planoEntregue(sessao, 8, {{"texto", "oi"}});

    // The nota keeps its surrounding spaces, whereas os_numero and technician names are trimmed
    // elsewhere in this file. Closing also cancels the delivered but unfinished plan, and
    // afterwards both new plugins and a second close get 409.
    const apoio::Resposta fim = tecnico.post(caminho + "/encerrar", {{"status", "concluido"}, {"nota", "  feito  "}});
    ASSERT_EQ(fim.status, 200) << fim.corpo;
    EXPECT_EQ(fim.valor["status"], "concluido");
    EXPECT_EQ(fim.valor["nota"], "  feito  ");
    EXPECT_FALSE(fim.valor["relatorio"].get<std::string>().empty());
    EXPECT_EQ(planoNoConsole(sessao, plano["id"])["status"], "cancelado");
    EXPECT_EQ(tecnico.post(caminho + "/plugin", {{"plugin_id", 8}, {"params", json::object()}}).status, 409);
    EXPECT_EQ(tecnico.post(caminho + "/encerrar", {{"status", "concluido"}}).status, 409);
    // After the close, a new attendance on the same computer opens with 200, whereas while one was
    // open it gave 409.
    EXPECT_EQ(tecnico.post("/api/sessoes", {{"equipamento_id", computador.id}, {"tipo_problema", "Lentidão"}}).status, 200)
        << "um atendimento encerrado não impede o próximo";
}

TEST_F(FluxosTest, PlanoCanceladoRecusaOProximoPasso) {
    const std::int64_t sessao = atendimentoLiberado();
    const json plano = planoEntregue(sessao, 8, {{"texto", "oi"}});
    const std::string endereco = "/agente/planos/" + std::to_string(plano["id"].get<int>());

    // The console cancels a plan that has already been delivered. From then on, both the agent's
    // step reports and its /fim get 409.
    const apoio::Resposta cancelar = tecnico.post("/api/planos/" + std::to_string(plano["id"].get<int>()) + "/cancelar");
    ASSERT_EQ(cancelar.status, 200) << cancelar.corpo;
    EXPECT_EQ(cancelar.valor["status"], "cancelado");

    const apoio::Resposta passo = maquina.post(endereco + "/passo", {{"indice", 0}, {"exit_code", 0}, {"saida", ""}});
    EXPECT_EQ(passo.status, 409);
    // The whole body is compared, so the wording of the detail, which names the current status, is
    // part of what the agent receives.
    EXPECT_EQ(passo.corpo, R"({"detail":"plano com status cancelado"})");
    EXPECT_EQ(maquina.post(endereco + "/fim", {{"detalhe", ""}}).status, 409);
    EXPECT_EQ(tecnico.post("/api/planos/" + std::to_string(plano["id"].get<int>()) + "/cancelar").status, 409)
        << "um plano já cancelado não se cancela de novo";
}

TEST_F(FluxosTest, PlanoCanceladoAntesDaEntregaNaoChegaAoAgente) {
    const std::int64_t sessao = atendimentoLiberado();
    // The plan is cancelled while it is still waiting for delivery, so the next heartbeat must not
    // hand it to the agent.
    const std::int64_t plano =
        tecnico.post("/api/sessoes/" + std::to_string(sessao) + "/plugin", {{"plugin_id", 8}, {"params", {{"texto", "oi"}}}})
            .valor["id"];
    tecnico.post("/api/planos/" + std::to_string(plano) + "/cancelar");
    EXPECT_TRUE(heartbeat(maquina)["planos"].empty());
}

// The final status comes from the step exit codes together with /fim. For example, {0,0,0}
// followed by an empty detalhe gives ok; any nonzero code with an empty detalhe gives
// concluido_com_falhas; a non-empty detalhe gives falhou, even when no step was reported; and a
// refused consent gives negado with no /fim sent.
TEST_F(FluxosTest, DesfechoDoPlanoSegueOsPassosEOFim) {
    struct Caso {
        const char* nome;
        std::int64_t plugin;
        bool autorizado;           // consent answer, for plugin 5
        std::vector<int> codigos;  // exit codes of the steps reported
        const char* detalhe;
        const char* status;
    } casos[] = {
        {"todos os passos ok", 7, true, {0, 0, 0}, "", "ok"},
        {"passo falhou e o plano seguiu", 7, true, {0, 1, 0}, "", "concluido_com_falhas"},
        {"parou num passo", 7, true, {0, 1}, "parou no passo Ler a resposta", "falhou"},
        {"arquivo corrompido antes do primeiro passo", 7, true, {}, "arquivo x: corrompido", "falhou"},
        {"cliente autorizou", 5, true, {0}, "", "ok"},
        {"cliente negou", 5, false, {}, nullptr, "negado"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        const std::int64_t sessao = atendimentoLiberado();
        // The same senha parameter is passed in every case, whichever plugin the case runs.
        const json plano = planoEntregue(sessao, c.plugin, {{"senha", "s3nh@"}});
        const std::int64_t id = plano["id"];
        const std::string endereco = "/agente/planos/" + std::to_string(id);
        // Plugin 5 asks for consent, so after delivery it waits in aguardando_autorizacao until
        // the agent posts /resposta. Accepting moves it to executando; refusing ends it as negado.
        if (c.plugin == 5) {
            EXPECT_EQ(planoNoConsole(sessao, id)["status"], "aguardando_autorizacao");
            EXPECT_EQ(maquina.post(endereco + "/resposta", {{"autorizado", c.autorizado}, {"usuario", "maria"}}).status, 200);
            EXPECT_EQ(planoNoConsole(sessao, id)["status"], c.autorizado ? "executando" : "negado");
        }
        for (std::size_t i = 0; i < c.codigos.size(); ++i) {
            const apoio::Resposta r =
                maquina.post(endereco + "/passo", {{"indice", i}, {"exit_code", c.codigos[i]}, {"saida", "x"}});
            // Each step's ok flag mirrors whether its exit code was 0, with no regard to what came
            // before.
            EXPECT_EQ(r.valor["ok"], c.codigos[i] == 0) << r.corpo;
        }
        // A null detalhe skips /fim entirely. An empty string still posts /fim, which is how the
        // "ok" and "concluido_com_falhas" cases end.
        if (c.detalhe) {
            EXPECT_EQ(maquina.post(endereco + "/fim", {{"detalhe", c.detalhe}}).status, 200);
        }
        EXPECT_EQ(planoNoConsole(sessao, id)["status"], c.status);
    }
}

TEST_F(FluxosTest, ParametroArquivoEValoresChegamAosPassosComoVariaveisDeShell) {
    const std::int64_t sessao = atendimentoLiberado();
    // The params include a name the plugin does not define ("extra") and a printer name full of
    // shell metacharacters.
    const json plano = planoEntregue(sessao, 4, {{"porta", "COM3"}, {"extra", "ignorado"}, {"impressora", "Sala 'A'; rm -rf /"},
                                                 {"driver", "driver_tm-t20.zip"}});
    const json p = payload(plano);
    // The driver value names a stored file, so it comes back as the single entry in the payload's
    // arquivos list.
    ASSERT_EQ(p["arquivos"].size(), 1u);
    const json arquivo = p["arquivos"][0];
    EXPECT_EQ(arquivo["nome"], "driver_tm-t20.zip");

    // Every step script must begin with the params as shell assignments in the order driver,
    // impressora, porta, with each value single-quoted. Each embedded quote is written as '\''
    // (close the quote, an escaped quote, reopen). "extra" does not appear.
    const std::string prefixo = "driver='driver_tm-t20.zip'\nimpressora='Sala '\\''A'\\''; rm -rf /'\nporta='COM3'\n";
    for (const json& passo : plano["passos"])
        EXPECT_EQ(passo["conteudo"].get<std::string>().rfind(prefixo, 0), 0u) << passo["conteudo"];

    // The params come back whole, in the definition's order.
    const json params = planoNoConsole(sessao, plano["id"])["params"];
    // Comparing the dump checks the key order as well as the values, and confirms that "extra" was
    // dropped.
    EXPECT_EQ(params.dump(), R"({"driver":"driver_tm-t20.zip","impressora":"Sala 'A'; rm -rf /","porta":"COM3"})");

    // The agent downloads exactly the bytes the plan promised, while the plan runs.
    const apoio::Resposta baixado = maquina.get("/agente/arquivos/driver_tm-t20.zip");
    ASSERT_EQ(baixado.status, 200);
    EXPECT_EQ(baixado.corpo.size(), arquivo["tamanho"].get<std::size_t>());
    EXPECT_EQ(apoio::sha256Hex(baixado.corpo), arquivo["sha256"]);
    maquina.post("/agente/planos/" + std::to_string(plano["id"].get<int>()) + "/fim", {{"detalhe", ""}});
    EXPECT_EQ(maquina.get("/agente/arquivos/driver_tm-t20.zip").status, 404) << "plano acabado não baixa mais";

    // A driver value that names no stored file is rejected with 422 when the plugin is queued.
    const apoio::Resposta semArquivo = tecnico.post("/api/sessoes/" + std::to_string(sessao) + "/plugin",
                                                    {{"plugin_id", 4}, {"params", {{"driver", "nao-existe.zip"}}}});
    EXPECT_EQ(semArquivo.status, 422) << semArquivo.corpo;
}

TEST_F(FluxosTest, RelatorioEscapaOsValoresEEscondeSegredos) {
    const std::int64_t sessao = atendimentoLiberado();
    const json plano = planoEntregue(sessao, 5, {{"senha", "segredo-do-pfx"}});
    EXPECT_EQ(planoNoConsole(sessao, plano["id"])["params"]["senha"], "segredo-do-pfx") << "o console recebe params inteiros";
    // A user name containing markup is sent too, and the step output includes a script tag, a
    // single quote and an ampersand.
    maquina.post("/agente/planos/" + std::to_string(plano["id"].get<int>()) + "/resposta", {{"autorizado", true}, {"usuario", "<b>maria</b>"}});
    maquina.post("/agente/planos/" + std::to_string(plano["id"].get<int>()) + "/passo",
                 {{"indice", 0}, {"exit_code", 0}, {"saida", "<script>alert('x')</script> & fim"}});
    const std::string caminho = "/api/sessoes/" + std::to_string(sessao);
    tecnico.post(caminho + "/encerrar", {{"status", "concluido"}, {"nota", "Trocado o \"cabo\" <rede>"}});

    const apoio::Resposta r = tecnico.get(caminho + "/relatorio");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.tipo, "text/html; charset=utf-8");
    // Each special character must come out as an entity: < as &lt;, > as &gt;, ' as &#39;, & as
    // &amp;, and " as &quot;.
    EXPECT_NE(r.corpo.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; fim"), std::string::npos);
    EXPECT_NE(r.corpo.find("Trocado o &quot;cabo&quot; &lt;rede&gt;"), std::string::npos);
    EXPECT_EQ(r.corpo.find("<script>"), std::string::npos);
    // The console sees the secret param in full, but the report must not contain its value
    // anywhere.
    EXPECT_EQ(r.corpo.find("segredo-do-pfx"), std::string::npos);
}

TEST_F(FluxosTest, AcessoContinuoAceitoFicaAtivoComSenhaNova) {
    const std::string equipamento = "/api/equipamentos/" + std::to_string(computador.id);
    // The request alone sends a pedir_continuo message carrying the mode. EXPECT_NE is used
    // because the status before acceptance only has to differ from ativo.
    ASSERT_EQ(tecnico.post(equipamento + "/continuo", {{"modo", "autorizar"}}).status, 200);
    json hb = heartbeat(maquina);
    ASSERT_EQ(hb["mensagens"].size(), 1u);
    const json pedido = payload(hb["mensagens"][0]);
    EXPECT_EQ(pedido["tipo"], "pedir_continuo");
    EXPECT_EQ(pedido["dados"]["modo"], "autorizar");
    EXPECT_NE(tecnico.get(equipamento).valor["continuo"], "ativo") << "o pedido sozinho não ativa nada";

    maquina.post("/agente/mensagens/" + std::to_string(hb["mensagens"][0]["id"].get<int>()) + "/resposta",
                 {{"aceito", true}, {"usuario", "maria"}, {"detalhe", "modo autorizar"}});
    // Acceptance turns continuous access on with the requested mode and a new password of at least
    // 10 characters, which the next heartbeat delivers in a "senha" message.
    const json e = tecnico.get(equipamento).valor;
    EXPECT_EQ(e["continuo"], "ativo");
    EXPECT_EQ(e["modo_acesso"], "autorizar");
    const std::string senha = e["senha_remota"];
    EXPECT_GE(senha.size(), 10u);
    hb = heartbeat(maquina);
    ASSERT_EQ(hb["mensagens"].size(), 1u);
    EXPECT_EQ(payload(hb["mensagens"][0])["tipo"], "senha");
    EXPECT_EQ(payload(hb["mensagens"][0])["dados"]["senha"], senha);
}

TEST_F(FluxosTest, DesativarContinuoTrocaASenhaEAvisaOCliente) {
    const std::string equipamento = "/api/equipamentos/3";  // the demo's computer with continuous access
    const std::string antes = tecnico.get(equipamento).valor["senha_remota"];
    ASSERT_EQ(tecnico.get(equipamento).valor["continuo"], "ativo");

    ASSERT_EQ(tecnico.post(equipamento + "/continuo/desativar").status, 200);
    const json e = tecnico.get(equipamento).valor;
    EXPECT_EQ(e["continuo"], "inativo");
    EXPECT_NE(e["senha_remota"], antes);
    // estado() returns the fake's whole state. Its message list must end with the "senha" message
    // carrying the new password, followed by continuo_encerrado, in that order.
    const json mensagens = estado()["mensagens"];
    EXPECT_EQ(mensagens.back()["tipo"], "continuo_encerrado");
    EXPECT_EQ(mensagens[mensagens.size() - 2]["tipo"], "senha");
    EXPECT_EQ(mensagens[mensagens.size() - 2]["dados"]["senha"], e["senha_remota"]);
}

TEST_F(FluxosTest, RevogarPeloAgenteDesligaOContinuoDoProprioEquipamento) {
    fake_suporte::Servidor& f = *fake;
    const std::string equipamento = "/api/equipamentos/" + std::to_string(computador.id);
    // This test uses notificar mode. The extra heartbeat after acceptance drains the "senha"
    // message, so the heartbeat after the revoke carries only the revoke's two messages.
    tecnico.post(equipamento + "/continuo", {{"modo", "notificar"}});
    const std::int64_t pedido = heartbeat(maquina)["mensagens"][0]["id"];
    maquina.post("/agente/mensagens/" + std::to_string(pedido) + "/resposta", {{"aceito", true}, {"usuario", "maria"}});
    heartbeat(maquina);
    const std::string antes = tecnico.get(equipamento).valor["senha_remota"];

    ASSERT_EQ(maquina.post("/agente/revogar", {{"usuario", "maria"}}).status, 200);
    const json e = tecnico.get(equipamento).valor;
    EXPECT_EQ(e["continuo"], "inativo");
    EXPECT_NE(e["senha_remota"], antes);
    const json hb = heartbeat(maquina);
    ASSERT_EQ(hb["mensagens"].size(), 2u);
    EXPECT_EQ(payload(hb["mensagens"][0])["dados"]["senha"], e["senha_remota"]);
    EXPECT_EQ(payload(hb["mensagens"][1])["tipo"], "continuo_encerrado");
    // Entry 2 of the fake's equipment list, another computer, must still be ativo after this
    // computer's agent revokes.
    EXPECT_EQ(json::parse(f.estado())["equipamentos"][2]["continuo"], "ativo") << "outros equipamentos não mudam";
}

TEST_F(FluxosTest, ContinuoEmModoNotificarLiberaOAtendimentoNaHora) {
    const std::string equipamento = "/api/equipamentos/" + std::to_string(computador.id);
    tecnico.post(equipamento + "/continuo", {{"modo", "notificar"}});
    const std::int64_t pedido = heartbeat(maquina)["mensagens"][0]["id"];
    maquina.post("/agente/mensagens/" + std::to_string(pedido) + "/resposta", {{"aceito", true}, {"usuario", "maria"}});
    heartbeat(maquina);

    // With notificar mode active, the attendance skips the question. It opens as notificado with
    // the automatic plan already queued, and the agent receives an aviso together with the plan in
    // the same heartbeat.
    const apoio::Resposta r = tecnico.post("/api/sessoes", {{"equipamento_id", computador.id}, {"tipo_problema", "Lentidão"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.valor["liberacao"], "notificado");
    EXPECT_EQ(r.valor["planos"].size(), 1u);
    const json hb = heartbeat(maquina);
    ASSERT_EQ(hb["mensagens"].size(), 1u);
    EXPECT_EQ(payload(hb["mensagens"][0])["tipo"], "aviso");
    EXPECT_EQ(hb["planos"].size(), 1u);
}

TEST_F(FluxosTest, TecnicosInvalidosRecebem422NaFormaDeLista) {
    apoio::Cliente admin = console("admin");
    struct Caso {
        const char* nome;
        json corpo;
        std::vector<std::string> campos;
    } casos[] = {
        {"senha curta", {{"nome", "N"}, {"usuario", "novo"}, {"senha", "1234567"}}, {"senha"}},
        {"senha de 8 letras acentuadas conta caracteres", {{"nome", "N"}, {"usuario", "novo"}, {"senha", "ááááááá"}}, {"senha"}},
        {"usuário com espaço", {{"nome", "N"}, {"usuario", "novo tec"}, {"senha", "12345678"}}, {"usuario"}},
        {"usuário vazio e senha curta", {{"nome", "N"}, {"usuario", ""}, {"senha", "x"}}, {"usuario", "senha"}},
        {"sem nome", {{"usuario", "novo"}, {"senha", "12345678"}}, {"nome"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const apoio::Resposta r = admin.post("/api/tecnicos", c.corpo);
        ASSERT_EQ(r.status, 422) << r.corpo;
        ASSERT_EQ(r.valor["detail"].size(), c.campos.size()) << r.corpo;
        for (std::size_t i = 0; i < c.campos.size(); ++i) {
            EXPECT_EQ(r.valor["detail"][i]["loc"][1], c.campos[i]);
            EXPECT_FALSE(r.valor["detail"][i]["msg"].get<std::string>().empty());
        }
    }
    // Changing a password is checked by the same rule. Reusing an existing login, here "tec",
    // gives 409 rather than 422.
    EXPECT_EQ(admin.patch("/api/tecnicos/1", {{"senha", "curta"}}).status, 422);
    EXPECT_EQ(admin.post("/api/tecnicos", {{"nome", "Dup"}, {"usuario", "tec"}, {"senha", "12345678"}}).status, 409);
}

TEST_F(FluxosTest, TecnicoCriadoEntraEDesativadoPerdeOAcesso) {
    apoio::Cliente admin = console("admin");
    // The name is trimmed, but the password keeps its spaces, so the login below must send them
    // exactly as they were given.
    const apoio::Resposta criado = admin.post(
        "/api/tecnicos", {{"nome", " Rita "}, {"usuario", "rita.s"}, {"senha", "  senha com espaços  "}, {"admin", false}});
    ASSERT_EQ(criado.status, 200) << criado.corpo;
    EXPECT_EQ(criado.valor["nome"], "Rita");
    EXPECT_EQ(criado.valor["ativo"], 1);

    apoio::Cliente rita(fake->base());
    const apoio::Resposta entrou = rita.post("/api/login", {{"usuario", "rita.s"}, {"senha", "  senha com espaços  "}});
    ASSERT_EQ(entrou.status, 200) << entrou.corpo;
    rita.token = entrou.valor["token"];
    EXPECT_EQ(rita.get("/api/eu").valor["nome"], "Rita");

    // Deactivating the technician makes the token it already holds fail with 401, and blocks any
    // new login.
    admin.patch("/api/tecnicos/" + std::to_string(criado.valor["id"].get<int>()), {{"ativo", false}});
    EXPECT_EQ(rita.get("/api/eu").status, 401);
    EXPECT_EQ(rita.post("/api/login", {{"usuario", "rita.s"}, {"senha", "  senha com espaços  "}}).status, 401);
}

TEST_F(FluxosTest, RegistroUsaOCodigoDaEmpresaOuAListaDeEspera) {
    const std::string codigo = fake->codigoAtivacao(2);
    std::string minusculo = codigo;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& ch : minusculo) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct Caso {
        const char* nome;
        std::string codigo;
        const char* grupo;
    } casos[] = {
        {"com o código", codigo, "Escritório Contábil Lima"},
        {"código em minúsculas", " " + minusculo + " ", "Escritório Contábil Lima"},
        {"sem código", "", ""},
        {"código desconhecido", "NAOEXISTE", ""},
    };
    std::set<std::string> numeros;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const apoio::Resposta r = anonimo().post("/agente/registrar", {{"codigo_ativacao", c.codigo},
                                                                       {"hostname", "NOVO-PC"},
                                                                       {"usuario_windows", "jose"},
                                                                       {"talvoren_id", ""},
                                                                       {"info", {{"windows", "Windows 11"}}}});
        ASSERT_EQ(r.status, 200) << r.corpo;
        EXPECT_EQ(r.valor["grupo"], c.grupo);
        const std::string numero = r.valor["numero_acesso"];
        // numero_acesso has nine digits, unique across registrations. numero_fmt groups them
        // 3-3-3, so "123456789" would be shown as "123 456 789".
        ASSERT_EQ(numero.size(), 9u);
        EXPECT_EQ(numero.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(r.valor["numero_fmt"], numero.substr(0, 3) + " " + numero.substr(3, 3) + " " + numero.substr(6));
        EXPECT_TRUE(numeros.insert(numero).second) << "números únicos";
        // The token from registration authenticates the new agent, whose heartbeat reports the
        // same number.
        apoio::Cliente novo(fake->base(), r.valor["token"]);
        const json hb = heartbeat(novo);
        EXPECT_EQ(hb["numero_acesso"], numero);
        const json e = tecnico.get("/api/equipamentos/" + std::to_string(r.valor["equipamento_id"].get<int>())).valor;
        EXPECT_EQ(e["nome"], "NOVO-PC");
        EXPECT_EQ(e["info"]["windows"], "Windows 11");
    }
}

TEST_F(FluxosTest, VincularPeloNumeroComBrancosMoveOEquipamentoEAvisaOCliente) {
    fake_suporte::NovoComputador novo;
    novo.hostname = "ESPERA";
    // criarComputador adds a computer that belongs to no group yet, raising the waiting count to
    // 2.
    const fake_suporte::Computador esperando = fake->criarComputador(novo);
    EXPECT_EQ(tecnico.get("/api/grupos").valor["aguardando_vinculo"], 2);

    // The formatted number is padded with spaces and the name is padded too. Both are accepted,
    // the name comes back trimmed, the waiting count drops to 1, and the moved computer's agent
    // receives an aviso.
    const apoio::Resposta r = tecnico.post("/api/equipamentos/vincular",
                                           {{"numero_acesso", " " + esperando.numeroFmt + " "}, {"grupo_id", 2}, {"nome", " Caixa 9 "}});
    ASSERT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(r.valor["grupo_id"], 2);
    EXPECT_EQ(r.valor["nome"], "Caixa 9");
    EXPECT_EQ(tecnico.get("/api/grupos").valor["aguardando_vinculo"], 1);
    apoio::Cliente agenteEsperando(fake->base(), esperando.token);
    const json hb = heartbeat(agenteEsperando);
    ASSERT_EQ(hb["mensagens"].size(), 1u);
    EXPECT_EQ(payload(hb["mensagens"][0])["tipo"], "aviso");
}

TEST_F(FluxosTest, OnlineEValidadeSeguemORelogio) {
    const std::string equipamento = "/api/equipamentos/" + std::to_string(computador.id);
    // online reflects the most recent heartbeat on the fake's clock. After 16 simulated seconds
    // without one, the computer reads offline again.
    EXPECT_EQ(tecnico.get(equipamento).valor["online"], false);
    heartbeat(maquina);
    EXPECT_EQ(tecnico.get(equipamento).valor["online"], true);
    fake->avancarRelogio(std::chrono::seconds(16));
    EXPECT_EQ(tecnico.get(equipamento).valor["online"], false);

    const std::int64_t sessao = atendimentoLiberado();
    const std::int64_t plano =
        tecnico.post("/api/sessoes/" + std::to_string(sessao) + "/plugin", {{"plugin_id", 8}, {"params", json::object()}})
            .valor["id"];
    // The aviso is queued directly in the fake, next to the plan that is still undelivered.
    fake->enfileirarMensagem({computador.id, "aviso", {{"titulo", "t"}, {"texto", "x"}}});
    // After 11 simulated minutes, neither item is handed out any more, and the console shows the
    // plan as expirado.
    fake->avancarRelogio(std::chrono::minutes(11));
    const json hb = heartbeat(maquina);
    EXPECT_TRUE(hb["planos"].empty());
    EXPECT_TRUE(hb["mensagens"].empty());
    EXPECT_EQ(planoNoConsole(sessao, plano)["status"], "expirado");
}

TEST_F(FluxosTest, UploadGuardaOsBytesComSha256EPassaDoLimiteCom413) {
    fake_suporte::Opcoes opcoes;
    opcoes.limiteCorpo = 1024;
    // The fake is started again with a 1024-byte body limit, and the console client is then
    // created again.
    iniciar(true, opcoes);
    tecnico = console("tec");
    // 1000 bytes stays below the 1024-byte limit.
    const std::string bytes(1000, '\x7f');
    const apoio::Resposta r = tecnico.put("/api/arquivos/pacote.zip?categoria=Drivers%20de%20impressora&descricao=v%C3%AA", bytes);
    ASSERT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(r.valor["categoria"], "Drivers de impressora");
    EXPECT_EQ(r.valor["descricao"], "vê");
    EXPECT_EQ(r.valor["tamanho"], 1000);
    EXPECT_EQ(r.valor["sha256"], apoio::sha256Hex(bytes));
    EXPECT_EQ(r.valor["enviado_por"], "tec");

    // recebidos records each request. For this upload it keeps the size and hash but an empty
    // corpo, and the query stays percent-encoded, while the response above carries the decoded
    // values.
    const fake_suporte::Recebido enviado = fake->recebidos().back();
    EXPECT_EQ(enviado.caminho, "/api/arquivos/pacote.zip");
    EXPECT_EQ(enviado.query, "categoria=Drivers%20de%20impressora&descricao=v%C3%AA");
    EXPECT_TRUE(enviado.corpo.empty());
    EXPECT_EQ(enviado.tamanho, 1000u);
    EXPECT_EQ(enviado.sha256, apoio::sha256Hex(bytes));

    // 2048 bytes exceeds the limit and gets 413. The list count of 4 includes pacote.zip but not
    // grande.zip.
    const apoio::Resposta grande = tecnico.put("/api/arquivos/grande.zip", std::string(2048, 'x'));
    EXPECT_EQ(grande.status, 413) << grande.corpo;
    EXPECT_EQ(tecnico.get("/api/arquivos").valor.size(), 4u) << "o arquivo grande não entra";
}

TEST_F(FluxosTest, UploadQueParaNoMeioNaoGuardaNada) {
    tecnico = console("tec");
    const std::size_t antes = tecnico.get("/api/arquivos").valor.size();
    // 1000 bytes announced, 10 sent, then the sender stops writing.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(static_cast<std::uint16_t>(fake->porta()));
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    // A 10-second receive timeout makes recv fail instead of blocking forever if the server never
    // answers.
    timeval prazo{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &prazo, sizeof prazo);
    const std::string pedido = "PUT /api/arquivos/curto.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                               tecnico.token + "\r\nContent-Length: 1000\r\n\r\n0123456789";
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. The shutdown after it ends the
    // stream, so the server sees the body stop at 10 of the 1000 bytes announced.
    ASSERT_EQ(::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pedido.size()));
    ::shutdown(s, SHUT_WR);
    // Read to the end: the connection closes only once the request has been handled.
    std::string resposta;
    char bloco[512];
    // The loop ends when recv returns 0 on close, or -1 on an error or the timeout.
    for (ssize_t n; (n = ::recv(s, bloco, sizeof bloco, 0)) > 0;) resposta.append(bloco, static_cast<std::size_t>(n));
    ::close(s);
    // Any outcome other than a 200 passes here, including no response at all.
    EXPECT_EQ(resposta.find("HTTP/1.1 200"), std::string::npos) << resposta;
    const json lista = tecnico.get("/api/arquivos").valor;
    EXPECT_EQ(lista.size(), antes) << lista.dump();
    // The file name must not appear anywhere in the fake's state, not only in the console's file
    // list.
    EXPECT_EQ(estado().dump().find("curto.zip"), std::string::npos);
}

}  // namespace
