// Files, environment, time and users on POSIX.
#include "so.h"
#include "so_posix.h"


#include <fcntl.h>
#include <locale.h>
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>

namespace so {

namespace {

// open with O_NOFOLLOW fails with ELOOP when the last component is a symbolic link, so that case
// is reported as a link rather than with the generic system message.
Erro erroSistema(const std::string& caminho, int codigo) {
    if (codigo == ELOOP) return Erro(caminho + ": é um link");
    return Erro(caminho + ": " + std::strerror(codigo));
}

// The final return only covers a value outside the enum, and it falls back to the most closed
// folder mode.
mode_t modoPasta(Acesso a) {
    switch (a) {
        case Acesso::privado: return 0700;
        case Acesso::dados: return 0711;
        case Acesso::publico: return 0755;
        case Acesso::pedidos: return 0777;
    }
    return 0700;
}

// Files have no search bit to grant, so dados gets the owner-only 0600, the same as privado.
mode_t modoArquivo(Acesso a) {
    switch (a) {
        case Acesso::privado:
        case Acesso::dados: return 0600;
        case Acesso::publico: return 0644;
        case Acesso::pedidos: return 0666;
    }
    return 0600;
}

// Owns one descriptor and closes it on destruction. soltar hands the number out and leaves -1, so
// the destructor skips it; that is how a descriptor moves into AnexoPosix or NovoPosix, or gets
// closed by hand with its result checked.
class Descritor final {
public:
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int get() const { return fd_; }
    int soltar() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Loops because write may take only part of the data. EINTR retries; any other failure returns
// false with errno left for the caller's message.
bool escreverTudo(int fd, std::string_view dados) {
    while (!dados.empty()) {
        const ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Examples: "a" gives ".", "/a" gives "/", and "x/y/z" gives "x/y".
std::string pastaDe(const std::string& caminho) {
    const auto barra = caminho.find_last_of('/');
    if (barra == std::string::npos) return ".";
    if (barra == 0) return "/";
    return caminho.substr(0, barra);
}

// Two random_device draws joined as decimal text make a temporary name unlikely to exist already;
// gravarArquivo still retries when one does.
std::string sufixoAleatorio() {
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 2; ++i) s += std::to_string(rd());
    return s;
}

// The umask narrowed the mode: set it on the folder just made, never through a link.
Erro ajustarModo(const std::string& caminho, mode_t modo) {
    Descritor d(::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // fchmod acts on the descriptor just opened without following links, so the mode lands on that
    // folder and not on whatever the path names later.
    if (d.get() < 0 || ::fchmod(d.get(), modo) != 0) return erroSistema(caminho, errno);
    return {};
}

// Tries the folder itself first and walks up only on ENOENT, so an existing chain costs one mkdir.
// For /a/b/c with only /a present, it creates /a/b with 0755 and then /a/b/c with modo.
// profundidade caps the climb.
Erro criarRecursiva(const std::string& caminho, mode_t modo, int profundidade) {
    if (::mkdir(caminho.c_str(), modo) == 0) return ajustarModo(caminho, modo);
    const int e = errno;
    // An existing entry is accepted only if it is a real folder, and its mode is left untouched.
    if (e == EEXIST) {
        struct stat st {};
        if (::lstat(caminho.c_str(), &st) != 0) return erroSistema(caminho, errno);
        if (S_ISLNK(st.st_mode)) return Erro(caminho + ": é um link");
        if (!S_ISDIR(st.st_mode)) return Erro(caminho + ": não é uma pasta");
        return {};
    }
    const std::string pai = pastaDe(caminho);
    // Gives up on any error other than a missing parent, when the parent is the path itself ("/"
    // or "."), or past 64 levels.
    if (e != ENOENT || pai == caminho || profundidade > 64) return erroSistema(caminho, e);
    // Parents stay passable, so the user commands reach "publico" and "pedidos".
    if (auto erro = criarRecursiva(pai, 0755, profundidade + 1)) return erro;
    if (::mkdir(caminho.c_str(), modo) != 0) return erroSistema(caminho, errno);
    return ajustarModo(caminho, modo);
}

// The descriptor was opened with O_APPEND, so every write goes to the current end. tamanho_ starts
// at the size found at open and then grows only by what this object wrote.
class AnexoPosix final : public ArquivoAnexo {
public:
    AnexoPosix(int fd, std::uint64_t tamanho, std::string caminho)
        : fd_(fd), tamanho_(tamanho), caminho_(std::move(caminho)) {}
    Erro escrever(std::string_view dados) override {
        if (!escreverTudo(fd_.get(), dados)) return erroSistema(caminho_, errno);
        tamanho_ += dados.size();
        return {};
    }
    std::uint64_t tamanho() const override { return tamanho_; }

private:
    Descritor fd_;
    std::uint64_t tamanho_;
    std::string caminho_;
};

// The failure a test asked for, taken by the first write or close that comes to it.
std::atomic<int> falhaSimulada{-1};

// Takes the simulated failure only when it is of the kind asked for. compare_exchange_strong
// resets it to -1 in the same step, so a single write or close consumes it, even across threads.
bool falhaPedida(FalhaArquivo falha) {
    int pedida = static_cast<int>(falha);
    return falhaSimulada.compare_exchange_strong(pedida, -1);
}

// After fechar the descriptor is -1: further writes fail with "já fechado", and a second fechar
// returns no error.
class NovoPosix final : public ArquivoNovo {
public:
    NovoPosix(int fd, std::string caminho) : fd_(fd), caminho_(std::move(caminho)) {}
    Erro escrever(std::string_view dados) override {
        if (fd_.get() < 0) return Erro(caminho_ + ": arquivo já fechado");
        if (falhaPedida(FalhaArquivo::escrita)) return erroSistema(caminho_, ENOSPC);
        if (!escreverTudo(fd_.get(), dados)) return erroSistema(caminho_, errno);
        return {};
    }
    Erro fechar() override {
        if (fd_.get() < 0) return {};
        const bool falhou = ::close(fd_.soltar()) != 0;
        // errno is saved before falhaPedida runs. The real close happens even when a failure is
        // simulated, so the descriptor never stays open.
        const int e = errno;
        if (falhaPedida(FalhaArquivo::fechamento)) return erroSistema(caminho_, EIO);
        if (falhou) return erroSistema(caminho_, e);
        return {};
    }

private:
    Descritor fd_;
    std::string caminho_;
};

}  // namespace

// The value is copied at once into a string, rather than kept as getenv's pointer.
std::optional<std::string> variavel(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v) return std::nullopt;
    return std::string(v);
}

char separador() { return '/'; }

std::tm horaLocal(std::time_t t) {
    std::tm r{};
    ::localtime_r(&t, &r);
    return r;
}

std::string nomeComputador() {
    char host[256] = {};
    // One byte short of the zeroed buffer is passed, so even a truncated name still ends in a
    // terminator.
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::vector<std::string> argumentos(int argc, char** argv) {
    std::vector<std::string> args;
    // On POSIX the arguments are already bytes in the user's encoding and are taken as they are.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void prepararConsole() {
    // A standard stream the starter left closed is opened on /dev/null: a file or socket opened
    // later would otherwise take its number, and the lines meant for it would land there.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int nulo = ::open("/dev/null", O_RDWR);  // the lowest free number: this one
            // A descriptor that lands at 0, 1 or 2 is kept open for the rest of the process; one
            // above 2 fills no standard slot and is closed again.
            if (nulo > 2) ::close(nulo);
        }
    }
    // A reader of our output that goes away must not end the agent mid-task: writes then fail
    // (EPIPE) and the log stops writing there.
    ::signal(SIGPIPE, SIG_IGN);
}

Erro criarPasta(const std::string& caminho, Acesso acesso) {
    return criarRecursiva(caminho, modoPasta(acesso), 0);
}

// lstat is used, not stat, so a link to an acceptable folder is refused too. The owner must be the
// effective user, and any group or other write bit fails the check.
Erro verificarPastaDados(const std::string& caminho) {
    struct stat st {};
    if (::lstat(caminho.c_str(), &st) != 0) return erroSistema(caminho, errno);
    if (S_ISLNK(st.st_mode)) return Erro("pasta de dados recusada: " + caminho + " é um link");
    if (!S_ISDIR(st.st_mode)) return Erro("pasta de dados recusada: " + caminho + " não é uma pasta");
    if (st.st_uid != ::geteuid()) {
        return Erro("pasta de dados recusada: " + caminho + " pertence a outro usuário");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Erro("pasta de dados recusada: " + caminho + " pode ser alterada por outros usuários");
    }
    return {};
}

// The type is checked on the opened descriptor, so what is read is what was checked. The size is
// checked after each 16 KiB chunk: with the 16 MiB default, a 20 MiB file fails once just over 16
// MiB are read. conteudo changes only on success.
Erro lerArquivo(const std::string& caminho, std::string& conteudo, std::size_t limite) {
    // O_NONBLOCK: a FIFO in place of the file must not hang the open.
    Descritor fd(::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return erroSistema(caminho, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return erroSistema(caminho, errno);
    if (!S_ISREG(st.st_mode)) return Erro(caminho + ": não é um arquivo comum");
    std::string s;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return erroSistema(caminho, errno);
        }
        if (n == 0) break;
        s.append(buf, static_cast<std::size_t>(n));
        if (s.size() > limite) return Erro(caminho + ": arquivo grande demais");
    }
    conteudo = std::move(s);
    return {};
}

// The temporary ".nome.<random>.tmp" sits in the same folder, so rename stays on one file system
// and replaces the file in one step. Up to 16 names are tried, and only EEXIST moves on to another
// name.
Erro gravarArquivo(const std::string& caminho, std::string_view conteudo, Acesso acesso) {
    const std::string pasta = pastaDe(caminho);
    const std::string nome = caminho.substr(caminho.find_last_of('/') + 1);
    std::string temp;
    int fdBruto = -1;
    for (int tentativa = 0; tentativa < 16 && fdBruto < 0; ++tentativa) {
        temp = pasta + "/." + nome + "." + sufixoAleatorio() + ".tmp";
        fdBruto = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fdBruto < 0 && errno != EEXIST) return erroSistema(caminho, errno);
    }
    if (fdBruto < 0) return erroSistema(caminho, EEXIST);
    Descritor fd(fdBruto);
    int falha = 0;
    // fchmod sets the exact mode whatever the umask. fsync before rename makes the data durable
    // before the name points at it.
    if (::fchmod(fd.get(), modoArquivo(acesso)) != 0 || !escreverTudo(fd.get(), conteudo) ||
        ::fsync(fd.get()) != 0) {
        falha = errno;
    }
    // The close result is checked as well, and the first failure seen is the one reported.
    if (::close(fd.soltar()) != 0 && falha == 0) falha = errno;
    if (falha == 0 && ::rename(temp.c_str(), caminho.c_str()) != 0) falha = errno;
    if (falha != 0) {
        ::unlink(temp.c_str());
        return erroSistema(caminho, falha);
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored because the
    // new content is already in place.
    Descritor dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

bool existe(const std::string& caminho) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent.
    return ::stat(caminho.c_str(), &st) == 0;
}

Erro renomear(const std::string& de, const std::string& para) {
    if (::rename(de.c_str(), para.c_str()) != 0) return erroSistema(de, errno);
    return {};
}

Erro remover(const std::string& caminho) {
    if (::unlink(caminho.c_str()) == 0) return {};
    // A folder makes unlink fail; on Linux that failure is EISDIR, and then rmdir is tried, which
    // removes the folder only when it is empty.
    if (errno != EISDIR || ::rmdir(caminho.c_str()) != 0) return erroSistema(caminho, errno);
    return {};
}

LeituraPedido lerArquivoPedido(const std::string& caminho, std::size_t limite, std::string& conteudo, Erro& erro) {
    // O_NONBLOCK: a FIFO in place of the file opens at once instead of waiting for a writer.
    Descritor fd(::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // A missing file is ausente, a link (ELOOP) is refused for good, and any other open error is
    // treated as passing.
    if (fd.get() < 0) {
        const int e = errno;
        erro = erroSistema(caminho, e);
        if (e == ENOENT) return LeituraPedido::ausente;
        return e == ELOOP ? LeituraPedido::recusado : LeituraPedido::falhou;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        erro = erroSistema(caminho, errno);
        return LeituraPedido::falhou;
    }
    if (!S_ISREG(st.st_mode)) {
        erro = Erro(caminho + ": não é um arquivo comum");
        return LeituraPedido::recusado;
    }
    // A second name: maybe someone else's file that a user linked here.
    if (st.st_nlink != 1) {
        erro = Erro(caminho + ": arquivo com outro nome");
        return LeituraPedido::recusado;
    }
    // The size is checked before reading, so an oversized file is refused without reading it.
    if (static_cast<std::uint64_t>(st.st_size) > limite) {
        erro = Erro(caminho + ": arquivo grande demais");
        return LeituraPedido::recusado;
    }
    // One byte more than limite is read so that a file that grew after fstat is caught. For
    // example, with limite 4096 and a file now at 5000 bytes, 4097 bytes are read and the file is
    // refused.
    std::string s(limite + 1, '\0');
    std::size_t lidos = 0;
    while (lidos < s.size()) {
        const ssize_t n = ::read(fd.get(), s.data() + lidos, s.size() - lidos);
        if (n < 0) {
            if (errno == EINTR) continue;
            erro = erroSistema(caminho, errno);
            return LeituraPedido::falhou;
        }
        if (n == 0) break;
        lidos += static_cast<std::size_t>(n);
    }
    if (lidos > limite) {  // it grew after the check
        erro = Erro(caminho + ": arquivo grande demais");
        return LeituraPedido::recusado;
    }
    s.resize(lidos);
    conteudo = std::move(s);
    erro = Erro();
    return LeituraPedido::lido;
}

// O_NONBLOCK keeps a FIFO at the path from blocking the open; it is then refused as not a regular
// file.
std::unique_ptr<ArquivoAnexo> abrirAnexo(const std::string& caminho, Erro& erro) {
    Descritor fd(::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        erro = erroSistema(caminho, errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        erro = Erro(caminho + ": não é um arquivo comum");
        return nullptr;
    }
    // A second name would be another file we append to (a hard link planted in its place).
    if (st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        erro = Erro(caminho + ": arquivo com outro nome ou de outro usuário");
        return nullptr;
    }
    // Only the permission bits are compared. An existing file with any other mode is set to 0600
    // before anything is written.
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
        erro = erroSistema(caminho, errno);
        return nullptr;
    }
    erro = Erro();
    return std::make_unique<AnexoPosix>(fd.soltar(), static_cast<std::uint64_t>(st.st_size), caminho);
}

std::unique_ptr<ArquivoNovo> criarArquivoNovo(const std::string& caminho, Acesso acesso, Erro& erro) {
    const mode_t modo = modoArquivo(acesso);
    // O_EXCL with O_NOFOLLOW makes anything already at the path fail, a link included. fchmod then
    // sets the exact mode the umask may have narrowed, and if it fails the file just created is
    // unlinked.
    Descritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo));
    if (fd.get() < 0 || ::fchmod(fd.get(), modo) != 0) {
        erro = erroSistema(caminho, errno);
        if (fd.get() >= 0) ::unlink(caminho.c_str());
        return nullptr;
    }
    erro = Erro();
    return std::make_unique<NovoPosix>(fd.soltar(), caminho);
}

void simularFalhaArquivo(FalhaArquivo falha) { falhaSimulada.store(static_cast<int>(falha)); }

Erro removerTudo(const std::string& caminho) {
    std::error_code ec;
    // remove_all removes symbolic links themselves rather than following them, and a missing path
    // gives no error.
    std::filesystem::remove_all(caminho, ec);
    if (ec) return Erro(caminho + ": " + ec.message());
    return {};
}

char32_t minuscula(char32_t c) {
    // ASCII is mapped by hand. Other characters go through towlower_l with a C.UTF-8 locale
    // created once; if that locale cannot be made, the character comes back unchanged.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    // The process's own locale may be "C": the mapping comes from a Unicode locale of its own.
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!unicode) return c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), unicode));
}

// Only glibc has malloc_trim; with any other C library this does nothing.
void devolverMemoria() {
#ifdef __GLIBC__
    (void)::malloc_trim(0);
#endif
}

// Both directions only copy the bytes and never fail.
Erro protegerSegredo(std::string_view claro, std::string& protegido) {
    protegido.assign(claro);
    return {};
}

Erro desprotegerSegredo(std::string_view protegido, std::string& claro) {
    claro.assign(protegido);
    return {};
}

// USERDOMAIN or USERNAME in the environment wins, and either one alone still yields domain, a
// backslash and name, with the missing part empty. Otherwise it uses the host name and the
// effective user's login from the password database, with the login empty when not found.
std::string usuarioAtual() {
    auto dominio = variavel("USERDOMAIN");
    auto nome = variavel("USERNAME");
    if (dominio || nome) return dominio.value_or("") + "\\" + nome.value_or("");
    const std::string host = nomeComputador();
    std::string login;
    struct passwd pw {};
    struct passwd* achado = nullptr;
    char buf[4096];
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &achado) == 0 && achado) login = achado->pw_name;
    return host + "\\" + login;
}

// Reads the whole file and steps through it in whole utmp records, ignoring a trailing partial
// one. Among local USER_PROCESS records with a user name, it keeps the newest login time; because
// >= is used on microseconds, a tie goes to the later record.
std::string posix::usuarioAtivo(const std::string& registros) {
    std::ifstream f(registros, std::ios::binary);
    if (!f) return {};
    const std::string dados((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string melhor;
    long long melhorSeg = -1, melhorUs = -1;
    for (std::size_t pos = 0; pos + sizeof(struct utmp) <= dados.size(); pos += sizeof(struct utmp)) {
        struct utmp u;
        std::memcpy(&u, dados.data() + pos, sizeof u);
        if (u.ut_type != USER_PROCESS) continue;
        const std::size_t nHost = ::strnlen(u.ut_host, sizeof u.ut_host);
        // A remote login has a host name; a local display (":0") does not count as remote.
        if (nHost > 0 && u.ut_host[0] != ':') continue;
        const std::size_t nUser = ::strnlen(u.ut_user, sizeof u.ut_user);
        if (nUser == 0) continue;
        const long long seg = u.ut_tv.tv_sec, us = u.ut_tv.tv_usec;
        if (seg > melhorSeg || (seg == melhorSeg && us >= melhorUs)) {
            melhor.assign(u.ut_user, nUser);
            melhorSeg = seg;
            melhorUs = us;
        }
    }
    return melhor;
}

}  // namespace so
