/*
 * Tests how the agent runs plans. avaliar judges a step's check against its exit code and output,
 * nomeArquivoValido screens the names of downloaded files, and the Planos fixture drives whole
 * plans through the test server. A plan is queued from a plugin, listed by the next heartbeat
 * through entregarPlano and run by processarPlano through rodar. The test then reads the reports
 * the server got, the one box porta showed, the log, the recorded waits and the working folder.
 * Later tests cover tampered plans, matching delivered scripts to the signed steps, and downloads
 * that must match size and digest.
 */
#include "agente_registrado.h"

#include "config.h"
#include "cripto.h"
#include "formato.h"
#include "http.h"
#include "info_maquina.h"
#include "planos.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Each case gives avaliar a check type, its value, an exit code and the output, and says whether
// the step passes.
TEST(Avaliar, CadaTipo) {
    struct Caso {
        const char* nome;
        std::string tipo, valor;
        int codigo;
        std::string saida;
        bool ok;
    } casos[] = {
        {"sem tipo", "", "", 0, "", true},
        {"codigo_zero", "codigo_zero", "", 0, "qualquer", true},
        {"código diferente de zero vence tudo", "contem", "ok", 1, "ok", false},
        {"codigo_zero com falha", "codigo_zero", "", -1, "", false},
        {"contem", "contem", "ativo", 0, "Antivírus: ativo", true},
        {"contem sem o texto", "contem", "ativo", 0, "Antivírus: parado", false},
        {"contem sem maiúsculas", "contem", "ATIVO", 0, "Antivírus: ativo", true},
        {"contem com acento", "contem", "épson", 0, "IMPRESSORA ÉPSON PRONTA", true},
        {"contem por caractere, não por byte", "contem", "σ", 0, "ΣΊΣΥΦΟΣ", true},
        {"contem fora do plano básico", "contem", "\xF0\x90\x90\xA8", 0, "\xF0\x90\x90\x80", true},
        {"contem vazio", "contem", "", 0, "", true},
        {"nao_contem", "nao_contem", "PROBLEMA", 0, "tudo certo", true},
        {"nao_contem com o texto", "nao_contem", "problema", 0, "PROBLEMA: fila", false},
        {"regex em qualquer linha", "regex", "^gateway responde", 0, "Rede\nGateway responde em 2 ms\n", true},
        {"regex sem casar", "regex", "^responde", 0, "Gateway responde", false},
        {"regex até o fim da linha", "regex", "ms$", 0, "2 ms\noutra", true},
        {"regex inválida", "regex", "(", 0, "(", false},
        {"tipo desconhecido", "igual", "x", 0, "x", false},
        {"tipo com maiúscula", "Contem", "x", 0, "x", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A nonzero code fails any check. "contem" and "nao_contem" ignore case per character,
        // also for accents, Greek and characters outside the basic plane. "regex" ignores case and
        // anchors at each line, and an invalid pattern fails. An empty type passes on code 0,
        // while an unknown or capitalised type fails.
        EXPECT_EQ(avaliar(c.tipo, c.valor, c.codigo, c.saida), c.ok);
    }
}

// Names with inner dots, spaces, accents, CONSOLE, COM0 and LPT10 pass. Refused are empty, "." and
// "..", separators, a drive colon, control characters (U+0085 too) and NUL. Reserved device names
// are also refused in any case, with an extension or trailing blanks, and with superscript digits
// one to three; U+00B4 is not among those and passes.
TEST(NomeArquivo, AceitosERecusados) {
    struct Caso {
        std::string nome;
        bool valido;
    } casos[] = {
        {"driver_tm-t20.zip", true},
        {"certificado A1.pfx", true},
        {"ação.txt", true},
        {".oculto", true},
        {"a..b", true},
        {"CONSOLE.txt", true},
        {"COM0", true},
        {"LPT10.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../fora", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:x", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"a\x7F", false},
        {"a\xC2\x85", false},
        {"CON", false},
        {"con.txt", false},
        {"Nul.tar.gz", false},
        {"AUX ", false},
        {"PRN .txt", false},
        {"COM1", false},
        {"lpt9.log", false},
        {"COM\u00B9", false},
        {"lpt\u00B2.txt", false},
        {"COM\u00B3 .zip", false},
        {"COM\u00B4", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(nomeArquivoValido(c.nome), c.valido);
    }
}

class Planos : public teste::AgenteRegistrado {
protected:
    // A plugin of `passos`, with an "arq" parameter naming a library file when `comArquivo`.
    std::int64_t plugin(const std::string& passos, bool comArquivo = false, bool requer = false,
                        bool automatico = false) {
        // With comArquivo the plugin takes one "arquivo" parameter named "arq", so the plan names
        // a file to download.
        const Json definicao{
            {"parametros", comArquivo ? Json::parse(R"([{"nome": "arq", "tipo": "arquivo"}])") : Json::array()},
            {"passos", Json::parse(passos)}};
        // The plugin's id, used when queueing plans.
        return servidor.criarPlugin(Json{{"nome", "Plugin de teste"},
                                         {"descricao", "Faz o teste"},
                                         {"requer_autorizacao", requer},
                                         {"automatico", automatico},
                                         {"definicao", definicao}}
                                        .dump());
    }

    // The plan as the next heartbeat lists it.
    Plano entregarPlano(std::int64_t id) {
        // entregar runs a heartbeat; a missing plan is a test failure, and the empty plan returned
        // lets the test go on and fail.
        for (const Plano& p : entregar().Planos) {
            if (p.ID == id) return p;
        }
        ADD_FAILURE() << "plan " << id << " not listed";
        return {};
    }

    // Waits between retries are recorded, not slept.
    void rodar(const Plano& p) {
        processarPlano(p.ID, p.Payload, p.Assinatura, p.Passos,
                       [this](std::chrono::milliseconds m) { esperas.push_back(m); });
    }

    // What the plan reported, in order: "resposta <body>", "passo <indice> <exit_code>", "fim <detalhe>".
    std::vector<std::string> relatos(std::int64_t id) const {
        const std::string base = "/agente/planos/" + std::to_string(id) + "/";
        std::vector<std::string> v;
        for (const auto& r : servidor.recebidos()) {
            // Only this plan's POSTs are read, in the order the server received them.
            if (r.metodo != "POST" || !r.caminho.starts_with(base)) continue;
            const std::string rota = r.caminho.substr(base.size());
            const Json corpo = Json::parse(r.corpo);
            if (rota == "resposta") v.push_back("resposta " + r.corpo);
            if (rota == "passo") v.push_back(formatar("passo %d %d", corpo["indice"].get<int>(), corpo["exit_code"].get<int>()));
            if (rota == "fim") v.push_back("fim " + corpo["detalhe"].get<std::string>());
        }
        return v;
    }

    // The parsed body of every step report of the plan.
    std::vector<Json> passos(std::int64_t id) const {
        std::vector<Json> v;
        for (const auto& r : recebidos("POST", "/agente/planos/" + std::to_string(id) + "/passo")) {
            v.push_back(Json::parse(r.corpo));
        }
        return v;
    }

    // Cancels the plan as a technician would: a new login and its token post to the public cancel
    // route over real HTTP.
    void cancelar(std::int64_t id) {
        servidor.criarLogin({"ana", "senha-da-ana", false});
        Config tecnico;
        tecnico.Servidor = servidor.base();
        tecnico.Token = servidor.criarToken("ana");
        const Erro e = ClienteHttp().requisicao(tecnico, "POST", "/api/planos/" + std::to_string(id) + "/cancelar", "{}", {});
        ASSERT_FALSE(e) << e.mensagem();
    }

    // Makes the next `vezes` POSTs to that plan's route answer 503.
    void injetar503(std::int64_t id, const std::string& rota, int vezes) {
        fake_suporte::FalhaRota f;
        f.metodo = "POST";
        f.prefixo = "/agente/planos/" + std::to_string(id) + "/" + rota;
        f.vezes = vezes;
        f.status = 503;
        servidor.injetarFalha(f);
    }

    std::vector<std::chrono::milliseconds> esperas;
};

// Replaces every "{id}"; the digits put in never contain "{id}", so searching again from the start
// ends.
std::string comId(std::string texto, std::int64_t id) {
    for (auto p = texto.find("{id}"); p != std::string::npos; p = texto.find("{id}")) texto.replace(p, 4, std::to_string(id));
    return texto;
}

TEST_F(Planos, Fluxos) {
    servidor.adicionarArquivo("f.bin", "conteúdo do arquivo");
    const std::string aviso = "Ondaro – procedimento em execução", autorizacao = "Ondaro – autorização";
    const std::string doisPassos = R"([{"nome": "Um", "script": "echo um"}, {"nome": "Dois", "script": "echo dois"}])";
    struct Caso {
        const char* nome;
        std::string passos;
        bool comArquivo = false, requer = false, automatico = false;
        int resposta = 6;
        std::function<void(std::int64_t)> antes = {};   // before the heartbeat lists it
        std::function<void(std::int64_t)> depois = {};  // after, before it runs
        std::vector<std::string> relatos;
        std::string caixa;  // title, then text after "|"
        std::string ultimaLinha;
        std::vector<std::chrono::milliseconds> esperas = {};
    } casos[] = {
        {"termina", doisPassos, false, false, false, 6, {}, {}, {"passo 0 0", "passo 1 0", "fim "},
         aviso + "|Técnico de teste está executando\n\nPlugin de teste\nFaz o teste",
         "plano {id} passo 2 (Dois): ok=true código 0"},
        {"automático", doisPassos, false, false, true, 6, {}, {}, {"passo 0 0", "passo 1 0", "fim "},
         aviso + "|Verificação automática do atendimento de Técnico de teste:\n\nPlugin de teste\nFaz o teste",
         "plano {id} passo 2 (Dois): ok=true código 0"},
        {"negado", doisPassos, false, true, false, 7, {}, {}, {R"(resposta {"autorizado":false,"usuario":"maria"})"},
         autorizacao + "|Técnico de teste, da Vexmora, pede autorização para executar neste computador:\n\nPlugin de "
                       "teste\nFaz o teste\n\nA execução fica registrada no relatório do atendimento (LGPD).\nDeseja "
                       "autorizar?",
         R"(plano {id} negado por "maria")"},
        {"autorizado", doisPassos, false, true, false, 6, {}, {},
         {R"(resposta {"autorizado":true,"usuario":"maria"})", "passo 0 0", "passo 1 0", "fim "},
         autorizacao + "|", "plano {id} passo 2 (Dois): ok=true código 0"},
        {"falha num passo e para",
         R"([{"nome": "Um", "script": "exit 1"}, {"nome": "Dois", "script": "echo dois"}])", false, false, false, 6,
         {}, {}, {"passo 0 1", "fim parou no passo Um"}, aviso + "|", "plano {id} passo 1 (Um): ok=false código 1"},
        {"segue depois de um passo com continuar",
         R"([{"nome": "Um", "script": "exit 1", "em_falha": "continuar"}, {"nome": "Dois", "script": "echo dois"}])",
         false, false, false, 6, {}, {}, {"passo 0 1", "passo 1 0", "fim "}, aviso + "|",
         "plano {id} passo 2 (Dois): ok=true código 0"},
        {"arquivo corrompido", R"([{"nome": "Um", "script": "echo um"}])", true, false, false, 6,
         [this](std::int64_t) { servidor.injetarFalhaDownload(fake_suporte::FalhaDownload::OutrosBytes); }, {},
         {"fim arquivo f.bin: arquivo corrompido ou diferente do cadastrado"}, aviso + "|",
         "plano {id}: arquivo f.bin: arquivo corrompido ou diferente do cadastrado"},
        {"cancelado pelo técnico", doisPassos, false, false, false, 6, {},
         [this](std::int64_t id) { cancelar(id); }, {"passo 0 0"}, aviso + "|",
         "plano {id} cancelado pelo técnico após o passo 1"},
        {"503 no passo: vale o veredito local",
         R"([{"nome": "Um", "script": "echo um", "verificar": {"tipo": "contem", "valor": "dois"}},
             {"nome": "Dois", "script": "echo dois"}])",
         false, false, false, 6, [this](std::int64_t id) { injetar503(id, "passo", 4); }, {},
         {"passo 0 0", "passo 0 0", "passo 0 0", "passo 0 0", "fim parou no passo Um"}, aviso + "|",
         "plano {id} passo 1 (Um): ok=false código 0", {2s, 4s, 8s}},
        {"a resposta do servidor decide",
         R"([{"nome": "Um", "script": "echo um", "verificar": {"tipo": "contem", "valor": "dois"}},
             {"nome": "Dois", "script": "echo dois"}])",
         false, false, false, 6, {}, {}, {"passo 0 0", "passo 1 0", "fim "}, aviso + "|",
         "plano {id} passo 2 (Dois): ok=true código 0"},
        {"fim reenviado depois de 503", R"([{"nome": "Um", "script": "echo um"}])", false, false, false, 6,
         [this](std::int64_t id) { injetar503(id, "fim", 1); }, {}, {"passo 0 0", "fim ", "fim "}, aviso + "|",
         "plano {id}: falha ao finalizar: POST /agente/planos/{id}/fim: HTTP 503 {\"detail\":\"\"}", {2s}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        porta.limpar();
        porta.definirResposta(c.resposta);
        esperas.clear();
        // When comArquivo is set, the plan's values point "arq" at f.bin.
        const std::int64_t id = servidor.enfileirarPlano(pc.id, plugin(c.passos, c.comArquivo, c.requer, c.automatico),
                                                         c.comArquivo ? R"({"arq": "f.bin"})" : "{}");
        // Two cases depend on the server's answers to step reports. In "503 no passo", step Um's
        // check for "dois" fails on "um"; its report gets 503 four times, with waits of 2, 4 and 8
        // s, so the local verdict stops the plan. In "a resposta do servidor decide", the same
        // step is reported normally and the plan goes on.
        if (c.antes) c.antes(id);
        const Plano p = entregarPlano(id);
        // Cancelling after the listing lets step one run; the plan stops before step two and logs
        // "após o passo 1".
        if (c.depois) c.depois(id);
        (void)tomarPedidoInfo();
        rodar(p);

        EXPECT_EQ(relatos(id), c.relatos);
        const auto caixas = porta.caixas();
        // Each plan shows exactly one box: a notice, or the consent question when authorisation is
        // required.
        ASSERT_EQ(caixas.size(), 1u);
        const auto barra = c.caixa.find('|');
        EXPECT_EQ(caixas[0].titulo, c.caixa.substr(0, barra));
        // An empty text after "|" leaves the text unchecked.
        if (barra + 1 < c.caixa.size()) {
            EXPECT_EQ(caixas[0].texto, c.caixa.substr(barra + 1));
        }
        EXPECT_EQ(linhasLog().back(), comId(c.ultimaLinha, id));
        EXPECT_EQ(esperas, c.esperas);
        // A finished plan asks for fresh machine information; one that sent no finish does not.
        const bool fim = !c.relatos.empty() && c.relatos.back().starts_with("fim");
        EXPECT_EQ(tomarPedidoInfo(), fim);
        // The working folder must be empty after every plan, whatever its outcome; the streamed
        // name is only read when the check fails.
        EXPECT_TRUE(naPastaTrabalho().empty()) << naPastaTrabalho()[0];
    }
}

// The plugin's one-line values cannot draw the box's own lines: line breaks show as marks, a run
// of blanks as one mark, and a description longer than a line of the box is cut there and goes
// whole to the log.
TEST_F(Planos, NomeEDescricaoNaoDesenhamLinhasDaCaixa) {
    // Too long for a line of the box, so it is cut there and logged whole.
    const std::string longa = "Remove os arquivos temporários de todos os usuários e reinicia o serviço de impressão";
    struct Caso {
        const char* nome;
        std::string plugin, descricao, valores;
        bool noLog;
    } casos[] = {
        {"quebras de linha", "Limpeza\r\nDeseja autorizar?", "Apaga\u2028temporários\n\n\nfim",
         "Limpeza␍␊Deseja autorizar?\nApaga␤temporários␊␊␊fim", false},
        {"brancos e descrição longa", "Limpeza" + std::string(300, ' ') + "Deseja autorizar?", longa,
         "Limpeza␣Deseja autorizar?\nRemove os arquivos temporários de todos os usuários e reinicia o [...]", true},
    };
    for (const auto& c : casos) {
        // Each case is checked in both the consent box and the notice box.
        for (const bool requer : {true, false}) {
            SCOPED_TRACE(std::string(c.nome) + (requer ? ", consentimento" : ", aviso"));
            porta.limpar();
            const std::int64_t id = servidor.enfileirarPlano(
                pc.id,
                servidor.criarPlugin(Json{{"nome", c.plugin},
                                          {"descricao", c.descricao},
                                          {"requer_autorizacao", requer},
                                          {"definicao", {{"passos", Json::parse(R"([{"nome": "Um", "script": "true"}])")}}}}
                                         .dump()));
            rodar(entregarPlano(id));
            const auto caixas = porta.caixas();
            ASSERT_EQ(caixas.size(), 1u);
            EXPECT_EQ(caixas[0].texto,
                      requer ? "Técnico de teste, da Vexmora, pede autorização para executar neste computador:\n\n" +
                                   c.valores +
                                   "\n\nA execução fica registrada no relatório do atendimento (LGPD).\nDeseja autorizar?"
                             : "Técnico de teste está executando\n\n" + c.valores);
            const auto linhas = linhasLog();
            // The description's log line appears once when the box cut it, and never otherwise.
            EXPECT_EQ(std::count(linhas.begin(), linhas.end(), comId("plano {id}: descrição: " + c.descricao, id)),
                      c.noLog ? 1 : 0);
        }
    }
}

TEST_F(Planos, PassoLeOsArquivosNaPastaDoPlano) {
    const std::string conteudo = "linha 1\nlinha 2\n";
    servidor.adicionarArquivo("f.bin", conteudo);
    const std::int64_t id = servidor.enfileirarPlano(
        pc.id, plugin(R"([{"nome": "Ler", "script": "cat \"$OD_ARQUIVOS/$arq\"; echo \"$OD_ARQUIVOS\"; ls -ld \"$OD_ARQUIVOS\" | cut -c1-10"}])",
                      true),
        R"({"arq": "f.bin"})");
    rodar(entregarPlano(id));

    const auto p = passos(id);
    ASSERT_EQ(p.size(), 1u);
    // Expected: the file's bytes, the plan's folder dados/tmp/plano_<id> under the root, and a
    // folder only its owner can read, write or enter.
    EXPECT_EQ(p[0]["saida"], conteudo + raiz.str() + "/dados/tmp/plano_" + std::to_string(id) + "\ndrwx------\n");
    // The plan made "tmp" too (no task ran before it): private like the plan's own folder.
    EXPECT_EQ(teste::modo(raiz / "dados/tmp"), 0700);
    EXPECT_EQ(relatos(id).back(), "fim ");
    const auto baixado = recebidos("GET", "/agente/arquivos/f.bin");
    ASSERT_EQ(baixado.size(), 1u);
    // The download carries the computer's own token and sends no Content-Type or User-Agent
    // header.
    EXPECT_EQ(baixado[0].cabecalho("Authorization"), "Bearer " + pc.token);
    EXPECT_FALSE(baixado[0].cabecalho("Content-Type"));
    EXPECT_FALSE(baixado[0].cabecalho("User-Agent"));
    EXPECT_TRUE(naPastaTrabalho().empty());
}

TEST_F(Planos, NomeDeArquivoInvalidoNaoEscolheOCaminho) {
    servidor.adicionarArquivo("f.bin", "x");
    // Each name would point outside the plan's folder or at a reserved device.
    for (const std::string nome : {"../fora", "CON.txt", "sub/f.bin", "C:f.bin"}) {
        SCOPED_TRACE(nome);
        const std::int64_t id = servidor.enfileirarPlano(pc.id, plugin(R"([{"nome": "Um", "script": "echo um"}])", true),
                                                         R"({"arq": "f.bin"})");
        Plano p = entregarPlano(id);
        // The server's own key signs a payload that names the file otherwise.
        Json payload = Json::parse(p.Payload);
        payload["arquivos"][0]["nome"] = nome;
        p.Payload = payload.dump();
        // Signed again with the server key, so the signature passes and only the name check can
        // stop the plan.
        p.Assinatura = servidor.assinar(p.Payload);
        // Cleared so the check below sees only requests from this run.
        servidor.limparRecebidos();
        rodar(p);
        EXPECT_EQ(relatos(id), std::vector<std::string>{"fim arquivo " + nome + ": nome de arquivo inválido"});
        EXPECT_TRUE(recebidos("GET", "/agente/arquivos/f.bin").empty());
        EXPECT_EQ(linhasLog().back(), "plano " + std::to_string(id) + ": arquivo " + nome + ": nome de arquivo inválido");
        // "../fora" would land here if the name chose the path.
        EXPECT_FALSE(std::filesystem::exists(raiz / "dados/tmp/fora"));
        EXPECT_TRUE(naPastaTrabalho().empty());
    }
}

// Each case spoils one thing the server signs or sends. Four of them are refused with one log
// line, while a plan with fewer steps is dropped without one.
TEST_F(Planos, VerificacaoRecusaOuDescarta) {
    struct Caso {
        const char* nome;
        fake_suporte::FalhaItem falha;
        std::string linha;  // empty: dropped without a line
    } casos[] = {
        {"assinatura", fake_suporte::FalhaItem::Assinatura, "plano {id} RECUSADO: assinatura inválida"},
        {"outro equipamento", fake_suporte::FalhaItem::Equipamento, "plano {id} RECUSADO: outro equipamento"},
        {"expirado", fake_suporte::FalhaItem::Expirado, "plano {id} RECUSADO: expirado"},
        {"passo alterado", fake_suporte::FalhaItem::Digest, "plano {id} RECUSADO: passo 0 alterado"},
        {"passos a menos", fake_suporte::FalhaItem::Passos, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::int64_t id = servidor.enfileirarPlano(
            pc.id, plugin(R"([{"nome": "Um", "script": "echo um"}, {"nome": "Dois", "script": "echo dois"}])", false,
                          true));
        servidor.injetarFalhaItem(c.falha);
        const std::size_t linhas = linhasLog().size();
        rodar(entregarPlano(id));
        EXPECT_TRUE(relatos(id).empty());
        EXPECT_TRUE(porta.caixas().empty());
        const auto depois = linhasLog();
        if (c.linha.empty()) {
            EXPECT_EQ(depois.size(), linhas);
        } else {
            ASSERT_EQ(depois.size(), linhas + 1);
            EXPECT_EQ(depois.back(), comId(c.linha, id));
        }
    }
}

TEST_F(Planos, DescartadoPelosPassosNaoVoltaNemCompleto) {
    const std::int64_t id =
        servidor.enfileirarPlano(pc.id, plugin(R"([{"nome": "Um", "script": "echo um"}, {"nome": "Dois", "script": "echo dois"}])"));
    servidor.injetarFalhaItem(fake_suporte::FalhaItem::Passos);
    Plano p = entregarPlano(id);
    ASSERT_EQ(p.Passos.size(), 1u);
    rodar(p);
    // The missing step is added back, yet the second run also does nothing: a plan dropped once
    // stays dropped.
    p.Passos.push_back({1, "echo dois"});
    rodar(p);
    EXPECT_TRUE(relatos(id).empty());
    EXPECT_TRUE(porta.caixas().empty());
}

// Delivered scripts are matched to the signed steps by index. Delivery order does not matter, but
// a signed step left without a script, an index with no signed step or a changed copy refuses the
// plan.
TEST_F(Planos, PassosDoItemContraOsAssinados) {
    struct Caso {
        const char* nome;
        std::vector<PassoConteudo> passos;
        std::vector<std::string> relatos;
        std::vector<std::string> saidas;
        int alterado = -1;  // the step of the refusal line; -1: runs
    } casos[] = {
        {"na ordem", {{0, "echo um"}, {1, "echo dois"}}, {"passo 0 0", "passo 1 0", "fim "}, {"um\n", "dois\n"}},
        {"fora de ordem", {{1, "echo dois"}, {0, "echo um"}}, {"passo 0 0", "passo 1 0", "fim "}, {"um\n", "dois\n"}},
        // A signed step without its script would run empty and be reported done.
        {"índice repetido deixa um passo assinado sem script", {{0, "echo um"}, {0, "echo um"}}, {}, {}, 1},
        {"script noutro índice", {{0, "echo um"}, {5, "echo dois"}}, {}, {}, 1},
        {"índice sem passo assinado nunca roda", {{0, "echo um"}, {7, "touch nunca"}}, {}, {}, 1},
        {"qualquer cópia alterada recusa", {{0, "echo um"}, {0, "echo outro"}}, {}, {}, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        porta.limpar();
        const std::int64_t id = servidor.enfileirarPlano(
            pc.id, plugin(R"([{"nome": "Um", "script": "echo um"}, {"nome": "Dois", "script": "echo dois"}])"));
        Plano p = entregarPlano(id);
        // Replaces the delivered scripts with the case's own before running.
        p.Passos = c.passos;
        rodar(p);
        EXPECT_EQ(relatos(id), c.relatos);
        std::vector<std::string> saidas;
        for (const Json& j : passos(id)) saidas.push_back(j["saida"]);
        EXPECT_EQ(saidas, c.saidas);
        // The refusal line names the signed step that failed to match, and no box is shown.
        if (c.alterado >= 0) {
            EXPECT_EQ(linhasLog().back(),
                      "plano " + std::to_string(id) + " RECUSADO: passo " + std::to_string(c.alterado) + " alterado");
            EXPECT_TRUE(porta.caixas().empty());
        }
    }
    // The script at index 7 never ran, so its file was not made in the working directory.
    EXPECT_FALSE(std::filesystem::exists("nunca"));
}

// --- Downloads -----------------------------------------------------------------------------

TEST_F(Planos, BaixarConfereTamanhoEDigest) {
    const std::string bytes(70000, 'z');
    servidor.adicionarArquivo("f.bin", bytes);
    // The server serves a file only while a plan of this computer lists it.
    servidor.enfileirarPlano(pc.id, plugin(R"([{"nome": "Um", "script": "echo um"}])", true), R"({"arq": "f.bin"})");
    (void)entregar();
    const std::string pasta = raiz / "dados/tmp/plano";
    std::filesystem::create_directories(pasta);

    struct Caso {
        const char* nome;
        std::string arquivo;
        std::optional<fake_suporte::FalhaDownload> falha;
        std::string erro;  // empty: downloaded
    } casos[] = {
        {"bom", "f.bin", std::nullopt, ""},
        {"um byte a mais", "f.bin", fake_suporte::FalhaDownload::ByteAMais, "arquivo corrompido ou diferente do cadastrado"},
        {"mesmo tamanho, outro digest", "f.bin", fake_suporte::FalhaDownload::OutrosBytes,
         "arquivo corrompido ou diferente do cadastrado"},
        {"fora do plano: 404", "outro.bin", std::nullopt, "HTTP 404"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from an empty folder, so nomesEm shows only what this case left.
        std::filesystem::remove_all(pasta);
        std::filesystem::create_directories(pasta);
        if (c.falha) servidor.injetarFalhaDownload(*c.falha);
        const std::string destino = pasta + "/" + c.arquivo;
        // The call takes the file name, the expected hex digest, the size and the destination
        // path.
        const Erro e = baixarArquivo(c.arquivo, sha256Hex(bytes), static_cast<std::int64_t>(bytes.size()), destino);
        EXPECT_EQ(e.mensagem(), c.erro);
        if (c.erro.empty()) {
            EXPECT_EQ(teste::lerTudo(destino), bytes);
            EXPECT_EQ(teste::modo(destino), 0600);
            // Only the finished file remains, readable and writable by its owner alone.
            EXPECT_EQ(teste::nomesEm(pasta), std::vector<std::string>{c.arquivo});
        } else {
            // A failed download leaves no partial or temporary file.
            EXPECT_TRUE(teste::nomesEm(pasta).empty());
        }
    }
    // The digest is compared as written: capitals do not match.
    std::filesystem::remove_all(pasta);
    std::filesystem::create_directories(pasta);
    std::string maiusculo = sha256Hex(bytes);
    // Same digest in capital letters, which must not match.
    for (char& ch : maiusculo) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(baixarArquivo("f.bin", maiusculo, static_cast<std::int64_t>(bytes.size()), pasta + "/f.bin").mensagem(),
              "arquivo corrompido ou diferente do cadastrado");
    EXPECT_TRUE(teste::nomesEm(pasta).empty());
}

TEST_F(Planos, BaixarComFalhaDeEscritaNaoDeixaNada) {
    servidor.adicionarArquivo("f.bin", "abc");
    servidor.enfileirarPlano(pc.id, plugin(R"([{"nome": "Um", "script": "echo um"}])", true), R"({"arq": "f.bin"})");
    (void)entregar();
    const std::string pasta = raiz / "dados/tmp/plano";
    std::filesystem::create_directories(pasta);
    // Makes the next file write fail, so the error carries the system's text for a full disk.
    so::simularFalhaArquivo(so::FalhaArquivo::escrita);
    const Erro e = baixarArquivo("f.bin", sha256Hex("abc"), 3, pasta + "/f.bin");
    EXPECT_TRUE(e.mensagem().ends_with("No space left on device")) << e.mensagem();
    // The failed write also leaves nothing in the folder.
    EXPECT_TRUE(teste::nomesEm(pasta).empty());
}

}  // namespace
