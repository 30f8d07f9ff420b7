#include "json_campos.h"

#include "formato.h"

#include <limits>

namespace json {

namespace {

constexpr std::size_t limiteMensagem = 200;

Erro tipoErrado(const char* chave, const char* esperado) { return Erro(formatar("%q deve ser %s", chave, esperado)); }

}  // namespace

Erro analisar(std::string_view texto, Json& j) {
    try {
        j = Json::parse(texto);
    } catch (const Json::parse_error& e) {
        std::string msg = e.what();
        // "[json.exception.parse_error.101] parse error at ...": the prefix says nothing to a reader.
        if (auto fim = msg.find("] "); msg.starts_with("[json.exception") && fim != std::string::npos) {
            msg.erase(0, fim + 2);
        }
        // The parser quotes what it last read, which for a cut 10 MiB reply is most of it.
        if (msg.size() > limiteMensagem) msg = msg.substr(0, limiteMensagem) + "...";
        return Erro(std::move(msg));
    }
    return {};
}

Erro analisarObjeto(std::string_view texto, Json& j) {
    Json lido;
    if (auto e = analisar(texto, lido)) return e;
    if (!lido.is_object()) return Erro("o conteúdo não é um objeto JSON");
    j = std::move(lido);
    return {};
}

Erro ler(const Json& obj, const char* chave, std::string& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) return tipoErrado(chave, "um texto");
    campo = it->get<std::string>();
    return {};
}

Erro ler(const Json& obj, const char* chave, std::int64_t& campo) {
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

Erro ler(const Json& obj, const char* chave, bool& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_boolean()) return tipoErrado(chave, "true ou false");
    campo = it->get<bool>();
    return {};
}

Erro ler(const Json& obj, const char* chave, std::map<std::string, std::string>& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_object()) return tipoErrado(chave, "um objeto de textos");
    std::map<std::string, std::string> mapa;
    for (const auto& [k, v] : it->items()) {
        if (v.is_null()) continue;
        if (!v.is_string()) return tipoErrado(chave, "um objeto de textos");
        mapa[k] = v.get<std::string>();
    }
    campo = std::move(mapa);
    return {};
}

std::string compacto(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string indentado(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace json
