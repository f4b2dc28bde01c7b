// The deadline of a Messages body ends the read under way when it passes, and only that read.
#include "proxy/BodyDeadline.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace nolari::proxy {
namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    Connection() {
        tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
        client.connect(acceptor.local_endpoint());
        server.emplace(acceptor.accept());
    }
    net::io_context io;
    tcp::socket client{io};
    std::optional<beast::tcp_stream> server;
};

TEST(BodyDeadlineTest, ADeadlineThatPassesEndsTheReadUnderWay) {
    Connection connection;
    BodyDeadline deadline(connection.io.get_executor());
    deadline.arm(Clock::now() + std::chrono::milliseconds(50), *connection.server);
    char byte = 0;
    beast::error_code read;
    connection.server->async_read_some(net::buffer(&byte, 1),
                                       [&](beast::error_code ec, std::size_t) { read = ec; });
    connection.io.run();
    EXPECT_EQ(read, net::error::operation_aborted);
    EXPECT_TRUE(deadline.passed());
}

// The deadline of one read passes just as that read's data arrives: the reader, woken by the
// data, disarms it and arms the next read's deadline before the ended wait's handler has run.
// That handler belongs to the earlier read and must not cut the next one.
TEST(BodyDeadlineTest, AWaitThatEndedAsTheDataArrivedDoesNotCutTheNextRead) {
    Connection connection;
    auto& io = connection.io;
    BodyDeadline deadline(io.get_executor());
    deadline.arm(Clock::now(), *connection.server);
    // The kernel's timer behind the wait has fired by now: the next turn of the event loop hands
    // the wait's handler over, after the reader's turn posted below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char byte = 0;
    std::optional<beast::error_code> read;
    net::post(io, [&] {
        deadline.disarm();
        deadline.arm(Clock::now() + std::chrono::hours(1), *connection.server);
        connection.server->async_read_some(net::buffer(&byte, 1),
                                           [&](beast::error_code ec, std::size_t) { read = ec; });
    });
    io.poll();
    // The next read still waits for its data; here it is.
    net::write(connection.client, net::buffer("x", 1));
    while (!read && io.run_one() > 0) {
    }
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(*read) << read->message();
    EXPECT_EQ(byte, 'x');
    EXPECT_FALSE(deadline.passed());
    deadline.disarm();
}

} // namespace
} // namespace nolari::proxy
