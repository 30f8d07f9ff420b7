/*
 * Tests how the agent handles a revocation request left as a file at caminhoRevogar(). From the
 * first line of the file, blanks and CR trimmed, it posts {"usuario":...} to /agente/revogar and
 * logs one line. If the path is a symlink, a second hard-link name, a FIFO, a folder or a file
 * that is too large, it discards the request with one log line. The fixture builds on a registered
 * agent whose fake server records every POST. SetUp must create the requests folder before any
 * case can place its file.
 */
#include "agente_registrado.h"

#include "config.h"
#include "revogacao.h"
#include "so.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class Revogacao : public teste::AgenteRegistrado {
protected:
    void SetUp() override {
        AgenteRegistrado::SetUp();
        // The assertion expects no error from creating the folder with its request access mode,
        // because every case writes its file inside it.
        ASSERT_FALSE(so::criarPasta(pastaPedidos(), so::Acesso::pedidos));
    }
    std::vector<std::string> enviados() const {
        std::vector<std::string> corpos;
        // Only POSTs to the revoke route are counted, so other traffic from the registered agent
        // cannot shift the counts taken around each case.
        for (const auto& r : recebidos("POST", "/agente/revogar")) corpos.push_back(r.corpo);
        return corpos;
    }
    static void escrever(const std::string& caminho, const std::string& texto) {
        std::ofstream(caminho, std::ios::binary) << texto;
    }
};

TEST_F(Revogacao, ConteudosETiposDeArquivo) {
    const std::string arquivo = caminhoRevogar();
    const std::string alheio = raiz / "alheio.txt";  // a file the user must not have sent
    escrever(alheio, "segredo de outro\n");
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::optional<std::string> corpo;  // what reaches the server
        const char* log;                   // the line's start
    } casos[] = {
        {"ausente", [] {}, std::nullopt, nullptr},
        {"LF", [&] { escrever(arquivo, "ESCRITORIO\\maria\n2024-05-06T07:08:09-03:00"); },
         R"({"usuario":"ESCRITORIO\\maria"})", R"(acesso contínuo cancelado pelo usuário "ESCRITORIO\\maria")"},
        {"CR LF", [&] { escrever(arquivo, "ESCRITORIO\\maria\r\n2024-05-06T07:08:09-03:00\r\n"); },
         R"({"usuario":"ESCRITORIO\\maria"})", R"(acesso contínuo cancelado pelo usuário "ESCRITORIO\\maria")"},
        {"sem LF, brancos nas pontas", [&] { escrever(arquivo, "  \tjoao \n"); }, R"({"usuario":"joao"})",
         R"(acesso contínuo cancelado pelo usuário "joao")"},
        {"link", [&] { fs::create_symlink(alheio, arquivo); }, std::nullopt, "revogar: pedido descartado: "},
        {"segundo nome", [&] { fs::create_hard_link(alheio, arquivo); }, std::nullopt,
         "revogar: pedido descartado: "},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(arquivo.c_str(), 0666), 0); }, std::nullopt,
         "revogar: pedido descartado: "},
        {"pasta vazia", [&] { fs::create_directory(arquivo); }, std::nullopt, "revogar: pedido descartado: "},
        {"2 KiB", [&] { escrever(arquivo, "maria\n" + std::string(2048, 'x')); }, std::nullopt,
         "revogar: pedido descartado: "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        c.preparar();
        // All cases share one agent, log and server, so each case is judged by the change in
        // counts rather than by totals.
        const std::size_t antes = linhasLog().size();
        const std::size_t enviadosAntes = enviados().size();

        verificarRevogacao();

        const auto corpos = enviados();
        if (c.corpo) {
            ASSERT_EQ(corpos.size(), enviadosAntes + 1);
            EXPECT_EQ(corpos.back(), *c.corpo);
        } else {
            EXPECT_EQ(corpos.size(), enviadosAntes);
        }
        const auto linhas = linhasLog();
        if (c.log) {
            ASSERT_EQ(linhas.size(), antes + 1);
            EXPECT_TRUE(linhas.back().starts_with(c.log)) << linhas.back();
        } else {
            EXPECT_EQ(linhas.size(), antes);
        }
        // symlink_status also sees a dangling link, so the path must be truly gone after every
        // case, sent or refused; this is also what lets the next case create its own file there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(arquivo))) << "sent or refused, the request is gone";
        // The link cases point at this file, so its content must survive unchanged when the
        // request name is removed.
        EXPECT_EQ(teste::lerTudo(alheio), "segredo de outro\n");
    }
}

TEST_F(Revogacao, FalhaDoServidorGuardaOPedidoParaOProximoCiclo) {
    escrever(caminhoRevogar(), "maria\n2024-05-06T07:08:09Z");
    fake_suporte::FalhaRota f;
    f.prefixo = "/agente/revogar";
    f.status = 503;
    f.texto = "fora do ar";
    servidor.injetarFalha(f);

    verificarRevogacao();
    // On a 503 the file must stay, so the same request is retried on the next cycle; the log line
    // carries the status and the server's detail text.
    EXPECT_TRUE(fs::exists(caminhoRevogar()));
    ASSERT_EQ(linhasLog().size(), 1u);
    EXPECT_EQ(linhasLog()[0], R"(revogar: POST /agente/revogar: HTTP 503 {"detail":"fora do ar"})");

    verificarRevogacao();
    // The retry posts the identical body again, which gives two equal recorded bodies, and only
    // this accepted post removes the file.
    EXPECT_FALSE(fs::exists(caminhoRevogar()));
    EXPECT_EQ(enviados(), (std::vector<std::string>{R"({"usuario":"maria"})", R"({"usuario":"maria"})"}));
    EXPECT_EQ(linhasLog().back(), R"(acesso contínuo cancelado pelo usuário "maria")");
    const auto estado = servidor.estado();
    EXPECT_NE(estado.find("continuo_encerrado"), std::string::npos) << "the server ended continuous access";
}

}  // namespace
