#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace fakehttp {

// A certificate for 127.0.0.1 signed by its own key, which no client trusts.
struct SelfSigned {
    SelfSigned();
    ~SelfSigned();
    SelfSigned(const SelfSigned&) = delete;
    SelfSigned& operator=(const SelfSigned&) = delete;

    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

} // namespace fakehttp
