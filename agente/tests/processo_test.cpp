#include "ambiente_teste.h"
#include "processo_casos.h"

#include "so.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

TEST(Processo, SaidaNormalNaoMataNadaENaoEsperaONeto) {
    const auto inicio = Relogio::now();
    // The grandchild keeps the pipe open: the wait stops soon after the child's own exit.
    const auto r = sh("sleep 30 & echo $!", 20s);
    EXPECT_LT(Relogio::now() - inicio, 10s);
    EXPECT_FALSE(r.tempoEsgotado);
    EXPECT_EQ(r.status, 0);
    const pid_t neto = std::stoi(r.saida);
    EXPECT_FALSE(teste::processoEncerrado(neto));
    ::kill(neto, SIGKILL);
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
