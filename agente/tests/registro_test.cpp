/*
 * Tests enrollment (`registrar`) against a fake server on loopback: which addresses are refused
 * before any request, the public-key GET followed by the registration POST, the saved config and
 * access-number file with their modes, server failures that leave an earlier config untouched, and
 * the final box written to `caixas.log`. Each test gets a fresh fixture: environment variables
 * pointing at a temporary folder, a fake remote-desktop program, a fixed session user and the
 * boxes chosen by `escolherCaixas`. TearDown undoes the global state that `registrar` and SetUp
 * change.
 */
#include "ambiente_teste.h"
#include "caixa_casos.h"

#include "ajustes.h"
#include "config.h"
#include "http.h"
#include "registro.h"
#include "sessao.h"
#include "so.h"
#include "so_posix.h"
#include "talvoren.h"

#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using teste::modo;

// Session port that always reports "maria" and gives an empty reply to any message, so
// `usuario_windows` in the request body is predictable.
class UsuarioFixo final : public PortaSessao {
public:
    std::string usuarioLogado() override { return "maria"; }
    so::RespostaSessao mensagemSessao(std::string_view, std::string_view, std::uint32_t, std::uint32_t, bool) override {
        return {};
    }
};

// A fake server on loopback, a private data folder and the remote-desktop program in
// "ProgramFiles" answering "--get-id" with 111222333.
class Registro : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(raiz.str().c_str(), 0700);
        fs::create_directories(raiz / "pf/Ondaro");
        // The script prints the ID only when its first argument is `--get-id`.
        // GuardaARespostaENumero passes a path that does not exist and still expects 111222333, so
        // that ID comes from this copy under ProgramFiles.
        std::ofstream(raiz / "pf/Ondaro/Ondaro.exe") << "#!/bin/sh\n[ \"$1\" = --get-id ] && echo 111222333\n";
        ::chmod((raiz / "pf/Ondaro/Ondaro.exe").c_str(), 0755);
        // Started here, before any test calls `base()`, so each test has a live URL.
        servidor.start();
        instalarPortaSessao(&porta);
        so::posix::escolherCaixas();
    }
    // The port is uninstalled before the fixture that owns it is destroyed. The global config is
    // reset because a successful `registrar` leaves it set for the next test.
    void TearDown() override {
        instalarPortaSessao(nullptr);
        configAtual() = Config{};
    }

    teste::PastaTemp raiz;
    // These members are declared after `raiz` and are built from its path. Each one holds its
    // environment variable only for the fixture's lifetime.
    teste::Variavel dir{"VX_AGENTE_DIR", raiz / "dados"};
    teste::Variavel programFiles{"ProgramFiles", raiz / "pf"};
    teste::Variavel respostas{"VX_AGENTE_RESPOSTAS", "sim"};
    teste::Variavel usuario{"VX_AGENTE_USUARIO", "maria"};
    fake_suporte::Servidor servidor;
    UsuarioFixo porta;
};

TEST_F(Registro, EnderecosRecusadosNaoTocamNada) {
    const std::string loopback = servidor.base();
    const std::string porta = loopback.substr(loopback.rfind(':'));
    // The accepted case is last. It creates the config file, and a refused case after it would
    // then fail its check that no config exists.
    struct Caso {
        const char* nome;
        std::string url;
        std::optional<std::string> permitir;
        const char* erro;
    } casos[] = {
        {"vazio", "", "1", "informe -servidor"},
        {"http público", "http://suporte.example", "1", "o servidor precisa usar https://"},
        {"HTTPS maiúsculo", "HTTPS://127.0.0.1" + porta, std::nullopt, "o servidor precisa usar https://"},
        {"loopback sem a variável", loopback, std::nullopt, "o servidor precisa usar https://"},
        {"loopback com a variável diferente de 1", loopback, "sim", "o servidor precisa usar https://"},
        {"10.x com a variável", "http://10.1.2.3" + porta, "1", "o servidor precisa usar https://"},
        {"loopback com a variável", loopback, "1", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        teste::Variavel permitir("VX_PERMITIR_HTTP", c.permitir);
        const std::size_t antes = servidor.totalRecebidos();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(registrar(c.url, "", "", true).mensagem(), c.erro);
        const std::string saida = ::testing::internal::GetCapturedStdout();
        // A non-empty expected error means a refused address: no request is counted, no config is
        // written and nothing is printed.
        if (*c.erro) {
            EXPECT_EQ(servidor.totalRecebidos(), antes);
            EXPECT_FALSE(fs::exists(caminhoConfig()));
            EXPECT_EQ(saida, "");
        } else {
            EXPECT_TRUE(fs::exists(caminhoConfig()));
            EXPECT_TRUE(saida.starts_with("Registrado. Número de acesso: ")) << saida;
        }
    }
}

// The canned reply is built as a `FalhaRota`, with an extra field that must not reach the saved
// config.
TEST_F(Registro, GuardaARespostaENumero) {
    teste::Variavel permitir("VX_PERMITIR_HTTP", "1");
    fake_suporte::FalhaRota resposta;
    resposta.metodo = "POST";
    resposta.prefixo = "/agente/registrar";
    resposta.corpo = fake_suporte::CorpoFalha::Json;
    resposta.texto = R"({"equipamento_id":41,"token":"tk-41","grupo":"Padaria","numero_acesso":"123456789",)"
                     R"("numero_fmt":"123 456 789","extra":true})";
    servidor.injetarFalha(resposta);
    ::testing::internal::CaptureStdout();
    const Erro e = registrar(servidor.base(), "", "/nao/existe/Ondaro.exe", true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Registrado. Número de acesso: 123 456 789\n");
    ASSERT_FALSE(e) << e.mensagem();

    const auto recebidos = servidor.recebidos();
    ASSERT_EQ(recebidos.size(), 2u);
    EXPECT_EQ(recebidos[0].metodo + " " + recebidos[0].caminho, "GET /agente/chave-publica");
    EXPECT_EQ(recebidos[1].metodo + " " + recebidos[1].caminho, "POST /agente/registrar");
    // Neither request carries Authorization, since no token exists before enrollment.
    for (const auto& r : recebidos) EXPECT_EQ(r.cabecalho("Authorization"), std::nullopt);
    const Json corpo = Json::parse(recebidos[1].corpo);
    std::vector<std::string> chaves;
    for (const auto& [k, v] : corpo.items()) chaves.push_back(k);
    // `ordered_json` keeps keys in parse order, so this checks the order in which the agent wrote
    // them.
    const std::vector<std::string> ordem{"codigo_ativacao", "hostname", "usuario_windows", "talvoren_id", "info"};
    EXPECT_EQ(chaves, ordem);
    EXPECT_EQ(corpo["codigo_ativacao"], "");
    EXPECT_EQ(corpo["hostname"], so::nomeComputador());
    EXPECT_EQ(corpo["usuario_windows"], "maria");
    EXPECT_EQ(corpo["talvoren_id"], "111222333");
    EXPECT_EQ(corpo["info"]["agente"], versaoAgente);

    // The token is not stored as the server sent it. The given program path is saved as
    // `talvoren_exe`.
    EXPECT_EQ(teste::lerTudo(caminhoConfig()),
              "{\n  \"servidor\": \"" + servidor.base() + "\",\n  \"chave_publica\": \"" + servidor.chavePublica() +
                  "\",\n  \"equipamento_id\": 41,\n  \"token\": \"dGstNDE=\",\n  \"grupo\": \"Padaria\",\n"
                  "  \"numero_acesso\": \"123456789\",\n  \"talvoren_exe\": \"/nao/existe/Ondaro.exe\"\n}");
    // The formatted number is written with a CRLF ending.
    EXPECT_EQ(teste::lerTudo(raiz / "dados/publico/numero.txt"), "123 456 789\r\n");
    // The config is private. The public folder and number file are readable by all, and `pedidos`
    // is world-writable.
    EXPECT_EQ(modo(caminhoConfig()), 0600);
    EXPECT_EQ(modo(raiz / "dados/publico"), 0755);
    EXPECT_EQ(modo(raiz / "dados/publico/numero.txt"), 0644);
    EXPECT_EQ(modo(raiz / "dados/pedidos"), 0777);
    // The last argument to `registrar`, true here, keeps it from logging any box.
    EXPECT_FALSE(fs::exists(raiz / "dados/caixas.log")) << "silent: no box";
}

TEST_F(Registro, CodigoDeAtivacaoECaixaFinal) {
    teste::Variavel permitir("VX_PERMITIR_HTTP", "1");
    const std::int64_t grupo = servidor.criarGrupo("Padaria Central");
    ::testing::internal::CaptureStdout();
    // Passing false as the last argument asks for the final box, which `escolherCaixas` sends to
    // `caixas.log`.
    const Erro e = registrar(servidor.base(), servidor.codigoAtivacao(grupo), "", false);
    const std::string saida = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(e) << e.mensagem();

    const Config& cfg = configAtual();
    EXPECT_EQ(cfg.Grupo, "Padaria Central");
    EXPECT_GT(cfg.EquipamentoID, 0);
    EXPECT_FALSE(cfg.Token.empty());
    const std::string numero = formatarNumero(cfg.NumeroAcesso);
    EXPECT_EQ(saida, "Registrado. Número de acesso: " + numero + "\n");
    EXPECT_EQ(teste::lerTudo(raiz / "dados/publico/numero.txt"), numero + "\r\n");

    // The enrolled computer can use its token at once.
    EXPECT_FALSE(requisicao("POST", "/agente/heartbeat", std::string_view("{}")));

    const Json caixa = Json::parse(teste::lerTudo(raiz / "dados/caixas.log"));
    EXPECT_EQ(caixa["tipo"], "caixa");
    using teste::lrm;
    EXPECT_EQ(caixa["titulo"], lrm + "Ondaro");
    // Each paragraph starts with the `lrm` prefix.
    EXPECT_EQ(caixa["texto"], lrm + "Instalação concluída!\n\n" + lrm + "Seu número de acesso é:\n\n" + lrm +
                                  "        " + numero + "\n\n" + lrm + "Envie este número para a " +
                                  std::string(linhaContato) + ".\n\n" + lrm +
                                  "Para ver o número depois: Iniciar > Ondaro > Meu número de acesso.");
}

TEST_F(Registro, FalhaDoServidorNaoGuardaNada) {
    teste::Variavel permitir("VX_PERMITIR_HTTP", "1");
    // Creates the data folder so an earlier config can be placed before `registrar` runs.
    ASSERT_FALSE(criarPastaDados());
    std::ofstream(caminhoConfig()) << R"({"servidor":"https://anterior.example","token":""})";
    const std::string antes = teste::lerTudo(caminhoConfig());
    struct Caso {
        const char* nome;
        const char* prefixo;
        const char* erro;
    } casos[] = {
        {"chave", "/agente/chave-publica", "GET /agente/chave-publica: HTTP 500 fora do ar"},
        {"registro", "/agente/registrar", "POST /agente/registrar: HTTP 500 fora do ar"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fake_suporte::FalhaRota f;
        f.prefixo = c.prefixo;
        f.status = 500;
        f.corpo = fake_suporte::CorpoFalha::NaoJson;
        f.texto = "fora do ar\n";
        servidor.injetarFalha(f);
        // The error names the method and path, then the status and the body with its trailing
        // newline removed.
        EXPECT_EQ(registrar(servidor.base(), "", "", true).mensagem(), c.erro);
        // The earlier config must stay byte for byte the same, whichever of the two requests
        // failed.
        EXPECT_EQ(teste::lerTudo(caminhoConfig()), antes);
        EXPECT_FALSE(fs::exists(raiz / "dados/publico/numero.txt"));
    }
}

}  // namespace
