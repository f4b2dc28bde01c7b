/*
 * Checks that holdShutdownWhileCallsAreKept keeps a shutdown inhibitor held while a call records
 * or a save is pending, against a fake logind on a private D-Bus. The lock must be taken once when
 * recording starts and kept through the hand-over to saving. It is dropped only when the save
 * token is released.
 */
#include "App/ShutdownLock.h"

#include "App/AppContainer.h"
#include "ContainerWorld.h"
#include "platform/desktop/ShutdownInhibitor.h"
#include "support/FakeLogind.h"
#include "support/PrivateBus.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

// Shutdown and sleep wait while a call records and while a stopped call is being stored, and
// only then.
TEST(ShutdownLock, IsHeldWhileACallRecordsOrIsBeingStored) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << "dbus-daemon could not start";
    {
        // Separate named connections make the fake logind and the inhibitor distinct peers on the
        // bus.
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lock-logind"));
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lock-client"));
        FakeLogind logind(service);
        ASSERT_TRUE(logind.registerOn(service));
        ContainerWorld world;
        auto container = world.start();
        ShutdownInhibitor inhibitor(client);
        holdShutdownWhileCallsAreKept(container.get(), &inhibitor);
        EXPECT_FALSE(inhibitor.isWanted());

        container->setRecordingActive(true);
        // Acquisition goes over D-Bus, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isHeld(); }, 10000));
        // "Interrompi": no longer recording, but the call is being stored.
        std::optional<AppContainer::SaveToken> saving = container->beginSave();
        container->setRecordingActive(false);
        EXPECT_TRUE(inhibitor.isHeld());
        // One request only: the hand-over kept the existing lock.
        EXPECT_EQ(logind.requests.size(), 1);

        saving.reset();
        EXPECT_FALSE(inhibitor.isHeld());
        // Release reaches the fake service asynchronously.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logind.released(0); }, 10000));
    }
    // Disconnected after the block, once the objects using these connections are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("lock-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("lock-client"));
}

} // namespace
