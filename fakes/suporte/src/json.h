// The JSON type of the desk (key order kept, so records come out as they were built) and the
// readers of request bodies, which answer 422 in the list form for a missing or mistyped key.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace fake_suporte {

using Json = nlohmann::ordered_json;

// Thrown by the desk to answer with an error: {"detail": detalhe}.
struct ErroHttp {
    int status;
    Json detalhe;
};

[[noreturn]] void falhar(int status, const std::string& texto);
// 422 {"detail": [{"loc": [onde, campo], "msg": msg, "type": "value_error"}]}
[[noreturn]] void invalido(const std::string& campo, const std::string& msg, const char* onde = "body");

// Collects every complaint about a body, then answers 422 with all of them.
class Erros final {
public:
    void adicionar(const std::string& campo, const std::string& msg, const char* onde = "body");
    void lancarSeHouver() const;

private:
    Json lista_ = Json::array();
};

// The body as an object: empty counts as {}, anything else that is not an object is refused.
Json corpoObjeto(const std::string& bruto);

std::optional<std::string> textoOpcional(const Json& corpo, const char* chave);
std::string texto(const Json& corpo, const char* chave);  // required
std::optional<std::int64_t> inteiroOpcional(const Json& corpo, const char* chave);
std::int64_t inteiro(const Json& corpo, const char* chave);  // required
bool flag(const Json& corpo, const char* chave, bool padrao);  // true, false, 1 or 0

bool verdadeiro(const Json& valor);        // the number 1 or true
std::string comoTexto(const Json& valor);  // a text as it is, anything else as JSON
Json flagNumero(bool valor);               // flags in records are 1 or 0

}  // namespace fake_suporte
