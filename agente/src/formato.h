#pragma once

#include "erro.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The agent's message formats: "%s" text, "%d" integer, "%v" a value in its default form (an
// error's message, "true"/"false" for a flag), "%q" a quoted text, "%w" the wrapped error's
// message, "%%" a percent sign.
class ArgFormato final {
public:
    ArgFormato(std::string_view t) : tipo_(Tipo::texto), texto_(t) {}
    ArgFormato(const std::string& t) : tipo_(Tipo::texto), texto_(t) {}
    ArgFormato(const char* t) : tipo_(Tipo::texto), texto_(t) {}
    ArgFormato(const Erro& e) : tipo_(Tipo::texto), texto_(e.mensagem()) {}
    ArgFormato(bool b) : tipo_(Tipo::flag), inteiro_(b) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    ArgFormato(I i) : tipo_(Tipo::inteiro), inteiro_(static_cast<std::int64_t>(i)) {}

    // A text longer than `limite` bytes is written as its start (whole characters) followed by
    // marcaCorte; with "%q" the mark follows the closing quote.
    void escrever(char verbo, std::string& saida, std::size_t limite) const;

private:
    enum class Tipo { texto, inteiro, flag };
    Tipo tipo_;
    std::string_view texto_;
    std::int64_t inteiro_ = 0;
};

inline constexpr std::string_view marcaCorte = "[...]";

// Every text value is cut past `limiteTexto` bytes (see ArgFormato::escrever).
std::string formatarLista(std::string_view formato, std::initializer_list<ArgFormato> args,
                          std::size_t limiteTexto = std::string_view::npos);

template <class... A>
std::string formatar(std::string_view formato, const A&... args) {
    return formatarLista(formato, {ArgFormato(args)...});
}

// "%q": the text in double quotes; quotes, backslashes and control characters are escaped, and
// bytes that are not UTF-8 are written as \xHH so a line of the log stays one line.
std::string aspas(std::string_view texto);
