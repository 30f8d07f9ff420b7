#include "ambiente_teste.h"
#include "processo_casos.h"

#include "so.h"
#include "so_posix.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

so::ResultadoProcesso sh(const std::string& script, std::chrono::milliseconds limite = 20s,
                         std::vector<std::string> env = {}, bool juntar = true) {
    so::Comando c;
    c.exe = "/bin/sh";
    c.args = {"-c", script};
    c.env = std::move(env);
    c.limite = limite;
    c.juntarErros = juntar;
    return so::rodarProcesso(c);
}

TEST(Processo, SaidaEStatus) {
    struct Caso {
        const char* nome;
        so::ResultadoProcesso r;
        int status;
        const char* saida;
    } casos[] = {
        {"as duas saídas na ordem em que chegam",
         sh("echo a; echo b >&2; printf c; echo d >&2; echo e"), 0, "a\nb\ncd\ne\n"},
        {"status diferente de zero", sh("echo antes; exit 3"), 3, "antes\n"},
        {"só a saída padrão", sh("echo fora; echo erro >&2", 20s, {}, false), 0, "fora\n"},
        {"sem entrada", sh("cat; echo fim"), 0, "fim\n"},
        {"ambiente extra vence o do agente", sh("echo \"$HOME|$OD_ARQUIVOS\"", 20s, {"HOME=/outra", "OD_ARQUIVOS=/x y"}),
         0, "/outra|/x y\n"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nome);
        teste::conferirTermino(c.r, c.status, c.saida);
    }
}

TEST(Processo, ArgumentosChegamSemInterpretacao) {
    so::Comando c;
    c.exe = "printf";
    c.args = {"[%s]", "senha com \"aspas\" e \\", "$HOME", ""};
    const auto r = so::rodarProcesso(c);
    EXPECT_EQ(r.saida, "[senha com \"aspas\" e \\][$HOME][]");
}

TEST(Processo, ProgramaInexistente) { teste::conferirProgramaInexistente("/nao/existe/programa"); }

TEST(Processo, PrazoMataAArvoreInteira) {
    const auto inicio = Relogio::now();
    const auto r = sh("sleep 30 & echo $!; wait", 500ms);
    EXPECT_LT(Relogio::now() - inicio, 10s);
    EXPECT_TRUE(r.tempoEsgotado);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.erro.mensagem(), "tempo limite atingido");
    const pid_t neto = std::stoi(r.saida);
    EXPECT_TRUE(teste::ate([&] { return teste::processoEncerrado(neto); }, 5s)) << "pid " << neto;
}

TEST(Processo, PrazoValeComSaidaFechadaEComSinais) {
    const auto inicio = Relogio::now();
    // The child closes its output and ignores the polite signals: only the deadline ends it.
    const auto r = sh("trap '' TERM INT HUP; exec >&- 2>&-; sleep 30", 300ms);
    EXPECT_LT(Relogio::now() - inicio, 10s);
    EXPECT_TRUE(r.tempoEsgotado);
}

TEST(Processo, PrazoMataQuemFugiuParaOutraSessao) {
    // One escapes with the output pipe, one without it and already orphaned: neither outlives the
    // deadline, whatever session or group it made for itself.
    const auto r = sh("setsid sleep 301 & echo $!; (setsid sleep 302 >/dev/null 2>&1 & echo $!); sleep 30", 2s);
    EXPECT_TRUE(r.tempoEsgotado);
    std::istringstream linhas(r.saida);
    pid_t comCanal = 0, semCanal = 0;
    linhas >> comCanal >> semCanal;
    ASSERT_GT(semCanal, 0) << r.saida;
    // Gone, not merely dying: the runner has returned only after every one was reaped.
    EXPECT_TRUE(teste::processoEncerrado(comCanal)) << "pid " << comCanal;
    EXPECT_TRUE(teste::processoEncerrado(semCanal)) << "pid " << semCanal;
    ::kill(comCanal, SIGKILL);
    ::kill(semCanal, SIGKILL);
}

TEST(Processo, SaidaNormalMataSoQuemAindaSeguraOCanalDepoisDaCarencia) {
    struct Caso {
        const char* nome;
        const char* script;
        bool encerrado;
    } casos[] = {
        {"segura o canal: morre depois da carência", "setsid sleep 30 & echo $!", true},
        {"soltou o canal: segue, e não se espera por ele", "sleep 30 >/dev/null 2>&1 & echo $!", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto inicio = Relogio::now();
        const auto r = sh(c.script, 20s);
        EXPECT_LT(Relogio::now() - inicio, 10s);
        EXPECT_FALSE(r.tempoEsgotado);
        EXPECT_EQ(r.status, 0);
        const pid_t neto = std::stoi(r.saida);
        EXPECT_EQ(teste::processoEncerrado(neto), c.encerrado) << "pid " << neto;
        ::kill(neto, SIGKILL);
    }
}

TEST(Processo, OProgramaTemOsSinaisDeUmProgramaNovo) {
    // The agent ignores SIGPIPE; a script must not: "cmd | head -1" has to end cmd.
    const auto r = sh("kill -PIPE $$; echo vivo");
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erro.mensagem(), "encerrado pelo sinal " + std::to_string(SIGPIPE));
}

TEST(Processo, OrfaosQueTerminamSaoColhidosDuranteAExecucao) {
    // Orphans re-parented to the runner that end while the script still runs must not stay
    // zombies until its end: a script that starts them in a loop would fill the process table.
    const auto r = sh("orfaos=$(for i in 1 2 3 4 5; do (sleep 0 & echo $!); done)\n"
                      "for i in $(seq 100); do\n"
                      "  n=0; for p in $orfaos; do [ -e /proc/$p ] && n=$((n + 1)); done\n"
                      "  [ $n -eq 0 ] && break; sleep 0.05\n"
                      "done; echo $n",
                      30s);
    EXPECT_EQ(r.saida, "0\n");
}

TEST(Processo, OProgramaNaoSobreviveAoAjudanteMorto) {
    // The program's parent is the runner's helper: a script that kills it must not be left
    // running, with what it started, beyond every deadline.
    const auto inicio = Relogio::now();
    const auto r = sh("sleep 300 & echo $! $$; kill -9 $PPID; sleep 300", 60s);
    EXPECT_LT(Relogio::now() - inicio, 20s);
    EXPECT_EQ(r.erro.mensagem(), "encerrado pelo sinal " + std::to_string(SIGKILL));
    std::istringstream linhas(r.saida);
    pid_t neto = 0, script = 0;
    linhas >> neto >> script;
    ASSERT_GT(script, 0) << r.saida;
    for (const pid_t pid : {neto, script}) {
        EXPECT_TRUE(teste::ate([&] { return teste::processoEncerrado(pid); }, 5s)) << "pid " << pid;
        ::kill(pid, SIGKILL);
    }
}

TEST(Processo, EntradaChegaPeloCanalENuncaPelosArgumentos) {
    const std::string texto = "segredo: " + std::string(200000, 'x') + "\nfim";
    so::Comando c;
    c.exe = "/bin/sh";
    c.args = {"-c", "wc -c; cat /proc/$$/cmdline | tr '\\0' ' '"};
    const auto r = so::posix::rodarComEntrada(c, texto);
    EXPECT_EQ(r.status, 0) << r.erro.mensagem();
    EXPECT_TRUE(r.saida.starts_with(std::to_string(texto.size()) + "\n")) << r.saida.substr(0, 80);
    EXPECT_EQ(r.saida.find("segredo"), std::string::npos);
    // A program that reads nothing neither blocks the run nor ends it with an error.
    c.args = {"-c", "exit 0"};
    EXPECT_EQ(so::posix::rodarComEntrada(c, texto).status, 0);
}

TEST(Processo, DescritoresDoAgenteNaoVazamParaOFilho) {
    teste::PastaTemp t;
    const std::string pronto = t / "pronto";
    // Another run holds its pipe while this one starts: the child must see only 0, 1 and 2.
    std::thread outra([&] { (void)sh("touch '" + pronto + "'; sleep 1", 5s); });
    ASSERT_TRUE(teste::ate([&] { return std::filesystem::exists(pronto); }, 5s));
    // No pipeline (its pipes would show up in the shell for a moment) and no exec of the last
    // command (the listing would then show its own folder): ls runs as the shell's child.
    const auto r = sh("ls /proc/$$/fd; :");
    outra.join();
    EXPECT_EQ(r.saida, "0\n1\n2\n");
}

TEST(Processo, SaidaGrandeNaoTrava) {
    const auto r = sh("head -c 3000000 /dev/zero | tr '\\0' x", 20s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.saida.size(), 3000000u);
}

TEST(Processo, SaidaAlemDoLimiteELidaEDescartada) {
    // A script that prints without end must not take the agent's memory with it; it still runs
    // to its own end, since the pipe keeps being emptied.
    const auto r = sh("head -c " + std::to_string(so::limiteSaidaProcesso + 1000000) +
                          " /dev/zero | tr '\\0' x; echo fim >&2; exit 7",
                      60s);
    teste::conferirSaidaCortada(r);
}

}  // namespace
