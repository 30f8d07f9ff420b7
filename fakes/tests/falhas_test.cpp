// Faults as a client sees them, the record of what clients sent, the "/teste/" controls over
// HTTP and https with a throw-away certificate.
#include "apoio.h"

#include <fake_suporte/certificado.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using apoio::json;
using fake_suporte::CorpoFalha;
using fake_suporte::FalhaDownload;
using fake_suporte::FalhaItem;
using fake_suporte::FalhaRota;
using namespace std::chrono_literals;

// Items carry their signed payload as a JSON string; this parses it and throws if the field is
// missing.
json payload(const json& item) {
    return json::parse(item.at("payload").get<std::string>());
}

class FalhasTest : public apoio::FakeTest {
protected:
    // A plugin of two steps for plans outside attendances.
    std::int64_t pluginDeDoisPassos() {
        // Two steps give the Passos item fault a step list to change.
        return fake->criarPlugin(R"({"nome": "Dois passos", "definicao": {"passos": [
            {"nome": "um", "script": "echo um"}, {"nome": "dois", "script": "echo dois"}]}})");
    }
};

TEST_F(FalhasTest, FalhaDeRotaChegaAoClienteComoFoiPedida) {
    struct Caso {
        const char* nome;
        int status;
        CorpoFalha corpo;
        const char* texto;
        std::vector<std::string> mensagens;
        std::string esperado;  // the exact body
        const char* tipo;
    } casos[] = {
        {"401 com detail", 401, CorpoFalha::Detalhe, "Sessão expirada", {}, R"({"detail":"Sessão expirada"})", "application/json"},
        {"500 com detail", 500, CorpoFalha::Detalhe, "Falha interna", {}, R"({"detail":"Falha interna"})", "application/json"},
        {"só o status", 503, CorpoFalha::Normal, "Manutenção", {}, R"({"detail":"Manutenção"})", "application/json"},
        {"422 em lista", 422, CorpoFalha::ListaDetalhe, "", {"um", "dois"}, R"({"detail":[{"msg":"um"},{"msg":"dois"}]})",
         "application/json"},
        {"erro", 400, CorpoFalha::Erro, "pedido ruim", {}, R"({"erro":"pedido ruim"})", "application/json"},
        {"corpo que não é JSON", 502, CorpoFalha::NaoJson, "<html>Bad Gateway</html>", {}, "<html>Bad Gateway</html>",
         "text/plain; charset=utf-8"},
        {"JSON dado pelo teste", 200, CorpoFalha::Json, R"({"ok":false})", {}, R"({"ok":false})", "application/json"},
        {"2xx vazio", 204, CorpoFalha::Vazio, "", {}, "", ""},
        {"2xx vazio com 200", 200, CorpoFalha::Vazio, "", {}, "", ""},
    };
    // Each case starts a fresh fake so the group count checked below is not affected by groups
    // created in earlier cases.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        iniciar(true);
        apoio::Cliente tecnico = console("tec");
        FalhaRota falha;
        falha.metodo = "POST";
        falha.prefixo = "/api/grupos";
        falha.status = c.status;
        falha.corpo = c.corpo;
        falha.texto = c.texto;
        falha.mensagens = c.mensagens;
        fake->injetarFalha(falha);

        // The fault names POST, so a GET on the same prefix passes through.
        EXPECT_EQ(tecnico.get("/api/grupos").status, 200) << "outro método não casa";
        const apoio::Resposta r = tecnico.post("/api/grupos", {{"nome", "Nova"}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.corpo, c.esperado);
        EXPECT_EQ(r.tipo, c.tipo);
        // Still two groups means the faulted POST never reached the real route.
        EXPECT_EQ(tecnico.get("/api/grupos").valor["grupos"].size(), 2u) << "a rota não rodou";
        EXPECT_EQ(tecnico.post("/api/grupos", {{"nome", "Nova"}}).status, 200) << "a falha vale uma vez";
    }
}

TEST_F(FalhasTest, CorpoGiganteEJsonValidoDoTamanhoPedido) {
    FalhaRota falha;
    falha.prefixo = "/agente/heartbeat";
    falha.corpo = CorpoFalha::Gigante;
    // 10u << 20 is 10485760 bytes; adding 100 gives 10485860, the exact body length checked below.
    falha.tamanho = (10u << 20) + 100;
    fake->injetarFalha(falha);
    apoio::Cliente maquina = agente();
    const apoio::Resposta r = maquina.post("/agente/heartbeat", json::object());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo.size(), falha.tamanho);
    EXPECT_TRUE(r.valor.is_object());
}

TEST_F(FalhasTest, FalhaCasaPeloCaminhoCruEContaAsVezes) {
    FalhaRota falha;
    falha.prefixo = "/api/arquivos/Relat%C3%B3rio";
    falha.status = 500;
    falha.corpo = CorpoFalha::Detalhe;
    // With vezes = 2 the fault answers exactly two requests and then lets them through.
    falha.vezes = 2;
    fake->injetarFalha(falha);
    apoio::Cliente tecnico = console("tec");
    // The prefix is compared with the raw percent-encoded path, and ".pfx" past it still matches.
    EXPECT_EQ(tecnico.put("/api/arquivos/Relat%C3%B3rio.pfx", "x").status, 500);
    EXPECT_EQ(tecnico.put("/api/arquivos/Relat%C3%B3rio.pfx", "x").status, 500);
    // The third request reaches the route, which refuses this encoded non-ASCII name with 400,
    // while the plain name below is accepted.
    EXPECT_EQ(tecnico.put("/api/arquivos/Relat%C3%B3rio.pfx", "x").status, 400) << "a terceira passa e o nome é recusado";
    EXPECT_EQ(tecnico.put("/api/arquivos/Relatorio.pfx", "x").status, 200);
}

TEST_F(FalhasTest, AtrasoEstouraOPrazoDoClienteEStopNaoEspera) {
    FalhaRota falha;
    falha.prefixo = "/api/eu";
    falha.atraso = 2000ms;
    fake->injetarFalha(falha);
    apoio::Cliente tecnico = console("tec");
    // 0 s plus 200000 µs gives a 200 ms read timeout, far under the 2 s delay, so the client gets
    // status 0.
    tecnico.http().set_read_timeout(0, 200 * 1000);
    EXPECT_EQ(tecnico.get("/api/eu").status, 0) << "o cliente desiste antes da resposta";
    // The retry succeeds within the same 200 ms, so the delay applied to one request only.
    EXPECT_EQ(tecnico.get("/api/eu").status, 200);

    // A 60 s delay outlasts the new client's default 10 s read timeout, so only stop() can end the
    // wait within the checks below.
    falha.atraso = 60s;
    fake->injetarFalha(falha);
    apoio::Cliente lento = console("tec");
    // The request runs on another thread because it blocks inside the delay.
    auto pedido = std::async(std::launch::async, [&] { return lento.get("/api/eu").status; });
    // Searching from one before the current total finds the GET even if it was recorded before
    // this call.
    ASSERT_TRUE(fake->esperarRecebido("GET", "/api/eu", 5s, fake->totalRecebidos() - 1));
    // stop() runs on its own thread so a stop that hangs fails the check instead of blocking the
    // test.
    auto parada = std::async(std::launch::async, [&] { fake->stop(); });
    EXPECT_EQ(parada.wait_for(10s), std::future_status::ready) << "stop() acorda as respostas atrasadas";
    EXPECT_EQ(pedido.wait_for(10s), std::future_status::ready);
}

namespace {

// UTC now as the desk writes expiry times (RFC 3339, whole seconds, "Z"), so the two compare as text.
std::string agoraRfc3339() {
    // gmtime_r is the POSIX reentrant form; 32 chars hold the 20-char "YYYY-MM-DDTHH:MM:SSZ" plus
    // the terminator.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texto;
}

}  // namespace

TEST_F(FalhasTest, FalhaDeItemMudaSoOItemSeguinteAQueSeAplica) {
    struct Caso {
        const char* nome;
        FalhaItem falha;
    } casos[] = {
        {"assinatura", FalhaItem::Assinatura}, {"outro equipamento", FalhaItem::Equipamento},
        {"expirado", FalhaItem::Expirado},     {"duplicado", FalhaItem::Duplicado},
        {"digest", FalhaItem::Digest},         {"contagem de passos", FalhaItem::Passos},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case gets a new fake without the demo desk, so queues and the one-shot fault start
        // empty.
        iniciar(false);
        apoio::Cliente maquina = agente();
        const std::string chave = fake->chavePublica();
        // One item of each kind; the fault lands on the first one it fits (messages come first).
        fake->enfileirarMensagem({computador.id, "aviso", {{"titulo", "t"}, {"texto", "x"}}});
        fake->enfileirarTarefa({computador.id, "s", "d", "echo oi"});
        fake->enfileirarPlano(computador.id, pluginDeDoisPassos());
        fake->enfileirarMensagem({computador.id, "aviso", {{"titulo", "t"}, {"texto", "y"}}});
        fake->injetarFalhaItem(c.falha);

        const json hb = heartbeat(maquina);
        // Two messages always arrive; the first is the one a message fault lands on and the second
        // stays untouched.
        ASSERT_EQ(hb["mensagens"].size(), 2u);
        const json& mensagem = hb["mensagens"][0];
        const json& intacta = hb["mensagens"][1];
        const json& tarefa = hb["tarefas"][0];
        const json& plano = hb["planos"][0];
        EXPECT_TRUE(apoio::assinaturaConfere(chave, intacta));
        EXPECT_EQ(payload(intacta)["equipamento_id"], computador.id);
        // Digest and Passos faults only alter what sits outside the signed payload (content, step
        // list), so each mismatch appears just for its own kind.
        EXPECT_EQ(apoio::sha256Hex(tarefa["conteudo"]) == payload(tarefa)["conteudo_sha256"], c.falha != FalhaItem::Digest);
        EXPECT_EQ(plano["passos"].size() == payload(plano)["passos"].size(), c.falha != FalhaItem::Passos);
        EXPECT_EQ(apoio::assinaturaConfere(chave, mensagem), c.falha != FalhaItem::Assinatura);
        EXPECT_EQ(payload(mensagem)["equipamento_id"] == computador.id, c.falha != FalhaItem::Equipamento);
        // Against the time of the answer, not the other message's expiry: the two were queued in
        // whole seconds and may straddle one.
        EXPECT_EQ(payload(mensagem)["expira_em"].get<std::string>() < agoraRfc3339(), c.falha == FalhaItem::Expirado);
        // Task and plan signatures hold under every kind, because the faults shown here never
        // touch their signed payloads.
        for (const json& item : {tarefa, plano}) EXPECT_TRUE(apoio::assinaturaConfere(chave, item));

        const json seguinte = heartbeat(maquina);
        // Duplicado resends the same message once on the next heartbeat; other kinds leave nothing
        // to resend.
        if (c.falha == FalhaItem::Duplicado) {
            ASSERT_EQ(seguinte["mensagens"].size(), 1u);
            EXPECT_EQ(seguinte["mensagens"][0], mensagem) << "o mesmo texto e a mesma assinatura";
        } else {
            EXPECT_TRUE(seguinte["mensagens"].empty());
        }
        // The third heartbeat is empty in every case, so a duplicate is delivered only once more.
        EXPECT_TRUE(heartbeat(maquina)["mensagens"].empty());
    }
}

TEST_F(FalhasTest, FalhaDeDownloadEntregaOutrosBytes) {
    const std::int64_t plano = fake->enfileirarPlano(computador.id, 4, R"({"driver": "driver_tm-t20.zip"})");
    apoio::Cliente maquina = agente();
    const json entregue = heartbeat(maquina)["planos"][0];
    ASSERT_EQ(entregue["id"], plano);
    const json arquivo = payload(entregue)["arquivos"][0];
    // Size and sha256 come from the signed payload's first file entry, the reference for the
    // download faults.
    const std::size_t tamanho = arquivo["tamanho"];
    const std::string caminho = "/agente/arquivos/driver_tm-t20.zip";

    // The fault bound to outro.zip never reaches this path; the two others are used in queue
    // order, extra byte first, then same-size wrong bytes.
    fake->injetarFalhaDownload(FalhaDownload::ByteAMais, 1, "outro.zip");
    fake->injetarFalhaDownload(FalhaDownload::ByteAMais);
    fake->injetarFalhaDownload(FalhaDownload::OutrosBytes);
    const std::string maior = maquina.get(caminho).corpo;
    EXPECT_EQ(maior.size(), tamanho + 1);
    const std::string trocado = maquina.get(caminho).corpo;
    EXPECT_EQ(trocado.size(), tamanho);
    EXPECT_NE(apoio::sha256Hex(trocado), arquivo["sha256"]);
    // With the queue spent, the third download is the true file.
    const std::string certo = maquina.get(caminho).corpo;
    EXPECT_EQ(apoio::sha256Hex(certo), arquivo["sha256"]);
    // The extra byte is appended at the end: the first tamanho bytes match the real file.
    EXPECT_EQ(maior.substr(0, tamanho), certo);
}

TEST_F(FalhasTest, RecebidosGuardamOPedidoComoOClienteMandou) {
    fake_suporte::Opcoes opcoes;
    // rotasTeste turns on the "/teste/" routes used at the end of this test.
    opcoes.rotasTeste = true;
    iniciar(true, opcoes);
    apoio::Cliente tecnico = console("tec");
    // Clearing after the login keeps it out of the record; antes is taken after the clear.
    fake->limparRecebidos();
    const std::size_t antes = fake->totalRecebidos();
    tecnico.get("/api/equipamentos?grupo_id=1&x=a%20b");
    tecnico.post("/api/grupos", {{"nome", "Nova"}});
    tecnico.put("/api/arquivos/Relat%C3%B3rio%20Mar%C3%A7o.pfx", "abc");

    const auto recebidos = fake->recebidos();
    ASSERT_EQ(recebidos.size(), 3u);
    EXPECT_EQ(recebidos[0].metodo, "GET");
    EXPECT_EQ(recebidos[0].caminho, "/api/equipamentos");
    // The query is kept apart from the path and left percent-encoded.
    EXPECT_EQ(recebidos[0].query, "grupo_id=1&x=a%20b");
    // The lookup is case-insensitive: lowercase "authorization" finds the header the client sent.
    EXPECT_EQ(recebidos[0].cabecalho("authorization"), "Bearer " + tecnico.token);
    // The body is stored exactly as sent, here the compact dump().
    EXPECT_EQ(recebidos[1].corpo, R"({"nome":"Nova"})");
    EXPECT_EQ(recebidos[1].cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(recebidos[2].caminho, "/api/arquivos/Relat%C3%B3rio%20Mar%C3%A7o.pfx");
    EXPECT_EQ(recebidos[2].sha256, apoio::sha256Hex("abc"));
    EXPECT_FALSE(recebidos[0].cabecalho("X-Nada"));

    // A request already recorded after antes is returned at once, without waiting.
    const auto achado = fake->esperarRecebido("POST", "/api/grupos", 1s, antes);
    ASSERT_TRUE(achado);
    EXPECT_EQ(achado->corpo, R"({"nome":"Nova"})");
    // No agent request exists yet, so the 50 ms wait ends empty.
    EXPECT_FALSE(fake->esperarRecebido("POST", "/agente/", 50ms, antes));
    // The heartbeat comes from another thread while esperarRecebido is waiting for it.
    std::thread depois([&] { agente().post("/agente/heartbeat", json::object()); });
    EXPECT_TRUE(fake->esperarRecebido("POST", "/agente/heartbeat", 10s, antes));
    depois.join();

    // The record can be filtered by method over HTTP; only the PUT matches.
    const json lista = controles().get("/teste/recebidos?metodo=PUT").valor;
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["caminho"], "/api/arquivos/Relat%C3%B3rio%20Mar%C3%A7o.pfx");
    EXPECT_EQ(lista[0]["tamanho"], 3);
    EXPECT_EQ(lista[0]["sha256"], apoio::sha256Hex("abc"));
    EXPECT_EQ(lista[0]["cabecalhos"]["Authorization"], "Bearer " + tecnico.token);
    // Three console requests plus the heartbeat make four; the "/teste/" calls are not counted.
    EXPECT_EQ(fake->totalRecebidos(), antes + 4) << "as rotas de teste não entram no registro";
}

TEST_F(FalhasTest, ControlesDeTestePorHttpSoQuandoPedidosEComOToken) {
    // Without the option the controls do not exist; with it they answer their token only.
    apoio::Cliente semOpcao(fake->base(), fake->tokenTeste());
    EXPECT_EQ(semOpcao.get("/teste/estado").status, 404);
    EXPECT_EQ(semOpcao.post("/teste/logins", {{"usuario", "intruso"}, {"senha", "12345678"}, {"admin", true}}).status, 404);

    fake_suporte::Opcoes opcoes;
    opcoes.rotasTeste = true;
    iniciar(false, opcoes);
    // A second server, never started, only supplies a different token.
    const std::string outroToken = fake_suporte::Servidor(opcoes).tokenTeste();
    EXPECT_NE(outroToken, fake->tokenTeste()) << "cada servidor sorteia o seu";
    // Rejected tokens: none at all, another server's, the right one with a doubled "Bearer"
    // prefix, and the agent's. Each must get 401 without leaking state.
    for (const std::string& token : {std::string(), outroToken, "Bearer " + fake->tokenTeste(), computador.token}) {
        SCOPED_TRACE(token);
        apoio::Cliente errado(fake->base(), token);
        const apoio::Resposta r = errado.get("/teste/estado");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.corpo.find("equipamentos"), std::string::npos);
        EXPECT_EQ(errado.post("/teste/logins", {{"usuario", "intruso"}, {"senha", "12345678"}, {"admin", true}}).status,
                  401);
    }
    // Still only admin and tec, so none of the rejected login posts took effect.
    EXPECT_EQ(controles().get("/teste/estado").valor["tecnicos"].size(), 2u) << "nenhum intruso criado";

    apoio::Cliente teste = controles();
    const apoio::Resposta grupo = teste.post("/teste/grupos", {{"nome", "Loja"}});
    ASSERT_EQ(grupo.status, 200) << grupo.corpo;
    const apoio::Resposta novo = teste.post("/teste/equipamentos", {{"hostname", "PC-1"}, {"grupo_id", grupo.valor["id"]}});
    ASSERT_EQ(novo.status, 200) << novo.corpo;
    const std::int64_t id = novo.valor["id"];
    // The created equipment's token lets this client act as its agent.
    apoio::Cliente maquina(fake->base(), novo.valor["token"]);

    const apoio::Resposta plugin = teste.post("/teste/plugins", {{"nome", "P"},
                                                                 {"definicao", {{"passos", {{{"nome", "a"}, {"script", "true"}}}}}}});
    ASSERT_EQ(plugin.status, 200) << plugin.corpo;
    EXPECT_EQ(teste.post("/teste/plugins", {{"nome", "Q"}, {"definicao", {{"parametros", {{{"nome", "a-b"}}}}}}}).status, 422)
        << "parâmetros viram variáveis de shell";
    EXPECT_EQ(teste.put("/teste/arquivos/lib.zip?categoria=Outros", "bytes").status, 200);
    EXPECT_EQ(teste.post("/teste/tarefas", {{"equipamento_id", id}, {"conteudo", "echo 1"}, {"requer_autorizacao", true}}).status, 200);
    EXPECT_EQ(teste.post("/teste/mensagens", {{"equipamento_id", id}, {"tipo", "aviso"}, {"dados", {{"titulo", "t"}}}}).status, 200);
    EXPECT_EQ(teste.post("/teste/planos", {{"equipamento_id", id}, {"plugin_id", plugin.valor["id"]}}).status, 200);
    EXPECT_EQ(teste.post("/teste/marca", {{"marca", "Loja Ondaro"}}).status, 200);
    EXPECT_EQ(teste.post("/teste/falhas-item", {{"tipo", "assinatura"}}).status, 200);
    // An unknown kind is refused with 422.
    EXPECT_EQ(teste.post("/teste/falhas-item", {{"tipo", "nenhum"}}).status, 422);

    json hb = heartbeat(maquina);
    EXPECT_EQ(hb["marca"], "Loja Ondaro");
    ASSERT_EQ(hb["tarefas"].size(), 1u);
    EXPECT_EQ(payload(hb["tarefas"][0])["requer_autorizacao"], true);
    // The "assinatura" item fault landed on the queued message while the task stayed correctly
    // signed.
    EXPECT_FALSE(apoio::assinaturaConfere(fake->chavePublica(), hb["mensagens"][0]));
    EXPECT_TRUE(apoio::assinaturaConfere(fake->chavePublica(), hb["tarefas"][0]));
    EXPECT_EQ(hb["planos"].size(), 1u);

    // Route faults over HTTP: corpo "erro" with texto "x" yields the body {"erro":"x"}.
    EXPECT_EQ(teste.post("/teste/falhas", {{"prefixo", "/agente/heartbeat"}, {"status", 500}, {"corpo", "erro"}, {"texto", "x"}}).status,
              200);
    const apoio::Resposta falhou = maquina.post("/agente/heartbeat", json::object());
    EXPECT_EQ(falhou.status, 500);
    EXPECT_EQ(falhou.corpo, R"({"erro":"x"})");

    const apoio::Resposta login = teste.post("/teste/logins", {{"usuario", "rh"}, {"senha", "12345678"}, {"admin", true}});
    ASSERT_EQ(login.status, 200);
    // A token is issued for the new login directly, without going through /api/login.
    apoio::Cliente admin(fake->base(), teste.post("/teste/tokens", {{"usuario", "rh"}}).valor["token"]);
    EXPECT_EQ(admin.get("/api/tecnicos").status, 200);

    EXPECT_EQ(teste.post("/teste/relogio", {{"segundos", 20}}).status, 200);
    // After the 20-second clock change the equipment that just sent a heartbeat reads as offline.
    EXPECT_EQ(admin.get("/api/equipamentos/" + std::to_string(id)).valor["online"], false);
    // Deleting clears the injected route faults.
    EXPECT_EQ(teste.del("/teste/falhas").status, 200);
    const json estado = teste.get("/teste/estado").valor;
    for (const char* chave : {"grupos", "equipamentos", "sessoes", "planos", "execucoes", "mensagens", "tecnicos", "arquivos",
                              "plugins", "tipos_problema", "marca"})
        EXPECT_TRUE(estado.contains(chave)) << chave;
    // The first execution reads "entregue" after the heartbeat delivered it.
    EXPECT_EQ(estado["execucoes"][0]["status"], "entregue");
}

TEST_F(FalhasTest, HttpsComCertificadoDeTeste) {
    const std::filesystem::path pasta =
        std::filesystem::temp_directory_path() / ("fake-suporte-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    const fake_suporte::ArquivosTls tls = fake_suporte::gerarCertificadoTeste(pasta.string());
    // The generated private key must not be readable by the group.
    EXPECT_EQ(std::filesystem::status(tls.chave).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);

    fake_suporte::Opcoes opcoes;
    opcoes.tlsCertificado = tls.certificado;
    opcoes.tlsChave = tls.chave;
    iniciar(false, opcoes);
    // With a certificate and key set, the base URL switches to https on loopback.
    EXPECT_EQ(fake->base().rfind("https://127.0.0.1:", 0), 0u);

    httplib::Client confia(fake->base());
    // Trusting the throw-away certificate as the CA lets verification succeed.
    confia.set_ca_cert_path(tls.certificado);
    confia.enable_server_certificate_verification(true);
    const auto r = confia.Get("/agente/chave-publica");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);

    httplib::Client desconfia(fake->base());
    desconfia.enable_server_certificate_verification(true);
    EXPECT_FALSE(desconfia.Get("/agente/chave-publica")) << "sem o certificado como CA a conexão é recusada";
    // The server is stopped before the directory holding its certificate and key is deleted.
    fake->stop();
    std::filesystem::remove_all(pasta);
}

}  // namespace
