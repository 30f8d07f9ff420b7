/*
 * Parses JSON text into the library's ordered tree through a handler that wraps the library's own
 * tree builder. Each event is checked before it is forwarded, so a text with too many values, too
 * deep nesting or (when asked) a repeated key stops at the first offending value. analisar and
 * analisarObjeto build into a temporary and move it into the caller's value only on success, so a
 * failure leaves that value as it was. The ler overloads each read one typed field, and a missing
 * key or null is not an error.
 */
#include "json_campos.h"

#include "formato.h"

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace json {

namespace {

constexpr std::size_t limiteMensagem = 200;

Erro tipoErrado(const char* chave, const char* esperado) { return Erro(formatar("%q deve ser %s", chave, esperado)); }

Erro erroDoParser(std::string msg) {
    // "[json.exception.parse_error.101] parse error at ...": the prefix says nothing to a reader.
    if (auto fim = msg.find("] "); msg.starts_with("[json.exception") && fim != std::string::npos) {
        msg.erase(0, fim + 2);
    }
    // The parser quotes what it last read, which for a cut 10 MiB reply is most of it.
    if (msg.size() > limiteMensagem) msg = msg.substr(0, limiteMensagem) + "...";
    return Erro(std::move(msg));
}

// The library's own tree builder, stopped at the first value past a limit: nothing more of the
// text is read or built.
class Leitor final {
public:
    Leitor(Json& raiz, const Limites& limites) : dom_(raiz, false), limites_(limites) {}

    // Every handler counts or checks first, so a refused value is never added to the tree.
    bool null() { return contar() && dom_.null(); }
    bool boolean(bool v) { return contar() && dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return contar() && dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return contar() && dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return contar() && dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return contar() && dom_.string(v); }
    bool binary(Json::binary_t& v) { return contar() && dom_.binary(v); }
    // Each opened object gets its own key set, popped at end_object, so {"a":{"a":1}} passes while
    // {"a":1,"a":2} is refused at the second "a".
    bool start_object(std::size_t n) {
        if (!contar() || !entrar()) return false;
        if (limites_.chavesUnicas) chaves_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(Json::string_t& k) {
        if (limites_.chavesUnicas && !chaves_.back().insert(k).second) {
            erro_ = Erro(formatar("chave repetida %q", k));
            return false;
        }
        return dom_.key(k);
    }
    // Closing events add no value; they only undo the depth taken in entrar and drop the object's
    // key set.
    bool end_object() {
        --profundidade_;
        if (limites_.chavesUnicas) chaves_.pop_back();
        return dom_.end_object();
    }
    // A list counts as one value and one level, and has no key set.
    bool start_array(std::size_t n) { return contar() && entrar() && dom_.start_array(n); }
    bool end_array() {
        --profundidade_;
        return dom_.end_array();
    }
    template <class Excecao>
    bool parse_error(std::size_t, const std::string&, const Excecao& e) {
        erro_ = erroDoParser(e.what());
        return false;
    }

    const Erro& erro() const { return erro_; }

private:
    // Containers count too: "[1,2]" is three values, so with doServidor the 20001st value of any
    // kind ends the parse.
    bool contar() {
        if (++valores_ <= limites_.valores) return true;
        erro_ = Erro(formatar("JSON com mais de %d valores", limites_.valores));
        return false;
    }
    // Depth rises only at an object or list start: 64 nested "[" pass, and the 65th is refused.
    bool entrar() {
        if (++profundidade_ <= limiteProfundidade) return true;
        erro_ = Erro(formatar("JSON aninhado além de %d níveis", limiteProfundidade));
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    const Limites limites_;
    std::size_t valores_ = 0, profundidade_ = 0;
    std::vector<std::set<std::string>> chaves_;
    Erro erro_;
};

}  // namespace

Erro analisar(std::string_view texto, Json& j, const Limites& limites) {
    Json lido;
    Leitor leitor(lido, limites);
    // A false result with no message of ours set falls back to a generic one.
    if (!Json::sax_parse(texto, &leitor)) return leitor.erro() ? leitor.erro() : Erro("JSON inválido");
    j = std::move(lido);
    return {};
}

Erro analisarObjeto(std::string_view texto, Json& j, const Limites& limites) {
    Json lido;
    if (auto e = analisar(texto, lido, limites)) return e;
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
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 is refused here
    // rather than wrapping to a negative.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return tipoErrado(chave, "um inteiro de 64 bits");
        }
        campo = static_cast<std::int64_t>(u);
        return {};
    }
    // Both signed and unsigned integers pass this test; floats such as 3.0 are refused.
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
    // Built apart so that a non-text value partway through leaves the field untouched.
    std::map<std::string, std::string> mapa;
    for (const auto& [k, v] : it->items()) {
        if (v.is_null()) continue;
        if (!v.is_string()) return tipoErrado(chave, "um objeto de textos");
        mapa[k] = v.get<std::string>();
    }
    campo = std::move(mapa);
    return {};
}

// Indent -1 writes no line breaks; replace writes invalid UTF-8 as U+FFFD instead of throwing.
std::string compacto(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string indentado(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace json
