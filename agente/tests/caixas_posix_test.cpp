/*
 * Tests the POSIX box layer in its scripted mode. VX_AGENTE_RESPOSTAS supplies answers in order,
 * and each box is appended as one JSON line to caixas.log in the data folder. The tests check how
 * titles and texts are recorded: each line starts with lrm, and control characters become visible
 * marks. The Zenity fixture puts a recording zenity first on PATH instead, to check that box text
 * reaches it only through standard input. so::posix::escolherCaixas is called again after every
 * change to these variables, in setup and teardown alike. Two standalone tests cover choosing the
 * active user from a utmp file and forming the current user's name.
 */
#include "ambiente_teste.h"
#include "caixa_casos.h"

#include "sessao.h"
#include "so.h"
#include "so_posix.h"
#include "tarefas.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;
using teste::lrm;

std::vector<json> lerCaixas(const std::string& caminho) {
    std::ifstream f(caminho);
    std::vector<json> v;
    std::string l;
    while (std::getline(f, l)) v.push_back(json::parse(l));  // every line must parse
    return v;
}

// The variables are optional so that preparar can replace them; emplace first destroys the old
// Variavel, which restores the earlier value, and then sets the new one.
class Roteiro : public ::testing::Test {
protected:
    void preparar(const char* respostas, std::optional<std::string> usuario) {
        resp_.emplace("VX_AGENTE_RESPOSTAS", respostas);
        // A nullopt user unsets VX_AGENTE_USUARIO rather than setting it empty.
        usr_.emplace("VX_AGENTE_USUARIO", usuario);
        so::posix::escolherCaixas();
    }
    // Both variables are restored before escolherCaixas runs again, so the next test does not
    // inherit the scripted mode.
    void TearDown() override {
        resp_.reset();
        usr_.reset();
        so::posix::escolherCaixas();
    }

    teste::PastaTemp temp;
    teste::Variavel dir{"VX_AGENTE_DIR", temp.str()};
    std::optional<teste::Variavel> resp_, usr_;
};

TEST_F(Roteiro, UmaRespostaPorPerguntaEAUltimaSeRepete) {
    // Four answers for five questions: the fifth question reuses the last answer, "falha".
    preparar("sim,nao,timeout,falha", "maria");
    const char* esperados[] = {"maria", "maria", "maria (sem resposta)", "maria (falha ao exibir a janela)",
                               "maria (falha ao exibir a janela)"};
    const bool sims[] = {true, false, false, false, false};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Resposta r = perguntar("Ondaro – pedido de atendimento", "Pode?");
        EXPECT_EQ(r.sim, sims[i]);
        EXPECT_EQ(r.quem, esperados[i]);
    }
    // A 12-byte text with a zero in the middle, kept whole by building the string with an explicit
    // size.
    notificar("Ondaro", std::string("antes\0depois", 12));
    so::caixaMensagem("Ondaro", "Seu número de acesso é:");
    so::abrirURL("https://chat.exemplo/?texto=Ol%C3%A1");

    const auto linhas = lerCaixas(temp / "caixas.log");
    // Eight lines: five questions, then the notification, the plain box and the URL.
    ASSERT_EQ(linhas.size(), 8u);
    const int codigos[] = {6, 7, 32000, 0, 0};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(linhas[i]["tipo"], "sessao");
        EXPECT_EQ(linhas[i]["titulo"], lrm + "Ondaro – pedido de atendimento");
        EXPECT_EQ(linhas[i]["texto"], lrm + "Pode?");
        EXPECT_EQ(linhas[i]["estilo"], 0x00011124);
        EXPECT_EQ(linhas[i]["limite"], 120);
        EXPECT_EQ(linhas[i]["esperar"], true);
        EXPECT_EQ(linhas[i]["resposta"], codigos[i]);
        // Only the first three questions count as sent, the ones whose answer was yes, no or
        // timeout.
        EXPECT_EQ(linhas[i]["enviada"], i < 3);
    }
    EXPECT_EQ(linhas[5]["estilo"], 0x00011040);
    EXPECT_EQ(linhas[5]["esperar"], false);
    EXPECT_EQ(linhas[5]["texto"], lrm + "antes␀depois");  // a zero character hides nothing
    EXPECT_EQ(linhas[6], (json{{"tipo", "caixa"},
                               {"titulo", lrm + "Ondaro"},
                               {"texto", lrm + "Seu número de acesso é:"},
                               {"estilo", 0x00010040}}));
    EXPECT_EQ(linhas[7], (json{{"tipo", "url"}, {"url", "https://chat.exemplo/?texto=Ol%C3%A1"}}));
}

TEST_F(Roteiro, OScriptComZeroMostraALinhaEscondida) {
    preparar("sim", "maria");
    Pedido p;
    p.Tecnico = "Ana";
    p.Script = "Inofensivo";
    // 32 bytes, so the zero and the line after it are part of the script.
    const std::string script("echo harmless\0\ntouch $HOME/pwned", 32);
    EXPECT_TRUE(perguntar("Ondaro – autorização", textoAutorizacao(script, p)).sim);
    // The title is 6 bytes and the text 10, both counted to keep their zero characters, the
    // escape, DEL, the two-byte C1 character and the CR.
    so::caixaMensagem(std::string("t\x1b[8m\0", 6), std::string("a\0b\x7f\xc2\x85\tc\r\n", 10));
    EXPECT_TRUE(so::caixaPergunta("Ondaro", std::string("Cancelar?\0 não", 15)));

    const auto linhas = lerCaixas(temp / "caixas.log");
    ASSERT_EQ(linhas.size(), 3u);
    const std::string mostrado = linhas[0]["texto"];
    EXPECT_NE(mostrado.find("echo harmless␀\n" + lrm + "touch $HOME/pwned\n"), std::string::npos) << mostrado;
    EXPECT_EQ(linhas[1]["titulo"], lrm + "t␛[8m␀");
    // The C1 character shows as the replacement mark, the tab stays, the CR is marked and the
    // final line feed stays a line break.
    EXPECT_EQ(linhas[1]["texto"], lrm + "a␀b␡�\tc␍\n");
    EXPECT_EQ(linhas[2]["texto"], lrm + "Cancelar?␀ não");
}

// What the box on the console's desktop shows of a consent text and its title.
TEST_F(Roteiro, ConsentimentoComoACaixaMostra) {
    preparar("sim", "maria");
    const auto casos = teste::casosCaixa();
    // Every case is answered yes, so caixas.log holds one line per case in the same order.
    for (const auto& c : casos) EXPECT_TRUE(perguntar(c.titulo, textoAutorizacao(c.script, c.pedido)).sim);
    const auto linhas = lerCaixas(temp / "caixas.log");
    ASSERT_EQ(linhas.size(), casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].nome);
        EXPECT_EQ(linhas[i]["titulo"], casos[i].tituloMostrado);
        EXPECT_EQ(linhas[i]["texto"], casos[i].mostrado);
    }
}

TEST_F(Roteiro, CaixaPerguntaConsomeResposta) {
    // With the user set empty, caixaPergunta still asks and records, unlike perguntar in the test
    // below.
    preparar("sim,nao", "");
    EXPECT_TRUE(so::caixaPergunta("Ondaro", "Deseja CANCELAR o acesso contínuo?"));
    EXPECT_FALSE(so::caixaPergunta("Ondaro", "de novo"));
    const auto linhas = lerCaixas(temp / "caixas.log");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0]["tipo"], "caixa_pergunta");
    EXPECT_EQ(linhas[0]["resposta"], true);
    EXPECT_EQ(linhas[1]["resposta"], false);
}

TEST_F(Roteiro, SemUsuarioNadaEPerguntado) {
    // Both an empty and an unset user mean no console session: perguntar answers no, notificar
    // shows nothing, and no log file is created.
    for (std::optional<std::string> usuario : {std::optional<std::string>(""), std::optional<std::string>()}) {
        preparar("sim", usuario);
        EXPECT_EQ(so::usuarioLogado(), "");
        EXPECT_EQ(so::sessaoConsole(), so::semSessao);
        const Resposta r = perguntar("t", "x");
        EXPECT_FALSE(r.sim);
        EXPECT_EQ(r.quem, "(nenhum usuário conectado)");
        notificar("t", "x");
    }
    EXPECT_FALSE(std::filesystem::exists(temp / "caixas.log"));
}

// zenity on a display, stood in for by a program that records its arguments and its input and
// answers with the exit status in "status" beside it.
class Zenity : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string programa = temp / "zenity";
        std::ofstream(programa) << "#!/bin/sh\n"
                                   "d=$(dirname \"$0\")\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$d/argv\"\n"
                                   "cat >> \"$d/entrada\"\n"
                                   "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n";
        ::chmod(programa.c_str(), 0755);
        // The members have already set PATH, DISPLAY and the unset VX_AGENTE_RESPOSTAS before
        // SetUp, so the choice made here sees them.
        so::posix::escolherCaixas();
    }
    void TearDown() override {
        display_.reset();
        so::posix::escolherCaixas();
    }

    teste::PastaTemp temp;
    teste::Variavel dir{"VX_AGENTE_DIR", temp / "dados"};
    teste::Variavel resp{"VX_AGENTE_RESPOSTAS", std::nullopt};
    teste::Variavel path{"PATH", temp.str() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    // Kept optional so TearDown can remove DISPLAY before choosing again.
    std::optional<teste::Variavel> display_{std::in_place, "DISPLAY", ":99"};
};

TEST_F(Zenity, OTextoDaCaixaVaiPelaEntradaNuncaPelosArgumentos) {
    const std::string texto = "Comandos:\n$senha = 'segredo-do-script'\n[...]";
    EXPECT_TRUE(so::caixaPergunta("Ondaro", texto));
    std::ofstream(temp / "status") << "1";
    EXPECT_FALSE(so::caixaPergunta("Ondaro", "de novo"));
    so::caixaMensagem("Ondaro – número de acesso", "Seu número de acesso é:\n\n        123 456 789");

    const std::string argv = teste::lerTudo(temp / "argv");
    // Neither the script's secret nor the access number may appear among the arguments.
    EXPECT_EQ(argv.find("segredo"), std::string::npos) << argv;
    EXPECT_EQ(argv.find("123 456 789"), std::string::npos) << argv;
    EXPECT_NE(argv.find("--title=" + lrm + "Ondaro\n"), std::string::npos) << argv;
    EXPECT_NE(argv.find("--ok-label=Sim\n--cancel-label=Não\n"), std::string::npos) << argv;
    // Each line set left to right.
    EXPECT_EQ(teste::lerTudo(temp / "entrada"), lrm + "Comandos:\n" + lrm + "$senha = 'segredo-do-script'\n" + lrm +
                                                    "[...]" + lrm + "de novo" + lrm + "Seu número de acesso é:\n\n" +
                                                    lrm + "        123 456 789");
}

TEST(RegistrosDeLogin, OUsuarioLocalMaisRecente) {
    teste::PastaTemp t;
    // Each record is the raw bytes of one utmp struct, so a file is just these records back to
    // back. A name as long as ut_user is copied without a terminating zero.
    auto registro = [](short tipo, const char* usuario, const char* host, int segundos) {
        struct utmp u;
        std::memset(&u, 0, sizeof u);
        u.ut_type = tipo;
        std::memcpy(u.ut_user, usuario, std::min(std::strlen(usuario), sizeof u.ut_user));
        std::memcpy(u.ut_host, host, std::min(std::strlen(host), sizeof u.ut_host));
        u.ut_tv.tv_sec = segundos;
        return std::string(reinterpret_cast<const char*>(&u), sizeof u);
    };
    struct Caso {
        const char* nome;
        std::string conteudo;
        const char* esperado;
    } casos[] = {
        {"o local mais novo vence; remoto e encerrado não contam",
         registro(LOGIN_PROCESS, "LOGIN", "", 900) + registro(USER_PROCESS, "ana", "", 100) +
             registro(USER_PROCESS, "remoto", "10.0.0.5", 300) + registro(USER_PROCESS, "bruno", ":0", 200) +
             registro(DEAD_PROCESS, "morto", "", 400),
         "bruno"},
        {"só remoto", registro(USER_PROCESS, "remoto", "host.exemplo", 1), ""},
        {"nome de 32 bytes sem zero", registro(USER_PROCESS, "u2345678901234567890123456789012", "", 1),
         "u2345678901234567890123456789012"},
        {"registro cortado é ignorado", registro(USER_PROCESS, "ana", "", 1).substr(0, 100), ""},
        {"vazio", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The file is truncated for every case so records from the previous case do not remain.
        std::ofstream(t / "utmp", std::ios::binary | std::ios::trunc) << c.conteudo;
        EXPECT_EQ(so::posix::usuarioAtivo(t / "utmp"), c.esperado);
    }
    // A missing file gives an empty name, the same as an empty one.
    EXPECT_EQ(so::posix::usuarioAtivo(t / "nao_existe"), "");
}

TEST(UsuarioAtual, DominioEUsuario) {
    {
        teste::Variavel d("USERDOMAIN", "EMPRESA");
        teste::Variavel u("USERNAME", "maria");
        // With both variables set, the result is the domain, a backslash and the user name.
        EXPECT_EQ(so::usuarioAtual(), "EMPRESA\\maria");
    }
    {
        teste::Variavel d("USERDOMAIN", std::nullopt);
        teste::Variavel u("USERNAME", std::nullopt);
        const std::string r = so::usuarioAtual();
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // Without the variables, the host name takes the domain's place before the backslash.
        EXPECT_EQ(r.substr(0, r.find('\\')), host);
        EXPECT_GT(r.size(), r.find('\\') + 1) << r;  // the login name follows
    }
}

}  // namespace
