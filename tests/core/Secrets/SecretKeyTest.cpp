/*
 * Checks the mapping between SecretKey values and their texts: rawValue gives each key's text, and
 * secretKeyFromRawValue accepts only that exact text, rejecting changed case, trailing spaces,
 * prefixes and empty strings.
 */
#include "core/Secrets/SecretKey.h"

#include <gtest/gtest.h>

using namespace nolari;

TEST(SecretKey, TextsAreTheAccountNames) {
    EXPECT_EQ(rawValue(SecretKey::deepgram), QStringLiteral("deepgram"));
    EXPECT_EQ(rawValue(SecretKey::anthropic), QStringLiteral("anthropic"));
    EXPECT_EQ(rawValue(SecretKey::syncDEK), QStringLiteral("syncDEK"));
}

TEST(SecretKey, BuildsOnlyFromTheExactText) {
    struct Case {
        QString text;
        std::optional<SecretKey> key;
    };
    const Case cases[] = {
        {QStringLiteral("deepgram"), SecretKey::deepgram},
        {QStringLiteral("anthropic"), SecretKey::anthropic},
        {QStringLiteral("syncDEK"), SecretKey::syncDEK},
        {QStringLiteral("syncdek"), std::nullopt},
        {QStringLiteral("Deepgram"), std::nullopt},
        {QStringLiteral("deepgram "), std::nullopt},
        {QStringLiteral("sync"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the case's text, since the loop alone would not say
        // which case failed.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(secretKeyFromRawValue(c.text), c.key);
    }
}
