// The agent's Windows layer: files with access lists, DPAPI, the console session through WTS,
// message boxes and hidden child processes in a job object. Windows and standard headers only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
// When not set elsewhere, this targets the Windows 10 API level.
#define _WIN32_WINNT 0x0A00
#endif

#include "argv_windows.h"
#include "script_ps1.h"
#include "so.h"
#include "so_windows_sessao.h"
#include "texto.h"

#include <windows.h>

#include <aclapi.h>
#include <malloc.h>
#include <sddl.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

namespace so {

namespace {

using Relogio = std::chrono::steady_clock;

// After a normal exit, how long output from children left behind is still read.
constexpr std::chrono::milliseconds carenciaAposSaida{2000};
// After a kill at the deadline, how long what is left in the pipe is still read.
constexpr std::chrono::milliseconds drenoAposMorte{500};

// Converts UTF-8 to UTF-16 in two calls: the first returns the length and the second fills the
// buffer. Empty input returns early because a zero length makes the API fail. If the conversion
// fails, n is 0 and the result is empty.
std::wstring largo(std::string_view s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Converts UTF-16 to UTF-8 the same way. n counts wchar_t units, so the input does not need a
// terminating zero.
std::string estreito(const wchar_t* w, std::size_t n) {
    if (n == 0) return {};
    const int tam = ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(tam), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), s.data(), tam, nullptr, nullptr);
    return s;
}

// Gets the system's text for an error code in a buffer the API allocates, which is freed with
// LocalFree.
std::string mensagemDoSistema(DWORD codigo) {
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, codigo,
        0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // An unknown code becomes "erro <code>".
    std::string s = n ? estreito(buf, n) : "erro " + std::to_string(codigo);
    if (buf) ::LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

// Produces "<context>: <system text>", the form every failure in this file uses.
Erro erroSistema(const std::string& contexto, DWORD codigo) {
    return Erro(contexto + ": " + mensagemDoSistema(codigo));
}

// Move-only owner of a single HANDLE, closed by the destructor or by fechar.
class Handle final {
public:
    Handle() = default;
    // CreateFile signals failure with INVALID_HANDLE_VALUE, while other APIs return null. Both are
    // stored as null, so the bool test covers either kind.
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { fechar(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            fechar();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void fechar() {
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }
    // Gives up ownership without closing, so the caller closes the handle itself.
    HANDLE soltar() { return std::exchange(h_, nullptr); }

private:
    HANDLE h_ = nullptr;
};

// --- Access lists ---------------------------------------------------------------------------

std::wstring sidDoProcesso() {
    HANDLE token = nullptr;
    // If the token cannot be read, the SDDL alias of the system account is used instead. The
    // access list then names that account twice.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"SY";
    Handle t(token);
    DWORD tam = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &tam);
    std::vector<unsigned char> buf(tam);
    wchar_t* texto = nullptr;
    if (!::GetTokenInformation(token, TokenUser, buf.data(), tam, &tam) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &texto)) {
        return L"SY";
    }
    std::wstring s = texto;
    ::LocalFree(texto);
    return s;
}

// The POSIX modes as protected access lists: the system, administrators and the agent's own
// account have full control; ordinary users get what the mode gives "others".
std::wstring sddl(Acesso acesso, bool pasta) {
    // Static, so the token is read only once per process.
    static const std::wstring proprio = sidDoProcesso();
    // For folders, OICI makes each entry pass to the files and subfolders created inside.
    const std::wstring herda = pasta ? L"OICI" : L"";
    // "D:P" marks the list as protected, so nothing is inherited from the parent folder. For
    // example, a private folder gets "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;<own SID>)".
    std::wstring s = L"D:P(A;" + herda + L";FA;;;SY)(A;" + herda + L";FA;;;BA)(A;" + herda + L";FA;;;" + proprio + L")";
    switch (acesso) {
        case Acesso::privado: break;
        case Acesso::dados:
            // Pass through only (traverse), to reach "publico" and "pedidos" by full path.
            if (pasta) s += L"(A;;0x100020;;;BU)";
            break;
        // Built-in users get this mask, which new items inherit when the target is a folder.
        case Acesso::publico: s += L"(A;" + herda + L";0x1200a9;;;BU)"; break;
        // On a folder the users' entry is inherited by what is created inside. On a file it
        // applies to that file alone.
        case Acesso::pedidos: s += pasta ? L"(A;OICI;0x1301ff;;;BU)" : L"(A;;0x12019f;;;BU)"; break;
    }
    return s;
}

// Holds a security descriptor built from sddl() and the SECURITY_ATTRIBUTES that point to it.
// These are used for creating files and folders.
class Seguranca final {
public:
    // If the conversion fails, sd_ stays null and valida() returns false. Every caller then
    // refuses to create anything.
    Seguranca(Acesso acesso, bool pasta) {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl(acesso, pasta).c_str(), SDDL_REVISION_1, &sd_,
                                                               nullptr);
        sa_.nLength = sizeof sa_;
        sa_.lpSecurityDescriptor = sd_;
        sa_.bInheritHandle = FALSE;
    }
    ~Seguranca() {
        if (sd_) ::LocalFree(sd_);
    }
    Seguranca(const Seguranca&) = delete;
    Seguranca& operator=(const Seguranca&) = delete;
    // Without a descriptor nothing is created: a default access list could be wider.
    bool valida() const { return sd_ != nullptr; }
    SECURITY_ATTRIBUTES* atributos() { return &sa_; }
    // The returned list points into sd_, so it is valid only while this object lives.
    PACL dacl() const {
        BOOL presente = FALSE, padrao = FALSE;
        PACL acl = nullptr;
        ::GetSecurityDescriptorDacl(sd_, &presente, &acl, &padrao);
        return acl;
    }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES sa_{};
};

// Trusts the system, the administrators, the creator owner and the agent's own account. If proprio
// is null, only the well-known accounts count.
bool sidConfiavel(PSID sid, PSID proprio) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerSid) || (proprio && ::EqualSid(sid, proprio));
}

// Returns everything before the last slash or backslash. For example, "C:\a\b.txt" gives "C:\a",
// "C:\x" gives "C:", and a bare name gives ".".
std::string pastaDe(const std::string& caminho) {
    const auto barra = caminho.find_last_of("\\/");
    if (barra == std::string::npos) return ".";
    return caminho.substr(0, barra);
}

// Any reparse point counts, junctions included, not only symbolic links.
bool ehLink(DWORD atributos) { return (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Creates the folder with the requested access list. A folder that already exists is accepted as
// it is, keeping its own access list, but only if it is a real folder and not a link.
Erro criarRecursiva(const std::string& caminho, Acesso acesso, bool criarPais, int profundidade) {
    const std::wstring w = largo(caminho);
    Seguranca seg(acesso, true);
    if (!seg.valida()) return erroSistema(caminho, ::GetLastError());
    if (::CreateDirectoryW(w.c_str(), seg.atributos())) return {};
    const DWORD e = ::GetLastError();
    if (e == ERROR_ALREADY_EXISTS) {
        const DWORD at = ::GetFileAttributesW(w.c_str());
        if (at == INVALID_FILE_ATTRIBUTES) return erroSistema(caminho, ::GetLastError());
        if (ehLink(at)) return Erro(caminho + ": é um link");
        if (!(at & FILE_ATTRIBUTE_DIRECTORY)) return Erro(caminho + ": não é uma pasta");
        return {};
    }
    const std::string pai = pastaDe(caminho);
    // Parents are created only if the error is a missing path. Recursion stops at a path with no
    // parent, at a drive root such as "C:\" (three characters or fewer), or past 64 levels.
    if (e != ERROR_PATH_NOT_FOUND || !criarPais || pai == caminho || pai.size() <= 3 || profundidade > 64) {
        return erroSistema(caminho, e);
    }
    // Missing parents get public access and only the requested folder gets acesso. For example,
    // for "C:\a\b\c" with only "C:\" present, the calls walk up to "C:\a", create it, then "b",
    // then "c".
    if (auto erro = criarRecursiva(pai, Acesso::publico, true, profundidade + 1)) return erro;
    if (!::CreateDirectoryW(w.c_str(), seg.atributos())) return erroSistema(caminho, ::GetLastError());
    return {};
}

// Opens without following a link; a link in place of the file is refused.
Handle abrirSemLink(const std::string& caminho, DWORD acesso, DWORD disposicao, SECURITY_ATTRIBUTES* sa, Erro& erro) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself, not its target, so the check below sees
    // what is really at the path.
    Handle h(::CreateFileW(largo(caminho).c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, sa,
                           disposicao, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        erro = erroSistema(caminho, ::GetLastError());
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) {
        erro = erroSistema(caminho, ::GetLastError());
        return Handle();
    }
    if (ehLink(info.dwFileAttributes)) {
        erro = Erro(caminho + ": é um link");
        return Handle();
    }
    // Folders and handles that are not disk files, such as devices and pipes, are refused.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h.get()) != FILE_TYPE_DISK) {
        erro = Erro(caminho + ": não é um arquivo comum");
        return Handle();
    }
    // The error is cleared on success, because callers decide by testing erro.
    erro = Erro();
    return h;
}

// Writes in pieces of at most 1 MiB, so each length fits a DWORD, until the whole view is written.
bool escreverTudo(HANDLE h, std::string_view dados) {
    while (!dados.empty()) {
        DWORD escritos = 0;
        const DWORD pedaco = static_cast<DWORD>(std::min<std::size_t>(dados.size(), 1 << 20));
        if (!::WriteFile(h, dados.data(), pedaco, &escritos, nullptr)) return false;
        dados.remove_prefix(escritos);
    }
    return true;
}

// Appends to a log. tamanho_ starts at the file's size when opened and grows with each write that
// succeeds.
class AnexoWindows final : public ArquivoAnexo {
public:
    AnexoWindows(Handle h, std::uint64_t tamanho, std::string caminho)
        : h_(std::move(h)), tamanho_(tamanho), caminho_(std::move(caminho)) {}
    Erro escrever(std::string_view dados) override {
        if (!escreverTudo(h_.get(), dados)) return erroSistema(caminho_, ::GetLastError());
        tamanho_ += dados.size();
        return {};
    }
    std::uint64_t tamanho() const override { return tamanho_; }

private:
    Handle h_;
    std::uint64_t tamanho_;
    std::string caminho_;
};

// The failure a test asked for, taken by the first write or close that comes to it.
std::atomic<int> falhaSimulada{-1};

// The compare-exchange tests and clears in one step, so a request is taken by one caller only. A
// pending request of a different kind stays.
bool falhaPedida(FalhaArquivo falha) {
    int pedida = static_cast<int>(falha);
    return falhaSimulada.compare_exchange_strong(pedida, -1);
}

// A file created new. After fechar, writes fail and further closes do nothing.
class NovoWindows final : public ArquivoNovo {
public:
    NovoWindows(Handle h, std::string caminho) : h_(std::move(h)), caminho_(std::move(caminho)) {}
    Erro escrever(std::string_view dados) override {
        if (!h_) return Erro(caminho_ + ": arquivo já fechado");
        if (falhaPedida(FalhaArquivo::escrita)) return erroSistema(caminho_, ERROR_DISK_FULL);
        if (!escreverTudo(h_.get(), dados)) return erroSistema(caminho_, ::GetLastError());
        return {};
    }
    Erro fechar() override {
        if (!h_) return {};
        // The handle is released before closing, so the destructor cannot close it a second time.
        const bool falhou = !::CloseHandle(h_.soltar());
        // The close error is read at once, before falhaPedida runs.
        const DWORD e = ::GetLastError();
        // A simulated close failure is reported even though the handle really closed.
        if (falhaPedida(FalhaArquivo::fechamento)) return erroSistema(caminho_, ERROR_WRITE_FAULT);
        if (falhou) return erroSistema(caminho_, e);
        return {};
    }

private:
    Handle h_;
    std::string caminho_;
};

// --- Session functions, looked up once -------------------------------------------------------

template <class F>
F procurar(HMODULE modulo, const char* nome) {
    // A missing module yields a null function. GetProcAddress also yields null for a missing
    // export, so any member of FuncoesSessao may be null and each caller checks it.
    if (!modulo) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(modulo, nome)));
}

}  // namespace

// A function-local static: initialised once, safely, even when the first calls race.
FuncoesSessao& funcoesSessao() {
    // The lambda runs once and fills every pointer.
    static FuncoesSessao f = [] {
        FuncoesSessao r;
        // Only from the system folder: a DLL planted beside the agent is never loaded.
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        // Nothing here frees these two libraries, so the pointers stored in f stay valid.
        const HMODULE wts = ::LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        const HMODULE user = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        r.console = procurar<FuncoesSessao::Console>(kernel, "WTSGetActiveConsoleSessionId");
        r.consultar = procurar<FuncoesSessao::Consultar>(wts, "WTSQuerySessionInformationW");
        r.liberar = procurar<FuncoesSessao::Liberar>(wts, "WTSFreeMemory");
        r.enviar = procurar<FuncoesSessao::Enviar>(wts, "WTSSendMessageW");
        r.caixa = procurar<FuncoesSessao::Caixa>(user, "MessageBoxW");
        return r;
    }();
    return f;
}

namespace {

// If the call fails, n is 0 and the result is empty.
std::wstring pastaDoSistema() {
    wchar_t buf[MAX_PATH + 1] = {};
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n);
}

// By its full path: a bare name would be searched in the working folder first.
std::string powerShell() {
    // For example, this gives "C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe" when
    // that is the system folder.
    const std::wstring sistema = pastaDoSistema();
    return estreito(sistema.c_str(), sistema.size()) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

// --- Child processes -------------------------------------------------------------------------

std::vector<wchar_t> blocoAmbiente(const std::vector<std::string>& extras) {
    // Copies the agent's environment and applies the extra entries over it.
    std::vector<std::wstring> itens;
    if (wchar_t* bloco = ::GetEnvironmentStringsW()) {
        // The block is a series of zero-terminated strings and ends with an empty one.
        for (const wchar_t* p = bloco; *p; p += std::wcslen(p) + 1) itens.emplace_back(p);
        ::FreeEnvironmentStringsW(bloco);
    }
    for (const auto& x : extras) {
        const std::wstring item = largo(x);
        // The search for '=' starts at index 1 because some hidden entries begin with '=', such as
        // "=C:=C:\".
        const std::wstring nome = item.substr(0, item.find(L'=', 1));
        // Names are case-insensitive; the extra entry replaces the agent's own.
        std::erase_if(itens, [&](const std::wstring& v) {
            const std::size_t igual = v.find(L'=', 1);
            // An entry matches when its name has the same length and compares equal ignoring case.
            // For example, an extra "Path=X" removes "PATH=...".
            return igual == nome.size() && ::CompareStringOrdinal(v.c_str(), static_cast<int>(igual), nome.c_str(),
                                                                  static_cast<int>(nome.size()), TRUE) == CSTR_EQUAL;
        });
        itens.push_back(item);
    }
    std::vector<wchar_t> bloco;
    for (const auto& i : itens) {
        bloco.insert(bloco.end(), i.begin(), i.end());
        bloco.push_back(L'\0');
    }
    // The second zero ends the block.
    bloco.push_back(L'\0');
    return bloco;
}

// Shared between rodarProcesso and its reader thread. Only the thread writes saida; rodarProcesso
// takes it once encerrarLeitor has returned.
struct Leitor {
    HANDLE canal = nullptr;
    std::string saida;
    std::atomic<bool> parar{false};
};

// Reads until the read fails or returns nothing. That happens when every write end of the pipe is
// closed, or when the read is cancelled.
DWORD WINAPI lerCanal(LPVOID p) {
    auto* l = static_cast<Leitor*>(p);
    char buf[16384];
    while (!l->parar.load()) {
        DWORD n = 0;
        if (!::ReadFile(l->canal, buf, sizeof buf, &n, nullptr) || n == 0) break;
        guardarSaida(l->saida, std::string_view(buf, n));
    }
    return 0;
}

// Milliseconds left until fim, rounded up and clamped to 0..0x7FFFFFFF. For example, 1.2 ms left
// gives 2, and a time already past gives 0. The value never reaches INFINITE.
DWORD msAte(Relogio::time_point fim) {
    const auto d = std::chrono::ceil<std::chrono::milliseconds>(fim - Relogio::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(d, 0, 0x7FFFFFFF));
}

// Waits for the reader until `fim`; then cancels its read and waits for it to stop.
void encerrarLeitor(HANDLE thread, Leitor& leitor, Relogio::time_point fim) {
    // The reader finished on its own: the pipe reached end of file.
    if (::WaitForSingleObject(thread, msAte(fim)) == WAIT_OBJECT_0) return;
    // Otherwise parar stops the loop, and the pending read is cancelled every 50 ms until the
    // thread ends. The cancel repeats because it may land before ReadFile has started.
    leitor.parar.store(true);
    while (::WaitForSingleObject(thread, 50) == WAIT_TIMEOUT) ::CancelSynchronousIo(thread);
}

}  // namespace

// --- Environment, paths and time ---------------------------------------------------------------

std::optional<std::string> variavel(const char* nome) {
    // Returns nullopt if the variable does not exist, and an empty string if it exists but is
    // empty.
    const std::wstring w = largo(nome);
    ::SetLastError(ERROR_SUCCESS);
    // The last error is cleared first, so a zero result can be told apart. With no buffer, the
    // call returns the size needed, terminator included.
    DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The second call returns the length without the terminator.
    std::wstring buf(n, L'\0');
    n = ::GetEnvironmentVariableW(w.c_str(), buf.data(), n);
    return estreito(buf.data(), n);
}

char separador() { return '\\'; }

// If localtime_s fails, the result stays zeroed.
std::tm horaLocal(std::time_t t) {
    std::tm r{};
    ::localtime_s(&r, &t);
    return r;
}

// Returns the DNS host name. n goes in as the capacity and comes out as the characters copied; a
// longer name gives an empty string.
std::string nomeComputador() {
    wchar_t buf[256] = {};
    DWORD n = 255;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return {};
    return estreito(buf, n);
}

// Parses the wide command line instead of argv, so non-ANSI characters survive. Entry 0, the
// program, is skipped. If parsing fails, argv is used instead.
std::vector<std::string> argumentos(int argc, char** argv) {
    int n = 0;
    wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> args;
    if (!w) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 1; i < n; ++i) args.push_back(estreito(w[i], std::wcslen(w[i])));
    ::LocalFree(w);
    return args;
}

void prepararConsole() { ::SetConsoleOutputCP(CP_UTF8); }

// --- Files ---------------------------------------------------------------------------------------

Erro criarPasta(const std::string& caminho, Acesso acesso) { return criarRecursiva(caminho, acesso, true, 0); }

// Refuses a data folder that is a link, that is not a folder, or that has an untrusted owner. It
// also refuses one with no DACL, which gives everyone full access, or one with an allow entry
// granting any write-like right to an untrusted account.
Erro verificarPastaDados(const std::string& caminho) {
    const std::wstring w = largo(caminho);
    const DWORD at = ::GetFileAttributesW(w.c_str());
    if (at == INVALID_FILE_ATTRIBUTES) return erroSistema(caminho, ::GetLastError());
    if (ehLink(at)) return Erro("pasta de dados recusada: " + caminho + " é um link");
    if (!(at & FILE_ATTRIBUTE_DIRECTORY)) return Erro("pasta de dados recusada: " + caminho + " não é uma pasta");

    PSID dono = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD e = ::GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &dono, nullptr,
                                            &dacl, nullptr, &sd);
    if (e != ERROR_SUCCESS) return erroSistema(caminho, e);
    // If the conversion fails, proprio stays null and only the well-known accounts are trusted.
    PSID proprio = nullptr;
    ::ConvertStringSidToSidW(sidDoProcesso().c_str(), &proprio);

    Erro erro;
    if (!dono || !sidConfiavel(dono, proprio)) {
        erro = Erro("pasta de dados recusada: " + caminho + " pertence a outro usuário");
    } else if (!dacl) {
        erro = Erro("pasta de dados recusada: " + caminho + " pode ser alterada por outros usuários");
    } else {
        constexpr ACCESS_MASK escrita = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES;
        for (DWORD i = 0; i < dacl->AceCount && !erro; ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace)) continue;
            const auto* cab = static_cast<ACE_HEADER*>(ace);
            // Only allow entries that apply to the folder itself are checked. Deny entries,
            // inherit-only entries and the other entry types are skipped.
            if (cab->AceType != ACCESS_ALLOWED_ACE_TYPE || (cab->AceFlags & INHERIT_ONLY_ACE)) continue;
            auto* permitido = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            if ((permitido->Mask & escrita) && !sidConfiavel(reinterpret_cast<PSID>(&permitido->SidStart), proprio)) {
                erro = Erro("pasta de dados recusada: " + caminho + " pode ser alterada por outros usuários");
            }
        }
    }
    if (proprio) ::LocalFree(proprio);
    ::LocalFree(sd);
    return erro;
}

// Reads the whole file through abrirSemLink. It fails once more than limite bytes have arrived;
// for example, limite 10 and an 11-byte file give an error. On any error, conteudo is left
// unchanged.
Erro lerArquivo(const std::string& caminho, std::string& conteudo, std::size_t limite) {
    Erro erro;
    Handle h = abrirSemLink(caminho, GENERIC_READ, OPEN_EXISTING, nullptr, erro);
    if (erro) return erro;
    std::string s;
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return erroSistema(caminho, ::GetLastError());
        if (n == 0) break;
        s.append(buf, n);
        if (s.size() > limite) return Erro(caminho + ": arquivo grande demais");
    }
    conteudo = std::move(s);
    return {};
}

// Writes to a temporary file beside the target, then renames it over the target. Readers see the
// old content or the new one, never a partial file.
Erro gravarArquivo(const std::string& caminho, std::string_view conteudo, Acesso acesso) {
    const std::string pasta = pastaDe(caminho);
    // If there is no separator, npos + 1 wraps to 0, so the whole path is the name and the folder
    // is ".".
    const std::string nome = caminho.substr(caminho.find_last_of("\\/") + 1);
    Seguranca seg(acesso, false);
    if (!seg.valida()) return erroSistema(caminho, ::GetLastError());
    std::random_device rd;
    std::wstring temp;
    Handle h;
    // CREATE_NEW fails if the name exists, so up to 16 random names are tried. Only a name clash
    // leads to a retry.
    for (int tentativa = 0; tentativa < 16 && !h; ++tentativa) {
        temp = largo(pasta + "\\." + nome + "." + std::to_string(rd()) + std::to_string(rd()) + ".tmp");
        h = Handle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, seg.atributos(), CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h && ::GetLastError() != ERROR_FILE_EXISTS) return erroSistema(caminho, ::GetLastError());
    }
    if (!h) return erroSistema(caminho, ERROR_FILE_EXISTS);
    DWORD falha = ERROR_SUCCESS;
    // The data is flushed to disk before the name points at it.
    if (!escreverTudo(h.get(), conteudo) || !::FlushFileBuffers(h.get())) falha = ::GetLastError();
    // The file is closed before the move, because it was opened with no sharing.
    h.fechar();
    if (falha == ERROR_SUCCESS &&
        !::MoveFileExW(temp.c_str(), largo(caminho).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        falha = ::GetLastError();
    }
    // On any failure the temporary file is deleted and the target is left untouched.
    if (falha != ERROR_SUCCESS) {
        ::DeleteFileW(temp.c_str());
        return erroSistema(caminho, falha);
    }
    return {};
}

// True for anything at the path whose attributes can be read: folders, links and files alike.
bool existe(const std::string& caminho) {
    return ::GetFileAttributesW(largo(caminho).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces the destination if it exists. The error names the source path.
Erro renomear(const std::string& de, const std::string& para) {
    if (!::MoveFileExW(largo(de).c_str(), largo(para).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return erroSistema(de, ::GetLastError());
    }
    return {};
}

// If DeleteFile fails on a folder, RemoveDirectory is tried. The error reported is the one from
// DeleteFile.
Erro remover(const std::string& caminho) {
    const std::wstring w = largo(caminho);
    if (::DeleteFileW(w.c_str())) return {};
    const DWORD e = ::GetLastError();
    const DWORD at = ::GetFileAttributesW(w.c_str());
    // A folder link goes like an empty folder: the link itself, never what it points to.
    if (at != INVALID_FILE_ATTRIBUTES && (at & FILE_ATTRIBUTE_DIRECTORY) && ::RemoveDirectoryW(w.c_str())) return {};
    return erroSistema(caminho, e);
}

// Returns ausente when the file or its path is missing, and falhou for other open or read errors.
// It returns recusado for a link, anything that is not a disk file, a file with other hard links,
// or a file over limite. It returns lido with the content on success.
LeituraPedido lerArquivoPedido(const std::string& caminho, std::size_t limite, std::string& conteudo, Erro& erro) {
    constexpr DWORD partilha = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle h(::CreateFileW(largo(caminho).c_str(), GENERIC_READ, partilha, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD e = ::GetLastError();
        erro = erroSistema(caminho, e);
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? LeituraPedido::ausente : LeituraPedido::falhou;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) {
        erro = erroSistema(caminho, ::GetLastError());
        return LeituraPedido::falhou;
    }
    if (ehLink(info.dwFileAttributes)) {
        erro = Erro(caminho + ": é um link");
        return LeituraPedido::recusado;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h.get()) != FILE_TYPE_DISK) {
        erro = Erro(caminho + ": não é um arquivo comum");
        return LeituraPedido::recusado;
    }
    // A file that has any other hard link is refused.
    if (info.nNumberOfLinks != 1) {
        erro = Erro(caminho + ": arquivo com outro nome");
        return LeituraPedido::recusado;
    }
    const std::uint64_t tamanho = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (tamanho > limite) {
        erro = Erro(caminho + ": arquivo grande demais");
        return LeituraPedido::recusado;
    }
    // The buffer is one byte larger than limite, so growth after the size check is caught. For
    // example, with limite 100 and a file grown to 150 bytes, 101 bytes are read and the file is
    // refused.
    std::string s(limite + 1, '\0');
    std::size_t lidos = 0;
    while (lidos < s.size()) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), s.data() + lidos, static_cast<DWORD>(s.size() - lidos), &n, nullptr)) {
            erro = erroSistema(caminho, ::GetLastError());
            return LeituraPedido::falhou;
        }
        if (n == 0) break;
        lidos += n;
    }
    if (lidos > limite) {
        erro = Erro(caminho + ": arquivo grande demais");
        return LeituraPedido::recusado;
    }
    s.resize(lidos);
    conteudo = std::move(s);
    erro = Erro();
    return LeituraPedido::lido;
}

// Opens the log for appending, or creates it with the private access list.
std::unique_ptr<ArquivoAnexo> abrirAnexo(const std::string& caminho, Erro& erro) {
    Seguranca seg(Acesso::privado, false);
    if (!seg.valida()) {
        erro = erroSistema(caminho, ::GetLastError());
        return nullptr;
    }
    // WRITE_DAC is needed for the SetSecurityInfo call below.
    Handle h = abrirSemLink(caminho, FILE_APPEND_DATA | WRITE_DAC, OPEN_ALWAYS, seg.atributos(), erro);
    if (erro) return nullptr;
    // A second name would be another file we append to (a hard link planted in its place).
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info) || info.nNumberOfLinks != 1) {
        erro = Erro(caminho + ": arquivo com outro nome ou de outro usuário");
        return nullptr;
    }
    // An older log keeps its content but gets the private access list.
    const DWORD e = ::SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, seg.dacl(), nullptr);
    if (e != ERROR_SUCCESS) {
        erro = erroSistema(caminho, e);
        return nullptr;
    }
    // If the size cannot be read, it stays 0.
    LARGE_INTEGER tam{};
    ::GetFileSizeEx(h.get(), &tam);
    return std::make_unique<AnexoWindows>(std::move(h), static_cast<std::uint64_t>(tam.QuadPart), caminho);
}

// CREATE_NEW fails if anything is already at the path, links included. The handle is not shared.
std::unique_ptr<ArquivoNovo> criarArquivoNovo(const std::string& caminho, Acesso acesso, Erro& erro) {
    Seguranca seg(acesso, false);
    if (!seg.valida()) {
        erro = erroSistema(caminho, ::GetLastError());
        return nullptr;
    }
    Handle h(::CreateFileW(largo(caminho).c_str(), GENERIC_WRITE, 0, seg.atributos(), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        erro = erroSistema(caminho, ::GetLastError());
        return nullptr;
    }
    erro = Erro();
    return std::make_unique<NovoWindows>(std::move(h), caminho);
}

// The next NovoWindows write or close of the matching kind takes this request, through
// falhaPedida.
void simularFalhaArquivo(FalhaArquivo falha) { falhaSimulada.store(static_cast<int>(falha)); }

Erro removerTudo(const std::string& caminho) {
    std::error_code ec;
    // Uses the wide path so non-ANSI names are handled. Errors come back through ec rather than as
    // exceptions.
    std::filesystem::remove_all(std::filesystem::path(largo(caminho)), ec);
    if (ec) return Erro(caminho + ": " + ec.message());
    return {};
}

// --- Memory ------------------------------------------------------------------------------------

void devolverMemoria() {
    (void)::_heapmin();
}

// --- Text --------------------------------------------------------------------------------------

char32_t minuscula(char32_t c) {
    // ASCII is lowercased directly. Other code points go through the invariant locale.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    wchar_t de[2], para[4];
    int n = 1;
    // Code points above the BMP become a surrogate pair. For example, U+10400 becomes D801 DC00.
    if (c >= 0x10000) {
        de[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        de[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        n = 2;
    } else {
        de[0] = static_cast<wchar_t>(c);
    }
    const int m = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, de, n, para, 4, nullptr, nullptr, 0);
    // A single-unit result is accepted only if it is not half of a surrogate pair.
    if (m == 1 && (para[0] < 0xD800 || para[0] > 0xDFFF)) return para[0];
    if (m == 2 && para[0] >= 0xD800 && para[0] <= 0xDBFF && para[1] >= 0xDC00 && para[1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(para[0]) - 0xD800) << 10) + (static_cast<char32_t>(para[1]) - 0xDC00);
    }
    // Failures and results of other lengths return the character unchanged.
    return c;
}

// --- Secrets at rest ---------------------------------------------------------------------------

Erro protegerSegredo(std::string_view claro, std::string& protegido) {
    // The API takes a non-const input blob, hence the const_cast.
    DATA_BLOB entrada{static_cast<DWORD>(claro.size()), reinterpret_cast<BYTE*>(const_cast<char*>(claro.data()))};
    DATA_BLOB saida{};
    // CRYPTPROTECT_LOCAL_MACHINE ties the blob to this computer rather than to one account, so any
    // account on the machine can unprotect it. The description string is stored in the blob.
    if (!::CryptProtectData(&entrada, L"ondaro-agente", nullptr, nullptr, nullptr,
                            CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &saida)) {
        return erroSistema("proteção do token", ::GetLastError());
    }
    protegido.assign(reinterpret_cast<const char*>(saida.pbData), saida.cbData);
    ::LocalFree(saida.pbData);
    return {};
}

Erro desprotegerSegredo(std::string_view protegido, std::string& claro) {
    DATA_BLOB entrada{static_cast<DWORD>(protegido.size()),
                      reinterpret_cast<BYTE*>(const_cast<char*>(protegido.data()))};
    DATA_BLOB saida{};
    if (!::CryptUnprotectData(&entrada, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &saida)) {
        return erroSistema("token protegido", ::GetLastError());
    }
    // claro gets a copy, and the system's plaintext buffer is zeroed before it is freed.
    claro.assign(reinterpret_cast<const char*>(saida.pbData), saida.cbData);
    ::SecureZeroMemory(saida.pbData, saida.cbData);
    ::LocalFree(saida.pbData);
    return {};
}

// --- The user's session ------------------------------------------------------------------------

std::uint32_t sessaoConsole() {
    const auto& f = funcoesSessao();
    // Returns semSessao if the function could not be found.
    return f.console ? f.console() : semSessao;
}

std::string usuarioLogado() {
    const auto& f = funcoesSessao();
    const std::uint32_t sessao = sessaoConsole();
    // Returns empty when there is no console session or a WTS function is missing.
    if (sessao == semSessao || !f.consultar || !f.liberar) return {};
    LPWSTR buf = nullptr;
    DWORD bytes = 0;
    if (!f.consultar(WTS_CURRENT_SERVER_HANDLE, sessao, WTSUserName, &buf, &bytes) || !buf) return {};
    // bytes becomes a count of characters. The scan stops at the first zero or at that count, so
    // the terminator is never assumed.
    const std::size_t max = bytes / sizeof(wchar_t);
    std::size_t n = 0;
    while (n < max && buf[n] != L'\0') ++n;
    std::string nome = estreito(buf, n);
    f.liberar(buf);
    return nome;
}

RespostaSessao mensagemSessao(std::string_view titulo, std::string_view texto, std::uint32_t estilo,
                              std::uint32_t limiteSegundos, bool esperar) {
    const auto& f = funcoesSessao();
    const std::uint32_t sessao = sessaoConsole();
    // Returns {0, false} when no session can be reached.
    if (sessao == semSessao || !f.enviar) return {0, false};
    std::wstring t = largo(textoNaCaixa(titulo));
    std::wstring x = largo(textoNaCaixa(texto));
    DWORD resposta = 0;
    // Lengths in bytes, without the terminating zero.
    const BOOL ok = f.enviar(WTS_CURRENT_SERVER_HANDLE, sessao, t.data(), static_cast<DWORD>(t.size() * sizeof(wchar_t)),
                             x.data(), static_cast<DWORD>(x.size() * sizeof(wchar_t)), estilo, limiteSegundos,
                             &resposta, esperar ? TRUE : FALSE);
    // resposta holds the button or timeout code, and ok reports whether the call succeeded.
    return {static_cast<int>(resposta), ok != FALSE};
}

void caixaMensagem(std::string_view titulo, std::string_view texto) {
    const auto& f = funcoesSessao();
    // Shown with no owner window. Nothing happens if MessageBoxW was not found.
    if (f.caixa) f.caixa(nullptr, largo(textoNaCaixa(texto)).c_str(), largo(textoNaCaixa(titulo)).c_str(), estiloCaixa);
}

bool caixaPergunta(std::string_view titulo, std::string_view texto) {
    const auto& f = funcoesSessao();
    // True only for Yes. False also when MessageBoxW is unavailable.
    return f.caixa &&
           f.caixa(nullptr, largo(textoNaCaixa(texto)).c_str(), largo(textoNaCaixa(titulo)).c_str(), estiloCaixaPergunta) ==
               IDYES;
}

void abrirURL(std::string_view url) {
    // The system's own rundll32, never one found in the working folder.
    const std::wstring exe = pastaDoSistema() + L"\\rundll32.exe";
    // Both handles are closed at once, without waiting. A failure to start is not reported.
    std::wstring linha = largo(linhaComandoWindows("rundll32.exe", {"url.dll,FileProtocolHandler", std::string(url)}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(exe.c_str(), linha.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                         &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

std::string usuarioAtual() {
    return variavel("USERDOMAIN").value_or("") + "\\" + variavel("USERNAME").value_or("");
}

// --- Child processes -----------------------------------------------------------------------------

ResultadoProcesso rodarProcesso(const Comando& comando) {
    ResultadoProcesso r;
    const auto prazo = Relogio::now() + comando.limite;

    // The pipe and the NUL handle are inheritable. The handle list below limits what the child
    // actually receives.
    SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE leituraBruta = nullptr, escritaBruta = nullptr;
    if (!::CreatePipe(&leituraBruta, &escritaBruta, &herdavel, 0)) {
        r.erro = erroSistema("não foi possível criar o canal de saída", ::GetLastError());
        return r;
    }
    Handle leitura(leituraBruta), escrita(escritaBruta);
    ::SetHandleInformation(leitura.get(), HANDLE_FLAG_INHERIT, 0);
    // NUL serves as standard input, and as standard error when the streams are not joined.
    Handle nulo(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &herdavel,
                              OPEN_EXISTING, 0, nullptr));

    // Only these two handles reach the child, so concurrent runs never hold each other's pipes.
    HANDLE herdados[2] = {escrita.get(), nulo.get()};
    SIZE_T tamLista = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tamLista);
    std::vector<unsigned char> memLista(tamLista);
    auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memLista.data());
    ::InitializeProcThreadAttributeList(lista, 1, 0, &tamLista);
    ::UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herdados, sizeof herdados, nullptr,
                                nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nulo.get();
    si.StartupInfo.hStdOutput = escrita.get();
    si.StartupInfo.hStdError = comando.juntarErros ? escrita.get() : nulo.get();
    si.lpAttributeList = lista;

    std::wstring linha = largo(linhaComandoWindows(comando.exe, comando.args));
    // A path with a separator or a drive colon is passed as the application name. A bare name is
    // left to the command-line search.
    const bool comPasta = comando.exe.find_first_of("\\/:") != std::string::npos;
    const std::wstring app = largo(comando.exe);
    std::vector<wchar_t> ambiente = blocoAmbiente(comando.env);
    Handle job(::CreateJobObjectW(nullptr, nullptr));

    PROCESS_INFORMATION pi{};
    // bInheritHandles must be TRUE for the handle list to apply. The process starts suspended so
    // it can join the job before it runs.
    const BOOL criado = job && ::CreateProcessW(comPasta ? app.c_str() : nullptr, linha.data(), nullptr, nullptr, TRUE,
                                                CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                                                    EXTENDED_STARTUPINFO_PRESENT,
                                                ambiente.data(), nullptr, &si.StartupInfo, &pi);
    // The error is saved before the cleanup calls below can overwrite it.
    const DWORD erroCriar = ::GetLastError();
    ::DeleteProcThreadAttributeList(lista);
    // The agent's copies are closed so that end of file arrives once the child and its descendants
    // close theirs.
    escrita.fechar();
    nulo.fechar();
    if (!criado) {
        r.erro = erroSistema("não foi possível iniciar " + comando.exe, erroCriar);
        return r;
    }
    Handle processo(pi.hProcess), threadPrincipal(pi.hThread);
    // Started suspended and put in the job before it runs, so nothing it starts escapes a kill.
    if (!::AssignProcessToJobObject(job.get(), processo.get())) {
        const DWORD e = ::GetLastError();
        ::TerminateProcess(processo.get(), 1);
        r.erro = erroSistema("não foi possível iniciar " + comando.exe, e);
        return r;
    }
    Leitor leitor;
    leitor.canal = leitura.get();
    // The reader starts before the resume, so the child never blocks on a full pipe.
    Handle thread(::CreateThread(nullptr, 0, lerCanal, &leitor, 0, nullptr));
    if (!thread) {
        const DWORD e = ::GetLastError();
        ::TerminateJobObject(job.get(), 1);
        r.erro = erroSistema("não foi possível iniciar " + comando.exe, e);
        return r;
    }
    ::ResumeThread(threadPrincipal.get());
    r.iniciado = true;

    Relogio::time_point fimLeitura;
    if (::WaitForSingleObject(processo.get(), msAte(prazo)) == WAIT_TIMEOUT) {
        r.tempoEsgotado = true;
        ::TerminateJobObject(job.get(), 1);
        ::WaitForSingleObject(processo.get(), INFINITE);
        fimLeitura = Relogio::now() + drenoAposMorte;
    } else {
        // After a normal exit, output is read for at most 2 s more, and never past the deadline.
        fimLeitura = std::min(Relogio::now() + carenciaAposSaida, prazo);
    }
    encerrarLeitor(thread.get(), leitor, fimLeitura);
    // Safe to move: encerrarLeitor returns only after the thread has ended.
    r.saida = std::move(leitor.saida);

    DWORD codigo = 0;
    if (r.tempoEsgotado) {
        r.erro = Erro("tempo limite atingido");
    } else if (::GetExitCodeProcess(processo.get(), &codigo)) {
        r.status = static_cast<int>(codigo);
        // A nonzero exit code is both kept in status and reported as an error.
        if (codigo != 0) r.erro = Erro("código de saída " + std::to_string(codigo));
    }
    return r;
}

// --- Machine information -------------------------------------------------------------------------

namespace {

// UTF-8 output first: accented printer names would break the JSON otherwise.
constexpr const char* consultaPowerShell = R"PS($ErrorActionPreference='SilentlyContinue'
[Console]::OutputEncoding=[Text.Encoding]::UTF8
$gb=1073741824
$os=Get-CimInstance Win32_OperatingSystem
$cpu=Get-CimInstance Win32_Processor | Select-Object -First 1
$cs=Get-CimInstance Win32_ComputerSystem
$bios=Get-CimInstance Win32_BIOS
$discos=@(Get-CimInstance Win32_LogicalDisk -Filter 'DriveType=3' | ForEach-Object { [ordered]@{unidade=$_.DeviceID; total_gb=[math]::Round($_.Size/$gb,1); livre_gb=[math]::Round($_.FreeSpace/$gb,1)} })
$ips=@(Get-NetIPAddress -AddressFamily IPv4 -ErrorAction SilentlyContinue | ForEach-Object { $_.IPAddress } | Where-Object { -not $_.StartsWith('127.') -and -not $_.StartsWith('169.254') })
$impressoras=@(Get-Printer -ErrorAction SilentlyContinue | ForEach-Object { $_.Name })
$portas=@([System.IO.Ports.SerialPort]::GetPortNames() | Sort-Object -Unique)
[ordered]@{
windows=if($os){"$($os.Caption) $($os.Version)"}else{$null}
processador=if($cpu){"$($cpu.Name)".Trim()}else{$null}
nucleos=if($cpu){$cpu.NumberOfCores}else{$null}
memoria_gb=if($cs){[math]::Round($cs.TotalPhysicalMemory/$gb,1)}else{$null}
fabricante=if($cs){$cs.Manufacturer}else{$null}
modelo=if($cs){$cs.Model}else{$null}
serie=if($bios){$bios.SerialNumber}else{$null}
discos=$discos
ips=$ips
ligado_desde=if($os){$os.LastBootUpTime.ToString("yyyy-MM-dd'T'HH:mm:ss")}else{$null}
impressoras=$impressoras
portas_com=$portas
} | ConvertTo-Json -Compress -Depth 3)PS";

}  // namespace

std::string_view extensaoScript() { return ".ps1"; }

std::string conteudoScript(std::string_view script) { return conteudoPs1(script); }

Comando comandoScript(const std::string& arquivo) {
    Comando c;
    // PowerShell by its full path, without profile or prompts, with the execution policy bypassed
    // for this run only.
    c.exe = powerShell();
    c.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", arquivo};
    return c;
}

Comando comandoInfoMaquina() {
    Comando c;
    c.exe = powerShell();
    // The script goes inline after -Command, so no file is written.
    c.args = {"-NoProfile", "-NonInteractive", "-Command", consultaPowerShell};
    // Standard error goes to NUL, so only the JSON reaches the output.
    c.juntarErros = false;
    return c;
}

}  // namespace so
