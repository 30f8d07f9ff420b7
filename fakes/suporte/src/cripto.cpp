/*
 * Wraps libsodium for the fake server's Ed25519 key, base64, hex, SHA-256, random values and
 * comparisons. Every public entry point that needs libsodium first calls iniciarSodium, so no
 * separate setup call is needed before using them. Chave derives its key pair once in the
 * constructor and signs with the stored secret key; Sha256 keeps libsodium's hashing state in its
 * own aligned buffer between calls.
 */
#include "cripto.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fake_suporte {
namespace {

// The static local runs sodium_init once, even with several threads; a value above or equal to
// zero also covers "already initialised", and a failure is cached so every later call throws.
void iniciarSodium() {
    static const bool pronto = sodium_init() >= 0;
    if (!pronto) throw std::runtime_error("libsodium não iniciou");
}

std::string hex(const unsigned char* dados, std::size_t n) {
    // sodium_bin2hex writes a terminating NUL, hence the extra byte that pop_back removes; 32
    // bytes give a 65-byte buffer and 64 hex digits.
    std::string saida(n * 2 + 1, '\0');
    sodium_bin2hex(saida.data(), saida.size(), dados, n);
    saida.pop_back();
    return saida;
}

// Trims spaces, tabs and line breaks at both ends; text that is all blanks gives an empty string.
std::string aparar(std::string texto) {
    const auto inicio = texto.find_first_not_of(" \t\r\n");
    if (inicio == std::string::npos) return {};
    const auto fim = texto.find_last_not_of(" \t\r\n");
    return texto.substr(inicio, fim - inicio + 1);
}

// The 512-byte buffer in Sha256 must hold libsodium's hashing state.
static_assert(sizeof(crypto_hash_sha256_state) <= 512);

}  // namespace

Chave::Chave(std::string_view semente) {
    iniciarSodium();
    // An empty seed gives a fresh random key pair, so each server started without one has a new
    // public key.
    if (semente.empty()) {
        crypto_sign_keypair(publica_.data(), secreta_.data());
        return;
    }
    // Any non-empty seed must be exactly 32 bytes, the Ed25519 seed size; the same seed always
    // derives the same key pair.
    if (semente.size() != crypto_sign_SEEDBYTES)
        throw std::invalid_argument("a semente da chave precisa ter 32 bytes");
    crypto_sign_seed_keypair(publica_.data(), secreta_.data(),
                             reinterpret_cast<const unsigned char*>(semente.data()));
}

std::string Chave::publicaBase64() const {
    return base64({reinterpret_cast<const char*>(publica_.data()), publica_.size()});
}

// The 64-byte detached signature becomes 88 base64 characters.
std::string Chave::assinar(std::string_view texto) const {
    unsigned char assinatura[crypto_sign_BYTES];
    crypto_sign_detached(assinatura, nullptr, reinterpret_cast<const unsigned char*>(texto.data()),
                         texto.size(), secreta_.data());
    return base64({reinterpret_cast<const char*>(assinatura), sizeof assinatura});
}

std::string base64(std::string_view bytes) {
    iniciarSodium();
    // The encoded length counts the terminating NUL, which the resize below drops; 32 bytes give
    // 45, then 44 characters.
    std::string saida(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(saida.data(), saida.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    saida.resize(saida.size() - 1);
    return saida;
}

std::optional<std::string> deBase64(std::string_view texto) {
    iniciarSodium();
    // An upper bound on the decoded size; 44 characters give room for 36 bytes, of which 32 are
    // used.
    std::string saida(texto.size() / 4 * 3 + 3, '\0');
    std::size_t n = 0;
    const char* fim = nullptr;
    // Decoding must consume the whole text: trailing characters or a failed decode give nullopt
    // instead of a partial result.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(saida.data()), saida.size(), texto.data(),
                          texto.size(), nullptr, &n, &fim, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fim != texto.data() + texto.size())
        return std::nullopt;
    saida.resize(n);
    return saida;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 sha;
    sha.adicionar(bytes);
    return sha.hex();
}

std::string aleatorioHex(std::size_t bytes) {
    iniciarSodium();
    std::string dados(bytes, '\0');
    randombytes_buf(dados.data(), dados.size());
    return hex(reinterpret_cast<const unsigned char*>(dados.data()), dados.size());
}

std::uint32_t aleatorioAte(std::uint32_t limite) {
    iniciarSodium();
    return randombytes_uniform(limite);
}

// Texts of different lengths return false at once; equal lengths go to sodium_memcmp.
bool iguais(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string lerSemente(const std::string& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) throw std::runtime_error("não foi possível ler " + arquivo);
    std::string bruto{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
    // Raw bytes are tried before trimming, because a 32-byte raw seed can contain bytes that look
    // like blanks.
    if (bruto.size() == crypto_sign_SEEDBYTES) return bruto;
    const std::string texto = aparar(bruto);
    // Only exactly 64 hex digits after trimming are tried as hex; anything else falls through to
    // base64, e.g. the 44-character base64 of 32 bytes.
    if (texto.size() == 2 * crypto_sign_SEEDBYTES) {
        std::string semente(crypto_sign_SEEDBYTES, '\0');
        std::size_t n = 0;
        if (sodium_hex2bin(reinterpret_cast<unsigned char*>(semente.data()), semente.size(), texto.data(),
                           texto.size(), nullptr, &n, nullptr) == 0 &&
            n == crypto_sign_SEEDBYTES)
            return semente;
    }
    if (auto semente = deBase64(texto); semente && semente->size() == crypto_sign_SEEDBYTES) return *semente;
    throw std::runtime_error(arquivo + ": a semente precisa ter 32 bytes (brutos, em hexadecimal ou base64)");
}

Sha256::Sha256() {
    iniciarSodium();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(estado_));
}

void Sha256::adicionar(std::string_view bytes) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(estado_),
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finalises the running hash, so hex() ends this object's digest.
std::string Sha256::hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(estado_), digest);
    return fake_suporte::hex(digest, sizeof digest);
}

}  // namespace fake_suporte
