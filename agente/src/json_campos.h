#pragma once

// Reading and writing the agent's JSON records. Only the library's own .cpp files include this:
// the JSON library stays out of the public headers.

#include "erro.h"
#include "formato.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace json {

using Json = nlohmann::ordered_json;

// Lists and objects nested deeper than this are refused as soon as the parser meets them: no
// record of the agent nests more than a few levels, and a reply of nothing but "[" would
// otherwise be built into a tree of millions of levels.
inline constexpr std::size_t limiteProfundidade = 64;

// What a text may hold besides being JSON; past a limit it is refused as soon as the parser gets
// there, before more of it is built.
struct Limites {
    // Values (texts, numbers, flags, nulls, lists and objects) in all.
    std::size_t valores = std::numeric_limits<std::size_t>::max();
    // No object names a key twice.
    bool chavesUnicas = false;
};

// A server's reply: a few items each time, never thousands, while 10 MiB of "{}," would be
// millions of records (over 600 MB) and a task each.
inline constexpr Limites doServidor{.valores = 20000};
// A signed payload also names no key twice: two readers could take different values for it (the
// first or the last).
inline constexpr Limites assinado{.valores = doServidor.valores, .chavesUnicas = true};

// Parses a whole JSON text; the error carries the parser's message.
Erro analisar(std::string_view texto, Json& j, const Limites& limites = {});
// Like analisar, and the value must be an object.
Erro analisarObjeto(std::string_view texto, Json& j, const Limites& limites = {});

// A record's field from an object. A missing key or null leaves the field as it was; a value of
// another type is an error and leaves it too.
Erro ler(const Json& obj, const char* chave, std::string& campo);
Erro ler(const Json& obj, const char* chave, std::int64_t& campo);
Erro ler(const Json& obj, const char* chave, bool& campo);
// An object whose values are all texts (null values are left out).
Erro ler(const Json& obj, const char* chave, std::map<std::string, std::string>& campo);

// A nested record: an object read by lerRegistro(object, T&).
template <class T>
    requires requires(const Json& j, T& t) {
        { lerRegistro(j, t) } -> std::same_as<Erro>;
    }
Erro ler(const Json& obj, const char* chave, T& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_object()) return Erro(formatar("%q deve ser um objeto", chave));
    T novo = campo;
    if (auto e = lerRegistro(*it, novo)) return e;
    campo = std::move(novo);
    return {};
}

// A list of records; each element is read by lerRegistro(element, T&) over a fresh T.
template <class T>
Erro ler(const Json& obj, const char* chave, std::vector<T>& campo) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_array()) return Erro(formatar("%q deve ser uma lista", chave));
    std::vector<T> lista;
    lista.reserve(it->size());
    for (const auto& elemento : *it) {
        T item{};
        if (!elemento.is_null()) {
            if (!elemento.is_object()) return Erro(formatar("%q deve ser uma lista de objetos", chave));
            if (auto e = lerRegistro(elemento, item)) return e;
        }
        lista.push_back(std::move(item));
    }
    campo = std::move(lista);
    return {};
}

// Reads a record's fields one after the other, keeping the first error:
// `return json::Campos(j)("id", r.ID)("payload", r.Payload).erro();`
class Campos final {
public:
    explicit Campos(const Json& obj) : obj_(obj) {}
    template <class T>
    Campos& operator()(const char* chave, T& campo) {
        if (!erro_) erro_ = ler(obj_, chave, campo);
        return *this;
    }
    const Erro& erro() const { return erro_; }

private:
    const Json& obj_;
    Erro erro_;
};

// A whole JSON object text from a server read into a record through lerRegistro(object, R&).
// Keys the record lacks are ignored; on error the record is left as it was.
template <class R>
Erro lerObjeto(std::string_view texto, R& r, const Limites& limites = doServidor) {
    Json j;
    if (auto e = analisarObjeto(texto, j, limites)) return e;
    R novo = r;
    if (auto e = lerRegistro(j, novo)) return e;
    r = std::move(novo);
    return {};
}

// Compact JSON text; text that is not UTF-8 is written with replacement characters.
std::string compacto(const Json& j);
// The same with two-space indentation.
std::string indentado(const Json& j);

}  // namespace json
