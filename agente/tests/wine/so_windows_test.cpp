// The agent's Windows layer, run under Wine: the runner and its job object, DPAPI, the data
// folder's access checks, the UTF-8 command line, files on accented paths and what the boxes are
// given.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "autorizacao.h"
#include "caixa_casos.h"
#include "processo_casos.h"
#include "script_ps1.h"
#include "so.h"
#include "so_windows_sessao.h"
#include "texto.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// Converts UTF-16 to UTF-8 in two calls: the first, given no buffer, returns the byte count, and
// the second fills a string of exactly that size. Empty input returns early, so the conversion
// calls never see a zero length.
std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Allocates one wide unit per input byte, which is always enough because each UTF-8 sequence has
// at least as many bytes as the UTF-16 units it yields. For example, "ação" is 6 bytes and 4
// units, and an emoji is 4 bytes and 2 units. The result is then shrunk to the count returned, so
// a zero count gives an empty string.
std::wstring largo(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                        static_cast<int>(w.size()));
    w.resize(static_cast<std::size_t>(n));
    return w;
}

// n is the length actually copied, so no trailing zeros enter the string. Cutting at the last
// backslash turns C:\t\prog.exe into C:\t, the folder where the child executable is looked for.
std::string pastaDoPrograma() {
    wchar_t exe[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::string s = utf8(std::wstring(exe, n));
    return s.substr(0, s.find_last_of('\\'));
}

// Built once on first use and shared by every test, including as rodar's default program.
const std::string& filho() {
    static const std::string caminho = pastaDoPrograma() + "\\agente_filho.exe";
    return caminho;
}

// Checks the condition first and sleeps 20 ms between checks. It returns true as soon as the
// condition holds, and false only when the condition still fails after the deadline has passed.
bool ate(const std::function<bool()>& condicao, std::chrono::milliseconds prazo) {
    const auto fim = Relogio::now() + prazo;
    while (!condicao()) {
        if (Relogio::now() > fim) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The ids of the running copies of the child (grandchildren included).
std::vector<DWORD> filhosVivos() {
    std::vector<DWORD> ids;
    const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W p{};
    p.dwSize = sizeof p;
    // Matches the image name without regard to case, so any process with that name counts, not
    // only those started by this run. If the snapshot cannot be taken, the list comes back empty.
    for (BOOL ok = ::Process32FirstW(foto, &p); ok; ok = ::Process32NextW(foto, &p)) {
        if (::lstrcmpiW(p.szExeFile, L"agente_filho.exe") == 0) ids.push_back(p.th32ProcessID);
    }
    ::CloseHandle(foto);
    return ids;
}

// Does nothing when the process cannot be opened, for instance when it has already gone. Otherwise
// the process is ended with exit code 1.
void matar(DWORD id) {
    if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
        ::TerminateProcess(h, 1);
        ::CloseHandle(h);
    }
}

// Whether the process has ended, waiting for it until the deadline.
bool encerrado(DWORD id, std::chrono::milliseconds prazo) {
    const HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    // A process that can no longer be opened counts as ended. With a deadline of 0 ms this becomes
    // a check that does not wait.
    if (!h) return true;
    // Only WAIT_OBJECT_0 counts as ended. A timeout or a failed wait reports the process as still
    // running.
    const bool fim = ::WaitForSingleObject(h, static_cast<DWORD>(prazo.count())) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return fim;
}

// The steps become the child's arguments. The defaults are: the child from filho(), a 30 s limit,
// no extra environment, and standard error joined to the output, as the test with juntar false
// shows by keeping only standard output.
so::ResultadoProcesso rodar(std::vector<std::string> passos, std::chrono::milliseconds limite = 30s,
                            std::vector<std::string> env = {}, bool juntar = true, const std::string& exe = filho()) {
    so::Comando c;
    c.exe = exe;
    c.args = std::move(passos);
    c.env = std::move(env);
    c.limite = limite;
    c.juntarErros = juntar;
    return so::rodarProcesso(c);
}

// A folder of its own under the temporary folder, removed with everything in it at the end.
class PastaTemp {
public:
    // GetTempPathW returns a path ending in a backslash, which is why the name is appended
    // directly. The random suffix keeps repeated or concurrent runs in separate folders.
    PastaTemp() {
        wchar_t tmp[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH, tmp);
        std::random_device rd;
        caminho_ = utf8(std::wstring(tmp, n)) + "ondaro-teste-" + std::to_string(rd());
        ::CreateDirectoryW(largo(caminho_).c_str(), nullptr);
    }
    // Any error from the removal is ignored, because a destructor has no one to report to.
    ~PastaTemp() { (void)so::removerTudo(caminho_); }
    // Copying is forbidden, so exactly one object removes the folder.
    PastaTemp(const PastaTemp&) = delete;
    PastaTemp& operator=(const PastaTemp&) = delete;
    // Only joins the two strings with a backslash. For example, t / "a\\b" gives the folder's path
    // followed by \a\b, and no parent folder is created.
    std::string operator/(const std::string& nome) const { return caminho_ + "\\" + nome; }
    const std::string& caminho() const { return caminho_; }

private:
    std::string caminho_;
};

// Whatever a test left running is reported and ended, so no child outlives the program.
class NadaFicaRodando : public ::testing::Environment {
public:
    // Runs once after every test has finished. Survivors are reported as a failure first and only
    // then killed, so a leak fails the run but leaves no process behind.
    void TearDown() override {
        const auto vivos = filhosVivos();
        EXPECT_TRUE(vivos.empty()) << vivos.size() << " cópia(s) do filho ainda rodando";
        for (DWORD id : vivos) matar(id);
    }
};
// Registering from a namespace-scope initializer hands the environment to gtest before main runs
// the tests, and gtest owns the object from then on.
const auto* const ambiente = ::testing::AddGlobalTestEnvironment(new NadaFicaRodando);

// --- The runner ------------------------------------------------------------------------------

TEST(Processo, SaidaEStatus) {
    ::SetEnvironmentVariableW(L"ONDARO_TESTE", L"do agente");
    // Every rodar in the array below runs while the array is being initialized, before any check.
    // The variable set above is therefore seen by all of these children, and it is removed only
    // after the loop.
    struct Caso {
        const char* nome;
        so::ResultadoProcesso r;
        int status;
        // The expected merged output. Because out:c is followed by err:d, "cd" lands on one line,
        // which shows arrival order is kept across both streams. The lower-case ondaro_teste case
        // expects "novo|1": the extra entry replaces the agent's own entry, and the name appears
        // only once.
        std::string saida;
    } casos[] = {
        {"as duas saídas na ordem em que chegam", rodar({"out:a\n", "err:b\n", "out:c", "err:d\n", "out:e\n"}), 0,
         "a\nb\ncd\ne\n"},
        {"status diferente de zero", rodar({"out:antes\n", "sair:3"}), 3, "antes\n"},
        {"status grande", rodar({"sair:259"}), 259, ""},
        {"só a saída padrão", rodar({"out:fora\n", "err:erro\n"}, 30s, {}, false), 0, "fora\n"},
        {"sem entrada", rodar({"entrada"}), 0, "0"},
        {"ambiente extra vence o do agente, sem repetir o nome",
         rodar({"env:ONDARO_TESTE", "out:;", "env:OD_ARQUIVOS"}, 30s, {"ondaro_teste=novo", "OD_ARQUIVOS=C:\\x y"}),
         0, "novo|1;C:\\x y|1"},
        {"o ambiente do agente passa", rodar({"env:ONDARO_TESTE"}), 0, "do agente|1"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // SCOPED_TRACE labels any failure with the case's name.
        teste::conferirTermino(c.r, c.status, c.saida);
    }
    ::SetEnvironmentVariableW(L"ONDARO_TESTE", nullptr);
}

TEST(Processo, LinhaDeComandoUtf8ChegaIntacta) {
    // The child's args step echoes all arguments and returns at once, so the words after it are
    // never run as steps. The first word, "args", is echoed too, which is why the expected text is
    // every element joined with zero bytes.
    const std::vector<std::string> args = {
        "args",          "simples",        "com espaço",     "aspas \"dentro\"", "barra no fim\\",
        "\\\\servidor\\x", "barras\\\\\"e aspas", "",            "ação ÇÃO ü",        "fora do BMP 😀𝄞",
        "tab\taqui",     "%PATH% $HOME",   "-NoProfile"};
    const auto r = rodar(args);
    std::string esperado;
    for (const auto& a : args) esperado += a + std::string(1, '\0');
    // Status 0 also shows the child stopped at args; any later word taken as a step would have
    // given 99.
    EXPECT_EQ(r.status, 0) << r.erro.mensagem();
    EXPECT_EQ(r.saida, esperado);
}

TEST(Processo, ProgramaEmPastaComEspacoEAcento) {
    PastaTemp t;
    // The folder name has a space, accents and a character outside the BMP.
    const std::string pasta = t / "Programas ação 😀";
    // An Erro is false on success, which is how ASSERT_FALSE and EXPECT_FALSE read throughout this
    // file.
    ASSERT_FALSE(so::criarPasta(pasta, so::Acesso::publico));
    const std::string copia = pasta + "\\agente_filho.exe";
    // Passing TRUE makes the copy fail rather than overwrite a file already there.
    ASSERT_TRUE(::CopyFileW(largo(filho()).c_str(), largo(copia).c_str(), TRUE));
    const auto r = rodar({"out:ok"}, 30s, {}, true, copia);
    EXPECT_EQ(r.status, 0) << r.erro.mensagem();
    EXPECT_EQ(r.saida, "ok");
}

TEST(Processo, ProgramaInexistente) { teste::conferirProgramaInexistente("C:\\nao\\existe\\programa.exe"); }

TEST(Processo, PrazoMataOFilhoEONeto) {
    const auto inicio = Relogio::now();
    // Left alone, the child would end by itself after 30 s and the grandchild after 60 s. The
    // deadline leaves Wine room to start both on a loaded machine before it strikes.
    const auto r = rodar({"neto:60", "dormir:30"}, 5s);
    // 20 s is well under the child's own 30 s sleep, so passing means the child was killed rather
    // than left to exit by itself.
    EXPECT_LT(Relogio::now() - inicio, 20s) << "o filho não foi morto no prazo";
    EXPECT_TRUE(r.tempoEsgotado);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.erro.mensagem(), "tempo limite atingido");
    ASSERT_FALSE(r.saida.empty());
    // The child writes the grandchild's id before it sleeps, so the output holds the id even after
    // the kill. stoul stops at the newline.
    const DWORD neto = static_cast<DWORD>(std::stoul(r.saida));
    // Allows up to 10 s for the grandchild to die along with the child. If it is still alive, it
    // is killed here so it cannot outlive the test.
    const bool morto = encerrado(neto, 10s);
    EXPECT_TRUE(morto) << "o neto " << neto << " sobreviveu ao prazo";
    if (!morto) matar(neto);
    EXPECT_TRUE(ate([] { return filhosVivos().empty(); }, 10s)) << "ainda há cópias do filho rodando";
}

TEST(Processo, SaidaNormalNaoMataONetoNemOEspera) {
    const auto inicio = Relogio::now();
    // The grandchild holds the pipe open: the wait ends soon after the child's own exit.
    const auto r = rodar({"neto:60"}, 30s);
    // 15 s is far below the grandchild's 60 s, so passing means the runner stopped waiting once
    // the child exited, even though the grandchild still holds the inherited pipe.
    EXPECT_LT(Relogio::now() - inicio, 15s);
    EXPECT_FALSE(r.tempoEsgotado);
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.saida.empty());
    const DWORD neto = static_cast<DWORD>(std::stoul(r.saida));
    // With a zero wait this only checks that the grandchild is still alive, proving a normal exit
    // does not end it. It is then killed so the environment's final check finds nothing.
    EXPECT_FALSE(encerrado(neto, 0ms));
    matar(neto);
    EXPECT_TRUE(encerrado(neto, 10s));
}

TEST(Processo, SaidaAlemDoLimiteELidaEDescartada) {
    // Writes a million bytes past so::limiteSaidaProcesso, then a line on error, then exits with
    // 7. A child whose pipe is not drained blocks on a full pipe, which is why the limit is raised
    // to 120 s.
    teste::conferirSaidaCortada(
        rodar({"inundar:" + std::to_string(so::limiteSaidaProcesso + 1000000), "err:fim", "sair:7"}, 120s));
}

TEST(Processo, ExecucoesSimultaneasNaoSeMisturam) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates. Each thread writes only its
    // own slot, indexed by i.
    std::vector<so::ResultadoProcesso> rs(4);
    for (std::size_t i = 0; i < rs.size(); ++i) {
        // Each child prints its index and exits with that same index, so crossed pipes or swapped
        // statuses show up as a mismatch.
        threads.emplace_back([&rs, i] { rs[i] = rodar({"out:" + std::to_string(i), "sair:" + std::to_string(i)}); });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < rs.size(); ++i) {
        EXPECT_EQ(rs[i].saida, std::to_string(i));
        EXPECT_EQ(rs[i].status, static_cast<int>(i));
    }
}

// --- Boxes -----------------------------------------------------------------------------------

// The Windows boxes break lines at CR and the Unicode separators too; the text they are given
// (the same function as on POSIX) keeps line feed the only break.
TEST(Caixas, SoALinhaNovaQuebraALinha) {
    // Traced on the expected text: the CR in "date\r\n" becomes U+240D and the LF is kept, U+2028
    // becomes U+2424 on the same line, and "true\r# ; del y" stays one line after U+240D. U+0085
    // becomes U+FFFD, and vertical tab and form feed become their visible marks.
    EXPECT_EQ(largo(textoVisivel("date\r\ntrue\u2028# ; del x\ntrue\r# ; del y\u2029\v\f\u0085z")),
              L"date\u240D\ntrue\u2424# ; del x\ntrue\u240D# ; del y\u2424\u240B\u240C\uFFFDz");
    // umaLinha also turns LF into the mark U+240A, so a name cannot add a line of its own.
    EXPECT_EQ(largo(umaLinha("Ana\nComandos:")), L"Ana\u240AComandos:");
    // PowerShell ends a line at a lone CR: the box breaks it there too, after the mark.
    EXPECT_EQ(so::extensaoScript(), ".ps1");
    // A lone CR gets the mark plus a new LF, while the CR of a CRLF becomes the mark and keeps its
    // LF. Either way, the line breaks in the same place as it does in PowerShell.
    EXPECT_EQ(largo(textoVisivel(linhasPs1("# nota\rRemove-Item x\r\ny"))), L"# nota\u240D\nRemove-Item x\u240D\ny");
}

// A console session whose boxes are recorded as the system's functions receive them (the lengths
// WTSSendMessageW is given, in bytes, decide what it reads) and answered yes.
struct CaixaRecebida {
    std::wstring titulo, texto;
    DWORD estilo = 0;
};
// Shared by the three recorders below. It is cleared by the fixture and by each case before the
// checks.
std::vector<CaixaRecebida> recebidas;

// Always returns 1 for the console query.
DWORD WINAPI consoleDeTeste() { return 1; }

// Copies exactly bytesTitulo / 2 and bytesTexto / 2 wide characters. A byte length that is off, or
// that includes the terminator, therefore shows up as a differing recorded string. The answer is
// always IDYES.
BOOL WINAPI enviarDeTeste(HANDLE, DWORD, LPWSTR titulo, DWORD bytesTitulo, LPWSTR texto, DWORD bytesTexto, DWORD estilo,
                          DWORD, DWORD* resposta, BOOL) {
    recebidas.push_back({std::wstring(titulo, bytesTitulo / sizeof(wchar_t)),
                         std::wstring(texto, bytesTexto / sizeof(wchar_t)), estilo});
    *resposta = IDYES;
    return TRUE;
}

// Records the null-terminated strings as given and answers IDYES.
int WINAPI caixaDeTeste(HWND, LPCWSTR texto, LPCWSTR titulo, UINT estilo) {
    recebidas.push_back({titulo, texto, estilo});
    return IDYES;
}

// Saves the real function table and swaps in the three recorders. The saved table is restored in
// TearDown, so later tests use the system's functions again.
class CaixasGravadas : public ::testing::Test {
protected:
    void SetUp() override {
        auto& f = so::funcoesSessao();
        sistema_ = f;
        f.console = consoleDeTeste;
        f.enviar = enviarDeTeste;
        f.caixa = caixaDeTeste;
        recebidas.clear();
    }
    void TearDown() override { so::funcoesSessao() = sistema_; }

private:
    so::FuncoesSessao sistema_;
};

// The consent text as the boxes on the console's desktop and on the user's own get it.
TEST_F(CaixasGravadas, ConsentimentoComoACaixaRecebe) {
    // Each case goes through the session message, the question box and the plain box, in that
    // order. Exactly three records are therefore expected, each carrying its own style.
    for (const auto& c : teste::casosCaixa()) {
        SCOPED_TRACE(c.nome);
        recebidas.clear();
        const std::string texto = textoAutorizacao(c.script, c.pedido);
        // The style is passed through unchanged, as the first record's check confirms.
        const so::RespostaSessao r = so::mensagemSessao(c.titulo, texto, 0x00011124, 120, true);
        EXPECT_TRUE(r.enviada);
        EXPECT_EQ(r.codigo, so::respostaSim);
        EXPECT_TRUE(so::caixaPergunta(c.titulo, texto));
        so::caixaMensagem(c.titulo, texto);
        ASSERT_EQ(recebidas.size(), 3u);
        EXPECT_EQ(recebidas[0].estilo, 0x00011124u);
        EXPECT_EQ(recebidas[1].estilo, so::estiloCaixaPergunta);
        EXPECT_EQ(recebidas[2].estilo, so::estiloCaixa);
        // All three paths must show the same title and text.
        for (const CaixaRecebida& caixa : recebidas) {
            EXPECT_EQ(utf8(caixa.titulo), c.tituloMostrado);
            EXPECT_EQ(utf8(caixa.texto), c.mostrado);
        }
    }
}

// --- Secrets at rest -------------------------------------------------------------------------

TEST(Segredo, IdaEVolta) {
    // Covers an embedded zero byte with accented text after it (the explicit length keeps the
    // bytes past the zero), 100000 bytes, and an empty secret.
    for (const std::string& claro : {std::string("token-123"), std::string("com\0zero e ação \xff", 18),
                                    std::string(100000, 'k'), std::string()}) {
        SCOPED_TRACE(claro.size());
        // volta starts with other text, so the check also shows it is overwritten, down to empty
        // for the empty secret.
        std::string protegido, volta = "lixo";
        ASSERT_FALSE(so::protegerSegredo(claro, protegido));
        // The empty secret is left out because std::string::find of an empty string always
        // matches.
        if (!claro.empty()) {
            EXPECT_EQ(protegido.find(claro), std::string::npos) << "o segredo ficou às claras";
        }
        ASSERT_FALSE(so::desprotegerSegredo(protegido, volta));
        EXPECT_EQ(volta, claro);
    }
}

TEST(Segredo, BlobAlteradoERecusado) {
    std::string protegido;
    ASSERT_FALSE(so::protegerSegredo("token-secreto", protegido));
    // Bytes of the encrypted text and of its signature: Windows checks the whole blob, Wine 8
    // only these.
    for (const std::size_t pos : {protegido.size() - 1, protegido.size() - 20, protegido.size() - 40}) {
        SCOPED_TRACE(pos);
        std::string alterado = protegido;
        // Changes one byte at each chosen position.
        alterado[pos] = static_cast<char>(alterado[pos] ^ 0x5a);
        std::string claro = "intacto";
        // A true Erro means refusal. claro must keep its earlier value, so a failed attempt gives
        // out nothing.
        EXPECT_TRUE(so::desprotegerSegredo(alterado, claro));
        EXPECT_EQ(claro, "intacto");
    }
    std::string claro;
    EXPECT_TRUE(so::desprotegerSegredo("não é um blob", claro));
    // Text that is not a blob and a blob cut short by 4 bytes are both refused.
    EXPECT_TRUE(so::desprotegerSegredo(protegido.substr(0, protegido.size() - 4), claro));
}

// --- The data folder -------------------------------------------------------------------------

std::string sidProprio() {
    // Reads the token's user with two calls, the first only for the size, and returns its SID in
    // string form. The tests use it to grant the current account rights in SDDL.
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD tam = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &tam);
    std::vector<unsigned char> buf(tam);
    ::GetTokenInformation(token, TokenUser, buf.data(), tam, &tam);
    ::CloseHandle(token);
    wchar_t* texto = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &texto);
    std::wstring s = texto;
    ::LocalFree(texto);
    return utf8(s);
}

// Replaces the folder's access list, or its owner, from SDDL; the system's error code.
DWORD aplicar(const std::string& pasta, const std::string& sddl, SECURITY_INFORMATION o_que) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The DACL and the owner are both taken from the same descriptor. SetNamedSecurityInfoW
    // applies only the parts named in o_que, so one helper sets either.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(largo(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr)) {
        return ::GetLastError();
    }
    BOOL presente = FALSE, padrao = FALSE;
    PACL dacl = nullptr;
    PSID dono = nullptr;
    ::GetSecurityDescriptorDacl(sd, &presente, &dacl, &padrao);
    ::GetSecurityDescriptorOwner(sd, &dono, &padrao);
    // A writable copy, because SetNamedSecurityInfoW takes a non-const name.
    std::wstring w = largo(pasta);
    const DWORD e = ::SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, o_que, dono, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    return e;
}

std::string donoDe(const std::string& pasta) {
    PSID dono = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(largo(pasta).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono, nullptr,
                                nullptr, nullptr, &sd) != ERROR_SUCCESS) {
        // Any failure returns an empty string, which never equals a SID string, so the comparisons
        // made by callers fail.
        return {};
    }
    wchar_t* texto = nullptr;
    std::string s;
    if (::ConvertSidToStringSidW(dono, &texto)) {
        s = utf8(texto);
        ::LocalFree(texto);
    }
    ::LocalFree(sd);
    return s;
}

// Makes the folder with the access list given in SDDL; false when it could not.
bool criarCom(const std::string& pasta, const std::string& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(largo(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr)) {
        return false;
    }
    // The descriptor is needed only while the folder is created; bInheritHandle is FALSE.
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const bool ok = ::CreateDirectoryW(largo(pasta).c_str(), &sa);
    ::LocalFree(sd);
    return ok;
}

// Whether the system keeps a folder's access list as it was made. Wine 8 keeps only what the
// Unix mode bits hold: the owner's rights and everyone's.
bool listasDeAcessoGuardadas(const std::string& pasta) {
    // The probe folder gets a protected list: full access for SY and BA, and a single entry for
    // BU. Only finding an allowed entry for BU shows the list was kept beyond what mode bits can
    // hold.
    if (!criarCom(pasta, "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x100002;;;BU)")) return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(largo(pasta).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return false;
    }
    PSID usuarios = nullptr;
    ::ConvertStringSidToSidW(L"BU", &usuarios);
    bool achou = false;
    // dacl may be null for a folder without a list, and in that case the loop finds nothing.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            // The SID of an allowed entry starts at SidStart, inside the entry itself.
            achou = achou || ::EqualSid(reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart),
                                        usuarios);
        }
    }
    ::LocalFree(usuarios);
    ::LocalFree(sd);
    return achou;
}

constexpr const char* semListas =
    "Wine 8 guarda da lista de acesso só o que o modo Unix guarda: os direitos do dono e os de todos";

TEST(PastaDados, CriadaComAsRegrasDoAgentePassa) {
    PastaTemp t;
    // The probe decides only whether the pedidos case can be checked. The other three are expected
    // to pass either way.
    const bool comListas = listasDeAcessoGuardadas(t / "sonda");
    struct Caso {
        so::Acesso acesso;
        bool aceita;
    } casos[] = {
        {so::Acesso::privado, true},
        {so::Acesso::dados, true},
        {so::Acesso::publico, true},
        {so::Acesso::pedidos, false},
    };
    int i = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.acesso));
        if (!c.aceita && !comListas) {
            std::printf("pedidos não conferido: %s\n", semListas);
            continue;
        }
        // Missing parents with accents and a character outside the BMP are made too.
        const std::string pasta = t / ("ação " + std::to_string(i++) + "\\😀 Ondaro\\dados");
        ASSERT_FALSE(so::criarPasta(pasta, c.acesso));
        EXPECT_TRUE(so::existe(pasta));
        const Erro e = so::verificarPastaDados(pasta);
        // !e is true when the verification found nothing wrong.
        EXPECT_EQ(!e, c.aceita) << e.mensagem();
        if (!c.aceita) {
            EXPECT_NE(e.mensagem().find("pode ser alterada por outros usuários"), std::string::npos);
        }
        // An existing folder is left as it is.
        EXPECT_FALSE(so::criarPasta(pasta, so::Acesso::pedidos));
        EXPECT_EQ(!so::verificarPastaDados(pasta), c.aceita);
    }
}

TEST(PastaDados, ListaDeAcessoComEscritaDeOutrosERecusada) {
    PastaTemp t;
    const bool comListas = listasDeAcessoGuardadas(t / "sonda");
    const std::string eu = sidProprio();
    // Every case starts from the same base: full access, inherited by files and subfolders (OICI),
    // for SY, BA and the current account. Each case then adds one entry.
    const std::string base = "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + eu + ")";
    struct Caso {
        const char* nome;
        std::string dacl;
        bool aceita;
        bool soTodos;  // only the owner's and everyone's rights: Wine keeps these in the mode bits
    } casos[] = {
        {"só o agente, o sistema e administradores", "D:P" + base, true, true},
        {"todos leem e atravessam", "D:P" + base + "(A;OICI;0x1200a9;;;WD)", true, true},
        {"todos criam arquivos", "D:P" + base + "(A;;0x100002;;;WD)", false, true},
        {"todos criam subpastas", "D:P" + base + "(A;;0x100004;;;WD)", false, true},
        {"todos com controle total", "D:P" + base + "(A;OICI;FA;;;WD)", false, true},
        {"escrita genérica para todos", "D:P" + base + "(A;;GW;;;WD)", false, true},
        {"usuários leem e atravessam", "D:P" + base + "(A;OICI;0x1200a9;;;BU)", true, false},
        {"usuários criam arquivos", "D:P" + base + "(A;;0x100002;;;BU)", false, false},
        {"usuários autenticados mudam a lista", "D:P" + base + "(A;;WD;;;AU)", false, false},
        {"escrita só para o que for criado dentro", "D:P" + base + "(A;OICIIO;FA;;;BU)", true, false},
        {"recusa explícita a usuários", "D:P" + base + "(D;;FA;;;BU)", true, false},
        {"sem lista de acesso", "D:NO_ACCESS_CONTROL", false, false},
    };
    int i = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Cases that need more than the mode bits are reported and skipped when the probe failed.
        if (!comListas && !c.soTodos) {
            std::printf("não conferido: %s (%s)\n", c.nome, semListas);
            continue;
        }
        const std::string pasta = t / ("dados " + std::to_string(i++));
        ASSERT_TRUE(criarCom(pasta, c.dacl));
        const Erro e = so::verificarPastaDados(pasta);
        EXPECT_EQ(!e, c.aceita) << e.mensagem();
        if (!c.aceita) {
            EXPECT_NE(e.mensagem().find("pode ser alterada por outros usuários"), std::string::npos);
        }
    }
}

TEST(PastaDados, DonoDeOutraContaERecusado) {
    PastaTemp t;
    const std::string pasta = t / "dados";
    ASSERT_FALSE(so::criarPasta(pasta, so::Acesso::dados));
    // The Users group stands for another account: it is neither the agent's nor an administrator.
    const DWORD e = aplicar(pasta, "O:BU", OWNER_SECURITY_INFORMATION);
    // Skips unless setting the owner succeeded and the owner reads back as that group's SID
    // string.
    if (e != ERROR_SUCCESS || donoDe(pasta) != "S-1-5-32-545") {
        GTEST_SKIP() << "Wine 8 não guarda o dono de um arquivo: mostra o dono Unix (erro " << e << ", dono "
                     << donoDe(pasta) << ")";
    }
    const Erro r = so::verificarPastaDados(pasta);
    // A true Erro: the folder is refused.
    ASSERT_TRUE(r);
    EXPECT_NE(r.mensagem().find("pertence a outro usuário"), std::string::npos) << r.mensagem();
    // Owned by the administrators it is trusted again.
    ASSERT_EQ(aplicar(pasta, "O:BA", OWNER_SECURITY_INFORMATION), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(so::verificarPastaDados(pasta));
}

constexpr const char* semLinks = "Wine 8 não faz do link simbólico um ponto de nova análise";

// A file standing where the folder should be must be refused both by the check and by creation.
TEST(PastaDados, ArquivoOuLinkNoLugarERecusado) {
    PastaTemp t;
    const std::string arquivo = t / "arquivo";
    ASSERT_FALSE(so::gravarArquivo(arquivo, "x", so::Acesso::privado));
    Erro e = so::verificarPastaDados(arquivo);
    ASSERT_TRUE(e);
    EXPECT_NE(e.mensagem().find("não é uma pasta"), std::string::npos) << e.mensagem();
    e = so::criarPasta(arquivo, so::Acesso::privado);
    ASSERT_TRUE(e);
    EXPECT_NE(e.mensagem().find("não é uma pasta"), std::string::npos) << e.mensagem();

    const std::string alvo = t / "alvo";
    const std::string link = t / "link";
    ASSERT_FALSE(so::criarPasta(alvo, so::Acesso::privado));
    const bool criado = ::CreateSymbolicLinkW(largo(link).c_str(), largo(alvo).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    const DWORD atributos = ::GetFileAttributesW(largo(link).c_str());
    // Skips unless the link was made, can be read, and carries the reparse-point attribute.
    if (!criado || atributos == INVALID_FILE_ATTRIBUTES || !(atributos & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << semLinks;
    }
    e = so::verificarPastaDados(link);
    ASSERT_TRUE(e);
    EXPECT_NE(e.mensagem().find("é um link"), std::string::npos) << e.mensagem();
    // Creation also refuses the link, instead of taking it as an existing folder.
    EXPECT_TRUE(so::criarPasta(link, so::Acesso::privado));
}

// --- Files on accented paths ------------------------------------------------------------------

TEST(Arquivos, GravarELerEmCaminhosAcentuados) {
    PastaTemp t;
    const std::string pasta = t / "Usuários\\João 😀";
    ASSERT_FALSE(so::criarPasta(pasta, so::Acesso::privado));
    // The explicit length 20 keeps the zero byte, the CRLF and the two high bytes, so any
    // text-mode translation or cut at the zero would show.
    const std::string conteudo("ação\r\n\0binário \xff\xfe", 20);
    for (const char* nome : {"config.json", "ação.txt", "😀 𝄞.log", "日本語.txt"}) {
        SCOPED_TRACE(nome);
        const std::string caminho = pasta + "\\" + nome;
        // Writing a longer text first checks that the second write leaves no tail of the old
        // content.
        ASSERT_FALSE(so::gravarArquivo(caminho, "antigo e mais longo que o novo", so::Acesso::privado));
        ASSERT_FALSE(so::gravarArquivo(caminho, conteudo, so::Acesso::privado));
        std::string lido;
        ASSERT_FALSE(so::lerArquivo(caminho, lido));
        EXPECT_EQ(lido, conteudo);
        // A limit one byte below the size must make the read fail.
        EXPECT_TRUE(so::lerArquivo(caminho, lido, conteudo.size() - 1)) << "o limite de tamanho não valeu";
    }
    // Nothing but the four files: no temporary name is left behind.
    int nomes = 0;
    WIN32_FIND_DATAW d{};
    const HANDLE busca = ::FindFirstFileW(largo(pasta + "\\*").c_str(), &d);
    ASSERT_NE(busca, INVALID_HANDLE_VALUE);
    do {
        if (std::wstring(d.cFileName) != L"." && std::wstring(d.cFileName) != L"..") ++nomes;
    } while (::FindNextFileW(busca, &d));
    ::FindClose(busca);
    // Four matches the four names written, with "." and ".." left out.
    EXPECT_EQ(nomes, 4);

    std::string lido = "intacto";
    EXPECT_TRUE(so::lerArquivo(pasta + "\\não existe.txt", lido));
    EXPECT_TRUE(so::lerArquivo(pasta, lido)) << "uma pasta foi lida como arquivo";
    // Both failed reads must leave lido untouched.
    EXPECT_EQ(lido, "intacto");
}

TEST(Arquivos, ArquivoNovoRecusaOQueJaExiste) {
    PastaTemp t;
    const std::string caminho = t / "s_ação.ps1";
    Erro e;
    // The returned object converts to false when creation fails, and e then holds the reason.
    auto novo = so::criarArquivoNovo(caminho, so::Acesso::privado, e);
    ASSERT_TRUE(novo) << e.mensagem();
    ASSERT_FALSE(novo->escrever("primeiro"));
    ASSERT_FALSE(novo->fechar());

    auto outro = so::criarArquivoNovo(caminho, so::Acesso::privado, e);
    EXPECT_FALSE(outro);
    // A second creation on the same path fails and sets e, and the first content stays as it was.
    EXPECT_TRUE(e);
    std::string lido;
    ASSERT_FALSE(so::lerArquivo(caminho, lido));
    EXPECT_EQ(lido, "primeiro");

    ASSERT_FALSE(so::criarPasta(t / "pasta", so::Acesso::privado));
    // An existing folder's path is refused as well.
    EXPECT_FALSE(so::criarArquivoNovo(t / "pasta", so::Acesso::privado, e));
    EXPECT_TRUE(e);
}

}  // namespace
