// The usage store's watchdog shuts down the socket of a statement the database answers too late.
// When libpq closes a connection's descriptor itself (it does as soon as it sees the server end
// the connection), the number may be given to another file of the process before the statement
// is unwatched: the watchdog must never shut down what then bears that number.
//
// This executable puts its own close() and shutdown() in front of the C library's (both end in
// the system calls), so that the test can stand in the window between libpq's close and the end
// of the statement, put a stranger on the number, and see what the watchdog does.
#include "BackendTestDatabase.h"
#include "DroppingDatabaseRelay.h"
#include "proxy/UsageStore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// What the test sets up before the call under test, and what the two functions saw.
struct Interposed {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    int relayPort = 0; // the store's connection goes through the relay on this port
    std::thread::id callingThread;
    int stranger = -1;          // the file that took the number libpq closed
    int strangerPeer = -1;      // its other end, kept by the test
    bool watchdogActed = false; // the store's connection, or the stranger, was shut down since
};

Interposed& interposed() {
    static auto* state = new Interposed; // never destroyed: close() runs until the process ends
    return *state;
}

int peerPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.ss_family != AF_INET)
        return 0;
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

extern "C" int shutdown(int fd, int how) {
    auto& state = interposed();
    {
        std::lock_guard lock(state.mutex);
        if (state.stranger >= 0 && (fd == state.stranger || peerPort(fd) == state.relayPort)) {
            state.watchdogActed = true;
            state.changed.notify_all();
        }
    }
    return static_cast<int>(::syscall(SYS_shutdown, fd, how));
}

extern "C" int close(int fd) {
    auto& state = interposed();
    std::unique_lock lock(state.mutex);
    const bool libpqsConnection =
        state.armed && std::this_thread::get_id() == state.callingThread && peerPort(fd) == state.relayPort;
    if (!libpqsConnection) {
        lock.unlock();
        return static_cast<int>(::syscall(SYS_close, fd));
    }
    state.armed = false;
    ::syscall(SYS_close, fd);
    // Another file of the process gets the number at once, and the statement stays unended until
    // the watchdog has acted (its deadline comes: the statement is still watched).
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    if (pair[0] != fd) { // (it usually is: the lowest number free)
        ::dup2(pair[0], fd);
        ::syscall(SYS_close, pair[0]);
    }
    state.stranger = fd;
    state.strangerPeer = pair[1];
    state.changed.wait_for(lock, std::chrono::seconds(60), [&] { return state.watchdogActed; });
    return 0;
}

namespace nolari::proxy {
namespace {

constexpr const char* kUser = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

TEST(UsageStoreWatchdogTest, AConnectionLibpqClosedIsNeverConfusedWithTheFileThatGetsItsNumber) {
    NOLARI_REQUIRE_POSTGRES();
    test::BackendTestDatabase database;
    test::DroppingDatabaseRelay relay(test::DroppingDatabaseRelay::testServerSocket());
    UsageStore store(database.proxyConnectionThrough(relay.port()), 30, 7200, 1, 100,
                     std::chrono::milliseconds(300));
    ASSERT_TRUE(store.claimNote(kUser, UsageStore::newRequestId()).allowed); // the connection is set up

    // The server answers, the connection is dropped before the answer arrives: libpq closes it.
    const auto request = UsageStore::newRequestId();
    relay.loseAnswerTo(request);
    auto& state = interposed();
    {
        std::lock_guard lock(state.mutex);
        state.armed = true;
        state.relayPort = relay.port();
        state.callingThread = std::this_thread::get_id();
    }
    try {
        store.claimNote(kUser, request);
    } catch (const UsageUnavailable&) {
        // The statement was cut by the watchdog: it fails as unavailable, which is right.
    }
    std::unique_lock lock(state.mutex);
    ASSERT_GE(state.stranger, 0) << "libpq did not close the dropped connection";
    EXPECT_TRUE(state.watchdogActed);
    // The stranger is intact: nothing shut it down, so its other end reads no end.
    char byte = 0;
    errno = 0;
    EXPECT_EQ(::recv(state.strangerPeer, &byte, 1, MSG_DONTWAIT), -1) << "the stranger was shut down";
    EXPECT_EQ(errno, EAGAIN);
    ::syscall(SYS_close, state.stranger);
    ::syscall(SYS_close, state.strangerPeer);
    state.stranger = -1;
    lock.unlock();
    // The store goes on with a fresh connection.
    EXPECT_TRUE(store.claimNote(kUser, UsageStore::newRequestId()).allowed);
}

} // namespace
} // namespace nolari::proxy
