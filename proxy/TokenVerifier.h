#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nolari::proxy {

// The account a verified access token speaks for.
struct VerifiedToken {
    std::string userId; // canonical lower-case UUID text
    std::int64_t expiresAt = 0;

    bool operator==(const VerifiedToken&) const = default;
};

enum class TokenRejection {
    malformed,            // not three base64url parts of JSON objects
    unsupportedAlgorithm, // "none", an unknown "alg", or one for which no key is configured
    badSignature,
    expired,
    notYetValid,
    badSubject, // "sub" missing or not a UUID
    badAudience,
};

// Verifies the access tokens of the hosted authentication service: JWTs signed with HS256 under
// the project's secret, or with RS256 / ES256 under one of the configured public keys. Each key
// verifies only its own algorithm, so a public key can never serve as an HMAC secret.
class TokenVerifier {
public:
    // `publicKeysPem` holds any number of PEM public keys (RSA for RS256, P-256 for ES256).
    // Throws std::invalid_argument when it holds something else or a key of another kind.
    TokenVerifier(std::string hmacSecret, std::string_view publicKeysPem, std::string audience = {});
    ~TokenVerifier();
    TokenVerifier(const TokenVerifier&) = delete;
    TokenVerifier& operator=(const TokenVerifier&) = delete;

    // `now` in seconds since 1970 (UTC).
    std::variant<VerifiedToken, TokenRejection> verify(std::string_view token, std::int64_t now) const;

    // The token of an "Authorization: Bearer <token>" header value; nothing for any other form.
    static std::optional<std::string_view> bearerToken(std::string_view authorization);

    static std::int64_t currentTime();

private:
    struct Keys;
    std::string m_secret;
    std::string m_audience;
    std::unique_ptr<Keys> m_keys;
};

} // namespace nolari::proxy
