/*
 * Works out where the agent keeps its data and moves the configuration between memory and
 * "config.json". pastaDados reads the environment on every call, and each path helper builds on
 * it, so nothing is cached. codificarConfig and decodificarConfig turn a Config into JSON text and
 * back; only the token is changed on the way, protected by the operating system and then
 * base64-encoded. carregarConfig and salvarConfig connect that text to the file and to the single
 * configAtual instance. The brand text sits in a function-local static behind its own mutex.
 */
#include "config.h"

#include "ajustes.h"
#include "caminho.h"
#include "cripto.h"
#include "formato.h"
#include "json_campos.h"
#include "so.h"

#include <mutex>

namespace {

using json::Json;

// Gives an unset variable and an empty one the same result, the empty string, so the callers below
// need only test empty().
std::string naoVazia(const char* nome) {
    auto v = so::variavel(nome);
    return v ? *v : std::string();
}

std::mutex& travaMarca() {
    static std::mutex m;
    return m;
}

std::string& marcaGuardada() {
    static std::string m(marcaPadrao);
    return m;
}

}  // namespace

std::string pastaDados() {
    // Checked in order, and the first non-empty one wins: with VX_AGENTE_DIR unset and ProgramData
    // set to "C:\ProgramData", the fixed folder name is joined under that path.
    if (auto d = naoVazia("VX_AGENTE_DIR"); !d.empty()) return d;
    if (auto p = naoVazia("ProgramData"); !p.empty()) return juntarCaminho(p, "Ondaro", so::separador());
    return "/tmp/ondaro";
}

// Calls pastaDados again on each use, so every derived path follows the current environment.
std::string naPastaDados(std::string_view nome) { return juntarCaminho(pastaDados(), nome, so::separador()); }
std::string pastaPublica() { return naPastaDados("publico"); }
std::string pastaPedidos() { return naPastaDados("pedidos"); }
std::string pastaTrabalho() { return naPastaDados("tmp"); }
std::string caminhoConfig() { return naPastaDados("config.json"); }
std::string caminhoNumero() { return juntarCaminho(pastaPublica(), "numero.txt", so::separador()); }
std::string caminhoRevogar() { return juntarCaminho(pastaPedidos(), "revogar.txt", so::separador()); }

Erro gravarNumero(std::string_view numeroFmt) {
    // The text gets CR LF appended; for "123 456 789" the file holds 13 bytes.
    return so::gravarArquivo(caminhoNumero(), std::string(numeroFmt) + "\r\n", so::Acesso::publico);
}

Erro criarPastaDados() {
    const std::string pasta = pastaDados();
    // A creation error is returned before the folder is checked; the check runs on a folder that
    // already exists too.
    if (auto e = so::criarPasta(pasta, so::Acesso::dados)) return e;
    return so::verificarPastaDados(pasta);
}

Config& configAtual() {
    static Config cfg;
    return cfg;
}

Erro codificarConfig(const Config& cfg, std::string& texto) {
    std::string token;
    // An empty token is stored as an empty string without being protected, and decodificarConfig
    // reads it back as empty.
    if (!cfg.Token.empty()) {
        std::string protegido;
        // A protection failure returns before texto is assigned, so the caller's text is left
        // unchanged.
        if (auto e = so::protegerSegredo(cfg.Token, protegido)) return e;
        token = codificarBase64(protegido);
    }
    Json j;
    j["servidor"] = cfg.Servidor;
    j["chave_publica"] = cfg.ChavePublica;
    j["equipamento_id"] = cfg.EquipamentoID;
    j["token"] = token;
    j["grupo"] = cfg.Grupo;
    j["numero_acesso"] = cfg.NumeroAcesso;
    j["talvoren_exe"] = cfg.TalvorenExe;
    // Text that is not UTF-8 is written with replacement characters rather than failing.
    texto = json::indentado(j);
    return {};
}

Erro decodificarConfig(std::string_view texto, Config& cfg) {
    Json j;
    if (auto e = json::analisarObjeto(texto, j)) return Erro("config.json: " + e.mensagem());

    // Works on a copy, so cfg changes only at the end; keys missing from the text keep the values
    // cfg already had.
    Config novo = cfg;
    // Read into a separate string because the file holds base64 of the protected bytes, not the
    // token in clear.
    std::string token = novo.Token;
    const auto chaveToken = j.find("token");
    // An absent or null "token" key leaves the current token unchanged; any other value, including
    // "", replaces it.
    const bool temToken = chaveToken != j.end() && !chaveToken->is_null();
    const Erro e = json::Campos(j)("servidor", novo.Servidor)("chave_publica", novo.ChavePublica)(
                       "equipamento_id", novo.EquipamentoID)("token", token)("grupo", novo.Grupo)(
                       "numero_acesso", novo.NumeroAcesso)("talvoren_exe", novo.TalvorenExe)
                       .erro();
    if (e) return Erro("config.json: " + e.mensagem());

    if (temToken) {
        // A token that cannot be unprotected loads as empty text.
        std::string protegido;
        novo.Token.clear();
        // Takes only strict base64 (see decodificarBase64), so text with white space in it ends up
        // as an empty token.
        if (!token.empty() && decodificarBase64(token, protegido)) {
            std::string claro;
            if (!so::desprotegerSegredo(protegido, claro)) novo.Token = std::move(claro);
        }
    }
    // The only assignment to cfg, made once every key has been read.
    cfg = std::move(novo);
    return {};
}

Erro carregarConfig() {
    std::string texto;
    // The read error is wrapped with %w, so its message follows the "not enrolled" text.
    if (auto e = so::lerArquivo(caminhoConfig(), texto)) {
        return Erro(formatar("agente não registrado (%w)", e));
    }
    // Checked after the read so that a missing folder reads as "not enrolled"; a folder that
    // others control now controlled it during the read too, since only its owner can change it.
    if (auto e = so::verificarPastaDados(pastaDados())) return e;
    return decodificarConfig(texto, configAtual());
}

Erro salvarConfig() {
    if (auto e = criarPastaDados()) return e;
    std::string texto;
    if (auto e = codificarConfig(configAtual(), texto)) return e;
    return so::gravarArquivo(caminhoConfig(), texto, so::Acesso::privado);
}

std::string formatarNumero(std::string_view numero) {
    // Counts bytes, not digits: "123456789" becomes "123 456 789", while "12345" or a 9-byte text
    // with a multibyte character is split at those byte offsets or returned as is.
    if (numero.size() != 9) return std::string(numero);
    std::string s;
    // Nine characters plus two spaces.
    s.reserve(11);
    s.append(numero.substr(0, 3)).append(" ").append(numero.substr(3, 3)).append(" ").append(numero.substr(6, 3));
    return s;
}

std::string marca() {
    // Returns a copy made under the lock, so a reader never sees a brand that is only half
    // replaced.
    std::lock_guard lk(travaMarca());
    return marcaGuardada();
}

void definirMarca(std::string nova) {
    std::lock_guard lk(travaMarca());
    marcaGuardada() = std::move(nova);
}
