// The session item in the real Secret Service (GNOME Keyring on the test session bus).
#include "Auth/SecretServiceSessionStorage.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

TEST(SecretServiceSessionStorage, KeepsOneItemAcrossInstancesAndDeletesIt) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))
            GTEST_FAIL()
                << "the Secret Service is required under CI (run through scripts/with-test-services)";
        GTEST_SKIP() << "no session bus";
    }
    // A service name of this run, so that a developer's own session is never touched.
    const QString service =
        QStringLiteral("srl.velzio.nolari.auth.test-") + QUuid::createUuid().toString(QUuid::Id128);
    SecretServiceSessionStorage first(service);
    ASSERT_TRUE(first.save(R"({"access_token":"a","refresh_token":"r1"})"));
    ASSERT_TRUE(first.save(R"({"access_token":"b","refresh_token":"r2"})"));

    SecretServiceSessionStorage nextLaunch(service);
    EXPECT_EQ(nextLaunch.load(), QByteArray(R"({"access_token":"b","refresh_token":"r2"})"));
    EXPECT_FALSE(SecretServiceSessionStorage(service + QStringLiteral("-other")).load().has_value());

    EXPECT_TRUE(nextLaunch.remove());
    EXPECT_FALSE(first.load().has_value());
    EXPECT_TRUE(first.remove()) << "removing nothing is not a failure";
}

} // namespace
