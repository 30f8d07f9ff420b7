#include "self_signed.h"

#include <openssl/x509v3.h>

#include <stdexcept>

namespace fakehttp {

SelfSigned::SelfSigned()
{
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert) {
        throw std::runtime_error("cannot make a test key");
    }
    // Versions count from zero, so 2 makes an X.509 v3 certificate, which the extension below
    // needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting a minute back keeps a slightly skewed clock from finding the certificate not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject is what makes it self-signed.
    X509_set_issuer_name(cert, name);
    // Valid for the address in every respect but trust, so a refusal can only come from there.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert, key, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign the test certificate");
    }
}

SelfSigned::~SelfSigned()
{
    X509_free(cert);
    EVP_PKEY_free(key);
}

} // namespace fakehttp
