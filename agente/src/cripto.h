#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 alphabet, padded with "=").
std::string codificarBase64(std::string_view bytes);
// Strict: the standard alphabet with its padding, nothing else (no white space, no URL-safe
// letters, no missing "="). False when the text is not that.
bool decodificarBase64(std::string_view texto, std::string& bytes);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Pure Ed25519 (no context, no pre-hashing). False unless the key is 32 bytes, the signature 64
// and the signature verifies over the message's exact bytes.
bool assinaturaEd25519Valida(std::string_view chave, std::string_view assinatura, std::string_view mensagem);

// `bytes` bytes from the system's secure random source, as lower-case hexadecimal digits.
std::string hexAleatorio(std::size_t bytes);

// SHA-256 computed piece by piece, for data that never sits whole in memory.
class Sha256 final {
public:
    Sha256();
    void atualizar(std::string_view dados);
    // The digest as 64 lower-case hexadecimal digits; call once, after the last piece.
    std::string hex();

private:
    alignas(64) unsigned char estado_[256];
};
