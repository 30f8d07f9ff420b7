/*
 * Tests the command-line agent: time formatting and parsing, query-string encoding, the registrar
 * flag parser and its help text, and the principal entry point run end to end. The Comandos
 * fixture places the data folder in a private temporary directory and sets the user and domain
 * variables. Its dialog boxes are answered by a scripted backend that logs each box as one JSON
 * line in caixas.log. rodar captures standard output and error around principal. TearDown resets
 * the global configuration and the box backend, so one test's state does not reach the next.
 */
#include "ambiente_teste.h"
#include "caixa_casos.h"

#include "ajustes.h"
#include "cli.h"
#include "config.h"
#include "so.h"
#include "so_posix.h"
#include "tempo.h"

#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

using teste::lrm;
using teste::modo;

// rfc3339Utc drops sub-second parts and handles instants before the epoch. rfc3339Local renders
// 86400 seconds (one day after the epoch) with each zone's offset. For example, BRT3 is three
// hours behind, so the hour is 21 on the previous day with -03:00, and NPT-5:45 gives +05:45.
// Every local text must parse back to the same instant.
TEST(Tempo, Rfc3339UtcELocal) {
    EXPECT_EQ(rfc3339Utc(Instante(1700000000s)), "2023-11-14T22:13:20Z");
    EXPECT_EQ(rfc3339Utc(Instante(1700000000s + 999ms)), "2023-11-14T22:13:20Z") << "whole seconds";
    EXPECT_EQ(rfc3339Utc(Instante(-1s)), "1969-12-31T23:59:59Z");
    struct Caso {
        const char* tz;
        const char* texto;
    } casos[] = {
        {"UTC0", "1970-01-02T00:00:00+00:00"},
        {"BRT3", "1970-01-01T21:00:00-03:00"},
        {"NPT-5:45", "1970-01-02T05:45:00+05:45"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tz);
        // TZ is set only for this iteration. tzset makes the C library reread it, and the call
        // after the loop rereads it once the loop's variables are gone.
        teste::Variavel tz("TZ", c.tz);
        ::tzset();
        const std::string t = rfc3339Local(86400);
        EXPECT_EQ(t, c.texto);
        EXPECT_EQ(lerRfc3339(t), Instante(86400s)) << "reads back as the same instant";
    }
    ::tzset();
}

// Letters, digits and - _ . ~ pass through unchanged, and a space becomes +. Every other byte,
// including each byte of a UTF-8 character and a newline, becomes %XX in uppercase hex. An empty
// input stays empty.
TEST(Cli, CodificacaoDaConsulta) {
    struct Caso {
        const char* de;
        const char* para;
    } casos[] = {
        {"", ""},
        {"Olá! a b", "Ol%C3%A1%21+a+b"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"%+/&=?#", "%25%2B%2F%26%3D%3F%23"},
        {"ç\n", "%C3%A7%0A"},
    };
    for (const auto& c : casos) EXPECT_EQ(codificarConsulta(c.de), c.para) << c.de;
}

// Cases cover one- and two-dash flags, and name=value where any further = stays in the value. They
// also cover a switch with an optional boolean value, parsing that stops at the first non-flag
// argument or after --, and a value that starts with -. Three dashes are malformed, and error
// messages must match exactly.
TEST(Cli, FlagsDeRegistrar) {
    struct Caso {
        const char* nome;
        std::vector<std::string> args;
        const char* erro;  // "" when it parses
        FlagsRegistrar flags;
    } casos[] = {
        {"valores separados", {"-servidor", "https://s", "-codigo", "AB12"}, "", {"https://s", "AB12", "", false}},
        {"com = e dois traços", {"--servidor=https://s=1", "-talvoren=C:\\P\\t.exe", "-silencioso"}, "",
         {"https://s=1", "", "C:\\P\\t.exe", true}},
        {"silencioso=false", {"-silencioso=false"}, "", {"", "", "", false}},
        {"silencioso=1", {"-silencioso=1"}, "", {"", "", "", true}},
        {"para no primeiro que não é flag", {"-servidor", "https://s", "sobra", "-codigo", "X"}, "",
         {"https://s", "", "", false}},
        {"para depois de --", {"--", "-servidor", "https://s"}, "", {}},
        {"valor que começa com -", {"-codigo", "-x"}, "", {"", "-x", "", false}},
        {"desconhecida", {"-porta", "1"}, "flag desconhecida: -porta", {}},
        {"sem valor", {"-servidor"}, "a flag precisa de um valor: -servidor", {}},
        {"switch com valor inválido", {"-silencioso=talvez"},
         "valor inválido \"talvez\" para a flag -silencioso", {}},
        {"três traços", {"---servidor=x"}, "flag malformada: ---servidor=x", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        FlagsRegistrar f;
        const Erro e = lerFlagsRegistrar(c.args, f);
        EXPECT_EQ(e.mensagem(), c.erro);
        // When an error is expected, the flags are not compared, because that case's expected
        // flags are left at their defaults.
        if (*c.erro) continue;
        EXPECT_EQ(f.servidor, c.flags.servidor);
        EXPECT_EQ(f.codigo, c.flags.codigo);
        EXPECT_EQ(f.talvoren, c.flags.talvoren);
        EXPECT_EQ(f.silencioso, c.flags.silencioso);
    }
    // Each flag is indented two spaces and followed by its placeholder, then comes a tab-indented
    // description. A switch has no placeholder.
    EXPECT_EQ(listaFlagsRegistrar(),
              "flags de registrar:\n"
              "  -servidor URL\n    \tURL do servidor Ondaro (https://...)\n"
              "  -codigo CODIGO\n    \tcódigo de ativação do grupo (opcional)\n"
              "  -talvoren CAMINHO\n    \tcaminho do executável do cliente remoto (opcional)\n"
              "  -silencioso\n    \tnão mostrar janela com o número\n");
}

// Exit status and captured standard output and error from one principal run.
struct Saida {
    int status;
    std::string out, err;
};

// The commands in a private data folder, boxes answered by the scripted backend.
class Comandos : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(raiz.str().c_str(), 0700);
        // Where the scripted backend keeps its "caixas.log".
        ASSERT_FALSE(criarPastaDados());
        // Unless a test changes it, every box question is answered "sim".
        respostas("sim");
    }
    void TearDown() override {
        // Clears the global configuration and the answer variable. The box backend is then chosen
        // again without that variable.
        configAtual() = Config{};
        respostasVar.reset();
        so::posix::escolherCaixas();
    }
    void respostas(const char* r) {
        // emplace replaces any previous answers. escolherCaixas is called after each change so the
        // new answers take effect.
        respostasVar.emplace("VX_AGENTE_RESPOSTAS", r);
        so::posix::escolherCaixas();
    }
    // Runs principal in the same process. The gtest captures start before the call and are read
    // right after it.
    Saida rodar(const std::vector<std::string>& args) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = principal(args);
        Saida s{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
        return s;
    }
    std::vector<Json> caixas() const {
        // Reads every box logged so far, one JSON object per line. If the log is missing, the list
        // is empty.
        std::ifstream f(raiz / "dados/caixas.log");
        std::vector<Json> v;
        std::string l;
        while (std::getline(f, l)) v.push_back(Json::parse(l));
        return v;
    }

    teste::PastaTemp raiz;
    // The data folder sits under the private root. The user and domain variables make the request
    // file contents predictable.
    teste::Variavel dir{"VX_AGENTE_DIR", raiz / "dados"};
    teste::Variavel usuario{"VX_AGENTE_USUARIO", "maria"};
    teste::Variavel dominio{"USERDOMAIN", "ESCRITORIO"};
    teste::Variavel nome{"USERNAME", "maria"};
    std::optional<teste::Variavel> respostasVar;
};

// Without a configuration, commands that need registration exit with 1 and usage errors exit with
// 2. numero and suporte show a box saying the agent is not installed, while status writes to
// standard output. No case may create config.json.
TEST_F(Comandos, SemRegistro) {
    // lrm starts each paragraph of box text.
    const std::string faltando =
        lrm + "O Ondaro ainda não foi instalado corretamente neste computador.\n\n" + lrm + std::string(linhaContato);
    struct Caso {
        const char* nome;
        std::vector<std::string> args;
        int status;
        std::string out;        // exact, or the start when `inicioOut`
        bool inicioOut;
        const char* err;        // contained in standard error
        const char* caixa;      // the last box's text, if one is expected
    } casos[] = {
        {"sem comando", {}, 2, std::string(linhaUso) + "\n", false, "", nullptr},
        {"comando desconhecido", {"ajuda", "-x"}, 2, "comando desconhecido: ajuda\n", false, "", nullptr},
        {"status", {"status"}, 1, "agente não registrado (", true, "", nullptr},
        {"numero", {"numero"}, 1, "", false, "", faltando.c_str()},
        {"suporte", {"suporte", "mais", "coisas"}, 1, "", false, "", faltando.c_str()},
        {"registrar sem servidor", {"registrar"}, 1, "", false, "informe -servidor", nullptr},
        {"flag desconhecida", {"registrar", "-porta", "1"}, 2, "", false,
         "flag desconhecida: -porta\nflags de registrar:\n  -servidor URL\n", nullptr},
        {"flag sem valor", {"registrar", "-codigo"}, 2, "", false, "a flag precisa de um valor: -codigo", nullptr},
        {"http fora do loopback", {"registrar", "-servidor", "http://suporte.example"}, 1, "", false,
         "o servidor precisa usar https://", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Boxes are counted before each run, so each case checks only the box it adds.
        const std::size_t antes = caixas().size();
        const Saida s = rodar(c.args);
        EXPECT_EQ(s.status, c.status);
        if (c.inicioOut) {
            EXPECT_TRUE(s.out.starts_with(c.out)) << s.out;
        } else {
            EXPECT_EQ(s.out, c.out);
        }
        // An empty expected err matches any output, because find of an empty string returns 0.
        EXPECT_NE(s.err.find(c.err), std::string::npos) << s.err;
        const auto cx = caixas();
        if (c.caixa) {
            ASSERT_EQ(cx.size(), antes + 1);
            EXPECT_EQ(cx.back()["titulo"], lrm + "Ondaro");
            EXPECT_EQ(cx.back()["texto"], c.caixa);
        } else {
            EXPECT_EQ(cx.size(), antes);
        }
    }
    EXPECT_FALSE(fs::exists(raiz / "dados/config.json"));
}

TEST_F(Comandos, ExecutarComPastaDeOutrosSai1) {
    // A data folder with mode 0777 must be refused with exit 1 before the agent writes anything,
    // including its log.
    fs::create_directories(raiz / "aberta");
    ::chmod((raiz / "aberta").c_str(), 0777);
    teste::Variavel aberta("VX_AGENTE_DIR", raiz / "aberta");
    const Saida s = rodar({"executar"});
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("pode ser alterada por outros usuários"), std::string::npos) << s.err;
    EXPECT_FALSE(fs::exists(raiz / "aberta/agente.log"));
}

// Runs revogar three ways. With the request folder missing, it asks, then shows a failure box.
// Answered no, it writes nothing. Answered yes, it writes the request file. Extra arguments are
// ignored.
TEST_F(Comandos, Revogar) {
    const std::string arquivo = raiz / "dados/pedidos/revogar.txt";
    // Without the request folder the request cannot be filed.
    Saida s = rodar({"revogar"});
    EXPECT_EQ(s.status, 1);
    // Two boxes are logged: the yes/no question first, then the failure message.
    ASSERT_EQ(caixas().size(), 2u);
    EXPECT_EQ(caixas()[0]["tipo"], "caixa_pergunta");
    EXPECT_EQ(caixas()[0]["titulo"], lrm + "Ondaro");
    EXPECT_EQ(caixas()[0]["texto"],
              lrm + "Deseja CANCELAR o acesso contínuo da Vexmora a este computador?\n\n" + lrm +
                  "Depois disso, cada novo atendimento precisará da sua autorização.");
    const std::string falha = caixas()[1]["texto"];
    EXPECT_TRUE(falha.starts_with(lrm + "Não foi possível registrar o pedido: ")) << falha;
    EXPECT_TRUE(falha.ends_with("\n\n" + lrm + std::string(linhaContato))) << falha;

    // "pedidos" exists (enrolment made it); no configuration is needed.
    ASSERT_FALSE(so::criarPasta(pastaPedidos(), so::Acesso::pedidos));
    respostas("nao");
    s = rodar({"revogar"});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "");
    EXPECT_FALSE(fs::exists(arquivo)) << "answered no: nothing written";
    EXPECT_EQ(caixas().size(), 3u);

    respostas("sim");
    // umask 022 would remove group and other write bits, so the 0666 check below shows the mode is
    // set explicitly. The old mask is restored right after the run.
    const mode_t mascara = ::umask(022);
    // Taken before the run, in whole seconds, so the written time can be checked as no earlier
    // than this.
    const std::time_t antes = std::time(nullptr);
    s = rodar({"revogar", "extra"});
    ::umask(mascara);
    EXPECT_EQ(s.status, 0);
    const std::string conteudo = teste::lerTudo(arquivo);
    const auto lf = conteudo.find('\n');
    ASSERT_NE(lf, std::string::npos);
    EXPECT_EQ(conteudo.substr(0, lf), "ESCRITORIO\\maria");
    const std::string quando = conteudo.substr(lf + 1);
    // Formatting the parsed time again in local form must give the same text. So the time is local
    // RFC 3339 with an offset and has no trailing newline.
    EXPECT_EQ(quando, rfc3339Local(std::chrono::system_clock::to_time_t(*lerRfc3339(quando))));
    EXPECT_GE(*lerRfc3339(quando), Instante(std::chrono::seconds(antes)));
    EXPECT_EQ(modo(arquivo), 0666) << "every user may write it, whatever the umask";
    EXPECT_EQ(caixas().back()["texto"],
              lrm + "Pedido registrado. O acesso contínuo será cancelado em alguns segundos e você receberá a "
                    "confirmação na tela.");
}

// Registers against a fake support server over plain HTTP, which VX_PERMITIR_HTTP allows. It then
// runs status, numero and suporte. Trailing slashes on the server URL are dropped before saving,
// words after the flags are ignored, and -silencioso shows no box.
TEST_F(Comandos, RegistradoStatusNumeroESuporte) {
    teste::Variavel permitir("VX_PERMITIR_HTTP", "1");
    fake_suporte::Servidor servidor;
    servidor.start();
    const std::int64_t grupo = servidor.criarGrupo("Padaria Central");

    Saida s = rodar({"registrar", "-servidor", servidor.base() + "///", "-codigo", servidor.codigoAtivacao(grupo),
                     "-silencioso", "sobra"});
    ASSERT_EQ(s.status, 0) << s.err;
    const Config cfg = configAtual();
    const std::string fmt = formatarNumero(cfg.NumeroAcesso);
    ASSERT_EQ(cfg.NumeroAcesso.size(), 9u);
    EXPECT_EQ(s.out, "Registrado. Número de acesso: " + fmt + "\n");
    EXPECT_EQ(Json::parse(teste::lerTudo(caminhoConfig()))["servidor"], servidor.base()) << "no trailing /";
    EXPECT_TRUE(caixas().empty()) << "silent";
    configAtual() = Config{};

    // The status text lists server, formatted number, group, equipment number and version, each on
    // its own line.
    const std::string status = "Servidor: " + servidor.base() + "\nNúmero de acesso: " + fmt +
                               "\nGrupo: Padaria Central\nEquipamento nº " + std::to_string(cfg.EquipamentoID) +
                               "\nVersão 0.7.0\n";
    struct Caso {
        const char* nome;
        std::vector<std::string> args;
        std::string out;
        std::optional<Json> caixa;
    } casos[] = {
        {"status", {"status"}, status, std::nullopt},
        {"status ignora o resto", {"status", "-v", "x"}, status, std::nullopt},
        {"numero", {"numero"}, fmt + "\n",
         Json{{"tipo", "caixa"},
              {"titulo", lrm + "Ondaro – número de acesso"},
              {"texto", lrm + "Seu número de acesso é:\n\n" + lrm + "        " + fmt + "\n\n" + lrm +
                            "Informe este número ao técnico da " + std::string(linhaContato) + "."}}},
        {"suporte", {"suporte"}, "",
         Json{{"tipo", "url"},
              {"url", std::string(linkSuporte) +
                          "Ol%C3%A1%21+Preciso+de+suporte.+Meu+n%C3%BAmero+de+acesso+Ondaro+%C3%A9+" +
                          codificarConsulta(fmt)}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::size_t antes = caixas().size();
        s = rodar(c.args);
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, c.out);
        const auto cx = caixas();
        // Only numero and suporte add a box; status adds none.
        ASSERT_EQ(cx.size(), antes + (c.caixa ? 1 : 0));
        if (c.caixa) {
            // Only the keys in the expected box are compared, so extra logged fields are allowed.
            for (const auto& [k, v] : c.caixa->items()) EXPECT_EQ(cx.back()[k], v) << k;
        }
    }

    // "numero" shows the file's content less the white space around it.
    std::ofstream(caminhoNumero(), std::ios::binary) << "  12 34\t\r\n";
    s = rodar({"numero"});
    EXPECT_EQ(s.out, "12 34\n");
}

}  // namespace
