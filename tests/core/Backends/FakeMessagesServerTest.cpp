/*
 * Tests a fake HTTP server by writing raw request bytes to it over a real localhost TCP socket,
 * then checking both the requests it recorded and the bytes it wrote back. Responses are queued
 * with enqueue before any request arrives, and they answer requests in the order the requests come
 * in. A held response leaves its request unanswered until releaseHeld supplies the answer.
 */
#include "support/FakeMessagesServer.h"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari::test;

namespace {

// Sends raw bytes and collects what comes back until the server has answered `answers` times.
QByteArray exchange(quint16 port, const QByteArray& bytes, int answers) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An empty result on a failed connection makes the caller's checks fail instead of waiting
    // forever.
    if (!socket.waitForConnected(2000))
        return {};
    socket.write(bytes);
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            // Reads accumulate because an answer can arrive split across several reads.
            received += socket.readAll();
            // Each answer starts with one status line, so counting "HTTP/1.1 " counts answers. On
            // timeout, the partial bytes are returned anyway, because the result of qWaitFor is
            // discarded.
            return received.count("HTTP/1.1 ") >= answers;
        },
        3000);
    return received;
}

} // namespace

TEST(FakeMessagesServer, ParsesChunkedAndPipelinedRequests) {
    FakeMessagesServer server;
    ASSERT_TRUE(server.listen());
    // The two queued responses answer the two pipelined requests in order: 201 goes to the first,
    // 401 to the second.
    server.enqueue(ScriptedResponse::raw(201, "uno"));
    server.enqueue(ScriptedResponse::apiError(401, "authentication_error", "no"));
    // The first body is chunked. Chunk "4" carries {"a" and chunk "3;ext=1" carries :1} with an
    // extension to skip, which together make {"a":1}; chunk "0" ends the body. The second request
    // follows in the same write and is framed by Content-Length 2.
    const QByteArray received =
        exchange(server.port(),
                 "POST /v1/messages?beta=1 HTTP/1.1\r\nHost: x\r\nX-Api-Key: k\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n3;ext=1\r\n:1}\r\n0\r\n\r\n"
                 "POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi",
                 2);
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path(), "/v1/messages");
    EXPECT_EQ(requests[0].query(), "beta=1");
    // The lower-case name finds the "X-Api-Key" header, so header lookup ignores case.
    EXPECT_EQ(requests[0].header("x-api-key"), QByteArray("k"));
    EXPECT_EQ(requests[0].json().value("a").toInt(), 1);
    EXPECT_EQ(requests[1].body, "hi");
    EXPECT_TRUE(received.startsWith("HTTP/1.1 201 "));
    EXPECT_TRUE(received.contains("HTTP/1.1 401 Unauthorized\r\n"));
    // The API error body nests message and type under "error" and adds a top-level type. Checking
    // endsWith also shows it came after the 201 answer.
    EXPECT_TRUE(
        received.endsWith(R"({"error":{"message":"no","type":"authentication_error"},"type":"error"})"));
}

TEST(FakeMessagesServer, HeldRequestsAreAnsweredOnRelease) {
    FakeMessagesServer server;
    ASSERT_TRUE(server.listen());
    server.enqueue(ScriptedResponse::hold());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    // Waiting until the request is recorded ensures heldCount is checked after the server has
    // parsed it.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.heldCount(), 1);
    EXPECT_TRUE(server.releaseHeld(ScriptedResponse::text("dopo")));
    // With no held request left, a second release reports false.
    EXPECT_FALSE(server.releaseHeld(ScriptedResponse::text("ancora")));
    // The socket carries what the server wrote in order: the released answer is the first and
    // only one, so nothing was answered while the request was held.
    QByteArray received;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (received += socket.readAll()).contains("dopo"); }, 3000));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 ")) << received.left(40).toStdString();
    EXPECT_EQ(received.count("HTTP/1.1 "), 1);
}
