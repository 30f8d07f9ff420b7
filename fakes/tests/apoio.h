// Test support: a fake started per test on port 0, and a small JSON client over cpp-httplib.
#pragma once

#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace apoio {

using json = nlohmann::ordered_json;

struct Resposta {
    int status = 0;  // 0: no answer (connection failed or timed out)
    std::string corpo;
    std::string tipo;  // Content-Type
    json valor;        // the body parsed, or discarded when it is not JSON

    bool temChave(const char* chave) const { return valor.is_object() && valor.contains(chave); }
};

class Cliente {
public:
    explicit Cliente(const std::string& base, std::string token = {});

    Resposta get(const std::string& caminho);
    Resposta post(const std::string& caminho, const json& corpo = json::object());
    Resposta patch(const std::string& caminho, const json& corpo);
    Resposta del(const std::string& caminho);
    Resposta put(const std::string& caminho, const std::string& bytes);
    Resposta postBruto(const std::string& caminho, const std::string& corpo);

    httplib::Client& http() { return *http_; }
    std::string token;

private:
    httplib::Headers cabecalhos() const;
    std::unique_ptr<httplib::Client> http_;  // the library's client cannot be moved
};

constexpr const char* kSenhaAdmin = "senha-do-admin";
constexpr const char* kSenhaTecnico = "senha-do-tecnico";

// A fake with an administrator "admin" and a technician "tec" (and the demo desk when asked),
// started on port 0, plus one computer of the first company (or of the waiting list) to act as
// its agent.
class FakeTest : public ::testing::Test {
protected:
    void SetUp() override { iniciar(true); }
    void iniciar(bool demo, fake_suporte::Opcoes opcoes = {});

    Cliente console(const std::string& usuario = "admin");  // logged in through /api/login
    Cliente agente() { return Cliente(fake->base(), computador.token); }
    Cliente anonimo() { return Cliente(fake->base()); }
    // The "/teste/" controls' client (the fake must have been started with them).
    Cliente controles() { return Cliente(fake->base(), fake->tokenTeste()); }
    json estado() { return json::parse(fake->estado()); }

    // A heartbeat as the agent; fails the test unless it answers 200.
    json heartbeat(Cliente& agente);

    std::unique_ptr<fake_suporte::Servidor> fake;
    fake_suporte::Computador computador;
};

// Verifies an item's signature with libsodium under a base64 public key.
bool assinaturaConfere(const std::string& chavePublicaBase64, const json& item);
std::string sha256Hex(const std::string& bytes);
std::string deBase64(const std::string& texto);

}  // namespace apoio
