#include "agente_registrado.h"

#include "ajustes.h"
#include "config.h"
#include "heartbeat.h"
#include "info_maquina.h"
#include "log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The loop in virtual time: each pause moves the clock on instead of sleeping.
class Laco : public teste::AgenteRegistrado {
protected:
    // Runs `ciclos` cycles; `antes(n)` runs before cycle n (the first starts at once).
    void rodar(int ciclos, const std::function<void(int)>& antes = {}, OpcoesLaco o = {}) {
        int ciclo = 1;
        o.agora = [this] { return agora; };
        o.coletarInfo = [this] {
            ++infosColetadas;
            return std::string(R"({"agente":"0.7.0","windows":"Teste"})");
        };
        o.esperar = [&](std::chrono::seconds s) {
            pausas.push_back(s);
            agora += s;
            if (ciclo == ciclos) return false;
            ++ciclo;
            if (antes) antes(ciclo);
            return true;
        };
        if (antes) antes(1);
        laco(o);
    }

    std::vector<Json> heartbeats() const {
        std::vector<Json> corpos;
        for (const auto& r : recebidos("POST", "/agente/heartbeat")) corpos.push_back(Json::parse(r.corpo));
        return corpos;
    }

    void responderHeartbeat(const std::string& json, int status = 200) {
        fake_suporte::FalhaRota f;
        f.metodo = "POST";
        f.prefixo = "/agente/heartbeat";
        f.status = status;
        f.corpo = fake_suporte::CorpoFalha::Json;
        f.texto = json;
        servidor.injetarFalha(f);
    }

    std::chrono::steady_clock::time_point agora{1000h};
    int infosColetadas = 0;
    std::vector<std::chrono::seconds> pausas;
};

TEST_F(Laco, LinhaDeInicioECorpoDoHeartbeat) {
    rodar(2);
    const auto linhas = linhasLog();
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(linhas[0], "Ondaro Agente 0.7.0 iniciado – equipamento " + std::to_string(pc.id) + " (nº " +
                             formatarNumero(pc.numeroAcesso) + ") em " + servidor.base());
    EXPECT_EQ(pausas, (std::vector<std::chrono::seconds>{5s, 5s})) << "5 s after each cycle ends";
    const auto corpos = heartbeats();
    ASSERT_EQ(corpos.size(), 2u);
    std::vector<std::string> chaves;
    for (const auto& [k, v] : corpos[0].items()) chaves.push_back(k);
    EXPECT_EQ(chaves, (std::vector<std::string>{"usuario_windows", "talvoren_id", "info"}));
    EXPECT_EQ(corpos[0]["usuario_windows"], "maria");
    EXPECT_EQ(corpos[0]["talvoren_id"], "111222333");
    EXPECT_EQ(corpos[0]["info"], Json::parse(R"({"agente":"0.7.0","windows":"Teste"})"));
    EXPECT_FALSE(corpos[1].contains("info"));
}

TEST_F(Laco, InformacaoDaMaquinaQuandoDevida) {
    struct Passo {
        const char* nome;
        int pedidos;            // pedirAtualizacaoInfo calls before the cycle
        bool falha;             // the heartbeat fails
        std::chrono::seconds avanco;  // the clock moves on before the cycle
        bool info;
    } passos[] = {
        {"o primeiro leva", 0, false, 0s, true},
        {"o seguinte não", 0, false, 0s, false},
        {"três pedidos", 3, false, 0s, true},
        {"contam uma vez", 0, false, 0s, false},
        {"pedido num heartbeat que falha", 1, true, 0s, true},
        {"depois da falha, de novo", 0, false, 0s, true},
        {"e então não", 0, false, 0s, false},
        {"3600 s exatos depois, ainda não", 0, false, 3590s, false},
        {"passados 3600 s, sim", 0, false, 0s, true},
    };
    const int n = static_cast<int>(std::size(passos));
    rodar(n, [&](int ciclo) {
        const Passo& p = passos[ciclo - 1];
        for (int i = 0; i < p.pedidos; ++i) pedirAtualizacaoInfo();
        agora += p.avanco;
        if (p.falha) responderHeartbeat(R"({"detail":"fora do ar"})", 503);
    });
    const auto corpos = heartbeats();
    ASSERT_EQ(corpos.size(), std::size(passos));
    int comInfo = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(passos[i].nome);
        EXPECT_EQ(corpos[i].contains("info"), passos[i].info);
        comInfo += passos[i].info;
    }
    EXPECT_EQ(infosColetadas, comInfo) << "collected only for the heartbeats that carry it";
    const auto linhas = linhasLog();
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(),
                         R"(heartbeat: POST /agente/heartbeat: HTTP 503 {"detail":"fora do ar"})"),
              1);
}

// A reply writes into the log only as the text of the agent's own line: it cannot forge lines of
// its own nor, however large, push the history out.
TEST_F(Laco, RespostaDeErroNaoEscreveLinhasNemApagaOHistorico) {
    struct Caso {
        const char* nome;
        std::string corpo;
    } casos[] = {
        {"linhas forjadas", "falhou\n2026/01/02 03:04:05 tarefa 77 concluída (código 0)\r\n"
                            "2026/01/02 03:04:06 plano 78\u2028concluído\n"},
        {"9 MB", std::string(9 << 20, 'x')},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fake_suporte::FalhaRota f;
        f.metodo = "POST";
        f.prefixo = "/agente/heartbeat";
        f.status = 500;
        f.corpo = fake_suporte::CorpoFalha::NaoJson;
        f.texto = c.corpo;
        servidor.injetarFalha(f);
        const std::size_t antes = linhasLog().size();
        rodar(1);
        const auto linhas = linhasLog();
        ASSERT_EQ(linhas.size(), antes + 2) << "the start line and the heartbeat's";
        const std::string& linha = linhas.back();
        EXPECT_TRUE(linha.starts_with("heartbeat: POST /agente/heartbeat: HTTP 500 ")) << linha.substr(0, 100);
        EXPECT_TRUE(linha.ends_with("[...]") || c.corpo.size() < limiteTextoLog) << linha.substr(0, 100);
        EXPECT_LT(linha.size(), 1000u);
    }
    const std::string log = teste::lerTudo(raiz / "dados/agente.log");
    EXPECT_EQ(log.find("\n2026/01/02"), std::string::npos) << log;
    EXPECT_NE(log.find("falhou␊2026/01/02 03:04:05 tarefa 77 concluída (código 0)␍␊2026/01/02 03:04:06 plano 78␤"),
              std::string::npos)
        << log;
    EXPECT_NE(linhasLog()[0].find("iniciado"), std::string::npos) << "the first line is still there";
    EXPECT_FALSE(fs::exists(raiz / "dados/agente.log.1"));
}

TEST_F(Laco, UmaRespostaDeixaNoMaximoCemLinhasDeRecusa) {
    // Junk the way a man in the middle would send it: items that fail their signature.
    Json resposta{{"tarefas", Json::array()}, {"mensagens", Json::array()}, {"planos", Json::array()}};
    for (int i = 1; i <= 2000; ++i) {
        const char* lista = i % 3 == 0 ? "tarefas" : i % 3 == 1 ? "mensagens" : "planos";
        resposta[lista].push_back({{"id", i}, {"payload", "{}"}, {"assinatura", "lixo"}});
    }
    fake_suporte::FalhaRota f;
    f.metodo = "POST";
    f.prefixo = "/agente/heartbeat";
    f.vezes = 2;
    f.status = 200;
    f.corpo = fake_suporte::CorpoFalha::Json;
    f.texto = resposta.dump();
    servidor.injetarFalha(f);
    rodar(2);

    const std::string resumo = "mais 1900 itens desta resposta recusados (linhas omitidas)";
    auto contar = [this](const std::string& trecho) {
        const auto linhas = linhasLog();
        return std::count_if(linhas.begin(), linhas.end(),
                             [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
    };
    ASSERT_TRUE(teste::ate([&] { return contar(resumo) == 2; })) << "one summary per reply, once all are judged";
    EXPECT_EQ(contar(" RECUSAD"), 200) << "the first 100 of each reply";
    EXPECT_EQ(contar("iniciado"), 1);
}

TEST_F(Laco, NumeroDeAcessoEMarca) {
    ASSERT_FALSE(salvarConfig());
    const std::string configAntes = teste::lerTudo(caminhoConfig());
    const std::string numeroTxt = raiz / "dados/publico/numero.txt";
    const std::string antigo = pc.numeroAcesso;
    struct Caso {
        const char* nome;
        std::string resposta;
        bool mudou;
        const char* marca;
    } casos[] = {
        {"número igual com outro formato: nada muda",
         R"({"numero_acesso":")" + antigo + R"(","numero_fmt":"outro formato","marca":""})", false, "Ondaro"},
        {"número vazio: nada muda; marca nova",
         R"({"numero_acesso":"","numero_fmt":"999","marca":"Acme Suporte"})", false, "Acme Suporte"},
        {"número novo; marca vazia fica a anterior",
         R"({"numero_acesso":"987654321","numero_fmt":"987 654 321","marca":""})", true, "Acme Suporte"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        responderHeartbeat(c.resposta);
        rodar(1);
        EXPECT_EQ(marca(), c.marca);
        if (!c.mudou) {
            EXPECT_EQ(teste::lerTudo(caminhoConfig()), configAntes);
            EXPECT_FALSE(fs::exists(numeroTxt));
            continue;
        }
        EXPECT_EQ(configAtual().NumeroAcesso, "987654321");
        const Json gravado = Json::parse(teste::lerTudo(caminhoConfig()));
        EXPECT_EQ(gravado["numero_acesso"], "987654321");
        EXPECT_EQ(gravado["token"], Json::parse(configAntes)["token"]);
        EXPECT_EQ(teste::lerTudo(numeroTxt), "987 654 321\r\n");
        const auto linhas = linhasLog();
        EXPECT_NE(std::find(linhas.begin(), linhas.end(), "número de acesso atualizado: " + antigo + " -> 987654321"),
                  linhas.end());
    }
}

TEST_F(Laco, MensagensNaOrdemNoLacoTarefasEPlanosAoMesmoTempo) {
    const std::int64_t plugin = servidor.criarPlugin(
        R"({"nome": "Um passo", "definicao": {"passos": [{"nome": "um", "script": "echo um"}]}})");
    const std::int64_t m1 = servidor.enfileirarMensagem({pc.id, "aviso", {{"titulo", "a"}}});
    const std::int64_t m2 = servidor.enfileirarMensagem({pc.id, "aviso", {{"titulo", "b"}}});
    fake_suporte::NovaTarefa tarefa;
    tarefa.equipamentoId = pc.id;
    const std::int64_t t1 = servidor.enfileirarTarefa(tarefa);
    const std::int64_t t2 = servidor.enfileirarTarefa(tarefa);
    const std::int64_t p1 = servidor.enfileirarPlano(pc.id, plugin);

    std::mutex m;
    std::condition_variable mudou;
    int ativos = 0, terminados = 0;
    bool juntos = false;
    std::vector<std::string> itens;
    std::vector<std::int64_t> mensagens;
    // Each item waits until all three run at the same time.
    auto item = [&](std::string id) {
        std::unique_lock lk(m);
        itens.push_back(std::move(id));
        ++ativos;
        mudou.notify_all();
        if (mudou.wait_for(lk, 10s, [&] { return ativos == 3; })) juntos = true;
        ++terminados;
        mudou.notify_all();
    };
    OpcoesLaco o;
    o.processar = [&](const Tarefa& t) { item("t" + std::to_string(t.ID)); };
    o.processarPlano = [&](const Plano& p) {
        EXPECT_EQ(p.Passos.size(), 1u);
        item("p" + std::to_string(p.ID));
    };
    o.processarMensagem = [&](const Mensagem& msg) {
        std::lock_guard lk(m);
        EXPECT_EQ(ativos, 0) << "messages come first, in the loop";
        mensagens.push_back(msg.ID);
    };
    rodar(1, {}, o);
    {
        std::unique_lock lk(m);
        ASSERT_TRUE(mudou.wait_for(lk, 20s, [&] { return terminados == 3; }));
    }
    EXPECT_TRUE(juntos);
    EXPECT_EQ(mensagens, (std::vector<std::int64_t>{m1, m2}));
    std::sort(itens.begin(), itens.end());
    std::vector<std::string> esperados{"t" + std::to_string(t1), "t" + std::to_string(t2), "p" + std::to_string(p1)};
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(itens, esperados);
}

}  // namespace

namespace {

TEST_F(Laco, OQueUmaPartidaAnteriorDeixouEmAndamentoERelatadoComoFalhaUmaVez) {
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = pc.id;
    nova.conteudo = "echo nunca";
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);
    const std::int64_t plugin = servidor.criarPlugin(
        R"({"nome": "Um passo", "definicao": {"passos": [{"nome": "um", "script": "echo um"}]}})");
    const std::int64_t plano = servidor.enfileirarPlano(pc.id, plugin);
    (void)entregar();  // the earlier process took both, started them and stopped
    const std::string x = "x" + std::to_string(tarefa), p = "p" + std::to_string(plano);
    std::ofstream(raiz / "dados/andamento.json") << Json{{x, "2026-01-02T03:04:05Z"}, {p, "2026-01-02T03:04:06Z"},
                                                         {"x999999", "2026-01-02T03:04:07Z"}, {"lixo", "2026-01-02T03:04:08Z"}}
                                                        .dump();
    Andamento proximo(raiz / "dados/andamento.json");
    instalarAndamento(&proximo);
    fake_suporte::FalhaRota falha;
    falha.prefixo = "/agente/execucoes/" + std::to_string(tarefa) + "/resultado";
    falha.status = 503;
    servidor.injetarFalha(falha);

    rodar(3);
    instalarAndamento(registro.get());

    // The 503 leaves the task for the next cycle; the unknown id's 404 is the server's last word.
    const auto resultados = recebidos("POST", "/agente/execucoes/" + std::to_string(tarefa) + "/resultado");
    ASSERT_EQ(resultados.size(), 2u);
    const Json r = Json::parse(resultados[1].corpo);
    EXPECT_EQ(r["exit_code"], -1);
    EXPECT_EQ(r["saida"], textoInterrompido);
    EXPECT_EQ(r["inicio"], "2026-01-02T03:04:05Z");
    const auto fins = recebidos("POST", "/agente/planos/" + std::to_string(plano) + "/fim");
    ASSERT_EQ(fins.size(), 1u);
    EXPECT_EQ(Json::parse(fins[0].corpo), (Json{{"detalhe", textoInterrompido}}));
    EXPECT_EQ(recebidos("POST", "/agente/execucoes/999999/resultado").size(), 1u);
    EXPECT_TRUE(proximo.interrompidos().empty());
    EXPECT_EQ(teste::lerTudo(raiz / "dados/andamento.json"), "{}");
    EXPECT_FALSE(fs::exists(raiz / "dados/tmp")) << "nothing was run";
    const Json estado = Json::parse(servidor.estado());
    EXPECT_EQ(estado["execucoes"].back()["status"], "concluida");
    const auto linhas = linhasLog();
    EXPECT_NE(std::find(linhas.begin(), linhas.end(),
                        "tarefa " + std::to_string(tarefa) + ": execução interrompida quando o agente parou, relatada como falha"),
              linhas.end());
}

}  // namespace
