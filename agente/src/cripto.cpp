/*
 * Thin wrappers over libsodium: strict base64, hexadecimal text, SHA-256 (whole or piece by
 * piece), random bytes and Ed25519 verification. Functions that need the library's setup call
 * iniciarSodium first; the base64 helpers do not. Sha256 keeps libsodium's hash state in its own
 * raw aligned array, so its header never includes the library, and a compile-time check makes sure
 * the state fits.
 */
#include "cripto.h"

#include <sodium.h>

#include <cstdlib>

namespace {

const unsigned char* bytesDe(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// libsodium picks its implementations here; it is safe to call from any thread, any number of times.
void iniciarSodium() {
    // A function-local static is set up exactly once, even when several threads arrive together;
    // if setup fails, every later call aborts.
    static const bool pronto = sodium_init() >= 0;
    if (!pronto) std::abort();
}

std::string paraHex(const void* dados, std::size_t n) {
    // sodium_bin2hex writes a terminating zero, so two digits per byte plus one; with n = 2 the
    // buffer has 5 bytes and the 4 digits are kept after pop_back.
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), static_cast<const unsigned char*>(dados), n);
    hex.pop_back();
    return hex;
}

}  // namespace

std::string codificarBase64(std::string_view bytes) {
    // The encoded length includes the terminating zero, which is cut off below: 3 bytes give a
    // 5-byte buffer and 4 characters.
    std::string s(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(s.data(), s.size(), bytesDe(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    s.resize(s.size() - 1);  // the terminating zero
    return s;
}

bool decodificarBase64(std::string_view texto, std::string& bytes) {
    // Decoding always shrinks the text, so the input length is enough room; the result is then cut
    // to n.
    std::string saida(texto.size(), '\0');
    std::size_t n = 0;
    const char* fim = nullptr;
    // No characters to ignore (null), and the end pointer must reach the end of the input, so
    // white space or trailing text makes it fail.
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
    Sha256 h;
    h.atualizar(bytes);
    return h.hex();
}

std::string hexAleatorio(std::size_t bytes) {
    iniciarSodium();
    std::string b(bytes, '\0');
    randombytes_buf(b.data(), b.size());
    return paraHex(b.data(), b.size());
}

// The raw buffer in Sha256 must hold libsodium's state and be aligned enough for it.
static_assert(sizeof(crypto_hash_sha256_state) <= 256 && alignof(crypto_hash_sha256_state) <= 64);

Sha256::Sha256() {
    iniciarSodium();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(estado_));
}

void Sha256::atualizar(std::string_view dados) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(estado_), bytesDe(dados), dados.size());
}

std::string Sha256::hex() {
    unsigned char d[crypto_hash_sha256_BYTES];
    // Finalizing uses up the state; another update or hex afterwards does not continue this
    // digest.
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(estado_), d);
    return paraHex(d, sizeof d);
}

bool assinaturaEd25519Valida(std::string_view chave, std::string_view assinatura, std::string_view mensagem) {
    // Lengths are checked before the library is set up, so a wrong size never reaches libsodium.
    if (chave.size() != crypto_sign_PUBLICKEYBYTES || assinatura.size() != crypto_sign_BYTES) return false;
    iniciarSodium();
    return crypto_sign_verify_detached(bytesDe(assinatura), bytesDe(mensagem), mensagem.size(), bytesDe(chave)) == 0;
}
