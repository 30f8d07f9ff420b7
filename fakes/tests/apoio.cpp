/*
 * Implements the test helpers declared in the header: a cpp-httplib wrapper, the FakeTest setup
 * and login steps, and libsodium helpers for signatures, SHA-256 and base64. Every request method
 * builds its headers with cabecalhos and folds the library result through converter. A bearer
 * token is therefore attached whenever one is set, and a failed connection always becomes a
 * Resposta with status 0. sodium_init runs during static initialisation, before any test body
 * reaches the crypto helpers.
 */
#include "apoio.h"

#include <sodium.h>

namespace apoio {
namespace {

// The value is kept only so the call runs at load time.
[[maybe_unused]] const int kSodium = sodium_init();

Resposta converter(const httplib::Result& r) {
    Resposta resposta;
    // A null result (no connection, timeout) leaves status 0 and every other field empty.
    if (!r) return resposta;
    resposta.status = r->status;
    resposta.corpo = r->body;
    resposta.tipo = r->get_header_value("Content-Type");
    // With exceptions off, a non-JSON body becomes a discarded value instead of throwing, so
    // callers test it with temChave or is_object.
    resposta.valor = json::parse(r->body, nullptr, false);
    return resposta;
}

}  // namespace

Cliente::Cliente(const std::string& base, std::string t)
    : token(std::move(t)), http_(std::make_unique<httplib::Client>(base)) {
    // Connect timeout is 5 s and read timeout 10 s; a test can shorten them through http().
    http_->set_connection_timeout(5);
    http_->set_read_timeout(10);
}

httplib::Headers Cliente::cabecalhos() const {
    // With no token no Authorization header is sent at all, which is how anonymous clients reach
    // the routes.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

Resposta Cliente::get(const std::string& caminho) {
    return converter(http_->Get(caminho, cabecalhos()));
}

Resposta Cliente::post(const std::string& caminho, const json& corpo) {
    return converter(http_->Post(caminho, cabecalhos(), corpo.dump(), "application/json"));
}

Resposta Cliente::postBruto(const std::string& caminho, const std::string& corpo) {
    // The string goes out untouched under a JSON content type, so malformed JSON can be sent.
    return converter(http_->Post(caminho, cabecalhos(), corpo, "application/json"));
}

Resposta Cliente::patch(const std::string& caminho, const json& corpo) {
    return converter(http_->Patch(caminho, cabecalhos(), corpo.dump(), "application/json"));
}

Resposta Cliente::del(const std::string& caminho) {
    return converter(http_->Delete(caminho, cabecalhos(), "{}", "application/json"));
}

Resposta Cliente::put(const std::string& caminho, const std::string& bytes) {
    return converter(http_->Put(caminho, cabecalhos(), bytes, "application/octet-stream"));
}

void FakeTest::iniciar(bool demo, fake_suporte::Opcoes opcoes) {
    // Stopping the previous fake first lets a test call iniciar again, for example once per case
    // in a loop.
    if (fake) fake->stop();
    opcoes.demo = demo;
    // These logins replace any given in opcoes; only "admin" has the administrator flag.
    opcoes.logins = {{"admin", kSenhaAdmin, true}, {"tec", kSenhaTecnico, false}};
    fake = std::make_unique<fake_suporte::Servidor>(opcoes);
    fake->start();
    fake_suporte::NovoComputador novo;
    novo.nome = "Balcão";
    novo.hostname = "BALCAO";
    // Only the demo setup puts the computer in group 1.
    if (demo) novo.grupoId = 1;
    novo.infoJson = R"({"windows": "Windows 10", "impressoras": ["Térmica"], "portas_com": ["COM2"]})";
    computador = fake->criarComputador(novo);
}

Cliente FakeTest::console(const std::string& usuario) {
    Cliente cliente(fake->base());
    const Resposta r =
        cliente.post("/api/login", {{"usuario", usuario}, {"senha", usuario == "admin" ? kSenhaAdmin : kSenhaTecnico}});
    EXPECT_EQ(r.status, 200) << r.corpo;
    // A failed login returns a client without a token, after EXPECT_EQ has already marked the
    // failure.
    if (r.temChave("token")) cliente.token = r.valor["token"];
    return cliente;
}

json FakeTest::heartbeat(Cliente& agente) {
    const Resposta r = agente.post("/agente/heartbeat", {{"usuario_windows", "maria"}, {"talvoren_id", "123456789"}});
    EXPECT_EQ(r.status, 200) << r.corpo;
    return r.valor;
}

bool assinaturaConfere(const std::string& chavePublicaBase64, const json& item) {
    const std::string chave = deBase64(chavePublicaBase64);
    const std::string assinatura = deBase64(item.at("assinatura").get<std::string>());
    const std::string payload = item.at("payload").get<std::string>();
    // Wrong lengths, including the empty string deBase64 returns on bad input, fail here before
    // libsodium reads fixed-size buffers.
    if (chave.size() != crypto_sign_PUBLICKEYBYTES || assinatura.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(assinatura.data()),
                                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                                       reinterpret_cast<const unsigned char*>(chave.data())) == 0;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof digest * 2 + 1];
    // Two hex digits per byte plus the terminator: 32 digest bytes need 65 chars.
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string deBase64(const std::string& texto) {
    // Decoded base64 is never longer than its text, so the input size is a safe upper bound.
    std::string saida(texto.size(), '\0');
    std::size_t n = 0;
    // Standard alphabet with padding, no characters ignored; any decoding error yields an empty
    // string.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(saida.data()), saida.size(), texto.data(), texto.size(),
                          nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    saida.resize(n);
    return saida;
}

}  // namespace apoio
