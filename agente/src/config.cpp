#include "config.h"

#include "ajustes.h"
#include "caminho.h"
#include "formato.h"
#include "so.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <limits>
#include <mutex>

namespace {

using Json = nlohmann::ordered_json;

std::string naoVazia(const char* nome) {
    auto v = so::variavel(nome);
    return v ? *v : std::string();
}

std::string base64(std::string_view bytes) {
    std::string s(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(s.data(), s.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    s.resize(s.size() - 1);  // the terminating zero
    return s;
}

bool deBase64(std::string_view texto, std::string& bytes) {
    bytes.assign(texto.size(), '\0');
    std::size_t n = 0;
    const char* fim = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), texto.data(),
                          texto.size(), nullptr, &n, &fim, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fim != texto.data() + texto.size()) {
        return false;
    }
    bytes.resize(n);
    return true;
}

Erro tipoErrado(const char* chave, const char* esperado) {
    return Erro(formatar("config.json: %q deve ser %s", chave, esperado));
}

// A null value leaves the field as it was, like a missing key.
Erro lerTexto(const Json& obj, const char* chave, std::string& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) return tipoErrado(chave, "um texto");
    campo = it->get<std::string>();
    return {};
}

Erro lerInteiro(const Json& obj, const char* chave, std::int64_t& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return tipoErrado(chave, "um inteiro de 64 bits");
        }
        campo = static_cast<std::int64_t>(u);
        return {};
    }
    if (!it->is_number_integer()) return tipoErrado(chave, "um inteiro de 64 bits");
    campo = it->get<std::int64_t>();
    return {};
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
    if (auto d = naoVazia("VX_AGENTE_DIR"); !d.empty()) return d;
    if (auto p = naoVazia("ProgramData"); !p.empty()) return juntarCaminho(p, "Ondaro", so::separador());
    return "/tmp/ondaro";
}

std::string naPastaDados(std::string_view nome) { return juntarCaminho(pastaDados(), nome, so::separador()); }
std::string pastaPublica() { return naPastaDados("publico"); }
std::string pastaPedidos() { return naPastaDados("pedidos"); }
std::string caminhoConfig() { return naPastaDados("config.json"); }

Erro criarPastaDados() {
    const std::string pasta = pastaDados();
    if (auto e = so::criarPasta(pasta, so::Acesso::dados)) return e;
    return so::verificarPastaDados(pasta);
}

Config& configAtual() {
    static Config cfg;
    return cfg;
}

Erro codificarConfig(const Config& cfg, std::string& texto) {
    std::string token;
    if (!cfg.Token.empty()) {
        std::string protegido;
        if (auto e = so::protegerSegredo(cfg.Token, protegido)) return e;
        token = base64(protegido);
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
    texto = j.dump(2, ' ', false, Json::error_handler_t::replace);
    return {};
}

Erro decodificarConfig(std::string_view texto, Config& cfg) {
    Json j;
    try {
        j = Json::parse(texto);
    } catch (const Json::parse_error& e) {
        std::string msg = e.what();
        if (auto fim = msg.find("] "); msg.starts_with("[json.exception") && fim != std::string::npos) {
            msg.erase(0, fim + 2);
        }
        return Erro("config.json: " + msg);
    }
    if (!j.is_object()) return Erro("config.json: o conteúdo não é um objeto JSON");

    Config novo = cfg;
    std::string token = novo.Token;
    bool temToken = false;
    if (auto e = lerTexto(j, "servidor", novo.Servidor)) return e;
    if (auto e = lerTexto(j, "chave_publica", novo.ChavePublica)) return e;
    if (auto e = lerInteiro(j, "equipamento_id", novo.EquipamentoID)) return e;
    if (auto it = j.find("token"); it != j.end() && !it->is_null()) {
        if (auto e = lerTexto(j, "token", token)) return e;
        temToken = true;
    }
    if (auto e = lerTexto(j, "grupo", novo.Grupo)) return e;
    if (auto e = lerTexto(j, "numero_acesso", novo.NumeroAcesso)) return e;
    if (auto e = lerTexto(j, "talvoren_exe", novo.TalvorenExe)) return e;

    if (temToken) {
        // A token that cannot be unprotected loads as empty text.
        std::string protegido;
        novo.Token.clear();
        if (!token.empty() && deBase64(token, protegido)) {
            std::string claro;
            if (!so::desprotegerSegredo(protegido, claro)) novo.Token = std::move(claro);
        }
    }
    cfg = std::move(novo);
    return {};
}

Erro carregarConfig() {
    std::string texto;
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
    if (numero.size() != 9) return std::string(numero);
    std::string s;
    s.reserve(11);
    s.append(numero.substr(0, 3)).append(" ").append(numero.substr(3, 3)).append(" ").append(numero.substr(6, 3));
    return s;
}

std::string marca() {
    std::lock_guard lk(travaMarca());
    return marcaGuardada();
}

void definirMarca(std::string nova) {
    std::lock_guard lk(travaMarca());
    marcaGuardada() = std::move(nova);
}
