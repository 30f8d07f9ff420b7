/*
 * Builds the agent's messages. formatarLista walks the format text, and each verb other than "%%"
 * takes the next argument, which ArgFormato::escrever writes according to its type. A verb that
 * does not fit its value, or has no argument left, leaves a visible marker in the text instead of
 * failing. Extra arguments are dropped without notice. aspas quotes text one UTF-8 character at a
 * time, so invalid bytes and control characters come out as escapes.
 */
#include "formato.h"

#include "texto.h"

#include <cstdio>

namespace {

void hex(std::string& s, const char* prefixo, unsigned valor, int digitos) {
    char buf[16];
    // Upper-case hex padded to `digitos` places: byte 0x1B with "\\x" and 2 becomes \x1B.
    std::snprintf(buf, sizeof buf, "%s%0*X", prefixo, digitos, valor);
    s += buf;
}

}  // namespace

std::string aspas(std::string_view texto) {
    std::string s;
    s.reserve(texto.size() + 2);
    s += '"';
    while (!texto.empty()) {
        char32_t cp = 0;
        // A result of 0 marks a byte that does not start valid UTF-8; only that one byte is
        // escaped and decoding starts again at the next.
        const std::size_t n = decodificarUtf8(texto, cp);
        if (n == 0) {
            hex(s, "\\x", static_cast<unsigned char>(texto[0]), 2);
            texto.remove_prefix(1);
            continue;
        }
        switch (cp) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\a': s += "\\a"; break;
            case '\b': s += "\\b"; break;
            case '\f': s += "\\f"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '\v': s += "\\v"; break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    hex(s, "\\x", static_cast<unsigned>(cp), 2);
                } else if (cp >= 0x80 && cp < 0xA0) {
                    hex(s, "\\u", static_cast<unsigned>(cp), 4);
                } else {
                    // Any other character is copied as its original n bytes.
                    s.append(texto.substr(0, n));
                }
        }
        texto.remove_prefix(n);
    }
    s += '"';
    return s;
}

void ArgFormato::escrever(char verbo, std::string& saida, std::size_t limite) const {
    switch (tipo_) {
        case Tipo::texto: {
            // "%d" on text goes to the mismatch marker below, giving "%!d(TIPO)".
            if (verbo == 'd') break;
            const std::string_view texto = inicioUtf8(texto_, limite);
            if (verbo == 'q') {
                saida += aspas(texto);
            } else {
                saida.append(texto);
            }
            // A shorter prefix means the text was cut, so the mark is added after the text or
            // after its closing quote.
            if (texto.size() < texto_.size()) saida += marcaCorte;
            return;
        }
        case Tipo::inteiro:
            // Integers print as decimal for %d, %s and %v; %q and %w give the marker.
            if (verbo == 'q' || verbo == 'w') break;
            saida += std::to_string(inteiro_);
            return;
        case Tipo::flag:
            // A flag prints only for %v and %s.
            if (verbo != 'v' && verbo != 's') break;
            saida += inteiro_ ? "true" : "false";
            return;
    }
    // A verb that does not fit the value: visible in the text, never a crash.
    saida += "%!";
    saida += verbo;
    saida += "(TIPO)";
}

std::string formatarLista(std::string_view formato, std::initializer_list<ArgFormato> args, std::size_t limiteTexto) {
    std::string saida;
    saida.reserve(formato.size() + 32);
    auto proximo = args.begin();
    for (std::size_t i = 0; i < formato.size(); ++i) {
        const char c = formato[i];
        // A "%" at the very end has no verb after it and is copied as is: "50%" stays "50%".
        if (c != '%' || i + 1 == formato.size()) {
            saida += c;
            continue;
        }
        const char verbo = formato[++i];
        if (verbo == '%') {
            saida += '%';
        } else if (proximo == args.end()) {
            saida += "%!";
            saida += verbo;
            saida += "(FALTANDO)";
        } else {
            (proximo++)->escrever(verbo, saida, limiteTexto);
        }
    }
    return saida;
}
