#include "platform/desktop/ShutdownInhibitor.h"

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace nolari;
using nolari::test::PrivateBus;

namespace {

// logind's manager as far as inhibitors go: each Inhibit() hands out the write end of a new pipe
// and keeps the read end, which reads end-of-file once every copy of the lock has been closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Request {
        QString what, who, why, mode;
        int readEnd;
    };

    explicit FakeLogind(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~FakeLogind() override {
        for (const Request& request : requests)
            ::close(request.readEnd);
    }

    QList<Request> requests;

    // Whether the lock of request `index` has been let go by everyone who held it.
    bool released(qsizetype index) const {
        char byte;
        return ::read(requests.at(index).readEnd, &byte, 1) == 0;
    }

    void announce(const QString& name) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), name);
        signal << true;
        m_bus.send(signal);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        requests.append(Request{what, who, why, mode, ends[0]});
        QDBusUnixFileDescriptor lock(ends[1]); // a copy goes to the caller
        ::close(ends[1]);
        return lock;
    }

private:
    QDBusConnection m_bus;
};

class ShutdownInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.start()) << "dbus-daemon could not start";
        service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-logind")));
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("inhibitor-client")));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
        logind = std::make_unique<FakeLogind>(*service);
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/login1"), logind.get(),
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.login1")));
    }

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isHeld(); }, 10000));
    ASSERT_EQ(logind->requests.size(), 1);
    const FakeLogind::Request& request = logind->requests.first();
    EXPECT_EQ(request.what, QStringLiteral("shutdown:sleep"));
    EXPECT_EQ(request.mode, QStringLiteral("delay"));
    EXPECT_EQ(request.who, QStringLiteral("Nolari"));
    EXPECT_FALSE(logind->released(0));

    inhibitor.setWanted(true); // already held: no second lock
    inhibitor.setWanted(false);
    EXPECT_FALSE(inhibitor.isHeld());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind->released(0); }, 10000));
    EXPECT_EQ(logind->requests.size(), 1);
}

TEST_F(ShutdownInhibitorTest, ALockThatArrivesAfterItWasWithdrawnIsLetGo) {
    ShutdownInhibitor inhibitor(*client);
    inhibitor.setWanted(true);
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
    ASSERT_TRUE(shutdown.wait(10000) || shutdown.size() == 1);
    logind->announce(QStringLiteral("PrepareForSleep"));
    ASSERT_TRUE(sleep.wait(10000) || sleep.size() == 1);
    EXPECT_EQ(shutdown.size(), 1);
    EXPECT_EQ(sleep.size(), 1);
}

TEST(ShutdownInhibitorWithoutBus, HoldsNothingAndSaysNothing) {
    ShutdownInhibitor inhibitor(QDBusConnection(QStringLiteral("no-such-connection")));
    inhibitor.setWanted(true);
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.setWanted(false);
}

} // namespace

#include "ShutdownInhibitorTest.moc"
