#include "caminho.h"

#include <vector>

namespace {

bool ehSeparador(char c, char sep) { return c == sep || (sep == '\\' && c == '/'); }

// Length of the Windows volume prefix: "C:" or "\\host\share".
std::size_t volume(std::string_view p, char sep) {
    if (sep != '\\') return 0;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
        return 2;
    }
    if (p.size() >= 3 && ehSeparador(p[0], sep) && ehSeparador(p[1], sep) && !ehSeparador(p[2], sep)) {
        std::size_t i = 2;
        while (i < p.size() && !ehSeparador(p[i], sep)) ++i;  // host
        if (i + 1 < p.size() && !ehSeparador(p[i + 1], sep)) {
            ++i;
            while (i < p.size() && !ehSeparador(p[i], sep)) ++i;  // share
            return i;
        }
    }
    return 0;
}

}  // namespace

std::string limparCaminho(std::string_view caminho, char separador) {
    const std::size_t nVol = volume(caminho, separador);
    std::string prefixo(caminho.substr(0, nVol));
    if (separador == '\\') {
        for (char& c : prefixo) {
            if (c == '/') c = '\\';
        }
    }
    std::string_view resto = caminho.substr(nVol);
    const bool raiz = !resto.empty() && ehSeparador(resto[0], separador);

    std::vector<std::string_view> partes;
    std::size_t recuos = 0;  // leading ".." of a relative path, kept
    std::size_t i = 0;
    while (i < resto.size()) {
        while (i < resto.size() && ehSeparador(resto[i], separador)) ++i;
        std::size_t j = i;
        while (j < resto.size() && !ehSeparador(resto[j], separador)) ++j;
        const std::string_view parte = resto.substr(i, j - i);
        i = j;
        if (parte.empty() || parte == ".") continue;
        if (parte == "..") {
            if (!partes.empty()) {
                partes.pop_back();
            } else if (!raiz) {
                ++recuos;
            }
            continue;
        }
        partes.push_back(parte);
    }

    std::string s = prefixo;
    if (raiz) s += separador;
    bool primeiro = true;
    auto acrescentar = [&](std::string_view parte) {
        if (!primeiro) s += separador;
        s.append(parte);
        primeiro = false;
    };
    for (std::size_t k = 0; k < recuos; ++k) acrescentar("..");
    for (auto parte : partes) acrescentar(parte);
    if (s.empty()) return ".";
    if (s == prefixo && !raiz) s += '.';
    return s;
}

std::string juntarCaminho(std::string_view base, std::string_view nome, char separador) {
    if (base.empty()) return limparCaminho(nome, separador);
    if (nome.empty()) return limparCaminho(base, separador);
    std::string s(base);
    s += separador;
    s.append(nome);
    return limparCaminho(s, separador);
}

bool caminhoAbsoluto(std::string_view caminho, char separador) {
    if (separador != '\\') return !caminho.empty() && caminho[0] == separador;
    const std::size_t nVol = volume(caminho, separador);
    if (nVol == 0) return false;
    if (caminho[1] != ':') return true;  // a share
    return caminho.size() > 2 && ehSeparador(caminho[2], separador);
}
