// The user's session on POSIX. The backend is chosen at start: scripted answers for tests and
// the try-out, zenity on a desktop, or nothing (questions are not sent, boxes go to stderr).
#include "so.h"
#include "so_posix.h"

#include "caminho.h"
#include "config.h"
#include "paralelo.h"
#include "texto.h"

#include <fcntl.h>
#include <paths.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <sstream>

namespace so {

namespace {

enum class Modo { roteiro, zenity, nenhum };

// Shared by every box function under one mutex. escolhido lets the backend be chosen lazily on
// first use, while escolherCaixas forces a fresh choice.
struct Estado {
    std::mutex trava;
    bool escolhido = false;
    Modo modo = Modo::nenhum;
    std::vector<std::string> respostas;  // scripted: one per question, the last repeats
    // Index of the next scripted answer; past the end the last answer repeats, so "sim" alone
    // answers every question yes.
    std::size_t proxima = 0;
    std::string usuario;                 // scripted: the logged-on user
};

Estado& estado() {
    static Estado e;
    return e;
}

// Without PATH the search covers /usr/bin and /bin. Empty entries are skipped instead of meaning
// the current folder.
bool noPath(const std::string& programa) {
    const auto path = variavel("PATH");
    std::stringstream ss(path.value_or("/usr/bin:/bin"));
    std::string pasta;
    while (std::getline(ss, pasta, ':')) {
        if (!pasta.empty() && ::access((pasta + "/" + programa).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The caller holds e.trava. VX_AGENTE_RESPOSTAS selects scripted mode whenever it is set:
// "sim,nao" gives yes, then no from then on, and an empty value makes every answer "falha".
// Otherwise zenity needs both a display variable and the program in PATH.
void escolherSemTrava(Estado& e) {
    e.escolhido = true;
    e.respostas.clear();
    e.proxima = 0;
    if (auto roteiro = variavel("VX_AGENTE_RESPOSTAS")) {
        e.modo = Modo::roteiro;
        std::stringstream ss(*roteiro);
        std::string item;
        while (std::getline(ss, item, ',')) e.respostas.push_back(item);
        e.usuario = variavel("VX_AGENTE_USUARIO").value_or("");
        return;
    }
    const bool tela = !variavel("DISPLAY").value_or("").empty() || !variavel("WAYLAND_DISPLAY").value_or("").empty();
    e.modo = tela && noPath("zenity") ? Modo::zenity : Modo::nenhum;
}

Modo modoAtual() {
    auto& e = estado();
    std::lock_guard lk(e.trava);
    if (!e.escolhido) escolherSemTrava(e);
    return e.modo;
}

std::string proximaResposta() {
    auto& e = estado();
    std::lock_guard lk(e.trava);
    // With no scripted answers, "falha" is returned, which respostaRoteiro turns into a box not
    // shown.
    if (e.respostas.empty()) return "falha";
    const std::string r = e.respostas[std::min(e.proxima, e.respostas.size() - 1)];
    ++e.proxima;
    return r;
}

// One JSON line per box in "caixas.log", written with one call so lines never mix.
void registrarCaixa(nlohmann::json linha) {
    // The replace handler keeps invalid UTF-8 from throwing. The newline shares the buffer, so
    // each line is appended with a single write call.
    const std::string texto = linha.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const std::string caminho = naPastaDados("caixas.log");
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // When the log cannot be opened, the line goes to stderr instead.
    if (fd < 0) {
        std::fprintf(stderr, "caixas.log: %s\n", texto.c_str());
        return;
    }
    const ssize_t n = ::write(fd, texto.data(), texto.size());
    (void)n;
    ::close(fd);
}

// Maps a scripted word to what a real box would return.
RespostaSessao respostaRoteiro(const std::string& palavra) {
    if (palavra == "sim") return {respostaSim, true};
    if (palavra == "nao") return {respostaNao, true};
    if (palavra == "timeout") return {respostaTempoEsgotado, true};
    return {0, false};  // "falha", or anything unknown
}

// The text goes on standard input: on the command line any local user could read it (it can
// hold part of a script) for as long as the box is open.
std::vector<std::string> argsZenity(std::string_view titulo, bool pergunta, std::uint32_t limite) {
    std::vector<std::string> args{"--text-info", "--title=" + std::string(titulo), "--width=560", "--height=400"};
    // Yes/No labels replace the default buttons only for questions. A zero limit adds no
    // --timeout, so the box stays until it is closed.
    if (pergunta) {
        args.emplace_back("--ok-label=Sim");
        args.emplace_back("--cancel-label=Não");
    }
    if (limite > 0) args.push_back("--timeout=" + std::to_string(limite));
    return args;
}

// zenity's exit statuses: 0 accepted, 1 refused or closed, 5 timed out.
RespostaSessao zenity(std::string_view titulo, std::string_view texto, bool pergunta, std::uint32_t limite) {
    Comando c;
    c.exe = "zenity";
    c.args = argsZenity(titulo, pergunta, limite);
    // The process deadline is the box timeout plus 10 s, so zenity can report its own timeout
    // first. With no timeout, the box is allowed up to 24 hours.
    c.limite = limite > 0 ? std::chrono::seconds(limite + 10) : std::chrono::hours(24);
    c.juntarErros = false;
    const ResultadoProcesso r = posix::rodarComEntrada(c, texto);
    // A box that never started, or one killed at the deadline, counts as not shown.
    if (!r.iniciado || r.tempoEsgotado) return {0, false};
    if (r.status == 0) return {pergunta ? respostaSim : respostaOk, true};
    if (r.status == 1) return {pergunta ? respostaNao : respostaOk, true};
    if (r.status == 5) return {respostaTempoEsgotado, true};
    return {0, false};
}

std::string usuarioDaSessao() {
    // In scripted mode the user is the one read from VX_AGENTE_USUARIO when the backend was
    // chosen; otherwise it comes from the system's login records.
    if (modoAtual() == Modo::roteiro) {
        auto& e = estado();
        std::lock_guard lk(e.trava);
        return e.usuario;
    }
    return posix::usuarioAtivo(_PATH_UTMP);
}

}  // namespace

void posix::escolherCaixas() {
    auto& e = estado();
    std::lock_guard lk(e.trava);
    escolherSemTrava(e);
}

// Any logged-on user is reported as session 1; only the absence of one matters here.
std::uint32_t sessaoConsole() { return usuarioDaSessao().empty() ? semSessao : 1; }

std::string usuarioLogado() { return usuarioDaSessao(); }

RespostaSessao mensagemSessao(std::string_view tituloDado, std::string_view textoDado, std::uint32_t estilo,
                              std::uint32_t limiteSegundos, bool esperar) {
    const std::string titulo = textoNaCaixa(tituloDado), texto = textoNaCaixa(textoDado);
    // The low four bits of the style hold the button set, and only yes/no makes a question:
    // 0x00011124 & 0xF is 4.
    const bool pergunta = (estilo & 0xF) == botoesSimNao;
    switch (modoAtual()) {
        case Modo::roteiro: {
            RespostaSessao r;
            // Scripted boxes are logged whatever the outcome, along with the code they got.
            if (sessaoConsole() == semSessao) {
                r = {0, false};
            } else if (esperar) {
                r = respostaRoteiro(proximaResposta());
            } else {
                r = {respostaAssincrona, true};
            }
            registrarCaixa({{"tipo", "sessao"}, {"titulo", titulo}, {"texto", texto}, {"estilo", estilo},
                            {"limite", limiteSegundos}, {"esperar", esperar}, {"enviada", r.enviada},
                            {"resposta", r.codigo}});
            return r;
        }
        // The thread receives copies of the title, the text and the settings, since it runs after
        // this call returns.
        case Modo::zenity: {
            if (sessaoConsole() == semSessao) return {0, false};
            if (esperar) return zenity(titulo, texto, pergunta, limiteSegundos);
            // Not waited for: a thread of its own feeds the box its text and reaps it.
            emTarefaPropria([titulo, texto, pergunta, limiteSegundos] {
                (void)zenity(titulo, texto, pergunta, limiteSegundos);
            });
            return {respostaAssincrona, true};
        }
        case Modo::nenhum: break;
    }
    return {0, false};
}

void caixaMensagem(std::string_view tituloDado, std::string_view textoDado) {
    const std::string titulo = textoNaCaixa(tituloDado), texto = textoNaCaixa(textoDado);
    switch (modoAtual()) {
        case Modo::roteiro:
            registrarCaixa({{"tipo", "caixa"}, {"titulo", titulo}, {"texto", texto}, {"estilo", estiloCaixa}});
            return;
        case Modo::zenity:
            // A zenity box that could not be shown falls through to stderr.
            if (zenity(titulo, texto, false, 0).enviada) return;
            break;
        case Modo::nenhum: break;
    }
    std::fprintf(stderr, "%.*s\n\n%.*s\n", static_cast<int>(titulo.size()), titulo.data(),
                 static_cast<int>(texto.size()), texto.data());
}

bool caixaPergunta(std::string_view tituloDado, std::string_view textoDado) {
    const std::string titulo = textoNaCaixa(tituloDado), texto = textoNaCaixa(textoDado);
    switch (modoAtual()) {
        case Modo::roteiro: {
            // Every scripted answer other than "sim", a timeout or failure included, is no.
            const bool sim = respostaRoteiro(proximaResposta()).codigo == respostaSim;
            registrarCaixa({{"tipo", "caixa_pergunta"}, {"titulo", titulo}, {"texto", texto},
                            {"estilo", estiloCaixaPergunta}, {"resposta", sim}});
            return sim;
        }
        case Modo::zenity: {
            const RespostaSessao r = zenity(titulo, texto, true, 0);
            if (r.enviada) return r.codigo == respostaSim;
            break;
        }
        case Modo::nenhum: break;
    }
    // No way to ask: the question is shown and answered no.
    std::fprintf(stderr, "%.*s\n\n%.*s\n(sem resposta: não)\n", static_cast<int>(titulo.size()), titulo.data(),
                 static_cast<int>(texto.size()), texto.data());
    return false;
}

// In scripted mode the link is only logged. Otherwise xdg-open is started detached and its result
// is ignored.
void abrirURL(std::string_view url) {
    if (modoAtual() == Modo::roteiro) {
        registrarCaixa({{"tipo", "url"}, {"url", url}});
        return;
    }
    (void)posix::iniciarSemEsperar("xdg-open", {std::string(url)});
}

}  // namespace so
