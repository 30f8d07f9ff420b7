/*
 * Tests the helpers around the remote-desktop client: finding its executable, caching the remote
 * ID it prints, and setting its password. Each test installs a shell script standing in for the
 * client, inside a temporary folder that ProgramFiles points to. The script appends one line per
 * run, so execucoes() counts starts, and it takes its ID and exit status from side files the tests
 * write. SetUp and TearDown reset the global configuration so that no test leaks settings into
 * another.
 */
#include "ambiente_teste.h"

#include "config.h"
#include "log.h"
#include "talvoren.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// Binary mode keeps the bytes exact, such as the CR LF written into the ID file.
void gravar(const std::string& caminho, const std::string& texto) { std::ofstream(caminho, std::ios::binary) << texto; }

// The remote-desktop program as a shell script: prints the ID from "id", records every run in
// "execucoes" and the password in "senha", and exits with the status in "status".
constexpr const char* programaFalso = R"SH(#!/bin/sh
d=$(dirname "$0")
echo "$1" >> "$d/execucoes"
case "$1" in
--get-id) cat "$d/id" 2>/dev/null ;;
--password) printf '%s' "$2" > "$d/senha"; echo "resposta do programa" ;;
esac
exit "$(cat "$d/status" 2>/dev/null || echo 0)"
)SH";

// "ProgramFiles" is a temporary folder holding "Ondaro/Ondaro.exe".
class Link : public ::testing::Test {
protected:
    void SetUp() override {
        configAtual() = Config{};
        instalar(pasta.str() + "/Ondaro", "Ondaro.exe");
    }
    void TearDown() override { configAtual() = Config{}; }

    std::string instalar(const std::string& onde, const std::string& nome) {
        fs::create_directories(onde);
        const std::string exe = onde + "/" + nome;
        // The script is then marked executable, because the code under test starts it as a program
        // through its shebang line.
        gravar(exe, programaFalso);
        ::chmod(exe.c_str(), 0755);
        return exe;
    }
    std::string arquivo(const std::string& nome) const { return pasta.str() + "/Ondaro/" + nome; }
    int execucoes() const {
        std::ifstream f(arquivo("execucoes"));
        int n = 0;
        for (std::string l; std::getline(f, l);) ++n;
        return n;
    }

    teste::PastaTemp pasta;
    teste::Variavel programFiles{"ProgramFiles", pasta.str()};
};

TEST_F(Link, CandidatosSoAbsolutosEExistentes) {
    const std::string ondaro = pasta.str() + "/Ondaro/Ondaro.exe";
    const std::string proprio = instalar(pasta.str() + "/outro", "cliente.exe");
    // Relative candidates that do exist, seen from the working folder.
    instalar(pasta.str() + "/rel/Ondaro", "Ondaro.exe");
    // The working folder is moved so that relative candidates would resolve to real files; the
    // cases show they are still rejected, and the folder is restored afterwards.
    const fs::path antes = fs::current_path();
    fs::current_path(pasta.str());

    struct Caso {
        const char* nome;
        std::string talvorenExe;
        std::optional<std::string> programFiles;
        std::string esperado;
    } casos[] = {
        {"o da configuração primeiro", proprio, pasta.str(), proprio},
        {"o da configuração ausente do disco", pasta.str() + "/nao/existe.exe", pasta.str(), ondaro},
        {"o da configuração relativo", "outro/cliente.exe", pasta.str(), ondaro},
        {"ProgramFiles relativo", "", "rel", ""},
        {"ProgramFiles ausente", "", std::nullopt, ""},
        {"ProgramFiles vazia", "", "", ""},
        {"nenhum instalado", "", pasta.str() + "/vazia", ""},
    };
    // The configured path wins only when it is absolute and exists. Otherwise the lookup falls
    // back to ProgramFiles, which must be set, non-empty and absolute, or the result is empty.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        configAtual().TalvorenExe = c.talvorenExe;
        teste::Variavel pf("ProgramFiles", c.programFiles);
        EXPECT_EQ(acharTalvoren(), c.esperado);
    }
    fs::current_path(antes);

    // The second installed location when the first is missing.
    configAtual().TalvorenExe.clear();
    fs::remove(ondaro);
    const std::string talvoren = instalar(pasta.str() + "/Talvoren", "talvoren.exe");
    EXPECT_EQ(acharTalvoren(), talvoren);
}

TEST_F(Link, IdLidoNoMaximoUmaVezPor600s) {
    auto agora = Relogio::now();
    // The cache reads time through this callable, so moving agora forward simulates time without
    // sleeping.
    CacheIdRemoto cache([&] { return agora; });
    gravar(arquivo("id"), "  123456789\r\n");
    EXPECT_EQ(cache.idRemoto(), "123456789");
    EXPECT_EQ(execucoes(), 1);

    gravar(arquivo("id"), "987654321\n");
    // Trace: the first read runs the client once. At 599 s the cache answers from memory and
    // ignores the new ID file. At 600 s the interval is reached and the client runs again.
    agora += 599s;
    EXPECT_EQ(cache.idRemoto(), "123456789") << "from the cache";
    EXPECT_EQ(execucoes(), 1);

    agora += 1s;
    EXPECT_EQ(cache.idRemoto(), "987654321");
    EXPECT_EQ(execucoes(), 2);

    // A failed read and an empty one keep the ID, and wait 600 s like any other.
    gravar(arquivo("id"), "555\n");
    // A nonzero exit keeps the previous ID but still counts as an attempt, so the next read waits
    // another 600 s; blank output below is treated the same way.
    gravar(arquivo("status"), "1");
    agora += 600s;
    EXPECT_EQ(cache.idRemoto(), "987654321");
    EXPECT_EQ(execucoes(), 3);
    agora += 599s;
    EXPECT_EQ(cache.idRemoto(), "987654321");
    EXPECT_EQ(execucoes(), 3);
    fs::remove(arquivo("status"));
    gravar(arquivo("id"), " \n");
    agora += 1s;
    EXPECT_EQ(cache.idRemoto(), "987654321");
    EXPECT_EQ(execucoes(), 4);

    // Without the program the cached ID stays.
    fs::remove(arquivo("Ondaro.exe"));
    agora += 600s;
    EXPECT_EQ(cache.idRemoto(), "987654321");
}

TEST_F(Link, SenhaCurtaDemaisNemRoda) {
    struct Caso {
        const char* nome;
        std::string senha;
        const char* erro;
    } casos[] = {
        {"9 bytes", "123456789", "senha recebida é curta demais"},
        {"vazia", "", "senha recebida é curta demais"},
        {"10 bytes", "1234567890", ""},
        {"com espaços e aspas", "uma \"senha\" com 'espaços' \\", ""},
    };
    // Passwords under 10 bytes are refused before the client starts, so the run count stays the
    // same. Longer ones reach the client byte for byte, spaces, quotes and backslash included.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::remove(arquivo("senha"));
        const int antes = execucoes();
        EXPECT_EQ(definirSenhaRemota(c.senha).mensagem(), c.erro);
        if (*c.erro) {
            EXPECT_EQ(execucoes(), antes);
        } else {
            EXPECT_EQ(teste::lerTudo(arquivo("senha")), c.senha);
        }
    }
    fs::remove(arquivo("Ondaro.exe"));
    EXPECT_EQ(definirSenhaRemota("1234567890").mensagem(), "cliente de acesso remoto não encontrado");
}

TEST_F(Link, FalhaDaSenhaTrazSaidaMasNuncaASenha) {
    teste::PastaTemp dados;
    ::chmod(dados.str().c_str(), 0700);
    teste::Variavel dir("VX_AGENTE_DIR", dados.str());
    ASSERT_TRUE(configurarLog());

    const std::string senha = "segredo-muito-forte";
    gravar(arquivo("status"), "3");
    const Erro e = definirSenhaRemota(senha);
    // The error carries the exit code and the client's output; after it is logged in the handler's
    // format, the whole log file is searched for the password.
    EXPECT_EQ(e.mensagem(), "código de saída 3 resposta do programa");
    logarf("senha do acesso remoto: %v", e);  // what the message handler logs

    const std::string log = teste::lerTudo(dados / "agente.log");
    EXPECT_NE(log.find("código de saída 3"), std::string::npos) << log;
    EXPECT_EQ(log.find(senha), std::string::npos) << log;
}

}  // namespace
