/*
 * Tests processarMensagem, which checks a signed server message and acts on its type, and
 * responder, which posts the answer with retries. The Mensagens fixture builds on the
 * registered-agent fixture. In each case the server queues a message and the test writes and signs
 * the payload itself, so any field can be spoiled. It then compares the boxes porta showed, the
 * answer bodies the server got, the new log lines and whether a machine-information request was
 * raised. Work started in the background runs inline and waits are only recorded, so retries cost
 * no time.
 */
#include "agente_registrado.h"
#include "chave_teste.h"

#include "info_maquina.h"
#include "mensagens.h"
#include "reenvio.h"
#include "tempo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Replaces every occurrence; the search resumes after the inserted text, so text that itself
// contains `de` is not replaced again. For example, "{id}{id}" with "7" becomes "77".
std::string trocar(std::string s, const std::string& de, const std::string& para) {
    for (auto p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size())) s.replace(p, de.size(), para);
    return s;
}

// Now plus the offset, as UTC text; a negative offset gives a time already past.
std::string expiraEm(std::chrono::minutes daqui) { return rfc3339Utc(std::chrono::system_clock::now() + daqui); }

class Mensagens : public teste::AgenteRegistrado {
protected:
    // The questions and "senha" run inline; waits between answers are only recorded.
    OpcoesMensagem opcoes() {
        OpcoesMensagem o;
        // Runs the function at once, so every box and answer is done when processarMensagem
        // returns.
        o.iniciar = [](std::function<void()> f) { f(); };
        o.esperar = [this](std::chrono::milliseconds t) { esperas.push_back(t); };
        return o;
    }

    // Lines logged after the first n. An n past the end is clamped, so the result is empty rather
    // than built from an invalid iterator.
    std::vector<std::string> linhasDesde(std::size_t n) const {
        auto linhas = linhasLog();
        return {linhas.begin() + static_cast<std::ptrdiff_t>(std::min(n, linhas.size())), linhas.end()};
    }

    // Bodies of every answer POST for this message, in the order the server received them.
    std::vector<std::string> respostas(std::int64_t id) const {
        std::vector<std::string> corpos;
        for (const auto& r : recebidos("POST", "/agente/mensagens/" + std::to_string(id) + "/resposta")) {
            corpos.push_back(r.corpo);
        }
        return corpos;
    }

    // Every wait asked for, in order; the retry tests compare it with the expected back-off.
    std::vector<std::chrono::milliseconds> esperas;
};

// Which part of the signed payload a case spoils, or none.
enum class Alterar { nada, assinatura, idDiferente, outroEquipamento, expirada, semFuso };

struct Caixa {
    std::string titulo, texto;
    std::uint32_t estilo;
};

constexpr std::uint32_t pergunta = 0x00011124, aviso = 0x00011040;
// Text added to the box that confirms continuous access was turned on.
const std::string confirmacao = "\nPara cancelar: Iniciar > Ondaro > Cancelar acesso contínuo.";

TEST_F(Mensagens, CadaTipoEVerificacao) {
    struct Caso {
        const char* nome;
        std::string tipo;
        std::optional<Json> dados;  // none: no "dados" key
        Alterar alterar;
        std::string usuario;
        // The button porta reports as pressed; in these cases 6 accepts and 7 refuses.
        int resposta;
        std::vector<Caixa> caixas;
        std::optional<std::string> corpo;  // the answer the server receives
        std::vector<std::string> log;      // "{id}" is the message's id
        // Whether the message raises a request for fresh machine information.
        bool info;
    } casos[] = {
        {"aviso", "aviso", Json{{"titulo", "Aviso"}, {"texto", "Olá"}}, Alterar::nada, "maria", 6,
         {{"Aviso", "Olá", aviso}}, std::nullopt, {}, true},
        {"aviso sem dados", "aviso", std::nullopt, Alterar::nada, "maria", 6, {{"", "", aviso}}, std::nullopt, {},
         true},
        {"acesso contínuo encerrado", "continuo_encerrado", Json{{"titulo", "Fim"}, {"texto", "Encerrado"}},
         Alterar::nada, "maria", 6, {{"Fim", "Encerrado", aviso}}, std::nullopt, {}, true},
        {"senha curta", "senha", Json{{"senha", "curta"}}, Alterar::nada, "maria", 6, {},
         R"({"aceito":false,"usuario":"sistema","detalhe":"senha recebida é curta demais"})",
         {"senha do acesso remoto: senha recebida é curta demais"}, false},
        {"senha", "senha", Json{{"senha", "S3nh4-Longa!"}}, Alterar::nada, "maria", 6, {},
         R"({"aceito":true,"usuario":"sistema","detalhe":""})", {}, false},
        {"pedido de atendimento aceito", "pedir_inicio", Json{{"texto", "Posso entrar?"}}, Alterar::nada, "maria", 6,
         {{"Ondaro – pedido de atendimento", "Posso entrar?", pergunta}},
         R"({"aceito":true,"usuario":"maria","detalhe":""})", {R"(pedido de atendimento: aceito=true por "maria")"},
         true},
        {"pedido de atendimento sem ninguém", "pedir_inicio", Json{{"texto", "Posso entrar?"}}, Alterar::nada, "", 6,
         {}, R"j({"aceito":false,"usuario":"(nenhum usuário conectado)","detalhe":""})j",
         {R"j(pedido de atendimento: aceito=false por "(nenhum usuário conectado)")j"}, true},
        {"contínuo, modo autorizar", "pedir_continuo", Json{{"texto", "Pode?"}, {"modo", "autorizar"}},
         Alterar::nada, "maria", 6,
         {{"Ondaro – acesso contínuo", "Pode?", pergunta},
          {"Ondaro", "Acesso contínuo ativado. Cada acesso continuará pedindo a sua autorização." + confirmacao,
           aviso}},
         R"({"aceito":true,"usuario":"maria","detalhe":"modo autorizar"})",
         {R"j(pedido de acesso contínuo (autorizar): aceito=true por "maria")j"}, false},
        {"contínuo, modo notificar", "pedir_continuo", Json{{"texto", "Pode?"}, {"modo", "notificar"}},
         Alterar::nada, "maria", 6,
         {{"Ondaro – acesso contínuo", "Pode?", pergunta},
          {"Ondaro", "Acesso contínuo ativado. Você será avisado a cada acesso." + confirmacao, aviso}},
         R"({"aceito":true,"usuario":"maria","detalhe":"modo notificar"})",
         {R"j(pedido de acesso contínuo (notificar): aceito=true por "maria")j"}, false},
        {"contínuo, modo quase autorizar", "pedir_continuo", Json{{"texto", "Pode?"}, {"modo", "Autorizar"}},
         Alterar::nada, "maria", 6,
         {{"Ondaro – acesso contínuo", "Pode?", pergunta},
          {"Ondaro", "Acesso contínuo ativado. Você será avisado a cada acesso." + confirmacao, aviso}},
         R"({"aceito":true,"usuario":"maria","detalhe":"modo Autorizar"})",
         {R"j(pedido de acesso contínuo (Autorizar): aceito=true por "maria")j"}, false},
        {"contínuo sem modo", "pedir_continuo", Json{{"texto", "Pode?"}}, Alterar::nada, "maria", 6,
         {{"Ondaro – acesso contínuo", "Pode?", pergunta},
          {"Ondaro", "Acesso contínuo ativado. Você será avisado a cada acesso." + confirmacao, aviso}},
         R"({"aceito":true,"usuario":"maria","detalhe":"modo "})",
         {R"j(pedido de acesso contínuo (): aceito=true por "maria")j"}, false},
        {"contínuo recusado: sem confirmação", "pedir_continuo", Json{{"texto", "Pode?"}, {"modo", "autorizar"}},
         Alterar::nada, "maria", 7, {{"Ondaro – acesso contínuo", "Pode?", pergunta}},
         R"({"aceito":false,"usuario":"maria","detalhe":"modo autorizar"})",
         {R"j(pedido de acesso contínuo (autorizar): aceito=false por "maria")j"}, false},
        {"tipo desconhecido", "reiniciar", Json::object(), Alterar::nada, "maria", 6, {}, std::nullopt,
         {R"(mensagem {id}: tipo desconhecido "reiniciar")"}, false},
        {"assinatura", "aviso", Json::object(), Alterar::assinatura, "maria", 6, {}, std::nullopt,
         {"mensagem {id} RECUSADA: assinatura inválida"}, false},
        {"id do payload diferente", "aviso", Json::object(), Alterar::idDiferente, "maria", 6, {}, std::nullopt,
         {"mensagem {id} RECUSADA: conteúdo inválido"}, false},
        {"dados que não são textos", "aviso", Json{{"titulo", 3}}, Alterar::nada, "maria", 6, {}, std::nullopt,
         {"mensagem {id} RECUSADA: conteúdo inválido"}, false},
        {"outro equipamento", "pedir_inicio", Json::object(), Alterar::outroEquipamento, "maria", 6, {}, std::nullopt,
         {"mensagem {id} RECUSADA: outro equipamento"}, false},
        {"expirada", "pedir_inicio", Json::object(), Alterar::expirada, "maria", 6, {}, std::nullopt,
         {"mensagem {id} RECUSADA: expirada"}, false},
        {"expiração sem fuso", "aviso", Json::object(), Alterar::semFuso, "maria", 6, {}, std::nullopt,
         {"mensagem {id} RECUSADA: expirada"}, false},
    };
    // A key other than the server's, used only to sign the bad-signature case.
    const teste::ChaveTeste outraChave(7);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        porta.limpar();
        porta.definirUsuario(c.usuario);
        porta.definirResposta(c.resposta);
        // The queued message carries no data of its own; the payload below is what gets checked.
        const std::int64_t id = servidor.enfileirarMensagem({pc.id, c.tipo, {}});
        Json p;
        // Adding 1000 makes the signed id differ from the id being processed.
        p["mensagem_id"] = c.alterar == Alterar::idDiferente ? id + 1000 : id;
        p["equipamento_id"] = c.alterar == Alterar::outroEquipamento ? pc.id + 1 : pc.id;
        p["tipo"] = c.tipo;
        if (c.dados) p["dados"] = *c.dados;
        // The time without a zone lies far in the future, yet its case expects the "expirada"
        // refusal, so a time without a zone is never taken as still valid.
        p["expira_em"] = c.alterar == Alterar::expirada ? expiraEm(-1min)
                         : c.alterar == Alterar::semFuso ? "2999-01-01T00:00:00"
                                                          : expiraEm(10min);
        const std::string payload = p.dump();
        const std::string assinatura =
            c.alterar == Alterar::assinatura ? outraChave.assinar(payload) : servidor.assinar(payload);
        // Counted before processing, so only this case's lines are compared.
        const std::size_t antes = linhasLog().size();

        processarMensagem(id, payload, assinatura, opcoes());

        const auto caixas = porta.caixas();
        ASSERT_EQ(caixas.size(), c.caixas.size());
        for (std::size_t i = 0; i < caixas.size(); ++i) {
            EXPECT_EQ(caixas[i].titulo, c.caixas[i].titulo);
            EXPECT_EQ(caixas[i].texto, c.caixas[i].texto);
            EXPECT_EQ(caixas[i].estilo, c.caixas[i].estilo);
            EXPECT_EQ(caixas[i].esperar, c.caixas[i].estilo == pergunta);
        }
        // No expected body means no answer is posted, as for notices and every refusal.
        EXPECT_EQ(respostas(id), c.corpo ? std::vector<std::string>{*c.corpo} : std::vector<std::string>{});
        std::vector<std::string> log;
        // The expected log lines name the message by "{id}", which is filled in here.
        for (const auto& l : c.log) log.push_back(trocar(l, "{id}", std::to_string(id)));
        EXPECT_EQ(linhasDesde(antes), log);
        // tomarPedidoInfo takes the flag, so the next case starts with it clear.
        EXPECT_EQ(tomarPedidoInfo(), c.info);
    }
    // Only the longer password from the "senha" case was kept; the short one before it was
    // refused.
    EXPECT_EQ(senhaDoPrograma(), "S3nh4-Longa!");
    // Every answer went through on the first try, so no wait was asked for.
    EXPECT_TRUE(esperas.empty());
}

TEST_F(Mensagens, RepetidaNaoFazNadaNemDeixaLinha) {
    // One known and one unknown type: a second delivery of the same id does nothing, not even
    // logging the unknown type again.
    for (const char* tipo : {"pedir_inicio", "reiniciar"}) {
        SCOPED_TRACE(tipo);
        porta.limpar();
        const std::int64_t id = servidor.enfileirarMensagem({pc.id, tipo, {}});
        const std::string payload = Json{{"mensagem_id", id},
                                         {"equipamento_id", pc.id},
                                         {"tipo", tipo},
                                         {"dados", {{"texto", "Posso?"}}},
                                         {"expira_em", expiraEm(10min)}}
                                        .dump();
        const std::string assinatura = servidor.assinar(payload);
        processarMensagem(id, payload, assinatura, opcoes());
        const auto caixas = porta.caixas().size();
        const auto linhas = linhasLog().size();
        const auto corpos = respostas(id).size();
        (void)tomarPedidoInfo();

        processarMensagem(id, payload, assinatura, opcoes());
        EXPECT_EQ(porta.caixas().size(), caixas);
        EXPECT_EQ(linhasLog().size(), linhas);
        EXPECT_EQ(respostas(id).size(), corpos);
        EXPECT_FALSE(tomarPedidoInfo());
    }
}

// Answers are retried after network failures and 5xx statuses, up to four tries with waits
// doubling from 2 s. Any other status is final.
TEST_F(Mensagens, RespostaReenviadaSoParaFalhasDeRedeE5xx) {
    struct Caso {
        const char* nome;
        int status;  // of the injected failures
        int falhas;
        bool conhecida;  // the server knows the message (else it answers 404)
        int tentativas;
        std::vector<std::chrono::milliseconds> esperas;
        bool entregue;
    } casos[] = {
        {"503 duas vezes, depois 200", 503, 2, true, 3, {2s, 4s}, true},
        {"500 sempre: quatro tentativas", 500, 10, true, 4, {2s, 4s, 8s}, false},
        {"404 é a palavra final", 0, 0, false, 1, {}, false},
        {"409 também", 409, 1, true, 1, {}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        servidor.limparFalhas();
        esperas.clear();
        // 999999 is never queued, so the server answers 404 for it.
        const std::int64_t id = c.conhecida ? servidor.enfileirarMensagem({pc.id, "pedir_inicio", {}}) : 999999;
        if (c.falhas) {
            fake_suporte::FalhaRota f;
            f.prefixo = "/agente/mensagens/";
            f.status = c.status;
            f.vezes = c.falhas;
            f.texto = "instável";
            servidor.injetarFalha(f);
        }
        const std::size_t antes = linhasLog().size();
        // The wait function from opcoes records into esperas, because its lambda captures this
        // fixture.
        responder(id, true, "maria", "", opcoes().esperar);
        EXPECT_EQ(respostas(id).size(), static_cast<std::size_t>(c.tentativas));
        EXPECT_EQ(esperas, c.esperas);
        const auto linhas = linhasDesde(antes);
        // Each failed try logs one line, so a delivered answer has one line fewer than its tries:
        // two 503s then 200 give three tries and two lines.
        EXPECT_EQ(linhas.size(), static_cast<std::size_t>(c.tentativas - (c.entregue ? 1 : 0)));
        for (const auto& l : linhas) {
            const std::string inicio =
                "mensagem " + std::to_string(id) + ": falha ao responder: POST /agente/mensagens/";
            EXPECT_TRUE(l.starts_with(inicio)) << l;
        }
        // The server's state shows whether the message ended up marked as answered.
        const Json estado = Json::parse(servidor.estado());
        bool respondida = false;
        for (const auto& m : estado["mensagens"]) {
            if (m["id"] == id) respondida = m["status"] == "respondida";
        }
        EXPECT_EQ(respondida, c.entregue);
    }
}

TEST_F(Mensagens, SemServidorQuatroTentativas) {
    // With the server down every try fails on the network, giving four tries, three waits and four
    // lines.
    servidor.stop();
    responder(1, true, "maria", "", opcoes().esperar);
    EXPECT_EQ(esperas, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s}));
    EXPECT_EQ(linhasLog().size(), 4u);
    // valeReenviar retries 0, which here stands for no HTTP status, and 599 as a 5xx, but not -1
    // or 404.
    EXPECT_TRUE(valeReenviar(0));
    EXPECT_TRUE(valeReenviar(599));
    EXPECT_FALSE(valeReenviar(-1)) << "nothing was sent: the address or token was refused";
    EXPECT_FALSE(valeReenviar(404));
}

}  // namespace
