// The proxy under hostile or broken conditions: out of file descriptors, bodies that trickle in
// on many connections, a database that accepts connections but answers nothing.
#include "DroppingDatabaseRelay.h"
#include "OpeningStorm.h"
#include "ProxyHarness.h"
#include "core/Backends/AnthropicHTTP.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Text/Log.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pqxx/pqxx>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nolari::test {
namespace {

using Listen = FakeLiveListenServer;

constexpr const char* kOtherUsers[] = {"a1b2c3d4-0000-4000-8000-0000000000b2",
                                       "a1b2c3d4-0000-4000-8000-0000000000b3",
                                       "a1b2c3d4-0000-4000-8000-0000000000b4"};

QByteArray noteBody() {
    return AnthropicHTTP::requestBody(
        QStringLiteral("claude-sonnet-5"), EnhancementPrompt::system(NoteTemplate::general()),
        {{QStringLiteral("user"), EnhancementPrompt::user("- prezzo", "Io: ciao")}}, 2000);
}

// The head of a Messages request announcing `announced` body bytes.
QByteArray requestHead(const std::string& bearer, qsizetype announced) {
    return "POST /v1/anthropic/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(announced) + "\r\nAuthorization: " + QByteArray::fromStdString(bearer) +
           "\r\n\r\n";
}

// Captures the diagnostic lines while it lives.
class LogCapture {
public:
    LogCapture() {
        m_previous = setLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~LogCapture() { setLogSink(m_previous); }
    int count(const QString& part) {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    LogSink m_previous;
    std::mutex m_mutex;
    QStringList m_lines;
};

// A request whose body trickles in: its head and the first `sent` bytes of the `announced`,
// then nothing.
struct SlowRequest {
    SlowRequest(const ProxyHarness& proxy, const std::string& userId, qsizetype announced = 1000,
                qsizetype sent = 9) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), proxy.baseUrl().port());
        Listen::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
        socket.write(requestHead(proxy.bearer(userId), announced) +
                     QByteArray(R"({"model":)").leftJustified(sent, ' '));
    }
    ~SlowRequest() { socket.abort(); }
    QTcpSocket socket;
};

// A database statement hook that holds the first statement named `held` until a statement named
// `first` has ended for the same id, so that the two reach the database in that order.
class StatementOrder {
public:
    StatementOrder(std::string held, std::string first)
        : m_held(std::move(held)), m_first(std::move(first)) {}

    void operator()(std::string_view statement, const std::string& id, bool ran) {
        std::unique_lock lock(m_mutex);
        if (!ran && statement == m_held && m_heldId.empty()) {
            m_heldId = id;
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_firstEnded; });
            return;
        }
        if (ran && !m_heldId.empty() && id == m_heldId) {
            if (statement == m_first)
                m_firstEnded = true;
            if (statement == m_held)
                m_heldEnded = true;
            m_changed.notify_all();
        }
    }
    bool heldEnded() {
        std::lock_guard lock(m_mutex);
        return m_heldEnded;
    }
    bool firstEnded() {
        std::lock_guard lock(m_mutex);
        return m_firstEnded;
    }

private:
    const std::string m_held;
    const std::string m_first;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_heldId;
    bool m_firstEnded = false;
    bool m_heldEnded = false;
};

class ServerPressureTest : public ::testing::Test {
protected:
    void SetUp() override { NOLARI_REQUIRE_POSTGRES(); }

    HttpAnswer post(const std::string& userId = kUserId) {
        return proxy->send("POST", "/v1/anthropic/messages", noteBody(),
                           QByteArray::fromStdString(proxy->bearer(userId)));
    }

    std::unique_ptr<ProxyHarness> proxy;
};

// Descriptors used up (by anyone): accepting fails until some are free. The server must neither
// spin nor flood its log, must go on serving the connections it has, and must accept again
// once a descriptor is free.
TEST_F(ServerPressureTest, OutOfDescriptorsItPausesAcceptingKeepsServingAndResumes) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.acceptRetryInterval = std::chrono::hours(1); // only a connection's end wakes it here
    });
    LogCapture log;
    const QByteArray health = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QTcpSocket open;
    open.connectToHost(QStringLiteral("127.0.0.1"), proxy->baseUrl().port());
    QByteArray received;
    auto answeredOnOpen = [&] {
        received.clear();
        open.write(health);
        return Listen::waitFor([&] {
            received += open.readAll();
            return received.contains(R"({"status":"ok"})");
        });
    };
    ASSERT_TRUE(answeredOnOpen());

    // Every descriptor the process may have is taken, but one for the client below.
    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const rlimit saved = limits;
    limits.rlim_cur = std::min<rlim_t>(limits.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;)
        taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ::close(taken.back());
    taken.pop_back();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(proxy->baseUrl().port());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const bool paused = Listen::waitFor([&] { return log.count(QStringLiteral("accept")) > 0; });
    const bool servedMeanwhile = answeredOnOpen();
    const int acceptLines = log.count(QStringLiteral("accept"));

    for (int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(servedMeanwhile);
    EXPECT_EQ(acceptLines, 1) << "one line per pause, not one per failed try";

    // The open connection ends, which frees a descriptor: the waiting client is served.
    open.disconnectFromHost();
    ASSERT_EQ(::send(client, health.constData(), size_t(health.size()), MSG_NOSIGNAL), health.size());
    std::string answer;
    Listen::waitFor([&] {
        pollfd readable{client, POLLIN, 0};
        char buffer[1024];
        if (::poll(&readable, 1, 0) > 0) {
            const auto size = ::recv(client, buffer, sizeof buffer, 0);
            if (size > 0)
                answer.append(buffer, size_t(size));
        }
        return answer.find(R"({"status":"ok"})") != std::string::npos;
    });
    ::close(client);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

// Bodies that trickle in hold memory: one user may have only so many requests in progress, and
// the instance holds only so many body bytes in all.
TEST_F(ServerPressureTest, SlowBodiesAreBoundedPerUserAndPerInstance) {
    struct Case {
        const char* name;
        std::vector<std::string> holders; // users whose bodies trickle in
        std::string next;                 // the user of the request refused meanwhile
        int status;
        QByteArray body;
        std::string passes; // a user whose request still passes meanwhile (empty: none)
    };
    const std::vector<Case> cases = {
        {"a user's requests in progress",
         {kUserId, kUserId},
         kUserId,
         429,
         R"({"error":"too_many_requests"})",
         kOtherUsers[0]},
        {"the instance's body bytes",
         {kOtherUsers[0], kOtherUsers[1], kOtherUsers[2]},
         kUserId,
         503,
         R"({"error":"busy"})",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
            config.maxRequestsPerUser = 2;
            config.maxBodyBytesInFlight = 3 * 1000 + noteBody().size() - 1;
            config.bodyTimeout = std::chrono::seconds(60);
            config.minBodyBytesPerSecond = 0; // the holders stay until they are let go
        });
        proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
        std::vector<std::unique_ptr<SlowRequest>> slow;
        // Each holds the 1000 bytes it sent of a body announced twice as large.
        for (const auto& user : c.holders)
            slow.push_back(std::make_unique<SlowRequest>(*proxy, user, 2000, 1000));
        ASSERT_TRUE(
            Listen::waitFor([&] { return proxy->server().bodyBytesHeld() == 1000 * c.holders.size(); }));
        HttpAnswer refused;
        EXPECT_TRUE(Listen::waitFor([&] {
            refused = post(c.next);
            return refused.status == c.status;
        }));
        EXPECT_EQ(refused.body, c.body);
        if (!c.passes.empty()) {
            EXPECT_EQ(post(c.passes).status, 200);
        }
        // Once a slow request is gone, the next one passes.
        slow.pop_back();
        EXPECT_TRUE(Listen::waitFor([&] { return post(c.next).status == 200; }));
    }
}

// Six accounts, six requests each, announce whole bodies and send a kilobyte: the instance counts
// what it holds, not what is announced, so another user's request still passes.
TEST_F(ServerPressureTest, BodiesAnnouncedButNotSentDoNotFillTheInstancesBudget) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.maxBodyBytes = 64 * 1024;
        config.maxBodyBytesInFlight = 1024 * 1024; // 16 whole bodies, fewer than the 36 announced
        config.maxBodyBytesPerUser = 128 * 1024;
        config.maxRequestsPerUser = 6;
        config.bodyTimeout = std::chrono::seconds(60);
        config.minBodyBytesPerSecond = 0; // what is counted, not how fast it comes
    });
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
    std::vector<std::string> accounts;
    for (int i = 0; i < 6; ++i)
        accounts.push_back("a1b2c3d4-0000-4000-8000-0000000001" + std::to_string(10 + i));
    std::vector<std::unique_ptr<SlowRequest>> slow;
    for (const auto& account : accounts) {
        for (int i = 0; i < 6; ++i)
            slow.push_back(std::make_unique<SlowRequest>(*proxy, account, 64 * 1024, 1024));
    }
    // Every request is in progress, holding the kilobyte that has arrived.
    EXPECT_TRUE(Listen::waitFor([&] { return proxy->server().bodyBytesHeld() == 36 * 1024; }))
        << proxy->server().bodyBytesHeld();
    const auto other = post(kUserId);
    EXPECT_EQ(other.status, 200) << other.body.toStdString();
}

// One account's bodies hold at most its share of the instance's budget: past it its requests are
// refused while another user's pass, and once one of its bodies is gone it passes again.
TEST_F(ServerPressureTest, OneAccountHoldsNoMoreThanItsShareOfTheBodyBudget) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.maxBodyBytes = 64 * 1024;
        config.maxBodyBytesInFlight = 1024 * 1024;
        config.maxBodyBytesPerUser = 100 * 1024;
        config.bodyTimeout = std::chrono::seconds(60);
        config.minBodyBytesPerSecond = 0;
    });
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
    const std::string holder = kOtherUsers[0];
    // A notes request of about 40 KiB.
    const auto large = AnthropicHTTP::requestBody(
        QStringLiteral("claude-sonnet-5"), EnhancementPrompt::system(NoteTemplate::general()),
        {{QStringLiteral("user"), EnhancementPrompt::user("- prezzo", QString(40 * 1024, u'a'))}}, 2000);
    auto postLarge = [&](const std::string& userId) {
        return proxy->send("POST", "/v1/anthropic/messages", large,
                           QByteArray::fromStdString(proxy->bearer(userId)));
    };
    std::vector<std::unique_ptr<SlowRequest>> slow;
    for (int i = 0; i < 2; ++i)
        slow.push_back(std::make_unique<SlowRequest>(*proxy, holder, 64 * 1024, 40 * 1024));
    ASSERT_TRUE(Listen::waitFor([&] { return proxy->server().bodyBytesHeld() == 80 * 1024; }))
        << proxy->server().bodyBytesHeld();
    const auto refused = postLarge(holder);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"error":"too_many_requests"})");
    EXPECT_EQ(postLarge(kUserId).status, 200);
    slow.pop_back();
    EXPECT_TRUE(Listen::waitFor([&] { return postLarge(holder).status == 200; }));
}

// A body that arrives slower than the floor (once the handshake time has passed) is cut with an
// answer, not held for the whole body time-out.
TEST_F(ServerPressureTest, ABodySlowerThanTheFloorIsCutWith408) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.handshakeTimeout = std::chrono::seconds(1);
        config.minBodyBytesPerSecond = 1000;
        config.bodyTimeout = std::chrono::seconds(60);
    });
    const auto answer = proxy->exchange(requestHead(proxy->bearer(), 5000) + R"({"model":)", 15000);
    EXPECT_EQ(answer.status, 408);
    EXPECT_EQ(answer.body, R"({"error":"body_too_slow"})");
    EXPECT_TRUE(answer.closed);
}

TEST_F(ServerPressureTest, ABodyNotReceivedInTimeEndsItsConnectionAndFreesItsPlace) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.maxRequestsPerUser = 1;
        config.bodyTimeout = std::chrono::seconds(1);
        config.idleTimeout = std::chrono::seconds(60);
    });
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
    SlowRequest slow(*proxy, kUserId);
    EXPECT_TRUE(Listen::waitFor([&] { return slow.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(post().status, 200);
    EXPECT_EQ(proxy->noteRequests(), 1);
}

// A claim the database answers too late is given back at once, and the give-back may reach the
// database before the claim does: the claim must count nothing when it arrives.
TEST_F(ServerPressureTest, AClaimGivenBackBeforeItReachesTheDatabaseCountsNothing) {
    auto order = std::make_shared<StatementOrder>("claim_note", "refund");
    proxy = std::make_unique<ProxyHarness>([order](proxy::ProxyConfig& config) {
        config.databaseConnections = 2; // the refund runs beside the claim held back
        config.databaseTimeout = std::chrono::seconds(1);
        config.databaseStatementHook = [order](std::string_view statement, const std::string& id, bool ran) {
            (*order)(statement, id, ran);
        };
    });
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
    const auto answer = post();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, R"({"error":"usage_unavailable"})");
    ASSERT_TRUE(Listen::waitFor([&] { return order->heldEnded(); }, 40000));
    EXPECT_TRUE(order->firstEnded());
    EXPECT_EQ(proxy->noteRequests(), 0);
    // The next request counts as ever.
    EXPECT_EQ(post().status, 200);
    EXPECT_EQ(proxy->noteRequests(), 1);
}

// A socket whose opening the database answers too late gives its place back, and that may reach
// the database before the opening does: the opening must take no place when it arrives.
TEST_F(ServerPressureTest, ASocketPlaceGivenBackBeforeItIsTakenStaysFree) {
    auto order = std::make_shared<StatementOrder>("socket_open", "socket_close");
    proxy = std::make_unique<ProxyHarness>([order](proxy::ProxyConfig& config) {
        config.databaseConnections = 2;
        config.databaseTimeout = std::chrono::seconds(1);
        config.maxSocketsPerUser = 1;
        config.databaseStatementHook = [order](std::string_view statement, const std::string& id, bool ran) {
            (*order)(statement, id, ran);
        };
    });
    const auto bearer = QByteArray::fromStdString(proxy->bearer());
    EXPECT_EQ(proxy->upgrade(bearer).status, 503);
    ASSERT_TRUE(Listen::waitFor([&] { return order->heldEnded(); }, 40000));
    EXPECT_TRUE(order->firstEnded());
    // The user's one place is free.
    const auto opened = proxy->upgrade(bearer);
    EXPECT_EQ(opened.status, 101) << opened.body.toStdString();
}

// One free account sends thousands of live-listen openings at once, again and again, each
// refused because its places are all taken. Every other user goes on being served: a Messages
// request and a new socket pass, and a socket already open keeps being counted and stays open.
// The refusals say when to try again, and leave nothing behind in the database.
TEST_F(ServerPressureTest, OneAccountsStormOfRefusedOpeningsLeavesEveryoneElseServed) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.databaseTimeout = std::chrono::seconds(2);
        config.usageFlushInterval = std::chrono::seconds(1);
        config.socketLeaseTime = std::chrono::seconds(5);
        config.uncountedTimeLimit = std::chrono::seconds(3);
    });
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
    const std::string stormer = kOtherUsers[0];
    // The account's four places are taken (by sockets on other instances, say).
    for (int i = 0; i < 4; ++i)
        proxy->database.execute("insert into socket_leases values (gen_random_uuid(), '" + stormer +
                                "', clock_timestamp() + interval '1 hour')");
    auto openSocket = [&](QWebSocket& socket, const std::string& userId) {
        QNetworkRequest opening(proxy->listenUrl(QStringLiteral("encoding=linear16&sample_rate=16000")));
        opening.setRawHeader("Authorization", QByteArray::fromStdString(proxy->bearer(userId)));
        socket.open(opening);
        return Listen::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    };
    QWebSocket streaming;
    int streamingCloseCode = 0;
    QObject::connect(&streaming, &QWebSocket::disconnected,
                     [&] { streamingCloseCode = int(streaming.closeCode()); });
    ASSERT_TRUE(openSocket(streaming, kUserId));

    OpeningStorm storm(proxy->server().port(), proxy->bearer(stormer), 4096);
    ASSERT_TRUE(Listen::waitFor([&] { return storm.answered() >= 2 * 4096; }, 120000)) << storm.answered();

    const auto note = post(kOtherUsers[1]);
    EXPECT_EQ(note.status, 200) << note.body.toStdString();
    QWebSocket opened;
    EXPECT_TRUE(openSocket(opened, kOtherUsers[2]));
    // The open socket's time goes on being counted, three steps of a second at least.
    const int counted = proxy->transcriptionSeconds(kUserId);
    EXPECT_TRUE(Listen::waitFor([&] { return proxy->transcriptionSeconds(kUserId) >= counted + 3; }, 60000));
    EXPECT_EQ(streamingCloseCode, 0);
    EXPECT_EQ(streaming.state(), QAbstractSocket::ConnectedState);
    storm.stop();

    EXPECT_EQ(storm.answered(429), storm.answered());
    EXPECT_EQ(storm.refusalsWithoutRetryAfter(), 0);
    pqxx::connection admin(proxy->database.adminConnection());
    EXPECT_EQ(pqxx::nontransaction(admin)
                  .exec1("select count(*) from released_ids where user_id = '" + stormer + "'")[0]
                  .as<int>(),
              0);
    streaming.abort();
    opened.abort();
}

// The relay removes the marks and claims past their time on its own, every so often and in
// batches, leaving the others.
TEST_F(ServerPressureTest, TheRelaySweepsWhatIsPastItsTime) {
    proxy = std::make_unique<ProxyHarness>(
        [](proxy::ProxyConfig& config) { config.expiredSweepInterval = std::chrono::milliseconds(100); });
    proxy->database.execute("insert into released_ids select gen_random_uuid(), '" + std::string(kUserId) +
                            "', clock_timestamp() - n * interval '1 second' from generate_series(1, 2500) n; "
                            "insert into released_ids select gen_random_uuid(), '" +
                            kUserId + "', clock_timestamp() + interval '1 hour' from generate_series(1, 5)");
    auto count = [&](const std::string& sql) {
        pqxx::connection admin(proxy->database.adminConnection());
        return pqxx::nontransaction(admin).exec1(sql)[0].as<int>();
    };
    EXPECT_TRUE(Listen::waitFor([&] { return count("select count(*) from released_ids") == 5; }, 30000));
    EXPECT_EQ(count("select count(*) from released_ids where expires_at > clock_timestamp()"), 5);
}

// The database accepts connections but answers nothing: each request is answered within the
// database time-out, an open socket closes with 1011 once its time has gone uncounted for the
// limit, and once the database answers again so does the proxy (no connection left stuck).
TEST_F(ServerPressureTest, ASilentDatabaseGetsEveryRequestAndSocketAnAnswerInTime) {
    proxy = std::make_unique<ProxyHarness>([](proxy::ProxyConfig& config) {
        config.databaseConnections = 2;
        config.databaseTimeout = std::chrono::seconds(1);
        config.usageFlushInterval = std::chrono::seconds(1);
        config.socketLeaseTime = std::chrono::seconds(5);
        config.uncountedTimeLimit = std::chrono::seconds(3);
    });
    DroppingDatabaseRelay relay(DroppingDatabaseRelay::testServerSocket());
    proxy->config.databaseUrl = proxy->database.proxyConnectionThrough(relay.port());
    proxy->restart();
    proxy->messages.setDefaultResponse(ScriptedResponse::text(QStringLiteral("ok")));
    ASSERT_EQ(post().status, 200);
    QWebSocket socket;
    int closeCode = 0;
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { closeCode = int(socket.closeCode()); });
    QNetworkRequest opening(proxy->listenUrl(QStringLiteral("encoding=linear16&sample_rate=16000")));
    opening.setRawHeader("Authorization", QByteArray::fromStdString(proxy->bearer()));
    socket.open(opening);
    ASSERT_TRUE(Listen::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

    relay.setSilent(true);
    const auto note = post();
    EXPECT_EQ(note.status, 503);
    EXPECT_EQ(note.body, R"({"error":"usage_unavailable"})");
    const auto another = proxy->upgrade(QByteArray::fromStdString(proxy->bearer(kOtherUsers[0])));
    EXPECT_EQ(another.status, 503);
    EXPECT_TRUE(Listen::waitFor([&] { return closeCode != 0; }, 10000));
    EXPECT_EQ(closeCode, 1011);

    relay.setSilent(false);
    EXPECT_TRUE(Listen::waitFor([&] { return post().status == 200; }, 10000));
    socket.abort();
}

} // namespace
} // namespace nolari::test
