/*
 * Creates a one-day, self-signed P-256 certificate for local https tests and writes it and its
 * private key as PEM files into a given folder. gerarCertificadoTeste builds the key and the
 * certificate in memory, with the OpenSSL objects held by unique_ptr through the Apagar deleter so
 * that every early throw frees them. It then hands each file to gravar, which writes under a
 * temporary name and renames only after a full, flushed write. Each failing OpenSSL step becomes a
 * std::runtime_error through exigir.
 */
#include <fake_suporte/certificado.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace fake_suporte {
namespace {

// One deleter for every OpenSSL type used here and for std::FILE, so a single unique_ptr shape
// fits them all.
struct Apagar {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(std::FILE* p) const { std::fclose(p); }
};

// Turns a failed step into std::runtime_error naming that step, which is the only error this file
// throws itself.
void exigir(bool ok, const char* oque) {
    if (!ok) throw std::runtime_error(std::string("certificado de teste: falha em ") + oque);
}

// Written under a temporary name, then renamed: no half file under the final name.
template <typename Escrever>
void gravar(const std::filesystem::path& destino, mode_t modo, Escrever escrever) {
    const std::filesystem::path temporario = destino.string() + ".tmp";
    // The mode takes effect when the file is created, so the key's 0600 is in force before any
    // byte of the key is written.
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo);
    exigir(fd >= 0, "abrir o arquivo");
    std::unique_ptr<std::FILE, Apagar> arquivo(::fdopen(fd, "w"));
    // When fdopen fails nothing owns the descriptor yet, so it is closed here; once it succeeds,
    // fclose in Apagar closes it.
    if (!arquivo) ::close(fd);
    // PEM_write_* return 1 on success, which is why the writer's result is compared with 1.
    exigir(arquivo && escrever(arquivo.get()) == 1, "gravar o arquivo");
    exigir(std::fflush(arquivo.get()) == 0, "gravar o arquivo");
    // Closes the file before the rename, so the final name only ever points at complete content.
    arquivo.reset();
    std::filesystem::rename(temporario, destino);
}

}  // namespace

ArquivosTls gerarCertificadoTeste(const std::string& pasta) {
    std::unique_ptr<EVP_PKEY, Apagar> chave(EVP_EC_gen("P-256"));
    exigir(chave != nullptr, "gerar a chave");
    std::unique_ptr<X509, Apagar> cert(X509_new());
    // Version value 2 means X.509 v3, which the subjectAltName and extendedKeyUsage extensions
    // below require.
    exigir(cert && X509_set_version(cert.get(), 2), "criar o certificado");
    long serie = 0;
    exigir(RAND_bytes(reinterpret_cast<unsigned char*>(&serie), sizeof serie) == 1, "sortear o número de série");
    // The mask keeps 31 random bits, so the serial is always positive; e.g. a draw of -5 becomes
    // 0x7ffffffb.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serie & 0x7fffffff);
    // Starting one minute in the past, so a client clock slightly behind still accepts the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    exigir(X509_set_pubkey(cert.get(), chave.get()), "pôr a chave pública");
    X509_NAME* nome = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), nome);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match the host against subjectAltName, so both the IP and "localhost" go there;
    // serverAuth limits the key to TLS servers.
    const std::pair<int, const char*> extensoes[] = {{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                                     {NID_ext_key_usage, "serverAuth"}};
    for (const auto& [nid, valor] : extensoes) {
        std::unique_ptr<X509_EXTENSION, Apagar> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor));
        exigir(ext && X509_add_ext(cert.get(), ext.get(), -1), "pôr as extensões");
    }
    // Signed with its own key, after every field and extension is set, since any later change
    // would invalidate the signature.
    exigir(X509_sign(cert.get(), chave.get(), EVP_sha256()) > 0, "assinar");

    const std::filesystem::path dir(pasta);
    ArquivosTls arquivos{(dir / "fake-suporte-cert.pem").string(), (dir / "fake-suporte-chave.pem").string()};
    gravar(arquivos.chave, 0600, [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    gravar(arquivos.certificado, 0644, [&](std::FILE* f) { return PEM_write_X509(f, cert.get()); });
    return arquivos;
}

}  // namespace fake_suporte
