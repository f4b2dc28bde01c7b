/*
 * Tests ShutdownInhibitor against a fake logind on a private dbus-daemon. setWanted(true) takes
 * one delay lock for shutdown and sleep, and setWanted(false) releases it. A lock that arrives
 * after being withdrawn is let go, the PrepareForShutdown and PrepareForSleep announcements are
 * passed on as signals, and without a bus nothing is held. The fake and the inhibitor use separate
 * named connections, so their calls cross the bus.
 */
#include "platform/desktop/ShutdownInhibitor.h"

#include "support/FakeLogind.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using nolari::test::FakeLogind;
using nolari::test::PrivateBus;

namespace {

class ShutdownInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A private bus per test keeps the real logind out of reach.
        ASSERT_TRUE(bus.start()) << "dbus-daemon could not start";
        service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-logind")));
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("inhibitor-client")));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
        logind = std::make_unique<FakeLogind>(*service);
        ASSERT_TRUE(logind->registerOn(*service));
    }

    // Drops the fake before the connections it is registered on. disconnectFromBus then removes
    // the named connections, since connectToBus would otherwise return the old connection for the
    // same name in the next test.
    void TearDown() override {
        logind.reset();
        client.reset();
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("inhibitor-client"));
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<FakeLogind> logind;
};

TEST_F(ShutdownInhibitorTest, HoldsADelayLockWhileWantedAndClosesItAfter) {
    ShutdownInhibitor inhibitor(*client);
    inhibitor.setWanted(true);
    // The lock is taken asynchronously; isHeld turns true only once logind's reply has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isHeld(); }, 10000));
    ASSERT_EQ(logind->requests.size(), 1);
    const FakeLogind::Request& request = logind->requests.first();
    EXPECT_EQ(request.what, QStringLiteral("shutdown:sleep"));
    EXPECT_EQ(request.mode, QStringLiteral("delay"));
    EXPECT_EQ(request.who, QStringLiteral("Nolari"));
    // released(0) tells whether the first request's lock has been closed.
    EXPECT_FALSE(logind->released(0));

    inhibitor.setWanted(true); // already held: no second lock
    inhibitor.setWanted(false);
    // isHeld drops at once; logind sees the release only later.
    EXPECT_FALSE(inhibitor.isHeld());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind->released(0); }, 10000));
    // Still one request: the repeated setWanted(true) did not ask for a second lock.
    EXPECT_EQ(logind->requests.size(), 1);
}

TEST_F(ShutdownInhibitorTest, ALockThatArrivesAfterItWasWithdrawnIsLetGo) {
    ShutdownInhibitor inhibitor(*client);
    inhibitor.setWanted(true);
    // Withdrawn before the reply, so the arriving lock is closed and the inhibitor never reports
    // it held.
    inhibitor.setWanted(false); // before logind answers
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind->requests.size() == 1 && logind->released(0); }, 10000));
    EXPECT_FALSE(inhibitor.isHeld());
}

TEST_F(ShutdownInhibitorTest, PassesOnTheAnnouncedShutdownAndSleep) {
    ShutdownInhibitor inhibitor(*client);
    QSignalSpy shutdown(&inhibitor, &ShutdownInhibitor::prepareForShutdown);
    QSignalSpy sleep(&inhibitor, &ShutdownInhibitor::prepareForSleep);
    // The match rules are in place once a call to the bus has gone through.
    inhibitor.setWanted(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isHeld(); }, 10000));

    logind->announce(QStringLiteral("PrepareForShutdown"));
    // wait() returns false if the signal was delivered before waiting began, so the count is
    // checked as well.
    ASSERT_TRUE(shutdown.wait(10000) || shutdown.size() == 1);
    logind->announce(QStringLiteral("PrepareForSleep"));
    ASSERT_TRUE(sleep.wait(10000) || sleep.size() == 1);
    EXPECT_EQ(shutdown.size(), 1);
    EXPECT_EQ(sleep.size(), 1);
}

TEST(ShutdownInhibitorWithoutBus, HoldsNothingAndSaysNothing) {
    // A connection name that was never connected: setWanted must neither hold a lock nor fail.
    ShutdownInhibitor inhibitor(QDBusConnection(QStringLiteral("no-such-connection")));
    inhibitor.setWanted(true);
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.setWanted(false);
}

} // namespace
