#include "texto.h"

#include "formato.h"
#include "so.h"

namespace {

constexpr char32_t substituto = 0xFFFD;

}  // namespace

std::string_view aparar(std::string_view texto) {
    constexpr std::string_view brancos = " \t\n\v\f\r";
    const auto inicio = texto.find_first_not_of(brancos);
    if (inicio == std::string_view::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(brancos) - inicio + 1);
}

std::size_t decodificarUtf8(std::string_view t, char32_t& cp) {
    if (t.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(t[0]);
    std::size_t n;
    char32_t minimo;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, minimo = 0x10000;
    } else {
        return 0;
    }
    if (t.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(t[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void anexarUtf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8Valido(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    while (!texto.empty()) {
        char32_t cp = 0;
        const std::size_t n = decodificarUtf8(texto, cp);
        if (n == 0) {
            anexarUtf8(s, substituto);
            texto.remove_prefix(1);
        } else {
            s.append(texto.substr(0, n));
            texto.remove_prefix(n);
        }
    }
    return s;
}

std::string_view inicioUtf8(std::string_view texto, std::size_t limite) {
    if (texto.size() <= limite) return texto;
    std::size_t corte = limite;
    // Back to the first byte of the character that would be split; a stray continuation byte
    // is no character, so at most three steps.
    for (int i = 0; i < 3 && corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80; ++i) --corte;
    return texto.substr(0, corte);
}

std::string limitarUtf8(std::string_view texto, std::size_t limite, std::string_view marca) {
    std::string s = utf8Valido(texto);
    if (s.size() <= limite) return s;
    s.resize(inicioUtf8(s, limite).size());
    s.append(marca);
    return s;
}

namespace {

// Every character through `trocar`; invalid bytes become U+FFFD.
template <class F>
std::string porCaractere(std::string_view texto, F trocar) {
    std::string s;
    s.reserve(texto.size());
    while (!texto.empty()) {
        char32_t cp = 0;
        const std::size_t n = decodificarUtf8(texto, cp);
        anexarUtf8(s, n == 0 ? substituto : trocar(cp));
        texto.remove_prefix(n == 0 ? 1 : n);
    }
    return s;
}

constexpr char32_t marcaQuebra = 0x2424;  // ␤

char32_t visivel(char32_t cp) {
    // Line feed is the one line break a box and the shell agree on; a box breaks the line at a
    // carriage return or a Unicode separator where the script runs on, so those are shown.
    if (cp == U'\t' || cp == U'\n') return cp;
    if (cp < 0x20) return 0x2400 + cp;
    if (cp == 0x7F) return 0x2421;
    if (cp >= 0x80 && cp <= 0x9F) return substituto;
    if (cp == 0x2028 || cp == 0x2029) return marcaQuebra;
    // Direction marks, overrides and isolates reorder what follows them on screen: a command could
    // show as something else than what runs.
    if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069)) {
        return substituto;
    }
    return cp;
}

char32_t visivelNumaLinha(char32_t cp) { return cp == U'\n' ? 0x2400 + cp : visivel(cp); }

}  // namespace

std::string minusculas(std::string_view texto) { return porCaractere(texto, so::minuscula); }

std::string textoVisivel(std::string_view texto) { return porCaractere(texto, visivel); }

std::string umaLinha(std::string_view texto) { return porCaractere(texto, visivelNumaLinha); }

std::string textoNaCaixa(std::string_view texto) {
    // After the cleaning, which shows the text's own marks as U+FFFD: these are the box's.
    constexpr std::string_view daEsquerda = "\u200E";
    const std::string visivel = textoVisivel(texto);
    std::string s;
    for (std::size_t i = 0; i < visivel.size();) {
        const std::size_t lf = visivel.find('\n', i);
        const std::size_t n = lf == std::string::npos ? visivel.size() - i : lf - i + 1;
        if (visivel[i] != '\n') s += daEsquerda;
        s.append(visivel, i, n);
        i += n;
    }
    return s;
}

namespace {

// Characters that take room on a line and show nothing.
bool branco(char32_t cp) {
    switch (cp) {
        case U'\t': case U' ': case 0xA0: case 0x1680: case 0x180E: case 0x200B: case 0x202F: case 0x205F:
        case 0x2060: case 0x3000: case 0xFEFF:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The value's characters as umaLinha shows them, each run of blanks as one mark.
std::u32string naLinhaDaCaixa(std::string_view valor) {
    const std::string linha = umaLinha(valor);
    std::u32string cps;
    for (std::string_view resto = linha; !resto.empty();) {
        char32_t cp = 0;
        const std::size_t n = decodificarUtf8(resto, cp);
        cps += n == 0 ? substituto : cp;
        resto.remove_prefix(n == 0 ? 1 : n);
    }
    std::u32string r;
    for (std::size_t i = 0; i < cps.size();) {
        std::size_t fim = i + 1;
        while (branco(cps[i]) && fim < cps.size() && branco(cps[fim])) ++fim;
        r += fim - i > 1 ? marcaBrancos : cps[i];
        i = fim;
    }
    return r;
}

}  // namespace

std::string umaLinhaNaCaixa(std::string_view valor) {
    std::u32string cps = naLinhaDaCaixa(valor);
    const bool cortar = cps.size() > larguraLinhaCaixa;
    if (cortar) cps.resize(larguraLinhaCaixa - marcaCorte.size());
    std::string s;
    s.reserve(cps.size() * 3 + marcaCorte.size());
    for (const char32_t cp : cps) anexarUtf8(s, cp);
    if (cortar) s.append(marcaCorte);
    return s;
}

bool cortadoNaCaixa(std::string_view valor) { return naLinhaDaCaixa(valor).size() > larguraLinhaCaixa; }
