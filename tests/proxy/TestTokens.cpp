/*
 * Test helpers that make OpenSSL keys and JWT-style tokens. Keys come from the generate functions,
 * and publicKeyPem exports the public half for a verifier. Each sign function base64url-encodes
 * the raw header and payload JSON, joins them with a dot, signs that text, and appends the encoded
 * signature. The result is the usual three dot-separated parts. userToken combines userClaims with
 * HS256 signing.
 */
#include "TestTokens.h"

#include <chrono>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdexcept>
#include <vector>

namespace nolari::test {

PrivateKey generateRsaKey(int bits) {
    PrivateKey key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    return key;
}

PrivateKey generateEcKey(const char* curve) {
    PrivateKey key(EVP_EC_gen(curve));
    if (!key)
        throw std::runtime_error("EC key generation failed");
    return key;
}

// The PEM is written into a memory BIO and copied out as `length` bytes before the BIO is freed,
// so the returned string owns its data.
std::string publicKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Encodes with the URL-safe alphabet and never adds '=' padding; empty input gives "". Example:
// "Man" (0x4D616E) gives "TWFu", "Ma" gives "TWE", and "M" (0x4D0000) takes indexes 19 and 16,
// giving "TQ".
std::string base64Url(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Only whole 3-byte groups are taken here; the test `i + 2 < size` stops before a partial
    // group.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out +=
            {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    // One leftover byte yields 2 characters and two leftover bytes yield 3, which is the unpadded
    // base64url length.
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63]};
    } else if (i + 2 == bytes.size()) {
        const unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63]};
    }
    return out;
}

namespace {

// The JSON is encoded exactly as given, so tests control every byte of the header and payload,
// including odd or invalid ones.
std::string signingInput(const std::string& header, const std::string& payload) {
    return base64Url(header) + "." + base64Url(payload);
}

// First call with a null buffer gets the maximum signature size, and the second call signs. The
// final resize matters because an ECDSA DER signature can be shorter than that maximum.
std::string digestSign(EVP_PKEY* key, const std::string& input) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) != 1)
        throw std::runtime_error("signing failed");
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        throw std::runtime_error("signing failed");
    signature.resize(length);
    return signature;
}

} // namespace

// The secret is used as raw bytes for the HMAC key; the 32-byte SHA-256 MAC becomes the third
// part.
std::string signHs256(const std::string& secret, const std::string& header, const std::string& payload) {
    const auto input = signingInput(header, payload);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return input + "." + base64Url(std::string(reinterpret_cast<char*>(mac), length));
}

std::string signRs256(EVP_PKEY* key, const std::string& header, const std::string& payload) {
    const auto input = signingInput(header, payload);
    return input + "." + base64Url(digestSign(key, input));
}

// BN_bn2binpad left-pads r and s with zeros to 32 bytes each. A short r or s therefore keeps its
// fixed place in the 64-byte value.
std::string signEs256(EVP_PKEY* key, const std::string& header, const std::string& payload) {
    const auto input = signingInput(header, payload);
    // OpenSSL signs in DER; the token carries R || S, 32 bytes each.
    const auto der = digestSign(key, input);
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &bytes, static_cast<long>(der.size()));
    std::string raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    return input + "." + base64Url(raw);
}

// iat is the current Unix second and exp is now + lifetime. With lifetime 0 the token expires at
// the current second. userId is inserted without JSON escaping.
std::string userClaims(const std::string& userId, long long lifetime) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return R"({"aud":"authenticated","exp":)" + std::to_string(now + lifetime) + R"(,"iat":)" +
           std::to_string(now) + R"(,"sub":")" + userId + R"(","role":"authenticated"})";
}

std::string userToken(const std::string& secret, const std::string& userId, long long lifetime) {
    return signHs256(secret, R"({"alg":"HS256","typ":"JWT"})", userClaims(userId, lifetime));
}

} // namespace nolari::test
