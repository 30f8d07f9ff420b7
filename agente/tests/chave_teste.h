/*
 * Derives repeatable Ed25519 key pairs from a seed with libsodium and signs payloads, returning
 * the signature raw or as base64 through codificarBase64. deHex turns hex text into bytes for
 * fixed test vectors.
 */
#pragma once

#include "cripto.h"

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace teste {

// An Ed25519 key pair from a fixed seed (every byte `semente`), so runs are repeatable.
class ChaveTeste final {
public:
    // sodium_init must succeed before any other libsodium call. The seed is the given byte
    // repeated, so two objects built from the same value hold the same pair and sign identically.
    explicit ChaveTeste(unsigned char semente) {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_sign_SEEDBYTES> s;
        s.fill(semente);
        crypto_sign_seed_keypair(publica_.data(), secreta_.data(), s.data());
    }
    std::string publica() const {
        return codificarBase64(std::string_view(reinterpret_cast<const char*>(publica_.data()), publica_.size()));
    }
    // A detached signature is exactly crypto_sign_BYTES bytes and does not include the message.
    std::string assinaturaBruta(std::string_view payload) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), secreta_.data());
        return sig;
    }
    std::string assinar(std::string_view payload) const { return codificarBase64(assinaturaBruta(payload)); }

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publica_;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secreta_;
};

inline std::string deHex(std::string_view hex) {
    std::string s;
    // Each pair of hex digits becomes one byte. An odd trailing digit is skipped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        s += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return s;
}

}  // namespace teste
