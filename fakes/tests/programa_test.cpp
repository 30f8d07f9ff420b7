// The program: what it prints, the logins it makes, the key it signs with, how it stops.
#include "apoio.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's inherited environment, copied into each child's environment after any extra
// entries the caller passes.
extern char** environ;

namespace {

using apoio::json;
using namespace std::chrono_literals;

// Finds the fake's executable beside the running test binary through the Linux /proc/self/exe
// link, so the tests run from any working directory.
std::filesystem::path programa() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ondaro-fake-suporte";
}

// The program started with its standard output on a pipe (standard error discarded).
class Processo {
public:
    // If pipe2 fails, the constructor returns early with pid_ and saida_ both still -1. A failed
    // posix_spawn also leaves pid_ at -1, which iniciou() reports.
    Processo(std::vector<std::string> argumentos, std::vector<std::string> ambiente = {}) {
        int canos[2];
        if (::pipe2(canos, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        // Both pipe ends are close-on-exec, so after exec the child keeps only this duplicated
        // copy of the write end, as its standard output.
        posix_spawn_file_actions_adddup2(&acoes, canos[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string caminho = programa().string();
        // The executable path becomes argv[0] and the caller's arguments follow, so {"--demo"}
        // runs as "<path> --demo".
        argumentos.insert(argumentos.begin(), caminho);
        std::vector<char*> argv;
        for (std::string& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The caller's extra entries come first, and the whole inherited environment is appended
        // after them.
        for (char** e = environ; *e; ++e) ambiente.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : ambiente) envp.push_back(e.data());
        envp.push_back(nullptr);
        // argv and envp point into the strings held by argumentos and ambiente, which stay alive
        // until posix_spawn returns.
        if (posix_spawn(&pid_, caminho.c_str(), &acoes, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&acoes);
        ::close(canos[1]);
        // The parent's write end was closed just above, so the child holds the only writer and
        // read() returns 0 once the child exits.
        saida_ = canos[0];
    }

    // Kills and reaps a child that is still running, so a finished test leaves no process or
    // zombie behind. esperarSaida sets pid_ to -1 after reaping, which skips this step.
    ~Processo() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (saida_ >= 0) ::close(saida_);
    }

    // The next line of standard output, or nothing when none comes before the deadline.
    std::optional<std::string> linha(std::chrono::milliseconds prazo = 10s) {
        // One absolute deadline covers every poll in this call, so partial reads do not restart
        // the wait.
        const auto fim = std::chrono::steady_clock::now() + prazo;
        for (;;) {
            // Text after the newline stays in lido_ for the next call, so two lines that arrive in
            // one read come back one per call.
            if (const auto quebra = lido_.find('\n'); quebra != std::string::npos) {
                std::string l = lido_.substr(0, quebra);
                lido_.erase(0, quebra + 1);
                return l;
            }
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
            pollfd p{saida_, POLLIN, 0};
            // A deadline already passed, a poll timeout or a poll error ends the wait with no
            // line.
            if (resta.count() <= 0 || ::poll(&p, 1, static_cast<int>(resta.count())) <= 0) return std::nullopt;
            char bloco[512];
            const ssize_t n = ::read(saida_, bloco, sizeof bloco);
            // End of file or a read error also gives nothing. Text after the last newline is never
            // returned as a line.
            if (n <= 0) return std::nullopt;
            lido_.append(bloco, static_cast<std::size_t>(n));
        }
    }

    // Sends SIGTERM and waits for the exit status, up to the deadline.
    std::optional<int> terminar(std::chrono::milliseconds prazo = 10s) {
        ::kill(pid_, SIGTERM);
        return esperarSaida(prazo);
    }

    // Polls waitpid without blocking until the child is reaped or the deadline passes. Returns the
    // exit code, -1 if a signal ended the child, or nothing on timeout.
    std::optional<int> esperarSaida(std::chrono::milliseconds prazo = 10s) {
        const auto fim = std::chrono::steady_clock::now() + prazo;
        while (std::chrono::steady_clock::now() < fim) {
            int status = 0;
            // Clearing pid_ stops the destructor from signalling or waiting on a process that is
            // already reaped.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd p{saida_, POLLIN, 0};
            ::poll(&p, 1, 20);  // paces the wait; the deadline above bounds it
        }
        return std::nullopt;
    }

    bool iniciou() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int saida_ = -1;
    std::string lido_;
};

// Reads "PORT <n>" and "CHAVE_PUBLICA <base64>".
std::pair<int, std::string> anuncio(Processo& p) {
    // The program announces the port on its first line of output and the public key on its second,
    // in that order.
    const auto porta = p.linha();
    const auto chave = p.linha();
    // rfind(prefix, 0) == 0 is a starts-with test. A missing line or a wrong prefix gives port 0,
    // which each caller's ASSERT_GT rejects.
    if (!porta || porta->rfind("PORT ", 0) != 0 || !chave || chave->rfind("CHAVE_PUBLICA ", 0) != 0) return {0, ""};
    // The prefixes are cut off by length: "PORT " is 5 characters and "CHAVE_PUBLICA " is 14, so
    // "PORT 8123" yields 8123.
    return {std::stoi(porta->substr(5)), chave->substr(14)};
}

TEST(ProgramaTest, DemoComAdminMostraAEmpresaDeDemonstracao) {
    // "demo:X" is a user name and a password joined by a colon.
    Processo p({"--demo", "--admin", "demo:X"});
    ASSERT_TRUE(p.iniciou());
    const auto [porta, chave] = anuncio(p);
    ASSERT_GT(porta, 0);
    // The decoded key must be 32 bytes, the size of a libsodium signing public key.
    EXPECT_EQ(apoio::deBase64(chave).size(), 32u);

    apoio::Cliente cliente("http://127.0.0.1:" + std::to_string(porta));
    const apoio::Resposta login = cliente.post("/api/login", {{"usuario", "demo"}, {"senha", "X"}});
    ASSERT_EQ(login.status, 200) << login.corpo;
    cliente.token = login.valor["token"];
    const apoio::Resposta grupos = cliente.get("/api/grupos");
    ASSERT_EQ(grupos.status, 200);
    EXPECT_EQ(grupos.valor["grupos"][0]["nome"], "Padaria Pão Quente");
    // Os computadores da demonstração estão offline, cada um com o seu último contato.
    const apoio::Resposta equipamentos =
        cliente.get("/api/equipamentos?grupo_id=" + grupos.valor["grupos"][0]["id"].dump());
    ASSERT_EQ(equipamentos.status, 200) << equipamentos.corpo;
    ASSERT_FALSE(equipamentos.valor.empty());
    for (const auto& e : equipamentos.valor) {
        EXPECT_TRUE(e["ultimo_contato"].is_string()) << e.dump();
        EXPECT_EQ(e["online"], false) << e.dump();
    }
    EXPECT_EQ(cliente.get("/api/tecnicos").status, 200) << "--admin cria um administrador";
    // A new client carries no token. A 404 rather than a 401 shows that the test routes do not
    // exist at all.
    EXPECT_EQ(apoio::Cliente("http://127.0.0.1:" + std::to_string(porta)).get("/teste/estado").status, 404) << "sem --teste não há controles";
    // SIGTERM must make the program exit with status 0.
    EXPECT_EQ(p.terminar(), 0);
}

TEST(ProgramaTest, ControlesDeTesteSoComOTokenAnunciado) {
    Processo p({"--teste", "--admin", "demo:X", "--silencioso"});
    const auto [porta, chave] = anuncio(p);
    ASSERT_GT(porta, 0);
    const auto linha = p.linha();
    // With --teste, a third line "TOKEN_TESTE <token>" follows the two announcement lines.
    ASSERT_TRUE(linha && linha->rfind("TOKEN_TESTE ", 0) == 0) << linha.value_or("(nada)");
    // "TOKEN_TESTE " is 12 characters long.
    const std::string token = linha->substr(12);
    EXPECT_EQ(token.size(), 64u);

    const std::string base = "http://127.0.0.1:" + std::to_string(porta);
    EXPECT_EQ(apoio::Cliente(base).get("/teste/estado").status, 401);
    // This token has its first character replaced by 'x' but keeps its length, and it must still
    // be refused.
    EXPECT_EQ(apoio::Cliente(base, "x" + token.substr(1)).get("/teste/recebidos").status, 401);
    const apoio::Resposta estado = apoio::Cliente(base, token).get("/teste/estado");
    ASSERT_EQ(estado.status, 200) << estado.corpo;
    // The one technician is the one that --admin creates.
    EXPECT_EQ(estado.valor["tecnicos"].size(), 1u);
    EXPECT_EQ(p.terminar(), 0);
}

TEST(ProgramaTest, SenhaPeloAmbienteETecnicoSemAdmin) {
    // "ana:" leaves the password empty, so it comes from ONDARO_FAKE_SENHA, which the login below
    // then uses.
    Processo p({"--tecnico", "ana:", "--silencioso"}, {"ONDARO_FAKE_SENHA=segredo-longo"});
    const auto [porta, chave] = anuncio(p);
    ASSERT_GT(porta, 0);
    apoio::Cliente cliente("http://127.0.0.1:" + std::to_string(porta));
    const apoio::Resposta login = cliente.post("/api/login", {{"usuario", "ana"}, {"senha", "segredo-longo"}});
    ASSERT_EQ(login.status, 200) << login.corpo;
    cliente.token = login.valor["token"];
    // A technician created with --tecnico is not an administrator, so the admin-only list is
    // refused.
    EXPECT_EQ(cliente.get("/api/tecnicos").status, 403);
    EXPECT_EQ(cliente.get("/api/grupos").valor["grupos"].size(), 0u) << "sem --demo a mesa começa vazia";
    EXPECT_EQ(p.terminar(), 0);
}

TEST(ProgramaTest, ChaveDeArquivoDaAMesmaChavePublica) {
    ASSERT_GE(sodium_init(), 0);
    unsigned char semente[crypto_sign_SEEDBYTES];
    // The seed is fixed and computed here, so the expected public key can be derived with
    // libsodium and compared with the key the program announces.
    for (std::size_t i = 0; i < sizeof semente; ++i) semente[i] = static_cast<unsigned char>(i * 7 + 1);
    unsigned char publica[crypto_sign_PUBLICKEYBYTES], secreta[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publica, secreta, semente);
    // sodium_base64_ENCODED_LEN counts the terminating NUL, so esperada is a C string that
    // compares with the announced std::string by content.
    char esperada[sodium_base64_ENCODED_LEN(sizeof publica, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(esperada, sizeof esperada, publica, sizeof publica, sodium_base64_VARIANT_ORIGINAL);
    char hex[sizeof semente * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, semente, sizeof semente);
    char b64[sodium_base64_ENCODED_LEN(sizeof semente, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, semente, sizeof semente, sodium_base64_VARIANT_ORIGINAL);

    // The process id in the folder name keeps concurrent test runs from sharing a file.
    const auto pasta = std::filesystem::temp_directory_path() / ("fake-suporte-chave-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    struct Caso {
        const char* nome;
        std::string conteudo;
    } casos[] = {
        {"bytes brutos", std::string(reinterpret_cast<const char*>(semente), sizeof semente)},
        {"hexadecimal com quebra de linha", std::string(hex) + "\n"},
        {"base64", b64},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto arquivo = pasta / "semente";
        // The temporary ofstream is destroyed, and so flushed and closed, at the end of this
        // statement, before the program starts and reads the file. Each case overwrites the same
        // file.
        std::ofstream(arquivo, std::ios::binary) << c.conteudo;
        Processo p({"--chave", arquivo.string(), "--silencioso"});
        const auto [porta, chave] = anuncio(p);
        ASSERT_GT(porta, 0);
        EXPECT_EQ(chave, esperada);
        EXPECT_EQ(p.terminar(), 0);
    }
    // Three bytes cannot hold a seed in any of the three accepted forms, so the program must exit
    // with status 1.
    std::ofstream(pasta / "curta") << "abc";
    Processo ruim({"--chave", (pasta / "curta").string()});
    EXPECT_EQ(ruim.esperarSaida(), 1);
    std::filesystem::remove_all(pasta);
}

TEST(ProgramaTest, OpcoesInvalidasSaemComStatus2) {
    // Each list is malformed: an unknown option, --admin without a colon, an empty user name, and
    // --porta with no value. Every one must end with status 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--nada"}, {"--admin", "semsenha"}, {"--admin", ":x"}, {"--porta"}}) {
        // The trace names the first one or two arguments of the list.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Processo p(args);
        EXPECT_EQ(p.esperarSaida(), 2);
    }
}

}  // namespace
