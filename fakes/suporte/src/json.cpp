/*
 * Builds the desk's error answers and reads typed values out of request bodies. Each refusal
 * leaves as a thrown ErroHttp. falhar carries a plain text detail, while invalido and Erros build
 * the 422 list of {loc, msg, type} entries. The readers treat an absent key and a null value
 * alike. They return the value when its JSON type matches and otherwise throw 422 naming the key.
 */
#include "json.h"

namespace fake_suporte {

void falhar(int status, const std::string& texto) {
    throw ErroHttp{status, texto};
}

void invalido(const std::string& campo, const std::string& msg, const char* onde) {
    Erros erros;
    erros.adicionar(campo, msg, onde);
    // With one entry just added, this always throws a 422 list that holds that single complaint.
    erros.lancarSeHouver();
    throw ErroHttp{422, Json()};  // not reached
}

void Erros::adicionar(const std::string& campo, const std::string& msg, const char* onde) {
    lista_.push_back(Json{{"loc", Json::array({onde, campo})}, {"msg", msg}, {"type", "value_error"}});
}

void Erros::lancarSeHouver() const {
    if (!lista_.empty()) throw ErroHttp{422, lista_};
}

Json corpoObjeto(const std::string& bruto) {
    if (bruto.empty()) return Json::object();
    // Parses without exceptions, so malformed text gives a discarded value, which becomes a 422
    // rather than a parser error.
    Json corpo = Json::parse(bruto, nullptr, false);
    if (corpo.is_discarded()) invalido("corpo", "JSON inválido");
    if (!corpo.is_object()) invalido("corpo", "esperava um objeto JSON");
    return corpo;
}

std::optional<std::string> textoOpcional(const Json& corpo, const char* chave) {
    const auto it = corpo.find(chave);
    if (it == corpo.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) invalido(chave, "esperava um texto");
    return it->get<std::string>();
}

std::string texto(const Json& corpo, const char* chave) {
    auto valor = textoOpcional(corpo, chave);
    if (!valor) invalido(chave, "campo obrigatório");
    return *valor;
}

std::optional<std::int64_t> inteiroOpcional(const Json& corpo, const char* chave) {
    const auto it = corpo.find(chave);
    if (it == corpo.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) invalido(chave, "esperava um número inteiro");
    return it->get<std::int64_t>();
}

std::int64_t inteiro(const Json& corpo, const char* chave) {
    auto valor = inteiroOpcional(corpo, chave);
    if (!valor) invalido(chave, "campo obrigatório");
    return *valor;
}

bool flag(const Json& corpo, const char* chave, bool padrao) {
    const auto it = corpo.find(chave);
    if (it == corpo.end() || it->is_null()) return padrao;
    if (it->is_boolean()) return it->get<bool>();
    // Also accepts the integers 0 and 1, the form flags take in records. A 2, or a float such as
    // 1.0, falls through to the 422.
    if (it->is_number_integer() && (*it == 0 || *it == 1)) return *it == 1;
    invalido(chave, "esperava true ou false");
}

bool verdadeiro(const Json& valor) {
    // Unlike flag, this never refuses. true, 1 and 1.0 count as true, while the string "1" and
    // every other value count as false.
    return (valor.is_boolean() && valor.get<bool>()) || (valor.is_number() && valor == 1);
}

std::string comoTexto(const Json& valor) {
    return valor.is_string() ? valor.get<std::string>() : valor.dump();
}

Json flagNumero(bool valor) {
    return valor ? 1 : 0;
}

}  // namespace fake_suporte
