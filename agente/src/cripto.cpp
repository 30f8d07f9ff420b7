#include "cripto.h"

#include <sodium.h>

#include <cstdlib>

namespace {

const unsigned char* bytesDe(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// libsodium picks its implementations here; it is safe to call from any thread, any number of times.
void iniciarSodium() {
    static const bool pronto = sodium_init() >= 0;
    if (!pronto) std::abort();
}

}  // namespace

std::string codificarBase64(std::string_view bytes) {
    std::string s(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(s.data(), s.size(), bytesDe(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    s.resize(s.size() - 1);  // the terminating zero
    return s;
}

bool decodificarBase64(std::string_view texto, std::string& bytes) {
    std::string saida(texto.size(), '\0');
    std::size_t n = 0;
    const char* fim = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(saida.data()), saida.size(), texto.data(), texto.size(),
                          nullptr, &n, &fim, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fim != texto.data() + texto.size()) {
        return false;
    }
    saida.resize(n);
    bytes = std::move(saida);
    return true;
}

std::string sha256Hex(std::string_view bytes) {
    iniciarSodium();
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, bytesDe(bytes), bytes.size());
    std::string hex(2 * sizeof d + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), d, sizeof d);
    hex.pop_back();
    return hex;
}

bool assinaturaEd25519Valida(std::string_view chave, std::string_view assinatura, std::string_view mensagem) {
    if (chave.size() != crypto_sign_PUBLICKEYBYTES || assinatura.size() != crypto_sign_BYTES) return false;
    iniciarSodium();
    return crypto_sign_verify_detached(bytesDe(assinatura), bytesDe(mensagem), mensagem.size(), bytesDe(chave)) == 0;
}
