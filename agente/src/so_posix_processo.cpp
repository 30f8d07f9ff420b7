// Child processes on POSIX: one pipe for both streams, a process group per run under a helper
// that no descendant escapes, a deadline.
#include "so.h"
#include "so_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iterator>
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
// Without a signal descriptor in the helper, children's deaths are looked for this often.
constexpr std::chrono::milliseconds intervaloSemSinal{50};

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

int msAte(Relogio::time_point agora, Relogio::time_point fim) {
    const auto d = std::chrono::ceil<std::chrono::milliseconds>(fim - agora);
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

namespace {

// --- The helper -------------------------------------------------------------------------------
//
// Between the agent and each program stands a helper process, a fork of the agent made a child
// subreaper: whatever the program starts, even in a session of its own ("setsid"), is re-parented
// to the helper when its parent dies, never to init. The helper starts the program in a process
// group of its own, tells the agent its exit status, and on the agent's word kills the group and
// then every process re-parented to it until none is left. The agent's other threads never see
// those processes. The helper runs in a fork of a threaded process: from the fork to its end it
// makes only async-signal-safe calls, on data prepared before the fork.

// What the helper tells the agent on its status pipe.
struct Aviso {
    int tipo;   // avisoInicio, avisoSaida or avisoFalhaInicio
    int valor;  // the program's pid (its group), the wait status, or the errno of the failed exec
};
constexpr int avisoSaida = 1, avisoFalhaInicio = 2, avisoInicio = 3;

// The agent's word on the control pipe; its end of file (the agent gone) counts as matar.
constexpr char ordemMatar = 'K', ordemDeixar = 'F';

// How long the helper keeps killing before it leaves what resists (a process stuck in the kernel) to init.
constexpr std::chrono::seconds prazoMatanca{10};
// How long the agent waits for its helper once it has given its word.
constexpr std::chrono::seconds esperaAjudante{15};

struct Preparo {
    const char* exe;
    char* const* argv;
    char* const* envp;
    bool juntarErros;
    int saida;     // write end of the output pipe
    int controle;  // read end of the agent's word
    int avisos;    // write end of the status pipe
    int entrada;   // read end of the input pipe, or -1 for /dev/null
};

void avisar(int fd, int tipo, int valor) {
    const Aviso a{tipo, valor};
    // One small write to a pipe is atomic; a gone agent makes it fail (SIGPIPE is ignored here).
    [[maybe_unused]] const ssize_t n = ::write(fd, &a, sizeof a);
}

// Every descriptor from `de` up to `ate` (inclusive) closed, also without close_range.
void fecharFaixa(int de, int ate) {
    if (de > ate) return;
    if (::close_range(static_cast<unsigned>(de), static_cast<unsigned>(ate), 0) == 0) return;
    for (int fd = de; fd <= ate; ++fd) ::close(fd);
}

void fecharTodosExceto(int a, int b, int c, int d) {
    int manter[4] = {a, b, c, d};
    std::sort(std::begin(manter), std::end(manter));
    rlimit lim{};
    const int teto = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                         : (1 << 16);
    int de = 3;
    for (int fd : manter) {
        if (fd < de) continue;
        fecharFaixa(de, fd - 1);
        de = fd + 1;
    }
    if (::close_range(static_cast<unsigned>(de), ~0U, 0) != 0) fecharFaixa(de, teto - 1);
}

// A descriptor kept by the helper, moved above the standard ones.
int acimaDe2(int fd) { return fd >= 0 && fd <= 2 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd; }

// The parent pid in /proc/<pid>/stat, or -1.
pid_t paiDe(const char* pid) {
    char caminho[64] = "/proc/";
    std::size_t n = 6;
    for (const char* c = pid; *c && n < sizeof caminho - 6; ++c) caminho[n++] = *c;
    std::memcpy(caminho + n, "/stat", 6);
    const int fd = ::open(caminho, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    const ssize_t lidos = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (lidos <= 0) return -1;
    buf[lidos] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so the last ")" ends it.
    const char* p = nullptr;
    for (ssize_t i = lidos - 1; i >= 0; --i) {
        if (buf[i] == ')') {
            p = buf + i;
            break;
        }
    }
    if (!p || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return -1;
    pid_t pai = 0;
    for (p += 4; *p >= '0' && *p <= '9'; ++p) pai = pai * 10 + (*p - '0');
    return pai;
}

// SIGKILL to every living child of this process (those re-parented to it included).
void matarFilhos() {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const pid_t eu = ::getpid();
    alignas(8) char buf[8192];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + pos);
            pos += e->d_reclen;
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            if (paiDe(e->d_name) != eu) continue;
            pid_t pid = 0;
            for (const char* c = e->d_name; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
            ::kill(pid, SIGKILL);
        }
    }
    ::close(dir);
}

// The program's group, then every process re-parented here, until no child is left.
void matarTudo(pid_t grupo) {
    ::kill(-grupo, SIGKILL);
    timespec inicio{};
    ::clock_gettime(CLOCK_MONOTONIC, &inicio);
    for (;;) {
        matarFilhos();
        int st = 0;
        while (::waitpid(-1, &st, WNOHANG) > 0) {
        }
        if (::waitpid(-1, &st, WNOHANG) < 0 && errno == ECHILD) return;
        timespec agora{};
        ::clock_gettime(CLOCK_MONOTONIC, &agora);
        if (agora.tv_sec - inicio.tv_sec > prazoMatanca.count()) return;
        const timespec pausa{0, 10'000'000};
        ::nanosleep(&pausa, nullptr);
    }
}

void sinaisPadrao() {
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &padrao, nullptr);
    sigset_t nenhum;
    sigemptyset(&nenhum);
    ::sigprocmask(SIG_SETMASK, &nenhum, nullptr);
}

[[noreturn]] void ajudante(Preparo p) {
    sinaisPadrao();
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignorar, nullptr);
    // Each death among the adopted wakes the helper, which reaps it at once: orphans that end
    // while the program runs must not pile up as zombies until its end.
    sigset_t filhos;
    sigemptyset(&filhos);
    sigaddset(&filhos, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &filhos, nullptr);

    p.saida = acimaDe2(p.saida);
    p.controle = acimaDe2(p.controle);
    p.avisos = acimaDe2(p.avisos);
    p.entrada = acimaDe2(p.entrada);
    // Nothing of the agent's stays open here: another run's pipe held by this helper would keep
    // that run from seeing its end of output.
    const int nulo = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nulo < 0) ::_exit(127);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(nulo, fd);
    fecharTodosExceto(p.saida, p.controle, p.avisos, p.entrada);
    const int nuloAlto = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int mortes = ::signalfd(-1, &filhos, SFD_NONBLOCK | SFD_CLOEXEC);

    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    const pid_t eu = ::getpid();
    const pid_t filho = ::_Fork();
    if (filho < 0) {
        avisar(p.avisos, avisoFalhaInicio, errno);
        ::_exit(127);
    }
    if (filho == 0) {
        // The program gets a fresh program's signal state, not the helper's.
        struct sigaction padrao {};
        padrao.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &padrao, nullptr);
        sigset_t nenhum;
        sigemptyset(&nenhum);
        ::sigprocmask(SIG_SETMASK, &nenhum, nullptr);
        // Should the helper itself be killed, the program goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != eu) ::_exit(127);
        ::setpgid(0, 0);
        ::dup2(p.entrada >= 0 ? p.entrada : nuloAlto, 0);
        ::dup2(p.saida, 1);
        ::dup2(p.juntarErros ? p.saida : nuloAlto, 2);
        // Everything else is close-on-exec.
        ::execvpe(p.exe, p.argv, p.envp);
        avisar(p.avisos, avisoFalhaInicio, errno);
        ::_exit(127);
    }
    ::setpgid(filho, filho);  // also here: the group exists before anyone could signal it
    avisar(p.avisos, avisoInicio, filho);
    ::close(p.saida);
    if (p.entrada >= 0) ::close(p.entrada);

    for (;;) {
        pollfd fds[2] = {{p.controle, POLLIN, 0}, {mortes, POLLIN, 0}};
        // Without the descriptor, deaths are looked for at intervals.
        ::poll(fds, 2, mortes < 0 ? static_cast<int>(intervaloSemSinal.count()) : -1);
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(mortes, &info, sizeof info) > 0) {
            }
        }
        int st = 0;
        for (pid_t morto; (morto = ::waitpid(-1, &st, WNOHANG)) > 0;) {
            if (morto == filho) {
                avisar(p.avisos, avisoSaida, st);
            }
        }
        if (fds[0].revents == 0) continue;
        char ordem = ordemMatar;
        if (::read(p.controle, &ordem, 1) < 0 && errno == EINTR) continue;
        if (ordem != ordemDeixar) matarTudo(filho);
        ::_exit(0);
    }
}

// Waits for the helper within esperaAjudante; past it a thread of its own reaps it later.
void esperarAjudante(pid_t pid) {
    const auto fim = Relogio::now() + esperaAjudante;
    int st = 0;
    while (::waitpid(pid, &st, WNOHANG) == 0) {
        if (Relogio::now() >= fim) {
            std::thread([pid] { esperarFilho(pid); }).detach();
            return;
        }
        pollfd nada{-1, 0, 0};
        ::poll(&nada, 0, 5);
    }
}

// A write that fails with EPIPE when the reader is gone, whatever SIGPIPE does in this process:
// the signal, aimed at this thread, is blocked and taken back.
ssize_t escreverSemSinal(int fd, const void* dados, std::size_t n) {
    sigset_t pipe, antes, pendentes;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &antes);
    sigpending(&pendentes);
    const bool jaPendente = sigismember(&pendentes, SIGPIPE) == 1;
    const ssize_t escritos = ::write(fd, dados, n);
    const int erro = errno;
    if (escritos < 0 && erro == EPIPE && !jaPendente) {
        const timespec agora{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &agora) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    errno = erro;
    return escritos;
}

struct Canos {
    int saida[2] = {-1, -1}, controle[2] = {-1, -1}, avisos[2] = {-1, -1}, entrada[2] = {-1, -1};
    ~Canos() {
        for (int* c : {saida, controle, avisos, entrada}) {
            for (int i = 0; i < 2; ++i) fechar(c[i]);
        }
    }
    static void fechar(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

ResultadoProcesso posix::rodarComEntrada(const Comando& comando, std::string_view entrada) {
    ResultadoProcesso r;
    const auto prazo = Relogio::now() + comando.limite;

    Canos c;
    if (::pipe2(c.saida, O_CLOEXEC) != 0 || ::pipe2(c.controle, O_CLOEXEC) != 0 || ::pipe2(c.avisos, O_CLOEXEC) != 0 ||
        (!entrada.empty() && ::pipe2(c.entrada, O_CLOEXEC) != 0)) {
        r.erro = Erro(std::string("não foi possível criar o canal de saída: ") + std::strerror(errno));
        return r;
    }
    std::vector<std::string> argvTextos{comando.exe};
    argvTextos.insert(argvTextos.end(), comando.args.begin(), comando.args.end());
    std::vector<std::string> envTextos = montarAmbiente(comando.env);
    auto argv = ponteiros(argvTextos);
    auto envp = ponteiros(envTextos);
    const Preparo preparo{comando.exe.c_str(), argv.data(), envp.data(), comando.juntarErros,
                          c.saida[1],          c.controle[0], c.avisos[1], c.entrada[0]};

    const pid_t ajudantePid = ::_Fork();
    if (ajudantePid == 0) ajudante(preparo);
    const int erroFork = errno;
    Canos::fechar(c.saida[1]);
    Canos::fechar(c.controle[0]);
    Canos::fechar(c.avisos[1]);
    Canos::fechar(c.entrada[0]);
    if (ajudantePid < 0) {
        r.erro = Erro("não foi possível iniciar " + comando.exe + ": " + std::strerror(erroFork));
        return r;
    }
    r.iniciado = true;
    if (c.entrada[1] >= 0) ::fcntl(c.entrada[1], F_SETFL, O_NONBLOCK);

    const int leitura = c.saida[0];
    int estado = 0, falhaInicio = 0;
    pid_t grupo = 0;
    bool saiu = false, fimDaSaida = false;
    std::size_t escritos = 0;
    auto fimCarencia = Relogio::time_point::max();
    char buf[16384];
    for (;;) {
        const auto agora = Relogio::now();
        if (falhaInicio != 0 || (saiu && (fimDaSaida || agora >= fimCarencia))) break;
        if (agora >= prazo) {
            r.tempoEsgotado = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        int iSaida = -1, iAvisos = -1, iEntrada = -1;
        if (!fimDaSaida) iSaida = static_cast<int>(n), fds[n++] = {leitura, POLLIN, 0};
        if (!saiu) iAvisos = static_cast<int>(n), fds[n++] = {c.avisos[0], POLLIN, 0};
        if (c.entrada[1] >= 0) iEntrada = static_cast<int>(n), fds[n++] = {c.entrada[1], POLLOUT, 0};
        if (::poll(fds, n, msAte(agora, saiu ? fimCarencia : prazo)) < 0) continue;  // EINTR: the clock decides
        if (iSaida >= 0 && fds[iSaida].revents != 0) {
            const ssize_t lidos = ::read(leitura, buf, sizeof buf);
            if (lidos > 0) {
                guardarSaida(r.saida, std::string_view(buf, static_cast<std::size_t>(lidos)));
            } else if (lidos == 0 || (errno != EINTR && errno != EAGAIN)) {
                fimDaSaida = true;
            }
        }
        if (iAvisos >= 0 && fds[iAvisos].revents != 0) {
            Aviso a{};
            const ssize_t lidos = ::read(c.avisos[0], &a, sizeof a);
            if (lidos == static_cast<ssize_t>(sizeof a) && a.tipo == avisoInicio) {
                grupo = a.valor;
            } else if (lidos == static_cast<ssize_t>(sizeof a) && a.tipo == avisoFalhaInicio) {
                falhaInicio = a.valor != 0 ? a.valor : EIO;
            } else if (lidos == static_cast<ssize_t>(sizeof a) && a.tipo == avisoSaida) {
                saiu = true;
                estado = a.valor;
                fimCarencia = std::min(agora + carenciaAposSaida, prazo);
            } else if (lidos == 0 || (lidos < 0 && errno != EINTR && errno != EAGAIN)) {
                // The helper is gone without a word (killed): nothing more will come, and its
                // program's group must not run on without a deadline.
                if (grupo > 0) ::kill(-grupo, SIGKILL);
                saiu = true;
                estado = W_EXITCODE(0, SIGKILL);
                fimCarencia = std::min(agora + carenciaAposSaida, prazo);
            }
        }
        if (iEntrada >= 0 && fds[iEntrada].revents != 0) {
            const ssize_t n2 = escreverSemSinal(c.entrada[1], entrada.data() + escritos, entrada.size() - escritos);
            if (n2 > 0) escritos += static_cast<std::size_t>(n2);
            // Written whole, or the program stopped reading: its input ends here.
            if (escritos == entrada.size() || (n2 < 0 && errno != EINTR && errno != EAGAIN)) Canos::fechar(c.entrada[1]);
        }
    }
    Canos::fechar(c.entrada[1]);
    // Past the deadline, or children still holding the output after the grace: the whole tree goes.
    const char ordem = r.tempoEsgotado || !fimDaSaida ? ordemMatar : ordemDeixar;
    [[maybe_unused]] const ssize_t n = escreverSemSinal(c.controle[1], &ordem, 1);
    Canos::fechar(c.controle[1]);
    esperarAjudante(ajudantePid);
    if (!fimDaSaida && falhaInicio == 0) drenar(leitura, r.saida);

    if (falhaInicio != 0) {
        r.iniciado = false;
        r.erro = Erro("não foi possível iniciar " + comando.exe + ": " + std::strerror(falhaInicio));
    } else if (r.tempoEsgotado) {
        r.erro = Erro("tempo limite atingido");
    } else if (WIFEXITED(estado)) {
        r.status = WEXITSTATUS(estado);
        if (r.status != 0) r.erro = Erro("código de saída " + std::to_string(r.status));
    } else if (WIFSIGNALED(estado)) {
        r.erro = Erro("encerrado pelo sinal " + std::to_string(WTERMSIG(estado)));
    }
    return r;
}

ResultadoProcesso rodarProcesso(const Comando& comando) { return posix::rodarComEntrada(comando, {}); }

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
