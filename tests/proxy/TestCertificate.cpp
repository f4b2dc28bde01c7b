#include "TestCertificate.h"

#include "TestTokens.h"

#include <cstdio>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace nolari::test {

std::pair<std::string, std::string> writeSelfSignedCertificate(const std::string& directory) {
    auto key = generateEcKey();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    // The version field counts from zero, so 2 means X.509 v3, the version that can carry the
    // subjectAltName extension added below.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Back-dating by 60 seconds lets a peer whose clock runs slightly behind still accept the
    // certificate; it then stays valid for one hour.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Using the subject name as the issuer name is what makes the certificate self-signed.
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject here, so the extension is built against itself.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // TLS clients match an IP address against the subjectAltName IP entry, not against the CN.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(certificate.get(), san, -1);
    X509_EXTENSION_free(san);
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("cannot sign the test certificate");

    const auto certificatePath = directory + "/proxy-cert.pem";
    const auto keyPath = directory + "/proxy-key.pem";
    FILE* out = std::fopen(certificatePath.c_str(), "w");
    PEM_write_X509(out, certificate.get());
    std::fclose(out);
    out = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    return {certificatePath, keyPath};
}

} // namespace nolari::test
