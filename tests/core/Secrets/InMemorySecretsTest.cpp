/*
 * Checks that InMemorySecrets returns the latest value set for each key and nullopt for keys never
 * set.
 */
#include "core/Secrets/InMemorySecrets.h"

#include <gtest/gtest.h>

using namespace nolari;

TEST(InMemorySecrets, ReturnsTheLastValueOfEachKeyAndNothingForOthers) {
    InMemorySecrets secrets;
    EXPECT_EQ(secrets.get(SecretKey::deepgram), std::nullopt);

    secrets.set(QStringLiteral("dg-1"), SecretKey::deepgram);
    secrets.set(QStringLiteral("dg-2"), SecretKey::deepgram);
    secrets.set(QString(), SecretKey::syncDEK);

    EXPECT_EQ(secrets.get(SecretKey::deepgram), QStringLiteral("dg-2"));
    // An empty string set for a key is still returned as a present value, not treated as absent.
    EXPECT_EQ(secrets.get(SecretKey::syncDEK), QString());
    EXPECT_EQ(secrets.get(SecretKey::anthropic), std::nullopt);
}
