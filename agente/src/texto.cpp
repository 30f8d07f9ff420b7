#include "texto.h"

std::string_view aparar(std::string_view texto) {
    constexpr std::string_view brancos = " \t\n\v\f\r";
    const auto inicio = texto.find_first_not_of(brancos);
    if (inicio == std::string_view::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(brancos) - inicio + 1);
}
