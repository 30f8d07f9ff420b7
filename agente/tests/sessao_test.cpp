/*
 * Tests the console-session prompts. perguntar shows a question box and turns its answer into a
 * yes or no plus who answered. notificar shows a short box that does not wait. Both go through a
 * replaceable PortaSessao. PortaFalsa records every box, returns a set answer and moves its own
 * clock forward by a set delay, so late answers can be tested without waiting.
 */
#include "sessao.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// A console session that answers as told, after as long as told.
class PortaFalsa final : public PortaSessao {
public:
    struct Caixa {
        std::string titulo, texto;
        std::uint32_t estilo, limite;
        bool esperar;
    };

    std::string usuario = "maria";
    so::RespostaSessao resposta{so::respostaSim, true};
    std::chrono::seconds demora{0};
    std::vector<Caixa> caixas;

    std::string usuarioLogado() override { return usuario; }
    so::RespostaSessao mensagemSessao(std::string_view titulo, std::string_view texto, std::uint32_t estilo,
                                      std::uint32_t limite, bool esperar) override {
        caixas.push_back({std::string(titulo), std::string(texto), estilo, limite, esperar});
        // Moving the fake clock inside the call makes agora() after the box differ by exactly
        // demora, which the 125 s and 126 s cases rely on.
        relogio += demora;
        return resposta;
    }
    std::chrono::steady_clock::time_point agora() override { return relogio; }

private:
    std::chrono::steady_clock::time_point relogio{1000h};
};

// A yes at 125 s still counts. At 126 s any answer, yes or no, becomes a no with "(sem resposta)"
// after the user. With no user logged in, no box is shown at all.
TEST(Perguntar, RespostasEMotivos) {
    struct Caso {
        const char* nome;
        std::string usuario;
        so::RespostaSessao resposta;
        std::chrono::seconds demora;
        bool sim;
        const char* quem;
        std::size_t caixas;
    } casos[] = {
        {"ninguém conectado: nenhuma caixa", "", {so::respostaSim, true}, 0s, false, "(nenhum usuário conectado)", 0},
        {"caixa não enviada", "maria", {0, false}, 0s, false, "maria (falha ao exibir a janela)", 1},
        {"sim", "maria", {6, true}, 3s, true, "maria", 1},
        {"não", "maria", {7, true}, 3s, false, "maria", 1},
        {"tempo esgotado", "maria", {32000, true}, 120s, false, "maria (sem resposta)", 1},
        {"sim aos 125 s vale", "maria", {6, true}, 125s, true, "maria", 1},
        {"sim aos 126 s é tarde", "maria", {6, true}, 126s, false, "maria (sem resposta)", 1},
        {"não tardio também é sem resposta", "maria", {7, true}, 126s, false, "maria (sem resposta)", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PortaFalsa p;
        p.usuario = c.usuario;
        p.resposta = c.resposta;
        p.demora = c.demora;
        const Resposta r = perguntar(p, "Ondaro – autorização", "Deseja autorizar?");
        EXPECT_EQ(r.sim, c.sim);
        EXPECT_EQ(r.quem, c.quem);
        // Every question box is pinned to the same style, a 120 s limit and waiting for the
        // answer.
        ASSERT_EQ(p.caixas.size(), c.caixas);
        if (c.caixas) {
            EXPECT_EQ(p.caixas[0].titulo, "Ondaro – autorização");
            EXPECT_EQ(p.caixas[0].texto, "Deseja autorizar?");
            EXPECT_EQ(p.caixas[0].estilo, 0x00011124u);
            EXPECT_EQ(p.caixas[0].limite, 120u);
            EXPECT_TRUE(p.caixas[0].esperar);
        }
    }
}

TEST(Notificar, CincoSegundosSemEsperarESoComAlguemConectado) {
    PortaFalsa p;
    notificar(p, "Ondaro", "Acesso contínuo ativado.");
    ASSERT_EQ(p.caixas.size(), 1u);
    // Notes use another style and a 5 s limit, do not wait, and are skipped when no user is logged
    // in.
    EXPECT_EQ(p.caixas[0].estilo, 0x00011040u);
    EXPECT_EQ(p.caixas[0].limite, 5u);
    EXPECT_FALSE(p.caixas[0].esperar);

    PortaFalsa ninguem;
    ninguem.usuario = "";
    notificar(ninguem, "Ondaro", "texto");
    EXPECT_TRUE(ninguem.caixas.empty());
}

TEST(Perguntar, UsaAPortaInstalada) {
    PortaFalsa p;
    p.resposta = {so::respostaNao, true};
    // The installed port serves the overloads that take no port argument; nullptr restores the
    // system port, which the last check confirms by address.
    instalarPortaSessao(&p);
    const Resposta r = perguntar("t", "x");
    notificar("t", "y");
    instalarPortaSessao(nullptr);
    EXPECT_FALSE(r.sim);
    EXPECT_EQ(p.caixas.size(), 2u);
    EXPECT_EQ(&portaSessao(), &portaSistema());
}

}  // namespace
