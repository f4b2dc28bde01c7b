#pragma once

#include <memory>
#include <openssl/evp.h>
#include <string>

namespace nolari::test {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

PrivateKey generateRsaKey(int bits = 2048);
PrivateKey generateEcKey(const char* curve = "P-256");
std::string publicKeyPem(EVP_PKEY* key);

std::string base64Url(const std::string& bytes);

// Tokens as the hosted authentication service issues them, from the JSON of header and payload.
std::string signHs256(const std::string& secret, const std::string& header, const std::string& payload);
std::string signRs256(EVP_PKEY* key, const std::string& header, const std::string& payload);
std::string signEs256(EVP_PKEY* key, const std::string& header, const std::string& payload);

// The payload of a user's access token, valid for `lifetime` seconds from now (negative: expired).
std::string userClaims(const std::string& userId, long long lifetime = 3600);

// A valid HS256 access token of `userId`.
std::string userToken(const std::string& secret, const std::string& userId, long long lifetime = 3600);

} // namespace nolari::test
