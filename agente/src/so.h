#pragma once

// The operating-system layer of the agent: so_windows.cpp on Windows, so_posix*.cpp elsewhere.
// Only standard headers here, so both sides (and the mingw check) compile it.

#include "erro.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace so {

// --- Environment, paths and time -----------------------------------------------------------

// The environment variable as UTF-8; nullopt when unset.
std::optional<std::string> variavel(const char* nome);
char separador();
std::tm horaLocal(std::time_t t);
// The computer's host name; empty when it cannot be read.
std::string nomeComputador();

// The program's arguments after its name, as UTF-8 (on Windows read again from the wide command
// line, since argv is in the ANSI code page).
std::vector<std::string> argumentos(int argc, char** argv);
// Prepares the process's output: the console shows UTF-8 as such (Windows); a closed output pipe
// makes writes fail instead of ending the process, and a closed standard stream is opened on
// /dev/null (POSIX). First thing in main, before any thread or file.
void prepararConsole();

// --- Files ---------------------------------------------------------------------------------

// Who may reach a folder or file. POSIX modes (folder/file): privado 0700/0600, dados 0711
// (only the owner lists it; everyone may pass through to "publico" and "pedidos"), publico
// 0755/0644, pedidos 0777/0666. On Windows the same as access lists.
enum class Acesso { privado, dados, publico, pedidos };

// Creates the folder and any missing parents. A folder it creates gets the access asked for,
// whatever the umask; an existing one is left as it is. A link in its place is refused.
Erro criarPasta(const std::string& caminho, Acesso acesso);

// Refuses a data folder that is a link, is not a folder, is not owned by the agent's account
// or may be written by others.
Erro verificarPastaDados(const std::string& caminho);

// Reads a whole regular file, never through a link; larger than `limite` bytes is an error.
Erro lerArquivo(const std::string& caminho, std::string& conteudo,
                std::size_t limite = 16 * 1024 * 1024);

// Writes the file under a temporary name created exclusively in the same folder and renames it
// over `caminho`, so readers see the old content or the new one whole.
Erro gravarArquivo(const std::string& caminho, std::string_view conteudo, Acesso acesso);

// Whether something exists at the path (links followed).
bool existe(const std::string& caminho);

// Renames a file, replacing the destination.
Erro renomear(const std::string& de, const std::string& para);

// Removes a file or an empty folder; a link is removed itself, never what it points to.
Erro remover(const std::string& caminho);

// A small file that other users may write (a request in "pedidos"). It is read only when it is
// a regular file with one name and at most `limite` bytes; it is never opened through a link and
// the open never blocks (a FIFO in its place).
enum class LeituraPedido {
    lido,      // `conteudo` holds it
    ausente,   // nothing there
    recusado,  // something else stands there (`erro` says what): not to be read, ever
    falhou,    // it could not be read now (`erro`)
};
LeituraPedido lerArquivoPedido(const std::string& caminho, std::size_t limite, std::string& conteudo, Erro& erro);

// A file opened for appending (never through a link), created private when absent.
class ArquivoAnexo {
public:
    virtual ~ArquivoAnexo() = default;
    virtual Erro escrever(std::string_view dados) = 0;
    virtual std::uint64_t tamanho() const = 0;
};
std::unique_ptr<ArquivoAnexo> abrirAnexo(const std::string& caminho, Erro& erro);

// A file made for the agent's own work: created exclusively (anything already at the path, a
// link included, makes it fail) with the access asked for, written in pieces, then closed. The
// caller removes it when something fails.
class ArquivoNovo {
public:
    virtual ~ArquivoNovo() = default;  // closes it when still open
    virtual Erro escrever(std::string_view dados) = 0;
    virtual Erro fechar() = 0;
};
std::unique_ptr<ArquivoNovo> criarArquivoNovo(const std::string& caminho, Acesso acesso, Erro& erro);

// Tests only: the next write, or the next close, of an ArquivoNovo fails as on a full disk.
enum class FalhaArquivo { escrita, fechamento };
void simularFalhaArquivo(FalhaArquivo falha);

// Removes the folder and everything in it; links inside are removed themselves, never followed.
// Nothing at the path is not an error.
Erro removerTudo(const std::string& caminho);

// --- Text ------------------------------------------------------------------------------------

// The character's Unicode lower case (simple mapping); itself when it has none.
char32_t minuscula(char32_t c);

// --- Memory ----------------------------------------------------------------------------------

// Hands the heap's free memory back to the system (after a large reply): the allocator would
// otherwise keep it for the rest of the process's life.
void devolverMemoria();

// --- Secrets at rest -----------------------------------------------------------------------

// Machine-scope data protection (Windows DPAPI). POSIX has no such service: the bytes pass
// unchanged and the private file mode protects them.
Erro protegerSegredo(std::string_view claro, std::string& protegido);
Erro desprotegerSegredo(std::string_view protegido, std::string& claro);

// --- The user's session --------------------------------------------------------------------

inline constexpr std::uint32_t semSessao = 0xFFFFFFFF;
inline constexpr int respostaSim = 6;
inline constexpr int respostaNao = 7;
inline constexpr int respostaOk = 1;
inline constexpr int respostaTempoEsgotado = 32000;
inline constexpr int respostaAssincrona = 32001;  // a box that was not waited for

inline constexpr std::uint32_t estiloCaixa = 0x00010040;
inline constexpr std::uint32_t estiloCaixaPergunta = 0x00010124;
inline constexpr std::uint32_t botoesSimNao = 0x4;  // the button bits of a style

struct RespostaSessao {
    int codigo = 0;
    bool enviada = false;
};

// The active console session's id; semSessao when there is none.
std::uint32_t sessaoConsole();
// The console session's user name without domain; empty when nobody is logged on.
std::string usuarioLogado();
// A box on the console session's desktop. Boxes show titles and texts as textoNaCaixa makes them:
// a control character never hides what follows it, and every line reads left to right.
RespostaSessao mensagemSessao(std::string_view titulo, std::string_view texto, std::uint32_t estilo,
                              std::uint32_t limiteSegundos, bool esperar);
// Local boxes on the caller's own desktop; the first waits for the user.
void caixaMensagem(std::string_view titulo, std::string_view texto);
bool caixaPergunta(std::string_view titulo, std::string_view texto);
// Opens the link with the system's URL handler; does not wait, failures are ignored.
void abrirURL(std::string_view url);
// The calling user as domain, backslash and user name.
std::string usuarioAtual();

// --- Child processes -----------------------------------------------------------------------

struct Comando {
    std::string exe;                // a path, or a name searched in PATH
    std::vector<std::string> args;  // after the program's own name
    std::vector<std::string> env;   // "NOME=valor", after the agent's own environment (they win)
    std::chrono::milliseconds limite{120000};
    bool juntarErros = true;  // standard error into the output, in arrival order; else dropped
};

// The output kept of one run. What comes after it is read and dropped, so a program that prints
// without end neither blocks on its pipe nor takes the agent's memory.
inline constexpr std::size_t limiteSaidaProcesso = 16 * 1024 * 1024;

// Appends what fits of `pedaco` below limiteSaidaProcesso.
inline void guardarSaida(std::string& saida, std::string_view pedaco) {
    if (saida.size() < limiteSaidaProcesso) saida.append(pedaco.substr(0, limiteSaidaProcesso - saida.size()));
}

struct ResultadoProcesso {
    int status = -1;             // exit status; -1 when the program did not exit by itself
    std::string saida;           // standard output (and error), as it arrived; limiteSaidaProcesso at most
    bool iniciado = false;
    bool tempoEsgotado = false;  // the deadline passed: the whole tree was killed
    Erro erro;                   // none only for exit status 0; never holds the arguments
};

// Runs the program hidden, with no input, and waits at most `limite`. At the deadline the
// program and everything it started are killed. After a normal exit nothing is killed, and the
// output of children left behind is read for at most a short grace (never past the deadline).
ResultadoProcesso rodarProcesso(const Comando& comando);

// How scripts run here: PowerShell on Windows (a ".ps1" file), /bin/sh elsewhere (".sh").
// The file-name extension of a script file.
std::string_view extensaoScript();
// The bytes of the script file that runs the script text.
std::string conteudoScript(std::string_view script);
// The program and arguments that run the script file (limit and environment left to the caller).
Comando comandoScript(const std::string& arquivo);

// The machine-information query: one program that prints the information object as compact
// JSON (PowerShell on Windows, a shell script elsewhere). The caller sets the time limit.
Comando comandoInfoMaquina();

}  // namespace so
