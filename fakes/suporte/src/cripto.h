// Ed25519 signing, digests, base64 and random values, all through libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fake_suporte {

class Chave final {
public:
    // A key from a 32-byte seed, or a new one when the seed is empty. Throws
    // std::invalid_argument for a seed of another size.
    explicit Chave(std::string_view semente = {});

    std::string publicaBase64() const;
    // Standard padded base64 of the detached signature over exactly these bytes.
    std::string assinar(std::string_view texto) const;

private:
    std::array<unsigned char, 32> publica_{};
    std::array<unsigned char, 64> secreta_{};
};

std::string base64(std::string_view bytes);
std::optional<std::string> deBase64(std::string_view texto);
std::string sha256Hex(std::string_view bytes);
std::string aleatorioHex(std::size_t bytes);
std::uint32_t aleatorioAte(std::uint32_t limite);  // uniform in [0, limite)
// Compares in a time that does not depend on where the texts differ.
bool iguais(std::string_view a, std::string_view b);

// A seed file holds 32 raw bytes, 64 hex digits or their base64 (blanks around are ignored).
// Throws std::runtime_error when the file is unreadable or holds anything else.
std::string lerSemente(const std::string& arquivo);

// Incremental SHA-256 for bodies read in pieces.
class Sha256 final {
public:
    Sha256();
    void adicionar(std::string_view bytes);
    std::string hex();

private:
    alignas(64) unsigned char estado_[512];
};

}  // namespace fake_suporte
