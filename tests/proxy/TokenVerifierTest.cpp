#include "proxy/TokenVerifier.h"

#include "TestTokens.h"

#include <chrono>
#include <gtest/gtest.h>

namespace nolari::proxy {
namespace {

using test::base64Url;
using test::signEs256;
using test::signHs256;
using test::signRs256;
using test::userClaims;

// The fixed HMAC secret used for every HS256 case the verifier is expected to accept.
constexpr const char* kSecret = "project-jwt-secret-of-some-length";
// Uppercase on purpose: accepted tokens must report the lowercase form in kUserCanonical.
constexpr const char* kUser = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
constexpr const char* kUserCanonical = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
const std::string kHs = R"({"alg":"HS256","typ":"JWT"})";
const std::string kRs = R"({"alg":"RS256","typ":"JWT","kid":"k1"})";
const std::string kEs = R"({"alg":"ES256","typ":"JWT"})";

// Holds the keys for all tests. otherRsa is never given to a verifier, so its signatures must
// fail.
struct Keys {
    test::PrivateKey rsa = test::generateRsaKey();
    test::PrivateKey otherRsa = test::generateRsaKey();
    test::PrivateKey ec = test::generateEcKey();
};

// The function-local static generates the keys once per process, on first use, and every test
// shares them.
const Keys& keys() {
    static const Keys k;
    return k;
}

// Current Unix time in whole seconds, the unit verify takes as its second argument.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The expiry is 600 seconds ahead, and `extra` is pasted before the closing brace. `extra` must
// therefore start with a comma: ",\"sub\":42" gives {"exp":T+600,"sub":42}.
std::string claimsWith(const std::string& extra) {
    return R"({"exp":)" + std::to_string(now() + 600) + extra + "}";
}

// The expiry is pasted unquoted, so tests can pass raw JSON number literals such as 1e300.
std::string subjectWithExpiry(const std::string& exp) {
    return R"({"sub":")" + std::string(kUser) + R"(","exp":)" + exp + "}";
}

// One row of the table: a label for the trace, the token text, and the rejection expected.
struct Case {
    const char* name;
    std::string token;
    std::optional<TokenRejection> rejection; // nothing: accepted
};

TEST(TokenVerifierTest, AcceptsOnlySignedUnexpiredTokensOfAUser) {
    const auto& k = keys();
    const auto rsaPem = test::publicKeyPem(k.rsa.get());
    // The second argument is two PEM public keys concatenated, RSA then EC, so one verifier
    // accepts both RS256 and ES256.
    const TokenVerifier verifier(kSecret, rsaPem + test::publicKeyPem(k.ec.get()));
    const std::string valid = userClaims(kUser);
    const auto hs = signHs256(kSecret, kHs, valid);
    // Keeps the original header, the original signature and both dots, and swaps only the payload
    // for another user's claims.
    const auto tamperedPayload = hs.substr(0, hs.find('.') + 1) +
                                 base64Url(userClaims("A1B2C3D4-0000-4000-8000-0000000000B2")) +
                                 hs.substr(hs.rfind('.'));

    // The expected results include several boundaries. exp equal to now counts as expired, and a
    // missing exp is treated like an expired one. An expiry of 2^63 or more is malformed. A header
    // that names "none", an unknown alg, no alg or a "crit" list is refused as unsupported, even
    // when signed correctly.
    const std::vector<Case> cases = {
        {"HS256 with the project's secret", hs, std::nullopt},
        {"RS256 with the configured key", signRs256(k.rsa.get(), kRs, valid), std::nullopt},
        {"ES256 with the configured key", signEs256(k.ec.get(), kEs, valid), std::nullopt},
        {"HS256 with another secret", signHs256("another-secret", kHs, valid), TokenRejection::badSignature},
        {"RS256 with another key", signRs256(k.otherRsa.get(), kRs, valid), TokenRejection::badSignature},
        {"payload changed after signing", tamperedPayload, TokenRejection::badSignature},
        {"expired", signHs256(kSecret, kHs, userClaims(kUser, -1)), TokenRejection::expired},
        {"expiring this second", signHs256(kSecret, kHs, userClaims(kUser, 0)), TokenRejection::expired},
        {"no expiry", signHs256(kSecret, kHs, R"({"sub":")" + std::string(kUser) + R"("})"),
         TokenRejection::expired},
        // An expiry past what a 64-bit count of seconds holds is no time at all.
        {"expiry at 2^63", signHs256(kSecret, kHs, subjectWithExpiry("9223372036854775808")),
         TokenRejection::malformed},
        {"expiry far beyond 2^63", signHs256(kSecret, kHs, subjectWithExpiry("1e300")),
         TokenRejection::malformed},
        {"expiry just below 2^63", signHs256(kSecret, kHs, subjectWithExpiry("9223372036854774784")),
         std::nullopt},
        {"not valid yet",
         signHs256(
             kSecret, kHs,
             claimsWith(R"(,"sub":")" + std::string(kUser) + R"(","nbf":)" + std::to_string(now() + 60))),
         TokenRejection::notYetValid},
        {"alg none", base64Url(R"({"alg":"none"})") + "." + base64Url(valid) + ".",
         TokenRejection::unsupportedAlgorithm},
        {"alg none signed anyway", signHs256(kSecret, R"({"alg":"none"})", valid),
         TokenRejection::unsupportedAlgorithm},
        {"unknown alg", signHs256(kSecret, R"({"alg":"HS512"})", valid),
         TokenRejection::unsupportedAlgorithm},
        {"no alg", signHs256(kSecret, R"({"typ":"JWT"})", valid), TokenRejection::unsupportedAlgorithm},
        {"critical extension", signHs256(kSecret, R"({"alg":"HS256","crit":["b64"],"b64":false})", valid),
         TokenRejection::unsupportedAlgorithm},
        // The RSA public key is public: used as an HMAC secret it must not open the door.
        {"HS256 keyed with the public key", signHs256(rsaPem, kHs, valid), TokenRejection::badSignature},
        {"ES256 label on an RSA signature", signRs256(k.rsa.get(), kEs, valid), TokenRejection::badSignature},
        {"no subject", signHs256(kSecret, kHs, claimsWith("")), TokenRejection::badSubject},
        {"subject not a UUID", signHs256(kSecret, kHs, claimsWith(R"(,"sub":"service_role")")),
         TokenRejection::badSubject},
        {"subject a number", signHs256(kSecret, kHs, claimsWith(R"(,"sub":42)")), TokenRejection::badSubject},
        {"nil UUID subject",
         signHs256(kSecret, kHs, claimsWith(R"(,"sub":"00000000-0000-0000-0000-000000000000")")),
         TokenRejection::badSubject},
        {"two parts", hs.substr(0, hs.rfind('.')), TokenRejection::malformed},
        {"four parts", hs + ".x", TokenRejection::malformed},
        {"padded base64", hs + "=", TokenRejection::malformed},
        {"standard base64 characters", hs.substr(0, hs.rfind('.')) + ".ab+/", TokenRejection::malformed},
        {"header not JSON", base64Url("not json") + "." + base64Url(valid) + ".c2ln",
         TokenRejection::malformed},
        {"empty", "", TokenRejection::malformed},
    };
    // SCOPED_TRACE attaches the case name to any failure. A failed ASSERT ends the whole test
    // before std::get could throw on the wrong alternative.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verifier.verify(c.token, now());
        if (!c.rejection) {
            ASSERT_TRUE(std::holds_alternative<VerifiedToken>(result));
            EXPECT_EQ(std::get<VerifiedToken>(result).userId, kUserCanonical);
        } else {
            ASSERT_TRUE(std::holds_alternative<TokenRejection>(result));
            EXPECT_EQ(std::get<TokenRejection>(result), *c.rejection);
        }
    }
}

// An empty secret disables HS256, even for a token HMAC'd with the empty secret. An empty key text
// disables RS256, and a verifier holding only an RSA key also refuses ES256.
TEST(TokenVerifierTest, AnAlgorithmWithoutItsKindOfKeyIsRefused) {
    const auto& k = keys();
    const std::string valid = userClaims(kUser);
    const TokenVerifier rsaOnly("", test::publicKeyPem(k.rsa.get()));
    const TokenVerifier secretOnly(kSecret, "");
    EXPECT_EQ(std::get<TokenRejection>(rsaOnly.verify(signHs256("", kHs, valid), now())),
              TokenRejection::unsupportedAlgorithm);
    EXPECT_EQ(std::get<TokenRejection>(rsaOnly.verify(signEs256(k.ec.get(), kEs, valid), now())),
              TokenRejection::unsupportedAlgorithm);
    EXPECT_EQ(std::get<TokenRejection>(secretOnly.verify(signRs256(k.rsa.get(), kRs, valid), now())),
              TokenRejection::unsupportedAlgorithm);
}

// The third constructor argument names a required audience. aud may be that string or an array
// containing it. Another value, or no aud at all (the empty-string case), gives badAudience.
TEST(TokenVerifierTest, AConfiguredAudienceMustBeNamed) {
    const TokenVerifier verifier(kSecret, "", "authenticated");
    const std::string sub = R"(,"sub":")" + std::string(kUser) + "\"";
    EXPECT_TRUE(std::holds_alternative<VerifiedToken>(
        verifier.verify(signHs256(kSecret, kHs, claimsWith(sub + R"(,"aud":"authenticated")")), now())));
    EXPECT_TRUE(std::holds_alternative<VerifiedToken>(verifier.verify(
        signHs256(kSecret, kHs, claimsWith(sub + R"(,"aud":["x","authenticated"])")), now())));
    for (const auto& aud : {std::string(R"(,"aud":"anon")"), std::string()}) {
        EXPECT_EQ(
            std::get<TokenRejection>(verifier.verify(signHs256(kSecret, kHs, claimsWith(sub + aud)), now())),
            TokenRejection::badAudience);
    }
}

// The constructor throws std::invalid_argument for a 1024-bit RSA key, a P-384 EC key, and PEM
// text that does not parse.
TEST(TokenVerifierTest, RefusesPublicKeysItCannotUseForThisService) {
    EXPECT_THROW(TokenVerifier("", test::publicKeyPem(test::generateRsaKey(1024).get())),
                 std::invalid_argument);
    EXPECT_THROW(TokenVerifier("", test::publicKeyPem(test::generateEcKey("P-384").get())),
                 std::invalid_argument);
    EXPECT_THROW(TokenVerifier("", "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n"),
                 std::invalid_argument);
}

// The "Bearer" scheme matches case-insensitively and surrounding spaces are trimmed. An empty
// token, another scheme, or a space inside the token gives no result.
TEST(TokenVerifierTest, BearerTokenIsTakenFromTheAuthorizationValue) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Bearer abc.def.ghi", "abc.def.ghi"},
        {"bearer abc.def.ghi", "abc.def.ghi"},
        {"BEARER  abc.def.ghi ", "abc.def.ghi"},
        {"Bearer ", std::nullopt},
        {"Bearer", std::nullopt},
        {"Token abc.def.ghi", std::nullopt},
        {"Bearer abc def", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, token] : cases) {
        SCOPED_TRACE(header);
        const auto result = TokenVerifier::bearerToken(header);
        // The result is copied into a std::string so it can be compared with the expected
        // optional<std::string>.
        EXPECT_EQ(result ? std::optional<std::string>(std::string(*result)) : std::nullopt, token);
    }
}

} // namespace
} // namespace nolari::proxy
