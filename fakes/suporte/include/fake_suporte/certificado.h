// A throw-away TLS certificate for the one https test each client runs against the fake.
#pragma once

#include <string>

namespace fake_suporte {

struct ArquivosTls {
    std::string certificado;  // PEM; clients trust it by taking this file as their CA file
    std::string chave;        // PEM private key, mode 0600
};

// Writes a self-signed certificate for 127.0.0.1 and "localhost", valid for one day, and its
// key into `pasta`. Throws std::runtime_error.
ArquivosTls gerarCertificadoTeste(const std::string& pasta);

}  // namespace fake_suporte
