/*
 * Table-driven checks that ProxyError::parseQuota turns a proxy's JSON error body into an optional
 * quota-exceeded error. Also checks that ProxyError's description and equality depend on the quota
 * fields, and that each feature's Anthropic error type formats and compares its own cases.
 */
#include "core/Backends/ProxyError.h"

#include "core/Backends/AnthropicErrors.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

struct QuotaCase {
    const char* body;
    // An empty optional means the body must not be read as a quota error.
    std::optional<ProxyError> expected;
};

} // namespace

TEST(ProxyError, ParseQuotaTable) {
    // A body counts only when it is a JSON object whose top-level "error" is the string
    // "quota_exceeded". A missing kind becomes "note" and missing counts become 0. Unknown keys
    // are ignored, and a kind such as "other" is kept as given. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold exactly, so the expected value shows limits are read as exact
    // integers.
    const QuotaCase cases[] = {
        {R"({"error":"quota_exceeded","kind":"transcription","used":120,"limit":100})",
         ProxyError::quotaExceeded("transcription", 120, 100)},
        {R"({"error":"quota_exceeded"})", ProxyError::quotaExceeded("note", 0, 0)},
        {R"({"error":"quota_exceeded","kind":"note","used":7,"limit":30,"extra":true})",
         ProxyError::quotaExceeded("note", 7, 30)},
        // Values of another type fall back to their defaults; integral numbers written as 5.0 count.
        {R"({"error":"quota_exceeded","kind":5,"used":1.5,"limit":"30"})",
         ProxyError::quotaExceeded("note", 0, 0)},
        {R"({"error":"quota_exceeded","used":true,"limit":null})", ProxyError::quotaExceeded("note", 0, 0)},
        {R"({"error":"quota_exceeded","used":5.0,"limit":9007199254740993})",
         ProxyError::quotaExceeded("note", 5, 9007199254740993LL)},
        {R"({"error":"quota_exceeded","kind":"other"})", ProxyError::quotaExceeded("other", 0, 0)},
        {R"({"error":"rate_limited"})", std::nullopt},
        {R"({"error":{"type":"quota_exceeded"}})", std::nullopt},
        {R"({"kind":"note"})", std::nullopt},
        {R"(["quota_exceeded"])", std::nullopt},
        {R"("quota_exceeded")", std::nullopt},
        {"quota_exceeded", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Comparing the optionals checks presence and every field of the error at once.
        EXPECT_EQ(ProxyError::parseQuota(QString::fromUtf8(c.body)), c.expected);
    }
}

TEST(ProxyError, DescriptionNamesTheKindOnly) {
    // Only the exact kind "transcription" gets its own wording; the used and limit counts never
    // appear in the text.
    EXPECT_EQ(ProxyError::quotaExceeded("transcription", 3, 4).description(),
              QStringLiteral("Hai raggiunto il limite mensile di trascrizione del piano gratuito. "
                             "Passa a Pro per continuare."));
    // "Transcription" falls back to the note wording, so the kind match is case-sensitive, and an
    // empty kind falls back as well.
    for (const char* kind : {"note", "Transcription", ""}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(ProxyError::quotaExceeded(kind, 3, 4).description(),
                  QStringLiteral("Hai raggiunto il limite mensile di note del piano gratuito. "
                                 "Passa a Pro per continuare."));
    }
    // Equality covers the limit, not just the kind.
    EXPECT_NE(ProxyError::quotaExceeded("note", 1, 2), ProxyError::quotaExceeded("note", 1, 3));
}

TEST(AnthropicErrors, DescriptionsAndEquality) {
    // An HTTP status description puts the status code and the raw response body after a fixed
    // prefix.
    EXPECT_EQ(ChatError::httpStatus(401, "{\"a\":1}").description(),
              QStringLiteral("Anthropic HTTP 401: {\"a\":1}"));
    EXPECT_EQ(EmailError::malformedResponse("[]").description(),
              QStringLiteral("Risposta Anthropic non valida: []"));
    EXPECT_EQ(CoachError::httpStatus(500, "x"), CoachError::httpStatus(500, "x"));
    EXPECT_NE(CoachError::httpStatus(500, "x"), CoachError::httpStatus(501, "x"));
    // Two errors are equal only when both the case and its fields match.
    EXPECT_NE(CoachError::httpStatus(500, "x"), CoachError::malformedResponse("x"));
    // Each feature has a type of its own, so a caller can tell whose failure it sees.
    static_assert(!std::is_same_v<EnhancementError, TitleError>);
}
