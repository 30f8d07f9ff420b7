/*
 * Tests the agent's configuration: how its data folder is chosen from environment variables, how a
 * Config becomes config.json text and back, and how saving and loading behave on disk. The path
 * and encoding tests need no files. The ConfigEmDisco fixture points VX_AGENTE_DIR at a temporary
 * folder and resets the shared configAtual() around each test, because salvarConfig and
 * carregarConfig both read and write that shared value. The disk tests check file modes, whole
 * replacement with no leftover file, and refusal of links and of folders that others can write.
 */
#include "ambiente_teste.h"

#include "config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Reads in binary so byte comparisons are exact, with no newline translation.
std::string lerTudo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void gravar(const std::string& caminho, const std::string& texto) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(caminho, std::ios::binary) << texto;
}

using teste::modo;

// The data folder is chosen in order: a non-empty VX_AGENTE_DIR; else ProgramData plus "/Ondaro",
// where a trailing slash is not doubled ("/pd/" gives "/pd/Ondaro"); else "/tmp/ondaro". An empty
// value counts the same as an unset one.
TEST(PastaDados, OrdemDasVariaveis) {
    struct Caso {
        const char* nome;
        std::optional<std::string> agenteDir;
        std::optional<std::string> programData;
        const char* esperado;
    } casos[] = {
        {"VX_AGENTE_DIR vence", "/srv/agente", "/pd", "/srv/agente"},
        {"VX_AGENTE_DIR vazia conta como ausente", "", "/pd", "/pd/Ondaro"},
        {"só ProgramData", std::nullopt, "/pd/", "/pd/Ondaro"},
        {"ProgramData vazia conta como ausente", std::nullopt, "", "/tmp/ondaro"},
        {"nenhuma", std::nullopt, std::nullopt, "/tmp/ondaro"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        teste::Variavel a("VX_AGENTE_DIR", c.agenteDir);
        teste::Variavel p("ProgramData", c.programData);
        EXPECT_EQ(pastaDados(), c.esperado);
        // The config path and the publico and pedidos folders all sit directly under the chosen
        // data folder.
        EXPECT_EQ(caminhoConfig(), std::string(c.esperado) + "/config.json");
        EXPECT_EQ(pastaPublica(), std::string(c.esperado) + "/publico");
        EXPECT_EQ(pastaPedidos(), std::string(c.esperado) + "/pedidos");
    }
}

// The path functions only compute names: the folder they return must still not exist after they
// are called.
TEST(PastaDados, NadaECriadoAoPerguntar) {
    teste::PastaTemp t;
    teste::Variavel a("VX_AGENTE_DIR", t / "dados");
    (void)pastaDados();
    (void)caminhoConfig();
    EXPECT_FALSE(fs::exists(t / "dados"));
}

// Every field is set here, including a non-ASCII group and a Windows path full of backslashes, so
// the encoding tests cover escaping and UTF-8.
Config exemplo() {
    Config c;
    c.Servidor = "https://suporte.exemplo";
    c.ChavePublica = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    c.EquipamentoID = 9007199254740993;  // beyond a double's exact range
    c.Token = "segredo";
    c.Grupo = "Padaria São João";
    c.NumeroAcesso = "123456789";
    c.TalvorenExe = R"(C:\Program Files\Ondaro\Ondaro.exe)";
    return c;
}

// The exact bytes expected: two-space indent, a fixed key order, no trailing newline, the token
// stored as base64 and the 64-bit id written as an exact integer.
TEST(Config, BytesDoArquivo) {
    std::string texto;
    ASSERT_FALSE(codificarConfig(exemplo(), texto));
    EXPECT_EQ(texto,
              "{\n"
              "  \"servidor\": \"https://suporte.exemplo\",\n"
              "  \"chave_publica\": \"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\",\n"
              "  \"equipamento_id\": 9007199254740993,\n"
              "  \"token\": \"c2VncmVkbw==\",\n"
              "  \"grupo\": \"Padaria São João\",\n"
              "  \"numero_acesso\": \"123456789\",\n"
              "  \"talvoren_exe\": \"C:\\\\Program Files\\\\Ondaro\\\\Ondaro.exe\"\n"
              "}");

    // A default Config still writes every key, with empty strings and an id of 0.
    ASSERT_FALSE(codificarConfig(Config{}, texto));
    EXPECT_EQ(texto,
              "{\n  \"servidor\": \"\",\n  \"chave_publica\": \"\",\n  \"equipamento_id\": 0,\n"
              "  \"token\": \"\",\n  \"grupo\": \"\",\n  \"numero_acesso\": \"\",\n  \"talvoren_exe\": \"\"\n}");
}

// The invalid byte 0xFF is replaced by U+FFFD (EF BF BD) instead of making the save fail.
TEST(Config, TextoQueNaoEUtf8NaoDerrubaAGravacao) {
    Config c;
    c.Grupo = "a\xFF";
    std::string texto;
    ASSERT_FALSE(codificarConfig(c, texto));
    EXPECT_NE(texto.find("\"grupo\": \"a\xEF\xBF\xBD\""), std::string::npos) << texto;
}

// Decoding updates the Config passed in. Keys that are present overwrite fields, while absent or
// null keys leave them as they were, and unknown keys are ignored. A wrong type, a fraction, an id
// past int64, a non-object, or invalid or empty text fails with a "config.json: " message, and in
// these cases the Config stays unchanged. A token that is not valid base64 leaves the token empty
// without an error.
TEST(Config, LeituraDeChavesFaltandoSobrandoEDeTipoErrado) {
    Config base;
    base.Servidor = "https://antes";
    base.Grupo = "antes";
    struct Caso {
        const char* nome;
        const char* json;
        bool falha;
        Config esperado;
    } casos[] = {
        {"só algumas chaves: o resto fica", R"({"numero_acesso":"987654321","equipamento_id":-5})", false,
         [&] { auto c = base; c.NumeroAcesso = "987654321"; c.EquipamentoID = -5; return c; }()},
        {"chaves a mais são ignoradas", R"({"grupo":"novo","extra":{"a":[1,2]},"versao":3})", false,
         [&] { auto c = base; c.Grupo = "novo"; return c; }()},
        {"sem token carrega", R"({"servidor":"https://x"})", false,
         [&] { auto c = base; c.Servidor = "https://x"; return c; }()},
        {"null deixa o campo como estava", R"({"grupo":null})", false, base},
        {"id máximo de 64 bits", R"({"equipamento_id":9223372036854775807})", false,
         [&] { auto c = base; c.EquipamentoID = 9223372036854775807LL; return c; }()},
        {"token em base64", R"({"token":"c2VncmVkbw=="})", false,
         [&] { auto c = base; c.Token = "segredo"; return c; }()},
        {"token que não decodifica fica vazio", R"({"token":"@@@"})", false, base},
        {"texto onde cabe número", R"({"equipamento_id":"12"})", true, base},
        {"número onde cabe texto", R"({"servidor":5})", true, base},
        {"fração no id", R"({"equipamento_id":1.5})", true, base},
        {"id além de 64 bits", R"({"equipamento_id":9223372036854775808})", true, base},
        {"lista em vez de objeto", R"([1,2])", true, base},
        {"JSON inválido", R"({"servidor": )", true, base},
        {"vazio", "", true, base},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Config cfg = base;
        cfg.Token = "";
        const Erro e = decodificarConfig(c.json, cfg);
        // An Erro converts to true only when it holds an error.
        EXPECT_EQ(static_cast<bool>(e), c.falha) << e.mensagem();
        EXPECT_EQ(cfg, c.esperado);
        if (e) {
            EXPECT_TRUE(e.mensagem().starts_with("config.json: ")) << e.mensagem();
        }
    }
}

// The data folder is the nested path a/b/ondaro, which does not exist yet, so the first save must
// create its parents. The members are initialised in declaration order: temp, then dados built
// from it, then var.
class ConfigEmDisco : public ::testing::Test {
protected:
    void SetUp() override { configAtual() = Config{}; }
    void TearDown() override { configAtual() = Config{}; }

    teste::PastaTemp temp;
    std::string dados = temp / "a/b/ondaro";
    teste::Variavel var{"VX_AGENTE_DIR", dados};
};

TEST_F(ConfigEmDisco, IdaEVoltaCriaPastaEArquivoPrivados) {
    // The umask is fixed so the expected parent mode is predictable. It is restored before any
    // assertion can return early.
    const mode_t antes = ::umask(022);
    configAtual() = exemplo();
    const Erro e = salvarConfig();
    ::umask(antes);
    ASSERT_FALSE(e) << e.mensagem();

    // The data folder gets 0711 and config.json 0600 whatever the umask, while the parent "a" gets
    // the 0755 that umask 022 gives.
    EXPECT_EQ(modo(dados), 0711u);
    EXPECT_EQ(modo(temp / "a"), 0755u);
    EXPECT_EQ(modo(caminhoConfig()), 0600u);
    EXPECT_EQ(lerTudo(caminhoConfig()).back(), '}');
    // Only config.json: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dados), fs::directory_iterator()), 1);

    // The value is cleared before loading, so the equality check can only pass if the data came
    // from the file.
    configAtual() = Config{};
    ASSERT_FALSE(carregarConfig());
    EXPECT_EQ(configAtual(), exemplo());

    // Saving again replaces the file whole and keeps its mode.
    configAtual().NumeroAcesso = "111222333";
    ASSERT_FALSE(salvarConfig());
    EXPECT_NE(lerTudo(caminhoConfig()).find("\"111222333\""), std::string::npos);
    EXPECT_EQ(modo(caminhoConfig()), 0600u);
}

// With no file, loading fails with "agente não registrado (...)" naming config.json, and the value
// in memory is left untouched.
TEST_F(ConfigEmDisco, SemArquivoOAgenteNaoEstaRegistrado) {
    configAtual().Grupo = "intocado";
    Erro e = carregarConfig();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.mensagem().starts_with("agente não registrado (")) << e.mensagem();
    EXPECT_NE(e.mensagem().find("config.json"), std::string::npos) << e.mensagem();
    EXPECT_EQ(e.mensagem().back(), ')');
    EXPECT_EQ(configAtual().Grupo, "intocado");
}

// real.json holds a different server, so following a link would leave a non-empty Servidor after
// loading.
TEST_F(ConfigEmDisco, LinkEPastaDeOutrosSaoRecusados) {
    ASSERT_FALSE(salvarConfig());
    const std::string real = temp / "real.json";
    gravar(real, R"({"servidor":"https://atacante"})");

    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        const char* trecho;
    } casos[] = {
        {"config.json é um link",
         [&] { fs::remove(caminhoConfig()); fs::create_symlink(real, caminhoConfig()); }, "é um link"},
        {"pasta que outros podem alterar", [&] { fs::permissions(dados, fs::perms(0777)); },
         "pode ser alterada por outros usuários"},
        {"pasta alterável pelo grupo", [&] { fs::permissions(dados, fs::perms(0731)); },
         "pode ser alterada por outros usuários"},
        {"pasta de dados é um link",
         [&] {
             fs::rename(dados, temp / "outra");
             fs::create_directory_symlink(temp / "outra", dados);
         },
         "é um link"},
    };
    // Each case starts over: it removes the folder and any renamed "outra", saves a valid config,
    // and only then applies its change.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::remove_all(dados);
        fs::remove_all(temp / "outra");
        ASSERT_FALSE(salvarConfig());
        c.preparar();
        configAtual() = Config{};
        const Erro carregar = carregarConfig();
        EXPECT_NE(carregar.mensagem().find(c.trecho), std::string::npos) << carregar.mensagem();
        EXPECT_EQ(configAtual().Servidor, "");
        // Only the folder cases also check that saving is refused.
        if (std::string(c.nome).starts_with("pasta")) {
            const Erro salvar = salvarConfig();
            EXPECT_NE(salvar.mensagem().find(c.trecho), std::string::npos) << salvar.mensagem();
        }
    }
}

TEST_F(ConfigEmDisco, PastaDeOutroUsuarioERecusada) {
    // Giving a folder to another uid takes root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    ASSERT_FALSE(salvarConfig());
    ASSERT_EQ(::chown(dados.c_str(), 65534, 65534), 0);
    const Erro e = carregarConfig();
    EXPECT_NE(e.mensagem().find("pertence a outro usuário"), std::string::npos) << e.mensagem();
    // The save must also fail, which returns a true Erro.
    EXPECT_TRUE(salvarConfig());
}

}  // namespace
