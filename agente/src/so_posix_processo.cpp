// Child processes on POSIX: one pipe for both streams, a process group per run, a deadline.
#include "so.h"
#include "so_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace so {

namespace {

using Relogio = std::chrono::steady_clock;

// After a normal exit, how long output from children left behind is still read.
constexpr std::chrono::milliseconds carenciaAposSaida{2000};
// Without a process descriptor the exit is looked for this often.
constexpr std::chrono::milliseconds intervaloSemPidfd{50};

std::vector<std::string> montarAmbiente(const std::vector<std::string>& extras) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const auto& x : extras) {
        const std::string prefixo = x.substr(0, x.find('=')) + "=";
        std::erase_if(env, [&](const std::string& v) { return v.starts_with(prefixo); });
        env.push_back(x);
    }
    return env;
}

std::vector<char*> ponteiros(std::vector<std::string>& textos) {
    std::vector<char*> v;
    v.reserve(textos.size() + 1);
    for (auto& t : textos) v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

// The child in a process group of its own, with the signal state of a fresh program.
class Atributos final {
public:
    Atributos() {
        ::posix_spawnattr_init(&a_);
        sigset_t todos, nenhum;
        sigfillset(&todos);
        sigemptyset(&nenhum);
        ::posix_spawnattr_setsigdefault(&a_, &todos);
        ::posix_spawnattr_setsigmask(&a_, &nenhum);
        ::posix_spawnattr_setpgroup(&a_, 0);
        ::posix_spawnattr_setflags(&a_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~Atributos() { ::posix_spawnattr_destroy(&a_); }
    Atributos(const Atributos&) = delete;
    Atributos& operator=(const Atributos&) = delete;
    const posix_spawnattr_t* get() const { return &a_; }

private:
    posix_spawnattr_t a_;
};

class Acoes final {
public:
    Acoes() { ::posix_spawn_file_actions_init(&a_); }
    ~Acoes() { ::posix_spawn_file_actions_destroy(&a_); }
    Acoes(const Acoes&) = delete;
    Acoes& operator=(const Acoes&) = delete;
    void nulo(int fd, int flags) { ::posix_spawn_file_actions_addopen(&a_, fd, "/dev/null", flags, 0); }
    void dup(int de, int para) { ::posix_spawn_file_actions_adddup2(&a_, de, para); }
    // Last, after the streams are in place. Our own descriptors are close-on-exec; those others
    // left open are closed too, so a child holds nothing but its three streams.
    posix_spawn_file_actions_t* concluir() {
        ::posix_spawn_file_actions_addclosefrom_np(&a_, 3);
        return &a_;
    }

private:
    posix_spawn_file_actions_t a_;
};

int esperarFilho(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return st;
}

int msAte(Relogio::time_point agora, Relogio::time_point fim, bool limitar) {
    auto d = std::chrono::ceil<std::chrono::milliseconds>(fim - agora);
    if (limitar) d = std::min(d, intervaloSemPidfd);
    return static_cast<int>(std::clamp<long long>(d.count(), 0, 1'000'000));
}

// Reads what the pipe holds without waiting; true at end of file.
bool drenar(int fd, std::string& saida) {
    char buf[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        guardarSaida(saida, std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

}  // namespace

ResultadoProcesso rodarProcesso(const Comando& comando) {
    ResultadoProcesso r;
    const auto prazo = Relogio::now() + comando.limite;

    int canal[2];
    if (::pipe2(canal, O_CLOEXEC) != 0) {
        r.erro = Erro(std::string("não foi possível criar o canal de saída: ") + std::strerror(errno));
        return r;
    }
    Acoes acoes;
    acoes.nulo(0, O_RDONLY);
    acoes.dup(canal[1], 1);
    if (comando.juntarErros) {
        acoes.dup(canal[1], 2);
    } else {
        acoes.nulo(2, O_WRONLY);
    }
    Atributos atributos;
    std::vector<std::string> argvTextos{comando.exe};
    argvTextos.insert(argvTextos.end(), comando.args.begin(), comando.args.end());
    std::vector<std::string> envTextos = montarAmbiente(comando.env);
    auto argv = ponteiros(argvTextos);
    auto envp = ponteiros(envTextos);

    pid_t pid = -1;
    const int falha = ::posix_spawnp(&pid, comando.exe.c_str(), acoes.concluir(), atributos.get(), argv.data(), envp.data());
    ::close(canal[1]);
    const int leitura = canal[0];
    if (falha != 0) {
        ::close(leitura);
        r.erro = Erro("não foi possível iniciar " + comando.exe + ": " + std::strerror(falha));
        return r;
    }
    r.iniciado = true;

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int estado = 0;
    bool saiu = false, fimDaSaida = false;
    auto fimCarencia = Relogio::time_point::max();
    char buf[16384];
    for (;;) {
        const auto agora = Relogio::now();
        if (!saiu && ::waitpid(pid, &estado, WNOHANG) == pid) {
            saiu = true;
            fimCarencia = std::min(agora + carenciaAposSaida, prazo);
        }
        if (saiu && (fimDaSaida || agora >= fimCarencia)) break;
        if (agora >= prazo) {
            r.tempoEsgotado = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (!fimDaSaida) fds[n++] = {leitura, POLLIN, 0};
        if (!saiu && pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
        const int espera = msAte(agora, saiu ? fimCarencia : prazo, !saiu && pidfd < 0);
        if (::poll(fds, n, espera) < 0) continue;  // EINTR: the clock decides
        if (!fimDaSaida && fds[0].revents != 0) {
            const ssize_t lidos = ::read(leitura, buf, sizeof buf);
            if (lidos > 0) {
                guardarSaida(r.saida, std::string_view(buf, static_cast<std::size_t>(lidos)));
            } else if (lidos == 0 || (errno != EINTR && errno != EAGAIN)) {
                fimDaSaida = true;
            }
        }
    }
    if (r.tempoEsgotado) {
        ::kill(-pid, SIGKILL);  // the whole group: children of a script die with it
        estado = esperarFilho(pid);
        if (!fimDaSaida) drenar(leitura, r.saida);
    }
    ::close(leitura);
    if (pidfd >= 0) ::close(pidfd);

    if (r.tempoEsgotado) {
        r.erro = Erro("tempo limite atingido");
    } else if (WIFEXITED(estado)) {
        r.status = WEXITSTATUS(estado);
        if (r.status != 0) r.erro = Erro("código de saída " + std::to_string(r.status));
    } else if (WIFSIGNALED(estado)) {
        r.erro = Erro("encerrado pelo sinal " + std::to_string(WTERMSIG(estado)));
    }
    return r;
}

std::string_view extensaoScript() { return ".sh"; }

std::string conteudoScript(std::string_view script) { return std::string(script); }

Comando comandoScript(const std::string& arquivo) {
    Comando c;
    c.exe = "/bin/sh";
    c.args = {arquivo};
    return c;
}

bool posix::iniciarSemEsperar(const std::string& exe, const std::vector<std::string>& args) {
    Acoes acoes;
    acoes.nulo(0, O_RDONLY);
    acoes.nulo(1, O_WRONLY);
    acoes.nulo(2, O_WRONLY);
    Atributos atributos;
    std::vector<std::string> argvTextos{exe};
    argvTextos.insert(argvTextos.end(), args.begin(), args.end());
    auto argv = ponteiros(argvTextos);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, exe.c_str(), acoes.concluir(), atributos.get(), argv.data(), environ) != 0) return false;
    // Reaped in the background so no zombie stays behind.
    std::thread([pid] { esperarFilho(pid); }).detach();
    return true;
}

}  // namespace so
