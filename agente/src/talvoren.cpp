/*
 * Locates the remote-desktop program and runs it as a child process, either to read its ID or to
 * set its access password. acharTalvoren is called afresh on each use, so each run starts from a
 * new search. idRemoto goes through one function-local static CacheIdRemoto, whose lock serialises
 * callers and whose attempt time limits how often the program runs.
 */
#include "talvoren.h"

#include "caminho.h"
#include "config.h"
#include "formato.h"
#include "so.h"
#include "texto.h"

namespace {

bool candidato(const std::string& caminho) {
    return caminhoAbsoluto(caminho, so::separador()) && so::existe(caminho);
}

}  // namespace

std::string acharTalvoren() {
    const char sep = so::separador();
    // The configured path wins only when it is absolute and exists; otherwise the search falls
    // through to the ProgramFiles folders.
    if (const std::string& cfg = configAtual().TalvorenExe; !cfg.empty() && candidato(cfg)) return cfg;
    const std::string programas = so::variavel("ProgramFiles").value_or("");
    if (programas.empty()) return {};
    // Ondaro is tried before Talvoren; the first that exists is returned.
    for (const auto& [pasta, exe] : {std::pair{"Ondaro", "Ondaro.exe"}, std::pair{"Talvoren", "talvoren.exe"}}) {
        const std::string caminho = juntarCaminho(juntarCaminho(programas, pasta, sep), exe, sep);
        if (candidato(caminho)) return caminho;
    }
    return {};
}

CacheIdRemoto::CacheIdRemoto(Relogio relogio) : relogio_(std::move(relogio)) {}

std::string CacheIdRemoto::idRemoto() {
    std::lock_guard lk(trava_);
    // Without an injected clock the steady clock is used, so wall-clock changes cannot shorten or
    // stretch the interval.
    const auto agora = relogio_ ? relogio_() : std::chrono::steady_clock::now();
    if (ultimaTentativa_ && agora - *ultimaTentativa_ < intervaloIdRemoto) return id_;
    // Set before the search, so even "not found" starts a new wait.
    ultimaTentativa_ = agora;
    const std::string exe = acharTalvoren();
    if (exe.empty()) return id_;
    so::Comando c;
    c.exe = exe;
    c.args = {"--get-id"};
    c.limite = limiteIdRemoto;
    // Standard error stays apart, so only standard output can become the ID.
    c.juntarErros = false;
    const so::ResultadoProcesso r = so::rodarProcesso(c);
    if (const auto id = aparar(r.saida); !r.erro && !id.empty()) id_ = id;
    return id_;
}

std::string idRemoto() {
    static CacheIdRemoto processo;
    return processo.idRemoto();
}

Erro definirSenhaRemota(std::string_view senha) {
    if (senha.size() < tamanhoMinimoSenha) return Erro("senha recebida é curta demais");
    const std::string exe = acharTalvoren();
    if (exe.empty()) return Erro("cliente de acesso remoto não encontrado");
    so::Comando c;
    c.exe = exe;
    c.args = {"--password", std::string(senha)};
    c.limite = limiteSenhaRemota;
    c.juntarErros = true;
    const so::ResultadoProcesso r = so::rodarProcesso(c);
    if (r.erro) return Erro(formatar("%v %s", r.erro, aparar(r.saida)));
    return {};
}
