/*
 * Verifies compact JWTs. The constructor reads PEM public keys once into separate RSA and P-256
 * lists. verify splits the token into three base64url parts and decodes the header and payload as
 * JSON objects. It then checks the signature under the header's algorithm, using only that
 * algorithm's key set, and checks exp, nbf, aud and sub in that order. The first check that fails
 * decides the TokenRejection returned.
 */
#include "proxy/TokenVerifier.h"

#include "core/Text/Uuid.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace nolari::proxy {

namespace {

// Lets std::unique_ptr free keys with EVP_PKEY_free, so a key already read is released when the
// constructor throws.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Any character outside the URL alphabet fails, including '=' padding and the '+' and '/' of plain
// base64.
std::optional<QByteArray> base64Url(std::string_view part) {
    // JWTs carry unpadded base64url; anything else in a part is malformed.
    for (char c : part) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return std::nullopt;
    }
    // A leftover single character carries only 6 bits, less than a byte, so lengths of 4n+1 cannot
    // be valid encodings.
    if (part.size() % 4 == 1)
        return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(part.data(), static_cast<qsizetype>(part.size())),
                                       QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                           QByteArray::AbortOnBase64DecodingErrors);
    // The decoding result converts to true only when its status is ok; AbortOnBase64DecodingErrors
    // makes any bad input fail rather than be skipped.
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QJsonObject> jsonObject(const QByteArray& bytes) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(bytes, &error);
    // Parses that succeed but give an array or a scalar are refused too; for example "[1]" is not
    // an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Recomputes HMAC-SHA256 over the header and payload text. The length test comes first so that the
// constant-time compare never reads past either buffer.
bool verifyHmac(const std::string& secret, std::string_view signingInput, const QByteArray& signature) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac,
              &macLength))
        return false;
    return static_cast<unsigned int>(signature.size()) == macLength &&
           CRYPTO_memcmp(mac, signature.constData(), macLength) == 0;
}

// Any OpenSSL failure, including a signature it cannot parse, yields false rather than an error.
bool verifyDigest(EVP_PKEY* key, std::string_view signingInput, const unsigned char* signature,
                  std::size_t signatureLength) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature, signatureLength,
                            reinterpret_cast<const unsigned char*>(signingInput.data()),
                            signingInput.size()) == 1;
}

// ES256 signatures are R || S, 32 bytes each; OpenSSL verifies the DER form.
std::optional<std::vector<unsigned char>> ecdsaDer(const QByteArray& raw) {
    // Only exactly 64 bytes are accepted; a DER signature or a 63-byte one is refused.
    if (raw.size() != 64)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so on failure they are
    // freed here. The free functions accept null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return std::nullopt;
    }
    // The first call only measures the DER length. The second call writes through `out`, which it
    // advances.
    const int length = i2d_ECDSA_SIG(sig, nullptr);
    std::vector<unsigned char> der(static_cast<std::size_t>(std::max(length, 0)));
    unsigned char* out = der.data();
    const bool ok = length > 0 && i2d_ECDSA_SIG(sig, &out) == length;
    ECDSA_SIG_free(sig);
    if (!ok)
        return std::nullopt;
    return der;
}

// Reads the curve's name; any other curve (P-384, say) gives a different name, and the constructor
// then rejects that key.
bool isP256(EVP_PKEY* key) {
    char group[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1 &&
           std::string_view(group, length) == "prime256v1";
}

} // namespace

// Keeping the keys apart by kind is what lets RS256 try only RSA keys and ES256 only P-256 keys.
struct TokenVerifier::Keys {
    std::vector<Pkey> rsa;
    std::vector<Pkey> ec;
};

TokenVerifier::TokenVerifier(std::string hmacSecret, std::string_view publicKeysPem, std::string audience)
    : m_secret(std::move(hmacSecret)), m_audience(std::move(audience)), m_keys(std::make_unique<Keys>()) {
    // With no PEM text both lists stay empty, so only HS256 can pass, and only when a secret is
    // set.
    if (publicKeysPem.empty())
        return;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeysPem.data(), static_cast<int>(publicKeysPem.size())), BIO_free);
    // PEM_read_bio_PUBKEY returns null at the end of the text or at a block it cannot read; either
    // one ends the loop.
    for (;;) {
        Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        if (!key)
            break;
        if (EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA) {
            // RSA keys below 2048 bits are refused at construction, not at verification.
            if (EVP_PKEY_get_bits(key.get()) < 2048)
                throw std::invalid_argument("an RSA public key shorter than 2048 bits");
            m_keys->rsa.push_back(std::move(key));
        } else if (EVP_PKEY_base_id(key.get()) == EVP_PKEY_EC && isP256(key.get())) {
            m_keys->ec.push_back(std::move(key));
        } else {
            throw std::invalid_argument("a public key that is neither RSA nor P-256");
        }
    }
    // PEM text that is not empty but yields no key is an error, not a silent fall-back to HMAC
    // alone.
    if (m_keys->rsa.empty() && m_keys->ec.empty())
        throw std::invalid_argument("no PEM public key found");
}

TokenVerifier::~TokenVerifier() = default;

std::int64_t TokenVerifier::currentTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The returned view points into `authorization` and is valid only while that text lives.
std::optional<std::string_view> TokenVerifier::bearerToken(std::string_view authorization) {
    constexpr std::string_view scheme = "bearer ";
    // The header must hold at least one character after "bearer ".
    if (authorization.size() <= scheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = authorization[i];
        // The scheme is compared case-insensitively, so "Bearer " and "BEARER " both match.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i])
            return std::nullopt;
    }
    auto token = authorization.substr(scheme.size());
    // Surrounding spaces are trimmed, so "Bearer   abc  " gives "abc"; an inner space, as in
    // "Bearer a b", gives nothing.
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);
    if (token.empty() || token.find(' ') != std::string_view::npos)
        return std::nullopt;
    return token;
}

std::variant<VerifiedToken, TokenRejection> TokenVerifier::verify(std::string_view token,
                                                                  std::int64_t now) const {
    const auto firstDot = token.find('.');
    // There must be exactly two dots: "a.b" and "a.b.c.d" are both malformed. When there is no
    // first dot, secondDot stays npos.
    const auto secondDot = firstDot == std::string_view::npos ? firstDot : token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos)
        return TokenRejection::malformed;
    const auto headerBytes = base64Url(token.substr(0, firstDot));
    const auto payloadBytes = base64Url(token.substr(firstDot + 1, secondDot - firstDot - 1));
    const auto signature = base64Url(token.substr(secondDot + 1));
    if (!headerBytes || !payloadBytes || !signature)
        return TokenRejection::malformed;
    const auto header = jsonObject(*headerBytes);
    const auto payload = jsonObject(*payloadBytes);
    if (!header || !payload)
        return TokenRejection::malformed;

    // Extensions we do not understand make the token unusable.
    if (header->contains(QLatin1String("crit")))
        return TokenRejection::unsupportedAlgorithm;
    const auto alg = header->value(QLatin1String("alg")).toString();
    // The signature covers the header and payload exactly as received, not a re-encoding of the
    // parsed JSON.
    const std::string_view signingInput = token.substr(0, secondDot);
    bool signatureOk = false;
    // The secret must not be empty, so an unset secret can never verify anything.
    if (alg == QLatin1String("HS256") && !m_secret.empty()) {
        signatureOk = verifyHmac(m_secret, signingInput, *signature);
    } else if (alg == QLatin1String("RS256") && !m_keys->rsa.empty()) {
        // Each key is tried in turn; once one matches, the || skips the remaining keys.
        for (const auto& key : m_keys->rsa)
            signatureOk =
                signatureOk || verifyDigest(key.get(), signingInput,
                                            reinterpret_cast<const unsigned char*>(signature->constData()),
                                            static_cast<std::size_t>(signature->size()));
    } else if (alg == QLatin1String("ES256") && !m_keys->ec.empty()) {
        // The DER form is built once. If the raw signature is not 64 bytes, der is empty and every
        // key fails, giving badSignature.
        const auto der = ecdsaDer(*signature);
        for (const auto& key : m_keys->ec)
            signatureOk =
                signatureOk || (der && verifyDigest(key.get(), signingInput, der->data(), der->size()));
    } else {
        // This branch covers "none", a missing "alg" (read as an empty string), and an algorithm
        // with no configured key.
        return TokenRejection::unsupportedAlgorithm;
    }
    if (!signatureOk)
        return TokenRejection::badSignature;

    const auto exp = payload->value(QLatin1String("exp"));
    // A missing or non-numeric exp counts as expired. The token expires at exp itself: with exp =
    // 1000 and now = 1000 it is refused.
    if (!exp.isDouble() || !std::isfinite(exp.toDouble()) || static_cast<double>(now) >= exp.toDouble())
        return TokenRejection::expired;
    // The expiry is kept as a 64-bit count of seconds: one beyond it (2^63 and up) is no time
    // this verifier can hold, and converting it would be undefined.
    if (exp.toDouble() >= 9223372036854775808.0)
        return TokenRejection::malformed;
    // nbf is optional, but when present it must be a number, and now equal to nbf is accepted.
    if (const auto nbf = payload->value(QLatin1String("nbf")); !nbf.isUndefined()) {
        if (!nbf.isDouble() || static_cast<double>(now) < nbf.toDouble())
            return TokenRejection::notYetValid;
    }
    // The audience is checked only when one is configured; "aud" may be that string or an array
    // that contains it.
    if (!m_audience.empty()) {
        const auto aud = payload->value(QLatin1String("aud"));
        const auto wanted = QString::fromStdString(m_audience);
        const bool named = aud.isString() ? aud.toString() == wanted
                                          : aud.isArray() && aud.toArray().contains(QJsonValue(wanted));
        if (!named)
            return TokenRejection::badAudience;
    }
    const auto sub = payload->value(QLatin1String("sub"));
    const auto user = sub.isString() ? parseUuid(sub.toString()) : std::nullopt;
    // The nil UUID is refused like a missing subject.
    if (!user || user->isNull())
        return TokenRejection::badSubject;
    // Any fractional part of exp is dropped, so an exp of 1700.9 gives an expiresAt of 1700.
    return VerifiedToken{user->toString(QUuid::WithoutBraces).toStdString(),
                         static_cast<std::int64_t>(exp.toDouble())};
}

} // namespace nolari::proxy
